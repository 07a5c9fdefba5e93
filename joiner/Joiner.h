// The joining logic: a working image list that grows as .oil files are added,
// the readouts of a chosen picture, and saving the list. It reaches the window
// only through TJoinerView, so it runs the same with any view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "OmegaImageList.h"

namespace tessaro {

// The two long pieces of work of the commands: reading and decoding the file
// of an add (into the add's own temporary list), and encoding and writing the
// working list of a save (which only reads it).
enum class TLongWork { LoadFile, SaveList };

// What the joining logic needs of the window. Texts are Windows-1250 bytes.
class TJoinerView {
 public:
  virtual ~TJoinerView() = default;
  // Appends an entry at the end of the drop-down list; the selection stays.
  virtual void AddName(const std::string& name) = 0;
  virtual int32_t NameCount() const = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressPosition(int32_t position) = 0;
  // Advances by 10; a step past 100 starts over from the beginning of the range.
  virtual void StepProgress() = 0;
  virtual void SetPanelText(int32_t panel, const std::string& text) = 0;
  // Sizes the image view to the picture's reported size, shows a copy of it and
  // repaints at once.
  virtual void ShowPicture(const TPicture& picture) = 0;
  // Runs `work` and returns once it has ended, passing its failure on. The
  // work touches nothing the view shows, so a view may run it on another
  // thread and keep its window painted meanwhile; the load-failure box that a
  // load may show is then the view's to show on its own thread. The default
  // runs it here and now.
  virtual void RunLongWork(TLongWork kind, const std::function<void()>& work);
};

class TJoiner {
 public:
  explicit TJoiner(TJoinerView& view);
  ~TJoiner();
  TJoiner(const TJoiner&) = delete;
  TJoiner& operator=(const TJoiner&) = delete;

  // Appends every picture of the file at `path` to the working list.
  void AddFile(const std::filesystem::path& path);
  // Shows the working item at `index` and writes status panels 0 to 2.
  void ShowImage(int32_t index);
  // Writes the working list to `path` as an .oil file.
  void SaveList(const std::filesystem::path& path);

  TOmegaImageList& WorkingList() { return *workingList_; }
  const TOmegaImageList& WorkingList() const { return *workingList_; }

  // The status texts, Windows-1250.
  static std::string SizeText(const TImageListItem& item);
  static std::string TileText(const TImageListItem& item);
  static std::string TransparencyText(const TImageListItem& item);
  static std::string CountText(int32_t count);

 private:
  TJoinerView& view_;
  std::unique_ptr<TOmegaImageList> workingList_;
};

}  // namespace tessaro
