// The two record players: enhanced metafile records and Windows metafile
// records, each drawing onto a raster-sized QImage.
#pragma once

#include <QImage>
#include <cstdint>
#include <span>

namespace tessaro::metafiles::player {

// Plays an enhanced metafile whose frame is mapped onto all of `image`.
// Stops at the first record that does not fit its bytes or the file.
void PlayEnhanced(std::span<const uint8_t> bytes, QImage& image);

// Plays Windows-metafile records (after the placeable header) whose box
// (logical units) is mapped onto all of `image`.
void PlayWindows(std::span<const uint8_t> records, int32_t boxLeft, int32_t boxTop,
                 int32_t boxRight, int32_t boxBottom, QImage& image);

}  // namespace tessaro::metafiles::player
