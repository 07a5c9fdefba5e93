// Pictures and graphics: the picture container of an image-list item, the
// graphic base that bitmaps, icons, metafiles and PNG images derive from, and
// the process-wide registry in which a payload's class name finds its class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComponentStream.h"
#include "MemoryStream.h"
#include "Raster.h"

namespace tessaro {

// One drawable image of some class. Bitmaps, icons and metafiles keep their
// content in a reference-counted shared image, so a copy never copies pixels;
// a PNG image duplicates its content.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  // The class name stored in a picture's Data block ("TBitmap", "TIcon", ...).
  virtual std::string ClassName() const = 0;
  // A new, empty graphic of the same class.
  virtual std::unique_ptr<TGraphic> NewEmpty() const = 0;
  // Makes this graphic a copy of `source`, which is of the same class.
  virtual void CopyFrom(const TGraphic& source) = 0;
  // Reads the class's payload from the stream's position to the end of the
  // block and takes it as this graphic's content; raises on a bad payload.
  virtual void DecodePayload(TMemoryStream& in) = 0;
  // Appends the class's payload at the stream's position.
  virtual void EncodePayload(TMemoryStream& out) const = 0;

  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Transparent() const = 0;

  // Draws the graphic at the size it reports after drawing into an RGBA
  // raster; pixels it leaves uncovered have alpha 0. An empty graphic draws an
  // empty raster. Drawing may change what an icon reports (its first drawing).
  virtual TRaster Draw() const = 0;
};

// How the registry knows a class: its name and how to make an empty one.
struct TGraphicClass {
  std::string Name;
  std::function<std::unique_ptr<TGraphic>()> Create;
};

// The ordered list of graphic classes, one per process. Its rows (metafile,
// icon, bitmap, then PNG) are added by RegisterStartupGraphicClasses(), which
// every program calls before it reads a file; reaching the list before that
// ends the program with a message, so a forgotten call cannot silently turn
// every picture into an unknown class.
class TFileFormatsList {
 public:
  struct Row {
    std::string Extension;  // lower case
    std::string Description;
    TGraphicClass Class;
  };

  // The registry; aborts when the start-up classes were never registered.
  static TFileFormatsList& Instance();

  void RegisterGraphicClass(const std::string& extension, const std::string& description,
                            TGraphicClass graphicClass);
  // Removes every row of the class named `className`.
  void UnregisterGraphicClass(const std::string& className);
  // The class of the last row whose class name equals `className` exactly.
  const TGraphicClass* FindGraphicClass(const std::string& className) const;
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  friend void RegisterStartupGraphicClasses();
  TFileFormatsList() = default;
  static TFileFormatsList& Storage();
  bool started_ = false;
  std::vector<Row> rows_;
};

// Adds the graphic classes every program knows (graphics/Startup.cpp).
void RegisterStartupGraphicClasses();

// Holds no graphic or one, which it owns. Streams itself as the byte-block
// extra property "Data", written only when it holds a graphic.
class TPicture : public TStreamObject {
 public:
  TPicture() = default;
  ~TPicture() override = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  const TGraphic* Graphic() const { return graphic_.get(); }
  TGraphic* Graphic() { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
  bool Empty() const { return graphic_ == nullptr; }

  // The graphic's size; 0 and 0 when the picture is empty.
  int32_t Width() const;
  int32_t Height() const;

  // Replaces the content with what one Data block describes. An unknown class
  // name empties the picture; a payload that fails to decode raises and leaves
  // the picture as it was.
  void ReadPayload(TMemoryStream& block);
  // Writes the Data block: class name length, class name, payload.
  void WritePayload(TMemoryStream& block) const;
  // True when the picture holds a graphic, even an empty one.
  bool HasPayload() const { return graphic_ != nullptr; }

  // Copies a picture (null: becomes empty) or a graphic.
  void CopyFrom(const TPicture* source);
  void CopyFrom(const TGraphic& source);

  // Streaming: no published properties, the extra property "Data".
  std::string ClassName() const override { return "TPicture"; }
  const std::vector<TPropertyDescriptor>& Properties() const override;
  const std::vector<TExtraProperty>& ExtraProperties() const override;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace tessaro
