// The component stream writer: resource header, signature, the root's object
// record and, inside it, the property records of the root, its collections'
// items and its nested objects.
#include <algorithm>
#include <atomic>
#include <condition_variable>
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

unsigned ThreadsFor(unsigned setting) {
  if (setting != 0) return setting;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores != 0 ? cores : 1;
}

// Encodes payloads 0 to count-1 on worker threads, a few ahead of the one the
// writer takes next, so no more than a handful of encoded payloads wait in
// memory at once. The writer takes them in order; a payload whose encoding
// failed gives its failure to Take. Without workers (none could be started),
// Take encodes on the calling thread.
class TBlockEncoder {
 public:
  using TEncode = std::function<void(size_t, TMemoryStream&)>;

  TBlockEncoder(size_t count, unsigned threads, TEncode encode)
      : encode_(std::move(encode)), slots_(count), window_(2 * static_cast<size_t>(threads)) {
    try {
      for (unsigned i = 0; i < threads && i < count; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: Take encodes what no worker does.
    }
  }

  ~TBlockEncoder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  TBlockEncoder(const TBlockEncoder&) = delete;
  TBlockEncoder& operator=(const TBlockEncoder&) = delete;

  TMemoryStream Take(size_t k) {
    TSlot slot;
    if (workers_.empty()) {
      Encode(k, slot);
    } else {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return slots_[k].Done; });
      slot = std::move(slots_[k]);
      taken_ = k + 1;
    }
    room_.notify_all();
    if (slot.Failure) std::rethrow_exception(slot.Failure);
    return std::move(slot.Payload);
  }

 private:
  struct TSlot {
    TMemoryStream Payload;
    std::exception_ptr Failure;
    bool Done = false;
  };

  void Encode(size_t k, TSlot& slot) {
    try {
      encode_(k, slot.Payload);
    } catch (...) {
      slot.Failure = std::current_exception();
    }
    slot.Done = true;
  }

  void Work() {
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock,
                   [&] { return stop_ || next_ >= slots_.size() || next_ < taken_ + window_; });
        if (stop_ || next_ >= slots_.size()) return;
        k = next_++;
      }
      TSlot slot;
      Encode(k, slot);
      {
        std::lock_guard lock(mutex_);
        slots_[k] = std::move(slot);
      }
      done_.notify_all();
    }
  }

  TEncode encode_;
  std::vector<TSlot> slots_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable room_;  // a worker may start the next payload
  std::condition_variable done_;  // a payload is done
  size_t next_ = 0;               // the next payload a worker starts
  size_t taken_ = 0;              // payloads the writer has taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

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
    deferred_.push_back({&object, &property, out_.Position()});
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

void TComponentStreamWriter::PutRoot(const std::string& resourceName, TStreamObject& root) {
  // With more than one thread, the records are written first with every byte
  // block left out, and the blocks' payloads are then encoded on all threads
  // and put in their places in order.
  const size_t start = out_.Position();
  deferBlocks_ = ThreadsFor(EncodingThreads()) > 1;
  deferred_.clear();
  size_t dataStart = 0;
  std::exception_ptr structureFailure;
  try {
    dataStart = PutHeader(resourceName);
    PutSignature();
    PutObjectHeader(0, 0, root.ClassName(), root.ComponentName());
    PutProperties(root);
    PutEnd();  // the root's properties
    PutEnd();  // the root's children: none
  } catch (...) {
    if (!deferBlocks_) throw;
    structureFailure = std::current_exception();
  }
  if (deferBlocks_) {
    deferBlocks_ = false;
    PutDeferredBlocks(start, structureFailure);
  }
  PatchSize(dataStart);
}

void TComponentStreamWriter::PutDeferredBlocks(size_t start, std::exception_ptr structureFailure) {
  std::vector<TDeferredBlock> blocks = std::move(deferred_);
  deferred_.clear();
  TBlockEncoder encoder(blocks.size(), ThreadsFor(EncodingThreads()),
                        [&blocks](size_t k, TMemoryStream& payload) {
                          blocks[k].Property->WriteBlock(*blocks[k].Object, payload);
                        });
  // The records as written, without their blocks; written again around them.
  const std::span<const uint8_t> written = out_.View().subspan(start, out_.Position() - start);
  const std::vector<uint8_t> records(written.begin(), written.end());
  out_.SetPosition(start);
  size_t from = 0;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const size_t upTo = blocks[k].Offset - start;
    out_.Write(records.data() + from, upTo - from);
    from = upTo;
    // A block that failed to encode fails the write here, where writing it in
    // place would have: the records before it stay written, nothing after.
    TMemoryStream payload = encoder.Take(k);
    // Room for the rest, judged from what the blocks so far took: fewer
    // reallocations of a large output, and room not used is never touched.
    const size_t needed = out_.Position() + 5 + payload.Size();
    if (needed > out_.Bytes().capacity()) {
      const size_t perBlock = (out_.Position() - start) / (k + 1) + 5 + payload.Size();
      out_.Reserve(std::max(needed, out_.Position() + (records.size() - from) +
                                        perBlock * (blocks.size() - k) * 5 / 4));
    }
    PutBlock(payload.View());
  }
  out_.Write(records.data() + from, records.size() - from);
  if (structureFailure) std::rethrow_exception(structureFailure);
}

}  // namespace tessaro
