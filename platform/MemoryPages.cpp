/*
 * Narrows each request to the whole aligned pages inside the caller's buffer before passing it to
 * madvise, whose range must start on a page boundary; the partial pages at either end get no
 * advice.
 */
#include "MemoryPages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessaro {

namespace {

constexpr uintptr_t kPage = 4096;

// The whole pages inside [data, data + size), aligned to `alignment`.
bool InnerPages(void* data, size_t size, uintptr_t alignment, uintptr_t& first, uintptr_t& last) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Start rounds up and end rounds down, which needs a power-of-two alignment: data 0x1234, size
  // 0x3000 and alignment 4096 give first 0x2000 and last 0x4000, one page.
  first = (begin + alignment - 1) & ~(alignment - 1);
  last = (begin + size) & ~(alignment - 1);
  return first < last;
}

}  // namespace

void AdviseLargePages(void* data, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  uintptr_t first = 0, last = 0;
  if (InnerPages(data, size, kLargePage, first, last))
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void PrepareForWriting(void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kWorthIt = size_t{64} << 10;
  uintptr_t first = 0, last = 0;
  if (size >= kWorthIt && InnerPages(data, size, kPage, first, last))
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

}  // namespace tessaro
