/*
 * Turns a BITMAPINFO and its pixel bytes into a QImage. Parse reads the header into a TDibFormat:
 * the 12-byte core form, or any form of 40 bytes or more. It also reads the channel masks and up
 * to 256 colour-table entries. Decode checks the claimed size against the bytes present, expands
 * run-length data, has the bitmap service build a raster and copies that raster row by row into an
 * image. DibToImage takes the header and the bits as separate spans, while PackedDibToImage finds
 * the bits at InfoBytes. Decode writes back into the parsed format, clearing Compression after
 * expansion and attaching the table.
 */
#include "DibAdapter.h"

#include <array>
#include <vector>

#include "Bitmap.h"
#include "LittleEndian.h"
#include "MemoryPolicy.h"

namespace tessaro::metafiles::player {

namespace {

struct TParsed {
  bitmaps::TDibFormat Format;
  std::vector<std::array<uint8_t, 4>> Table;
  // Counts the full declared table even when fewer entries were read, so a packed bitmap's pixels
  // start where the header puts them.
  size_t InfoBytes = 0;  // header, masks and colour table
  // Set only at the end of Parse; Decode returns a null image while it is false.
  bool Valid = false;
};

TParsed Parse(std::span<const uint8_t> info) {
  TParsed p;
  if (info.size() < 12) return p;
  const uint32_t headerSize = Le32(info, 0);
  bitmaps::TDibFormat& f = p.Format;
  size_t entrySize = 4;
  uint32_t used = 0;
  // The core header has 16-bit dimensions, no compression field and 3-byte RGB table entries.
  if (headerSize == 12) {
    f.Width = Le16(info, 4);
    f.Height = static_cast<int16_t>(Le16(info, 6));
    f.BitCount = Le16(info, 10);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= info.size()) {
    f.Width = static_cast<int32_t>(Le32(info, 4));
    f.Height = static_cast<int32_t>(Le32(info, 8));
    f.BitCount = Le16(info, 14);
    f.Compression = Le32(info, 16);
    used = Le32(info, 32);
  } else {
    return p;
  }
  size_t at = headerSize;
  // Headers of 52 bytes or more hold the bitfield masks at offset 40; a 40-byte header is followed
  // by three separate masks, which push the table 12 bytes further.
  if (f.Compression == 3 && (f.BitCount == 16 || f.BitCount == 32)) {
    const size_t masksAt = headerSize >= 52 ? 40 : headerSize;
    if (info.size() < masksAt + 12) return p;
    f.RedMask = Le32(info, masksAt);
    f.GreenMask = Le32(info, masksAt + 4);
    f.BlueMask = Le32(info, masksAt + 8);
    if (headerSize < 52) at += 12;
  } else if (f.Compression == 0 && (f.BitCount == 16 || f.BitCount == 32)) {
    const auto masks = bitmaps::DefaultMasks(f.BitCount);
    f.RedMask = masks[0];
    f.GreenMask = masks[1];
    f.BlueMask = masks[2];
  }
  size_t entries = 0;
  if (f.BitCount <= 8) {
    const size_t full = size_t{1} << f.BitCount;
    // A paletted bitmap uses the used-colours count when it is nonzero and below 2^BitCount: at 8
    // bits, 16 gives 16 entries, while 0 or 300 gives 256.
    entries = used != 0 && used < full ? used : full;
  } else if (used <= 256) {
    entries = used;  // an optional table before the pixels of a packed bitmap
  }
  // The separate masks may have pushed at past the end of the bytes.
  if (info.size() < at) return p;
  const size_t available = (info.size() - at) / entrySize;
  // Reads only the entries that the bytes hold, and at most 256 of them.
  const size_t read = std::min(entries, available);
  p.Table.resize(std::min<size_t>(read, 256));
  for (size_t i = 0; i < p.Table.size(); ++i) {
    const size_t e = at + i * entrySize;
    // Entries are stored blue, green, red; the fourth byte is zeroed whatever the file holds.
    p.Table[i] = {info[e], info[e + 1], info[e + 2], 0};
  }
  p.InfoBytes = at + entries * entrySize;
  // A negative height means top-down rows; INT32_MIN is refused because it has no positive
  // counterpart.
  p.Valid = f.Width > 0 && f.Height != 0 && f.Height != INT32_MIN &&
            bitmaps::SupportedBitCount(f.BitCount);
  return p;
}

QImage Decode(TParsed& p, std::span<const uint8_t> bits, bool sourceAlpha) {
  if (!p.Valid) return {};
  bitmaps::TDibFormat& f = p.Format;
  const uint64_t width = static_cast<uint64_t>(f.Width);
  const uint64_t height =
      f.Height < 0 ? static_cast<uint64_t>(-int64_t{f.Height}) : static_cast<uint64_t>(f.Height);
  const uint64_t pixelBytes = width * height * 4;
  // A bitmap inside a metafile is drawn into the metafile's raster; one far
  // larger than the drawing budget (a 300 dpi A4 scan is about twice it) is
  // refused rather than held at gigabytes.
  if (width * height > memory::kMaxDrawnPixels * 16) return {};
  std::vector<uint8_t> expanded;
  std::span<const uint8_t> rows = bits;
  if ((f.Compression == 1 && f.BitCount == 8) || (f.Compression == 2 && f.BitCount == 4)) {
    // The claimed output must be backed by the input bytes times an expansion factor, so a small
    // record cannot claim a huge bitmap.
    if (!memory::Justified(pixelBytes, bits.size(), memory::kRunLengthExpansion)) return {};
    expanded = bitmaps::ExpandRunLength(bits, f.Width, f.Height, f.BitCount);
    rows = expanded;
    // The expanded rows are plain, so the service decodes them as uncompressed.
    f.Compression = 0;
  } else if (f.Compression == 0 || f.Compression == 3) {
    // Uncompressed rows must be backed both as stored rows and as the 4-byte pixels they become.
    const uint64_t wanted = bitmaps::RowBytes(f.Width, f.BitCount) * height;
    if (!memory::Justified(wanted, bits.size(), memory::kPlainExpansion) ||
        !memory::Justified(pixelBytes, bits.size(), memory::kRunLengthExpansion))
      return {};
  } else {
    return {};  // JPEG and PNG inside bitmaps are for printers
  }
  f.ColorTable = p.Table;
  const TRaster raster = bitmaps::DibToRaster(f, rows);
  if (raster.Empty()) return {};
  QImage image(raster.Width, raster.Height,
               sourceAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  const size_t rowLength = static_cast<size_t>(raster.Width) * 4;
  for (int32_t y = 0; y < raster.Height; ++y)
    std::copy_n(raster.Pixel(0, y), rowLength, image.scanLine(y));
  // The raster drops the fourth byte, so alpha is read back from the stored rows; bottom-up
  // bitmaps store the last shown row first, so in a 10-row bitmap shown row 0 comes from stored
  // row 9.
  if (sourceAlpha && f.BitCount == 32) {
    const uint64_t stride = bitmaps::RowBytes(f.Width, 32);
    for (int32_t y = 0; y < raster.Height; ++y) {
      const uint64_t stored =
          f.Height < 0 ? static_cast<uint64_t>(y) : static_cast<uint64_t>(raster.Height - 1 - y);
      uint8_t* line = image.scanLine(y);
      for (int32_t x = 0; x < raster.Width; ++x) {
        const uint64_t at = stored * stride + static_cast<uint64_t>(x) * 4 + 3;
        // Bytes missing from the rows read as alpha 0.
        const uint8_t alpha = at < rows.size() ? rows[at] : 0;
        uint8_t* px = line + static_cast<size_t>(x) * 4;
        px[3] = alpha;
        // Clamping each channel to alpha keeps the pixel a valid premultiplied value.
        for (int c = 0; c < 3; ++c) px[c] = std::min(px[c], alpha);
      }
    }
  }
  return image;
}

}  // namespace

QImage DibToImage(std::span<const uint8_t> info, std::span<const uint8_t> bits, bool sourceAlpha) {
  TParsed parsed = Parse(info);
  return Decode(parsed, bits, sourceAlpha);
}

QImage PackedDibToImage(std::span<const uint8_t> packed) {
  TParsed parsed = Parse(packed);
  // The pixels start after the full declared table; no image is returned if that table would run
  // past the bytes.
  if (!parsed.Valid || parsed.InfoBytes > packed.size()) return {};
  return Decode(parsed, packed.subspan(parsed.InfoBytes), false);
}

}  // namespace tessaro::metafiles::player
