// An RGBA raster as a PNG datastream, written by the project's own PNG codec.
#pragma once

#include <cstddef>  // Raster.h uses size_t without including it
#include <cstdint>
#include <vector>

#include "Raster.h"

namespace tessaro::oiltool {

// The PNG datastream of `raster`: 8 bits per sample, colour type RGBA.
std::vector<uint8_t> EncodeRgbaPng(const TRaster& raster);

}  // namespace tessaro::oiltool
