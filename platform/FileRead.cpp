#include "FileRead.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "Exception.h"

namespace tessaro {
namespace {

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUpToPage(size_t n) { return (n + PageSize() - 1) / PageSize() * PageSize(); }

class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `count` bytes arrived or the end of the file; gives the count read.
size_t ReadFully(int fd, uint8_t* into, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, into + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(kStreamReadError);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// A mapped file that another program shortens while it is read would stop
// this one with SIGBUS at the first page past the new end. Every mapping is
// therefore registered in a guard slot; the handler below lets such a page
// read as zeros, marks the slot damaged, and the load that reads the mapping
// then fails with "Stream read error" (TFileBytes::Damaged). Faults elsewhere
// go to whatever handled SIGBUS before.
struct TGuardSlot {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<bool> Damaged{false};
};
constexpr size_t kGuardSlots = 64;
TGuardSlot gGuarded[kGuardSlots];
std::mutex gGuardMutex;
struct sigaction gPreviousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (TGuardSlot& slot : gGuarded) {
    const uintptr_t end = slot.End.load();
    const uintptr_t begin = slot.Begin.load();
    if (address < begin || address >= end) continue;
    const uintptr_t page = address / PageSize() * PageSize();
    void* zeros = ::mmap(reinterpret_cast<void*>(page), PageSize(), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      slot.Damaged.store(true);
      return;
    }
  }
  if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
    if (gPreviousBusAction.sa_sigaction) gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
    gPreviousBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// Registers [data, data + size) and gives its slot, or -1 when every slot is taken.
int Guard(const uint8_t* data, size_t size) {
  PageSize();  // computed here, not first inside the handler
  std::lock_guard lock(gGuardMutex);
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  }();
  if (!installed) return -1;
  for (size_t i = 0; i < kGuardSlots; ++i) {
    TGuardSlot& slot = gGuarded[i];
    if (slot.End.load() != 0) continue;
    slot.Damaged.store(false);
    slot.Begin.store(reinterpret_cast<uintptr_t>(data));
    slot.End.store(reinterpret_cast<uintptr_t>(data) + size);
    return static_cast<int>(i);
  }
  return -1;
}

void Unguard(int guard) {
  if (guard < 0) return;
  std::lock_guard lock(gGuardMutex);
  gGuarded[static_cast<size_t>(guard)].End.store(0);
  gGuarded[static_cast<size_t>(guard)].Begin.store(0);
}

}  // namespace

TFileBytes::~TFileBytes() { Free(); }

void TFileBytes::Free() {
  if (!data_) return;
  Unguard(guard_);
  ::munmap(data_, mapped_);
  data_ = nullptr;
  guard_ = -1;
}

TFileBytes::TFileBytes(TFileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      guard_(std::exchange(other.guard_, -1)) {}

TFileBytes& TFileBytes::operator=(TFileBytes&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    guard_ = std::exchange(other.guard_, -1);
  }
  return *this;
}

TFileBytes TFileBytes::Allocate(size_t size) {
  TFileBytes block;
  if (size == 0) return block;
  const size_t mapped = RoundUpToPage(size);
  if (mapped < size) throw std::bad_alloc();
  // Fresh anonymous pages: the system provides them zeroed when they are
  // first written, so nothing here fills them beforehand.
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  block.data_ = static_cast<uint8_t*>(p);
  block.size_ = size;
  block.mapped_ = mapped;
  return block;
}

std::optional<TFileBytes> TFileBytes::Map(int fd, size_t size) {
  const size_t mapped = RoundUpToPage(size);
  if (mapped < size) throw EReadError(kStreamReadError);
  void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return std::nullopt;
  TFileBytes block;
  block.data_ = static_cast<uint8_t*>(p);
  block.size_ = size;
  block.mapped_ = mapped;
  block.guard_ = Guard(block.data_, mapped);
  if (block.guard_ < 0) return std::nullopt;  // unmapped by the block's destructor
  ::madvise(p, mapped, MADV_SEQUENTIAL);
  return block;
}

bool TFileBytes::Damaged() const {
  return guard_ >= 0 && gGuarded[static_cast<size_t>(guard_)].Damaged.load();
}

void TFileBytes::Shrink(size_t size) {
  if (size < size_) size_ = size;
}

void TFileBytes::Release(size_t from, size_t to) {
  if (to > size_) to = size_;
  const size_t page = PageSize();
  const size_t first = RoundUpToPage(from);
  const size_t last = to / page * page;
  if (first < last) ::madvise(data_ + first, last - first, MADV_DONTNEED);
}

TFileBytes ReadFileBytes(const std::filesystem::path& path) {
  TDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
    throw EFOpenError("Cannot open file " + path.string());

  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<size_t>(info.st_size);
    // Mapped, the file's pages are the system's file cache itself: nothing is
    // copied until a decoder takes its bytes. When no guard slot is free, the
    // file is read into fresh memory instead.
    if (std::optional<TFileBytes> mapped = TFileBytes::Map(fd.get(), size))
      return std::move(*mapped);
    TFileBytes block = TFileBytes::Allocate(size);
    if (ReadFully(fd.get(), block.MutableData(), size) < size) throw EReadError(kStreamReadError);
    return block;
  }

  // A file that tells no size: read it in growing steps until its end.
  TFileBytes block = TFileBytes::Allocate(1 << 16);
  size_t got = 0;
  for (;;) {
    got += ReadFully(fd.get(), block.MutableData() + got, block.Size() - got);
    if (got < block.Size()) break;
    TFileBytes larger = TFileBytes::Allocate(block.Size() * 2);
    std::memcpy(larger.MutableData(), block.Data(), got);
    block = std::move(larger);
  }
  block.Shrink(got);
  return block;
}

}  // namespace tessaro
