// TBitmap payloads: the BMP file read into a bitmap image, the rewritten BMP
// file, and standalone BMP files.
#include "Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "Exception.h"
#include "LittleEndian.h"
#include "MemoryPages.h"
#include "MemoryPolicy.h"

namespace tessaro {

using bitmaps::kCoreHeaderSize;
using bitmaps::kFileHeaderSize;
using bitmaps::kInfoHeaderSize;
using bitmaps::kMaskBytes;
using bitmaps::kMaxColors;

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidBitmap); }

// Refuses rows that the bytes they come from cannot justify.
void CheckRowBudget(uint64_t rowsSize, uint64_t sourceBytes, uint64_t expansion) {
  if (!memory::Justified(rowsSize, sourceBytes, expansion)) throw EOutOfMemory(kOutOfMemory);
}

// Whether the bitmap drawing service can make an image of these fields.
void CheckFormat(const bitmaps::TDibHeader& header) {
  if (header.Planes != 1) Invalid();
  if (!bitmaps::SupportedBitCount(header.BitCount)) Invalid();
  if (header.Width <= 0) Invalid();
  if (header.Height == 0 || header.Height == std::numeric_limits<int32_t>::min()) Invalid();
  switch (header.Compression) {
    case 0:
      break;
    case 1:
      if (header.BitCount != 8 || header.Height < 0) Invalid();
      break;
    case 2:
      if (header.BitCount != 4 || header.Height < 0) Invalid();
      break;
    case 3:
      if (header.BitCount != 16 && header.BitCount != 32) Invalid();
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
  if (!std::equal(bitmaps::kSignature.begin(), bitmaps::kSignature.end(), fileHeader.begin()))
    Invalid();
  const uint32_t pixelOffset = Le32(fileHeader, 10);

  const size_t headerStart = in.Position();
  const uint32_t headerSize = in.ReadU32();
  if (!bitmaps::KnownHeaderSize(headerSize)) Invalid();
  in.SetPosition(headerStart);
  const bitmaps::TDibHeader header = bitmaps::ParseDibHeader(in.ReadSpan(headerSize));
  image.CoreFormat = header.Core;
  image.Width = header.Width;
  image.Height = header.Height;
  image.BitCount = header.BitCount;
  image.Compression = header.Compression;
  image.XPelsPerMeter = header.XPelsPerMeter;
  image.YPelsPerMeter = header.YPelsPerMeter;
  image.ClrImportant = header.ClrImportant;
  image.RedMask = header.Masks[0];
  image.GreenMask = header.Masks[1];
  image.BlueMask = header.Masks[2];
  if (header.Compression > 3) Invalid();
  CheckFormat(header);

  // A run-length bitmap keeps its BMP file exactly as it stands for writing
  // back, and the rest is decoded from those same bytes, so that what is
  // written reads back.
  TMemoryStream* source = &in;
  std::optional<TMemoryStream> kept;
  if (image.Compression == 1 || image.Compression == 2) {
    const size_t consumed = in.Position() - fileStart;
    if (fileSize > in.Size() - fileStart || consumed > fileSize) throw EReadError(kStreamReadError);
    const uint8_t* start = in.View().data() + fileStart;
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

  uint32_t colorCount = header.ColorCount();
  const uint32_t entrySize = header.ColorEntrySize();
  // A core header has no colours-used field: its table holds only as many
  // triples as the pixel offset leaves room for (the missing ones are black).
  const uint32_t tableStart = kFileHeaderSize + headerSize;
  if (header.Core && pixelOffset >= tableStart)
    colorCount = std::min(colorCount, (pixelOffset - tableStart) / entrySize);
  // Above 8 bits the table plays no part in drawing: a longer one is read past
  // and its first 256 entries kept.
  if (colorCount > kMaxColors && image.BitCount <= 8) Invalid();
  const uint64_t tableBytes = uint64_t{colorCount} * entrySize;
  if (tableBytes > source->Remaining()) throw EReadError(kStreamReadError);
  image.ColorTable = bitmaps::ReadColorTable(source->ReadSpan(static_cast<size_t>(tableBytes)),
                                             colorCount, entrySize);
  image.ClrUsed = header.ClrUsed;
  if (const uint32_t written = image.WrittenColorCount(); written != 0) image.ClrUsed = written;

  const uint64_t rowsSize = header.RowsSize();
  uint64_t partsSize = uint64_t{tableStart} + maskBytes + tableBytes;
  // Pixels start at the pixel offset when it leaves a gap after the table and
  // lies inside the file; otherwise they follow the table directly.
  if (pixelOffset > partsSize && pixelOffset < fileSize) {
    source->Skip(static_cast<size_t>(pixelOffset - partsSize));
    partsSize = pixelOffset;
  }
  const uint64_t leftInFile = fileSize > partsSize ? fileSize - partsSize : 0;
  uint64_t pixelBytes = header.ImageSize != 0 ? header.ImageSize : rowsSize;
  pixelBytes = std::min(pixelBytes, leftInFile);

  if (image.KeepsBytes()) {
    const std::span<const uint8_t> codes = source->ReadSpan(static_cast<size_t>(pixelBytes));
    CheckRowBudget(rowsSize, image.KeptBytes.size(), memory::kRunLengthExpansion);
    image.Rows = bitmaps::ExpandRunLength(codes, image.Width, image.Height, image.BitCount);
  } else {
    pixelBytes = std::min(pixelBytes, rowsSize);
    if (pixelBytes > source->Remaining()) throw EReadError(kStreamReadError);
    CheckRowBudget(rowsSize, source->Remaining(), memory::kPlainExpansion);
    // The bytes go straight into place; only rows they do not reach are zeroed.
    const std::span<const uint8_t> pixels = source->ReadSpan(static_cast<size_t>(pixelBytes));
    image.Rows.reserve(static_cast<size_t>(rowsSize));
    PrepareForWriting(image.Rows.data(), static_cast<size_t>(rowsSize));
    image.Rows.assign(pixels.begin(), pixels.end());
    image.Rows.resize(static_cast<size_t>(rowsSize), 0);
  }
  image.ImageSize = static_cast<uint32_t>(rowsSize);
}

}  // namespace

uint32_t TBitmapImage::RowBytes() const {
  return static_cast<uint32_t>(bitmaps::RowBytes(Width, BitCount));
}

uint32_t TBitmapImage::WrittenColorCount() const {
  if (BitCount <= 8) return CoreFormat || ClrUsed == 0 ? 1u << BitCount : ClrUsed;
  return CoreFormat ? 0 : static_cast<uint32_t>(ColorTable.size());
}

TBitmap::TBitmap() : image_(std::make_shared<const TBitmapImage>()) {}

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

namespace {

// Where the parts of a written bitmap file go: what EncodePayload writes and
// EncodedPayloadSize counts.
struct TWrittenLayout {
  bool Core;
  uint32_t Entries;
  uint32_t HeaderSize;
  bool WriteMasks;
  uint32_t Offset;  // of the rows, from the file's start
};

TWrittenLayout WrittenLayout(const TBitmapImage& image) {
  TWrittenLayout layout{};
  layout.Core = image.CoreFormat;
  layout.Entries = image.WrittenColorCount();
  layout.HeaderSize = layout.Core ? kCoreHeaderSize : kInfoHeaderSize;
  layout.WriteMasks = image.BitCount > 8 && image.Compression == 3;
  const uint32_t maskBytes = layout.WriteMasks ? kMaskBytes : 0;
  const uint32_t tableBytes = layout.Entries * (layout.Core ? 3 : 4);
  layout.Offset = kFileHeaderSize + layout.HeaderSize + maskBytes + tableBytes;
  return layout;
}

}  // namespace

std::optional<size_t> TBitmap::EncodedPayloadSize() const {
  const TBitmapImage& image = *image_;
  if (!image.HasContent()) return 4;
  if (image.KeepsBytes()) return 4 + image.KeptBytes.size();
  return 4 + size_t{WrittenLayout(image).Offset} + image.Rows.size();
}

void TBitmap::EncodePayload(TMemoryStream& out) const {
  const TBitmapImage& image = *image_;
  if (!image.HasContent()) {
    out.WriteI32(0);
    return;
  }
  if (image.KeepsBytes()) {
    out.WriteI32(static_cast<int32_t>(image.KeptBytes.size()));
    out.Write(image.KeptBytes);
    return;
  }

  const auto [core, entries, headerSize, writeMasks, offset] = WrittenLayout(image);
  const uint32_t size = offset + image.ImageSize;

  out.WriteI32(static_cast<int32_t>(size));
  out.Write(bitmaps::kSignature);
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
    out.WriteU32(entries != 0 ? entries : image.ClrUsed);
    out.WriteU32(image.ClrImportant);
  }
  if (writeMasks) {
    std::array<uint32_t, 3> masks{image.RedMask, image.GreenMask, image.BlueMask};
    if (masks[0] == 0) masks = bitmaps::DefaultMasks(image.BitCount);
    for (uint32_t mask : masks) out.WriteU32(mask);
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const bitmaps::TColorEntry entry =
        i < image.ColorTable.size() ? image.ColorTable[i] : bitmaps::TColorEntry{};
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

TStandaloneFileFormat TBitmap::FileFormat() {
  TStandaloneFileFormat format;
  format.Recognizes = [](std::span<const uint8_t> file) {
    return file.size() >= bitmaps::kSignature.size() &&
           std::equal(bitmaps::kSignature.begin(), bitmaps::kSignature.end(), file.begin());
  };
  // S, the file's length, then the file.
  format.PayloadFor = [](std::span<const uint8_t> file) -> std::optional<std::vector<uint8_t>> {
    if (file.size() > kMaxFramedFileSize) return std::nullopt;
    TMemoryStream payload;
    payload.WriteI32(static_cast<int32_t>(file.size()));
    payload.Write(file);
    return std::move(payload.Bytes());
  };
  // S = 0 (or a negative S) holds no file; the file is S bytes, or what the
  // payload holds of them.
  format.FileFor = [](std::span<const uint8_t> payload) -> std::optional<TImageFile> {
    if (payload.size() < 4) return std::nullopt;
    const int32_t s = static_cast<int32_t>(Le32(payload, 0));
    if (s <= 0) return std::nullopt;
    const auto file = payload.subspan(4, std::min(static_cast<size_t>(s), payload.size() - 4));
    return TImageFile{"bmp", std::vector<uint8_t>(file.begin(), file.end())};
  };
  return format;
}

}  // namespace tessaro
