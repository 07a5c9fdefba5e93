// Drawn PNG pixels against libpng's decoding of the PngSuite images. libpng
// expands every image to 8-bit RGBA (16-bit samples keep their high byte,
// tRNS becomes alpha) and applies no gamma; for images with a gAMA chunk the
// codec's colours must be libpng's passed through the gamma table of that
// value, computed here from its formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "TestSupport.h"
#include "pngimage.h"

#if TESSARO_HAVE_LIBPNG
#include <png.h>
#endif

namespace tessaro {
namespace {

#if TESSARO_HAVE_LIBPNG

struct Reference {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;
  bool HasGamma = false;
  uint32_t Gamma = 0;  // × 100000
};

struct Cursor {
  const std::vector<uint8_t>* Bytes;
  size_t At;
};

void ReadFromCursor(png_structp p, png_bytep out, png_size_t count) {
  auto* c = static_cast<Cursor*>(png_get_io_ptr(p));
  if (c->At + count > c->Bytes->size()) png_error(p, "read past the end");
  std::memcpy(out, c->Bytes->data() + c->At, count);
  c->At += count;
}

bool DecodeWithLibpng(const std::vector<uint8_t>& bytes, Reference& ref) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  Cursor cursor{&bytes, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &cursor, ReadFromCursor);
  png_read_info(p, info);
  png_fixed_point gamma = 0;
  ref.HasGamma = png_get_gAMA_fixed(p, info, &gamma) != 0;
  ref.Gamma = static_cast<uint32_t>(gamma);
  png_set_expand(p);
  png_set_strip_16(p);
  png_set_gray_to_rgb(p);
  png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  ref.Width = png_get_image_width(p, info);
  ref.Height = png_get_image_height(p, info);
  ref.Rgba.assign(static_cast<size_t>(ref.Width) * ref.Height * 4, 0);
  for (uint32_t y = 0; y < ref.Height; ++y)
    rows.push_back(&ref.Rgba[static_cast<size_t>(y) * ref.Width * 4]);
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

// 255 × (i / 255)^(1 / (gamma × 2.2)), halves to even.
std::vector<uint8_t> GammaTable(uint32_t value) {
  std::vector<uint8_t> table(256);
  const double e = 1.0 / (value / 100000.0 * 2.2);
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::nearbyint(255.0 * std::pow(i / 255.0, e)));
  return table;
}

TEST(PngReference, DrawnPixelsMatchLibpng) {
  TESSARO_REQUIRE_CORPUS();
  int compared = 0, withGamma = 0;
  for (const auto& file : testing::CorpusFiles("png/pngsuite")) {
    const std::string name = file.filename().string();
    if (file.extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const auto bytes = testing::ReadFileBytes(file);
    Reference ref;
    ASSERT_TRUE(DecodeWithLibpng(bytes, ref));
    TPNGObject png;
    TMemoryStream in(bytes);
    png.DecodePayload(in);
    TRaster drawn = png.Draw();
    ASSERT_EQ(static_cast<uint32_t>(drawn.Width), ref.Width);
    ASSERT_EQ(static_cast<uint32_t>(drawn.Height), ref.Height);

    std::vector<uint8_t> expected = ref.Rgba;
    if (ref.HasGamma && ref.Gamma != 0) {
      const auto table = GammaTable(ref.Gamma);
      for (size_t i = 0; i < expected.size(); i += 4) {
        uint8_t* px = &expected[i];
        for (int c = 0; c < 3; ++c) px[c] = table[px[c]];
      }
      ++withGamma;
    }
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size() && mismatches < 5; ++i) {
      if (drawn.Pixels[i] == expected[i]) continue;
      ++mismatches;
      ADD_FAILURE() << "pixel " << (i / 4) % ref.Width << "," << (i / 4) / ref.Width << " channel "
                    << i % 4 << ": drawn " << int(drawn.Pixels[i]) << ", expected "
                    << int(expected[i]);
    }
    ++compared;
  }
  EXPECT_GT(compared, 150);
  EXPECT_GT(withGamma, 100);
}

// What libpng reads from a datastream without expanding anything: the rows'
// samples (sub-byte samples one a byte, unscaled; 16-bit samples as two
// bytes), the palette and the transparency values.
struct Samples {
  int BitDepth = 0, ColorType = 0;
  std::vector<uint8_t> Pixels;
  std::vector<uint8_t> Palette;
  std::vector<uint8_t> Transparency;  // tRNS as stored
};

bool ReadSamples(const std::vector<uint8_t>& bytes, Samples& out) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  Cursor cursor{&bytes, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &cursor, ReadFromCursor);
  png_read_info(p, info);
  out.BitDepth = png_get_bit_depth(p, info);
  out.ColorType = png_get_color_type(p, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(p, info, &palette, &entries)) {
    for (int i = 0; i < entries; ++i)
      out.Palette.insert(out.Palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
  }
  png_bytep alphas = nullptr;
  int count = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(p, info, &alphas, &count, &key)) {
    if (out.ColorType == PNG_COLOR_TYPE_PALETTE) {
      out.Transparency.assign(alphas, alphas + count);
    } else if (key) {
      for (uint16_t v : {key->gray, key->red, key->green, key->blue})
        out.Transparency.insert(out.Transparency.end(), {uint8_t(v >> 8), uint8_t(v)});
    }
  }
  png_set_packing(p);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const size_t rowBytes = png_get_rowbytes(p, info);
  const uint32_t height = png_get_image_height(p, info);
  out.Pixels.assign(rowBytes * height, 0);
  for (uint32_t y = 0; y < height; ++y) rows.push_back(&out.Pixels[y * rowBytes]);
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

std::vector<uint8_t> Reencode(const std::vector<uint8_t>& bytes, TRaster* drawn = nullptr) {
  TPNGObject png;
  TMemoryStream in(bytes);
  png.DecodePayload(in);
  if (drawn) *drawn = png.Draw();
  TMemoryStream out;
  png.EncodePayload(out);
  return out.Bytes();
}

// Every image goes the way of a picture packed into a list, the list joined
// and the picture extracted again: read and written three times. libpng then
// reads the same palette and the same samples from what comes out as from
// the original file (2-bit samples come out on the 4-bit scale), and the
// codec draws the same pixels from both.
TEST(PngReference, PackJoinExtractKeepsPaletteAndSamples) {
  TESSARO_REQUIRE_CORPUS();
  int compared = 0;
  for (const auto& file : testing::CorpusFiles("png/pngsuite")) {
    const std::string name = file.filename().string();
    if (file.extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const auto original = testing::ReadFileBytes(file);
    TRaster drawnBefore, drawnAfter;
    const auto packed = Reencode(original, &drawnBefore);
    const auto joined = Reencode(packed);
    const auto extracted = Reencode(joined);
    Reencode(extracted, &drawnAfter);
    EXPECT_EQ(drawnAfter.Pixels, drawnBefore.Pixels);

    Samples in, out;
    ASSERT_TRUE(ReadSamples(original, in));
    ASSERT_TRUE(ReadSamples(extracted, out));
    EXPECT_EQ(out.ColorType, in.ColorType);
    EXPECT_EQ(out.Palette, in.Palette);
    std::vector<uint8_t> expected = in.Pixels, expectedKey = in.Transparency;
    if (in.BitDepth == 2) {
      EXPECT_EQ(out.BitDepth, 4);
      if (in.ColorType == PNG_COLOR_TYPE_GRAY) {
        for (auto& v : expected) v = static_cast<uint8_t>(5 * v);
        if (expectedKey.size() >= 2) expectedKey[1] = static_cast<uint8_t>(5 * expectedKey[1]);
      }
    } else {
      EXPECT_EQ(out.BitDepth, in.BitDepth);
    }
    EXPECT_EQ(out.Transparency, expectedKey);
    EXPECT_TRUE(out.Pixels == expected) << "samples differ";
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

#else

TEST(PngReference, DrawnPixelsMatchLibpng) { GTEST_SKIP() << "libpng is not available"; }
TEST(PngReference, PackJoinExtractKeepsPaletteAndSamples) {
  GTEST_SKIP() << "libpng is not available";
}

#endif

}  // namespace
}  // namespace tessaro
