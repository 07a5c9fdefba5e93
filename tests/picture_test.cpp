// TPicture: the Data block, class lookup in the registry, failures that leave
// the picture as it was, copies that share images, and the Data property.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "Bitmap.h"
#include "Exception.h"
#include "Graphics.h"
#include "Icon.h"
#include "Metafile.h"
#include "PayloadFixtures.h"
#include "TestSupport.h"

namespace tessaro {
namespace {

using fixtures::Bytes;

// Writes the picture's Data block into a fresh memory stream; an empty picture gives no bytes at
// all, as the tests below rely on.
Bytes Write(const TPicture& picture) {
  TMemoryStream out;
  picture.WritePayload(out);
  return out.Bytes();
}

// Reads a whole Data block into an existing picture, so a test can load a good block first and see
// what a later read does to it.
void Read(TPicture& picture, const Bytes& block) {
  TMemoryStream stream(block);
  picture.ReadPayload(stream);
}

// The smallest good bitmap block, used as a known starting state: two pixels wide, with ImageSize
// matching the eight pixel bytes given.
Bytes SmallBitmapBlock() {
  fixtures::Bmp bmp;
  bmp.Width = 2;
  bmp.ImageSize = 8;  // in the form this program writes
  bmp.Pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  return fixtures::BitmapBlock(bmp);
}

// None of these names is a registered class: a wrong case, an empty name, TGraphic, TPicture, one
// longer than any that is written, and 255 bytes. The bytes after some names would not decode, so
// getting no exception shows the payload was never read.
TEST(PictureDataBlock, UnknownClassNamesEmptyThePictureWithoutReadingFurther) {
  const Bytes names[] = {
      fixtures::Block("tbitmap", {0xFF, 0xFF}),
      fixtures::Block("", {0xFF}),
      fixtures::Block("TGraphic", {}),
      fixtures::Block("TPicture", {1, 2, 3}),
      fixtures::Block(std::string(64, 'T'), {0}),  // longer than any name that is written
      fixtures::Block(std::string(255, 'x'), {}),
  };
  for (const Bytes& block : names) {
    SCOPED_TRACE(block[0]);
    TPicture picture;
    Read(picture, SmallBitmapBlock());
    // Loading a bitmap first shows that the unknown name clears a picture that had a payload.
    ASSERT_TRUE(picture.HasPayload());
    EXPECT_NO_THROW(Read(picture, block));
    EXPECT_FALSE(picture.HasPayload());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_TRUE(Write(picture).empty());
  }
}

// An empty block lacks even the length byte, and the second block claims a 7-byte name but holds 2
// bytes. Both must throw EReadError and keep the earlier graphic object itself, compared by
// address.
TEST(PictureDataBlock, BlockTooShortForItsNameIsAReadError) {
  for (const Bytes& block : {Bytes{}, Bytes{7, 'T', 'B'}}) {
    TPicture picture;
    Read(picture, SmallBitmapBlock());
    const TGraphic* before = picture.Graphic();
    try {
      Read(picture, block);
      ADD_FAILURE() << "no failure";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(picture.Graphic(), before);
  }
}

// Each block names a registered class but carries a payload that fails: a bitmap with 3 planes, an
// icon file built from no entries, and a seven-byte metafile payload. The picture must keep the
// same graphic object and still write the original block.
TEST(PictureDataBlock, FailedDecodeLeavesThePictureAsItWas) {
  fixtures::Bmp bad;
  bad.Planes = 3;
  const Bytes failing[] = {
      fixtures::BitmapBlock(bad),
      fixtures::Block("TIcon", fixtures::IconFile({}, 5)),
      fixtures::Block("TMetafile", {40, 0, 0, 0, 1, 2, 3}),
  };
  TPicture picture;
  const Bytes original = SmallBitmapBlock();
  Read(picture, original);
  const TGraphic* before = picture.Graphic();
  for (const Bytes& block : failing) {
    EXPECT_THROW(Read(picture, block), Exception);
    EXPECT_EQ(picture.Graphic(), before);
    EXPECT_EQ(Write(picture), original);
  }
}

// A name is written as one length byte and at most 63 bytes. Seventy characters therefore become
// 63, and the empty bitmap's four zero bytes follow at offset 64.
TEST(PictureDataBlock, ClassNameLongerThan63IsCutWhenWritten) {
  class LongName : public TBitmap {
   public:
    std::string ClassName() const override { return std::string(70, 'L'); }
  };
  TPicture picture;
  picture.SetGraphic(std::make_unique<LongName>());
  const Bytes written = Write(picture);
  ASSERT_GE(written.size(), 64u);
  EXPECT_EQ(written[0], 63);
  EXPECT_EQ(std::string(written.begin() + 1, written.begin() + 64), std::string(63, 'L'));
  EXPECT_EQ(Bytes(written.begin() + 64, written.end()), (Bytes{0, 0, 0, 0}));
}

// The blocks cover a bitmap, an empty bitmap, an icon, an enhanced metafile, a placeable metafile
// and an empty metafile. The copy gets its own graphic object but the same image, so the image's
// use count is exactly two: the source's and the copy's.
TEST(PictureCopy, CopiesWriteTheSourceBlockAndShareTheImage) {
  fixtures::Emf emf;
  const Bytes blocks[] = {
      SmallBitmapBlock(),
      Bytes{7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0, 0, 0, 0},
      fixtures::Block("TIcon", fixtures::IconFile({}, 1, {1, 2, 3})),
      fixtures::Block("TMetafile", fixtures::MetafilePayload(emf.File())),
      fixtures::Block("TMetafile",
                      fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 100, 50, 1000))),
      fixtures::Block("TMetafile", {4, 0, 0, 0}),
  };
  for (const Bytes& block : blocks) {
    // The length byte at index 0 gives how many bytes after it form the class name.
    SCOPED_TRACE(std::string(block.begin() + 1, block.begin() + 1 + block[0]));
    TPicture source;
    Read(source, block);
    TPicture copy;
    copy.CopyFrom(&source);
    ASSERT_NE(copy.Graphic(), source.Graphic());
    EXPECT_EQ(Write(copy), Write(source));
    EXPECT_EQ(copy.Width(), source.Width());
    EXPECT_EQ(copy.Height(), source.Height());

    const TGraphic& g = *source.Graphic();
    const TGraphic& c = *copy.Graphic();
    // The image pointer is checked through the concrete class, since each class holds its image
    // with its own type.
    if (auto* b = dynamic_cast<const TBitmap*>(&g)) {
      EXPECT_EQ(dynamic_cast<const TBitmap&>(c).Image(), b->Image());
      EXPECT_EQ(b->Image().use_count(), 2);
    } else if (auto* i = dynamic_cast<const TIcon*>(&g)) {
      EXPECT_EQ(dynamic_cast<const TIcon&>(c).Image(), i->Image());
      EXPECT_EQ(i->Image().use_count(), 2);
    } else {
      auto& m = dynamic_cast<const TMetafile&>(g);
      EXPECT_EQ(dynamic_cast<const TMetafile&>(c).Image(), m.Image());
      EXPECT_EQ(m.Image().use_count(), 2);
    }
  }
}

// CopyFrom with a null or empty picture clears the target. Copying from itself leaves the block as
// it was. The overload taking a graphic makes a picture that writes the same block.
TEST(PictureCopy, CopyOfNothingOrOfAnEmptyPictureIsEmpty) {
  TPicture picture;
  Read(picture, SmallBitmapBlock());
  picture.CopyFrom(static_cast<const TPicture*>(nullptr));
  EXPECT_FALSE(picture.HasPayload());

  Read(picture, SmallBitmapBlock());
  TPicture empty;
  picture.CopyFrom(&empty);
  EXPECT_FALSE(picture.HasPayload());

  Read(picture, SmallBitmapBlock());
  picture.CopyFrom(&picture);
  EXPECT_EQ(Write(picture), SmallBitmapBlock());

  TPicture fromGraphic;
  fromGraphic.CopyFrom(*picture.Graphic());
  EXPECT_EQ(Write(fromGraphic), SmallBitmapBlock());
}

// The image is held by shared ownership. After the source is destroyed, the copy keeps it alive
// and writes the same block; once the copy is cleared, nothing holds it and the weak pointer
// expires.
TEST(PictureCopy, ImageOutlivesTheSourcePicture) {
  auto source = std::make_unique<TPicture>();
  Read(*source, SmallBitmapBlock());
  TPicture copy;
  copy.CopyFrom(source.get());
  const std::weak_ptr<const TBitmapImage> image =
      dynamic_cast<const TBitmap&>(*copy.Graphic()).Image();
  source.reset();
  EXPECT_FALSE(image.expired());
  EXPECT_EQ(Write(copy), SmallBitmapBlock());
  copy.CopyFrom(static_cast<const TPicture*>(nullptr));
  EXPECT_TRUE(image.expired());
}

// The first four rows, in this order, give extension, description and class name, and each row's
// factory makes a graphic that reports that class name.
TEST(GraphicRegistry, HoldsTheFourPayloadRowsInOrder) {
  const auto& rows = TFileFormatsList::Instance().Rows();
  ASSERT_GE(rows.size(), 4u);
  const std::tuple<const char*, const char*, const char*> expected[] = {
      {"wmf", "Metafiles", "TMetafile"},
      {"emf", "Enhanced Metafiles", "TMetafile"},
      {"ico", "Icons", "TIcon"},
      {"bmp", "Bitmaps", "TBitmap"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].Extension, std::get<0>(expected[i]));
    EXPECT_EQ(rows[i].Description, std::get<1>(expected[i]));
    EXPECT_EQ(rows[i].Class.Name, std::get<2>(expected[i]));
    EXPECT_EQ(rows[i].Class.Create()->ClassName(), std::get<2>(expected[i]));
  }
}

// Registers one class name twice, under extensions that differ only in case. Lookup returns the
// class of the last row added and matches the name case-sensitively, and the extension is stored
// lower-cased. After unregistering, nothing is found under that name while TBitmap stays. The
// registry is a shared instance, so the test removes its rows before it ends.
TEST(GraphicRegistry, FindsTheLastRowOfTheExactNameAndStoresExtensionsInLowerCase) {
  auto& registry = TFileFormatsList::Instance();
  auto make = [](int32_t width) {
    return TGraphicClass{"TTestGraphic", [width] {
                           auto bitmap = std::make_unique<TBitmap>();
                           (void)width;
                           return std::unique_ptr<TGraphic>(std::move(bitmap));
                         }};
  };
  registry.RegisterGraphicClass("TsT", "first", make(1));
  registry.RegisterGraphicClass("TST", "second", make(2));
  const TGraphicClass* found = registry.FindGraphicClass("TTestGraphic");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &registry.Rows().back().Class);
  EXPECT_EQ(registry.Rows().back().Extension, "tst");
  EXPECT_EQ(registry.FindGraphicClass("ttestgraphic"), nullptr);
  registry.UnregisterGraphicClass("TTestGraphic");
  EXPECT_EQ(registry.FindGraphicClass("TTestGraphic"), nullptr);
  EXPECT_NE(registry.FindGraphicClass("TBitmap"), nullptr);
}

// A picture has no ordinary properties and exactly one extra property, Data, of block kind.
// HasData follows whether a payload is present, and WriteBlock writes back the exact block
// ReadBlock read.
TEST(PictureStreaming, DataPropertyReadsAndWritesTheBlock) {
  TPicture picture;
  EXPECT_TRUE(picture.Properties().empty());
  const auto& extra = picture.ExtraProperties();
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].Name, "Data");
  EXPECT_EQ(extra[0].Kind, TExtraPropertyKind::Block);
  EXPECT_FALSE(extra[0].HasData(picture));

  TMemoryStream in(SmallBitmapBlock());
  extra[0].ReadBlock(picture, in);
  EXPECT_TRUE(extra[0].HasData(picture));
  EXPECT_EQ(picture.Width(), 2);
  TMemoryStream out;
  extra[0].WriteBlock(picture, out);
  EXPECT_EQ(out.Bytes(), SmallBitmapBlock());
}

// The seeds of the payload fuzz target are small blocks of every class made
// by the fixtures here. With TESSARO_WRITE_PAYLOAD_SEEDS set, this test
// writes them into fuzz/corpus/payload; otherwise it checks that the folder
// holds exactly them and that each decodes.
std::map<std::string, Bytes> PayloadSeeds() {
  // The map's keys are the seed file names, so the folder's contents can be recreated from these
  // fixtures alone.
  std::map<std::string, Bytes> seeds;
  fixtures::Bmp pal8;
  pal8.Width = 3;
  pal8.BitCount = 8;
  pal8.ClrUsed = 4;
  pal8.Table.assign(16, 0x55);
  pal8.Pixels = {0, 1, 3, 0};
  seeds["bitmap_8bit"] = fixtures::BitmapBlock(pal8);
  fixtures::Bmp v4;
  v4.HeaderSize = 108;
  v4.Width = 2;
  v4.Height = -2;
  v4.BitCount = 32;
  v4.Compression = 3;
  v4.Masks[0] = 0xFF0000;
  v4.Masks[1] = 0xFF00;
  v4.Masks[2] = 0xFF;
  v4.Pixels.assign(16, 0x80);
  seeds["bitmap_bitfields_v4"] = fixtures::BitmapBlock(v4);
  fixtures::Bmp core;
  core.HeaderSize = 12;
  core.Width = 9;
  core.BitCount = 1;
  core.Table = {0, 0, 0, 255, 255, 255};
  core.Pixels = {0xAA, 0x80, 0, 0};
  seeds["bitmap_core_1bit"] = fixtures::BitmapBlock(core);
  fixtures::Bmp rle8;
  rle8.Width = 4;
  rle8.Height = 2;
  rle8.BitCount = 8;
  rle8.Compression = 1;
  rle8.ClrUsed = 2;
  rle8.Table.assign(8, 0x33);
  rle8.Pixels = {0x04, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00,
                 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01};
  seeds["bitmap_rle8"] = fixtures::BitmapBlock(rle8);
  fixtures::Bmp rle4 = rle8;
  rle4.BitCount = 4;
  rle4.Compression = 2;
  rle4.Pixels = {0x03, 0x10, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0x00, 0x01};
  seeds["bitmap_rle4"] = fixtures::BitmapBlock(rle4);
  fixtures::Bmp rgb16;
  rgb16.Width = 2;
  rgb16.BitCount = 16;
  rgb16.Pixels = {0x1F, 0x00, 0xE0, 0x7F};
  seeds["bitmap_16bit"] = fixtures::BitmapBlock(rgb16);
  // A TBitmap block whose payload is four zero bytes, the empty bitmap form also used in the copy
  // test.
  seeds["bitmap_empty"] = {7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0, 0, 0, 0};
  fixtures::Bmp gap;  // pixels at the offset, past a gap after the table
  gap.Width = 4;
  gap.BitCount = 8;
  gap.ClrUsed = 2;
  gap.Table = {0, 0, 0, 0, 255, 255, 255, 0};
  gap.Gap = {5, 6};
  gap.Pixels = {1, 0, 1, 0};
  seeds["bitmap_pixel_offset_gap"] = fixtures::BitmapBlock(gap);
  fixtures::Bmp coreShort;  // room for 2 of 256 triples
  coreShort.HeaderSize = 12;
  coreShort.Width = 4;
  coreShort.BitCount = 8;
  coreShort.Table = {0, 0, 0, 255, 255, 255};
  coreShort.Pixels = {1, 0, 1, 0};
  seeds["bitmap_core_short_table"] = fixtures::BitmapBlock(coreShort);
  fixtures::Bmp longTable;  // 300 colours above 8 bits
  longTable.BitCount = 24;
  longTable.ClrUsed = 300;
  longTable.Table.assign(300 * 4, 0x11);
  longTable.Pixels = {0x30, 0x20, 0x10, 0};
  seeds["bitmap_24bit_long_table"] = fixtures::BitmapBlock(longTable);

  const Bytes dib1 = fixtures::IconDib(2, 2, 1, {0, 0, 0, 0, 255, 255, 255, 0},
                                       {0x40, 0, 0, 0, 0x80, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0, 0, 0});
  const Bytes dib32 = fixtures::IconDib(1, 1, 32, {}, {1, 2, 3, 0x80}, {0, 0, 0, 0});
  seeds["icon_two_entries"] = fixtures::Block(
      "TIcon", fixtures::IconFile({{2, 2, 2, 0, 1, dib1}, {1, 1, 0, 0, 32, dib32}}));
  seeds["icon_type0"] = fixtures::Block("TIcon", fixtures::IconFile({}, 0));
  seeds["icon_png_entry"] = fixtures::Block(
      "TIcon", fixtures::IconFile(
                   {{4, 4, 0, 0, 32, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}}}));

  // Four bytes, the same empty metafile payload as in the copy test.
  seeds["metafile_empty"] = fixtures::Block("TMetafile", {4, 0, 0, 0});
  seeds["metafile_enhanced"] =
      fixtures::Block("TMetafile", fixtures::MetafilePayload(fixtures::Emf{}.File()));
  seeds["metafile_placeable"] = fixtures::Block(
      "TMetafile", fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 1440, 720, 1440)));
  // A class name that is not registered, so reading it gives an empty picture without throwing.
  seeds["unknown_class"] = fixtures::Block("TGraphic", {1, 2, 3});
  return seeds;
}

// With the variable set, the seeds are written first and then checked, so one run both updates and
// verifies the folder. Every file in the folder must be a known seed with identical bytes that
// reads without throwing. The file count must equal the seed count, so no seed is missing.
TEST(PayloadFuzzSeeds, FolderHoldsTheFixtureBlocksAndEachDecodes) {
  const std::filesystem::path dir =
      std::filesystem::path(TESSARO_SOURCE_DIR) / "fuzz/corpus/payload";
  const auto seeds = PayloadSeeds();
  if (std::getenv("TESSARO_WRITE_PAYLOAD_SEEDS")) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, block] : seeds) testing::WriteFileBytes(dir / name, block);
  }
  size_t files = 0;
  // directory_iterator throws if the folder does not exist, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const auto seed = seeds.find(entry.path().filename().string());
    ASSERT_NE(seed, seeds.end()) << "a seed the fixtures do not make";
    EXPECT_EQ(testing::ReadFileBytes(entry.path()), seed->second);
    TPicture picture;
    EXPECT_NO_THROW(Read(picture, seed->second));
  }
  EXPECT_EQ(files, seeds.size());
}

}  // namespace
}  // namespace tessaro
