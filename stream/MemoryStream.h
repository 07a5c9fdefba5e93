// An in-memory byte stream with a position: what the component stream, the
// picture payloads and the file operations read from and write to. Every read
// is checked against the bytes that remain; a short read raises EReadError
// ("Stream read error") and consumes nothing.
//
// A stream holds its bytes in one of three ways:
//   - its own growable buffer (the usual case, and the only one that writes);
//   - a read-only view of bytes that someone else keeps alive and unchanged
//     for as long as the stream reads them (ViewOf): a Data block handed to a
//     decoder is such a view into the file's bytes, so it is never copied;
//   - a file's bytes that it owns (a TFileBytes block, read once by
//     LoadFromFile), whose passed part can be given back early (DiscardBefore).
// A write, or a call of Bytes(), first copies a view or a file block into the
// stream's own buffer, so every operation keeps its meaning in every mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FileRead.h"

namespace tessaro {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Copies the bytes.
  TMemoryStream(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  // Owns a file's bytes, read-only until written.
  explicit TMemoryStream(TFileBytes file);

  // A read-only stream over `bytes`, which must outlive it and stay unchanged.
  static TMemoryStream ViewOf(std::span<const uint8_t> bytes);

  size_t Size() const { return fixed_ ? fixedSize_ : bytes_.size(); }
  size_t Position() const { return pos_; }
  // Positions past the end are allowed (as in a file); reads there fail.
  void SetPosition(size_t pos) { pos_ = pos; }
  // Nothing remains to read before the discarded part's end (DiscardBefore).
  size_t Remaining() const { return pos_ < Size() && pos_ >= floor_ ? Size() - pos_ : 0; }

  // Every byte of the stream, without copying anything.
  std::span<const uint8_t> View() const { return {Data(), Size()}; }
  // The stream's own buffer; a view or a file block is copied into it first.
  const std::vector<uint8_t>& Bytes() const;
  std::vector<uint8_t>& Bytes();
  const uint8_t* Current() const { return Data() + (pos_ < Size() ? pos_ : Size()); }

  // Reads exactly `count` bytes or raises EReadError without moving.
  void ReadBuffer(void* into, size_t count);
  // Reads up to `count` bytes; returns how many were read.
  size_t Read(void* into, size_t count);
  // Returns a view of the next `count` bytes and steps over them, or raises
  // EReadError. The view lasts as long as the stream is neither written nor
  // freed, and its bytes are not discarded.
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
  // Makes room for `count` bytes in the stream's own buffer without writing.
  void Reserve(size_t count);

  // Says that no byte before `pos` will be read again. A stream that owns a
  // file block (and shares it with no copy) gives those bytes' memory back
  // once a megabyte or more has passed since it last did; from then on reads
  // from positions before that point fail. Other streams ignore it.
  void DiscardBefore(size_t pos);
  // True when the stream reads a mapped file that became shorter meanwhile
  // (TFileBytes::Damaged): what was read from it cannot be trusted.
  bool SourceDamaged() const { return file_ && file_->Damaged(); }

  void Clear() {
    bytes_.clear();
    fixed_ = nullptr;
    fixedSize_ = 0;
    file_.reset();
    pos_ = 0;
    floor_ = 0;
  }

 private:
  const uint8_t* Data() const { return fixed_ ? fixed_ : bytes_.data(); }
  // Turns a view or a file block into the stream's own buffer.
  void Own() const;

  // The own buffer; mutable so that Bytes() const can copy a view into it.
  mutable std::vector<uint8_t> bytes_;
  // A view or a file block: its first byte and size (null: the own buffer).
  mutable const uint8_t* fixed_ = nullptr;
  mutable size_t fixedSize_ = 0;
  // The file block that fixed_ points into, when the stream owns one; copies
  // of the stream share it read-only.
  mutable std::shared_ptr<TFileBytes> file_;
  size_t pos_ = 0;
  size_t floor_ = 0;  // bytes before this were discarded
};

}  // namespace tessaro
