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
//
// Two more ways serve writers that fill large outputs from several threads:
//   - a block of its own that grows without being filled first (Extend): its
//     bytes are set by whoever asked for them, once, never zero-filled before;
//   - a region of the caller's memory that it writes into (Into), as a payload
//     encoder writes straight into its place in a larger output.
// Such a stream writes in place while it holds its block alone; a copy shares
// the block read-only, as it shares a file block, and copies it before its
// first write. Bytes() copies the block into the own buffer.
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
  // An empty stream that writes into `region`, which must outlive it: writing
  // past the region's end raises EWriteError ("Stream write error").
  static TMemoryStream Into(std::span<uint8_t> region);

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

  // Makes the stream `count` bytes longer at its end and gives those bytes,
  // which hold no defined value until the caller sets every one of them; the
  // position stays. The stream's bytes live from then on in a block of its
  // own that grows without being filled. Extend, writes and ReserveUnset
  // within the room that ReserveUnset made never move the bytes, so spans
  // given earlier stay valid (and may be filled from other threads, apart
  // from any call on the stream itself).
  std::span<uint8_t> Extend(size_t count);
  // Room for `count` bytes in all in such a block (the bytes may move once).
  void ReserveUnset(size_t count);
  // Drops the bytes past `size`; a stream with fewer keeps them all.
  void Truncate(size_t size);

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
    block_.reset();
    pos_ = 0;
    floor_ = 0;
  }

 private:
  const uint8_t* Data() const { return fixed_ ? fixed_ : bytes_.data(); }
  // Turns a view or a file block into the stream's own buffer.
  void Own() const;
  // Memory that fixed_ points at and that this stream may write into.
  struct TWritableBlock;
  // The block when this stream holds it alone (else null).
  TWritableBlock* WritableBlock() const;
  // Moves the bytes into a block of the stream's own with room for `count`.
  void MakeBlock(size_t count);
  // Makes room for `end` bytes in all, growing an own block by half again.
  void GrowFor(size_t end);
  void WriteInPlace(const uint8_t* source, size_t count);

  // The own buffer; mutable so that Bytes() const can copy a view into it.
  mutable std::vector<uint8_t> bytes_;
  // A view or a file block: its first byte and size (null: the own buffer).
  mutable const uint8_t* fixed_ = nullptr;
  mutable size_t fixedSize_ = 0;
  // The file block that fixed_ points into, when the stream owns one; copies
  // of the stream share it read-only.
  mutable std::shared_ptr<TFileBytes> file_;
  // The writable block that fixed_ points at, when the stream has one.
  mutable std::shared_ptr<TWritableBlock> block_;
  size_t pos_ = 0;
  size_t floor_ = 0;  // bytes before this were discarded
};

}  // namespace tessaro
