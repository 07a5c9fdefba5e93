// TIcon payloads: kept whole, the type check, the first drawing with its
// entry choice, masks and alpha, PNG-compressed entries and the default icon.
#include "Icon.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "Exception.h"
#include "Graphics.h"
#include "PayloadFixtures.h"

namespace tessaro {
namespace {

using fixtures::Bytes;
using fixtures::IconEntry;
using Px = std::array<uint8_t, 4>;

Px Rgba(const TRaster& r, int32_t x, int32_t y) {
  const uint8_t* p = r.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<TPicture> Load(const Bytes& iconFile) {
  return fixtures::LoadBlock(fixtures::Block("TIcon", iconFile));
}
Bytes Write(const TPicture& picture) { return fixtures::WriteBlock(picture); }

// A 2x2 1-bit entry: top row white, black; bottom row black, white; the
// bottom-left pixel masked out.
IconEntry TwoByTwoEntry(uint8_t width = 2, uint8_t height = 2) {
  // Two colour-table entries of four bytes each, blue first: index 0 is black and index 1 is
  // white.
  const Bytes table{0, 0, 0, 0, 255, 255, 255, 0};
  // Each 1-bit row is padded to four bytes; 0x40 sets only the second bit, giving black then white
  // for the bottom row, and 0x80 gives white then black for the top.
  const Bytes colorRows{0x40, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row first
  // A set mask bit hides a pixel, so 0x80 in the bottom row hides its left pixel and the zero top
  // row hides nothing.
  const Bytes maskRows{0x80, 0, 0, 0, 0x00, 0, 0, 0};
  return IconEntry{width, height, 2, 0, 1, fixtures::IconDib(2, 2, 1, table, colorRows, maskRows)};
}

// bgra is given blue first, as the entry stores it; mask is the single mask-row byte, where 0x80
// hides the one pixel.
IconEntry ThirtyTwoBitEntry(Px bgra, uint8_t mask) {
  return IconEntry{
      1,  1,
      0,  0,
      32, fixtures::IconDib(1, 1, 32, {}, Bytes(bgra.begin(), bgra.end()), Bytes{mask, 0, 0, 0})};
}

TEST(IconPayload, IsWrittenBackWholeAndReportsTheStandardSizeUntilDrawn) {
  // The three trailing bytes belong to no entry; the write-back check below shows they survive, so
  // the payload is kept byte for byte.
  const Bytes file = fixtures::IconFile({TwoByTwoEntry()}, 1, Bytes{0xDE, 0xAD, 0xBE});
  auto picture = Load(file);
  EXPECT_EQ(Write(*picture), fixtures::Block("TIcon", file));
  EXPECT_TRUE(picture->Graphic()->Transparent());
  // Before any drawing 32 by 32 is reported, even though the only entry is 2 by 2.
  EXPECT_EQ(picture->Width(), 32);
  EXPECT_EQ(picture->Height(), 32);

  // The copy is made before drawing, yet it reports 2 by 2 afterwards, because it shares the
  // image.
  TPicture copy;
  copy.CopyFrom(picture.get());
  const TRaster r = picture->Graphic()->Draw();
  // The first drawing changes what every graphic sharing the image reports.
  EXPECT_EQ(picture->Width(), 2);
  EXPECT_EQ(copy.Width(), 2);
  EXPECT_EQ(copy.Height(), 2);
  ASSERT_EQ(r.Width, 2);
  ASSERT_EQ(r.Height, 2);
  EXPECT_EQ(Rgba(r, 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(Rgba(r, 1, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(Rgba(r, 0, 1)[3], 0);
  EXPECT_EQ(Rgba(r, 1, 1), (Px{255, 255, 255, 255}));
  // Drawing does not change what is written: the copy still writes the original file.
  EXPECT_EQ(Write(copy), fixtures::Block("TIcon", file));
}

TEST(IconPayload, TypeZeroShowsTheDefaultIconAndTypeTwoIsRefused) {
  // A type-0 file with no entries is accepted and drawn as the stock application icon at 32 by 32.
  const Bytes typeZero = fixtures::IconFile({}, 0);
  auto picture = Load(typeZero);
  const TRaster r = picture->Graphic()->Draw();
  const TRaster expected = icons::DefaultApplicationIcon();
  EXPECT_EQ(r.Width, 32);
  EXPECT_EQ(r.Pixels, expected.Pixels);
  EXPECT_EQ(picture->Width(), 32);
  EXPECT_EQ(picture->Height(), 32);
  EXPECT_EQ(Write(*picture), fixtures::Block("TIcon", typeZero));

  TPicture refused;
  TMemoryStream type2(fixtures::Block("TIcon", fixtures::IconFile({TwoByTwoEntry()}, 2)));
  try {
    refused.ReadPayload(type2);
    FAIL() << "type 2 accepted";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Icon image is not valid");
  }
  // Five bytes stop one short of the six-byte header, so the read fails before the type is
  // checked.
  TMemoryStream shortFile(fixtures::Block("TIcon", Bytes{0, 0, 1, 0, 1}));
  try {
    refused.ReadPayload(shortFile);
    FAIL() << "5-byte icon accepted";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  EXPECT_FALSE(refused.HasPayload());
}

TEST(IconPayload, ThirtyTwoBitEntriesUseTheirAlphaUnlessItIsAllZero) {
  TRaster r =
      Load(fixtures::IconFile({ThirtyTwoBitEntry({10, 20, 30, 128}, 0x80)}))->Graphic()->Draw();
  EXPECT_EQ(Rgba(r, 0, 0), (Px{30, 20, 10, 128}));
  // With every alpha byte zero the mask decides instead, and a clear bit gives alpha 255.
  r = Load(fixtures::IconFile({ThirtyTwoBitEntry({10, 20, 30, 0}, 0x00)}))->Graphic()->Draw();
  EXPECT_EQ(Rgba(r, 0, 0), (Px{30, 20, 10, 255}));
  // Same zero alpha with the mask bit set, so the pixel comes out transparent.
  r = Load(fixtures::IconFile({ThirtyTwoBitEntry({10, 20, 30, 0}, 0x80)}))->Graphic()->Draw();
  EXPECT_EQ(Rgba(r, 0, 0)[3], 0);
}

TEST(IconPayload, EntryOfWidthByteZeroReportsAndDrawsTheStandardSize) {
  // Width and height bytes of 0 stand for the standard size, so the 2-by-2 bitmap is stretched to
  // 32 by 32.
  auto picture = Load(fixtures::IconFile({TwoByTwoEntry(0, 0)}));
  const TRaster r = picture->Graphic()->Draw();
  EXPECT_EQ(picture->Width(), 32);
  EXPECT_EQ(picture->Height(), 32);
  ASSERT_EQ(r.Width, 32);
  ASSERT_EQ(r.Height, 32);
  EXPECT_EQ(Rgba(r, 0, 0), (Px{255, 255, 255, 255}));    // scaled from the top-left pixel
  EXPECT_EQ(Rgba(r, 31, 31), (Px{255, 255, 255, 255}));  // from the bottom-right pixel
  // The bottom-left corner maps back to the masked pixel, so it stays transparent after scaling.
  EXPECT_EQ(Rgba(r, 0, 31)[3], 0);
}

TEST(IconEntryChoice, PrefersTheClosestSizeAndMostColoursWithTiesToTheLater) {
  struct E {
    uint8_t w, h;
    uint16_t colors;
  };
  struct Case {
    const char* name;
    std::vector<E> entries;
    int32_t screenBits;
    size_t expected;
  };
  // Each case asks for the best entry at 32 by 32; a colour count of 0 means unlimited, screenBits
  // 8 is a 256-colour screen, and 0x0100 is compared as a whole 16-bit count, so it is neither 0
  // nor 16.
  const Case cases[] = {
      {"exact size wins", {{16, 16, 0}, {32, 32, 0}, {48, 48, 0}}, 32, 1},
      {"tie goes to the later", {{32, 32, 0}, {32, 32, 0}}, 32, 1},
      {"smaller by the same amount replaces larger", {{48, 48, 0}, {16, 16, 0}}, 32, 1},
      {"larger by the same amount does not replace smaller", {{16, 16, 0}, {48, 48, 0}}, 32, 0},
      {"fewer colours never replace unlimited", {{32, 32, 0}, {32, 32, 16}}, 32, 0},
      {"unlimited replaces 16 colours", {{32, 32, 16}, {32, 32, 0}}, 32, 1},
      {"a 256-colour screen keeps 16 colours", {{32, 32, 16}, {32, 32, 0}}, 8, 0},
      {"both dimensions must be as close", {{32, 32, 0}, {32, 16, 0}}, 32, 0},
      {"colour count includes the reserved byte", {{32, 32, 16}, {32, 32, 0x0100}}, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<icons::TIconDirEntry> entries;
    for (const E& e : c.entries) {
      icons::TIconDirEntry d;
      d.Width = e.w;
      d.Height = e.h;
      d.ColorCount = e.colors;
      entries.push_back(d);
    }
    EXPECT_EQ(icons::ChooseEntry(entries, 32, 32, c.screenBits), c.expected);
  }
  // Through the icon itself: the 32x32 entry of three is drawn.
  Bytes red32(32 * 32 * 4, 0);
  for (size_t i = 0; i < red32.size(); i += 4) red32[i + 2] = red32[i + 3] = 255;
  // The mask is 32 rows of 4 bytes, 128 in all, every bit clear so nothing is hidden.
  const IconEntry big{32, 32, 0, 0, 32, fixtures::IconDib(32, 32, 32, {}, red32, Bytes(128, 0))};
  // The 16 and 48 entries reuse the 2-by-2 bitmap and differ only in directory size, so red at (5,
  // 5) shows the middle entry was drawn.
  auto picture = Load(fixtures::IconFile({TwoByTwoEntry(16, 16), big, TwoByTwoEntry(48, 48)}));
  const TRaster r = picture->Graphic()->Draw();
  // The first drawing records which directory entry it used in the shared image.
  const TIconDrawing* drawing =
      dynamic_cast<const TIcon&>(*picture->Graphic()).Image()->FirstDrawing.Get();
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(drawing->ChosenEntry, 1);
  EXPECT_EQ(Rgba(r, 5, 5), (Px{255, 0, 0, 255}));
}

// A stand-in for the PNG class: decodes anything and draws one pixel.
class FakePng : public TGraphic {
 public:
  // Holds the bytes the icon passed to the last decode, so the test can check the PNG data arrives
  // unchanged.
  static inline Bytes lastPayload;
  // When true, decoding throws EInvalidGraphic, as undecodable PNG data would.
  static inline bool refuse = false;
  std::string ClassName() const override { return "TPNGObject"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<FakePng>(); }
  void CopyFrom(const TGraphic&) override {}
  void DecodePayload(TMemoryStream& in) override {
    if (refuse) throw EInvalidGraphic("bad png");
    lastPayload.assign(in.Current(), in.Current() + in.Remaining());
  }
  void EncodePayload(TMemoryStream&) const override {}
  bool Empty() const override { return false; }
  int32_t Width() const override { return 1; }
  int32_t Height() const override { return 1; }
  bool Transparent() const override { return true; }
  // One opaque blue pixel, the raster storing red first, so every pixel of a stretched drawing is
  // blue.
  TRaster Draw() const override {
    TRaster r(1, 1);
    r.Pixels = {0, 0, 255, 255};
    return r;
  }
};

// Takes the registered PNG class out of the registry while it lives and
// puts it back afterwards.
class PngClassRemoved {
 public:
  // Keeps a copy of any class registered under the PNG name before removing it, so tests can run
  // with no PNG class or with FakePng.
  PngClassRemoved() {
    if (const TGraphicClass* png = TFileFormatsList::Instance().FindGraphicClass("TPNGObject"))
      saved_ = *png;
    TFileFormatsList::Instance().UnregisterGraphicClass("TPNGObject");
  }
  // Unregistering first drops whatever the test registered meanwhile, so the saved class takes its
  // place.
  ~PngClassRemoved() {
    TFileFormatsList::Instance().UnregisterGraphicClass("TPNGObject");
    if (saved_)
      TFileFormatsList::Instance().RegisterGraphicClass("png", "Portable Network Graphics",
                                                        *saved_);
  }

 private:
  std::optional<TGraphicClass> saved_;
};

// The eight-byte PNG signature; an entry image that starts with it is handed to the PNG class.
const Bytes kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

TEST(IconPayload, PngEntriesDrawThroughThePngClassOrTransparentWithoutOne) {
  Bytes png = kPngSignature;
  png.insert(png.end(), {1, 2, 3});
  const Bytes file = fixtures::IconFile({IconEntry{2, 2, 0, 0, 32, png}});
  // Declared before any Load so the first drawing runs with no PNG class and the real one returns
  // when the test ends.
  PngClassRemoved removed;
  auto& registry = TFileFormatsList::Instance();

  // With no PNG class the entry still draws at its directory size, 2 by 2, fully transparent.
  TRaster r = Load(file)->Graphic()->Draw();
  ASSERT_EQ(r.Width, 2);
  for (size_t i = 3; i < r.Pixels.size(); i += 4) EXPECT_EQ(r.Pixels[i], 0);  // transparent

  registry.RegisterGraphicClass("png", "test",
                                {"TPNGObject", [] { return std::make_unique<FakePng>(); }});
  FakePng::refuse = false;
  r = Load(file)->Graphic()->Draw();
  // The PNG class receives the entry's bytes from the signature on, unchanged.
  EXPECT_EQ(FakePng::lastPayload, png);
  ASSERT_EQ(r.Width, 2);
  EXPECT_EQ(Rgba(r, 1, 1), (Px{0, 0, 255, 255}));

  FakePng::refuse = true;
  // Loading still succeeds; the refusal surfaces only at drawing, as EOutOfResources.
  auto refused = Load(file);
  EXPECT_THROW(refused->Graphic()->Draw(), EOutOfResources);
}

// Bitwise CRC-32 with the reflected polynomial PNG uses, from index from to the end; 0u - (crc &
// 1) is all ones when the low bit is set, choosing the XOR without a branch.
uint32_t Crc32(const Bytes& data, size_t from) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutChunk(Bytes& png, const char* type, const Bytes& data) {
  // The big-endian length counts only the data, not the type or CRC.
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
  // The CRC covers type and data but not the length, so it starts here.
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uint32_t crc = Crc32(png, start);
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

// A 1x1 RGBA PNG: filter byte and four samples in a stored deflate block.
Bytes OnePixelPng(Px rgba) {
  Bytes png = kPngSignature;
  // Width and height 1, big-endian, bit depth 8 and colour type 6 (RGBA), then zero compression,
  // filter and interlace.
  PutChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  const Bytes raw{0, rgba[0], rgba[1], rgba[2], rgba[3]};
  // Adler-32 of the uncompressed bytes, which zlib appends after the deflate data.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = (b << 16) | a;
  // A zlib header, then a final stored block with length 5 and its one's complement,
  // little-endian, so the raw bytes follow as they are.
  Bytes zlib{0x78, 0x01, 0x01, 5, 0, 0xFA, 0xFF};
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  for (int i = 3; i >= 0; --i) zlib.push_back(static_cast<uint8_t>(adler >> (8 * i)));
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

TEST(IconPayload, PngEntryDrawsWithTheRegisteredPngClass) {
  if (!TFileFormatsList::Instance().FindGraphicClass("TPNGObject"))
    GTEST_SKIP() << "no PNG class registered in this program";
  auto picture =
      Load(fixtures::IconFile({IconEntry{1, 1, 0, 0, 32, OnePixelPng({200, 100, 50, 255})}}));
  const TRaster r = picture->Graphic()->Draw();
  ASSERT_EQ(r.Width, 1);
  EXPECT_EQ(Rgba(r, 0, 0), (Px{200, 100, 50, 255}));
  EXPECT_EQ(picture->Width(), 1);
}

TEST(IconPayload, EntriesThatCannotBeDrawnFailAtTheFirstDrawing) {
  IconEntry bad = TwoByTwoEntry();
  // Offset 14 of the bitmap header holds its bit count, and 7 is not a depth that gets drawn.
  bad.Image[14] = 7;  // bit count 7
  Bytes cutDirectory = fixtures::IconFile({});
  // Byte 4 is the entry count; one entry in a file that ends after the header cuts the directory
  // short.
  cutDirectory[4] = 1;  // one entry, no directory
  Bytes outside = fixtures::IconFile({TwoByTwoEntry()});
  // Byte 12 of the first directory entry starts its image offset, so 0xFF points past the end.
  outside[6 + 12] = 0xFF;  // image offset past the file

  struct Case {
    const char* name;
    Bytes file;
    bool readError;
  };
  // readError says which failure the first drawing throws: stream errors for bytes missing from
  // the file, out-of-resources for entries present but undrawable.
  const Case cases[] = {
      {"no entries", fixtures::IconFile({}), false},
      {"bad bit count", fixtures::IconFile({bad}), false},
      {"directory cut short", cutDirectory, true},
      {"image outside the file", outside, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = Load(c.file);  // only the header is examined when read
    try {
      picture->Graphic()->Draw();
      ADD_FAILURE() << "drawn";
    } catch (const EReadError& e) {
      EXPECT_TRUE(c.readError);
      EXPECT_STREQ(e.what(), "Stream read error");
    } catch (const EOutOfResources& e) {
      EXPECT_FALSE(c.readError);
      EXPECT_STREQ(e.what(), "Out of system resources");
    }
    // A failed first drawing leaves the standard size reported.
    EXPECT_EQ(picture->Width(), 32);
  }
}

}  // namespace
}  // namespace tessaro
