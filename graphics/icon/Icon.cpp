// TIcon payloads: the icon file kept whole, its first drawing, and standalone
// ICO files.
#include "Icon.h"

#include <algorithm>

#include "Exception.h"
#include "IconEntries.h"
#include "LittleEndian.h"
#include "Screen.h"
#include "pngimage.h"

namespace tessaro {

namespace {

constexpr const char* kInvalidIcon = "Icon image is not valid";
constexpr const char* kPngClassName = "TPNGObject";

// An image shorter than the PNG signature is not a PNG.
bool IsPngImage(std::span<const uint8_t> image) {
  const std::span<const uint8_t> signature(png::kSignature);
  return image.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), image.begin());
}

// A PNG-compressed entry is drawn by the PNG graphic class when the registry
// holds one; without it the entry stays transparent.
TRaster DrawPngEntry(std::span<const uint8_t> image, int32_t width, int32_t height) {
  // The PNG class is looked up by name on each call. Without it, the result is a blank raster of
  // the entry's size.
  const TGraphicClass* png = TFileFormatsList::Instance().FindGraphicClass(kPngClassName);
  if (!png) return TRaster(width, height);
  std::unique_ptr<TGraphic> graphic = png->Create();
  TMemoryStream stream = TMemoryStream::ViewOf(image);
  graphic->DecodePayload(stream);
  return graphic->Draw();
}

// For type 0, ChosenEntry stays -1 and the size bytes stay 0, so Width and Height report the
// standard size. Otherwise the entry that suits the standard icon size at the screen's depth is
// drawn and then scaled to the entry's size.
TIconDrawing DrawFirstTime(std::span<const uint8_t> file) {
  TIconDrawing drawing;
  if (icons::IconFileType(file) == 0) {
    drawing.Drawable = icons::DefaultApplicationIcon();
    return drawing;
  }
  const std::vector<icons::TIconDirEntry> entries = icons::ReadDirectory(file);
  // An empty directory raises EOutOfResources, not a read error.
  if (entries.empty()) throw EOutOfResources("Out of system resources");
  const size_t choice = icons::ChooseEntry(entries, screen::kStandardIconWidth,
                                           screen::kStandardIconHeight, screen::kBitsPerPixel);
  const icons::TIconDirEntry& entry = entries[choice];
  // A width byte of 0, which stands for 256 in the file, is drawn here at the standard icon width.
  const int32_t width = entry.Width != 0 ? entry.Width : screen::kStandardIconWidth;
  const int32_t height = entry.Height != 0 ? entry.Height : screen::kStandardIconHeight;
  const std::span<const uint8_t> entryImage = icons::EntryImage(file, entry);
  TRaster drawn;
  if (IsPngImage(entryImage)) {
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
  // A PNG whose own size differs from its directory entry is resized here by nearest neighbour.
  drawing.Drawable = icons::ScaleRaster(drawn, width, height);
  drawing.ChosenEntry = static_cast<int32_t>(choice);
  // The raw bytes are stored so that Width and Height can tell a 0 byte apart and fall back to the
  // standard size.
  drawing.EntryWidth = entry.Width;
  drawing.EntryHeight = entry.Height;
  return drawing;
}

}  // namespace

TIcon::TIcon() : image_(std::make_shared<const TIconImage>()) {}

std::unique_ptr<TGraphic> TIcon::NewEmpty() const { return std::make_unique<TIcon>(); }

// The copy shares the source's image, and with it the first-drawing cache. A source that is not a
// TIcon throws std::bad_cast.
void TIcon::CopyFrom(const TGraphic& source) { image_ = dynamic_cast<const TIcon&>(source).image_; }

// Takes the rest of the stream as the whole file. Fewer than 6 bytes raises EReadError from
// IconFileType.
void TIcon::DecodePayload(TMemoryStream& in) {
  const std::span<const uint8_t> file = in.ReadSpan(in.Remaining());
  const uint16_t type = icons::IconFileType(file);
  if (type != 0 && type != 1) throw EInvalidGraphic(kInvalidIcon);
  // A new image replaces the shared one, so graphics that shared the old one keep it and its
  // drawing.
  image_ = std::make_shared<const TIconImage>(std::vector<uint8_t>(file.begin(), file.end()));
}

void TIcon::EncodePayload(TMemoryStream& out) const { out.Write(image_->Bytes); }

std::optional<size_t> TIcon::EncodedPayloadSize() const { return image_->Bytes.size(); }

// Gives the standard width before the first drawing, for the default icon, and for a width byte of
// 0; otherwise the chosen entry's byte. The reported size can therefore change after the first
// Draw on any graphic sharing the image.
int32_t TIcon::Width() const {
  const TIconDrawing* drawing = image_->FirstDrawing.Get();
  if (!drawing || drawing->ChosenEntry < 0 || drawing->EntryWidth == 0)
    return screen::kStandardIconWidth;
  return drawing->EntryWidth;
}

int32_t TIcon::Height() const {
  const TIconDrawing* drawing = image_->FirstDrawing.Get();
  if (!drawing || drawing->ChosenEntry < 0 || drawing->EntryHeight == 0)
    return screen::kStandardIconHeight;
  return drawing->EntryHeight;
}

TRaster TIcon::Draw() const {
  // An empty icon gives an empty raster without touching the cache.
  if (Empty()) return {};
  const std::vector<uint8_t>& bytes = image_->Bytes;
  // When DrawFirstTime throws, call_once leaves its flag unset, so the next Draw tries again.
  return image_->FirstDrawing.GetOrMake([&] { return DrawFirstTime(bytes); }).Drawable;
}

TStandaloneFileFormat TIcon::FileFormat() {
  TStandaloneFileFormat format;
  // Reserved 0, then type 0 or 1.
  format.Recognizes = [](std::span<const uint8_t> file) {
    // The type is read as an unsigned 16-bit value, so <= 1 means type 0 or type 1.
    return file.size() >= 4 && Le16(file, 0) == 0 && Le16(file, 2) <= 1;
  };
  format.PayloadFor = [](std::span<const uint8_t> file) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(file.begin(), file.end());
  };
  format.FileFor = [](std::span<const uint8_t> payload) -> std::optional<TImageFile> {
    // An empty payload produces no file.
    if (payload.empty()) return std::nullopt;
    return TImageFile{"ico", std::vector<uint8_t>(payload.begin(), payload.end())};
  };
  return format;
}

}  // namespace tessaro
