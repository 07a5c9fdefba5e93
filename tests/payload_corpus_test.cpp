// The shared corpus through the picture: every good bitmap, icon, enhanced
// and placeable metafile decodes, draws and encodes, keeping what is kept;
// damaged files decode or fail with a listed failure; drawn bitmaps match an
// independent decoder (Python's PIL) where one is installed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Bitmap.h"
#include "Exception.h"
#include "Graphics.h"
#include "Icon.h"
#include "MemoryPolicy.h"
#include "Metafile.h"
#include "PayloadFixtures.h"
#include "TestSupport.h"

namespace tessaro {
namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;

// Load and Write pass a whole Data block, class name included, through the fixtures, so the tests
// below compare blocks rather than bare files.
std::unique_ptr<TPicture> Load(const Bytes& block) { return fixtures::LoadBlock(block); }
Bytes Write(const TPicture& picture) { return fixtures::WriteBlock(picture); }

// Wraps a raw file as the block a TBitmap is written under; MetafileBlock does the same for
// TMetafile, each through its own payload helper.
Bytes BitmapBlock(const Bytes& file) {
  return fixtures::Block("TBitmap", fixtures::BitmapPayload(file));
}
Bytes MetafileBlock(const Bytes& file) {
  return fixtures::Block("TMetafile", fixtures::MetafilePayload(file));
}

// True for a run-length bitmap. The 32-bit value at offset 14 is the info header size, which must
// be at least 40 for the compression field at offset 30 to exist, and compression 1 or 2 marks
// 8-bit or 4-bit run-length data. The size check of 34 keeps both reads inside the file.
bool IsRunLength(const Bytes& file) {
  return file.size() >= 34 && fixtures::Get32(file, 14) >= 40 &&
         (fixtures::Get32(file, 30) == 1 || fixtures::Get32(file, 30) == 2);
}

// A failure is acceptable when it is one of the payload failures, with its
// exact message.
::testing::AssertionResult ListedFailure(const std::exception& e) {
  // Both the exception class and the exact text must match; the right class with another message,
  // or any other exception class, is reported as unlisted.
  const std::string message = e.what();
  if (dynamic_cast<const EReadError*>(&e) && message == "Stream read error")
    return ::testing::AssertionSuccess();
  if (dynamic_cast<const EOutOfMemory*>(&e) && message == "Out of memory")
    return ::testing::AssertionSuccess();
  if (dynamic_cast<const EInvalidGraphic*>(&e) &&
      (message == "Bitmap image is not valid" || message == "Metafile is not valid" ||
       message == "Icon image is not valid"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unlisted failure: " << message;
}

// The raster must have the picture's reported width and height and exactly four bytes per pixel,
// so a 3 by 2 picture must give 24 bytes.
void ExpectDrawnAtReportedSize(const TPicture& picture) {
  const TRaster r = picture.Graphic()->Draw();
  EXPECT_EQ(r.Width, picture.Width());
  EXPECT_EQ(r.Height, picture.Height());
  EXPECT_EQ(r.Pixels.size(), static_cast<size_t>(r.Width) * r.Height * 4);
}

// Each good bitmap must decode to a non-empty picture and draw at its size. Run-length files must
// be written back as the very block read. Other files may be rewritten in another form, so for
// them the rewrite must be stable and keep the drawn pixels.
TEST(PayloadCorpus, GoodBitmapsDecodeDrawAndRoundTrip) {
  TESSARO_REQUIRE_CORPUS();
  const auto files = testing::CorpusFiles("bmp/good");
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = testing::ReadFileBytes(path);
    const Bytes block = BitmapBlock(file);
    auto picture = Load(block);
    EXPECT_GT(picture->Width(), 0);
    EXPECT_GT(picture->Height(), 0);
    ExpectDrawnAtReportedSize(*picture);
    const Bytes written = Write(*picture);
    if (IsRunLength(file)) {
      EXPECT_EQ(written, block);
    } else {
      // The rewritten form is stable and keeps the pixels.
      auto reread = Load(written);
      EXPECT_EQ(Write(*reread), written);
      EXPECT_EQ(reread->Graphic()->Draw().Pixels, picture->Graphic()->Draw().Pixels);
    }
  }
}

// Decodes every file with PIL into RGBA files in `out`; the result maps a
// file's index to its size, or holds no entry when PIL could not read it.
std::map<size_t, std::pair<int, int>> DecodeWithPil(const std::vector<fs::path>& files,
                                                    const fs::path& out) {
  // The script writes each readable file's RGBA bytes to its index followed by .rgba and prints
  // the index, width and height to standard output. A file PIL fails on prints only to standard
  // error, so it has no line in list.txt.
  std::ofstream(out / "dump.py") << R"(import sys
from PIL import Image
out = sys.argv[1]
for i, path in enumerate(sys.argv[2:]):
    try:
        im = Image.open(path)
        im.load()
        im = im.convert("RGBA")
        with open("%s/%d.rgba" % (out, i), "wb") as f:
            f.write(im.tobytes())
        print(i, im.width, im.height)
    except Exception as e:
        print(i, "error", type(e).__name__, e, file=sys.stderr)
)";
  // Every path is put in single quotes for the shell; standard output goes to list.txt for parsing
  // and errors to errors.txt.
  std::string command =
      "/usr/bin/python3 '" + (out / "dump.py").string() + "' '" + out.string() + "'";
  for (const fs::path& f : files) command += " '" + f.string() + "'";
  command += " > '" + (out / "list.txt").string() + "' 2> '" + (out / "errors.txt").string() + "'";
  std::map<size_t, std::pair<int, int>> decoded;
  // A nonzero exit of the whole script gives an empty map, so every file then counts as unreadable
  // by PIL.
  if (std::system(command.c_str()) != 0) return decoded;
  std::ifstream list(out / "list.txt");
  // Triples are read until the stream fails, so a malformed line ends the list.
  size_t index;
  int w, h;
  while (list >> index >> w >> h) decoded[index] = {w, h};
  return decoded;
}

// Needs both the interpreter at that fixed path and an importable PIL; the import check discards
// its output.
bool PilAvailable() {
  return fs::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import PIL' > /dev/null 2>&1") == 0;
}

// Files PIL cannot read and 4-bit run-length files are skipped with a note; every other file must
// draw at PIL's size with every RGBA byte equal.
TEST(PayloadCorpus, DrawnBitmapsMatchPil) {
  TESSARO_REQUIRE_CORPUS();
  if (!PilAvailable()) GTEST_SKIP() << "/usr/bin/python3 with PIL is not installed";
  const auto files = testing::CorpusFiles("bmp/good");
  testing::TempDir dir;
  const auto decoded = DecodeWithPil(files, dir.path());
  size_t compared = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    auto found = decoded.find(i);
    if (found == decoded.end()) {
      std::cout << "[ NOTE ] PIL cannot read " << files[i].filename() << "; not compared\n";
      continue;
    }
    const Bytes file = testing::ReadFileBytes(files[i]);
    if (IsRunLength(file) && fixtures::Get32(file, 30) == 2) {
      // PIL (9.x) reads the absolute runs of 4-bit run-length bitmaps a byte
      // per pixel; RunLengthFourBitMatchesItsCodes checks this file instead.
      std::cout << "[ NOTE ] " << files[i].filename()
                << ": 4-bit run-length, not compared with PIL\n";
      continue;
    }
    const TRaster r = Load(BitmapBlock(file))->Graphic()->Draw();
    ASSERT_EQ(r.Width, found->second.first);
    ASSERT_EQ(r.Height, found->second.second);
    // The file name is the index PIL printed, which is this file's position in files.
    const Bytes expected = testing::ReadFileBytes(dir / (std::to_string(i) + ".rgba"));
    ASSERT_EQ(expected.size(), r.Pixels.size());
    size_t mismatches = 0;
    // Counts differing bytes instead of stopping at the first, so the failure shows how far the
    // raster is off.
    for (size_t p = 0; p < expected.size(); ++p) mismatches += expected[p] != r.Pixels[p];
    EXPECT_EQ(mismatches, 0u);
    ++compared;
  }
  std::cout << "[ NOTE ] compared " << compared << " of " << files.size() << " bitmaps with PIL\n";
  // At most three good bitmaps may go uncompared.
  EXPECT_GE(compared, files.size() - 3);
}

TEST(PayloadCorpus, BitFieldsWithUnusualMasksDrawLikeThePlainBitmap) {
  TESSARO_REQUIRE_CORPUS();
  // PIL cannot read rgb32bf.bmp; it holds the picture of rgb32.bmp.
  const fs::path dir = testing::CorpusDir() / "bmp/good";
  if (!fs::exists(dir / "rgb32bf.bmp") || !fs::exists(dir / "rgb32.bmp"))
    GTEST_SKIP() << "files absent";
  // Both files must draw to the same width and identical RGBA bytes.
  const TRaster bitFields =
      Load(BitmapBlock(testing::ReadFileBytes(dir / "rgb32bf.bmp")))->Graphic()->Draw();
  const TRaster plain =
      Load(BitmapBlock(testing::ReadFileBytes(dir / "rgb32.bmp")))->Graphic()->Draw();
  EXPECT_EQ(bitFields.Width, plain.Width);
  EXPECT_EQ(bitFields.Pixels, plain.Pixels);
}

TEST(PayloadCorpus, RunLengthFourBitMatchesItsCodes) {
  TESSARO_REQUIRE_CORPUS();
  const fs::path path = testing::CorpusDir() / "bmp/good/pal4rle.bmp";
  if (!fs::exists(path)) GTEST_SKIP() << "pal4rle.bmp absent";
  const Bytes file = testing::ReadFileBytes(path);
  const TRaster r = Load(BitmapBlock(file))->Graphic()->Draw();
  // The top row starts with an absolute run of 19 pixels, 11 11 31 11 91 31
  // 91 31 b3 9-, followed by a run of ten pixels alternating 3 and b.
  const int expected[] = {1, 1,  1, 1, 3, 1,  1, 1,  9, 1,  3, 1,  9, 1, 3,
                          1, 11, 3, 9, 3, 11, 3, 11, 3, 11, 3, 11, 3, 11};
  for (int x = 0; x < static_cast<int>(std::size(expected)); ++x) {
    // Palette entries start at byte 54, after the 14-byte file header and the 40-byte info header,
    // and each is 4 bytes in blue, green, red order. Index 11 is therefore read at 54 + 44 = 98,
    // and its bytes are compared in reverse against the drawn red, green and blue.
    const uint8_t* entry = file.data() + 54 + 4 * expected[x];
    const uint8_t* drawn = r.Pixel(x, 0);
    EXPECT_EQ((std::array<uint8_t, 3>{drawn[0], drawn[1], drawn[2]}),
              (std::array<uint8_t, 3>{entry[2], entry[1], entry[0]}))
        << x;
  }
}

// A damaged bitmap may throw a listed failure or decode. Whatever decodes must stay bounded, draw
// at its reported size and rewrite stably.
TEST(PayloadCorpus, BadBitmapsDecodeOrFailWithListedFailures) {
  TESSARO_REQUIRE_CORPUS();
  const auto files = testing::CorpusFiles("bmp/bad");
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = testing::ReadFileBytes(path);
    std::unique_ptr<TPicture> picture;
    try {
      picture = Load(BitmapBlock(file));
    } catch (const std::exception& e) {
      EXPECT_TRUE(ListedFailure(e));
      continue;
    }
    // What decoded stays within a small multiple of the file's own size.
    const auto& image = *dynamic_cast<const TBitmap&>(*picture->Graphic()).Image();
    // Rows may hold at most 128 entries per file byte plus 1,048,576; a 1000-byte file allows
    // 1,176,576.
    EXPECT_LE(image.Rows.size(), 128 * file.size() + (1u << 20));
    ExpectDrawnAtReportedSize(*picture);
    // A second write is compared with the first, not with the input.
    EXPECT_EQ(Write(*Load(Write(*picture))), Write(*picture));
  }
}

// Each icon must draw at the picture's size, have at least one pixel with nonzero alpha and be
// written back as the identical block.
TEST(PayloadCorpus, IconsDecodeDrawAndAreWrittenByteForByte) {
  TESSARO_REQUIRE_CORPUS();
  const std::map<std::string, std::pair<int, int>> drawnSize = {
      {"hopper.ico", {16, 16}}, {"python.ico", {32, 32}}, {"hopper_256x256.ico", {32, 32}}};
  const auto files = testing::CorpusFiles("ico");
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes block = fixtures::Block("TIcon", testing::ReadFileBytes(path));
    auto picture = Load(block);
    EXPECT_EQ(picture->Width(), 32);
    const TRaster r = picture->Graphic()->Draw();
    EXPECT_EQ(r.Width, picture->Width());
    EXPECT_EQ(r.Height, picture->Height());
    if (auto size = drawnSize.find(path.filename().string()); size != drawnSize.end()) {
      EXPECT_EQ(picture->Width(), size->second.first);
      EXPECT_EQ(picture->Height(), size->second.second);
    }
    size_t opaque = 0;
    // Alpha is every fourth byte of the RGBA raster, starting at index 3.
    for (size_t i = 3; i < r.Pixels.size(); i += 4) opaque += r.Pixels[i] != 0;
    EXPECT_GT(opaque, 0u);
    EXPECT_EQ(Write(*picture), block);
  }
}

// Enhanced metafiles must decode in the enhanced form and be written back unchanged; their raster
// may be smaller than the reported size.
TEST(PayloadCorpus, EnhancedMetafilesAreWrittenByteForByte) {
  TESSARO_REQUIRE_CORPUS();
  const auto files = testing::CorpusFiles("emf");
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes block = MetafileBlock(testing::ReadFileBytes(path));
    auto picture = Load(block);
    EXPECT_TRUE(dynamic_cast<const TMetafile&>(*picture->Graphic()).EnhancedForm());
    EXPECT_GT(picture->Width(), 0);
    EXPECT_GT(picture->Height(), 0);
    const TRaster r = picture->Graphic()->Draw();
    // Drawn at the reported size, scaled down within the pixel budget keeping its shape.
    const metafiles::TDrawSize size =
        metafiles::FitDrawSize(picture->Width(), picture->Height(), memory::kMaxDrawnPixels);
    // FitDrawSize gives the size to expect once the reported size is held to the drawn-pixel
    // budget.
    EXPECT_EQ(r.Width, size.Width);
    EXPECT_EQ(r.Height, size.Height);
    EXPECT_EQ(Write(*picture), block);
  }
}

// Only .emf files in the folder are used. Whatever loads must also draw and be written back as
// read, and any throw from loading, drawing or writing must be a listed failure.
TEST(PayloadCorpus, DamagedEnhancedMetafilesDecodeOrFailWithListedFailures) {
  TESSARO_REQUIRE_CORPUS();
  for (const fs::path& path : testing::CorpusFiles("emf-corrupted")) {
    if (path.extension() != ".emf") continue;
    SCOPED_TRACE(path.filename().string());
    const Bytes block = MetafileBlock(testing::ReadFileBytes(path));
    try {
      auto picture = Load(block);
      picture->Graphic()->Draw();
      EXPECT_EQ(Write(*picture), block);
    } catch (const std::exception& e) {
      EXPECT_TRUE(ListedFailure(e));
    }
  }
}

TEST(PayloadCorpus, WindowsMetafilesRoundTripWhenPlaceableAndAreRefusedOtherwise) {
  TESSARO_REQUIRE_CORPUS();
  const auto files = testing::CorpusFiles("wmf");
  ASSERT_FALSE(files.empty());
  size_t placeable = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = testing::ReadFileBytes(path);
    const Bytes block = MetafileBlock(file);
    // A file not starting with the placeable key must be refused. The size test comes first, so
    // Get32 reads only within the file.
    if (file.size() < 4 || fixtures::Get32(file, 0) != 0x9AC6CDD7u) {
      try {
        Load(block);
        ADD_FAILURE() << "a metafile without placeable header was accepted";
      } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Metafile is not valid");
      }
      continue;
    }
    ++placeable;
    auto picture = Load(block);
    EXPECT_FALSE(dynamic_cast<const TMetafile&>(*picture->Graphic()).EnhancedForm());
    EXPECT_GT(picture->Width(), 0);
    EXPECT_GT(picture->Height(), 0);
    ExpectDrawnAtReportedSize(*picture);
    // The written block begins with the 10-byte class name (its length byte and TMetafile), then 4
    // further bytes and a 22-byte placeable header. Skipping those, and the file's own 22-byte
    // header, must leave identical records.
    const Bytes written = Write(*picture);
    // The records after the placeable header are written back as read.
    EXPECT_EQ(Bytes(written.begin() + 10 + 4 + 22, written.end()),
              Bytes(file.begin() + 22, file.end()));
    // The header may be rewritten, so stability is checked by a second round.
    EXPECT_EQ(Write(*Load(written)), written);
  }
  // At least seven placeable files must be present, so the round-trip branch is exercised.
  EXPECT_GE(placeable, 7u);
}

}  // namespace
}  // namespace tessaro
