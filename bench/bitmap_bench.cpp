// Drawing a 1024 × 1024 bitmap of every depth into an RGBA raster, next to
// the least any drawing must do: a memcpy of a raster of the same size into a
// fresh raster. Each iteration times both, one after the other, so that the
// ratio compares them under the same load of the machine; the reported time
// is the drawing's, and the counter "ratio" is drawing time / memcpy time.
// Run-length bitmaps are expanded when they are decoded, so for them the
// decoding is measured too ("decode+draw").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "MemoryStream.h"
#include "Raster.h"

namespace {

using namespace tessaro;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 1024;

enum TDepth { k1, k4, k8, kRle4, kRle8, k16_555, k16_565, k24, k32, k32Fields };

struct TDepthInfo {
  const char* Name;
  uint16_t BitCount;
  uint32_t Compression;
  std::array<uint32_t, 3> Masks;
};

const TDepthInfo kDepths[] = {
    {"1-bit", 1, 0, {}},
    {"4-bit", 4, 0, {}},
    {"8-bit", 8, 0, {}},
    {"RLE4", 4, 2, {}},
    {"RLE8", 8, 1, {}},
    {"16-bit 5-5-5", 16, 0, {}},
    {"16-bit 5-6-5 bit-fields", 16, 3, {0xF800, 0x07E0, 0x001F}},
    {"24-bit", 24, 0, {}},
    {"32-bit", 32, 0, {}},
    {"32-bit bit-fields", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}},
};

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Run-length codes for kSide rows: encoded runs of 2 to 17 pixels taking
// turns with absolute runs of 3 to 14 pixels, each row ended by its code.
Bytes RunLengthCodes(bool fourBit, std::mt19937& rng) {
  Bytes codes;
  for (int32_t y = 0; y < kSide; ++y) {
    int32_t x = 0;
    bool encoded = true;
    while (x < kSide) {
      const int32_t left = kSide - x;
      if (encoded) {
        const int32_t n = std::min<int32_t>(left, 2 + static_cast<int32_t>(rng() % 16));
        codes.push_back(static_cast<uint8_t>(n));
        codes.push_back(static_cast<uint8_t>(rng()));
        x += n;
      } else {
        const int32_t n = std::min<int32_t>(left, 3 + static_cast<int32_t>(rng() % 12));
        if (n < 3) {  // too short for an absolute run
          codes.push_back(static_cast<uint8_t>(n));
          codes.push_back(static_cast<uint8_t>(rng()));
        } else {
          codes.push_back(0);
          codes.push_back(static_cast<uint8_t>(n));
          const int32_t bytes = fourBit ? (n + 1) / 2 : n;
          for (int32_t i = 0; i < bytes; ++i) codes.push_back(static_cast<uint8_t>(rng()));
          if (bytes & 1) codes.push_back(0);
        }
        x += n;
      }
      encoded = !encoded;
    }
    codes.push_back(0);
    codes.push_back(0);
  }
  codes.push_back(0);
  codes.push_back(1);
  return codes;
}

// The TBitmap payload (S, then the BMP file) of a kSide × kSide bitmap of
// one depth with random pixels and a full colour table.
Bytes Payload(const TDepthInfo& depth) {
  std::mt19937 rng(depth.BitCount * 10 + depth.Compression);
  const uint32_t colors = depth.BitCount <= 8 ? 1u << depth.BitCount : 0;
  Bytes pixels;
  if (depth.Compression == 1 || depth.Compression == 2) {
    pixels = RunLengthCodes(depth.BitCount == 4, rng);
  } else {
    pixels.resize(static_cast<size_t>(bitmaps::RowBytes(kSide, depth.BitCount)) * kSide);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng());
  }
  const bool masks = depth.Compression == 3;
  const uint32_t offset = 14 + 40 + (masks ? 12 : 0) + colors * 4;
  Bytes file{'B', 'M'};
  Put32(file, offset + static_cast<uint32_t>(pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  Put32(file, 40);
  Put32(file, kSide);
  Put32(file, kSide);
  Put16(file, 1);
  Put16(file, depth.BitCount);
  Put32(file, depth.Compression);
  Put32(file, static_cast<uint32_t>(pixels.size()));
  Put32(file, 2835);
  Put32(file, 2835);
  Put32(file, colors);
  Put32(file, 0);
  if (masks)
    for (uint32_t m : depth.Masks) Put32(file, m);
  for (uint32_t i = 0; i < colors * 4; ++i) file.push_back(static_cast<uint8_t>(rng()));
  file.insert(file.end(), pixels.begin(), pixels.end());
  Bytes payload;
  Put32(payload, static_cast<uint32_t>(file.size()));
  payload.insert(payload.end(), file.begin(), file.end());
  return payload;
}

std::unique_ptr<TBitmap> Decode(const Bytes& payload) {
  auto bitmap = std::make_unique<TBitmap>();
  TMemoryStream in(payload);
  bitmap->DecodePayload(in);
  return bitmap;
}

// What any drawing must at least do: fill a fresh raster of the same size.
double MemcpySeconds(const TRaster& source) {
  const auto start = Clock::now();
  TRaster copy(source.Width, source.Height);
  std::memcpy(copy.Pixels.data(), source.Pixels.data(), source.Pixels.size());
  benchmark::DoNotOptimize(copy.Pixels.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double work, double baseline) {
  state.counters["ratio"] = work / baseline;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}

void BM_Draw(benchmark::State& state) {
  const TDepthInfo& depth = kDepths[state.range(0)];
  state.SetLabel(depth.Name);
  const std::unique_ptr<TBitmap> bitmap = Decode(Payload(depth));
  const TRaster source = bitmap->Draw();
  double drawing = 0, copying = 0;
  for (auto _ : state) {
    copying += MemcpySeconds(source);
    const auto start = Clock::now();
    TRaster drawn = bitmap->Draw();
    benchmark::DoNotOptimize(drawn.Pixels.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    drawing += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, drawing, copying);
}

void BM_DecodeAndDraw(benchmark::State& state) {
  const TDepthInfo& depth = kDepths[state.range(0)];
  state.SetLabel(std::string(depth.Name) + " decode+draw");
  const Bytes payload = Payload(depth);
  const TRaster source = Decode(payload)->Draw();
  double work = 0, copying = 0;
  for (auto _ : state) {
    copying += MemcpySeconds(source);
    const auto start = Clock::now();
    TRaster drawn = Decode(payload)->Draw();
    benchmark::DoNotOptimize(drawn.Pixels.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    work += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, work, copying);
}

}  // namespace

BENCHMARK(BM_Draw)->DenseRange(k1, k32Fields)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndDraw)
    ->Arg(kRle4)
    ->Arg(kRle8)
    ->Arg(k8)
    ->Arg(k24)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
