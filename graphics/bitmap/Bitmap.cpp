#include "Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

#include "BitmapService.h"
#include "Exception.h"
#include "LittleEndian.h"

namespace tessaro {

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskBytes = 12;
constexpr uint32_t kMaxColors = 256;

// How far the rows a header describes may exceed the bytes that could fill
// them: a short file keeps its missing rows at 0, but a header claiming
// gigabytes from a few bytes is refused before anything is allocated.
constexpr uint64_t kRowSlack = 1u << 20;
constexpr uint64_t kPlainRowFactor = 2;
// Run-length codes can legitimately expand a lot (a 2-byte code fills 255
// pixels), so the budget of a run-length bitmap is wider.
constexpr uint64_t kRunLengthRowFactor = 128;

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidBitmap); }

void CheckRowBudget(uint64_t rowsSize, uint64_t sourceBytes, uint64_t factor) {
  if (rowsSize > sourceBytes * factor + kRowSlack) throw EOutOfMemory(kOutOfMemory);
}

// Whether the platform's bitmap service can make an image of these fields.
void CheckFormat(const TBitmapImage& image, uint16_t planes) {
  if (planes != 1) Invalid();
  if (!bitmaps::SupportedBitCount(image.BitCount)) Invalid();
  if (image.Width <= 0) Invalid();
  if (image.Height == 0 || image.Height == std::numeric_limits<int32_t>::min()) Invalid();
  switch (image.Compression) {
    case 0:
      break;
    case 1:
      if (image.BitCount != 8 || image.Height < 0) Invalid();
      break;
    case 2:
      if (image.BitCount != 4 || image.Height < 0) Invalid();
      break;
    case 3:
      if (image.BitCount != 16 && image.BitCount != 32) Invalid();
      break;
    default:
      Invalid();
  }
}

void Decode(TMemoryStream& in, TBitmapImage& image) {
  const int32_t s = in.ReadI32();
  if (s == 0) return;
  // S bounds the pixel bytes only; a negative S reads as its unsigned value.
  const uint64_t fileSize = static_cast<uint32_t>(s);
  const size_t fileStart = in.Position();

  const std::span<const uint8_t> fileHeader = in.ReadSpan(kFileHeaderSize);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid();
  const uint32_t pixelOffset = Le32(fileHeader, 10);

  const uint32_t headerSize = in.ReadU32();
  uint16_t planes = 0;
  if (headerSize == kCoreHeaderSize) {
    const std::span<const uint8_t> core = in.ReadSpan(kCoreHeaderSize - 4);
    image.CoreFormat = true;
    image.Width = Le16(core, 0);
    image.Height = Le16(core, 2);
    planes = Le16(core, 4);
    image.BitCount = Le16(core, 6);
  } else {
    if (headerSize < kInfoHeaderSize) Invalid();
    const std::span<const uint8_t> info = in.ReadSpan(headerSize - 4);
    image.Width = static_cast<int32_t>(Le32(info, 0));
    image.Height = static_cast<int32_t>(Le32(info, 4));
    planes = Le16(info, 8);
    image.BitCount = Le16(info, 10);
    image.Compression = Le32(info, 12);
    const uint32_t headerImageSize = Le32(info, 16);
    image.XPelsPerMeter = static_cast<int32_t>(Le32(info, 20));
    image.YPelsPerMeter = static_cast<int32_t>(Le32(info, 24));
    image.ClrUsed = Le32(info, 28);
    image.ClrImportant = Le32(info, 32);
    // A header longer than 40 bytes carries the masks at its offsets 40, 44, 48.
    uint32_t* masks[3] = {&image.RedMask, &image.GreenMask, &image.BlueMask};
    for (size_t i = 0; i < 3; ++i)
      if (info.size() >= 40 + 4 * i) *masks[i] = Le32(info, 36 + 4 * i);
    image.ImageSize = headerImageSize;  // replaced by the rows' size below
  }
  if (image.Compression > 3) Invalid();
  CheckFormat(image, planes);
  // A run-length bitmap keeps its BMP file exactly as it stands for writing
  // back, and the rest is decoded from those same bytes, so that what is
  // written reads back.
  TMemoryStream* source = &in;
  std::optional<TMemoryStream> kept;
  if (image.Compression == 1 || image.Compression == 2) {
    const size_t consumed = in.Position() - fileStart;
    if (fileSize > in.Size() - fileStart || consumed > fileSize) throw EReadError(kStreamReadError);
    const uint8_t* start = in.Bytes().data() + fileStart;
    image.KeptBytes.assign(start, start + fileSize);
    kept.emplace(image.KeptBytes);
    kept->SetPosition(consumed);
    source = &*kept;
  }

  uint32_t maskBytes = 0;
  if (headerSize == kInfoHeaderSize && image.Compression == 3) {
    image.RedMask = source->ReadU32();
    image.GreenMask = source->ReadU32();
    image.BlueMask = source->ReadU32();
    maskBytes = kMaskBytes;
  }

  uint32_t colorCount =
      image.ClrUsed != 0 ? image.ClrUsed : (image.BitCount <= 8 ? 1u << image.BitCount : 0u);
  const uint32_t entrySize = image.CoreFormat ? 3 : 4;
  // A core header has no colours-used field: its table holds only as many
  // triples as the pixel offset leaves room for (the missing ones are black).
  const uint32_t tableStart = kFileHeaderSize + headerSize;
  if (image.CoreFormat && pixelOffset >= tableStart)
    colorCount = std::min(colorCount, (pixelOffset - tableStart) / entrySize);
  // Above 8 bits the table plays no part in drawing: a longer one is read past
  // and its first 256 entries kept.
  if (colorCount > kMaxColors && image.BitCount <= 8) Invalid();
  const uint64_t tableBytes = uint64_t{colorCount} * entrySize;
  if (tableBytes > source->Remaining()) throw EReadError(kStreamReadError);
  const std::span<const uint8_t> table = source->ReadSpan(static_cast<size_t>(tableBytes));
  image.ColorTable.resize(std::min(colorCount, kMaxColors));
  for (uint32_t i = 0; i < image.ColorTable.size(); ++i) {
    for (uint32_t k = 0; k < 3; ++k) image.ColorTable[i][k] = table[i * entrySize + k];
    image.ColorTable[i][3] = image.CoreFormat ? 0 : table[i * entrySize + 3];
  }

  const uint64_t rowsSize = bitmaps::RowBytes(image.Width, image.BitCount) *
                            static_cast<uint64_t>(std::abs(static_cast<int64_t>(image.Height)));
  uint64_t partsSize = uint64_t{tableStart} + maskBytes + tableBytes;
  // Pixels start at the pixel offset when it leaves a gap after the table and
  // lies inside the file; otherwise they follow the table directly.
  if (pixelOffset > partsSize && pixelOffset < fileSize) {
    source->Skip(static_cast<size_t>(pixelOffset - partsSize));
    partsSize = pixelOffset;
  }
  const uint64_t leftInFile = fileSize > partsSize ? fileSize - partsSize : 0;
  uint64_t pixelBytes = image.ImageSize != 0 ? image.ImageSize : rowsSize;
  pixelBytes = std::min(pixelBytes, leftInFile);

  if (!image.KeptBytes.empty()) {
    const std::span<const uint8_t> codes = source->ReadSpan(static_cast<size_t>(pixelBytes));
    CheckRowBudget(rowsSize, image.KeptBytes.size(), kRunLengthRowFactor);
    image.Rows = bitmaps::ExpandRunLength(codes, image.Width, image.Height, image.BitCount);
  } else {
    pixelBytes = std::min(pixelBytes, rowsSize);
    if (pixelBytes > source->Remaining()) throw EReadError(kStreamReadError);
    CheckRowBudget(rowsSize, source->Remaining(), kPlainRowFactor);
    image.Rows.assign(static_cast<size_t>(rowsSize), 0);
    source->ReadBuffer(image.Rows.data(), static_cast<size_t>(pixelBytes));
  }
  image.ImageSize = static_cast<uint32_t>(rowsSize);
}

}  // namespace

uint32_t TBitmapImage::RowBytes() const {
  return static_cast<uint32_t>(bitmaps::RowBytes(Width, BitCount));
}

TBitmap::TBitmap() : image_(std::make_shared<TBitmapImage>()) {}

std::unique_ptr<TGraphic> TBitmap::NewEmpty() const { return std::make_unique<TBitmap>(); }

void TBitmap::CopyFrom(const TGraphic& source) {
  const auto& bitmap = dynamic_cast<const TBitmap&>(source);
  image_ = bitmap.image_;
  transparent_ = bitmap.transparent_;
  transparentColor_ = bitmap.transparentColor_;
}

int32_t TBitmap::Height() const { return image_->Height < 0 ? -image_->Height : image_->Height; }

void TBitmap::DecodePayload(TMemoryStream& in) {
  auto image = std::make_shared<TBitmapImage>();
  try {
    Decode(in, *image);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(kOutOfMemory);
  }
  image_ = std::move(image);
}

void TBitmap::EncodePayload(TMemoryStream& out) const {
  TBitmapImage& image = *image_;
  if (!image.HasContent()) {
    out.WriteI32(0);
    return;
  }
  if (image.KeepsBytes()) {
    out.WriteI32(static_cast<int32_t>(image.KeptBytes.size()));
    out.Write(image.KeptBytes);
    return;
  }

  const bool core = image.CoreFormat;
  uint32_t entries;
  if (image.BitCount <= 8)
    entries = core || image.ClrUsed == 0 ? 1u << image.BitCount : image.ClrUsed;
  else
    entries = core ? 0 : static_cast<uint32_t>(image.ColorTable.size());
  if (entries != 0) image.ClrUsed = entries;  // writing again gives the same bytes

  const uint32_t headerSize = core ? kCoreHeaderSize : kInfoHeaderSize;
  const bool writeMasks = image.BitCount > 8 && image.Compression == 3;
  const uint32_t maskBytes = writeMasks ? kMaskBytes : 0;
  const uint32_t tableBytes = entries * (core ? 3 : 4);
  const uint32_t offset = kFileHeaderSize + headerSize + maskBytes + tableBytes;
  const uint32_t size = offset + image.ImageSize;

  out.WriteI32(static_cast<int32_t>(size));
  out.WriteU8('B');
  out.WriteU8('M');
  out.WriteU32(size);
  out.WriteU16(0);
  out.WriteU16(0);
  out.WriteU32(offset);
  out.WriteU32(headerSize);
  if (core) {
    out.WriteU16(static_cast<uint16_t>(image.Width));
    out.WriteU16(static_cast<uint16_t>(image.Height));
    out.WriteU16(1);
    out.WriteU16(image.BitCount);
  } else {
    out.WriteI32(image.Width);
    out.WriteI32(image.Height);
    out.WriteU16(1);
    out.WriteU16(image.BitCount);
    out.WriteU32(image.Compression);
    out.WriteU32(image.ImageSize);
    out.WriteI32(image.XPelsPerMeter);
    out.WriteI32(image.YPelsPerMeter);
    out.WriteU32(image.ClrUsed);
    out.WriteU32(image.ClrImportant);
  }
  if (writeMasks) {
    std::array<uint32_t, 3> masks{image.RedMask, image.GreenMask, image.BlueMask};
    if (masks[0] == 0) masks = bitmaps::DefaultMasks(image.BitCount);
    for (uint32_t mask : masks) out.WriteU32(mask);
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const std::array<uint8_t, 4> entry =
        i < image.ColorTable.size() ? image.ColorTable[i] : std::array<uint8_t, 4>{};
    out.Write(entry.data(), 3);
    if (!core) out.WriteU8(image.BitCount <= 8 ? entry[3] : 0);
  }
  out.Write(image.Rows);
}

TRaster TBitmap::Draw() const {
  const TBitmapImage& image = *image_;
  if (!image.HasContent()) return {};
  bitmaps::TDibFormat format;
  format.Width = image.Width;
  format.Height = image.Height;
  format.BitCount = image.BitCount;
  // Run-length rows are held expanded, as plain indices.
  format.Compression = image.Compression == 3 ? 3 : 0;
  format.RedMask = image.RedMask;
  format.GreenMask = image.GreenMask;
  format.BlueMask = image.BlueMask;
  format.ColorTable = image.ColorTable;
  return bitmaps::DibToRaster(format, image.Rows);
}

}  // namespace tessaro
