#include "MemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Exception.h"

namespace tessaro {

TMemoryStream::TMemoryStream(TFileBytes file)
    : fixed_(file.Data()),
      fixedSize_(file.Size()),
      file_(std::make_shared<TFileBytes>(std::move(file))) {
  // An empty block has no first byte to point at; the own buffer stands in.
  if (!fixed_) file_.reset();
}

// A block the stream writes in place: one of its own, allocated with malloc
// so that it can grow through realloc (a large one is remapped, not copied),
// or a region of the caller's.
struct TMemoryStream::TWritableBlock {
  uint8_t* Data = nullptr;
  size_t Capacity = 0;
  bool Owned = false;

  TWritableBlock() = default;
  TWritableBlock(const TWritableBlock&) = delete;
  TWritableBlock& operator=(const TWritableBlock&) = delete;
  ~TWritableBlock() {
    if (Owned) std::free(Data);
  }
};

namespace {

// A large block is filled from front to back at once: large pages spare most
// of its page faults.
constexpr size_t kLargeBuffer = size_t{8} << 20;

}  // namespace

TMemoryStream TMemoryStream::Into(std::span<uint8_t> region) {
  TMemoryStream stream;
  if (region.data()) {
    stream.block_ = std::make_shared<TWritableBlock>();
    stream.block_->Data = region.data();
    stream.block_->Capacity = region.size();
    stream.fixed_ = region.data();
  }
  return stream;
}

TMemoryStream::TWritableBlock* TMemoryStream::WritableBlock() const {
  return block_ && block_.use_count() == 1 ? block_.get() : nullptr;
}

void TMemoryStream::MakeBlock(size_t count) {
  TWritableBlock* block = WritableBlock();
  const size_t size = Size();
  if (block && count <= block->Capacity) return;
  if (block && !block->Owned) throw EWriteError(kStreamWriteError);
  if (block) {
    void* grown = std::realloc(block->Data, count);
    if (!grown) throw EStreamError(kMemoryStreamError);
    block->Data = static_cast<uint8_t*>(grown);
  } else {
    auto fresh = std::make_shared<TWritableBlock>();
    fresh->Data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(count, 1)));
    if (!fresh->Data) throw EStreamError(kMemoryStreamError);
    fresh->Owned = true;
    if (size) std::memcpy(fresh->Data, Data(), size);
    if (SourceDamaged()) throw EReadError(kStreamReadError);
    bytes_ = std::vector<uint8_t>();
    file_.reset();
    block_ = std::move(fresh);
    block = block_.get();
    fixedSize_ = size;
  }
  block->Capacity = count;
  fixed_ = block->Data;
  if (count >= kLargeBuffer) AdviseLargePages(block->Data + size, count - size);
}

void TMemoryStream::GrowFor(size_t end) {
  const TWritableBlock* block = WritableBlock();
  if (block && end <= block->Capacity) return;
  // Owned blocks grow by half again, so that appending stays linear.
  const size_t grown = block && block->Owned ? block->Capacity + block->Capacity / 2 : 0;
  MakeBlock(std::max(end, grown));
}

void TMemoryStream::WriteInPlace(const uint8_t* source, size_t count) {
  if (count > SIZE_MAX - pos_) throw EStreamError(kMemoryStreamError);
  const size_t end = pos_ + count;
  GrowFor(end);
  TWritableBlock* block = WritableBlock();
  // A gap left by a position past the end reads as 0.
  if (pos_ > fixedSize_) std::memset(block->Data + fixedSize_, 0, pos_ - fixedSize_);
  std::memcpy(block->Data + pos_, source, count);
  fixedSize_ = std::max(fixedSize_, end);
  pos_ = end;
}

std::span<uint8_t> TMemoryStream::Extend(size_t count) {
  const size_t size = Size();
  if (count > SIZE_MAX - size) throw EStreamError(kMemoryStreamError);
  GrowFor(size + count);
  fixedSize_ = size + count;
  return {block_->Data + size, count};
}

void TMemoryStream::ReserveUnset(size_t count) { MakeBlock(std::max(count, Size())); }

void TMemoryStream::Truncate(size_t size) {
  if (size >= Size()) return;
  if (fixed_)
    fixedSize_ = size;
  else
    bytes_.resize(size);
}

TMemoryStream TMemoryStream::ViewOf(std::span<const uint8_t> bytes) {
  TMemoryStream view;
  if (bytes.data()) {
    view.fixed_ = bytes.data();
    view.fixedSize_ = bytes.size();
  }
  return view;
}

void TMemoryStream::Own() const {
  if (!fixed_) return;
  try {
    bytes_.assign(fixed_, fixed_ + fixedSize_);
  } catch (const std::bad_alloc&) {
    throw EStreamError(kMemoryStreamError);
  }
  if (SourceDamaged()) throw EReadError(kStreamReadError);
  fixed_ = nullptr;
  fixedSize_ = 0;
  file_.reset();
  block_.reset();
}

const std::vector<uint8_t>& TMemoryStream::Bytes() const {
  Own();
  return bytes_;
}

std::vector<uint8_t>& TMemoryStream::Bytes() {
  Own();
  return bytes_;
}

void TMemoryStream::ReadBuffer(void* into, size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  if (count) std::memcpy(into, Data() + pos_, count);
  pos_ += count;
}

size_t TMemoryStream::Read(void* into, size_t count) {
  size_t n = count < Remaining() ? count : Remaining();
  if (n) std::memcpy(into, Data() + pos_, n);
  pos_ += n;
  return n;
}

std::span<const uint8_t> TMemoryStream::ReadSpan(size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  std::span<const uint8_t> view(Data() + pos_, count);
  pos_ += count;
  return view;
}

void TMemoryStream::Skip(size_t count) {
  if (count > Remaining()) throw EReadError(kStreamReadError);
  pos_ += count;
}

uint8_t TMemoryStream::ReadU8() {
  if (Remaining() < 1) throw EReadError(kStreamReadError);
  return Data()[pos_++];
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
  if (WritableBlock()) return WriteInPlace(static_cast<const uint8_t*>(from), count);
  Own();
  const auto* source = static_cast<const uint8_t*>(from);
  const size_t size = bytes_.size();
  // Bytes over existing ones are copied in place; bytes past the end are
  // appended straight from the source, never zero-filled first.
  const size_t inside = pos_ < size ? std::min(count, size - pos_) : 0;
  if (inside) std::memcpy(bytes_.data() + pos_, source, inside);
  if (inside < count) {
    try {
      if (pos_ > size) bytes_.resize(pos_);  // a gap left by a position past the end reads as 0
      bytes_.insert(bytes_.end(), source + inside, source + count);
    } catch (const std::bad_alloc&) {
      throw EStreamError(kMemoryStreamError);
    } catch (const std::length_error&) {
      throw EStreamError(kMemoryStreamError);
    }
  }
  pos_ += count;
}

void TMemoryStream::Reserve(size_t count) {
  if (const TWritableBlock* block = WritableBlock()) {
    // A region cannot grow; writing past its end fails where it happens.
    if (block->Owned) MakeBlock(std::max(count, Size()));
    return;
  }
  Own();
  if (count <= bytes_.capacity()) return;
  try {
    bytes_.reserve(count);
  } catch (const std::bad_alloc&) {
    throw EStreamError(kMemoryStreamError);
  }
  if (bytes_.capacity() >= kLargeBuffer)
    AdviseLargePages(bytes_.data() + bytes_.size(), bytes_.capacity() - bytes_.size());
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

void TMemoryStream::DiscardBefore(size_t pos) {
  // Memory goes back a megabyte or more at a time: fewer calls into the
  // system, and the peak stays within a megabyte of the least possible.
  constexpr size_t kDiscardStep = size_t{1} << 20;
  if (!file_ || file_.use_count() != 1 || pos <= floor_ || pos - floor_ < kDiscardStep) return;
  file_->Release(floor_, pos);
  floor_ = pos;
}

}  // namespace tessaro
