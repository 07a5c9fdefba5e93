/*
 * Decodes a metafile payload into a shared TMetafileImage and encodes it back in the form it came
 * in. The payload is a 32-bit length followed either by an enhanced metafile or by a placeable
 * header plus Windows records. Encoding recomputes the placeable box's right and bottom edges from
 * the stored size in hundredths of a millimetre. Width and Height convert that size to pixels.
 * Draw fits the size to the pixel budget, passes the bytes to the current metafile player and
 * falls back to a grey frame. The form flag enhanced_ sits on the graphic beside the shared image;
 * CopyFrom copies the two together and DecodePayload replaces them together.
 */
#include "Metafile.h"

#include <algorithm>
#include <cmath>

#include "Exception.h"
#include "LittleEndian.h"
#include "MemoryPolicy.h"
#include "MetafileService.h"
#include "Screen.h"

namespace tessaro {

namespace {

constexpr const char* kInvalidMetafile = "Metafile is not valid";
constexpr int64_t kHundredthsMmPerInch = 2540;
constexpr uint16_t kDefaultUnitsPerInch = 96;
constexpr int64_t kMaxBoxCoordinate = 32767;
constexpr int64_t kMinBoxCoordinate = -32768;

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidMetafile); }

// A header with 0 units per inch is treated as 96.
uint16_t EffectiveInch(uint16_t inch) { return inch != 0 ? inch : kDefaultUnitsPerInch; }

void DecodeEnhanced(TMemoryStream& in, TMetafileImage& image) {
  const std::span<const uint8_t> prefix = in.ReadSpan(metafiles::kEnhancedPrefix);
  const metafiles::TEnhancedHeader header = metafiles::ReadEnhancedHeader(prefix);
  // A total size smaller than the prefix is refused before the subtraction below could wrap.
  if (header.TotalSize < metafiles::kEnhancedPrefix) Invalid();
  const std::span<const uint8_t> rest = in.ReadSpan(header.TotalSize - metafiles::kEnhancedPrefix);
  image.Enhanced.reserve(header.TotalSize);
  // The buffer is the prefix followed by the rest, so validation sees the whole metafile as read.
  image.Enhanced.assign(prefix.begin(), prefix.end());
  image.Enhanced.insert(image.Enhanced.end(), rest.begin(), rest.end());
  if (!metafiles::ValidEnhanced(image.Enhanced)) Invalid();
  image.MMWidth = static_cast<int32_t>(int64_t{header.FrameRight} - header.FrameLeft);
  image.MMHeight = static_cast<int32_t>(int64_t{header.FrameBottom} - header.FrameTop);
  // Inch 0 marks the enhanced form.
  image.Inch = 0;
  image.RefPixelsCx = header.RefPixelsCx;
  image.RefPixelsCy = header.RefPixelsCy;
  image.RefMillimetresCx = header.RefMillimetresCx;
  image.RefMillimetresCy = header.RefMillimetresCy;
}

void DecodePlaceable(TMemoryStream& in, int32_t length, TMetafileImage& image) {
  // A wrong key is refused before a short header is.
  const size_t start = in.Position();
  // The key is compared only when 4 bytes remain, so a wrong key raises EInvalidGraphic even when
  // the header is short. The position is then restored so that the header read includes the key.
  if (in.Remaining() >= 4 && in.ReadU32() != metafiles::kPlaceableKey) Invalid();
  in.SetPosition(start);
  const std::span<const uint8_t> header = in.ReadSpan(metafiles::kPlaceableHeaderSize);
  if (metafiles::PlaceableChecksum(header) != Le16(header, 20)) Invalid();
  // The length counts its own 4 bytes and the placeable header. Nothing left over for records is
  // refused.
  const int64_t recordBytes =
      int64_t{length} - 4 - static_cast<int64_t>(metafiles::kPlaceableHeaderSize);
  if (recordBytes <= 0) Invalid();
  const std::span<const uint8_t> records = in.ReadSpan(static_cast<size_t>(recordBytes));
  if (!metafiles::ValidWindowsRecords(records)) Invalid();

  // The header's coordinates are signed 16-bit values.
  const int64_t left = static_cast<int16_t>(Le16(header, 6)),
                top = static_cast<int16_t>(Le16(header, 8));
  const int64_t right = static_cast<int16_t>(Le16(header, 10)),
                bottom = static_cast<int16_t>(Le16(header, 12));
  image.BoxLeft = static_cast<int16_t>(left);
  image.BoxTop = static_cast<int16_t>(top);
  image.BoxRight = static_cast<int16_t>(right);
  image.BoxBottom = static_cast<int16_t>(bottom);
  image.Inch = Le16(header, 14);
  const uint16_t inch = EffectiveInch(image.Inch);
  // A box from 0 to 1440 at 1440 units per inch gives 1440*2540/1440 = 2540 hundredths of a
  // millimetre, one inch.
  image.MMWidth = metafiles::MulDiv(right - left, kHundredthsMmPerInch, inch);
  image.MMHeight = metafiles::MulDiv(bottom - top, kHundredthsMmPerInch, inch);
  image.WindowsRecords.assign(records.begin(), records.end());
}

int64_t ClampBox(int64_t v) { return std::clamp(v, kMinBoxCoordinate, kMaxBoxCoordinate); }

// v * num / den in 64 bits (|v| < 2^32, num < 2^16, den > 0), rounded half away from zero.
int64_t Scaled(int64_t v, int64_t num, int64_t den) {
  const int64_t p = v * num;
  // Rounds half away from zero. Scaled(5, 1, 2) is (5+1)/2 = 3, and Scaled(-5, 1, 2) is -3.
  return p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
}

}  // namespace

namespace metafiles {

TPlaceableBox PlaceableBoxFor(const TMetafileImage& image) {
  const int64_t inch = EffectiveInch(image.Inch);
  TPlaceableBox box;
  box.Inch = static_cast<uint16_t>(inch);
  box.Left = image.BoxLeft;
  box.Top = image.BoxTop;
  // The edge is the origin plus the size in units. 2540 hundredths of a millimetre at 1440 units
  // per inch adds 1440.
  const int64_t right = box.Left + Scaled(image.MMWidth, inch, kHundredthsMmPerInch);
  const int64_t bottom = box.Top + Scaled(image.MMHeight, inch, kHundredthsMmPerInch);
  // Within one unit of the 16-bit range the excess is rounding of the size
  // (units per inch above 2540): the edge stays at the range's end.
  auto nearly = [](int64_t v) { return v >= kMinBoxCoordinate - 1 && v <= kMaxBoxCoordinate + 1; };
  if (nearly(right) && nearly(bottom)) {
    box.Right = static_cast<int16_t>(ClampBox(right));
    box.Bottom = static_cast<int16_t>(ClampBox(bottom));
    return box;
  }
  // Too wide or tall for the header's 16-bit fields at these units per inch:
  // fewer units per inch, the origin scaled with them, so that the box fits.
  const double perInchH = std::abs(static_cast<double>(image.BoxLeft)) / static_cast<double>(inch) +
                          std::abs(static_cast<double>(image.MMWidth)) / kHundredthsMmPerInch;
  const double perInchV = std::abs(static_cast<double>(image.BoxTop)) / static_cast<double>(inch) +
                          std::abs(static_cast<double>(image.MMHeight)) / kHundredthsMmPerInch;
  const double fitting = std::floor(32767.0 / std::max({perInchH, perInchV, 1e-9}));
  // The new units per inch is at least 1 and never more than the current value.
  const int64_t smaller =
      std::clamp<int64_t>(static_cast<int64_t>(std::min(fitting, 65535.0)), 1, inch);
  box.Inch = static_cast<uint16_t>(smaller);
  // The origin is rescaled to the new units, then clamped to the 16-bit range.
  box.Left = static_cast<int16_t>(ClampBox(Scaled(image.BoxLeft, smaller, inch)));
  box.Top = static_cast<int16_t>(ClampBox(Scaled(image.BoxTop, smaller, inch)));
  box.Right = static_cast<int16_t>(
      ClampBox(box.Left + Scaled(image.MMWidth, smaller, kHundredthsMmPerInch)));
  box.Bottom = static_cast<int16_t>(
      ClampBox(box.Top + Scaled(image.MMHeight, smaller, kHundredthsMmPerInch)));
  return box;
}

TDrawSize FitDrawSize(int64_t width, int64_t height, uint64_t maxPixels) {
  // A side of 0 or less, or a budget of 0, gives a 0 x 0 size.
  if (width <= 0 || height <= 0 || maxPixels == 0) return {};
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels <= maxPixels) return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  // The square root keeps the aspect ratio. 4000x2000 on a budget of 2000000 is 8000000 pixels, so
  // the scale is 0.5 and the result is 2000x1000.
  const double scale = std::sqrt(static_cast<double>(maxPixels) / static_cast<double>(pixels));
  int64_t w =
      std::max<int64_t>(1, static_cast<int64_t>(std::floor(static_cast<double>(width) * scale)));
  int64_t h =
      std::max<int64_t>(1, static_cast<int64_t>(std::floor(static_cast<double>(height) * scale)));
  // A side that reached 1 leaves the other the whole budget, not more.
  const auto budget = static_cast<int64_t>(maxPixels);
  // 1000000x1 on a budget of 100 first floors to 10000x1. Capping w by budget/h gives 100, then h
  // stays 1, for 100x1.
  h = std::min(h, budget);
  w = std::max<int64_t>(1, std::min(w, budget / h));
  h = std::min(h, budget / w);
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

}  // namespace metafiles

TMetafile::TMetafile() : image_(std::make_shared<TMetafileImage>()) {}

std::unique_ptr<TGraphic> TMetafile::NewEmpty() const { return std::make_unique<TMetafile>(); }

void TMetafile::CopyFrom(const TGraphic& source) {
  // A source that is not a TMetafile throws std::bad_cast. The image is shared, not duplicated.
  const auto& metafile = dynamic_cast<const TMetafile&>(source);
  image_ = metafile.image_;
  enhanced_ = metafile.enhanced_;
}

void TMetafile::DecodePayload(TMemoryStream& in) {
  // A length of 4 or less leaves an empty image in the enhanced form.
  const int32_t length = in.ReadI32();
  auto image = std::make_shared<TMetafileImage>();
  bool enhanced = true;
  if (length > 4) {
    // The remaining bytes are inspected without moving the stream's position.
    if (metafiles::LooksEnhanced(std::span<const uint8_t>(in.Current(), in.Remaining()))) {
      DecodeEnhanced(in, *image);
    } else {
      DecodePlaceable(in, length, *image);
      enhanced = false;
    }
  }
  // The image and form are set only after decoding succeeds, so a decode that throws leaves the
  // graphic unchanged.
  image_ = std::move(image);
  enhanced_ = enhanced;
}

std::optional<size_t> TMetafile::EncodedPayloadSize() const {
  const TMetafileImage& image = *image_;
  // Gives the same count that EncodePayload writes: 4 length bytes plus either the enhanced bytes
  // or the placeable header and records.
  return 4 + (enhanced_ ? image.Enhanced.size()
                        : metafiles::kPlaceableHeaderSize + image.WindowsRecords.size());
}

void TMetafile::EncodePayload(TMemoryStream& out) const {
  const size_t start = out.Position();
  // The length written back is end minus start, which includes these 4 bytes, matching the 4 that
  // DecodePlaceable subtracts.
  out.WriteI32(0);  // the payload's length, filled in at the end
  const TMetafileImage& image = *image_;
  if (enhanced_) {
    out.Write(image.Enhanced);
  } else {
    // The right and bottom edges are recomputed from the size, not the values read, and the units
    // per inch may come out lower.
    const metafiles::TPlaceableBox box = metafiles::PlaceableBoxFor(image);
    uint8_t header[metafiles::kPlaceableHeaderSize] = {};
    auto put16 = [&](size_t at, uint32_t v) {
      header[at] = static_cast<uint8_t>(v);
      header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The key is written as two little-endian halves. Bytes the code does not set stay 0.
    put16(0, metafiles::kPlaceableKey & 0xFFFF);
    put16(2, metafiles::kPlaceableKey >> 16);
    put16(6, static_cast<uint16_t>(box.Left));
    put16(8, static_cast<uint16_t>(box.Top));
    put16(10, static_cast<uint16_t>(box.Right));
    put16(12, static_cast<uint16_t>(box.Bottom));
    put16(14, box.Inch);
    // The checksum is taken after the other fields are filled, while its own field is still 0.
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
  // Hundredths of a millimetre are converted through the reference device. 2540 at 1920 pixels
  // over 508 mm gives 2540*1920/50800 = 96 pixels.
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
  // Same conversion as Width, applied to the vertical size.
  return metafiles::MulDiv(image.MMHeight, screen::kPixelsPerInch, kHundredthsMmPerInch);
}

TRaster TMetafile::Draw() const {
  // The reported pixel size is capped to the drawing budget before any drawing.
  const metafiles::TDrawSize size =
      metafiles::FitDrawSize(Width(), Height(), memory::kMaxDrawnPixels);
  const int32_t width = size.Width, height = size.Height;
  if (width <= 0 || height <= 0) return {};
  // The player is fetched on each draw. An empty one means there is no player, and the frame is
  // drawn.
  if (const metafiles::TMetafilePlayer player = metafiles::CurrentMetafilePlayer()) {
    const TMetafileImage& image = *image_;
    metafiles::TPlayRequest request;
    request.Width = width;
    request.Height = height;
    if (!image.Enhanced.empty()) {
      request.Bytes = image.Enhanced;
      request.Kind = metafiles::TMetafileKind::Enhanced;
    } else {
      request.Bytes = image.WindowsRecords;
      request.Kind = metafiles::TMetafileKind::Windows;
      // Only the placeable form passes the box as read.
      request.BoxLeft = image.BoxLeft;
      request.BoxTop = image.BoxTop;
      request.BoxRight = image.BoxRight;
      request.BoxBottom = image.BoxBottom;
    }
    TRaster drawn = player(request);
    // A result of the wrong size, or whose pixel buffer has the wrong length, is dropped in favour
    // of the frame.
    if (drawn.Width == width && drawn.Height == height &&
        drawn.Pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
      return drawn;
  }
  TRaster frame(width, height);
  auto grey = [&](int32_t x, int32_t y) {
    uint8_t* p = frame.Pixel(x, y);
    p[0] = p[1] = p[2] = 0x80;
    p[3] = 255;
  };
  // Paints the top and bottom rows, then the left and right columns. A drawing 1 pixel high paints
  // the same row twice.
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
