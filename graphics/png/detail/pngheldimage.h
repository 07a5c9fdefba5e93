// The decoded image a PNG header chunk holds: its rows exactly as the
// datastream stores them once unfiltered and de-interlaced (samples at the
// file's bit depth, 16-bit samples with both bytes, alpha in place), top row
// first. Gamma and the expansion to 8-bit colour happen only when drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaro::png {

// Rows of equal length, top row first. Decoding row by row takes the memory
// of a row only when the row is first written, in blocks of up to
// memory::kRowBlockBytes, so a header that promises a huge image costs nothing
// until its data really arrives; rows never written read as zeros. A decoder
// that has the whole image at once hands over one buffer instead (Adopt).
class TPNGRowStore {
 public:
  TPNGRowStore() = default;
  TPNGRowStore(const TPNGRowStore& other);
  TPNGRowStore& operator=(const TPNGRowStore& other);
  TPNGRowStore(TPNGRowStore&&) noexcept = default;
  TPNGRowStore& operator=(TPNGRowStore&&) noexcept = default;

  // Forgets every row and sets the shape; takes no memory yet.
  void Reset(size_t rowBytes, uint32_t rowCount);
  // Takes `buffer` as the whole image: row y starts at offset + y × stride.
  // The shape (row bytes, row count) stays as Reset set it.
  void Adopt(std::unique_ptr<uint8_t[]> buffer, size_t stride, size_t offset);

  size_t RowBytes() const { return rowBytes_; }
  uint32_t RowCount() const { return rowCount_; }

  // Row y counted from the top. The written row is allocated (zero) if needed.
  uint8_t* RowForWrite(uint32_t y);
  // Row y counted from the top, read only: a shared zero row when never written.
  const uint8_t* Row(uint32_t y) const {
    const uint8_t* block = blocks_[y / rowsPerBlock_].get();
    return block ? block + (y % rowsPerBlock_) * stride_ + offset_ : zeroRow_;
  }

  bool operator==(const TPNGRowStore& other) const;

 private:
  size_t BlockBytes(size_t block) const;

  size_t rowBytes_ = 0;
  uint32_t rowCount_ = 0;
  size_t rowsPerBlock_ = 1;
  size_t stride_ = 0;
  size_t offset_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  const uint8_t* zeroRow_ = nullptr;
  std::vector<uint8_t> ownZeroRow_;  // only for rows longer than any PNG row
};

// The longest row a PNG image can have: 65535 pixels of 64 bits.
inline constexpr size_t kMaxRowBytes = size_t{65535} * 8;

// kMaxRowBytes zero bytes, shared and read only. Its memory is never
// written, so it costs nothing until read, and then only the system's one
// page of zeros.
const uint8_t* ZeroRow();

// Memory for `bytes` bytes of decoded rows, about to be written in full: a
// large buffer asks for large pages and has its pages backed at once
// (platform/MemoryPages.h), a page fault per 4 KiB costing on a virtual
// machine about as much as inflating the data.
std::unique_ptr<uint8_t[]> TakeRowMemory(size_t bytes);

// Whether the PNG format allows this bit depth with this colour type.
bool IsValidColorTypeAndDepth(int colorType, int bitDepth);

}  // namespace tessaro::png
