// TMetafile payloads: empty metafiles, enhanced metafiles kept byte for byte,
// placeable Windows metafiles with their size arithmetic, and the refusals.
#include "Metafile.h"

#include <gtest/gtest.h>

#include "Exception.h"
#include "Graphics.h"
#include "MetafileService.h"
#include "PayloadFixtures.h"

namespace tessaro {
namespace {

using fixtures::Bytes;
using fixtures::Get16;
using fixtures::Get32;

// Wraps the payload in a data block under the class name TMetafile and loads it, so each test
// builds only the bytes after the class name.
std::unique_ptr<TPicture> Load(const Bytes& payload) {
  return fixtures::LoadBlock(fixtures::Block("TMetafile", payload));
}

// The payload of the written block, after the class name "TMetafile".
Bytes WrittenPayload(const TPicture& picture) {
  const Bytes block = fixtures::WriteBlock(picture);
  // The fixed offset of 10 is one byte more than the nine characters of TMetafile, so this helper
  // fits only blocks of that class.
  return Bytes(block.begin() + 10, block.end());
}

const TMetafileImage& ImageOf(const TPicture& picture) {
  // The reference form of dynamic_cast throws std::bad_cast when the graphic is not a TMetafile,
  // so a wrong class fails the test instead of giving a null pointer.
  return *dynamic_cast<const TMetafile&>(*picture.Graphic()).Image();
}

// Expects a metafile payload to be refused with exception class E and its text.
template <class E>
void ExpectRefused(const Bytes& payload, const char* message) {
  fixtures::ExpectRefused<E>(fixtures::Block("TMetafile", payload), message);
}

TEST(MetafilePayload, LengthOfFourOrLessIsAnEmptyMetafileWrittenAsFour) {
  // Lengths of 4, 0 and -7 all load as an empty metafile, and each is written back as the bare
  // length 4 with no body.
  for (int32_t length : {4, 0, -7}) {
    SCOPED_TRACE(length);
    Bytes payload;
    // -7 becomes 0xFFFFFFF9 here, so it counts as empty only if the loader reads the length field
    // as signed.
    fixtures::Put32(payload, static_cast<uint32_t>(length));
    payload.insert(payload.end(), {1, 2, 3});  // ignored
    auto picture = Load(payload);
    ASSERT_TRUE(picture->HasPayload());
    EXPECT_TRUE(picture->Graphic()->Empty());
    EXPECT_EQ(picture->Width(), 0);
    EXPECT_EQ(picture->Height(), 0);
    EXPECT_TRUE(picture->Graphic()->Transparent());
    EXPECT_TRUE(picture->Graphic()->Draw().Empty());
    EXPECT_EQ(WrittenPayload(*picture), (Bytes{4, 0, 0, 0}));
  }
}

TEST(MetafilePayload, PlaceableMetafileSizesAndRewrittenHeader) {
  const Bytes records = fixtures::WindowsRecords();
  auto picture = Load(fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440)));
  // 1440 units at 1440 per inch is one inch, 2540 hundredths of a millimetre; the 720 height is
  // half an inch, 1270.
  EXPECT_EQ(ImageOf(*picture).MMWidth, 2540);
  EXPECT_EQ(ImageOf(*picture).MMHeight, 1270);
  // One inch draws as 96 pixels, half an inch as 48.
  EXPECT_EQ(picture->Width(), 96);
  EXPECT_EQ(picture->Height(), 48);
  const Bytes written = WrittenPayload(*picture);
  EXPECT_EQ(written, fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440)));
  // Offsets count from the start of the payload, whose first four bytes are the length, so the
  // placeable header begins at 4: the key at 4, box left, top, right and bottom at 10 to 16, units
  // per inch at 18 and the checksum at 24.
  EXPECT_EQ(Get32(written, 4), 0x9AC6CDD7u);
  EXPECT_EQ(Get16(written, 14), 1440);
  EXPECT_EQ(Get16(written, 16), 720);
  EXPECT_EQ(Get16(written, 18), 1440);
  // The 22-byte placeable header ends at 4 + 22 = 26, where the Windows records follow unchanged.
  EXPECT_EQ(Bytes(written.begin() + 26, written.end()), records);
}

TEST(MetafilePayload, PlaceableSizesAreRoundedAndZeroUnitsPerInchCountsAs96) {
  struct Case {
    int16_t left, top, right, bottom;
    uint16_t inch;
    int32_t mmWidth, mmHeight, width, height;
    // The box is written from its origin as read and the rounded size.
    int16_t writtenLeft, writtenTop, writtenRight, writtenBottom;
    uint16_t writtenInch;
  };
  // First case: 222 by 41 units at 96 per inch give 222 * 2540 / 96 and 41 * 2540 / 96 hundredths,
  // and the pixel size equals the unit size. Second: units per inch 0 is read and written as 96.
  // Third: edges given in reverse make -50 by -20 units at 1000 per inch, so -127 by -50.8
  // hundredths, then -4.8 by -1.9 pixels, each rounded to the nearest whole number.
  const Case cases[] = {
      {-4, -4, 218, 37, 96, 5874, 1085, 222, 41, -4, -4, 218, 37, 96},  // 5873.75, 1084.79 rounded
      {0, 0, 96, 48, 0, 2540, 1270, 96, 48, 0, 0, 96, 48, 96},
      {100, 100, 50, 80, 1000, -127, -51, -5, -2, 100, 100, 50, 80, 1000},  // reversed: negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.right);
    auto picture = Load(fixtures::MetafilePayload(
        fixtures::PlaceableFile(c.left, c.top, c.right, c.bottom, c.inch)));
    EXPECT_EQ(ImageOf(*picture).MMWidth, c.mmWidth);
    EXPECT_EQ(ImageOf(*picture).MMHeight, c.mmHeight);
    EXPECT_EQ(picture->Width(), c.width);
    EXPECT_EQ(picture->Height(), c.height);
    const Bytes written = WrittenPayload(*picture);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 10)), c.writtenLeft);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 12)), c.writtenTop);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 14)), c.writtenRight);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 16)), c.writtenBottom);
    EXPECT_EQ(Get16(written, 18), c.writtenInch);
    // The checksum must match fixtures::Checksum over the bytes from the key on, so changing the
    // box or the units per inch also rewrites it.
    EXPECT_EQ(Get16(written, 24), fixtures::Checksum(Bytes(written.begin() + 4, written.end())));
    // Written once, it is written back byte for byte.
    EXPECT_EQ(WrittenPayload(*Load(written)), written);
  }
}

TEST(MetafilePayload, PlaceableRefusals) {
  Bytes noEof = fixtures::WindowsRecords();
  // Keeps the first 18 bytes of the records, then appends one record of 3 words whose function is
  // not the end-of-file one.
  noEof.resize(18);
  fixtures::Put32(noEof, 3);
  fixtures::Put16(noEof, 0x0102);  // not the end-of-file record
  Bytes badVersion = fixtures::WindowsRecords();
  // Byte 4 of the Windows records is the low byte of the version field, so the records carry a
  // version the loader does not accept.
  badVersion[4] = 0x07;
  Bytes recordPastEnd = fixtures::WindowsRecords();
  // Byte 18 is the low byte of the size of the record that follows the 18-byte header.
  recordPastEnd[18] = 200;  // the end-of-file record claims 200 words

  struct Case {
    const char* name;
    Bytes payload;
  };
  const Case invalid[] = {
      {"wrong checksum", fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440,
                                                                           fixtures::WindowsRecords(), 1))},
      {"wrong key", fixtures::MetafilePayload(Bytes(40, 0x11))},
      {"records without end", fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96, noEof))},
      {"records of an unknown version",
       fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96, badVersion))},
      {"record running past the bytes",
       fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96, recordPastEnd))},
      {"no room for records", [] {
         // Overwrites only the low byte of the length field with 20, so the declared length
         // shrinks while the block still holds every byte; this is refused as invalid, not as a
         // read error.
         Bytes p = fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96));
         p[0] = 20;
         return p;
       }()},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.name);
    // Every case here ends with the same exception class and text; only payloads that run out of
    // bytes give EReadError below.
    ExpectRefused<EInvalidGraphic>(c.payload, "Metafile is not valid");
  }

  Bytes cutHeader = fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96));
  // Keeps the 4-byte length and just 10 header bytes, so reading the header runs out of bytes.
  cutHeader.resize(4 + 10);
  ExpectRefused<EReadError>(cutHeader, "Stream read error");
  Bytes cutRecords = fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 10, 10, 96));
  cutRecords[0] += 2;  // L promises two bytes more than the block holds
  ExpectRefused<EReadError>(cutRecords, "Stream read error");
}

TEST(MetafilePayload, EnhancedMetafileIsKeptAndWrittenByteForByte) {
  fixtures::Emf emf;
  // Type 0x46 with size 12: an 8-byte record head and four data bytes, keeping the size a multiple
  // of 4 as the chain requires.
  emf.ExtraRecords = {0x46, 0, 0, 0, 12, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};  // a comment-like record
  const Bytes file = emf.File();
  Bytes payload = fixtures::MetafilePayload(file);
  // These bytes lie past the header's total size, so they are neither read nor written back, as
  // the next check shows.
  payload.insert(payload.end(), {9, 9, 9});  // past the total size: not read
  auto picture = Load(payload);
  EXPECT_EQ(WrittenPayload(*picture), fixtures::MetafilePayload(file));
  EXPECT_EQ(ImageOf(*picture).MMWidth, 2540);
  EXPECT_EQ(ImageOf(*picture).MMHeight, 1270);
  EXPECT_EQ(picture->Width(), 81);   // 2540 * 1024 / 32000 = 81.28
  EXPECT_EQ(picture->Height(), 41);  // 1270 * 768 / 24000 = 40.64

  TPicture copy;
  // CopyFrom shares the image instead of duplicating it: the use count of 2 below counts the
  // original and the copy.
  copy.CopyFrom(picture.get());
  EXPECT_EQ(WrittenPayload(copy), fixtures::MetafilePayload(file));
  EXPECT_EQ(dynamic_cast<const TMetafile&>(*copy.Graphic()).Image().use_count(), 2);

  // Without a metafile player, the picture draws as a frame of its size.
  const metafiles::TMetafilePlayer player = metafiles::SetMetafilePlayer(nullptr);
  const TRaster frame = picture->Graphic()->Draw();
  metafiles::SetMetafilePlayer(player);
  ASSERT_EQ(frame.Width, 81);
  ASSERT_EQ(frame.Height, 41);
  // The corners and edge midpoints are opaque grey, while the centre checked below is fully
  // transparent, so the frame is hollow.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{80, 40}, std::pair{40, 0}, std::pair{0, 20}})
    EXPECT_EQ(std::vector<uint8_t>(frame.Pixel(x, y), frame.Pixel(x, y) + 4),
              (std::vector<uint8_t>{128, 128, 128, 255}));
  EXPECT_EQ(frame.Pixel(40, 20)[3], 0);
}

TEST(MetafilePayload, EnhancedReferenceOfZeroMillimetresReportsMinusOne) {
  fixtures::Emf emf;
  emf.RefMillimetres[0] = 0;
  emf.RefMillimetres[1] = 0;
  auto picture = Load(fixtures::MetafilePayload(emf.File()));
  // -1 matches what MulDiv gives for a zero divisor in its test below.
  EXPECT_EQ(picture->Width(), -1);
  EXPECT_EQ(picture->Height(), -1);
  EXPECT_TRUE(picture->Graphic()->Draw().Empty());
}

TEST(MetafilePayload, EnhancedRefusals) {
  const Bytes good = fixtures::Emf{}.File();
  // Writes value little-endian into four bytes of a copy of the good file at offset at, then wraps
  // the copy as a payload.
  auto patched = [&](size_t at, uint32_t value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return fixtures::MetafilePayload(b);
  };
  ExpectRefused<EInvalidGraphic>(patched(108, 15),
                                 "Metafile is not valid");  // last record not EMR_EOF
  ExpectRefused<EInvalidGraphic>(patched(112, 18),
                                 "Metafile is not valid");  // record size not a multiple of 4
  ExpectRefused<EInvalidGraphic>(patched(4, 60),
                                 "Metafile is not valid");  // header record too small
  ExpectRefused<EInvalidGraphic>(patched(48, 64), "Metafile is not valid");  // total below 100
  ExpectRefused<EInvalidGraphic>(patched(48, 124),
                                 "Metafile is not valid");           // chain runs past the total
  // 132 and 0xFFFFFFF0 exceed the bytes in the block, so reading fails before validation and the
  // refusal is a read error; 124 above still fits the block but not the record chain, so it is
  // invalid.
  ExpectRefused<EReadError>(patched(48, 132), "Stream read error");  // total past the block
  ExpectRefused<EReadError>(patched(48, 0xFFFFFFF0u), "Stream read error");
}

TEST(MetafileService, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int64_t a, b, c;
    int32_t expected;
  };
  // Results round half away from zero: 3/2 gives 2, -3/2 gives -2, 5/-2 gives -3, and 5873 * 96 /
  // 2540 = 221.97 gives 222. A zero divisor or a result outside 32 bits gives -1, while 0x7FFFFFFF
  // squared divided by itself gives 0x7FFFFFFF, so the product must be held wider than 32 bits.
  const Case cases[] = {
      {2540, 96, 2540, 96},
      {5873, 96, 2540, 222},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {3, 1, 2, 2},
      {-3, 1, 2, -2},
      {5, 1, -2, -3},
      {7, 1, 0, -1},
      {0x7FFFFFFF, 2, 1, -1},
      {1000000, 1000000, 1, -1},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(metafiles::MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MetafilePayload, CopyKeepsTheWindowsForm) {
  auto picture = Load(fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440)));
  TMetafile copy;
  copy.CopyFrom(*picture->Graphic());
  // A copy made from a placeable picture stays in the Windows form and encodes exactly the payload
  // the picture writes.
  EXPECT_FALSE(copy.EnhancedForm());
  TMemoryStream out;
  // EncodePayload writes only the payload, without the class name, which is why it compares equal
  // to WrittenPayload.
  copy.EncodePayload(out);
  EXPECT_EQ(out.Bytes(), WrittenPayload(*picture));
}

// Placeable boxes whose origin is not 0, or whose size at the units per inch
// nearly or wholly exceeds the header's 16-bit fields: the written header
// keeps the origin, fits 16 bits, and reloads to the same size.
TEST(MetafilePayload, PlaceableBoxKeepsItsOriginAndFitsSixteenBits) {
  struct Case {
    const char* what;
    int16_t left, top, right, bottom;
    uint16_t inch;
    int16_t writtenLeft, writtenTop, writtenRight, writtenBottom;
    uint16_t writtenInch;
  };
  // The wide box spans 60000 units, more than a 16-bit field holds, yet each edge fits int16 and
  // is written unchanged; the last case must come back byte for byte as read.
  const Case cases[] = {
      {"origin away from 0", -671, -1308, 2450, 37, 1440, -671, -1308, 2450, 37, 1440},
      {"wide box around 0", -30000, -30000, 30000, 30000, 1440, -30000, -30000, 30000, 30000, 1440},
      {"size rounds past the range", 0, 0, 32767, 32767, 10000, 0, 0, 32767, 32767, 10000},
      {"origin at 0 keeps its bytes", 0, 0, 1440, 720, 1440, 0, 0, 1440, 720, 1440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = fixtures::PlaceableFile(c.left, c.top, c.right, c.bottom, c.inch);
    auto picture = Load(fixtures::MetafilePayload(file));
    const Bytes written = WrittenPayload(*picture);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 10)), c.writtenLeft);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 12)), c.writtenTop);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 14)), c.writtenRight);
    EXPECT_EQ(static_cast<int16_t>(Get16(written, 16)), c.writtenBottom);
    EXPECT_EQ(Get16(written, 18), c.writtenInch);
    // Reloading must give the same millimetre size and write the same bytes again.
    auto reloaded = Load(written);
    EXPECT_EQ(ImageOf(*reloaded).MMWidth, ImageOf(*picture).MMWidth);
    EXPECT_EQ(ImageOf(*reloaded).MMHeight, ImageOf(*picture).MMHeight);
    EXPECT_EQ(WrittenPayload(*reloaded), written);
  }
  // The written payload of a box read at 0 is the file read.
  const Bytes file = fixtures::PlaceableFile(0, 0, 1440, 720, 1440);
  EXPECT_EQ(WrittenPayload(*Load(fixtures::MetafilePayload(file))),
            fixtures::MetafilePayload(file));
}

TEST(MetafilePayload, BoxTooLargeForItsUnitsPerInchIsWrittenWithFewer) {
  struct Case {
    int32_t mmWidth, mmHeight;
    int16_t left, top;
  };
  // 200000 hundredths of a millimetre is 113386 units at 1440 per inch.
  const Case cases[] = {{200000, 1000, 0, 0}, {1000, -200000, 0, 0}, {150000, 150000, -500, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmWidth);
    auto picture = Load(fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440)));
    // Image() hands out the image the picture holds, so editing its fields changes what the
    // picture writes next.
    TMetafileImage& image = *dynamic_cast<const TMetafile&>(*picture->Graphic()).Image();
    image.MMWidth = c.mmWidth;
    image.MMHeight = c.mmHeight;
    image.BoxLeft = c.left;
    image.BoxTop = c.top;
    const Bytes written = WrittenPayload(*picture);
    const uint16_t inch = Get16(written, 18);
    ASSERT_GT(inch, 0);
    EXPECT_LT(inch, 1440);
    auto reloaded = Load(written);
    // Equal within one unit of the new units per inch.
    const int32_t tolerance = 2540 / inch + 1;
    EXPECT_NEAR(ImageOf(*reloaded).MMWidth, c.mmWidth, tolerance);
    EXPECT_NEAR(ImageOf(*reloaded).MMHeight, c.mmHeight, tolerance);
  }
}

TEST(MetafileService, DrawSizeKeepsTheAspectRatioWithinTheBudget) {
  struct Case {
    int64_t width, height;
    uint64_t budget;
    int32_t expectedWidth, expectedHeight;
  };
  // For 14031 by 9921 the area exceeds 2048 * 2048, so both sides scale by about sqrt(4194304 /
  // 139201551) = 0.1736, giving 2435 by 1722, which is 4193070 pixels. A side that would fall
  // below 1 is held at 1 and the other side takes the rest of the budget: 1 by 100000000 gives 1
  // by 4194304. A zero or negative side gives 0 by 0.
  const Case cases[] = {
      {211, 137, 2048 * 2048, 211, 137},
      {14031, 9921, 2048 * 2048, 2435, 1722},  // not squashed into a square
      {1, 100000000, 2048 * 2048, 1, 4194304},
      {100000000, 3, 100, 100, 1},
      {0, 5, 100, 0, 0},
      {5, -1, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const metafiles::TDrawSize size = metafiles::FitDrawSize(c.width, c.height, c.budget);
    EXPECT_EQ(size.Width, c.expectedWidth);
    EXPECT_EQ(size.Height, c.expectedHeight);
    // Whatever the rounding, the area must not exceed the budget.
    EXPECT_LE(uint64_t(size.Width) * uint64_t(size.Height), c.budget);
  }
}

}  // namespace
}  // namespace tessaro
