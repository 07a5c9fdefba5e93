// The graphics service behind icons: the directory of an ICO file, the choice
// of the entry that suits the screen, and the conversion of an entry's
// device-independent image (colour rows plus 1-bit mask rows) into RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Raster.h"

namespace tessaro::icons {

struct TIconDirEntry {
  uint8_t Width = 0;  // 0 stands for 256 in the file; kept as read
  uint8_t Height = 0;
  uint16_t ColorCount = 0;  // colour-count byte with the reserved byte as high byte; 0 unlimited
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint32_t ImageOffset = 0;  // from the start of the icon file
};

inline constexpr size_t kIconHeaderSize = 6;
inline constexpr size_t kIconDirEntrySize = 16;

// The file's type field (1 icon, 0 "show the default icon"); the file must hold 6 bytes.
uint16_t IconFileType(std::span<const uint8_t> file);
// The directory entries; raises EReadError ("Stream read error") when the
// file is too short to hold them.
std::vector<TIconDirEntry> ReadDirectory(std::span<const uint8_t> file);
// The entry to display for the requested size on a screen of `screenBitsPerPixel`:
// entry 0 first, a later one replacing it when it has no fewer colours than the
// screen allows and than the choice, and is at least as close in size.
size_t ChooseEntry(const std::vector<TIconDirEntry>& entries, int32_t requestedWidth,
                   int32_t requestedHeight, int32_t screenBitsPerPixel);
// The entry's image bytes; raises EReadError when they lie outside the file.
std::span<const uint8_t> EntryImage(std::span<const uint8_t> file, const TIconDirEntry& entry);

// True when an entry's image is a PNG datastream rather than a bitmap.
bool IsPngImage(std::span<const uint8_t> image);
// Converts an entry's bitmap image at its own size: colour rows opaque where
// the mask bit is 0 and transparent where it is 1; a 32-bit image whose alpha
// bytes are not all 0 uses them instead. Raises EOutOfResources when no icon
// can be made of the bytes.
TRaster EntryBitmapToRaster(std::span<const uint8_t> image);
// Nearest-neighbour scaling to `width` x `height` (the raster itself when it
// already has that size).
TRaster ScaleRaster(const TRaster& source, int32_t width, int32_t height);

}  // namespace tessaro::icons
