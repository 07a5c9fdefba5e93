#include "Joiner.h"

#include <string>

namespace tessaro {

void TJoinerView::RunLongWork(TLongWork, const std::function<void()>& work) { work(); }

TJoiner::TJoiner(TJoinerView& view)
    : view_(view), workingList_(std::make_unique<TOmegaImageList>()) {}

TJoiner::~TJoiner() = default;

void TJoiner::AddFile(const std::filesystem::path& path) {
  // The temporary list and the scratch picture live for this add only; both
  // are released on every path out, failures included.
  auto temporary = std::make_unique<TOmegaImageList>();
  view_.RunLongWork(TLongWork::LoadFile,
                    [&temporary, &path] { temporary->ImageList().LoadFromFile(path); });

  view_.SetProgressVisible(true);
  view_.SetProgressPosition(0);
  auto scratch = std::make_unique<TPicture>();
  TImageListCollection& source = temporary->ImageList();
  TImageListCollection& working = workingList_->ImageList();
  for (int32_t i = 0; i < source.Count(); ++i) {
    TImageListItem& from = source.Items(i);
    scratch->CopyFrom(&from.Picture());
    TImageListItem& to = working.Add();
    try {
      to.SetPicture(scratch.get());
      to.SetName(from.Name());
      to.SetTileWidth(from.TileWidth());
      to.SetTileHeight(from.TileHeight());
      to.SetTransparent(from.Transparent());
      to.SetTransparentColor(from.TransparentColor());
      view_.AddName(from.Name());
    } catch (...) {
      // Keep drop-down entry i naming working item i: an item whose copy
      // failed before it got its entry leaves the working list again.
      working.Delete(to.Index());
      throw;
    }
    view_.StepProgress();
  }
  view_.SetProgressVisible(false);
  scratch.reset();
  temporary.reset();
  view_.SetPanelText(3, CountText(view_.NameCount()));
}

void TJoiner::ShowImage(int32_t index) {
  TImageListItem& item = workingList_->ImageList().Items(index);
  view_.ShowPicture(item.Picture());
  view_.SetPanelText(0, SizeText(item));
  view_.SetPanelText(1, TileText(item));
  view_.SetPanelText(2, TransparencyText(item));
}

void TJoiner::SaveList(const std::filesystem::path& path) {
  view_.RunLongWork(TLongWork::SaveList,
                    [this, &path] { workingList_->ImageList().SaveToFile(path); });
}

std::string TJoiner::SizeText(const TImageListItem& item) {
  return "Width :" + std::to_string(item.ImageWidth()) +
         " Height :" + std::to_string(item.ImageHeight());
}

std::string TJoiner::TileText(const TImageListItem& item) {
  return "TileWidth :" + std::to_string(item.TileWidth()) +
         " TileHeight :" + std::to_string(item.TileHeight());
}

std::string TJoiner::TransparencyText(const TImageListItem& item) {
  if (!item.Transparent()) return "Transparent : FALSE";
  return "Transparent : TRUE; Kolor: " + std::to_string(item.TransparentColor());
}

std::string TJoiner::CountText(int32_t count) {
  // "Ilość plików: " in Windows-1250: s-acute is byte 9C, c-acute E6, o-acute F3.
  return "Ilo\x9c\xe6 plik\xf3w: " + std::to_string(count);
}

}  // namespace tessaro
