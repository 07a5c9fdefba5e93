/*
 * Turns stored device-independent bitmap pixels into opaque RGBA rasters. ExpandRunLength decodes
 * 8- and 4-bit run-length codes into uncompressed rows through TRowWriter, which drops pixels
 * outside the image. DibToRaster then reads such rows, flipping bottom-up storage, and maps
 * palette indices, 24-bit triplets or bit-field channels (through TChannel) to red, green and
 * blue. Both size rows with RowBytes, so they share one row layout.
 */
#include "BitmapService.h"

#include <bit>
#include <cstdlib>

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

// Rounds the bits up to whole 32-bit words: width 10 at 4 bits is 40 bits, (40 + 31) / 32 = 2
// words, so 8 bytes.
uint64_t RowBytes(int64_t width, uint32_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

// Masks for a bit-fields bitmap that gives none: 5-6-5 for 16 bits, 8-8-8 for any other count.
std::array<uint32_t, 3> DefaultMasks(uint32_t bitCount) {
  if (bitCount == 16) return {0xF800, 0x07E0, 0x001F};
  return {0xFF0000, 0x00FF00, 0x0000FF};
}

namespace {

// Writes decoded palette indices into zeroed rows at a cursor. Pixels outside the width or height
// are dropped but still advance the cursor.
class TRowWriter {
 public:
  TRowWriter(std::vector<uint8_t>& rows, int32_t width, int32_t height, uint32_t bitCount)
      : rows_(rows),
        width_(width),
        height_(height),
        bitCount_(bitCount),
        rowBytes_(static_cast<size_t>(RowBytes(width, bitCount))) {}

  bool Done() const { return y_ >= height_; }
  void Put(uint8_t index) {
    if (x_ < width_ && y_ < height_) {
      uint8_t* row = rows_.data() + static_cast<size_t>(y_) * rowBytes_;
      if (bitCount_ == 8) {
        row[x_] = index;
      } else {
        // Any bit count other than 8 is written as 4 bits: even x fills the high nibble, odd x the
        // low one, and the other nibble is kept.
        uint8_t& b = row[x_ / 2];
        b = (x_ % 2 == 0) ? static_cast<uint8_t>((b & 0x0F) | (index << 4))
                          : static_cast<uint8_t>((b & 0xF0) | (index & 0x0F));
      }
    }
    ++x_;
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Move(uint8_t dx, uint8_t dy) {
    x_ += dx;
    y_ += dy;
  }

 private:
  std::vector<uint8_t>& rows_;
  // A 64-bit cursor, so long runs and moves can carry it past the image without wrapping, and Put
  // then drops the pixels.
  int64_t x_ = 0;
  int64_t y_ = 0;
  int32_t width_;
  int32_t height_;
  uint32_t bitCount_;
  size_t rowBytes_;
};

}  // namespace

std::vector<uint8_t> ExpandRunLength(std::span<const uint8_t> data, int32_t width, int32_t height,
                                     uint32_t bitCount) {
  // Only the number of rows matters here; rows are filled in code order, starting at row 0.
  const int32_t rowsCount = std::abs(height);
  std::vector<uint8_t> rows(
      static_cast<size_t>(RowBytes(width, bitCount) * static_cast<uint64_t>(rowsCount)), 0);
  TRowWriter out(rows, width, rowsCount, bitCount);
  const bool fourBit = bitCount == 4;
  size_t p = 0;
  // Each code is two bytes. Decoding stops at the last full pair, after the last row, or at
  // end-of-bitmap.
  while (p + 2 <= data.size() && !out.Done()) {
    const uint8_t count = data[p];
    const uint8_t value = data[p + 1];
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i)
        out.Put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {
      out.EndOfLine();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta needs two more bytes, right then down; without them decoding stops.
      if (p + 2 > data.size()) break;
      out.Move(data[p], data[p + 1]);
      p += 2;
    } else {
      // Absolute run of `value` pixels, padded to a 16-bit boundary.
      const size_t bytes = fourBit ? (value + 1u) / 2 : value;
      // Pixels whose byte lies past the end of the data are skipped rather than read.
      const size_t available = data.size() - p;
      for (int i = 0; i < value; ++i) {
        const size_t at = fourBit ? static_cast<size_t>(i / 2) : static_cast<size_t>(i);
        if (at >= available) break;
        const uint8_t b = data[p + at];
        out.Put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
      }
      // Skips the run's bytes plus a pad byte when their count is odd: 5 pixels at 4 bits take 3
      // bytes, so p advances 4.
      p += bytes + (bytes & 1);
    }
  }
  return rows;
}

namespace {

// One colour channel of a bit-field mask, scaled to 8 bits as v * 255 / max,
// so that full scale stays 255.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;

  // A zero mask leaves Max at 0, so the channel reads as 0. Mask 0x7C00 gives Shift 10 and Max 31.
  explicit TChannel(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
  }
  uint8_t Value(uint32_t pixel) const {
    if (Max == 0) return 0;
    const uint64_t v = (pixel & Mask) >> Shift;
    // The 64-bit product keeps wide masks from overflowing. With Max 31, v = 16 gives 4080 / 31 =
    // 131.
    return static_cast<uint8_t>(v * 255 / Max);
  }
};

}  // namespace

TRaster DibToRaster(const TDibFormat& format, std::span<const uint8_t> rows) {
  const int32_t height = std::abs(format.Height);
  TRaster raster(format.Width, height);
  if (raster.Empty()) return raster;
  const size_t rowBytes = static_cast<size_t>(RowBytes(format.Width, format.BitCount));
  // A positive height means the bottom row is stored first.
  const bool bottomUp = format.Height > 0;

  std::array<uint32_t, 3> masks{format.RedMask, format.GreenMask, format.BlueMask};
  // Without compression 3 the format's masks are ignored: 5-5-5 for 16 bits, 8-8-8 otherwise. With
  // it, a zero red mask selects DefaultMasks, which is 5-6-5 for 16 bits.
  if (format.Compression != 3) {
    masks = format.BitCount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                  : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
  } else if (masks[0] == 0) {
    masks = DefaultMasks(format.BitCount);
  }
  const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);

  // Bytes past the end of rows read as 0 instead of out of range.
  auto byteAt = [&](size_t rowStart, size_t offset) -> uint8_t {
    const size_t at = rowStart + offset;
    return at < rows.size() ? rows[at] : 0;
  };
  for (int32_t y = 0; y < height; ++y) {
    // With height 4, raster row 0 of a bottom-up bitmap reads stored row 3.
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
        // Indices past the table leave the colour bytes as the raster held them. Entries are blue,
        // green, red, hence the reversed copy.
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
          // Assembled little-endian. The top byte is widened to uint32_t first, so shifting it by
          // 24 stays unsigned.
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
