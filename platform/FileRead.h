// Reading a whole file into memory of its own, once, without filling that
// memory first: what the .oil load reads before it parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "MemoryPages.h"

namespace tessaro {

// A file's bytes in memory owned by this object: the file mapped read-only,
// or fresh page-aligned memory it was read into. Pages that are no longer
// needed can be handed back to the system before the whole block is freed, so
// a parser that consumes the file from front to back does not keep what it
// has passed.
class TFileBytes {
 public:
  TFileBytes() = default;
  ~TFileBytes();
  TFileBytes(TFileBytes&& other) noexcept;
  TFileBytes& operator=(TFileBytes&& other) noexcept;
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  std::span<const uint8_t> Span() const { return {data_, size_}; }

  // Gives back the whole pages inside [from, to). Reading bytes there
  // afterwards gives unspecified values (zeros on this platform), so callers
  // release only what they will not read again.
  void Release(size_t from, size_t to);

  // Makes a block of `size` bytes whose content is not yet set.
  static TFileBytes Allocate(size_t size);
  // Maps `size` bytes of the open file `fd`; nothing when it cannot.
  static std::optional<TFileBytes> Map(int fd, size_t size);
  uint8_t* MutableData() { return data_; }
  // Keeps the first `size` bytes (no more than were allocated).
  void Shrink(size_t size);

  // True when the mapped file became shorter while it was mapped: the pages
  // past its new end then read as zeros instead of stopping the program, and
  // whoever read them must not trust what it read.
  bool Damaged() const;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
  int guard_ = -1;  // the guard slot of a mapping
  void Free();
};

// Reads the whole file: one fstat and, for a regular file, a read-only
// mapping of it (or, failing that, one read into a block of its size); other
// files (pipes, devices) are read until their end. Raises EFOpenError "Cannot open file %s" when it
// cannot be opened and EReadError "Stream read error" when it cannot be read whole.
TFileBytes ReadFileBytes(const std::filesystem::path& path);

}  // namespace tessaro
