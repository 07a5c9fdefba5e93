// Small byte fixtures for the picture payload tests and the payload fuzz
// seeds: BMP files with any header, icon files, enhanced and placeable
// Windows metafiles, and the Data blocks that carry them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.h"
#include "LittleEndian.h"
#include "TestSupport.h"

namespace tessaro::fixtures {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline uint32_t Get32(const Bytes& b, size_t at) { return Le32(b, at); }
inline uint16_t Get16(const Bytes& b, size_t at) { return Le16(b, at); }

// Reads a Data block into a new picture; writes a picture's Data block.
inline std::unique_ptr<TPicture> LoadBlock(const Bytes& block) {
  auto picture = std::make_unique<TPicture>();
  TMemoryStream stream(block);
  picture->ReadPayload(stream);
  return picture;
}
inline Bytes WriteBlock(const TPicture& picture) {
  TMemoryStream out;
  picture.WritePayload(out);
  return out.Bytes();
}

// A Data block: the class name's length byte, the name, the payload.
inline Bytes Block(const std::string& className, const Bytes& payload) {
  return testing::DataBlock(className, payload);
}

// Expects a fresh picture to refuse `block` with exception class E and its
// exact text, and to stay empty.
template <class E>
void ExpectRefused(const Bytes& block, const char* message) {
  TPicture picture;
  TMemoryStream stream(block);
  try {
    picture.ReadPayload(stream);
    ADD_FAILURE() << "no failure, expected " << message;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong failure: " << e.what();
  }
  EXPECT_FALSE(picture.HasPayload());
}

// A BMP file. Header sizes above 40 carry `Masks` at their offsets 40, 44, 48;
// with a 40-byte header the masks are appended after it when `MasksAfterHeader`.
struct Bmp {
  uint32_t HeaderSize = 40;
  int32_t Width = 1;
  int32_t Height = 1;
  uint16_t Planes = 1;
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t ImageSize = 0;
  uint32_t ClrUsed = 0;
  uint32_t Masks[3] = {0, 0, 0};
  bool MasksAfterHeader = false;
  Bytes Table;  // raw colour-table bytes
  Bytes Gap;    // bytes between the table and the pixels
  Bytes Pixels;
  char Type[2] = {'B', 'M'};
  // The file header's pixel offset; by default where the pixels start.
  std::optional<uint32_t> PixelOffset;

  Bytes File() const {
    Bytes header;
    Put32(header, HeaderSize);
    if (HeaderSize == 12) {
      Put16(header, static_cast<uint32_t>(Width));
      Put16(header, static_cast<uint32_t>(Height));
      Put16(header, Planes);
      Put16(header, BitCount);
    } else {
      Put32(header, static_cast<uint32_t>(Width));
      Put32(header, static_cast<uint32_t>(Height));
      Put16(header, Planes);
      Put16(header, BitCount);
      Put32(header, Compression);
      Put32(header, ImageSize);
      Put32(header, 2835);
      Put32(header, 2835);
      Put32(header, ClrUsed);
      Put32(header, 0);
      if (HeaderSize > 40) {
        for (uint32_t m : Masks) Put32(header, m);
        header.resize(HeaderSize, 0);
      }
    }
    Bytes after;
    if (MasksAfterHeader)
      for (uint32_t m : Masks) Put32(after, m);
    Append(after, Table);
    Append(after, Gap);
    const uint32_t offset = static_cast<uint32_t>(14 + header.size() + after.size() - Gap.size());
    Bytes file{static_cast<uint8_t>(Type[0]), static_cast<uint8_t>(Type[1])};
    Put32(file, static_cast<uint32_t>(14 + header.size() + after.size() + Pixels.size()));
    Put32(file, 0);
    Put32(file, PixelOffset.value_or(offset + static_cast<uint32_t>(Gap.size())));
    Append(file, header);
    Append(file, after);
    Append(file, Pixels);
    return file;
  }
};

// The TBitmap payload of a BMP file: S, then the file.
inline Bytes BitmapPayload(const Bytes& file) {
  Bytes p;
  Put32(p, static_cast<uint32_t>(file.size()));
  Append(p, file);
  return p;
}
inline Bytes BitmapBlock(const Bmp& bmp) { return Block("TBitmap", BitmapPayload(bmp.File())); }

// An icon entry: directory fields and image bytes.
struct IconEntry {
  uint8_t Width = 16;
  uint8_t Height = 16;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t BitCount = 32;
  Bytes Image;
};

inline Bytes IconFile(const std::vector<IconEntry>& entries, uint16_t type = 1,
                      const Bytes& trailing = {}) {
  Bytes f;
  Put16(f, 0);
  Put16(f, type);
  Put16(f, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    f.push_back(e.Width);
    f.push_back(e.Height);
    f.push_back(e.ColorCount);
    f.push_back(e.Reserved);
    Put16(f, 1);
    Put16(f, e.BitCount);
    Put32(f, static_cast<uint32_t>(e.Image.size()));
    Put32(f, offset);
    offset += static_cast<uint32_t>(e.Image.size());
  }
  for (const IconEntry& e : entries) Append(f, e.Image);
  Append(f, trailing);
  return f;
}

// An icon entry's bitmap image: 40-byte header with the doubled height, the
// table, the colour rows and the mask rows.
inline Bytes IconDib(int32_t width, int32_t height, uint16_t bitCount, const Bytes& table,
                     const Bytes& colorRows, const Bytes& maskRows) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height * 2));
  Put16(b, 1);
  Put16(b, bitCount);
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(colorRows.size() + maskRows.size()));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Append(b, table);
  Append(b, colorRows);
  Append(b, maskRows);
  return b;
}

// A minimal enhanced metafile: a 108-byte header record and EMR_EOF.
struct Emf {
  int32_t Frame[4] = {0, 0, 2540, 1270};
  int32_t RefPixels[2] = {1024, 768};
  int32_t RefMillimetres[2] = {320, 240};
  Bytes ExtraRecords;  // whole records placed before EMR_EOF

  Bytes File() const {
    const uint32_t total = static_cast<uint32_t>(108 + ExtraRecords.size() + 20);
    Bytes b;
    Put32(b, 1);
    Put32(b, 108);
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // bounds
    for (int32_t v : Frame) Put32(b, static_cast<uint32_t>(v));
    Put32(b, 0x464D4520);
    Put32(b, 0x10000);
    Put32(b, total);
    Put32(b, 2 + (ExtraRecords.empty() ? 0 : 1));
    Put16(b, 1);
    Put16(b, 0);
    Put32(b, 0);  // description length
    Put32(b, 0);  // description offset
    Put32(b, 0);  // palette entries
    for (int32_t v : RefPixels) Put32(b, static_cast<uint32_t>(v));
    for (int32_t v : RefMillimetres) Put32(b, static_cast<uint32_t>(v));
    b.resize(108, 0);
    Append(b, ExtraRecords);
    Put32(b, 14);  // EMR_EOF
    Put32(b, 20);
    Put32(b, 0);
    Put32(b, 16);
    Put32(b, 20);
    return b;
  }
};

// Windows-metafile records: the 18-byte header and the end-of-file record.
inline Bytes WindowsRecords() {
  Bytes r;
  Put16(r, 1);
  Put16(r, 9);
  Put16(r, 0x0300);
  Put32(r, 12);  // size in words: 9 + 3
  Put16(r, 0);
  Put32(r, 3);
  Put16(r, 0);
  Put32(r, 3);  // META_EOF
  Put16(r, 0);
  return r;
}

inline uint16_t Checksum(const Bytes& header) {
  uint16_t sum = 0;
  for (size_t i = 0; i < 10; ++i) sum ^= Get16(header, i * 2);
  return sum;
}

// A placeable Windows metafile: the 22-byte header with a correct checksum
// (plus `checksumDelta`), then `records`.
inline Bytes PlaceableFile(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                           const Bytes& records = WindowsRecords(), uint16_t checksumDelta = 0) {
  Bytes h;
  Put32(h, 0x9AC6CDD7);
  Put16(h, 0);
  Put16(h, static_cast<uint16_t>(left));
  Put16(h, static_cast<uint16_t>(top));
  Put16(h, static_cast<uint16_t>(right));
  Put16(h, static_cast<uint16_t>(bottom));
  Put16(h, inch);
  Put32(h, 0);
  Put16(h, static_cast<uint16_t>(Checksum(h) ^ checksumDelta));
  Append(h, records);
  return h;
}

// The TMetafile payload of a metafile file: L = size + 4, then the file.
inline Bytes MetafilePayload(const Bytes& file) {
  Bytes p;
  Put32(p, static_cast<uint32_t>(file.size() + 4));
  Append(p, file);
  return p;
}

}  // namespace tessaro::fixtures
