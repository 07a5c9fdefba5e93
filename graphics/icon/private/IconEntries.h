// Inside the icon library: the directory of an ICO file, an entry's image
// bytes, the conversion of an entry's device-independent image (colour rows
// plus 1-bit mask rows) into RGBA, and scaling to the entry's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Icon.h"

namespace tessaro::icons {

inline constexpr size_t kIconHeaderSize = 6;
inline constexpr size_t kIconDirEntrySize = 16;

// The file's type field (1 icon, 0 "show the default icon"); the file must hold 6 bytes.
uint16_t IconFileType(std::span<const uint8_t> file);
// The directory entries; raises EReadError ("Stream read error") when the
// file is too short to hold them.
std::vector<TIconDirEntry> ReadDirectory(std::span<const uint8_t> file);
// The entry's image bytes; raises EReadError when they lie outside the file.
std::span<const uint8_t> EntryImage(std::span<const uint8_t> file, const TIconDirEntry& entry);

// Converts an entry's bitmap image at its own size: colour rows opaque where
// the mask bit is 0 and transparent where it is 1; a 32-bit image whose alpha
// bytes are not all 0 uses them instead. Raises EOutOfResources when no icon
// can be made of the bytes.
TRaster EntryBitmapToRaster(std::span<const uint8_t> image);
// Nearest-neighbour scaling to `width` x `height` (the raster itself when it
// already has that size).
TRaster ScaleRaster(const TRaster& source, int32_t width, int32_t height);

}  // namespace tessaro::icons
