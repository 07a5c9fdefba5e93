// Device-independent bitmaps inside metafile records, decoded by the
// project's own bitmap service (the one place the player calls it).
#pragma once

#include <QImage>
#include <cstdint>
#include <span>

namespace tessaro::metafiles::player {

// A bitmap from its BITMAPINFO (header and colour table) and its pixel bytes.
// With `sourceAlpha`, a 32-bit bitmap keeps its fourth bytes as premultiplied
// alpha (AlphaBlend with per-pixel alpha). A null image when the header is
// unusable or the pixel bytes cannot justify the size it claims.
QImage DibToImage(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                  bool sourceAlpha = false);

// A packed bitmap, as Windows metafiles carry it: BITMAPINFO followed
// directly by the pixel bytes.
QImage PackedDibToImage(std::span<const uint8_t> packed);

}  // namespace tessaro::metafiles::player
