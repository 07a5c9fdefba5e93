// Saving and loading .oil files: the exact bytes, the values a load leaves,
// damaged files and the message box, and safe saving.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "ComponentStream.h"
#include "Exception.h"
#include "FakeGraphic.h"
#include "Files.h"
#include "OmegaImageList.h"
#include "PayloadFixtures.h"
#include "Raster.h"
#include "TestSupport.h"
#include "pngimage.h"

namespace tessaro {
namespace {

using testing::BitmapBlock;
using testing::DataBlock;
using testing::LoadPicture;
using testing::MessageBoxRecorder;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}
void Append(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The 34-byte resource header with its size field, the signature and the root's
// record up to and including the collection tag.
Bytes Prologue(uint32_t size) {
  Bytes b;
  Append(b, {0xFF, 0x0A, 0x00});
  Append(b, "OMEGAIMAGELISTCOLLECTION");
  Append(b, {0x00, 0x30, 0x10, int(size & 0xFF), int(size >> 8 & 0xFF), int(size >> 16 & 0xFF),
             int(size >> 24)});
  Append(b, "TPF0");
  Append(b, {0x1D});
  Append(b, "TImageListCollectionComponent");
  Append(b, {0x00, 0x04});
  Append(b, "List");
  Append(b, {0x0E});
  return b;
}

Bytes Save(TImageListCollection& items) {
  TMemoryStream stream;
  TMemoryStream* ref = &stream;
  items.SaveToStream(ref);
  EXPECT_EQ(stream.Position(), 0u);
  return stream.Bytes();
}

void Load(TImageListCollection& items, const Bytes& bytes) {
  TMemoryStream stream(bytes);
  items.LoadFromStream(stream);
}

TEST(OilFileTest, EmptyListIsTheSeventyEightByteFile) {
  TOmegaImageList list;
  Bytes expected = Prologue(44);
  Append(expected, {0x00, 0x00, 0x00});
  Bytes saved = Save(list.ImageList());
  ASSERT_EQ(saved.size(), 78u);
  EXPECT_EQ(saved, expected);

  MessageBoxRecorder boxes;
  TOmegaImageList loaded;
  loaded.ImageList().Add();
  Load(loaded.ImageList(), saved);
  EXPECT_EQ(loaded.ImageList().Count(), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(OilFileTest, OneItemFileMatchesTheAnnotatedLayoutAndLoadsBack) {
  const Bytes block = DataBlock("TBitmap", {0, 0, 0, 0});  // an empty bitmap, 12 bytes
  const uint32_t n = static_cast<uint32_t>(block.size());
  TOmegaImageList list;
  TImageListItem& item = list.ImageList().Add();
  item.SetName("ball");
  LoadPicture(item.Picture(), block);
  item.SetTileHeight(32);
  item.SetTileWidth(48);
  item.SetTransparentColor(0xFF00FF);
  item.SetTransparent(true);

  Bytes expected = Prologue(141 + n);
  Append(expected, {0x01, 0x04});
  Append(expected, "Name");
  Append(expected, {0x06, 0x04});
  Append(expected, "ball");
  Append(expected, {0x0C});
  Append(expected, "Picture.Data");
  Append(expected, {0x0A, int(n), 0, 0, 0});
  expected.insert(expected.end(), block.begin(), block.end());
  Append(expected, {0x0A});
  Append(expected, "TileHeight");
  Append(expected, {0x02, 0x20, 0x09});
  Append(expected, "TileWidth");
  Append(expected, {0x02, 0x30, 0x10});
  Append(expected, "TransparentColor");
  Append(expected, {0x07, 0x09});
  Append(expected, "clFuchsia");
  Append(expected, {0x0B});
  Append(expected, "Transparent");
  Append(expected, {0x09, 0x00, 0x00, 0x00, 0x00});
  Bytes saved = Save(list.ImageList());
  ASSERT_EQ(saved.size(), 175 + n);
  EXPECT_EQ(saved, expected);

  MessageBoxRecorder boxes;
  TOmegaImageList loaded;
  Load(loaded.ImageList(), saved);
  EXPECT_TRUE(boxes.Boxes().empty());
  ASSERT_EQ(loaded.ImageList().Count(), 1);
  TImageListItem& back = loaded.ImageList().Items(0);
  EXPECT_EQ(back.Name(), "ball");
  EXPECT_EQ(back.TileHeight(), 32);
  EXPECT_EQ(back.TileWidth(), 48);
  EXPECT_EQ(back.TransparentColor(), 0xFF00FF);
  EXPECT_TRUE(back.Transparent());
  EXPECT_EQ(back.Filepath(), "");
  EXPECT_EQ(back.ImageWidth(), 0);
  EXPECT_EQ(back.ImageHeight(), 0);
  EXPECT_EQ(back.Columns(), 0);
  EXPECT_EQ(back.Rows(), 0);
  ASSERT_FALSE(back.Picture().Empty());
  EXPECT_EQ(back.Picture().Graphic()->ClassName(), "TBitmap");
}

TEST(OilFileTest, ValuesWithoutARecordAreLeftOutAndLoadAsNewItemValues) {
  TOmegaImageList list;
  list.ImageList().Add();  // empty name and picture
  TImageListItem& marked = list.ImageList().Add();
  marked.SetTransparentColor(INT32_MIN);  // clScrollBar
  marked.SetTileHeight(INT32_MIN);
  TImageListItem& orange = list.ImageList().Add();
  orange.SetTransparentColor(0x0080FF);
  Bytes saved = Save(list.ImageList());

  // The plain item writes exactly its four ordinal properties.
  Bytes plainItem;
  Append(plainItem, {0x01, 0x0A});
  Append(plainItem, "TileHeight");
  Append(plainItem, {0x02, 0x01, 0x09});
  Append(plainItem, "TileWidth");
  Append(plainItem, {0x02, 0x01, 0x10});
  Append(plainItem, "TransparentColor");
  Append(plainItem, {0x07, 0x07});
  Append(plainItem, "clBlack");
  Append(plainItem, {0x0B});
  Append(plainItem, "Transparent");
  Append(plainItem, {0x08, 0x00});
  ASSERT_GT(saved.size(), 75 + plainItem.size());
  EXPECT_EQ(Bytes(saved.begin() + 75, saved.begin() + 75 + plainItem.size()), plainItem);

  // A colour without a name is an integer: 04 FF 80 00 00.
  const Bytes orangeValue = {0x04, 0xFF, 0x80, 0x00, 0x00};
  EXPECT_NE(std::search(saved.begin(), saved.end(), orangeValue.begin(), orangeValue.end()),
            saved.end());

  TOmegaImageList loaded;
  Load(loaded.ImageList(), saved);
  ASSERT_EQ(loaded.ImageList().Count(), 3);
  const TImageListItem& back = loaded.ImageList().Items(1);
  EXPECT_EQ(back.TransparentColor(), 0);
  EXPECT_EQ(back.TileHeight(), 1);
  EXPECT_EQ(back.TileWidth(), 1);
  EXPECT_EQ(loaded.ImageList().Items(2).TransparentColor(), 0x0080FF);
}

TEST(OilFileTest, ZeroTileHeightEndsTheLoadAtItsItem) {
  TOmegaImageList list;
  for (const char* name : {"one", "two", "three"}) {
    TImageListItem& item = list.ImageList().Add();
    item.SetName(name);
    LoadPicture(item.Picture(), BitmapBlock(4, 3));
  }
  list.ImageList().Items(0).SetTileWidth(2);
  EXPECT_THROW(list.ImageList().Items(1).SetTileHeight(0), EDivByZero);  // stores 0
  Bytes saved = Save(list.ImageList());

  MessageBoxRecorder boxes;
  TOmegaImageList loaded;
  Load(loaded.ImageList(), saved);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const TMessageBoxRequest& box = boxes.Boxes()[0];
  EXPECT_EQ(box.Text, "The stream could not be loaded, either it is corrupt or encrypted!");
  EXPECT_EQ(box.Caption, "Error!");
  EXPECT_EQ(box.Buttons, TMessageButtons::OKCancel);
  EXPECT_EQ(box.Icon, TMessageIcon::None);
  EXPECT_EQ(box.Detail,
            "Error reading TImageListCollectionComponent.List: "
            "Error reading TImageListItem.TileHeight: Division by zero");

  ASSERT_EQ(loaded.ImageList().Count(), 2);
  EXPECT_EQ(loaded.ImageList().Items(0).TileWidth(), 2);
  const TImageListItem& second = loaded.ImageList().Items(1);
  EXPECT_EQ(second.Name(), "two");
  EXPECT_FALSE(second.Picture().Empty());
  EXPECT_EQ(second.TileHeight(), 0);
  EXPECT_EQ(second.TileWidth(), 1);
  EXPECT_EQ(second.TransparentColor(), 0);
  EXPECT_FALSE(second.Transparent());
}

TEST(OilFileTest, DamagedInputEmptiesTheListAndShowsTheBox) {
  Bytes truncated = Prologue(44);  // stops right after the collection tag
  const Bytes headerOnly(truncated.begin(), truncated.begin() + 34);
  Bytes otherResource = Prologue(44);
  Append(otherResource, {0x00, 0x00, 0x00});
  otherResource[3] = 'X';  // another resource name and a wrong size are ignored
  otherResource[30] = 0x99;
  const struct {
    const char* what;
    Bytes bytes;
    size_t boxes;
  } cases[] = {
      {"empty file", {}, 1},
      {"first byte not FF", {0xFE, 0x0A, 0x00, 0x00}, 1},
      {"header only", headerOnly, 1},
      {"cut after the collection tag", truncated, 1},
      {"other resource name and size", otherResource, 0},
  };
  for (const auto& c : cases) {
    MessageBoxRecorder boxes;
    TOmegaImageList list;
    list.ImageList().Add();
    Load(list.ImageList(), c.bytes);
    EXPECT_EQ(list.ImageList().Count(), 0) << c.what;
    EXPECT_EQ(boxes.Boxes().size(), c.boxes) << c.what;
  }
}

TEST(OilFileTest, LoadReadsFromTheStartWhateverThePosition) {
  TOmegaImageList list;
  list.ImageList().Add().SetName("x");
  TMemoryStream stream(Save(list.ImageList()));
  stream.SetPosition(17);
  TOmegaImageList loaded;
  loaded.ImageList().LoadFromStream(stream);
  ASSERT_EQ(loaded.ImageList().Count(), 1);
  EXPECT_EQ(loaded.ImageList().Items(0).Name(), "x");
}

TEST(OilFileTest, FilesRoundTripAndMissingFilesLeaveTheList) {
  TempDir dir;
  TOmegaImageList list;
  TImageListItem& item = list.ImageList().Add();
  item.SetName("Zapisz list\xea");  // Windows-1250 bytes travel unchanged
  item.SetFilepath("C:\\gfx\\a.bmp");
  LoadPicture(item.Picture(), BitmapBlock(5, 2));
  item.SetTileWidth(-3);
  item.SetTransparentColor(INT32_MIN + 15);  // clBtnFace
  const auto path = dir / "list.oil";
  list.ImageList().SaveToFile(path);

  TOmegaImageList loaded;
  loaded.ImageList().LoadFromFile(path);
  ASSERT_EQ(loaded.ImageList().Count(), 1);
  const TImageListItem& back = loaded.ImageList().Items(0);
  EXPECT_EQ(back.Name(), item.Name());
  EXPECT_EQ(back.Filepath(), item.Filepath());
  EXPECT_EQ(back.TileWidth(), -3);
  EXPECT_EQ(back.TransparentColor(), INT32_MIN + 15);
  TMemoryStream a, b;
  item.Picture().WritePayload(a);
  back.Picture().WritePayload(b);
  EXPECT_EQ(a.Bytes(), b.Bytes());

  const auto missing = dir / "missing.oil";
  try {
    loaded.ImageList().LoadFromFile(missing);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.string());
  }
  EXPECT_EQ(loaded.ImageList().Count(), 1);
}

// Items whose pictures span many pages: the load gives back the file's pages
// item by item as it passes them, and every picture must still read whole.
TEST(OilFileTest, LargeFileLoadsEveryPictureWholeWhileItsPagesAreGivenBack) {
  TempDir dir;
  TOmegaImageList list;
  const int kSides[] = {1, 700, 7, 650, 64, 600};
  for (int side : kSides) {
    TImageListItem& item = list.ImageList().Add();
    item.SetName("side" + std::to_string(side));
    LoadPicture(item.Picture(), BitmapBlock(side, side + 3));
    item.SetTileWidth(side);
  }
  const auto path = dir / "large.oil";
  list.ImageList().SaveToFile(path);
  ASSERT_GT(std::filesystem::file_size(path), 3u << 20);

  MessageBoxRecorder boxes;
  TOmegaImageList loaded;
  loaded.ImageList().LoadFromFile(path);
  EXPECT_TRUE(boxes.Boxes().empty());
  ASSERT_EQ(loaded.ImageList().Count(), list.ImageList().Count());
  for (int32_t i = 0; i < list.ImageList().Count(); ++i) {
    const TImageListItem& item = list.ImageList().Items(i);
    const TImageListItem& back = loaded.ImageList().Items(i);
    EXPECT_EQ(back.Name(), item.Name());
    EXPECT_EQ(back.TileWidth(), item.TileWidth());
    TMemoryStream a, b;
    item.Picture().WritePayload(a);
    back.Picture().WritePayload(b);
    EXPECT_EQ(a.Bytes(), b.Bytes()) << "item " << i;
  }
  // Saving what was loaded gives the file's bytes again.
  const auto again = dir / "again.oil";
  loaded.ImageList().SaveToFile(again);
  EXPECT_EQ(testing::ReadFileBytes(again), testing::ReadFileBytes(path));
}

// The file read by the load in progress, for the hook below.
std::filesystem::path gShortenedFile;

// Stands for another program that cuts the file short while it is read.
TMemoryStream* ShortenTheFile(TMemoryStream* stream) {
  std::filesystem::resize_file(gShortenedFile, 100);
  return stream;
}

TEST(OilFileTest, FileShortenedWhileItIsReadFailsWithAReadError) {
  TempDir dir;
  TOmegaImageList list;
  for (int i = 0; i < 3; ++i) LoadPicture(list.ImageList().Add().Picture(), BitmapBlock(120, 80));
  gShortenedFile = dir / "shortened.oil";
  list.ImageList().SaveToFile(gShortenedFile);

  MessageBoxRecorder boxes;
  TOmegaImageList loaded;
  loaded.ImageList().Add().SetName("before");
  loaded.ImageList().LoadStreamHook = ShortenTheFile;
  try {
    loaded.ImageList().LoadFromFile(gShortenedFile);
    FAIL() << "the load read a file that was cut short";
  } catch (const EReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Stream read error");
  }
  // Nothing read from the damaged file is kept.
  EXPECT_EQ(loaded.ImageList().Count(), 0);
}

// Sets how many threads encode the pictures of a save while it lives.
class TEncodingThreads {
 public:
  explicit TEncodingThreads(unsigned count) { TComponentStreamWriter::SetEncodingThreads(count); }
  ~TEncodingThreads() { TComponentStreamWriter::SetEncodingThreads(saved_); }
  TEncodingThreads(const TEncodingThreads&) = delete;
  TEncodingThreads& operator=(const TEncodingThreads&) = delete;

 private:
  unsigned saved_ = TComponentStreamWriter::EncodingThreads();
};

// What a save leaves in a stream that held other bytes before, and the
// failure it ends with, if any.
struct TSaveOutcome {
  Bytes Written;
  std::string Failure;
};

TSaveOutcome SaveOver(TImageListCollection& items, unsigned threads) {
  TEncodingThreads setting(threads);
  TMemoryStream stream(Bytes(300000, 0xA5));  // longer than any list below
  TMemoryStream* ref = &stream;
  TSaveOutcome outcome;
  try {
    items.SaveToStream(ref);
  } catch (const Exception& e) {
    outcome.Failure = e.what();
  }
  outcome.Written = stream.Bytes();
  return outcome;
}

// The bytes of a save, and where it stops when a picture cannot be encoded,
// are the same whatever the number of threads that encode the pictures.
TEST(OilFileTest, SavedBytesDoNotDependOnTheNumberOfEncodingThreads) {
  TOmegaImageList list;
  for (int i = 0; i < 40; ++i) {
    TImageListItem& item = list.ImageList().Add();
    item.SetName("item" + std::to_string(i));
    if (i % 7 != 3) LoadPicture(item.Picture(), BitmapBlock(1 + i * 5 % 61, 1 + i % 13));
    item.SetTileHeight(i + 1);
  }
  const TSaveOutcome single = SaveOver(list.ImageList(), 1);
  ASSERT_EQ(single.Failure, "");
  for (unsigned threads : {2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    const TSaveOutcome many = SaveOver(list.ImageList(), threads);
    EXPECT_EQ(many.Failure, "");
    EXPECT_TRUE(many.Written == single.Written);
  }

  // Two pictures that cannot be encoded: the first in the list ends the save,
  // after the records before it, wherever the threads were.
  list.ImageList().Items(30).Picture().SetGraphic(
      std::make_unique<testing::FakeGraphic>(1, 1, true));
  list.ImageList().Items(12).Picture().SetGraphic(
      std::make_unique<testing::FakeGraphic>(1, 1, true));
  const TSaveOutcome failedSingle = SaveOver(list.ImageList(), 1);
  ASSERT_EQ(failedSingle.Failure, "encoder failed");
  for (unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    const TSaveOutcome failedMany = SaveOver(list.ImageList(), threads);
    EXPECT_EQ(failedMany.Failure, failedSingle.Failure);
    EXPECT_TRUE(failedMany.Written == failedSingle.Written);
  }
}

// A fake graphic that declares the size of its payload before writing it (as
// bitmaps, icons and metafiles do), honestly or not.
class SizedFakeGraphic : public testing::FakeGraphic {
 public:
  SizedFakeGraphic(bool failEncode, size_t declared = 8)
      : FakeGraphic(2, 3, failEncode), declared_(declared) {}
  std::optional<size_t> EncodedPayloadSize() const override { return declared_; }

 private:
  size_t declared_;
};

// Saves `items` into a stream that holds `before` and gives what the stream
// holds afterwards, and the failure's text.
TSaveOutcome SaveOnto(TImageListCollection& items, unsigned threads, const Bytes& before) {
  TEncodingThreads setting(threads);
  TMemoryStream stream{Bytes(before)};
  TMemoryStream* ref = &stream;
  TSaveOutcome outcome;
  try {
    items.SaveToStream(ref);
  } catch (const std::exception& e) {
    outcome.Failure = e.what();
  }
  outcome.Written = stream.Bytes();
  return outcome;
}

// Data blocks of every graphic class, each written with its size known
// beforehand except the PNG image's.
std::vector<Bytes> BlocksOfEveryClass() {
  using namespace fixtures;
  std::vector<Bytes> blocks;
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    Bmp bmp;
    bmp.Width = 7;
    bmp.Height = 3;
    bmp.BitCount = bits;
    if (bits <= 8) bmp.Table.assign(4u << bits, 0x40);
    bmp.Pixels.assign(static_cast<size_t>((7 * bits + 31) / 32 * 4 * 3), 0x5A);
    blocks.push_back(BitmapBlock(bmp));
  }
  Bmp core;  // a core header with a 3-byte table
  core.HeaderSize = 12;
  core.BitCount = 8;
  core.Width = 5;
  core.Height = 2;
  core.Table.assign(3 * 256, 0x11);
  core.Pixels.assign(16, 0x22);
  blocks.push_back(BitmapBlock(core));
  Bmp fields;  // 16-bit rows with bit fields
  fields.BitCount = 16;
  fields.Compression = 3;
  fields.MasksAfterHeader = true;
  fields.Masks[0] = 0x7C00;
  fields.Masks[1] = 0x03E0;
  fields.Masks[2] = 0x001F;
  fields.Width = 3;
  fields.Height = 2;
  fields.Pixels.assign(16, 0x33);
  blocks.push_back(BitmapBlock(fields));
  Bmp runs;  // run-length rows, kept as they were read
  runs.BitCount = 8;
  runs.Compression = 1;
  runs.Width = 4;
  runs.Height = 1;
  runs.Table.assign(1024, 0x44);
  runs.Pixels = {4, 9, 0, 1};
  blocks.push_back(BitmapBlock(runs));
  blocks.push_back(testing::DataBlock("TBitmap", {0, 0, 0, 0}));  // an empty bitmap
  IconEntry entry;
  entry.Width = 2;
  entry.Height = 2;
  entry.Image = IconDib(2, 2, 32, {}, Bytes(16, 0x55), Bytes(8, 0));
  blocks.push_back(Block("TIcon", IconFile({entry})));
  blocks.push_back(Block("TMetafile", MetafilePayload(Emf().File())));
  blocks.push_back(Block("TMetafile", MetafilePayload(PlaceableFile(0, 0, 100, 50, 1440))));
  TPicture png;
  png.CopyFrom(*TPNGObject::FromRaster(TRaster(3, 2)));
  blocks.push_back(fixtures::WriteBlock(png));
  return blocks;
}

// A picture that declares its payload's size writes exactly that many bytes:
// a writer puts such payloads straight into their places.
TEST(OilFileTest, EveryGraphicClassWritesTheSizeItDeclares) {
  for (const Bytes& block : BlocksOfEveryClass()) {
    std::unique_ptr<TPicture> picture = fixtures::LoadBlock(block);
    SCOPED_TRACE(picture->Graphic()->ClassName());
    const Bytes written = fixtures::WriteBlock(*picture);
    const std::optional<size_t> declared = picture->PayloadSize();
    if (picture->Graphic()->ClassName() == "TPNGObject") {
      EXPECT_FALSE(declared.has_value());
    } else {
      ASSERT_TRUE(declared.has_value());
      EXPECT_EQ(*declared, written.size());
    }
  }
}

// Lists mixing payloads whose size is known beforehand and payloads whose
// size only writing tells, with no failing picture or one at the first, a
// middle or the last block: saved into an empty stream, over longer and over
// shorter content, they leave the same bytes and the same failure whatever
// the number of threads.
TEST(OilFileTest, SavedBytesAndFailuresOfMixedListsDoNotDependOnTheThreads) {
  const std::vector<Bytes> blocks = BlocksOfEveryClass();
  enum class TMix { Sized, Unsized, Mixed };
  enum class TFailing { None, First, Middle, Last };
  for (TMix mix : {TMix::Sized, TMix::Unsized, TMix::Mixed}) {
    for (TFailing failing : {TFailing::None, TFailing::First, TFailing::Middle, TFailing::Last}) {
      for (bool sizedFailure : {false, true}) {
        if (failing == TFailing::None && sizedFailure) continue;
        SCOPED_TRACE(::testing::Message()
                     << "mix " << static_cast<int>(mix) << ", failing " << static_cast<int>(failing)
                     << ", sized failure " << sizedFailure);
        TOmegaImageList list;
        std::vector<int> withData;  // items that write a Data block
        for (int i = 0; i < 30; ++i) {
          TImageListItem& item = list.ImageList().Add();
          item.SetName("item" + std::to_string(i));
          if (i % 9 == 4) continue;  // no picture: no Data block
          withData.push_back(i);
          const Bytes& block = blocks[static_cast<size_t>(i) % blocks.size()];
          if (mix == TMix::Sized)
            LoadPicture(item.Picture(), block == blocks.back() ? BitmapBlock(3, 2) : block);
          else if (mix == TMix::Unsized)
            item.Picture().SetGraphic(std::make_unique<testing::FakeGraphic>(i, i + 1));
          else
            LoadPicture(item.Picture(), block);
        }
        const size_t at = failing == TFailing::First    ? 0
                          : failing == TFailing::Middle ? withData.size() / 2
                                                        : withData.size() - 1;
        if (failing != TFailing::None) {
          TPicture& picture = list.ImageList().Items(withData[at]).Picture();
          if (sizedFailure)
            picture.SetGraphic(std::make_unique<SizedFakeGraphic>(true));
          else
            picture.SetGraphic(std::make_unique<testing::FakeGraphic>(1, 1, true));
        }
        for (const Bytes& before : {Bytes(), Bytes(300000, 0xA5), Bytes(100, 0x5A)}) {
          SCOPED_TRACE(before.size());
          const TSaveOutcome single = SaveOnto(list.ImageList(), 1, before);
          EXPECT_EQ(single.Failure, failing == TFailing::None ? "" : "encoder failed");
          for (unsigned threads : {2u, 3u, 8u, 0u}) {
            SCOPED_TRACE(threads);
            const TSaveOutcome many = SaveOnto(list.ImageList(), threads, before);
            EXPECT_EQ(many.Failure, single.Failure);
            EXPECT_TRUE(many.Written == single.Written);
          }
        }
      }
    }
  }
}

// A picture that writes more or fewer bytes than it declared fails the save
// on several threads where its block would begin, as a picture that cannot
// be written at all does.
TEST(OilFileTest, PayloadOfAnotherSizeThanDeclaredFailsTheSave) {
  for (size_t declared : {7u, 9u}) {
    SCOPED_TRACE(declared);
    TOmegaImageList list;
    for (int i = 0; i < 6; ++i) LoadPicture(list.ImageList().Add().Picture(), BitmapBlock(4, 4));
    list.ImageList().Items(3).Picture().SetGraphic(
        std::make_unique<SizedFakeGraphic>(false, declared));
    const TSaveOutcome wrong = SaveOnto(list.ImageList(), 2, {});
    EXPECT_NE(wrong.Failure, "");
    list.ImageList().Items(3).Picture().SetGraphic(std::make_unique<SizedFakeGraphic>(true));
    const TSaveOutcome failed = SaveOnto(list.ImageList(), 1, {});
    ASSERT_EQ(failed.Failure, "encoder failed");
    EXPECT_TRUE(wrong.Written == failed.Written);
  }
}

TEST(OilFileTest, FailedSaveLeavesThePreviousFileAndNoLeftovers) {
  TempDir dir;
  const auto path = dir / "list.oil";
  TOmegaImageList good;
  good.ImageList().Add().SetName("kept");
  good.ImageList().SaveToFile(path);
  const Bytes before = testing::ReadFileBytes(path);

  TOmegaImageList bad;
  bad.ImageList().Add().Picture().SetGraphic(std::make_unique<testing::FakeGraphic>(1, 1, true));
  EXPECT_THROW(bad.ImageList().SaveToFile(path), EWriteError);
  EXPECT_EQ(testing::ReadFileBytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  const auto unreachable = dir / "no-such-folder" / "x.oil";
  try {
    good.ImageList().SaveToFile(unreachable);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + unreachable.string());
  }
}

}  // namespace
}  // namespace tessaro
