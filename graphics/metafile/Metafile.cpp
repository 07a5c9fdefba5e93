#include "Metafile.h"

#include <algorithm>

#include "Exception.h"
#include "LittleEndian.h"
#include "MetafileService.h"
#include "Screen.h"

namespace tessaro {

namespace {

constexpr const char* kInvalidMetafile = "Metafile is not valid";
constexpr int64_t kHundredthsMmPerInch = 2540;
constexpr uint16_t kDefaultUnitsPerInch = 96;
// A frame larger than this on a side is drawn at this size, so that a
// metafile claiming an absurd size cannot make drawing allocate gigabytes.
constexpr int32_t kMaxFrameSide = 2048;

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidMetafile); }

uint16_t EffectiveInch(uint16_t inch) { return inch != 0 ? inch : kDefaultUnitsPerInch; }

void DecodeEnhanced(TMemoryStream& in, TMetafileImage& image) {
  const std::span<const uint8_t> prefix = in.ReadSpan(metafiles::kEnhancedPrefix);
  const metafiles::TEnhancedHeader header = metafiles::ReadEnhancedHeader(prefix);
  if (header.TotalSize < metafiles::kEnhancedPrefix) Invalid();
  const std::span<const uint8_t> rest = in.ReadSpan(header.TotalSize - metafiles::kEnhancedPrefix);
  image.Enhanced.reserve(header.TotalSize);
  image.Enhanced.assign(prefix.begin(), prefix.end());
  image.Enhanced.insert(image.Enhanced.end(), rest.begin(), rest.end());
  if (!metafiles::ValidEnhanced(image.Enhanced)) Invalid();
  image.MMWidth = static_cast<int32_t>(int64_t{header.FrameRight} - header.FrameLeft);
  image.MMHeight = static_cast<int32_t>(int64_t{header.FrameBottom} - header.FrameTop);
  image.Inch = 0;
  image.RefPixelsCx = header.RefPixelsCx;
  image.RefPixelsCy = header.RefPixelsCy;
  image.RefMillimetresCx = header.RefMillimetresCx;
  image.RefMillimetresCy = header.RefMillimetresCy;
}

void DecodePlaceable(TMemoryStream& in, int32_t length, TMetafileImage& image) {
  // A wrong key is refused before a short header is.
  const size_t start = in.Position();
  if (in.Remaining() >= 4 && in.ReadU32() != metafiles::kPlaceableKey) Invalid();
  in.SetPosition(start);
  const std::span<const uint8_t> header = in.ReadSpan(metafiles::kPlaceableHeaderSize);
  if (metafiles::PlaceableChecksum(header) != Le16(header, 20)) Invalid();
  const int64_t recordBytes =
      int64_t{length} - 4 - static_cast<int64_t>(metafiles::kPlaceableHeaderSize);
  if (recordBytes <= 0) Invalid();
  const std::span<const uint8_t> records = in.ReadSpan(static_cast<size_t>(recordBytes));
  if (!metafiles::ValidWindowsRecords(records)) Invalid();

  const int64_t left = static_cast<int16_t>(Le16(header, 6)),
                top = static_cast<int16_t>(Le16(header, 8));
  const int64_t right = static_cast<int16_t>(Le16(header, 10)),
                bottom = static_cast<int16_t>(Le16(header, 12));
  image.Inch = Le16(header, 14);
  const uint16_t inch = EffectiveInch(image.Inch);
  image.MMWidth = metafiles::MulDiv(right - left, kHundredthsMmPerInch, inch);
  image.MMHeight = metafiles::MulDiv(bottom - top, kHundredthsMmPerInch, inch);
  image.WindowsRecords.assign(records.begin(), records.end());
}

}  // namespace

TMetafile::TMetafile() : image_(std::make_shared<TMetafileImage>()) {}

std::unique_ptr<TGraphic> TMetafile::NewEmpty() const { return std::make_unique<TMetafile>(); }

void TMetafile::CopyFrom(const TGraphic& source) {
  const auto& metafile = dynamic_cast<const TMetafile&>(source);
  image_ = metafile.image_;
  enhanced_ = metafile.enhanced_;
}

void TMetafile::DecodePayload(TMemoryStream& in) {
  const int32_t length = in.ReadI32();
  auto image = std::make_shared<TMetafileImage>();
  bool enhanced = true;
  if (length > 4) {
    if (metafiles::LooksEnhanced(std::span<const uint8_t>(in.Current(), in.Remaining()))) {
      DecodeEnhanced(in, *image);
    } else {
      DecodePlaceable(in, length, *image);
      enhanced = false;
    }
  }
  image_ = std::move(image);
  enhanced_ = enhanced;
}

void TMetafile::EncodePayload(TMemoryStream& out) const {
  const size_t start = out.Position();
  out.WriteI32(0);  // the payload's length, filled in at the end
  const TMetafileImage& image = *image_;
  if (enhanced_) {
    out.Write(image.Enhanced);
  } else {
    const uint16_t inch = EffectiveInch(image.Inch);
    uint8_t header[metafiles::kPlaceableHeaderSize] = {};
    auto put16 = [&](size_t at, uint32_t v) {
      header[at] = static_cast<uint8_t>(v);
      header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, metafiles::kPlaceableKey & 0xFFFF);
    put16(2, metafiles::kPlaceableKey >> 16);
    put16(10, static_cast<uint16_t>(metafiles::MulDiv(image.MMWidth, inch, kHundredthsMmPerInch)));
    put16(12, static_cast<uint16_t>(metafiles::MulDiv(image.MMHeight, inch, kHundredthsMmPerInch)));
    put16(14, inch);
    put16(20, metafiles::PlaceableChecksum(header));
    out.Write(header, sizeof header);
    out.Write(image.WindowsRecords);
  }
  const size_t end = out.Position();
  out.SetPosition(start);
  out.WriteI32(static_cast<int32_t>(end - start));
  out.SetPosition(end);
}

int32_t TMetafile::Width() const {
  const TMetafileImage& image = *image_;
  if (!image.HasContent()) return 0;
  if (!image.Enhanced.empty())
    return metafiles::MulDiv(image.MMWidth, image.RefPixelsCx,
                             int64_t{image.RefMillimetresCx} * 100);
  // Placeable metafiles, including those of 0 units per inch, whose stored
  // size was computed at 96 units per inch.
  return metafiles::MulDiv(image.MMWidth, screen::kPixelsPerInch, kHundredthsMmPerInch);
}

int32_t TMetafile::Height() const {
  const TMetafileImage& image = *image_;
  if (!image.HasContent()) return 0;
  if (!image.Enhanced.empty())
    return metafiles::MulDiv(image.MMHeight, image.RefPixelsCy,
                             int64_t{image.RefMillimetresCy} * 100);
  return metafiles::MulDiv(image.MMHeight, screen::kPixelsPerInch, kHundredthsMmPerInch);
}

TRaster TMetafile::Draw() const {
  const int32_t width = std::min(Width(), kMaxFrameSide);
  const int32_t height = std::min(Height(), kMaxFrameSide);
  if (width <= 0 || height <= 0) return {};
  TRaster frame(width, height);
  auto grey = [&](int32_t x, int32_t y) {
    uint8_t* p = frame.Pixel(x, y);
    p[0] = p[1] = p[2] = 0x80;
    p[3] = 255;
  };
  for (int32_t x = 0; x < width; ++x) {
    grey(x, 0);
    grey(x, height - 1);
  }
  for (int32_t y = 0; y < height; ++y) {
    grey(0, y);
    grey(width - 1, y);
  }
  return frame;
}

}  // namespace tessaro
