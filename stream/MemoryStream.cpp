#include "MemoryStream.h"

#include <cstring>

#include "Exception.h"

namespace tessaro {

void TMemoryStream::ReadBuffer(void* into, size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  if (count) std::memcpy(into, bytes_.data() + pos_, count);
  pos_ += count;
}

size_t TMemoryStream::Read(void* into, size_t count) {
  size_t n = count < Remaining() ? count : Remaining();
  if (n) std::memcpy(into, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::span<const uint8_t> TMemoryStream::ReadSpan(size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  std::span<const uint8_t> view(bytes_.data() + pos_, count);
  pos_ += count;
  return view;
}

void TMemoryStream::Skip(size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  pos_ += count;
}

uint8_t TMemoryStream::ReadU8() {
  uint8_t b[1];
  ReadBuffer(b, 1);
  return b[0];
}

uint16_t TMemoryStream::ReadU16() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TMemoryStream::ReadU32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void TMemoryStream::Write(const void* from, size_t count) {
  if (count == 0) return;
  if (pos_ + count > bytes_.size()) {
    try {
      bytes_.resize(pos_ + count);
    } catch (const std::bad_alloc&) {
      throw EStreamError(kMemoryStreamError);
    }
  }
  std::memcpy(bytes_.data() + pos_, from, count);
  pos_ += count;
}

void TMemoryStream::WriteU16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Write(b, 2);
}

void TMemoryStream::WriteU32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  Write(b, 4);
}

}  // namespace tessaro
