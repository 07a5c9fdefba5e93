#include "Icon.h"

#include "DefaultIcon.h"
#include "Exception.h"
#include "IconService.h"
#include "Screen.h"

namespace tessaro {

namespace {

constexpr const char* kInvalidIcon = "Icon image is not valid";
constexpr const char* kPngClassName = "TPNGObject";

// A PNG-compressed entry is drawn by the PNG graphic class when the registry
// holds one; without it the entry stays transparent.
TRaster DrawPngEntry(std::span<const uint8_t> image, int32_t width, int32_t height) {
  const TGraphicClass* png = TFileFormatsList::Instance().FindGraphicClass(kPngClassName);
  if (!png) return TRaster(width, height);
  std::unique_ptr<TGraphic> graphic = png->Create();
  TMemoryStream stream(image.data(), image.size());
  graphic->DecodePayload(stream);
  return graphic->Draw();
}

void DrawFirstTime(TIconImage& image) {
  const std::span<const uint8_t> file = image.Bytes;
  if (icons::IconFileType(file) == 0) {
    image.Drawable = icons::DefaultApplicationIcon();
    image.ChosenEntry = -1;
    image.Drawn = true;
    return;
  }
  const std::vector<icons::TIconDirEntry> entries = icons::ReadDirectory(file);
  if (entries.empty()) throw EOutOfResources("Out of system resources");
  const size_t choice = icons::ChooseEntry(entries, screen::kStandardIconWidth,
                                           screen::kStandardIconHeight, screen::kBitsPerPixel);
  const icons::TIconDirEntry& entry = entries[choice];
  const int32_t width = entry.Width != 0 ? entry.Width : screen::kStandardIconWidth;
  const int32_t height = entry.Height != 0 ? entry.Height : screen::kStandardIconHeight;
  const std::span<const uint8_t> entryImage = icons::EntryImage(file, entry);
  TRaster drawn;
  if (icons::IsPngImage(entryImage)) {
    try {
      drawn = DrawPngEntry(entryImage, width, height);
    } catch (const EOutOfMemory&) {
      throw;
    } catch (const Exception&) {
      // The platform makes no icon of a PNG image it cannot read.
      throw EOutOfResources("Out of system resources");
    }
  } else {
    drawn = icons::EntryBitmapToRaster(entryImage);
  }
  image.Drawable = icons::ScaleRaster(drawn, width, height);
  image.ChosenEntry = static_cast<int32_t>(choice);
  image.EntryWidth = entry.Width;
  image.EntryHeight = entry.Height;
  image.Drawn = true;
}

}  // namespace

TIcon::TIcon() : image_(std::make_shared<TIconImage>()) {}

std::unique_ptr<TGraphic> TIcon::NewEmpty() const { return std::make_unique<TIcon>(); }

void TIcon::CopyFrom(const TGraphic& source) { image_ = dynamic_cast<const TIcon&>(source).image_; }

void TIcon::DecodePayload(TMemoryStream& in) {
  const std::span<const uint8_t> file = in.ReadSpan(in.Remaining());
  const uint16_t type = icons::IconFileType(file);
  if (type != 0 && type != 1) throw EInvalidGraphic(kInvalidIcon);
  auto image = std::make_shared<TIconImage>();
  image->Bytes.assign(file.begin(), file.end());
  image_ = std::move(image);
}

void TIcon::EncodePayload(TMemoryStream& out) const { out.Write(image_->Bytes); }

int32_t TIcon::Width() const {
  const TIconImage& image = *image_;
  if (!image.Drawn || image.ChosenEntry < 0 || image.EntryWidth == 0)
    return screen::kStandardIconWidth;
  return image.EntryWidth;
}

int32_t TIcon::Height() const {
  const TIconImage& image = *image_;
  if (!image.Drawn || image.ChosenEntry < 0 || image.EntryHeight == 0)
    return screen::kStandardIconHeight;
  return image.EntryHeight;
}

TRaster TIcon::Draw() const {
  if (Empty()) return {};
  if (!image_->Drawn) DrawFirstTime(*image_);
  return image_->Drawable;
}

}  // namespace tessaro
