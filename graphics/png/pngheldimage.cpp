/*
 * Keeps image rows in blocks that are allocated and zeroed only when a row in them is first
 * written. Reset sizes the store and drops all blocks. Adopt replaces them with one buffer read
 * through a stride and offset. Copying skips unwritten blocks. The file also holds the allocator
 * and the colour type and bit depth check.
 */
#include "detail/pngheldimage.h"

#include <algorithm>
#include <cstring>

#include "MemoryPages.h"
#include "MemoryPolicy.h"

namespace tessaro::png {

TPNGRowStore::TPNGRowStore(const TPNGRowStore& other) { *this = other; }

TPNGRowStore& TPNGRowStore::operator=(const TPNGRowStore& other) {
  if (this == &other) return *this;
  Reset(other.rowBytes_, other.rowCount_);
  // Only the rows written are copied: a block of unwritten rows stays unallocated.
  for (uint32_t y = 0; y < rowCount_; ++y) {
    if (other.blocks_[y / other.rowsPerBlock_])
      std::memcpy(RowForWrite(y), other.Row(y), rowBytes_);
  }
  return *this;
}

void TPNGRowStore::Reset(size_t rowBytes, uint32_t rowCount) {
  rowBytes_ = rowBytes;
  rowCount_ = rowCount;
  stride_ = rowBytes;
  offset_ = 0;
  // Zero-byte rows use one row per block, which keeps the divisions below defined.
  rowsPerBlock_ = rowBytes == 0 ? 1 : std::max<size_t>(1, memory::kRowBlockBytes / rowBytes);
  // Rounds up: 10 rows at 4 per block gives 3 blocks.
  size_t blockCount = rowCount == 0 ? 0 : (rowCount + rowsPerBlock_ - 1) / rowsPerBlock_;
  blocks_.clear();
  blocks_.resize(blockCount);
  // The shared ZeroRow holds only kMaxRowBytes, so longer rows get their own zero row.
  ownZeroRow_.assign(rowBytes > kMaxRowBytes ? rowBytes : 0, 0);
  zeroRow_ = rowBytes > kMaxRowBytes ? ownZeroRow_.data() : ZeroRow();
}

void TPNGRowStore::Adopt(std::unique_ptr<uint8_t[]> buffer, size_t stride, size_t offset) {
  blocks_.clear();
  blocks_.push_back(std::move(buffer));
  // The whole buffer is one block; the floor of 1 keeps y / rowsPerBlock_ defined with zero rows.
  rowsPerBlock_ = std::max<size_t>(1, rowCount_);
  stride_ = stride;
  offset_ = offset;
}

size_t TPNGRowStore::BlockBytes(size_t block) const {
  size_t firstRow = block * rowsPerBlock_;
  // The last block can be short: 10 rows at 4 per block gives block 2 min(4, 2) = 2 rows.
  size_t rows = std::min(rowsPerBlock_, static_cast<size_t>(rowCount_) - firstRow);
  return rows * stride_;
}

uint8_t* TPNGRowStore::RowForWrite(uint32_t y) {
  auto& block = blocks_[y / rowsPerBlock_];
  if (!block) {
    const size_t bytes = BlockBytes(y / rowsPerBlock_);
    block = TakeRowMemory(bytes);
    // TakeRowMemory returns uninitialised memory, so a new block is zeroed here.
    std::memset(block.get(), 0, bytes);
  }
  return block.get() + (y % rowsPerBlock_) * stride_ + offset_;
}

bool TPNGRowStore::operator==(const TPNGRowStore& other) const {
  if (rowBytes_ != other.rowBytes_ || rowCount_ != other.rowCount_) return false;
  for (uint32_t y = 0; y < rowCount_; ++y) {
    // Only rowBytes_ per row are compared, so stride padding never affects equality.
    if (std::memcmp(Row(y), other.Row(y), rowBytes_) != 0) return false;
  }
  return true;
}

const uint8_t* ZeroRow() {
  static const uint8_t zeros[kMaxRowBytes] = {};
  return zeros;
}

std::unique_ptr<uint8_t[]> TakeRowMemory(size_t bytes) {
  auto memory = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  AdviseLargePages(memory.get(), bytes);
  PrepareForWriting(memory.get(), bytes);
  return memory;
}

// Indexed images stop at 8 bits; the truecolour and alpha types allow only 8 or 16.
bool IsValidColorTypeAndDepth(int colorType, int bitDepth) {
  switch (colorType) {
    case 0:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

}  // namespace tessaro::png
