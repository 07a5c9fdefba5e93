// Loading, saving and joining a large .oil file next to the plain work they
// stand for. The benchmark builds its own list: 1000 items, mostly bitmaps of
// every depth (the bulk of the bytes, like a real 130 MB list of bitmaps),
// with icons and small PNG images among them, saved to a temporary folder.
//
// Every figure is a ratio (medians):
//   load_vs_read_cpu/_wall  loading the file into a TOmegaImageList against one
//                    read() of the same bytes into fresh memory, each in a
//                    process of its own (BM_Processes); _in_process repeats
//                    both in this process (BM_LoadVsRead);
//   save_all_vs_1core saving the loaded list into memory on all cores against
//                    the same save pinned to one core (below 1 is faster);
//   join_vs_load     TJoiner::AddFile (with a view that only counts names)
//                    against loading the same file;
//   peak_*_vs_file   the peak resident memory of one run of the work, in a
//                    process of its own, less that of an idle run, against
//                    the file's size; peak_join_vs_load compares the two peaks.
//
// It has a main() of its own (it wins over benchmark_main) for these modes,
// used to check bytes, to profile and to measure peaks:
//   oil_bench --make FILE          writes the benchmark's list to FILE
//   oil_bench --resave IN OUT      loads IN and saves it as OUT
//   oil_bench --peak WORK FILE     does WORK (idle, read, load, join) once
//   oil_bench --save FILE ROUNDS [THREADS]
//                                  loads FILE, saves it into memory ROUNDS
//                                  times (with THREADS encoding threads, 0 for
//                                  one per core) and prints each save's time
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Graphics.h"
#include "Joiner.h"
#include "MemoryStream.h"
#include "MessageBox.h"
#include "OmegaImageList.h"
#include "Raster.h"
#include "Startup.h"
#include "pngimage.h"

namespace {

using namespace tessaro;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 1000;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A bitmap payload: the BMP file's size, then the file: an info header, a
// full colour table for depths up to 8, masks for 16 and 32 bits, and rows of
// noise.
Bytes BitmapPayload(int width, int height, int bits, std::mt19937& rng) {
  const uint32_t rowBytes = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  const uint32_t colors = bits <= 8 ? 1u << bits : 0;
  const bool masks = bits == 16 || bits == 32;
  const uint32_t offset = 14 + 40 + (masks ? 12 : 0) + colors * 4;
  const uint32_t size = offset + rowBytes * static_cast<uint32_t>(height);
  Bytes b;
  b.reserve(size + 4);
  Put32(b, size);
  b.push_back('B');
  b.push_back('M');
  Put32(b, size);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  Put32(b, masks ? 3 : 0);
  Put32(b, rowBytes * static_cast<uint32_t>(height));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colors);
  Put32(b, 0);
  if (bits == 16) {
    Put32(b, 0xF800);
    Put32(b, 0x07E0);
    Put32(b, 0x001F);
  } else if (bits == 32) {
    Put32(b, 0xFF0000);
    Put32(b, 0x00FF00);
    Put32(b, 0x0000FF);
  }
  for (uint32_t i = 0; i < colors; ++i) Put32(b, rng() & 0xFFFFFF);
  for (uint32_t i = 0; i < rowBytes * static_cast<uint32_t>(height); ++i)
    b.push_back(static_cast<uint8_t>(rng()));
  return b;
}

// An icon file of one 32-bit entry of side `side`, with its AND mask.
Bytes IconPayload(int side, std::mt19937& rng) {
  const uint32_t xorBytes = static_cast<uint32_t>(side * side * 4);
  const uint32_t andRow = ((static_cast<uint32_t>(side) + 31) / 32) * 4;
  const uint32_t imageBytes = 40 + xorBytes + andRow * static_cast<uint32_t>(side);
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 1);
  b.push_back(static_cast<uint8_t>(side));
  b.push_back(static_cast<uint8_t>(side));
  b.push_back(0);
  b.push_back(0);
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, imageBytes);
  Put32(b, 6 + 16);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(side));
  Put32(b, static_cast<uint32_t>(side * 2));
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, 0);
  Put32(b, xorBytes + andRow * static_cast<uint32_t>(side));
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  for (uint32_t i = 0; i < xorBytes; ++i) b.push_back(static_cast<uint8_t>(rng()));
  for (uint32_t i = 0; i < andRow * static_cast<uint32_t>(side); ++i) b.push_back(0);
  return b;
}

// A truecolour-with-alpha image with smooth shapes and some noise.
TRaster PngRaster(int side, std::mt19937& rng) {
  TRaster r(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = r.Pixel(x, y);
      const int noise = static_cast<int>(rng() % 33);
      p[0] = static_cast<uint8_t>(x * 2 + noise);
      p[1] = static_cast<uint8_t>(y * 3 + noise);
      p[2] = static_cast<uint8_t>((x ^ y) + noise);
      p[3] = static_cast<uint8_t>(255 - noise);
    }
  return r;
}

void ReadInto(TPicture& picture, const std::string& className, const Bytes& payload) {
  Bytes block;
  block.push_back(static_cast<uint8_t>(className.size()));
  block.insert(block.end(), className.begin(), className.end());
  block.insert(block.end(), payload.begin(), payload.end());
  TMemoryStream stream(std::move(block));
  picture.ReadPayload(stream);
}

// The benchmark's list. The same seed always gives the same list.
void BuildList(TImageListCollection& list) {
  std::mt19937 rng(20261216);
  static const int kDepths[] = {1, 4, 8, 16, 24, 32};
  for (int i = 0; i < kItems; ++i) {
    TImageListItem& item = list.Add();
    TPicture picture;
    if (i % 20 == 7) {
      ReadInto(picture, "TIcon", IconPayload(i % 40 == 7 ? 64 : 48, rng));
    } else if (i % 20 == 13) {
      picture.CopyFrom(*TPNGObject::FromRaster(PngRaster(96 + (i % 3) * 32, rng)));
    } else {
      // Rows of about 600 bytes, 256 of them: about 150 KB of pixels.
      const int bits = kDepths[i % 6];
      ReadInto(picture, "TBitmap", BitmapPayload(600 * 8 / bits, 256, bits, rng));
    }
    item.SetPicture(&picture);
    item.SetName("item" + std::to_string(i));
    item.SetTileWidth(32);
    item.SetTileHeight(32);
    item.SetTransparent(i % 2 == 0);
    item.SetTransparentColor(static_cast<TColor>(0xFF00FF));
    item.SetFilepath("c:\\gfx\\item" + std::to_string(i) + ".bmp");
  }
}

// A view that only counts names, like oiltool's.
class TCountingView : public TJoinerView {
 public:
  void AddName(const std::string&) override { ++names_; }
  int32_t NameCount() const override { return names_; }
  void SetProgressVisible(bool) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress() override {}
  void SetPanelText(int32_t, const std::string&) override {}
  void ShowPicture(const TPicture&) override {}

 private:
  int32_t names_ = 0;
};

// The baseline of a load: one read() of the whole file into fresh memory.
size_t PlainRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<size_t>(info.st_size);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, bytes.get() + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(bytes.get());
  return got;
}

int LoadedCount(const std::string& path) {
  TOmegaImageList list;
  list.ImageList().LoadFromFile(path);
  return list.ImageList().Count();
}

int JoinedCount(const std::string& path) {
  TCountingView view;
  TJoiner joiner(view);
  joiner.AddFile(path);
  return view.NameCount();
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "oil_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

struct TCleanUp {
  ~TCleanUp() {
    std::error_code ignored;
    if (made) std::filesystem::remove_all(Folder(), ignored);
  }
  bool made = false;
} cleanUp;

const std::string& ListFile() {
  static const std::string path = [] {
    TOmegaImageList list;
    BuildList(list.ImageList());
    cleanUp.made = true;
    std::string file = (Folder() / "large.oil").string();
    list.ImageList().SaveToFile(file);
    return file;
  }();
  return path;
}

double FileSize() { return static_cast<double>(std::filesystem::file_size(ListFile())); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_LoadVsRead(benchmark::State& state) {
  const std::string& path = ListFile();
  std::vector<double> reads, loads;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(PlainRead(path));
    auto t1 = Clock::now();
    if (LoadedCount(path) != kItems) state.SkipWithError("the list did not load whole");
    auto t2 = Clock::now();
    reads.push_back(Seconds(t1 - t0));
    loads.push_back(Seconds(t2 - t1));
    state.SetIterationTime(Seconds(t2 - t1));
  }
  // In one process the allocator hands the load memory that earlier rounds
  // already touched, while every plain read gets fresh pages: this favours
  // the load; BM_Processes gives the figures a user sees.
  state.counters["load_vs_read_in_process"] = Median(loads) / Median(reads);
  state.counters["file_MB"] = FileSize() / 1e6;
}
BENCHMARK(BM_LoadVsRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Pins the calling thread, and every thread it starts from then on, to one
// core while it lives; puts the old set back afterwards.
class TOneCore {
 public:
  TOneCore() {
    sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~TOneCore() { sched_setaffinity(0, sizeof all_, &all_); }
  TOneCore(const TOneCore&) = delete;
  TOneCore& operator=(const TOneCore&) = delete;

 private:
  cpu_set_t all_{};
};

size_t SaveToMemory(TImageListCollection& list) {
  TMemoryStream out;
  TMemoryStream* ref = &out;
  list.SaveToStream(ref);
  return out.Size();
}

void BM_SaveAllCoresVsOne(benchmark::State& state) {
  TOmegaImageList list;
  list.ImageList().LoadFromFile(ListFile());
  std::vector<double> all, one;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(SaveToMemory(list.ImageList()));
    auto t1 = Clock::now();
    {
      TOneCore pinned;
      benchmark::DoNotOptimize(SaveToMemory(list.ImageList()));
    }
    auto t2 = Clock::now();
    all.push_back(Seconds(t1 - t0));
    one.push_back(Seconds(t2 - t1));
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["save_all_vs_1core"] = Median(all) / Median(one);
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_SaveAllCoresVsOne)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_JoinVsLoad(benchmark::State& state) {
  const std::string& path = ListFile();
  std::vector<double> loads, joins;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(LoadedCount(path));
    auto t1 = Clock::now();
    if (JoinedCount(path) != kItems) state.SkipWithError("the list did not join whole");
    auto t2 = Clock::now();
    loads.push_back(Seconds(t1 - t0));
    joins.push_back(Seconds(t2 - t1));
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["join_vs_load"] = Median(joins) / Median(loads);
}
BENCHMARK(BM_JoinVsLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// One run of `oil_bench --peak WORK FILE` in a process of its own: its peak
// resident set in bytes as the child reads it from its own accounting (VmHWM;
// the rusage that wait4() reports is no use here, since Linux carries the
// parent's peak across fork and exec into the child's), and the processor and
// wall-clock time of the work itself.
struct TChildRun {
  double PeakBytes = 0;
  double CpuSeconds = 0;
  double WallSeconds = 0;
};

TChildRun RunChild(const char* work, const std::string& file) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --peak " + work + " '" + file + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) throw std::runtime_error("cannot start a child run");
  TChildRun run;
  double kilobytes = -1;
  if (std::fscanf(child, "%lf %lf %lf", &kilobytes, &run.CpuSeconds, &run.WallSeconds) != 3)
    kilobytes = -1;
  if (::pclose(child) != 0 || kilobytes < 0)
    throw std::runtime_error(std::string("the child run of ") + work + " failed");
  run.PeakBytes = kilobytes * 1024.0;
  return run;
}

// This process's peak resident set in kilobytes.
long OwnPeakKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  std::fclose(status);
  return kilobytes;
}

// Whole processes, as a user meets them: each work in a fresh process, five
// rounds, medians. Processor time (user and system, the page faults of fresh
// memory included) is steadier than wall-clock time on a busy machine.
void BM_Processes(benchmark::State& state) {
  const std::string& path = ListFile();
  constexpr int kRounds = 5;
  std::vector<double> idle, readPeak, loadPeak, joinPeak, readCpu, loadCpu, joinCpu, readWall,
      loadWall;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      idle.push_back(RunChild("idle", path).PeakBytes);
      const TChildRun read = RunChild("read", path);
      const TChildRun load = RunChild("load", path);
      const TChildRun join = RunChild("join", path);
      readPeak.push_back(read.PeakBytes);
      loadPeak.push_back(load.PeakBytes);
      joinPeak.push_back(join.PeakBytes);
      readCpu.push_back(read.CpuSeconds);
      loadCpu.push_back(load.CpuSeconds);
      joinCpu.push_back(join.CpuSeconds);
      readWall.push_back(read.WallSeconds);
      loadWall.push_back(load.WallSeconds);
    }
  }
  const double size = FileSize();
  const double base = Median(idle);
  const double load = Median(loadPeak) - base;
  const double join = Median(joinPeak) - base;
  state.counters["load_vs_read_cpu"] = Median(loadCpu) / Median(readCpu);
  state.counters["load_vs_read_wall"] = Median(loadWall) / Median(readWall);
  state.counters["join_vs_load_cpu"] = Median(joinCpu) / Median(loadCpu);
  state.counters["peak_read_vs_file"] = (Median(readPeak) - base) / size;
  state.counters["peak_load_vs_file"] = load / size;
  state.counters["peak_join_vs_file"] = join / size;
  state.counters["peak_join_vs_load"] = join / load;
}
BENCHMARK(BM_Processes)->Iterations(1)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Saves the list in FILE into memory `rounds` times and prints each save's
// wall-clock time in milliseconds, then the median: a save alone, to profile.
int SaveRounds(const std::string& file, int rounds, unsigned threads) {
  TComponentStreamWriter::SetEncodingThreads(threads);
  TOmegaImageList list;
  list.ImageList().LoadFromFile(file);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(SaveToMemory(list.ImageList()));
    times.push_back(Seconds(Clock::now() - t0) * 1e3);
    std::printf("%.1f ", times.back());
  }
  std::printf("\nmedian %.1f ms\n", Median(times));
  return 0;
}

int PeakRun(const std::string& work, const std::string& file) {
  const double cpu = ProcessCpuSeconds();
  const auto wall = Clock::now();
  bool done = work == "idle";
  if (work == "read") done = PlainRead(file) > 0;
  if (work == "load") done = LoadedCount(file) == kItems;
  if (work == "join") done = JoinedCount(file) == kItems;
  if (!done) return 1;
  std::printf("%ld %.6f %.6f\n", OwnPeakKilobytes(), ProcessCpuSeconds() - cpu,
              Seconds(Clock::now() - wall));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterStartupGraphicClasses();
  // A damaged list must not wait for an answer that never comes.
  SetMessageBoxHook([](const TMessageBoxRequest& request) {
    std::fprintf(stderr, "oil_bench: load failed: %s\n", request.Detail.c_str());
    return TMessageResult::OK;
  });
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "--peak") return PeakRun(args[1], args[2]);
    if (args.size() == 2 && args[0] == "--make") {
      TOmegaImageList list;
      BuildList(list.ImageList());
      list.ImageList().SaveToFile(args[1]);
      return 0;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "--save")
      return SaveRounds(args[1], std::stoi(args[2]),
                        args.size() == 4 ? static_cast<unsigned>(std::stoul(args[3])) : 0);
    if (args.size() == 3 && args[0] == "--resave") {
      TOmegaImageList list;
      list.ImageList().LoadFromFile(args[1]);
      list.ImageList().SaveToFile(args[2]);
      return 0;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "oil_bench: %s\n", failure.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
