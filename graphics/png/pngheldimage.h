// The decoded image a PNG header chunk holds: device-independent rows (bottom
// row first, each padded to a multiple of 4 bytes), a 256-entry colour table
// and, for the colour types with alpha, an alpha plane of one byte a pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaro::png {

// Rows of equal length stored bottom row first. The memory of a row is taken
// only when the row is first written, in blocks of up to 16 MiB, so a header
// that promises a huge image costs nothing until its data really arrives.
// Rows never written read as zeros.
class TPNGRowStore {
 public:
  TPNGRowStore() = default;
  TPNGRowStore(const TPNGRowStore& other);
  TPNGRowStore& operator=(const TPNGRowStore& other);
  TPNGRowStore(TPNGRowStore&&) noexcept = default;
  TPNGRowStore& operator=(TPNGRowStore&&) noexcept = default;

  // Forgets every row and sets the shape; takes no memory yet.
  void Reset(size_t rowBytes, uint32_t rowCount);
  size_t RowBytes() const { return rowBytes_; }
  uint32_t RowCount() const { return rowCount_; }

  // Row y counted from the top. The written row is allocated (zero) if needed.
  uint8_t* RowForWrite(uint32_t y);
  // Row y counted from the top, read only: a shared zero row when never written.
  const uint8_t* Row(uint32_t y) const;

  bool operator==(const TPNGRowStore& other) const;

 private:
  // Position of row y: its block and its offset inside the block.
  size_t BlockOf(uint32_t y) const { return StoredIndex(y) / rowsPerBlock_; }
  size_t OffsetOf(uint32_t y) const { return (StoredIndex(y) % rowsPerBlock_) * rowBytes_; }
  size_t StoredIndex(uint32_t y) const { return rowCount_ - 1 - y; }
  size_t BlockBytes(size_t block) const;

  size_t rowBytes_ = 0;
  uint32_t rowCount_ = 0;
  size_t rowsPerBlock_ = 1;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<uint8_t> zeroRow_;
};

// One colour-table entry, in the order of a device-independent bitmap.
struct TRGBQuad {
  uint8_t Blue = 0;
  uint8_t Green = 0;
  uint8_t Red = 0;
  uint8_t Reserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

struct TPNGHeldImage {
  TPNGRowStore Rows;
  TPNGRowStore Alpha;  // empty (0 rows) unless the colour type carries alpha
  std::array<TRGBQuad, 256> Colors{};
  bool operator==(const TPNGHeldImage&) const = default;
};

// Bits a pixel takes in the held rows for a colour type and bit depth that
// the decoder accepts: 1, 4 or 8 for greyscale and indexed (2 is held as 4,
// 16 as 8), 24 for truecolour, 8 for greyscale with alpha.
int HeldBitsPerPixel(int colorType, int bitDepth);
// Bytes of one held row: width × bits, padded to a multiple of 4.
size_t HeldRowBytes(uint32_t width, int heldBits);
bool HasAlphaPlane(int colorType);
// Whether the PNG format allows this bit depth with this colour type.
bool IsValidColorTypeAndDepth(int colorType, int bitDepth);

}  // namespace tessaro::png
