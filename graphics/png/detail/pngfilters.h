// PNG row filters and the Adam7 pass geometry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro::png {

// Undoes filter `type` on `row` (n bytes, filter byte excluded) in place, with
// `prior` the previous row of the same pass after its own unfiltering (zeros
// for the first row). `bpp` is the filter's bytes per pixel (1 below 8 bits).
// Type 0, and any type above 4, leave the row unchanged.
void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp);

// Writes the Sub filter of `raw` (n bytes) into `out`.
void SubFilterRow(const uint8_t* raw, uint8_t* out, size_t n, size_t bpp);

// Filter bytes per pixel: bits per pixel / 8, at least 1.
inline size_t FilterBytesPerPixel(int channels, int bitDepth) {
  size_t bits = static_cast<size_t>(channels) * bitDepth;
  return bits < 8 ? 1 : bits / 8;
}

// Bytes of a row of `width` pixels of `bitsPerPixel` bits, filter byte excluded.
inline size_t RawRowBytes(uint32_t width, int bitsPerPixel) {
  return (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
}

struct TAdam7Pass {
  uint32_t XStart, YStart, XStep, YStep;
  uint32_t Width(uint32_t imageWidth) const {
    return imageWidth > XStart ? (imageWidth - XStart + XStep - 1) / XStep : 0;
  }
  uint32_t Height(uint32_t imageHeight) const {
    return imageHeight > YStart ? (imageHeight - YStart + YStep - 1) / YStep : 0;
  }
};

inline constexpr TAdam7Pass kAdam7[7] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

}  // namespace tessaro::png
