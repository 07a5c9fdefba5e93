// Decoding and encoding 2048 × 2048 PNG images with Tessaro's codec next to
// libpng at the same settings, plain and Adam7 interlaced: truecolour with
// alpha (8 bits), indexed (8 bits) and truecolour with alpha at 16 bits.
//
// Each benchmark runs both codecs on the same datastream in every iteration
// and reports, besides Tessaro's time, the ratio Tessaro / libpng of their CPU
// times ("ratio") and, for decoding, of the extra peak memory each needs
// ("peak_ratio"; measured once per case in two forked processes, each the
// growth of its own peak resident size, VmHWM, over its size at the start).
//   build/bench/png_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Both decoders deliver the unfiltered rows as the datastream stores them;
// both encoders write filter Sub on every row, deflate level 7, window 15,
// memory level 8, the default strategy.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "MemoryStream.h"
#include "pngimage.h"

#if TESSARO_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

using namespace tessaro;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSide = 2048;

#if TESSARO_HAVE_LIBPNG

struct Kind {
  int ColorType;  // 6 or 3
  int BitDepth;   // 8 or 16
  int Interlace;  // 0 or 1
  int Channels() const { return ColorType == 6 ? 4 : 1; }
  size_t RowBytes() const { return size_t{kSide} * Channels() * BitDepth / 8; }
};

// Gradients, rings and blocks with some noise on top: compresses like a
// drawing or a photograph rather than like flat colour or pure noise.
Bytes TestRows(const Kind& kind) {
  Bytes rows(kind.RowBytes() * kSide);
  std::mt19937 rng(2048);
  const size_t sampleBytes = kind.BitDepth / 8;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
      const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy)) / 24;
      const int noise = static_cast<int>(rng() % 9) - 4;
      const int rgba[4] = {static_cast<int>(x / 8 + noise) & 0xFF,
                           static_cast<int>(y / 8 + (ring & 1) * 64 + noise) & 0xFF,
                           (((x / 64 + y / 64) % 2 ? 200 : 40) + noise) & 0xFF,
                           ring % 4 == 0 ? 255 : 128 + static_cast<int>((x + y) % 128)};
      uint8_t* px = rows.data() + y * kind.RowBytes() + x * kind.Channels() * sampleBytes;
      if (kind.ColorType == 3) {
        px[0] = static_cast<uint8_t>((rgba[0] >> 5) << 5 | (rgba[1] >> 5) << 2 | rgba[2] >> 6);
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        px[c * sampleBytes] = static_cast<uint8_t>(rgba[c]);
        if (sampleBytes == 2) px[c * 2 + 1] = static_cast<uint8_t>(rng());
      }
    }
  }
  return rows;
}

void WriteToMemory(png_structp p, png_bytep data, png_size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

// libpng's encoding at Tessaro's settings.
Bytes LibpngEncode(const Kind& kind, const Bytes& rows) {
  Bytes out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return {};
  }
  png_set_write_fn(p, &out, WriteToMemory, FlushNothing);
  png_set_IHDR(p, info, kSide, kSide, kind.BitDepth, kind.ColorType,
               kind.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (kind.ColorType == 3) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<png_byte>((i >> 5) << 5),
                    static_cast<png_byte>(((i >> 2) & 7) << 5),
                    static_cast<png_byte>((i & 3) << 6)};
    }
    png_set_PLTE(p, info, palette, 256);
  }
  png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(p, 7);
  png_set_compression_window_bits(p, 15);
  png_set_compression_mem_level(p, 8);
  png_set_compression_strategy(p, 0 /* Z_DEFAULT_STRATEGY */);
  png_set_compression_buffer_size(p, TPNGObject::kMaxIdatSize);
  png_write_info(p, info);
  std::vector<png_bytep> pointers;
  for (uint32_t y = 0; y < kSide; ++y)
    pointers.push_back(const_cast<png_bytep>(rows.data() + y * kind.RowBytes()));
  png_write_image(p, pointers.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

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

// libpng's decoding into one buffer of rows as the datastream stores them.
bool LibpngDecode(const Bytes& png, Bytes& pixels) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  ReadCursor cursor{&png, 0};
  png_set_read_fn(p, &cursor, ReadFromMemory);
  png_read_info(p, info);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const size_t rowBytes = png_get_rowbytes(p, info);
  const uint32_t height = png_get_image_height(p, info);
  pixels.resize(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) rows.push_back(pixels.data() + y * rowBytes);
  png_read_image(p, rows.data());
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

// The input of every benchmark of a kind: its rows and libpng's datastream.
struct Input {
  Bytes Rows;
  Bytes Png;
};

const Input& InputOf(const Kind& kind) {
  static std::map<int, Input> inputs;
  const int key = kind.ColorType * 100 + kind.BitDepth * 10 + kind.Interlace;
  auto it = inputs.find(key);
  if (it == inputs.end()) {
    Input input;
    input.Rows = TestRows(kind);
    input.Png = LibpngEncode(kind, input.Rows);
    it = inputs.emplace(key, std::move(input)).first;
  }
  return it->second;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A "VmRSS" or "VmHWM" (peak) line of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
  long value = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
    }
    std::fclose(f);
  }
  return value;
}

// The growth of a forked process's peak resident size while it runs `work`
// once, in KiB: the kernel's high-water mark is reset to the resident size
// after `prepare` (clear_refs 5), so only what `work` adds counts.
long PeakGrowthKiB(const std::function<void()>& prepare, const std::function<void()>& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    // Large blocks straight from the system, and the heap's free memory given
    // back, so that what `work` allocates shows in the resident size.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    prepare();
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const long start = StatusKiB("VmRSS");
    work();
    const long growth = StatusKiB("VmHWM") - start;
    if (write(pipeFds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  long growth = -1;
  if (read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return growth;
}

void BM_Decode(benchmark::State& state, Kind kind) {
  const Input& input = InputOf(kind);
  double tessaro = 0, libpng = 0;
  for (auto _ : state) {
    // Tessaro decodes from a stream of its own: the copy is not timed.
    TMemoryStream in(input.Png.data(), input.Png.size());
    const double t0 = CpuSeconds();
    {
      TPNGObject image;
      image.DecodePayload(in);
      benchmark::DoNotOptimize(image.Width());
    }
    const double t1 = CpuSeconds();
    {
      Bytes pixels;
      if (!LibpngDecode(input.Png, pixels)) state.SkipWithError("libpng failed");
      benchmark::DoNotOptimize(pixels.data());
    }
    const double t2 = CpuSeconds();
    tessaro += t1 - t0;
    libpng += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  TMemoryStream in(input.Png.data(), input.Png.size());
  const long tessaroPeak = PeakGrowthKiB([] {},
                                         [&] {
                                           TPNGObject image;
                                           image.DecodePayload(in);
                                         });
  const long libpngPeak = PeakGrowthKiB([] {},
                                        [&] {
                                          Bytes pixels;
                                          LibpngDecode(input.Png, pixels);
                                        });
  state.counters["ratio"] = tessaro / libpng;
  state.counters["libpng_ms"] = libpng * 1000 / state.iterations();
  state.counters["peak_MiB"] = tessaroPeak / 1024.0;
  state.counters["libpng_peak_MiB"] = libpngPeak / 1024.0;
  state.counters["peak_ratio"] = static_cast<double>(tessaroPeak) / libpngPeak;
}

void BM_Encode(benchmark::State& state, Kind kind) {
  const Input& input = InputOf(kind);
  TPNGObject image;
  TMemoryStream in(input.Png.data(), input.Png.size());
  image.DecodePayload(in);
  double tessaro = 0, libpng = 0;
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    {
      TMemoryStream out;
      image.EncodePayload(out);
      benchmark::DoNotOptimize(out.Bytes().data());
    }
    const double t1 = CpuSeconds();
    {
      Bytes out = LibpngEncode(kind, input.Rows);
      benchmark::DoNotOptimize(out.data());
    }
    const double t2 = CpuSeconds();
    tessaro += t1 - t0;
    libpng += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["ratio"] = tessaro / libpng;
  state.counters["libpng_ms"] = libpng * 1000 / state.iterations();
}

constexpr Kind kRgba{6, 8, 0}, kRgbaAdam7{6, 8, 1}, kPalette{3, 8, 0}, kPaletteAdam7{3, 8, 1},
    kRgba16{6, 16, 0}, kRgba16Adam7{6, 16, 1};

#define TESSARO_PNG_CASE(Name, Value)                                                        \
  BENCHMARK_CAPTURE(BM_Decode, Name, Value)->UseManualTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Encode, Name, Value)->UseManualTime()->Unit(benchmark::kMillisecond)

TESSARO_PNG_CASE(rgba, kRgba);
TESSARO_PNG_CASE(rgba_adam7, kRgbaAdam7);
TESSARO_PNG_CASE(palette, kPalette);
TESSARO_PNG_CASE(palette_adam7, kPaletteAdam7);
TESSARO_PNG_CASE(rgba16, kRgba16);
TESSARO_PNG_CASE(rgba16_adam7, kRgba16Adam7);

#undef TESSARO_PNG_CASE

#else

void BM_NoBaseline(benchmark::State& state) {
  for (auto _ : state) state.SkipWithError("libpng is not available: nothing to compare with");
}
BENCHMARK(BM_NoBaseline);

#endif

}  // namespace
