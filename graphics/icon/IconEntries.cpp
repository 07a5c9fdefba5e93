/*
 * Reads an ICO file's header and directory, picks the entry to show, cuts that entry's image bytes
 * out of the file, and turns a bitmap entry into an RGBA raster. A bitmap entry is a header, a
 * colour table, colour rows and 1-bit mask rows. The callers go through the steps in order:
 * IconFileType, ReadDirectory, ChooseEntry, EntryImage, then conversion and ScaleRaster. A short
 * file, a short directory or an offset outside the file raises EReadError. Bitmap bytes that
 * cannot become an icon raise EOutOfResources through NoIcon. The functions keep no state.
 */
#include "IconEntries.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Bitmap.h"
#include "Exception.h"
#include "LittleEndian.h"

namespace tessaro::icons {

namespace {

constexpr const char* kOutOfResources = "Out of system resources";

[[noreturn]] void NoIcon() { throw EOutOfResources(kOutOfResources); }

// Whether entry i is at least as close to the requested size as the current
// choice along one dimension: |dChoice| >= |dI|, and not (dI > 0 while dChoice < dI).
bool AtLeastAsClose(int32_t choiceSize, int32_t size, int32_t requested) {
  const int32_t dChoice = choiceSize - requested;
  const int32_t d = size - requested;
  // Ties go to the smaller size. With 32 requested, a current choice of 48 and an entry of 16, the
  // distances are 16 and -16, so the entry replaces the choice. With a choice of 24 and an entry
  // of 40, the distances are -8 and 8, and the larger entry does not replace the smaller. A width
  // byte of 0 is compared as 0, not as 256.
  return std::abs(dChoice) >= std::abs(d) && !(d > 0 && dChoice < d);
}

// Colour counts with 0 meaning unlimited.
uint64_t Colors(uint16_t count) {
  // The maximum stands for unlimited, so it is no fewer than any count, and only a screen deeper
  // than 8 bits allows it.
  return count == 0 ? std::numeric_limits<uint64_t>::max() : count;
}

}  // namespace

uint16_t IconFileType(std::span<const uint8_t> file) {
  if (file.size() < kIconHeaderSize) throw EReadError(kStreamReadError);
  return Le16(file, 2);
}

std::vector<TIconDirEntry> ReadDirectory(std::span<const uint8_t> file) {
  if (file.size() < kIconHeaderSize) throw EReadError(kStreamReadError);
  // Dividing the space left by the entry size, instead of multiplying the count, keeps the check
  // from overflowing.
  const size_t count = Le16(file, 4);
  if ((file.size() - kIconHeaderSize) / kIconDirEntrySize < count)
    throw EReadError(kStreamReadError);
  std::vector<TIconDirEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kIconHeaderSize + i * kIconDirEntrySize;
    TIconDirEntry& e = entries[i];
    e.Width = file[at];
    e.Height = file[at + 1];
    e.ColorCount = Le16(file, at + 2);
    e.Planes = Le16(file, at + 4);
    e.BitCount = Le16(file, at + 6);
    e.BytesInRes = Le32(file, at + 8);
    e.ImageOffset = Le32(file, at + 12);
  }
  return entries;
}

size_t ChooseEntry(const std::vector<TIconDirEntry>& entries, int32_t requestedWidth,
                   int32_t requestedHeight, int32_t screenBitsPerPixel) {
  // An 8-bit screen allows 256 colours. On such a screen, an entry with a colour count of 0
  // (unlimited) can never replace entry 0.
  const uint64_t screenColors = screenBitsPerPixel <= 8 ? uint64_t{1} << screenBitsPerPixel
                                                        : std::numeric_limits<uint64_t>::max();
  size_t choice = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const TIconDirEntry& c = entries[choice];
    const TIconDirEntry& e = entries[i];
    // Each test uses >=, so a later entry that ties on colours and distance wins over an earlier
    // one.
    if (screenColors >= Colors(e.ColorCount) && Colors(e.ColorCount) >= Colors(c.ColorCount) &&
        AtLeastAsClose(c.Width, e.Width, requestedWidth) &&
        AtLeastAsClose(c.Height, e.Height, requestedHeight))
      choice = i;
  }
  return choice;
}

std::span<const uint8_t> EntryImage(std::span<const uint8_t> file, const TIconDirEntry& entry) {
  // The check is written as a subtraction so that offset plus size cannot wrap. An entry of 0
  // bytes gives an empty span.
  if (entry.ImageOffset > file.size() || entry.BytesInRes > file.size() - entry.ImageOffset)
    throw EReadError(kStreamReadError);
  return file.subspan(entry.ImageOffset, entry.BytesInRes);
}

TRaster EntryBitmapToRaster(std::span<const uint8_t> image) {
  if (image.size() < bitmaps::kInfoHeaderSize) NoIcon();
  const uint32_t headerSize = Le32(image, 0);
  if (headerSize < bitmaps::kInfoHeaderSize || headerSize > image.size()) NoIcon();
  const bitmaps::TDibHeader header = bitmaps::ParseDibHeader(image.first(headerSize));
  // A negative height (top-down rows) or a height below 2 is refused, since halving it would give
  // no rows. Only uncompressed images of the supported bit counts pass.
  if (header.Width <= 0 || header.Height < 2 || !bitmaps::SupportedBitCount(header.BitCount) ||
      header.Compression != 0)
    NoIcon();
  // The header's height counts the colour rows and the mask rows together.
  const int32_t width = header.Width;
  // A 32x32 entry stores a height of 64. An odd height drops its last row.
  const int32_t height = header.Height / 2;

  const uint32_t colorCount = header.ColorCount();
  // The colour count is capped before it goes into the 64-bit size sums, which therefore cannot
  // wrap.
  if (colorCount > bitmaps::kMaxColors) NoIcon();
  const uint64_t tableEnd = uint64_t{headerSize} + uint64_t{colorCount} * 4;
  const size_t colorRowBytes = static_cast<size_t>(bitmaps::RowBytes(width, header.BitCount));
  const uint64_t colorBytes = uint64_t{colorRowBytes} * static_cast<uint64_t>(height);
  // The colour rows must be there whole; missing mask rows count as opaque.
  if (tableEnd + colorBytes > image.size()) NoIcon();

  const std::vector<bitmaps::TColorEntry> table =
      bitmaps::ReadColorTable(image.subspan(headerSize), colorCount, 4);
  bitmaps::TDibFormat format;
  format.Width = width;
  format.Height = height;
  format.BitCount = header.BitCount;
  format.ColorTable = table;
  const bitmaps::TDibRows colorRows{
      image.subspan(static_cast<size_t>(tableEnd), static_cast<size_t>(colorBytes)), colorRowBytes,
      height};
  TRaster raster = bitmaps::DibToRaster(format, colorRows.Bytes);

  bool alphaUsed = false;
  // Only 32-bit images carry alpha in each pixel's fourth byte. If any of those bytes is nonzero,
  // the mask is not read.
  if (header.BitCount == 32) {
    for (int32_t y = 0; y < height; ++y) {
      const std::span<const uint8_t> row = colorRows.Row(y);
      uint8_t* out = raster.Pixel(0, y);
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        const uint8_t alpha = row[x * 4 + 3];
        out[x * 4 + 3] = alpha;
        alphaUsed = alphaUsed || alpha != 0;
      }
    }
  }
  // Bit counts below 32, and 32-bit images whose alpha bytes are all 0, take their alpha from the
  // mask.
  if (!alphaUsed) {
    // The mask span runs to the end of the image and may be shorter than the mask needs. Bits that
    // lie outside a row count as opaque.
    const bitmaps::TDibRows mask{image.subspan(static_cast<size_t>(tableEnd + colorBytes)),
                                 static_cast<size_t>(bitmaps::RowBytes(width, 1)), height};
    for (int32_t y = 0; y < height; ++y) {
      const std::span<const uint8_t> row = mask.Row(y);
      uint8_t* out = raster.Pixel(0, y);
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        const size_t at = x / 8;
        // Mask bits run from the most significant bit first. Pixel 0 is bit 7 of byte 0, and pixel
        // 9 is bit 6 of byte 1.
        const bool transparent = at < row.size() && ((row[at] >> (7 - x % 8)) & 1);
        out[x * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return raster;
}

TRaster ScaleRaster(const TRaster& source, int32_t width, int32_t height) {
  // A raster that already has the target size comes back unchanged.
  if (source.Width == width && source.Height == height) return source;
  TRaster scaled(width, height);
  // An empty source or an empty target gives a blank raster of the target size.
  if (source.Empty() || scaled.Empty()) return scaled;
  for (int32_t y = 0; y < height; ++y) {
    // The product is taken in 64 bits. Scaling a height of 16 to 32, row 5 reads source row
    // 5*16/32 = 2.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * source.Height / height);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * source.Width / width);
      const uint8_t* from = source.Pixel(sx, sy);
      std::copy(from, from + 4, scaled.Pixel(x, y));
    }
  }
  return scaled;
}

}  // namespace tessaro::icons
