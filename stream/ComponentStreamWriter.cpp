// The component stream writer: resource header, signature, the root's object
// record and, inside it, the property records of the root, its collections'
// items and its nested objects.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ComponentStream.h"
#include "Exception.h"

namespace tessaro {

namespace {

constexpr uint8_t kResourceMarker = 0xFF;
constexpr uint16_t kResourceTypeRcData = 10;
constexpr uint16_t kResourceMemoryFlags = 0x1030;
constexpr size_t kMaxResourceName = 63;
constexpr size_t kMaxShortName = 255;
constexpr uint8_t kObjectPrefix = 0xF0;
constexpr int kFlagChildPosition = 2;

// Sets the writer's path prefix for as long as it lives, then puts the old one back.
class TPrefixScope {
 public:
  TPrefixScope(std::string& prefix, std::string value)
      : prefix_(prefix), saved_(std::move(prefix)) {
    prefix_ = std::move(value);
  }
  ~TPrefixScope() { prefix_ = std::move(saved_); }
  TPrefixScope(const TPrefixScope&) = delete;
  TPrefixScope& operator=(const TPrefixScope&) = delete;

 private:
  std::string& prefix_;
  std::string saved_;
};

std::atomic<unsigned> gEncodingThreads{0};

// On one core the default is still two threads: the placing thread and one
// writer take turns there, and that is far faster than the plain way.
unsigned ThreadsFor(unsigned setting) {
  if (setting != 0) return setting;
  return std::max(2u, std::thread::hardware_concurrency());
}

// A 4-byte length field cannot describe more than 2^31 - 1 bytes.
uint32_t LengthField(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw EStreamError(kMemoryStreamError);
  return static_cast<uint32_t>(size);
}

}  // namespace

void TComponentStreamWriter::SetEncodingThreads(unsigned count) { gEncodingThreads = count; }

unsigned TComponentStreamWriter::EncodingThreads() { return gEncodingThreads; }

size_t TComponentStreamWriter::PutHeader(const std::string& resourceName) {
  out_.WriteU8(kResourceMarker);
  out_.WriteU16(kResourceTypeRcData);
  std::string name = resourceName.substr(0, kMaxResourceName);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  out_.WriteText(name);
  out_.WriteU8(0);
  out_.WriteU16(kResourceMemoryFlags);
  out_.WriteU32(0);  // the size, filled in by PatchSize
  return out_.Position();
}

void TComponentStreamWriter::PatchSize(size_t dataStart) {
  size_t size = out_.Position() - dataStart;
  out_.SetPosition(dataStart - 4);
  out_.WriteU32(static_cast<uint32_t>(size));
  out_.SetPosition(dataStart + size);
}

void TComponentStreamWriter::PutSignature() { out_.WriteText("TPF0"); }

void TComponentStreamWriter::PutObjectHeader(int flags, int32_t childPosition,
                                             const std::string& className,
                                             const std::string& objectName) {
  flags &= 0x0F;
  if (flags != 0) {
    out_.WriteU8(static_cast<uint8_t>(kObjectPrefix + flags));
    if (flags & kFlagChildPosition) PutInteger(childPosition);
  }
  PutShortName(className);
  PutShortName(objectName);
}

void TComponentStreamWriter::PutShortName(const std::string& text) {
  size_t length = text.size() < kMaxShortName ? text.size() : kMaxShortName;
  out_.WriteU8(static_cast<uint8_t>(length));
  out_.Write(text.data(), length);
}

void TComponentStreamWriter::PutPropertyName(const std::string& name) {
  PutShortName(prefix_ + name);
}

void TComponentStreamWriter::PutInteger(int32_t value) {
  if (value >= INT8_MIN && value <= INT8_MAX) {
    out_.WriteU8(vt::Int8);
    out_.WriteU8(static_cast<uint8_t>(value));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    out_.WriteU8(vt::Int16);
    out_.WriteU16(static_cast<uint16_t>(value));
  } else {
    out_.WriteU8(vt::Int32);
    out_.WriteI32(value);
  }
}

void TComponentStreamWriter::PutString(const std::string& text) {
  if (text.size() <= kMaxShortName) {
    out_.WriteU8(vt::String);
    out_.WriteU8(static_cast<uint8_t>(text.size()));
  } else {
    out_.WriteU8(vt::LString);
    out_.WriteU32(LengthField(text.size()));
  }
  out_.WriteText(text);
}

void TComponentStreamWriter::PutIdent(const std::string& text) {
  static const std::pair<const char*, uint8_t> kTagged[] = {
      {"False", vt::False}, {"True", vt::True}, {"Null", vt::Null}, {"nil", vt::Nil}};
  for (const auto& [name, tag] : kTagged) {
    if (SameTextAscii(text, name)) {
      out_.WriteU8(tag);
      return;
    }
  }
  out_.WriteU8(vt::Ident);
  PutShortName(text);
}

void TComponentStreamWriter::PutBlock(std::span<const uint8_t> bytes) {
  out_.WriteU8(vt::Binary);
  out_.WriteU32(LengthField(bytes.size()));
  out_.Write(bytes);
}

void TComponentStreamWriter::PutCollectionBegin() { out_.WriteU8(vt::Collection); }

void TComponentStreamWriter::PutItemBegin() { out_.WriteU8(vt::List); }

void TComponentStreamWriter::PutEnd() { out_.WriteU8(vt::Null); }

void TComponentStreamWriter::PutProperties(TStreamObject& object) {
  for (const TPropertyDescriptor& property : object.Properties()) PutPublished(object, property);
  for (const TExtraProperty& property : object.ExtraProperties())
    if (property.HasData && property.HasData(object)) PutExtra(object, property);
}

void TComponentStreamWriter::PutPublished(TStreamObject& object,
                                          const TPropertyDescriptor& property) {
  if (!property.Readable || !property.Writable || !property.Stored) return;
  switch (property.Kind) {
    case TPropertyKind::Integer: {
      int32_t value = property.GetOrdinal(object);
      if (value == property.Default) return;
      PutPropertyName(property.Name);
      const TIdentMapEntry* named = nullptr;
      if (property.IdentMap)
        for (const TIdentMapEntry& entry : *property.IdentMap)
          if (entry.Value == value) {
            named = &entry;
            break;
          }
      if (named)
        PutIdent(named->Name);
      else
        PutInteger(value);
      return;
    }
    case TPropertyKind::Enumeration: {
      int32_t value = property.GetOrdinal(object);
      if (value == property.Default) return;
      // An ordinal without a name could not be read back as this property.
      if (value < 0 || static_cast<size_t>(value) >= property.EnumNames.size())
        throw EPropertyError("Invalid property value");
      PutPropertyName(property.Name);
      PutIdent(property.EnumNames[static_cast<size_t>(value)]);
      return;
    }
    case TPropertyKind::String: {
      std::string text = property.GetString(object);
      if (text.empty()) return;
      PutPropertyName(property.Name);
      PutString(text);
      return;
    }
    case TPropertyKind::Object: {
      TStreamObject* held = property.GetObject(object);
      if (!held) return;
      if (TStreamCollection* collection = held->AsCollection()) {
        PutPropertyName(property.Name);
        PutCollection(*collection);
      } else {
        TPrefixScope nested(prefix_, prefix_ + property.Name + ".");
        PutProperties(*held);
      }
      return;
    }
  }
}

void TComponentStreamWriter::PutExtra(TStreamObject& object, const TExtraProperty& property) {
  PutPropertyName(property.Name);
  if (property.Kind == TExtraPropertyKind::Block && deferBlocks_) {
    deferred_.push_back({&object, &property, out_.Position(),
                         property.BlockSize ? property.BlockSize(object) : std::nullopt});
  } else if (property.Kind == TExtraPropertyKind::Block) {
    TMemoryStream payload;
    property.WriteBlock(object, payload);
    PutBlock(payload.Bytes());
  } else {
    PutInteger(property.GetInteger(object));
  }
}

void TComponentStreamWriter::PutCollection(TStreamCollection& collection) {
  PutCollectionBegin();
  TPrefixScope items(prefix_, std::string());
  for (int32_t i = 0; i < collection.StreamCount(); ++i) {
    PutItemBegin();
    PutProperties(collection.StreamItem(i));
    PutEnd();
  }
  PutEnd();
}

// Puts the records of a root and the byte blocks they left out into an output
// that ends at its position, on several threads, each block in its place:
//   - a block whose size is known beforehand has its place as soon as every
//     block before it has one, and a thread writes its payload straight there;
//   - a block whose size only its writing tells is written ahead into a stream
//     of its own, a few at a time, and copied to its place once placed.
// The calling thread places the blocks in order and writes the records and
// the block headers between them; the workers write the payloads.
// The output grows without being filled first, and while payloads are being
// written into it, it never moves.
class TComponentStreamWriter::TBlockAssembler {
 public:
  TBlockAssembler(TMemoryStream& out, std::span<const uint8_t> records,
                  std::vector<TDeferredBlock>& blocks, unsigned threads)
      : out_(out),
        records_(records),
        blocks_(blocks),
        jobs_(blocks.size()),
        window_(2 * static_cast<size_t>(threads)) {
    for (size_t k = 0; k < blocks_.size(); ++k) {
      if (blocks_[k].Size)
        sizedRest_ += 5 + *blocks_[k].Size;
      else
        unsized_.push_back(k);
    }
    try {
      for (unsigned i = 0; i < threads && i < blocks_.size(); ++i)
        workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: the calling thread writes what no worker does.
    }
  }

  ~TBlockAssembler() { StopWorkers(); }

  TBlockAssembler(const TBlockAssembler&) = delete;
  TBlockAssembler& operator=(const TBlockAssembler&) = delete;

  // Writes everything. A block that could not be written ends the output
  // where it would have begun (after the records before it and its property
  // name), and its failure is raised: the first in stream order.
  void Run() {
    size_t unsizedLeft = unsized_.size();
    Grow(out_.Size() + records_.size() + sizedRest_ + unsizedLeft * (5 + kUnsizedGuess));
    size_t from = 0;  // records written up to here
    std::optional<size_t> failed;
    for (size_t k = 0; k < blocks_.size() && !failed; ++k) {
      PutRecords(from, blocks_[k].Offset);
      from = blocks_[k].Offset;
      TJob& job = jobs_[k];
      job.Place = out_.Size();
      size_t size = 0;
      if (blocks_[k].Size) {
        size = *blocks_[k].Size;
        sizedRest_ -= 5 + size;
      } else {
        HelpUntil([&] { return job.Done; });
        --unsizedLeft;
        if (job.Failure) {
          failed = k;
          break;
        }
        size = job.Payload.Size();
        unsizedDone_ += 5 + size;
        ++unsizedCount_;
      }
      if (size > static_cast<size_t>(INT32_MAX)) {
        job.Failure = std::make_exception_ptr(EStreamError(kMemoryStreamError));
        failed = k;
        break;
      }
      // Room for this block, for the records after it and for every block
      // still to come, the unsized ones judged by those so far.
      const size_t perUnsized = unsizedCount_ ? unsizedDone_ / unsizedCount_ : 5 + kUnsizedGuess;
      Grow(job.Place + 5 + size + (records_.size() - from) + sizedRest_ + unsizedLeft * perUnsized);
      std::span<uint8_t> header = out_.Extend(5);
      header[0] = vt::Binary;
      for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(size >> (8 * i));
      std::span<uint8_t> payload = out_.Extend(size);
      if (blocks_[k].Size) {
        std::lock_guard lock(mutex_);
        ready_.push_back(k);
        ++pendingSized_;
      } else {
        if (size) std::memcpy(payload.data(), job.Payload.View().data(), size);
        job.Payload = TMemoryStream();  // its memory goes back now
        std::lock_guard lock(mutex_);
        --ahead_;
      }
      work_.notify_all();
    }
    if (!failed) PutRecords(from, records_.size());
    HelpUntil([&] { return pendingSized_ == 0; });
    StopWorkers();
    for (size_t k = 0; k < blocks_.size() && (!failed || k < *failed); ++k)
      if (blocks_[k].Size && jobs_[k].Failure) failed = k;
    if (failed) {
      out_.Truncate(jobs_[*failed].Place);
      out_.SetPosition(jobs_[*failed].Place);
      std::rethrow_exception(jobs_[*failed].Failure);
    }
    out_.SetPosition(out_.Size());
  }

 private:
  // What the output reserves for a block whose size it does not know yet,
  // before any such block was written.
  static constexpr size_t kUnsizedGuess = size_t{64} << 10;

  struct TJob {
    size_t Place = 0;       // where the block's header goes in the output
    TMemoryStream Payload;  // a block without a known size, written ahead
    std::exception_ptr Failure;
    bool Done = false;  // an unsized block is written ahead
  };

  // Copies records_[from, to) to the output's end.
  void PutRecords(size_t from, size_t to) {
    if (to == from) return;
    Grow(out_.Size() + (to - from));
    std::memcpy(out_.Extend(to - from).data(), records_.data() + from, to - from);
  }

  // Makes room for `needed` bytes in all; the output may move only while no
  // payload is being written into it.
  void Grow(size_t needed) {
    if (needed <= room_) return;
    std::unique_lock lock(mutex_);
    growing_ = true;
    idle_.wait(lock, [&] { return writing_ == 0; });
    lock.unlock();
    const size_t room = std::max(needed, room_ + room_ / 4);
    try {
      out_.ReserveUnset(room);
    } catch (...) {
      lock.lock();
      growing_ = false;
      work_.notify_all();
      throw;
    }
    lock.lock();
    room_ = room;
    base_ = out_.Extend(0).data() - out_.Size();
    growing_ = false;
    work_.notify_all();
  }

  // A job that may start now: the next unsized block, when fewer than the
  // window are written ahead, or else the first placed sized block. Gives
  // the block's index, or none.
  std::optional<size_t> TakeJob() {
    if (nextUnsized_ < unsized_.size() && ahead_ < window_) {
      ++ahead_;
      return unsized_[nextUnsized_++];
    }
    while (!ready_.empty() && !growing_) {
      const size_t k = ready_.front();
      ready_.pop_front();
      if (failedSized_ < k) {
        // A block before this one failed: the output ends before this one.
        --pendingSized_;
        done_.notify_all();
        continue;
      }
      ++writing_;
      return k;
    }
    return std::nullopt;
  }

  // Writes block k's payload; called without the lock.
  void RunJob(size_t k, uint8_t* base) {
    TJob& job = jobs_[k];
    const TDeferredBlock& block = blocks_[k];
    std::exception_ptr failure;
    if (block.Size) {
      try {
        TMemoryStream into = TMemoryStream::Into({base + job.Place + 5, *block.Size});
        block.Property->WriteBlock(*block.Object, into);
        if (into.Size() != *block.Size)
          throw EWriteError("A payload's size differs from the size it declared");
      } catch (...) {
        failure = std::current_exception();
      }
    } else {
      try {
        block.Property->WriteBlock(*block.Object, job.Payload);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    {
      std::lock_guard lock(mutex_);
      job.Failure = failure;
      if (block.Size) {
        if (failure) failedSized_ = std::min(failedSized_, k);
        --writing_;
        --pendingSized_;
      } else {
        job.Done = true;
      }
    }
    if (block.Size) idle_.notify_all();
    done_.notify_all();
  }

  void Work() {
    for (;;) {
      std::optional<size_t> k;
      uint8_t* base;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] {
          if (stop_) return true;
          k = TakeJob();
          return k.has_value();
        });
        if (!k) return;
        base = base_;
      }
      RunJob(*k, base);
    }
  }

  // Waits until `ready` holds. Without workers, the calling thread writes
  // the payloads itself meanwhile; with them, it stays free to place blocks
  // as soon as their sizes are known, so that the workers never run short.
  template <typename TReady>
  void HelpUntil(TReady ready) {
    std::unique_lock lock(mutex_);
    while (!ready()) {
      if (const std::optional<size_t> k = workers_.empty() ? TakeJob() : std::nullopt) {
        uint8_t* base = base_;
        lock.unlock();
        RunJob(*k, base);
        lock.lock();
      } else if (!ready()) {
        done_.wait(lock);
      }
    }
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  TMemoryStream& out_;
  const std::span<const uint8_t> records_;
  const std::vector<TDeferredBlock>& blocks_;
  std::vector<TJob> jobs_;
  std::vector<size_t> unsized_;  // the blocks without a known size, in order
  const size_t window_;
  size_t sizedRest_ = 0;     // header and payload bytes of sized blocks not yet placed
  size_t unsizedDone_ = 0;   // header and payload bytes of unsized blocks placed
  size_t unsizedCount_ = 0;  // unsized blocks placed
  size_t room_ = 0;          // bytes the output holds room for

  std::mutex mutex_;
  std::condition_variable work_;   // a job may be there
  std::condition_variable done_;   // a job is done
  std::condition_variable idle_;   // a payload written into the output is done
  uint8_t* base_ = nullptr;        // the output's first byte
  std::deque<size_t> ready_;       // sized blocks placed, not yet started
  size_t nextUnsized_ = 0;         // into unsized_: the next one to write ahead
  size_t ahead_ = 0;               // unsized blocks started and not yet placed
  size_t writing_ = 0;             // sized payloads being written into the output
  size_t pendingSized_ = 0;        // sized blocks placed and not yet done
  size_t failedSized_ = SIZE_MAX;  // the first sized block that failed
  bool growing_ = false;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

void TComponentStreamWriter::PutRoot(const std::string& resourceName, TStreamObject& root) {
  const unsigned threads = ThreadsFor(EncodingThreads());
  if (threads <= 1) {
    deferBlocks_ = false;
    const size_t dataStart = PutHeader(resourceName);
    PutSignature();
    PutObjectHeader(0, 0, root.ClassName(), root.ComponentName());
    PutProperties(root);
    PutEnd();  // the root's properties
    PutEnd();  // the root's children: none
    PatchSize(dataStart);
    return;
  }
  // With more than one thread, the records are written first into a stream
  // of their own with every byte block left out; the blocks' payloads are
  // then written on all threads and put in their places between them.
  TMemoryStream records;
  TComponentStreamWriter structure(records);
  structure.deferBlocks_ = true;
  size_t dataStart = 0;
  std::exception_ptr structureFailure;
  try {
    dataStart = structure.PutHeader(resourceName);
    structure.PutSignature();
    structure.PutObjectHeader(0, 0, root.ClassName(), root.ComponentName());
    structure.PutProperties(root);
    structure.PutEnd();  // the root's properties
    structure.PutEnd();  // the root's children: none
  } catch (...) {
    structureFailure = std::current_exception();
  }
  const size_t start = out_.Position();
  PutDeferredBlocks(records.View(), structure.deferred_, structureFailure, threads);
  PatchSize(start + dataStart);
}

void TComponentStreamWriter::PutDeferredBlocks(std::span<const uint8_t> records,
                                               std::vector<TDeferredBlock>& blocks,
                                               std::exception_ptr structureFailure,
                                               unsigned threads) {
  if (out_.Position() == out_.Size()) {
    TBlockAssembler(out_, records, blocks, threads).Run();
  } else {
    // Over bytes already there (or past the end), the output is assembled
    // apart and then written over them: where a failing block ends it, the
    // bytes after stay as they were, as when each block is written in place.
    TMemoryStream assembled;
    std::exception_ptr blockFailure;
    try {
      TBlockAssembler(assembled, records, blocks, threads).Run();
    } catch (...) {
      blockFailure = std::current_exception();
    }
    out_.Write(assembled.View());
    if (blockFailure) std::rethrow_exception(blockFailure);
  }
  // A failure in the records comes after every block before it.
  if (structureFailure) std::rethrow_exception(structureFailure);
}

}  // namespace tessaro
