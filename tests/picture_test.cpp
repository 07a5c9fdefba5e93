// TPicture: the Data block, class lookup in the registry, failures that leave
// the picture as it was, copies that share images, and the Data property.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Exception.h"
#include "Graphics.h"
#include "Icon.h"
#include "Metafile.h"
#include "PayloadFixtures.h"

namespace tessaro {
namespace {

using fixtures::Bytes;

Bytes Write(const TPicture& picture) {
  TMemoryStream out;
  picture.WritePayload(out);
  return out.Bytes();
}

void Read(TPicture& picture, const Bytes& block) {
  TMemoryStream stream(block);
  picture.ReadPayload(stream);
}

Bytes SmallBitmapBlock() {
  fixtures::Bmp bmp;
  bmp.Width = 2;
  bmp.ImageSize = 8;  // in the form this program writes
  bmp.Pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  return fixtures::BitmapBlock(bmp);
}

TEST(PictureDataBlock, UnknownClassNamesEmptyThePictureWithoutReadingFurther) {
  const Bytes names[] = {
      fixtures::Block("tbitmap", {0xFF, 0xFF}),
      fixtures::Block("", {0xFF}),
      fixtures::Block("TGraphic", {}),
      fixtures::Block("TPicture", {1, 2, 3}),
      fixtures::Block(std::string(64, 'T'), {0}),   // longer than any name that is written
      fixtures::Block(std::string(255, 'x'), {}),
  };
  for (const Bytes& block : names) {
    SCOPED_TRACE(block[0]);
    TPicture picture;
    Read(picture, SmallBitmapBlock());
    ASSERT_TRUE(picture.HasPayload());
    EXPECT_NO_THROW(Read(picture, block));
    EXPECT_FALSE(picture.HasPayload());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_TRUE(Write(picture).empty());
  }
}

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

TEST(PictureCopy, CopiesWriteTheSourceBlockAndShareTheImage) {
  fixtures::Emf emf;
  const Bytes blocks[] = {
      SmallBitmapBlock(),
      Bytes{7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0, 0, 0, 0},
      fixtures::Block("TIcon", fixtures::IconFile({}, 1, {1, 2, 3})),
      fixtures::Block("TMetafile", fixtures::MetafilePayload(emf.File())),
      fixtures::Block("TMetafile", fixtures::MetafilePayload(fixtures::PlaceableFile(0, 0, 100, 50, 1000))),
      fixtures::Block("TMetafile", {4, 0, 0, 0}),
  };
  for (const Bytes& block : blocks) {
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

TEST(PictureCopy, ImageOutlivesTheSourcePicture) {
  auto source = std::make_unique<TPicture>();
  Read(*source, SmallBitmapBlock());
  TPicture copy;
  copy.CopyFrom(source.get());
  const std::weak_ptr<TBitmapImage> image = dynamic_cast<const TBitmap&>(*copy.Graphic()).Image();
  source.reset();
  EXPECT_FALSE(image.expired());
  EXPECT_EQ(Write(copy), SmallBitmapBlock());
  copy.CopyFrom(static_cast<const TPicture*>(nullptr));
  EXPECT_TRUE(image.expired());
}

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

}  // namespace
}  // namespace tessaro
