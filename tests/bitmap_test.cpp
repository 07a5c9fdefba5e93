// TBitmap payloads: decoding every header form, writing back in the rewritten
// form, run-length bitmaps kept byte for byte, drawing, and the refusals.
#include "Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>

#include "Exception.h"
#include "Graphics.h"
#include "PayloadFixtures.h"

namespace tessaro {
namespace {

using fixtures::Bmp;
using fixtures::Bytes;
using fixtures::ExpectRefused;
using fixtures::Get32;

// Load reads a block through a TMemoryStream and Write writes one; each test pairs them to check a
// round trip.
std::unique_ptr<TPicture> Load(const Bytes& block) { return fixtures::LoadBlock(block); }
Bytes Write(const TPicture& picture) { return fixtures::WriteBlock(picture); }

const TBitmap& BitmapOf(const TPicture& picture) {
  // The reference dynamic_cast throws std::bad_cast when the picture holds something other than a
  // TBitmap, which fails the test.
  return dynamic_cast<const TBitmap&>(*picture.Graphic());
}

// The BMP file inside a written TBitmap block ("TBitmap" name, then S).
Bytes FileOf(const Bytes& block) { return Bytes(block.begin() + 12, block.end()); }

std::array<uint8_t, 4> Rgba(const TRaster& r, int32_t x, int32_t y) {
  // The raster stores red, green, blue, alpha, while BMP tables and 24-bit pixels store blue,
  // green, red. This is why the expected values below appear reversed from the bytes fed in.
  const uint8_t* p = r.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}
using Px = std::array<uint8_t, 4>;

// The entries are written in file order, 4 bytes each: blue, green, red, reserved.
Bytes Table(std::initializer_list<Px> bgr) {
  Bytes t;
  for (const Px& e : bgr) t.insert(t.end(), e.begin(), e.end());
  return t;
}

TEST(BitmapPayload, EmptyBitmapIsTwelveBytesBothWays) {
  // The block is a length byte of 7, the class name, and S = 0, with no file after it.
  const Bytes block{7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0, 0, 0, 0};
  auto picture = Load(block);
  ASSERT_TRUE(picture->HasPayload());
  EXPECT_TRUE(picture->Graphic()->Empty());
  EXPECT_EQ(picture->Width(), 0);
  EXPECT_EQ(picture->Height(), 0);
  EXPECT_TRUE(picture->Graphic()->Draw().Empty());
  EXPECT_EQ(Write(*picture), block);
}

// A width of 2 at 8 bits holds 2 index bytes padded to a 4-byte row, which is why Pixels has four
// bytes.
TEST(BitmapPayload, EightBitWithColoursUsedZeroIsWrittenWith256ColoursThenStable) {
  Bmp bmp;
  bmp.Width = 2;
  bmp.BitCount = 8;
  for (int i = 0; i < 256; ++i)
    bmp.Table.insert(bmp.Table.end(), {uint8_t(i), uint8_t(255 - i), 7, 9});
  bmp.Pixels = {1, 254, 0, 0};
  auto picture = Load(fixtures::BitmapBlock(bmp));
  const Bytes written = Write(*picture);
  const Bytes file = FileOf(written);
  // S sits right after the 8 bytes of name and length.
  EXPECT_EQ(Get32(written, 8), file.size());
  EXPECT_EQ(Get32(file, 2), file.size());       // file size
  // 14 + 40 + 1024: the file header, the info header and all 256 four-byte table entries.
  EXPECT_EQ(Get32(file, 10), 14u + 40 + 1024);  // pixel offset
  EXPECT_EQ(Get32(file, 46), 256u);             // colours used
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 54 + 1024), bmp.Table);
  EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), bmp.Pixels);
  EXPECT_EQ(BitmapOf(*picture).Image()->ClrUsed, 256u);
  EXPECT_EQ(Write(*picture), written);
  EXPECT_EQ(Write(*Load(written)), written);

  const TRaster r = picture->Graphic()->Draw();
  // Index 1 selects the entry {1, 254, 7, 9}, read as blue 1, green 254, red 7. Index 254 selects
  // blue 254, green 1, red 7.
  EXPECT_EQ(Rgba(r, 0, 0), (Px{7, 254, 1, 255}));
  EXPECT_EQ(Rgba(r, 1, 0), (Px{7, 1, 254, 255}));
}

TEST(BitmapPayload, BitFieldsWith108ByteHeaderAreWrittenWithInfoHeaderAndMasks) {
  Bmp bmp;
  bmp.HeaderSize = 108;
  bmp.Width = 2;
  bmp.BitCount = 32;
  bmp.Compression = 3;
  // Red in the low byte, blue in the third: the masks decide the channels.
  bmp.Masks[0] = 0x000000FF;
  bmp.Masks[1] = 0x0000FF00;
  bmp.Masks[2] = 0x00FF0000;
  bmp.Pixels = {0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x77};
  auto picture = Load(fixtures::BitmapBlock(bmp));
  const Bytes file = FileOf(Write(*picture));
  // The 108-byte header is rewritten as 40 bytes with the three masks after it: 14 + 40 + 12 = 66.
  EXPECT_EQ(file.size(), 66u + 8);
  EXPECT_EQ(Get32(file, 10), 66u);
  EXPECT_EQ(Get32(file, 14), 40u);
  EXPECT_EQ(Get32(file, 30), 3u);
  EXPECT_EQ(Get32(file, 34), 8u);  // image size
  EXPECT_EQ(Get32(file, 54), 0x000000FFu);
  EXPECT_EQ(Get32(file, 58), 0x0000FF00u);
  EXPECT_EQ(Get32(file, 62), 0x00FF0000u);
  EXPECT_EQ(Bytes(file.begin() + 66, file.end()), bmp.Pixels);

  const TRaster r = picture->Graphic()->Draw();
  // The first pixel reads as 0x00302010. The red mask 0xFF gives 0x10, green gives 0x20 and blue
  // gives 0x30. The second pixel's top byte, 0x77, falls under no mask, so alpha stays 255.
  EXPECT_EQ(Rgba(r, 0, 0), (Px{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(Rgba(r, 1, 0), (Px{0xFF, 0, 0, 255}));
}

TEST(BitmapPayload, BitFieldsWithRedMaskZeroAreWrittenAndDrawnWithDefaultMasks) {
  struct Case {
    uint16_t bitCount;
    Bytes pixel;
    std::array<uint32_t, 3> masks;
    Px drawn;
  };
  // All three masks are zero, since Masks keeps its default. The written file carries 5-6-5 masks
  // for 16 bits and 8-8-8 masks for 32 bits. Bytes E0 07 read as 0x07E0, the whole green field.
  const Case cases[] = {
      {16, {0x00, 0xF8, 0, 0}, {0xF800, 0x07E0, 0x001F}, {255, 0, 0, 255}},
      {16, {0xE0, 0x07, 0, 0}, {0xF800, 0x07E0, 0x001F}, {0, 255, 0, 255}},
      {32, {0x00, 0x00, 0xFF, 0}, {0xFF0000, 0x00FF00, 0x0000FF}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitCount);
    Bmp bmp;
    bmp.BitCount = c.bitCount;
    bmp.Compression = 3;
    bmp.MasksAfterHeader = true;
    bmp.Pixels = c.pixel;
    auto picture = Load(fixtures::BitmapBlock(bmp));
    const Bytes file = FileOf(Write(*picture));
    EXPECT_EQ(Get32(file, 54), c.masks[0]);
    EXPECT_EQ(Get32(file, 58), c.masks[1]);
    EXPECT_EQ(Get32(file, 62), c.masks[2]);
    EXPECT_EQ(Rgba(picture->Graphic()->Draw(), 0, 0), c.drawn);
  }
}

TEST(BitmapPayload, TopDownRowsKeepTheirOrderAndSign) {
  Bmp bmp;
  // A negative height marks the rows as stored top row first. Width 1 at 24 bits gives 3 bytes
  // plus 1 of padding per row.
  bmp.Height = -2;
  bmp.Pixels = {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0};  // red row, then blue row
  auto topDown = Load(fixtures::BitmapBlock(bmp));
  EXPECT_EQ(topDown->Height(), 2);
  const Bytes file = FileOf(Write(*topDown));
  EXPECT_EQ(static_cast<int32_t>(Get32(file, 22)), -2);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), bmp.Pixels);
  TRaster r = topDown->Graphic()->Draw();
  EXPECT_EQ(Rgba(r, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(Rgba(r, 0, 1), (Px{0, 0, 255, 255}));

  bmp.Height = 2;  // the same rows stored bottom row first
  r = Load(fixtures::BitmapBlock(bmp))->Graphic()->Draw();
  EXPECT_EQ(Rgba(r, 0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(Rgba(r, 0, 1), (Px{255, 0, 0, 255}));
}

TEST(BitmapPayload, CoreHeaderOneBitIsWrittenWithCoreHeaderAndTriples) {
  Bmp bmp;
  bmp.HeaderSize = 12;
  bmp.Width = 8;
  bmp.BitCount = 1;
  // With a 12-byte header the table holds 3-byte triples, so the pixels start at 14 + 12 + 6 = 32.
  bmp.Table = {0, 0, 0, 0x40, 0x80, 0xC0};  // black, then (r C0, g 80, b 40)
  bmp.Pixels = {0xF0, 0, 0, 0};
  auto picture = Load(fixtures::BitmapBlock(bmp));
  const Bytes file = FileOf(Write(*picture));
  EXPECT_EQ(file, bmp.File());  // already in the written form
  EXPECT_EQ(Get32(file, 10), 32u);
  EXPECT_EQ(Get32(file, 14), 12u);
  const TRaster r = picture->Graphic()->Draw();
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(Rgba(r, x, 0), x < 4 ? (Px{0xC0, 0x80, 0x40, 255}) : (Px{0, 0, 0, 255})) << x;
}

// Where a BMP file's pixels start, and how large its colour table is, when
// the file's own fields say more than the header alone: the pixel offset
// leaving a gap after the table, a core header whose offset leaves room for
// fewer triples than its bit count allows, and a long table above 8 bits.
TEST(BitmapPayload, PixelOffsetAndTableSizeDecideWhereThePixelsStart) {
  // Each case below changes the default fixture set up in the loop: width 4 and 8 bits, so each
  // row is 4 index bytes with no padding.
  const Bytes twoColours = Table({{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}});
  struct Case {
    const char* name;
    std::function<void(Bmp&)> make;
    Bytes rows;             // held rows
    size_t tableEntries;    // held colour-table entries
    std::vector<Px> drawn;  // first row, left to right
  };
  const Px black{0, 0, 0, 255}, white{255, 255, 255, 255};
  const Case cases[] = {
      {"gap after the table: pixels from the offset",
       [&](Bmp& b) {
         b.ClrUsed = 2;
         b.Table = twoColours;
         b.Gap = {5, 6};
       },
       {1, 0, 1, 0},
       2,
       {white, black, white, black}},
      {"offset inside the table: pixels follow the table",
       [&](Bmp& b) {
         b.ClrUsed = 2;
         b.Table = twoColours;
         // 58 falls inside the 8-byte table, which spans 54 to 62.
         b.PixelOffset = 14 + 40 + 4;
       },
       {1, 0, 1, 0},
       2,
       {white, black, white, black}},
      {"offset past the file: pixels follow the table",
       [&](Bmp& b) {
         b.ClrUsed = 2;
         b.Table = twoColours;
         b.Gap = {1, 1};
         // Once the offset is dropped, the two gap bytes {1, 1} are read as the first two pixels,
         // followed by the first two of Pixels: hence rows {1, 1, 1, 0}.
         b.PixelOffset = 1000;
       },
       {1, 1, 1, 0},
       2,
       {white, white, white, black}},
      {"core header, table shorter than the bit count allows",
       [&](Bmp& b) {
         b.HeaderSize = 12;
         // The default offset here is 32. The 6 bytes between the header end (26) and the pixels
         // hold 2 triples.
         b.Table = {0, 0, 0, 0xFF, 0xFF, 0xFF};  // 2 of 256 triples
       },
       {1, 0, 1, 0},
       2,
       {white, black, white, black}},
      {"core header, short table and a gap",
       [&](Bmp& b) {
         b.HeaderSize = 12;
         b.Table = {0, 0, 0, 0xFF, 0xFF, 0xFF, 9};  // 2 triples and a byte
         // The offset leaves 7 bytes for the table: 2 whole triples, with the stray byte skipped.
         b.PixelOffset = 14 + 12 + 7;
       },
       {1, 0, 1, 0},
       2,
       {white, black, white, black}},
      {"24 bits with 300 colours used: the table is read past",
       [&](Bmp& b) {
         b.Width = 1;
         b.BitCount = 24;
         b.ClrUsed = 300;
         // 300 entries are read past, but only 256 are held, and the 24-bit pixel is drawn without
         // them.
         b.Table.assign(300 * 4, 0x11);
         b.Pixels = {0x30, 0x20, 0x10, 0};
       },
       {0x30, 0x20, 0x10, 0},
       256,
       {{0x10, 0x20, 0x30, 255}}},
      {"32 bits with 70000 colours used: the table is read past",
       [&](Bmp& b) {
         b.Width = 1;
         b.BitCount = 32;
         b.ClrUsed = 70000;
         b.Table.assign(70000 * 4, 0x22);
         b.Pixels = {0x30, 0x20, 0x10, 0};
       },
       {0x30, 0x20, 0x10, 0},
       256,
       {{0x10, 0x20, 0x30, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bmp bmp;
    bmp.Width = 4;
    bmp.BitCount = 8;
    bmp.Pixels = {1, 0, 1, 0};
    c.make(bmp);
    auto picture = Load(fixtures::BitmapBlock(bmp));
    // Rows holds the row bytes as the decoder keeps them, and ColorTable holds one entry per
    // colour.
    const TBitmapImage& image = *BitmapOf(*picture).Image();
    EXPECT_EQ(image.Rows, c.rows);
    EXPECT_EQ(image.ColorTable.size(), c.tableEntries);
    TRaster r = picture->Graphic()->Draw();
    for (size_t x = 0; x < c.drawn.size(); ++x)
      EXPECT_EQ(Rgba(r, static_cast<int32_t>(x), 0), c.drawn[x]) << x;

    // The written file is the usual rewritten form: pixels right after the
    // table, at the offset it names, and it draws the same.
    const Bytes written = Write(*picture);
    const Bytes file = FileOf(written);
    const uint32_t offset = Get32(file, 10);
    EXPECT_EQ(Bytes(file.begin() + offset, file.end()), c.rows);
    auto reread = Load(written);
    EXPECT_EQ(reread->Graphic()->Draw().Pixels, r.Pixels);
    EXPECT_EQ(Write(*reread), written);
  }
}

TEST(BitmapPayload, RunLengthPixelsStartAtTheOffsetAndTheFileIsKept) {
  Bmp bmp;
  bmp.Width = 2;
  bmp.BitCount = 8;
  bmp.Compression = 1;
  bmp.ClrUsed = 2;
  bmp.Table = Table({{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}});
  // The pixels are read from the offset, past the gap.
  bmp.Gap = {0x02, 0x00};  // would draw a black run if read as codes
  // A run of 2 pixels of index 1, then 00 01 for the end of the bitmap. The kept rows pad to 4
  // bytes: {1, 1, 0, 0}.
  bmp.Pixels = {0x02, 0x01, 0x00, 0x01};
  bmp.ImageSize = 4;
  const Bytes block = fixtures::BitmapBlock(bmp);
  auto picture = Load(block);
  EXPECT_EQ(BitmapOf(*picture).Image()->Rows, (Bytes{1, 1, 0, 0}));
  // A run-length file is written back exactly as it was read, gap included.
  EXPECT_EQ(Write(*picture), block);
}

TEST(BitmapPayload, GapThatRunsPastTheBlockIsAReadError) {
  Bmp bmp;
  bmp.Width = 4;
  bmp.BitCount = 8;
  bmp.ClrUsed = 2;
  bmp.Table.assign(8, 0);
  bmp.Gap = {7, 7};
  bmp.Pixels = {1, 0, 1, 0};
  Bytes block = fixtures::BitmapBlock(bmp);
  block.resize(block.size() - 5);  // S and the offset name bytes the block lacks
  ExpectRefused<EReadError>(block, "Stream read error");
}

// The file is 14 + 40 + 8 = 62 bytes: width 2 at 24 bits is 6 bytes plus 2 of padding per row.
TEST(BitmapPayload, SizeLargerThanBlockReadsWhenPixelsFitAndFailsWhenTheyDoNot) {
  Bmp bmp;
  bmp.Width = 2;
  bmp.Pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  Bytes payload = fixtures::BitmapPayload(bmp.File());
  payload[0] += 100;  // S promises 100 bytes more than the block holds
  auto picture = Load(fixtures::Block("TBitmap", payload));
  EXPECT_EQ(Bytes(BitmapOf(*picture).Image()->Rows), bmp.Pixels);

  bmp.Pixels.resize(4);  // the rows need 8 bytes
  payload = fixtures::BitmapPayload(bmp.File());
  payload[0] += 100;
  try {
    // Here S is too large and the rows lack their bytes, so reading stops with a read error rather
    // than filling with zeros.
    Load(fixtures::Block("TBitmap", payload));
    FAIL() << "no failure";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }

  // A short file whose S is honest reads with its missing rows at 0.
  picture = Load(fixtures::BitmapBlock(bmp));
  EXPECT_EQ(BitmapOf(*picture).Image()->Rows, (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

struct RunLengthCase {
  // codes are the run-length bytes placed where the pixels go, and ImageSize is set to their
  // count.
  const char* name;
  int32_t width, height;
  uint16_t bitCount;
  uint32_t compression;
  Bytes codes;
  std::vector<std::vector<int>> expected;  // colour indices, top row first
};

TEST(BitmapPayload, RunLengthBitmapsDrawExpandedAndAreWrittenByteForByte) {
  const RunLengthCase cases[] = {
      {"rle8 runs, absolute, end of line",
       4,
       2,
       8,
       1,
       {0x04, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01},
       {{2, 0, 2, 1}, {1, 1, 1, 1}}},
      {"rle8 delta",
       3,
       2,
       8,
       1,
       {0x00, 0x02, 0x01, 0x01, 0x01, 0x02, 0x00, 0x01},
       {{0, 2, 0}, {0, 0, 0}}},
      {"rle4 run and absolute",
       5,
       1,
       4,
       2,
       {0x02, 0x12, 0x00, 0x03, 0x21, 0x20, 0x00, 0x01},
       {{1, 2, 2, 1, 2}}},
      {"rle8 run clipped at the row's end", 2, 1, 8, 1, {0x05, 0x02, 0x00, 0x01}, {{2, 2}}},
      {"rle4 runs starting on an odd pixel",
       5,
       2,
       4,
       2,
       {0x01, 0x10, 0x04, 0x21, 0x00, 0x00, 0x01, 0x10, 0x03, 0x21, 0x00, 0x01},
       {{1, 2, 1, 2, 0}, {1, 2, 1, 2, 1}}},
      {"rle4 absolute run starting on an odd pixel",
       5,
       1,
       4,
       2,
       {0x01, 0x20, 0x00, 0x03, 0x12, 0x10, 0x00, 0x01},
       {{2, 1, 2, 1, 0}}},
  };
  // Index 0 is black, 1 red and 2 green, matching the table given below as blue, green, red.
  const Px colours[] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
  for (const RunLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bmp bmp;
    bmp.Width = c.width;
    bmp.Height = c.height;
    bmp.BitCount = c.bitCount;
    bmp.Compression = c.compression;
    bmp.ClrUsed = 3;
    bmp.ImageSize = static_cast<uint32_t>(c.codes.size());
    bmp.Table = Table({{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}});
    bmp.Pixels = c.codes;
    const Bytes block = fixtures::BitmapBlock(bmp);
    auto picture = Load(block);
    EXPECT_EQ(Write(*picture), block);
    EXPECT_EQ(picture->Width(), c.width);
    EXPECT_EQ(picture->Height(), c.height);
    const TRaster r = picture->Graphic()->Draw();
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        EXPECT_EQ(Rgba(r, x, y), colours[c.expected[y][x]]) << x << "," << y;
  }
}

TEST(BitmapPayload, DrawsEveryPlainBitCount) {
  struct Case {
    const char* name;
    uint16_t bitCount;
    Bytes table;
    Bytes row;
    std::vector<Px> expected;
  };
  const Bytes table16 = [] {
    Bytes t(16 * 4, 0);
    // Entries are stored blue, green, red, so byte 2 of an entry is red.
    t[1 * 4 + 2] = 255;  // 1 red
    t[2 * 4 + 1] = 255;  // 2 green
    t[3 * 4 + 0] = 255;  // 3 blue
    return t;
  }();
  const Case cases[] = {
      {"4-bit",
       4,
       table16,
       {0x12, 0x30, 0, 0},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}},
      {"16-bit 5-5-5",
       16,
       {},
       {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {131, 131, 131, 255}}},  // 16 * 255 / 31
      {"24-bit",
       24,
       {},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0},
       {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}}},
      {"32-bit ignores the fourth byte",
       32,
       {},
       {1, 2, 3, 0, 4, 5, 6, 0x80, 7, 8, 9, 0xFF},
       {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bmp bmp;
    bmp.Width = 3;
    bmp.BitCount = c.bitCount;
    bmp.Table = c.table;
    bmp.Pixels = c.row;
    const TRaster r = Load(fixtures::BitmapBlock(bmp))->Graphic()->Draw();
    ASSERT_EQ(r.Width, 3);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgba(r, x, 0), c.expected[x]) << x;
  }
}

// 24-bit rows of several widths: whole groups of four pixels and the rest.
TEST(BitmapPayload, TwentyFourBitRowsOfEveryWidthDrawEachPixel) {
  for (int32_t width : {1, 4, 5, 7, 9}) {
    SCOPED_TRACE(width);
    Bmp bmp;
    bmp.Width = width;
    bmp.Height = 2;
    // Rows round up to 4 bytes: width 5 takes 16, width 7 takes 24.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    bmp.Pixels.assign(rowBytes * 2, 0xEE);  // padding bytes must not show
    for (size_t y = 0; y < 2; ++y)
      for (size_t x = 0; x < static_cast<size_t>(width); ++x)
        for (size_t c = 0; c < 3; ++c)
          bmp.Pixels[y * rowBytes + x * 3 + c] = static_cast<uint8_t>(y * 100 + x * 3 + c);
    const TRaster r = Load(fixtures::BitmapBlock(bmp))->Graphic()->Draw();
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < width; ++x) {
        // A positive height stores the bottom row first, so drawn row 0 comes from stored row 1.
        const uint8_t base = static_cast<uint8_t>((1 - y) * 100 + x * 3);  // bottom row first
        EXPECT_EQ(Rgba(r, x, y), (Px{uint8_t(base + 2), uint8_t(base + 1), base, 255}))
            << x << "," << y;
      }
  }
}

// Bit-field channels of every width draw as v * 255 / max, v the channel's
// bits and max the mask's value shifted down: plain 8-bit channels, narrow
// ones, wide ones, a channel with a hole in its mask and a missing one. The
// image is large enough for every way of scaling a channel to be used.
TEST(BitmapPayload, BitFieldChannelsOfEveryWidthScaleToFullRange) {
  const std::array<uint32_t, 3> cases[] = {
      {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x3FF00000, 0x000FFC00, 0x000003FF},
      {0xFFFC0000, 0x0003FFF0, 0x0000000F}, {0xFFFFF000, 0x00000FFF, 0x00000000},
      {0x00F0F000, 0x00000F00, 0x000000FF},
  };
  constexpr int32_t kWidth = 256, kHeight = 80;
  for (const auto& masks : cases) {
    SCOPED_TRACE(masks[0]);
    Bmp bmp;
    bmp.Width = kWidth;
    // A top-down image keeps raster pixels in stored order, so index i in the raster matches index
    // i in the stored pixels.
    bmp.Height = -kHeight;
    bmp.BitCount = 32;
    bmp.Compression = 3;
    bmp.MasksAfterHeader = true;
    std::copy(masks.begin(), masks.end(), bmp.Masks);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kWidth * kHeight; ++i) {
      // A fixed linear congruential sequence gives every run the same pixels.
      seed = seed * 1664525 + 1013904223;
      fixtures::Put32(bmp.Pixels, seed);
    }
    const TRaster r = Load(fixtures::BitmapBlock(bmp))->Graphic()->Draw();
    ASSERT_EQ(r.Pixels.size(), bmp.Pixels.size());
    int wrong = 0;
    for (size_t i = 0; i < bmp.Pixels.size(); i += 4) {
      const uint32_t pixel = Get32(bmp.Pixels, i);
      for (int c = 0; c < 3; ++c) {
        const uint32_t mask = masks[c];
        const int shift = mask ? std::countr_zero(mask) : 0;
        // Working in 64 bits keeps v * 255 from wrapping. A zero mask gives a shift and a max of
        // 0, so the expected value is 0.
        const uint64_t max = mask >> shift;
        const uint64_t v = (pixel & mask) >> shift;
        const uint8_t expected = max ? static_cast<uint8_t>(v * 255 / max) : 0;
        // Every mismatch is counted, but only the first four are reported.
        if (r.Pixels[i + c] != expected && ++wrong < 5)
          ADD_FAILURE() << "pixel " << i / 4 << " channel " << c;
      }
      if (r.Pixels[i + 3] != 255 && ++wrong < 5) ADD_FAILURE() << "alpha of pixel " << i / 4;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(BitmapPayload, RefusesWhatNoImageCanBeMadeOf) {
  // Each case breaks one field of a file that is otherwise valid: 24 bits, width and height 1, 4
  // pixel bytes.
  const std::pair<const char*, std::function<void(Bmp&)>> cases[] = {
      {"type not BM", [](Bmp& b) { b.Type[1] = 'A'; }},
      {"planes 2", [](Bmp& b) { b.Planes = 2; }},
      {"compression 4", [](Bmp& b) { b.Compression = 4; }},
      {"bit count 7", [](Bmp& b) { b.BitCount = 7; }},
      {"bit count 0", [](Bmp& b) { b.BitCount = 0; }},
      {"header size 20", [](Bmp& b) { b.HeaderSize = 20; }},
      {"header size 39", [](Bmp& b) { b.HeaderSize = 39; }},
      {"colour table of 257",
       [](Bmp& b) {
         b.ClrUsed = 257;
         b.BitCount = 8;
         b.Table.assign(257 * 4, 0);
       }},
      {"width 0", [](Bmp& b) { b.Width = 0; }},
      {"negative width", [](Bmp& b) { b.Width = -1; }},
      {"height 0", [](Bmp& b) { b.Height = 0; }},
      {"8-bit run-length with 4 bits",
       [](Bmp& b) {
         b.Compression = 1;
         b.BitCount = 4;
         b.Table.assign(64, 0);
       }},
      {"top-down run-length",
       [](Bmp& b) {
         b.Compression = 1;
         b.BitCount = 8;
         b.Height = -1;
         b.Table.assign(1024, 0);
       }},
      {"bit-fields at 24 bits", [](Bmp& b) { b.Compression = 3; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Bmp bmp;
    bmp.Pixels = {0, 0, 0, 0};
    change(bmp);
    ExpectRefused<EInvalidGraphic>(fixtures::BitmapBlock(bmp), "Bitmap image is not valid");
  }
}

TEST(BitmapPayload, PartsCutShortByTheBlockAreReadErrors) {
  Bmp bmp;
  bmp.BitCount = 8;
  bmp.ClrUsed = 2;
  bmp.Table.assign(8, 0);
  bmp.Pixels = {0, 0, 0, 0};
  const Bytes block = fixtures::BitmapBlock(bmp);
  // Cut inside S, the file header, the info header and the colour table.
  for (size_t keep : {size_t{9}, size_t{14}, size_t{12 + 20}, size_t{12 + 54 + 3}}) {
    SCOPED_TRACE(keep);
    ExpectRefused<EReadError>(Bytes(block.begin(), block.begin() + keep), "Stream read error");
  }
  Bytes hugeFile = bmp.File();
  // A header size that runs past the block is a read error, not an invalid-image refusal.
  hugeFile[14 + 3] = 0xFF;  // header size 0xFF000028
  ExpectRefused<EReadError>(fixtures::Block("TBitmap", fixtures::BitmapPayload(hugeFile)),
                            "Stream read error");

  Bmp masks;
  masks.BitCount = 32;
  masks.Compression = 3;
  masks.MasksAfterHeader = true;
  masks.Pixels = {0, 0, 0, 0};
  const Bytes masksBlock = fixtures::BitmapBlock(masks);
  // This keeps two of the three mask words that follow the header.
  ExpectRefused<EReadError>(Bytes(masksBlock.begin(), masksBlock.begin() + 12 + 54 + 8),
                            "Stream read error");

  Bmp rle;
  rle.BitCount = 8;
  rle.Compression = 1;
  rle.Table.assign(1024, 0);
  rle.Pixels = {0, 1};
  Bytes rlePayload = fixtures::BitmapPayload(rle.File());
  rlePayload[0] += 1;  // S promises a byte the block does not hold
  ExpectRefused<EReadError>(fixtures::Block("TBitmap", rlePayload), "Stream read error");

  // A run-length bitmap decodes from the S bytes it keeps: a colour table
  // lying past S is not read from the rest of the block.
  rlePayload = fixtures::BitmapPayload(rle.File());
  rlePayload[0] = 14 + 40 + 100;  // S ends inside the colour table
  ExpectRefused<EReadError>(fixtures::Block("TBitmap", rlePayload), "Stream read error");
}

TEST(BitmapPayload, HugeDimensionsWithoutTheirBytesAreRefusedBeforeAllocating) {
  for (uint32_t compression : {0u, 1u}) {
    SCOPED_TRACE(compression);
    Bmp bmp;
    bmp.Width = 100000;
    bmp.Height = 100000;
    bmp.BitCount = 8;
    bmp.Compression = compression;
    bmp.Table.assign(1024, 0);
    bmp.Pixels = {0, 1};
    // 100000 rows of 100000 one-byte pixels would need about 10^10 bytes. For both plain and
    // run-length data this is refused with EOutOfMemory while the block holds only 2 pixel bytes.
    ExpectRefused<EOutOfMemory>(fixtures::BitmapBlock(bmp), "Out of memory");
  }
}

TEST(BitmapPayload, CopiesShareTheImageAndTheTransparencySettings) {
  Bmp bmp;
  bmp.Pixels = {1, 2, 3, 0};
  auto picture = Load(fixtures::BitmapBlock(bmp));
  TBitmap copy;
  copy.CopyFrom(*picture->Graphic());
  EXPECT_EQ(copy.Image().get(), BitmapOf(*picture).Image().get());
  // Two owners of the image: the picture's bitmap and the copy.
  EXPECT_EQ(copy.Image().use_count(), 2);
  EXPECT_EQ(copy.TransparentSetting(), BitmapOf(*picture).TransparentSetting());
  EXPECT_EQ(copy.TransparentColor(), BitmapOf(*picture).TransparentColor());
  EXPECT_FALSE(copy.Transparent());
}

}  // namespace
}  // namespace tessaro
