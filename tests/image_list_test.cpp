// The in-memory image list: items, their tiling and texture rules, the
// collection and the owning component.
#include <gtest/gtest.h>

#include "Exception.h"
#include "FakeGraphic.h"
#include "OmegaImageList.h"

namespace tessaro {
namespace {

using testing::FakePicture;

// Each test gets a fresh list with one item; list_ is declared first so it exists before item_
// binds to the item it adds.
class ImageListItemTest : public ::testing::Test {
 protected:
  TOmegaImageList list_;
  TImageListItem& item_ = list_.ImageList().Add();
};

TEST_F(ImageListItemTest, NewItemHasOneByOneTilesAndNothingElse) {
  EXPECT_EQ(item_.TileWidth(), 1);
  EXPECT_EQ(item_.TileHeight(), 1);
  EXPECT_EQ(item_.Columns(), 0);
  EXPECT_EQ(item_.Rows(), 0);
  EXPECT_EQ(item_.ImageWidth(), 0);
  EXPECT_EQ(item_.ImageHeight(), 0);
  EXPECT_EQ(item_.StoredTextureWidth(), 0);
  EXPECT_EQ(item_.StoredTextureHeight(), 0);
  EXPECT_TRUE(item_.Picture().Empty());
  EXPECT_EQ(item_.TransparentColor(), 0);
  EXPECT_FALSE(item_.Transparent());
  EXPECT_EQ(item_.Name(), "");
  EXPECT_EQ(item_.Filepath(), "");
  EXPECT_EQ(item_.DisplayName(), "");
  EXPECT_EQ(item_.DeviceData(), 0u);
  EXPECT_FALSE(item_.Device().Assigned());
  EXPECT_FALSE(item_.Texture().Assigned());
}

// Texture sides are the smallest powers of two at or above the image size: 100 gives 128 and 40
// gives 64.
TEST_F(ImageListItemTest, PictureSetsSizesTilesAndTexturesOnce) {
  item_.SetPicture(FakePicture(100, 40).get());
  EXPECT_EQ(item_.ImageWidth(), 100);
  EXPECT_EQ(item_.ImageHeight(), 40);
  EXPECT_EQ(item_.TileWidth(), 100);
  EXPECT_EQ(item_.TileHeight(), 40);
  EXPECT_EQ(item_.Columns(), 1);
  EXPECT_EQ(item_.Rows(), 1);
  EXPECT_EQ(item_.StoredTextureWidth(), 128);
  EXPECT_EQ(item_.StoredTextureHeight(), 64);
  EXPECT_EQ(item_.Picture().Width(), 100);

  // Columns divide image width by tile width with truncation: 100 / 32 is 3.
  item_.SetTileWidth(32);
  EXPECT_EQ(item_.Columns(), 3);
  // A tile height of 0 with an image present falls back to the image height, 40.
  item_.SetTileHeight(0);
  EXPECT_EQ(item_.TileHeight(), 40);
  EXPECT_EQ(item_.Rows(), 1);
  // Negative widths are kept and divide toward zero, 100 / -32 giving -3, and a tile wider than
  // the image gives 0 columns.
  item_.SetTileWidth(-32);
  EXPECT_EQ(item_.Columns(), -3);
  item_.SetTileWidth(200);
  EXPECT_EQ(item_.Columns(), 0);

  // A second picture records its size and tiles, but the textures stay.
  item_.SetPicture(FakePicture(300, 300).get());
  EXPECT_EQ(item_.ImageWidth(), 300);
  EXPECT_EQ(item_.TileWidth(), 300);
  EXPECT_EQ(item_.TileHeight(), 300);
  EXPECT_EQ(item_.Columns(), 1);
  EXPECT_EQ(item_.Rows(), 1);
  // Textures are computed once: 300 would need 512, but the first picture's 128 by 64 remain.
  EXPECT_EQ(item_.TextureWidth(), 128);
  EXPECT_EQ(item_.TextureHeight(), 64);

  // No picture at all empties the picture and keeps every number.
  item_.SetPicture(nullptr);
  EXPECT_TRUE(item_.Picture().Empty());
  EXPECT_EQ(item_.ImageWidth(), 300);
  EXPECT_EQ(item_.TileWidth(), 300);
  EXPECT_EQ(item_.Columns(), 1);
}

TEST_F(ImageListItemTest, PictureIsCopiedNotShared) {
  auto source = FakePicture(10, 20);
  item_.SetPicture(source.get());
  EXPECT_NE(item_.Picture().Graphic(), source->Graphic());
  // Clearing the source's graphic leaves the item's own copy untouched.
  source->SetGraphic(nullptr);
  EXPECT_EQ(item_.Picture().Width(), 10);
}

TEST_F(ImageListItemTest, ZeroTileWithoutImageFailsButKeepsTheValue) {
  try {
    // With no image the width to divide is 0, and the tile value is stored before the division
    // fails.
    item_.SetTileWidth(0);
    FAIL() << "expected a division by zero";
  } catch (const EDivByZero& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  EXPECT_EQ(item_.TileWidth(), 0);
  EXPECT_EQ(item_.Columns(), 0);

  EXPECT_THROW(item_.SetTileHeight(0), EDivByZero);
  EXPECT_EQ(item_.TileHeight(), 0);
}

TEST_F(ImageListItemTest, PictureOfZeroSizeFailsAfterRecordingItsSize) {
  // Picture and size are recorded before the column division by zero throws, so the textures are
  // never reached.
  EXPECT_THROW(item_.SetPicture(FakePicture(0, 5).get()), EDivByZero);
  EXPECT_FALSE(item_.Picture().Empty());
  EXPECT_EQ(item_.ImageWidth(), 0);
  EXPECT_EQ(item_.ImageHeight(), 5);
  EXPECT_EQ(item_.StoredTextureWidth(), 0);  // not computed
}

TEST_F(ImageListItemTest, EmptyPictureRecordsZeroSizeAndLeavesTiles) {
  // An empty picture records zero size without dividing, so the tile values set before it stay.
  item_.SetTileWidth(16);
  TPicture empty;
  EXPECT_NO_THROW(item_.SetPicture(&empty));
  EXPECT_TRUE(item_.Picture().Empty());
  EXPECT_EQ(item_.ImageWidth(), 0);
  EXPECT_EQ(item_.ImageHeight(), 0);
  EXPECT_EQ(item_.TileWidth(), 16);
  EXPECT_EQ(item_.TileHeight(), 1);
}

TEST_F(ImageListItemTest, ReadingEitherTextureSizeComputesBoth) {
  // With no image a texture side is the minimum of 2; reading the height stores both sides at
  // once.
  EXPECT_EQ(item_.TextureHeight(), 2);
  EXPECT_EQ(item_.StoredTextureWidth(), 2);
  EXPECT_EQ(item_.TextureWidth(), 2);
}

// A side of 1 is raised to 2, and exact powers of two such as 256 stay as they are.
TEST(TextureSizeTest, IsTheSmallestPowerOfTwoOfAtLeastTwo) {
  const struct {
    int32_t pixels, texture;
  } cases[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {100, 128}, {256, 256}, {257, 512}};
  for (const auto& c : cases) {
    TOmegaImageList list;
    TImageListItem& item = list.ImageList().Add();
    item.SetPicture(FakePicture(c.pixels, c.pixels).get());
    EXPECT_EQ(item.TextureWidth(), c.texture) << c.pixels;
    EXPECT_EQ(item.TextureHeight(), c.texture) << c.pixels;
  }
}

TEST_F(ImageListItemTest, DeviceResourcesAreReleased) {
  auto device = std::make_shared<TRenderResource>();
  auto texture = std::make_shared<TRenderResource>();
  // The last argument is the device data word, cleared along with the device.
  item_.SetDeviceResources(TDeviceRef(device), TTextureRef(texture), 7);
  // false releases the device and its data but leaves the texture; the list-level call with true
  // releases textures too.
  item_.ReleaseDeviceResources(false);
  EXPECT_EQ(item_.DeviceData(), 0u);
  EXPECT_FALSE(item_.Device().Assigned());
  EXPECT_TRUE(item_.Texture().Assigned());
  list_.ReleaseDeviceResources(true);
  EXPECT_FALSE(item_.Texture().Assigned());
  // A use count of 1 means the item no longer holds a reference to the texture.
  EXPECT_EQ(texture.use_count(), 1);
}

TEST_F(ImageListItemTest, GenericAssignIsRefused) {
  TImageListItem& other = list_.ImageList().Add();
  try {
    // Items refuse the generic assign, and SetImageList on another list is refused with the same
    // exception type.
    other.Assign(item_);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TImageListItem to a TImageListItem");
  }
  TOmegaImageList copy;
  EXPECT_THROW(copy.SetImageList(list_.ImageList()), EConvertError);
}

TEST(ImageListCollectionTest, AddIndexClearAndBounds) {
  TOmegaImageList list;
  TImageListCollection& items = list.ImageList();
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
  TImageListItem& a = items.Add();
  TImageListItem& b = items.Add();
  EXPECT_EQ(a.Index(), 0);
  EXPECT_EQ(b.Index(), 1);
  EXPECT_EQ(&items.Items(1), &b);
  // An index below zero and one equal to Count are both out of range, and the message carries the
  // index.
  for (int32_t bad : {-1, 2}) {
    try {
      items.Items(bad);
      FAIL() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
  EXPECT_THROW(items.Items(0), EListError);
}

TEST(OmegaImageListTest, StartsWithItsValuesAndFindsAScreenOfTheSameOwner) {
  TComponent form(nullptr);
  // The list is owned by form, and OmegaScreen looks for screens with that same owner.
  TOmegaImageList list(&form);
  EXPECT_EQ(list.OmegaScreen(), nullptr);
  EXPECT_FLOAT_EQ(list.Values()[0], 0.1f);
  EXPECT_FLOAT_EQ(list.Values()[3], -0.5f);
  EXPECT_FALSE(list.Renderer().Destroyed);
  {
    TOmegaScreen screen(&form);
    EXPECT_EQ(list.OmegaScreen(), &screen);
    // The first screen found stays the answer.
    TOmegaScreen second(&form);
    EXPECT_EQ(list.OmegaScreen(), &screen);  // a second screen changes nothing
  }
  // Both screens are destroyed at the end of the block, and the list then reports none.
  EXPECT_EQ(list.OmegaScreen(), nullptr);  // gone with the screen
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(OmegaImageListTest, DestructionFreesItemsAndTheirResources) {
  auto device = std::make_shared<TRenderResource>();
  {
    TOmegaImageList list;
    list.ImageList().Add().SetDeviceResources(TDeviceRef(device), TTextureRef(), 1);
    // The list's item holds the second reference to the device, and destroying the list drops it.
    EXPECT_EQ(device.use_count(), 2);
  }
  EXPECT_EQ(device.use_count(), 1);
}

}  // namespace
}  // namespace tessaro
