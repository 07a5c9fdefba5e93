// The device-independent bitmap services shared by bitmaps and icon entries:
// header parsing, row arithmetic, colour tables and drawing into RGBA.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "Bitmap.h"
#include "LittleEndian.h"

namespace tessaro::bitmaps {

bool SupportedBitCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

uint64_t RowBytes(int64_t width, uint32_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

std::array<uint32_t, 3> DefaultMasks(uint32_t bitCount) {
  if (bitCount == 16) return {0xF800, 0x07E0, 0x001F};
  return {0xFF0000, 0x00FF00, 0x0000FF};
}

uint32_t TDibHeader::ColorCount() const {
  if (ClrUsed != 0) return ClrUsed;
  return BitCount <= 8 ? 1u << BitCount : 0u;
}

uint64_t TDibHeader::RowsSize() const {
  return RowBytes(Width, BitCount) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(Height)));
}

TDibHeader ParseDibHeader(std::span<const uint8_t> header) {
  TDibHeader h;
  h.Size = Le32(header, 0);
  if (h.Size == kCoreHeaderSize) {
    // A core bitmap is always stored bottom row first: its sizes are unsigned.
    h.Core = true;
    h.Width = Le16(header, 4);
    h.Height = Le16(header, 6);
    h.Planes = Le16(header, 8);
    h.BitCount = Le16(header, 10);
    return h;
  }
  h.Width = static_cast<int32_t>(Le32(header, 4));
  h.Height = static_cast<int32_t>(Le32(header, 8));
  h.Planes = Le16(header, 12);
  h.BitCount = Le16(header, 14);
  h.Compression = Le32(header, 16);
  h.ImageSize = Le32(header, 20);
  h.XPelsPerMeter = static_cast<int32_t>(Le32(header, 24));
  h.YPelsPerMeter = static_cast<int32_t>(Le32(header, 28));
  h.ClrUsed = Le32(header, 32);
  h.ClrImportant = Le32(header, 36);
  // A header longer than 40 bytes carries the masks at its offsets 40, 44, 48.
  for (size_t i = 0; i < 3; ++i)
    if (header.size() >= kInfoHeaderSize + 4 * (i + 1)) h.Masks[i] = Le32(header, 40 + 4 * i);
  return h;
}

std::vector<TColorEntry> ReadColorTable(std::span<const uint8_t> table, uint32_t count,
                                        uint32_t entrySize) {
  std::vector<TColorEntry> entries(std::min(count, kMaxColors));
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint8_t* from = table.data() + i * entrySize;
    entries[i] = {from[0], from[1], from[2], entrySize == 4 ? from[3] : uint8_t{0}};
  }
  return entries;
}

std::span<const uint8_t> TDibRows::Row(int32_t y) const {
  const int32_t stored = Height > 0 ? Height - 1 - y : y;
  const size_t start = static_cast<size_t>(stored) * RowBytes;
  if (start >= Bytes.size()) return {};
  return Bytes.subspan(start, std::min(RowBytes, Bytes.size() - start));
}

namespace {

// One colour channel of a bit-field mask, scaled to 8 bits as v * 255 / max,
// so that full scale stays 255.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;

  explicit TChannel(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
  }
  uint8_t Value(uint32_t pixel) const {
    if (Max == 0) return 0;
    const uint64_t v = (pixel & Mask) >> Shift;
    return static_cast<uint8_t>(v * 255 / Max);
  }
};

}  // namespace

TRaster DibToRaster(const TDibFormat& format, std::span<const uint8_t> rows) {
  const int32_t height = std::abs(format.Height);
  TRaster raster(format.Width, height);
  if (raster.Empty()) return raster;
  const size_t rowBytes = static_cast<size_t>(RowBytes(format.Width, format.BitCount));
  const bool bottomUp = format.Height > 0;

  std::array<uint32_t, 3> masks{format.RedMask, format.GreenMask, format.BlueMask};
  if (format.Compression != 3) {
    masks = format.BitCount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                  : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
  } else if (masks[0] == 0) {
    masks = DefaultMasks(format.BitCount);
  }
  const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);

  auto byteAt = [&](size_t rowStart, size_t offset) -> uint8_t {
    const size_t at = rowStart + offset;
    return at < rows.size() ? rows[at] : 0;
  };
  for (int32_t y = 0; y < height; ++y) {
    const int32_t stored = bottomUp ? height - 1 - y : y;
    const size_t rowStart = static_cast<size_t>(stored) * rowBytes;
    for (int32_t x = 0; x < format.Width; ++x) {
      uint8_t* out = raster.Pixel(x, y);
      out[3] = 255;
      const size_t ux = static_cast<size_t>(x);
      if (format.BitCount <= 8) {
        uint32_t index;
        switch (format.BitCount) {
          case 1:
            index = (byteAt(rowStart, ux / 8) >> (7 - ux % 8)) & 1;
            break;
          case 4:
            index = (byteAt(rowStart, ux / 2) >> (ux % 2 == 0 ? 4 : 0)) & 0x0F;
            break;
          default:
            index = byteAt(rowStart, ux);
            break;
        }
        if (index < format.ColorTable.size()) {
          const auto& entry = format.ColorTable[index];
          out[0] = entry[2];
          out[1] = entry[1];
          out[2] = entry[0];
        }
      } else if (format.BitCount == 24) {
        out[0] = byteAt(rowStart, ux * 3 + 2);
        out[1] = byteAt(rowStart, ux * 3 + 1);
        out[2] = byteAt(rowStart, ux * 3);
      } else {
        uint32_t pixel;
        if (format.BitCount == 16) {
          pixel = byteAt(rowStart, ux * 2) | (byteAt(rowStart, ux * 2 + 1) << 8);
        } else {
          pixel = byteAt(rowStart, ux * 4) | (byteAt(rowStart, ux * 4 + 1) << 8) |
                  (byteAt(rowStart, ux * 4 + 2) << 16) |
                  (static_cast<uint32_t>(byteAt(rowStart, ux * 4 + 3)) << 24);
        }
        out[0] = red.Value(pixel);
        out[1] = green.Value(pixel);
        out[2] = blue.Value(pixel);
      }
    }
  }
  return raster;
}

}  // namespace tessaro::bitmaps
