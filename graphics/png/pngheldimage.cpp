#include "pngheldimage.h"

#include <algorithm>
#include <cstring>

namespace tessaro::png {

namespace {
// Large enough that a common image lives in one block, small enough that a
// header promising gigabytes costs little before its rows arrive.
constexpr size_t kBlockTarget = size_t{16} << 20;
}  // namespace

TPNGRowStore::TPNGRowStore(const TPNGRowStore& other) { *this = other; }

TPNGRowStore& TPNGRowStore::operator=(const TPNGRowStore& other) {
  if (this == &other) return *this;
  Reset(other.rowBytes_, other.rowCount_);
  for (size_t b = 0; b < other.blocks_.size(); ++b) {
    if (!other.blocks_[b]) continue;
    size_t n = BlockBytes(b);
    blocks_[b] = std::make_unique<uint8_t[]>(n);
    std::memcpy(blocks_[b].get(), other.blocks_[b].get(), n);
  }
  return *this;
}

void TPNGRowStore::Reset(size_t rowBytes, uint32_t rowCount) {
  rowBytes_ = rowBytes;
  rowCount_ = rowCount;
  rowsPerBlock_ = rowBytes == 0 ? 1 : std::max<size_t>(1, kBlockTarget / rowBytes);
  size_t blockCount = rowCount == 0 ? 0 : (rowCount + rowsPerBlock_ - 1) / rowsPerBlock_;
  blocks_.clear();
  blocks_.resize(blockCount);
  zeroRow_.assign(rowBytes, 0);
}

size_t TPNGRowStore::BlockBytes(size_t block) const {
  size_t firstRow = block * rowsPerBlock_;
  size_t rows = std::min(rowsPerBlock_, static_cast<size_t>(rowCount_) - firstRow);
  return rows * rowBytes_;
}

uint8_t* TPNGRowStore::RowForWrite(uint32_t y) {
  size_t b = BlockOf(y);
  if (!blocks_[b]) blocks_[b] = std::make_unique<uint8_t[]>(BlockBytes(b));
  return blocks_[b].get() + OffsetOf(y);
}

const uint8_t* TPNGRowStore::Row(uint32_t y) const {
  size_t b = BlockOf(y);
  if (!blocks_[b]) return zeroRow_.data();
  return blocks_[b].get() + OffsetOf(y);
}

bool TPNGRowStore::operator==(const TPNGRowStore& other) const {
  if (rowBytes_ != other.rowBytes_ || rowCount_ != other.rowCount_) return false;
  for (uint32_t y = 0; y < rowCount_; ++y) {
    if (std::memcmp(Row(y), other.Row(y), rowBytes_) != 0) return false;
  }
  return true;
}

int HeldBitsPerPixel(int colorType, int bitDepth) {
  switch (colorType) {
    case 0:
    case 3:
      if (bitDepth == 2) return 4;
      return bitDepth > 8 ? 8 : bitDepth;
    case 2:
    case 6:
      return 24;
    case 4:
      return 8;
    default:
      return 0;
  }
}

size_t HeldRowBytes(uint32_t width, int heldBits) {
  return (static_cast<size_t>(width) * heldBits + 31) / 32 * 4;
}

bool HasAlphaPlane(int colorType) { return colorType == 4 || colorType == 6; }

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
