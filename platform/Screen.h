// The screen's metrics as the graphics code sees them. Fixed values: Tessaro
// draws into its own RGBA rasters, which stand for a 32-bit, 96 ppi screen.
#pragma once

#include <cstdint>

namespace tessaro::screen {

inline constexpr int32_t kPixelsPerInch = 96;
inline constexpr int32_t kBitsPerPixel = 32;
inline constexpr int32_t kStandardIconWidth = 32;
inline constexpr int32_t kStandardIconHeight = 32;

}  // namespace tessaro::screen
