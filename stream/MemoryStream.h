// An in-memory byte stream with a position: what the component stream, the
// picture payloads and the file operations read from and write to. Every read
// is checked against the bytes that remain; a short read raises EReadError
// ("Stream read error") and consumes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaro {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  TMemoryStream(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return pos_; }
  // Positions past the end are allowed (as in a file); reads there fail.
  void SetPosition(size_t pos) { pos_ = pos; }
  size_t Remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const uint8_t* Current() const {
    return bytes_.data() + (pos_ < bytes_.size() ? pos_ : bytes_.size());
  }

  // Reads exactly `count` bytes or raises EReadError without moving.
  void ReadBuffer(void* into, size_t count);
  // Reads up to `count` bytes; returns how many were read.
  size_t Read(void* into, size_t count);
  // Returns a view of the next `count` bytes and steps over them, or raises EReadError.
  std::span<const uint8_t> ReadSpan(size_t count);
  void Skip(size_t count);  // raises EReadError when fewer remain

  uint8_t ReadU8();
  uint16_t ReadU16();
  int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }

  // Writes at the position, overwriting and growing as needed.
  void Write(const void* from, size_t count);
  void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
  void WriteU8(uint8_t v) { Write(&v, 1); }
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteText(const std::string& text) { Write(text.data(), text.size()); }

  void Clear() {
    bytes_.clear();
    pos_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace tessaro
