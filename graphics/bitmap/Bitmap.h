// TBitmap: a device-independent bitmap carried as a BMP file. Decoded bitmaps
// keep their header fields, masks, colour table and pixel rows; a run-length
// bitmap keeps the BMP bytes it was read from and writes those back.
//
// The bitmap library's one public header. Besides the graphic class it
// offers the device-independent bitmap (DIB) services that icon entries use
// too: the header parser, the row arithmetic, the colour table and the
// conversion of rows into RGBA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Graphics.h"
#include "SharedImage.h"

namespace tessaro {

namespace bitmaps {

// The two bytes a BMP file starts with: "BM".
inline constexpr std::array<uint8_t, 2> kSignature{'B', 'M'};
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kMaskBytes = 12;
// A colour table holds at most this many entries.
inline constexpr uint32_t kMaxColors = 256;

using TColorEntry = std::array<uint8_t, 4>;  // blue, green, red, reserved

// The fields of a core (12-byte) or info (40 bytes or more) header.
struct TDibHeader {
  uint32_t Size = 0;
  bool Core = false;
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit-fields
  uint32_t ImageSize = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
  // Red, green and blue masks carried by a header longer than 40 bytes.
  std::array<uint32_t, 3> Masks{};

  // Bytes of one colour-table entry: 3 after a core header, else 4.
  uint32_t ColorEntrySize() const { return Core ? 3 : 4; }
  // The colour-table length the header names: colours used, or when that is
  // 0, 2 to the power of the bit count up to 8 bits and none above.
  uint32_t ColorCount() const;
  // Bytes of the rows: row bytes times the height without its sign.
  uint64_t RowsSize() const;
};

// Whether a header of `size` bytes is one the format has: 12, or 40 or more.
constexpr bool KnownHeaderSize(uint32_t size) {
  return size == kCoreHeaderSize || size >= kInfoHeaderSize;
}
// Reads a header from `header`, which holds all of it, its size field first;
// that size must be a KnownHeaderSize().
TDibHeader ParseDibHeader(std::span<const uint8_t> header);

// The bit counts the service can make an image of.
bool SupportedBitCount(uint32_t bitCount);
// Bytes of one row: (width * bitCount + 31) div 32 * 4, in 64 bits.
uint64_t RowBytes(int64_t width, uint32_t bitCount);
// The default masks of a bit-fields bitmap of 16 or 32 bits.
std::array<uint32_t, 3> DefaultMasks(uint32_t bitCount);

// The first min(count, kMaxColors) entries of a colour table of `count`
// entries of `entrySize` bytes (3 or 4; a 3-byte entry gets reserved byte 0).
// `table` holds at least the entries kept.
std::vector<TColorEntry> ReadColorTable(std::span<const uint8_t> table, uint32_t count,
                                        uint32_t entrySize);

// Stored rows seen in display order: Row(y) is the y-th row from the top.
struct TDibRows {
  std::span<const uint8_t> Bytes;
  size_t RowBytes = 0;
  int32_t Height = 0;  // negative: stored top row first

  int32_t Rows() const { return Height < 0 ? -Height : Height; }
  // The bytes of displayed row y that `Bytes` holds (fewer than RowBytes, or
  // none, when the stored rows end early).
  std::span<const uint8_t> Row(int32_t y) const;
};

// Expands 8-bit (bitCount 8) or 4-bit (bitCount 4) run-length codes into rows
// of that bit count, bottom row first, each padded to 4 bytes. Pixels the
// codes skip stay index 0; codes running past a row's end or past the last
// row are clipped. Never reads past `data`.
std::vector<uint8_t> ExpandRunLength(std::span<const uint8_t> data, int32_t width, int32_t height,
                                     uint32_t bitCount);

// What the drawing service needs to know of a bitmap's rows.
struct TDibFormat {
  int32_t Width = 0;
  int32_t Height = 0;  // negative: top row first
  uint16_t BitCount = 0;
  // 0 plain rows (16 bits: 5-5-5, 32 bits: 8-8-8), 3 rows with bit-field masks.
  uint32_t Compression = 0;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  std::span<const TColorEntry> ColorTable;
};

// Converts stored rows into an opaque RGBA raster, top row first. Rows missing
// at the end of `rows` count as zero bytes; colour indices past the table's
// end give black.
TRaster DibToRaster(const TDibFormat& format, std::span<const uint8_t> rows);

}  // namespace bitmaps

class TBitmapImage : public TSharedImage {
 public:
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit-fields
  uint32_t ImageSize = 0;    // row bytes times the height without its sign
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  // The colours-used value the bitmap is written with: the number of table
  // entries written when that is not 0, else the value read. Settled when the
  // bitmap is decoded, so that writing never changes the image.
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  // At most 256 entries.
  std::vector<bitmaps::TColorEntry> ColorTable;
  // The pixel rows, each padded to 4 bytes, in stored order. For a run-length
  // bitmap these are the expanded rows used for display.
  std::vector<uint8_t> Rows;
  bool CoreFormat = false;
  // The BMP file bytes of a run-length bitmap, written back unchanged.
  std::vector<uint8_t> KeptBytes;

  bool HasContent() const { return Width != 0 || Height != 0 || !KeptBytes.empty(); }
  bool KeepsBytes() const { return !KeptBytes.empty(); }
  uint32_t RowBytes() const;
  // How many colour-table entries the written file holds.
  uint32_t WrittenColorCount() const;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();

  std::string ClassName() const override { return "TBitmap"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  void CopyFrom(const TGraphic& source) override;
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;
  std::optional<size_t> EncodedPayloadSize() const override;

  bool Empty() const override { return !image_->HasContent(); }
  int32_t Width() const override { return image_->Width; }
  int32_t Height() const override;
  bool Transparent() const override { return false; }
  TRaster Draw() const override;

  const std::shared_ptr<const TBitmapImage>& Image() const { return image_; }

  // Transparency settings of the bitmap itself (not stored in its payload);
  // copied with the bitmap.
  bool TransparentSetting() const { return transparent_; }
  int32_t TransparentColor() const { return transparentColor_; }

  // Standalone BMP files: a file starting with "BM" is carried as the
  // payload S, file; the payload gives back its S bytes.
  static TStandaloneFileFormat FileFormat();

 private:
  std::shared_ptr<const TBitmapImage> image_;
  bool transparent_ = false;
  int32_t transparentColor_ = 0x1FFFFFFF;  // clNone
};

}  // namespace tessaro
