// Decoding and encoding a 2048 × 2048 truecolour-with-alpha PNG image with
// Tessaro's codec and, as the baseline, with libpng at the same settings
// (filter Sub on every row, deflate level 7, window 15, memory level 8).
// Both decoders read the same datastream.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "MemoryStream.h"
#include "Raster.h"
#include "pngimage.h"

#if TESSARO_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

using namespace tessaro;
using Bytes = std::vector<uint8_t>;

constexpr int kSide = 2048;

// Gradients, rings and blocks with some noise on top: compresses like a
// drawing or a photograph rather than like flat colour or pure noise.
const TRaster& TestRaster() {
  static const TRaster raster = [] {
    TRaster r(kSide, kSide);
    std::mt19937 rng(2048);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        uint8_t* p = r.Pixel(x, y);
        const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
        const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy)) / 24;
        const int noise = static_cast<int>(rng() % 9) - 4;
        p[0] = static_cast<uint8_t>((x / 8 + noise) & 0xFF);
        p[1] = static_cast<uint8_t>((y / 8 + (ring & 1) * 64 + noise) & 0xFF);
        p[2] = static_cast<uint8_t>(((x / 64 + y / 64) % 2 ? 200 : 40) + noise);
        p[3] = static_cast<uint8_t>(ring % 4 == 0 ? 255 : 128 + (x + y) % 128);
      }
    }
    return r;
  }();
  return raster;
}

const Bytes& EncodedByTessaro() {
  static const Bytes bytes = [] {
    TMemoryStream out;
    TPNGObject::FromRaster(TestRaster())->EncodePayload(out);
    return out.Bytes();
  }();
  return bytes;
}

void BM_TessaroDecode(benchmark::State& state) {
  const Bytes& png = EncodedByTessaro();
  for (auto _ : state) {
    TPNGObject image;
    TMemoryStream in(png.data(), png.size());
    image.DecodePayload(in);
    benchmark::DoNotOptimize(image.Width());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_TessaroDecode)->Unit(benchmark::kMillisecond);

void BM_TessaroEncode(benchmark::State& state) {
  auto image = TPNGObject::FromRaster(TestRaster());
  for (auto _ : state) {
    TMemoryStream out;
    image->EncodePayload(out);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_TessaroEncode)->Unit(benchmark::kMillisecond);

#if TESSARO_HAVE_LIBPNG

struct ReadCursor {
  const Bytes* bytes;
  size_t at;
};

void ReadFromMemory(png_structp p, png_bytep out, png_size_t count) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(p));
  if (c->at + count > c->bytes->size()) png_error(p, "read past the end");
  std::memcpy(out, c->bytes->data() + c->at, count);
  c->at += count;
}

void WriteToMemory(png_structp p, png_bytep data, png_size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

void BM_LibpngDecode(benchmark::State& state) {
  const Bytes& png = EncodedByTessaro();
  for (auto _ : state) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    Bytes pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(p))) {
      png_destroy_read_struct(&p, &info, nullptr);
      state.SkipWithError("libpng failed");
      return;
    }
    ReadCursor cursor{&png, 0};
    png_set_read_fn(p, &cursor, ReadFromMemory);
    png_read_info(p, info);
    const size_t rowBytes = png_get_rowbytes(p, info);
    const uint32_t height = png_get_image_height(p, info);
    pixels.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) rows.push_back(pixels.data() + y * rowBytes);
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

void BM_LibpngEncode(benchmark::State& state) {
  const TRaster& raster = TestRaster();
  for (auto _ : state) {
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
      png_destroy_write_struct(&p, &info);
      state.SkipWithError("libpng failed");
      return;
    }
    png_set_write_fn(p, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(p, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(p, 7);
    png_set_compression_window_bits(p, 15);
    png_set_compression_mem_level(p, 8);
    png_set_compression_strategy(p, 0 /* Z_DEFAULT_STRATEGY */);
    png_write_info(p, info);
    for (int y = 0; y < kSide; ++y) png_write_row(p, raster.Pixel(0, y));
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
