// A plain RGBA picture: what every graphic draws into and what the window and
// the command-line tool turn into something visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MemoryPages.h"

namespace tessaro {

struct TRaster {
  int32_t Width = 0;
  int32_t Height = 0;
  // Width * Height pixels, top row first, 4 bytes each: red, green, blue, alpha
  // (straight, not premultiplied).
  std::vector<uint8_t> Pixels;

  TRaster() = default;
  // Transparent black. A large raster's pages are taken in one call before
  // they are cleared (see PrepareForWriting).
  TRaster(int32_t width, int32_t height) : Width(width), Height(height) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    Pixels.reserve(bytes);
    PrepareForWriting(Pixels.data(), bytes);
    Pixels.resize(bytes);
  }

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* Pixel(int32_t x, int32_t y) {
    return Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(Width) + x) * 4;
  }
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(Width) + x) * 4;
  }
};

}  // namespace tessaro
