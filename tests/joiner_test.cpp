// The joining logic against a view that records every call.
#include "Joiner.h"

#include <gtest/gtest.h>

#include <climits>
#include <variant>

#include "Bitmap.h"
#include "Exception.h"
#include "FakeGraphic.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace tessaro {
namespace {

using testing::BitmapBlock;
using testing::LoadPicture;
using testing::MessageBoxRecorder;
using testing::TempDir;

// Records what the joining logic tells the window, and keeps the state a
// window would show.
class RecordingView : public TJoinerView {
 public:
  // Names in the order AddName received them; NameCount reports their number.
  std::vector<std::string> names;
  std::vector<std::string> calls;  // in order, e.g. "step", "visible 1", "panel 3"
  // Text per status panel, indexed 0 to 3; SetPanelText writes the entry without a range check.
  std::string panels[4];
  // Starts true, so a test can tell that the joiner hid the bar.
  bool progressVisible = true;
  // The bar's current position, as the last SetProgressPosition or StepProgress left it.
  int32_t position = 0;
  std::vector<int32_t> positions;  // the bar's position after each step
  // Stays -1 until ShowPicture is called, so a picture reporting 0 can be told apart from no call
  // at all.
  int32_t shownWidth = -1, shownHeight = -1;
  bool shownEmpty = false;

  void AddName(const std::string& name) override {
    names.push_back(name);
    calls.push_back("name");
  }
  int32_t NameCount() const override { return static_cast<int32_t>(names.size()); }
  void SetProgressVisible(bool visible) override {
    progressVisible = visible;
    calls.push_back(visible ? "show" : "hide");
  }
  void SetProgressPosition(int32_t p) override {
    position = p;
    calls.push_back("position " + std::to_string(p));
  }
  // Steps as the window's bar does: by 10, starting over at 0 past 100.
  void StepProgress() override {
    // For example, 90 steps to 100, and then 100 + 10 = 110 is past 100, so the bar goes back to
    // 0.
    position = position + 10 > 100 ? 0 : position + 10;
    positions.push_back(position);
    calls.push_back("step");
  }
  void SetPanelText(int32_t panel, const std::string& text) override {
    panels[panel] = text;
    calls.push_back("panel " + std::to_string(panel));
  }
  void ShowPicture(const TPicture& picture) override {
    shownWidth = picture.Width();
    shownHeight = picture.Height();
    shownEmpty = picture.Empty();
    calls.push_back("picture");
  }
  // Counts the recorded calls equal to the given string, such as Count("step").
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

// Describes one item to write into a test list file.
struct ItemPlan {
  std::string name;
  int32_t width = 4, height = 3;          // 0 x 0: no picture data at all
  int32_t tileWidth = 0, tileHeight = 0;  // 0: keep the loaded default
  // Written into the item as given, together with the colour and the file path below.
  bool transparent = false;
  TColor color = 0;
  std::string filepath;
};

// Writes the planned items to dir/file as an image list and returns the full path.
std::filesystem::path WriteList(const TempDir& dir, const std::string& file,
                                const std::vector<ItemPlan>& plans) {
  TOmegaImageList list;
  for (const ItemPlan& plan : plans) {
    TImageListItem& item = list.ImageList().Add();
    item.SetName(plan.name);
    // With a 0 x 0 plan the picture is never loaded, which is how a test gets an item with no
    // picture data.
    if (plan.width > 0 || plan.height > 0)
      LoadPicture(item.Picture(), BitmapBlock(plan.width, plan.height));
    // Loaded pictures leave the pixel size 0, so a tile size of anything but 0 stores fine.
    if (plan.tileWidth) item.SetTileWidth(plan.tileWidth);
    if (plan.tileHeight) item.SetTileHeight(plan.tileHeight);
    // Set for every plan, so the defaults (false, 0, empty path) are written too.
    item.SetTransparent(plan.transparent);
    item.SetTransparentColor(plan.color);
    item.SetFilepath(plan.filepath);
  }
  const auto path = dir / file;
  list.ImageList().SaveToFile(path);
  return path;
}

// The fixed start of the count panel's text; the tests append the count in decimal.
const std::string kCount = "Ilo\x9c\xe6 plik\xf3w: ";

// Each test gets a fresh temporary folder, a recording view and a joiner bound to that view.
class JoinerTest : public ::testing::Test {
 protected:
  TempDir dir_;
  RecordingView view_;
  // Declared after view_, so the view exists before the joiner is built with it and is destroyed
  // after the joiner.
  TJoiner joiner_{view_};
  // The joiner's working list, which each add appends to.
  TImageListCollection& working() { return joiner_.WorkingList().ImageList(); }
};

TEST_F(JoinerTest, AddingAFileTwiceAppendsItsPicturesInOrder) {
  // The designated initializers leave every other field at its default: a 4 x 3 picture, no tile
  // size, not transparent.
  const auto path = WriteList(dir_, "three.oil", {{.name = "a"}, {.name = "b"}, {.name = "c"}});
  joiner_.AddFile(path);
  EXPECT_EQ(view_.names, (std::vector<std::string>{"a", "b", "c"}));
  // The panel shows the size of the whole working list, 3 after the first add and 6 after the
  // second, not the item count of one file.
  EXPECT_EQ(view_.panels[3], kCount + "3");
  EXPECT_FALSE(view_.progressVisible);
  joiner_.AddFile(path);
  EXPECT_EQ(view_.names, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
  EXPECT_EQ(view_.panels[3], kCount + "6");
  ASSERT_EQ(working().Count(), 6);
  // The view's names and the working items stay paired entry by entry.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(working().Items(i).Name(), view_.names[i]);
  // An add touches neither the readouts nor the image view.
  EXPECT_EQ(view_.panels[0], "");
  EXPECT_EQ(view_.Count("picture"), 0);
}

TEST_F(JoinerTest, CopiedItemsKeepTheirTilesAndDropTheirPath) {
  // A 100 x 50 picture cut into 32 x 16 tiles, transparent and with a file path.
  const auto path = WriteList(dir_, "tiles.oil",
                              {{.name = "t",
                                .width = 100,
                                .height = 50,
                                .tileWidth = 32,
                                .tileHeight = 16,
                                .transparent = true,
                                .color = 0xFF00FF,
                                .filepath = "C:\\x.bmp"}});
  joiner_.AddFile(path);
  ASSERT_EQ(working().Count(), 1);
  TImageListItem& item = working().Items(0);
  EXPECT_EQ(item.TileWidth(), 32);
  EXPECT_EQ(item.TileHeight(), 16);
  EXPECT_EQ(item.ImageWidth(), 100);
  EXPECT_EQ(item.ImageHeight(), 50);
  // 3 columns and 3 rows: 100 / 32 and 50 / 16 each give 3 once the remainder is dropped.
  EXPECT_EQ(item.Columns(), 3);
  EXPECT_EQ(item.Rows(), 3);
  // 128 and 64 are the smallest powers of two that are at least 100 and 50.
  EXPECT_EQ(item.TextureWidth(), 128);
  EXPECT_EQ(item.TextureHeight(), 64);
  EXPECT_TRUE(item.Transparent());
  EXPECT_EQ(item.TransparentColor(), 0xFF00FF);
  // The copy drops the source's path, and a list saved and read back still shows it empty.
  EXPECT_EQ(item.Filepath(), "");
  // The copied item has no device assigned.
  EXPECT_FALSE(item.Device().Assigned());

  const auto saved = dir_ / "saved.oil";
  joiner_.SaveList(saved);
  TOmegaImageList back;
  back.ImageList().LoadFromFile(saved);
  ASSERT_EQ(back.ImageList().Count(), 1);
  EXPECT_EQ(back.ImageList().Items(0).Filepath(), "");
}

TEST_F(JoinerTest, ProgressStepsOncePerPictureAndWrapsPastOneHundred) {
  // Twelve identical 4 x 3 items, enough to step the bar past 100 once.
  std::vector<ItemPlan> twelve(12, ItemPlan{.name = "p"});
  joiner_.AddFile(WriteList(dir_, "twelve.oil", twelve));
  EXPECT_EQ(view_.Count("step"), 12);
  EXPECT_EQ(view_.calls.front(), "show");
  EXPECT_EQ(view_.calls[1], "position 0");
  // The final two calls are always "hide" and then "panel 3".
  EXPECT_EQ(view_.calls[view_.calls.size() - 2], "hide");
  EXPECT_EQ(view_.calls.back(), "panel 3");
  // Each entry comes before its step: name, step, name, step, ...
  for (size_t i = 2; i + 2 < view_.calls.size(); i += 2) {
    EXPECT_EQ(view_.calls[i], "name");
    EXPECT_EQ(view_.calls[i + 1], "step");
  }
  // The bar starts at 0 and the eleventh step passes 100, so it starts over.
  const std::vector<int32_t> expected = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10};
  EXPECT_EQ(view_.positions, expected);
}

TEST_F(JoinerTest, EmptyOrDamagedFilesStillRewriteTheCount) {
  // A list file with no items at all.
  const auto empty = WriteList(dir_, "empty.oil", {});
  const auto damaged = dir_ / "damaged.oil";
  // A few bytes that do not form a readable list.
  testing::WriteFileBytes(damaged, {0xFF, 0x0A, 0x00, 'X', 0x00});
  // Collects the message boxes shown while it exists.
  MessageBoxRecorder boxes;
  for (const auto& path : {empty, damaged}) {
    // Cleared so that each round shows the panel was written again.
    view_.panels[3].clear();
    joiner_.AddFile(path);
    EXPECT_EQ(view_.panels[3], kCount + "0") << path;
    EXPECT_FALSE(view_.progressVisible);
  }
  // Only the damaged file raises a box; the empty file reads without complaint.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // The bar is shown for both files, even though neither of them adds an entry.
  EXPECT_EQ(view_.Count("show"), 2);
}

TEST_F(JoinerTest, DamagedFileAddsWhatWasReadBeforeTheDamage) {
  const auto path = WriteList(dir_, "cut.oil", {{.name = "first"}, {.name = "second"}});
  auto bytes = testing::ReadFileBytes(path);
  bytes.resize(bytes.size() - 30);  // cut inside the second item
  testing::WriteFileBytes(path, bytes);
  // Collects the box that reports the damage.
  MessageBoxRecorder boxes;
  joiner_.AddFile(path);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  ASSERT_EQ(view_.names.size(), 2u);  // the second item was made before the damage
  EXPECT_EQ(view_.names[0], "first");
  // The working list also keeps both items, in step with the view.
  EXPECT_EQ(working().Count(), 2);
}

TEST_F(JoinerTest, FileThatCannotBeOpenedChangesNothing) {
  joiner_.AddFile(WriteList(dir_, "one.oil", {{.name = "a"}}));
  // The number of calls after the first add; the failed add must not add any.
  const auto calls = view_.calls.size();
  const auto missing = dir_ / "missing.oil";
  try {
    joiner_.AddFile(missing);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.string());
  }
  // The open fails before any view call, so the bar is never even shown.
  EXPECT_EQ(view_.calls.size(), calls);
  EXPECT_EQ(working().Count(), 1);
}

TEST_F(JoinerTest, ZeroSizedPictureEndsTheAddAndKeepsEntriesPaired) {
  // An empty bitmap reports 0 x 0: its copy fails with "Division by zero".
  TOmegaImageList list;
  TImageListItem& good = list.ImageList().Add();
  good.SetName("good");
  LoadPicture(good.Picture(), BitmapBlock(2, 2));
  TImageListItem& zero = list.ImageList().Add();
  zero.SetName("zero");
  // The "zero" item's picture reports a size of 0 x 0.
  LoadPicture(zero.Picture(), testing::DataBlock("TBitmap", {0, 0, 0, 0}));
  // A third item, which the add never reaches.
  list.ImageList().Add().SetName("never");
  const auto path = dir_ / "zero.oil";
  list.ImageList().SaveToFile(path);

  // A marker that shows whether the count panel gets rewritten.
  view_.panels[3] = "before";
  try {
    joiner_.AddFile(path);
    FAIL();
  } catch (const EDivByZero& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  // The failing item's name never reaches the view, so the names and the working items stay
  // paired.
  EXPECT_EQ(view_.names, (std::vector<std::string>{"good"}));
  EXPECT_EQ(working().Count(), 1);  // the half-copied item did not stay
  // The add stops before hiding the bar, which stays visible at 10, one step for the good item.
  EXPECT_TRUE(view_.progressVisible);
  EXPECT_EQ(view_.position, 10);
  EXPECT_EQ(view_.panels[3], "before");
}

TEST_F(JoinerTest, ItemWithoutPictureDataIsCopiedAndShowsNothing) {
  // One item with an empty name and no picture data.
  joiner_.AddFile(WriteList(dir_, "nopic.oil", {{.name = "", .width = 0, .height = 0}}));
  ASSERT_EQ(view_.names, (std::vector<std::string>{""}));
  ASSERT_EQ(working().Count(), 1);
  joiner_.ShowImage(0);
  EXPECT_TRUE(view_.shownEmpty);
  EXPECT_EQ(view_.shownWidth, 0);
  EXPECT_EQ(view_.shownHeight, 0);
  EXPECT_EQ(view_.panels[0], "Width :0 Height :0");
  // With no tile size stored, the readout shows 1 x 1.
  EXPECT_EQ(view_.panels[1], "TileWidth :1 TileHeight :1");
}

TEST_F(JoinerTest, ShowImageWritesTheThreeReadouts) {
  joiner_.AddFile(WriteList(dir_, "show.oil",
                            {{.name = "m",
                              .width = 64,
                              .height = 48,
                              .tileWidth = 32,
                              .tileHeight = 16,
                              .transparent = true,
                              .color = 16711935},
                             {.name = "s", .transparent = true, .color = INT32_MIN + 0x0F},
                             {.name = "n", .transparent = false, .color = 255}}));
  // Items 0 to 2 were written as planned; index 3 is past the end.
  joiner_.ShowImage(0);
  EXPECT_EQ(view_.shownWidth, 64);
  EXPECT_EQ(view_.shownHeight, 48);
  EXPECT_EQ(view_.panels[0], "Width :64 Height :48");
  EXPECT_EQ(view_.panels[1], "TileWidth :32 TileHeight :16");
  EXPECT_EQ(view_.panels[2], "Transparent : TRUE; Kolor: 16711935");
  joiner_.ShowImage(1);
  // The colour is printed as a signed decimal: INT32_MIN + 15 is -2147483633.
  EXPECT_EQ(view_.panels[2], "Transparent : TRUE; Kolor: -2147483633");
  joiner_.ShowImage(2);
  // Without transparency the readout leaves the colour out.
  EXPECT_EQ(view_.panels[2], "Transparent : FALSE");
  // An index past the end of the list throws EListError.
  EXPECT_THROW(joiner_.ShowImage(3), EListError);
}

TEST_F(JoinerTest, SavingAnEmptyListWritesTheEmptyFile) {
  const auto path = dir_ / "empty.oil";
  joiner_.SaveList(path);
  // Saving writes a file even when the working list is empty, and its size is fixed.
  EXPECT_EQ(testing::ReadFileBytes(path).size(), 78u);
}

TEST_F(JoinerTest, CopiesOfAWorkingItemShareItsImageInsteadOfCopyingPixels) {
  // An add loads the file into a temporary list of its own, so its working
  // item holds a different image object from this separately loaded list;
  // what is shared is between copies: a picture copied from the working item
  // points at the working item's image instead of copying its pixels.
  const auto path = WriteList(dir_, "share.oil", {{.name = "a", .width = 8, .height = 8}});
  TOmegaImageList source;
  source.ImageList().LoadFromFile(path);
  const auto* sourceBitmap =
      dynamic_cast<const TBitmap*>(source.ImageList().Items(0).Picture().Graphic());
  ASSERT_NE(sourceBitmap, nullptr);

  joiner_.AddFile(path);
  const auto* joined = dynamic_cast<const TBitmap*>(working().Items(0).Picture().Graphic());
  ASSERT_NE(joined, nullptr);
  // The temporary list of the add is gone: only the working item holds its image.
  EXPECT_EQ(joined->Image().use_count(), 1);

  TPicture copy;
  copy.CopyFrom(&working().Items(0).Picture());
  const auto* copied = dynamic_cast<const TBitmap*>(copy.Graphic());
  ASSERT_NE(copied, nullptr);
  // The pointers are equal, so the copy shares the working item's image, and the use count rises
  // to 2.
  EXPECT_EQ(copied->Image().get(), joined->Image().get());
  EXPECT_EQ(joined->Image().use_count(), 2);
  EXPECT_NE(sourceBitmap->Image().get(), joined->Image().get());  // a separate load
}

}  // namespace
}  // namespace tessaro
