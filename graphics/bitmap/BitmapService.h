// The graphics service that turns device-independent bitmaps into RGBA: the
// expansion of run-length pixel bytes into rows and the conversion of rows of
// any supported bit count, with their colour table or bit-field masks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Raster.h"

namespace tessaro::bitmaps {

// What the service needs to know of a bitmap's rows.
struct TDibFormat {
  int32_t Width = 0;
  int32_t Height = 0;  // negative: top row first
  uint16_t BitCount = 0;
  // 0 plain rows (16 bits: 5-5-5, 32 bits: 8-8-8), 3 rows with bit-field masks.
  uint32_t Compression = 0;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  // Blue, green, red, reserved.
  std::span<const std::array<uint8_t, 4>> ColorTable;
};

// The bit counts the service can make an image of.
bool SupportedBitCount(uint32_t bitCount);
// Bytes of one row: (width * bitCount + 31) div 32 * 4, in 64 bits.
uint64_t RowBytes(int64_t width, uint32_t bitCount);
// The default masks of a bit-fields bitmap of 16 or 32 bits.
std::array<uint32_t, 3> DefaultMasks(uint32_t bitCount);

// Expands 8-bit (compression 1, bitCount 8) or 4-bit (compression 2, bitCount
// 4) run-length bytes into rows of that bit count, bottom row first, each
// padded to 4 bytes. Pixels the codes skip stay index 0; codes running past a
// row's end or past the last row are clipped. Never reads past `data`.
std::vector<uint8_t> ExpandRunLength(std::span<const uint8_t> data, int32_t width, int32_t height,
                                     uint32_t bitCount);

// Converts stored rows into an opaque RGBA raster, top row first. Rows missing
// at the end of `rows` count as zero bytes; colour indices past the table's
// end give black.
TRaster DibToRaster(const TDibFormat& format, std::span<const uint8_t> rows);

}  // namespace tessaro::bitmaps
