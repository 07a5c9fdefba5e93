// The PNG codec over the PngSuite conformance images: every valid image
// decodes, draws and is written back to the same held image; every broken one
// is refused with the failure its fault calls for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>

#include "MemoryStream.h"
#include "TestSupport.h"
#include "detail/pngchunks.h"
#include "pngimage.h"

namespace tessaro {
namespace {

std::vector<std::filesystem::path> SuiteFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& f : testing::CorpusFiles("png/pngsuite")) {
    if (f.extension() == ".png") files.push_back(f);
  }
  return files;
}

// The failure class and text expected of a broken image.
struct Fault {
  std::string Text;
  bool (*IsA)(const EPngError&);
  template <class E>
  static Fault Of() {
    return {E::kText, [](const EPngError& e) { return dynamic_cast<const E*>(&e) != nullptr; }};
  }
};

bool IsBroken(const std::filesystem::path& file) { return file.filename().string()[0] == 'x'; }

TEST(PngSuite, ValidImagesDecodeDrawAndRoundTrip) {
  TESSARO_REQUIRE_CORPUS();
  int checked = 0;
  for (const auto& file : SuiteFiles()) {
    if (IsBroken(file)) continue;
    SCOPED_TRACE(file.filename().string());
    TPNGObject first;
    TMemoryStream in(testing::ReadFileBytes(file));
    ASSERT_NO_THROW(first.DecodePayload(in));
    ASSERT_FALSE(first.Empty());
    TRaster drawn = first.Draw();
    EXPECT_EQ(drawn.Width, first.Width());
    EXPECT_EQ(drawn.Height, first.Height());

    TMemoryStream out;
    first.EncodePayload(out);
    TPNGObject second;
    out.SetPosition(0);
    ASSERT_NO_THROW(second.DecodePayload(out));
    const TChunkIHDR& a = *first.Header();
    const TChunkIHDR& b = *second.Header();
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.ColorType, b.ColorType);
    EXPECT_EQ(a.WrittenBitDepth(), b.BitDepth);
    EXPECT_EQ(second.InterlaceMethod(), a.InterlaceMethod);
    if (a.BitDepth == b.BitDepth) {
      EXPECT_TRUE(a.Image == b.Image);
    }
    EXPECT_EQ(second.Draw().Pixels, drawn.Pixels);
    // The palette is written as read, and what was written writes itself again.
    const TChunkPLTE* pa = first.Chunks().Find<TChunkPLTE>();
    const TChunkPLTE* pb = second.Chunks().Find<TChunkPLTE>();
    ASSERT_EQ(pa == nullptr, pb == nullptr);
    if (pa) {
      EXPECT_EQ(pa->Data(), pb->Data());
    }
    TMemoryStream again;
    second.EncodePayload(again);
    EXPECT_EQ(again.Bytes(), out.Bytes());
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

TEST(PngSuite, BrokenImagesAreRefusedWithTheirFault) {
  TESSARO_REQUIRE_CORPUS();
  const auto header = Fault::Of<EPNGInvalidFileHeader>();
  const auto crc = Fault::Of<EPngInvalidCRC>();
  // A colour type or bit depth the format does not allow is refused as a bad header.
  const auto ihdr = Fault::Of<EPngInvalidIHDR>();
  const std::map<std::string, Fault> expected = {
      {"xc1n0g08.png", ihdr},                          // colour type 1
      {"xc9n2c08.png", ihdr},                          // colour type 9
      {"xcrn0g04.png", header},                        // line feeds turned into CR LF
      {"xcsn0g01.png", crc},                           // IDAT checksum
      {"xd0n2c08.png", ihdr},                          // bit depth 0
      {"xd3n2c08.png", ihdr},                          // bit depth 3
      {"xd9n2c08.png", ihdr},                          // bit depth 99
      {"xdtn0g01.png", Fault::Of<EPNGNoImageData>()},  // no IDAT
      {"xhdn0g08.png", crc},                           // IHDR checksum
      {"xlfn0g04.png", header},                        // CR LF turned into line feeds
      {"xs1n0g01.png", header},                        // signature byte 1
      {"xs2n0g01.png", header},                        // signature byte 2
      {"xs4n0g01.png", header},                        // signature byte 4
      {"xs7n0g01.png", header},                        // signature byte 7
  };
  int checked = 0;
  for (const auto& file : SuiteFiles()) {
    if (!IsBroken(file)) continue;
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "a broken image without an expected fault";
    TPNGObject png;
    TMemoryStream in(testing::ReadFileBytes(file));
    try {
      png.DecodePayload(in);
      ADD_FAILURE() << "decoded";
    } catch (const EPngError& e) {
      EXPECT_TRUE(it->second.IsA(e)) << typeid(e).name();
      EXPECT_EQ(std::string(e.what()), it->second.Text);
    }
    EXPECT_TRUE(png.Empty());
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace tessaro
