// The component stream: the tagged binary encoding that carries an object tree
// inside an image-list file, and its writer and reader. Both know a class only
// through its property descriptors and extra properties.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MemoryStream.h"

namespace tessaro {

// The "no default declared" marker of integer and enumeration properties.
inline constexpr int32_t kNoDefault = std::numeric_limits<int32_t>::min();

// Value tags.
namespace vt {
inline constexpr uint8_t Null = 0x00, List = 0x01, Int8 = 0x02, Int16 = 0x03, Int32 = 0x04,
                         Extended = 0x05, String = 0x06, Ident = 0x07, False = 0x08, True = 0x09,
                         Binary = 0x0A, Set = 0x0B, LString = 0x0C, Nil = 0x0D, Collection = 0x0E,
                         Single = 0x0F, Currency = 0x10, Date = 0x11, WString = 0x12, Int64 = 0x13;
}

struct TIdentMapEntry {
  int32_t Value;
  const char* Name;
};

// The 42 colour identifiers of TColor, in table order.
const std::vector<TIdentMapEntry>& ColorIdents();
// The colour's name, when the table holds the value.
std::optional<std::string> ColorToIdent(int32_t color);
// The value of the first entry whose name equals `name` regardless of ASCII case.
std::optional<int32_t> IdentToColor(const std::string& name);

// Equality of two texts regardless of the case of ASCII letters.
bool SameTextAscii(const std::string& a, const std::string& b);

// Raises EComponentError "''%s'' is not a valid component name" unless `name`
// is empty or a letter or "_" followed by letters, "_" and digits.
void ValidateComponentName(const std::string& name);

class TStreamObject;
class TStreamCollection;

enum class TPropertyKind { Integer, Enumeration, String, Object };

// One published property of a streamed class.
struct TPropertyDescriptor {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::Integer;
  const std::vector<TIdentMapEntry>* IdentMap = nullptr;  // integer kind only
  std::vector<std::string> EnumNames;                     // enumeration kind only
  int32_t Default = kNoDefault;                           // integer and enumeration kinds
  bool Stored = true;
  bool Readable = true;
  bool Writable = true;
  // Accessors; only those of the property's kind are set.
  std::function<int32_t(TStreamObject&)> GetOrdinal;
  std::function<void(TStreamObject&, int32_t)> SetOrdinal;
  std::function<std::string(TStreamObject&)> GetString;
  std::function<void(TStreamObject&, const std::string&)> SetString;
  std::function<TStreamObject*(TStreamObject&)> GetObject;
  std::function<void(TStreamObject&, TStreamObject*)> SetObject;
};

enum class TExtraPropertyKind { Block, Integer };

// A property a class contributes after its published ones.
struct TExtraProperty {
  std::string Name;
  TExtraPropertyKind Kind = TExtraPropertyKind::Block;
  std::function<bool(TStreamObject&)> HasData;
  // Block kind: writes the payload into an empty buffer; reads it from a buffer
  // holding exactly the payload, positioned at its start. While a root is
  // written, WriteBlock runs on worker threads, several at once for different
  // objects (and for objects that share content), so it must only read.
  std::function<void(TStreamObject&, TMemoryStream&)> WriteBlock;
  std::function<void(TStreamObject&, TMemoryStream&)> ReadBlock;
  // Block kind, optional: the exact number of bytes WriteBlock will write,
  // when known without writing them (none: only writing tells). The writer
  // then has WriteBlock write straight into the block's place in its output,
  // a stream over exactly that many bytes; writing more or fewer fails the
  // write.
  std::function<std::optional<size_t>(TStreamObject&)> BlockSize;
  // Integer kind.
  std::function<int32_t(TStreamObject&)> GetInteger;
  std::function<void(TStreamObject&, int32_t)> SetInteger;
};

// What the writer and reader need of every object they handle.
class TStreamObject {
 public:
  virtual ~TStreamObject() = default;
  virtual std::string ClassName() const = 0;
  // Published properties: the base class's first, each in declaration order.
  virtual const std::vector<TPropertyDescriptor>& Properties() const = 0;
  virtual const std::vector<TExtraProperty>& ExtraProperties() const;
  // Collections answer with themselves.
  virtual TStreamCollection* AsCollection() { return nullptr; }
  // Components have an object name; other objects have none.
  virtual bool IsComponent() const { return false; }
  virtual std::string ComponentName() const { return {}; }
  virtual void SetComponentName(const std::string&) {}
};

// What the writer and reader need of a collection.
class TStreamCollection {
 public:
  virtual ~TStreamCollection() = default;
  virtual int32_t StreamCount() const = 0;
  virtual TStreamObject& StreamItem(int32_t index) = 0;
  virtual TStreamObject& StreamAdd() = 0;
  virtual void StreamClear() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

class TComponentStreamWriter {
 public:
  explicit TComponentStreamWriter(TMemoryStream& out) : out_(out) {}

  // How many threads encode the byte blocks of one PutRoot, for every writer
  // of the process: 0, the default, means one per core and never fewer than
  // two; 1 encodes each block in place as it is reached, the plain way, which
  // is several times slower for large lists (each payload is written into a
  // stream of its own and copied, and the output grows by copying itself).
  // The bytes written never depend on it, nor do the bytes a failing write
  // leaves behind.
  static void SetEncodingThreads(unsigned count);
  static unsigned EncodingThreads();

  size_t PutHeader(const std::string& resourceName);  // gives the data start
  void PatchSize(size_t dataStart);
  void PutSignature();
  void PutObjectHeader(int flags, int32_t childPosition, const std::string& className,
                       const std::string& objectName);
  void PutShortName(const std::string& text);
  void PutPropertyName(const std::string& name);
  void PutInteger(int32_t value);
  void PutString(const std::string& text);
  void PutIdent(const std::string& text);
  void PutBlock(std::span<const uint8_t> bytes);
  void PutCollectionBegin();
  void PutItemBegin();
  void PutEnd();
  void PutProperties(TStreamObject& object);
  void PutRoot(const std::string& resourceName, TStreamObject& root);

 private:
  void PutPublished(TStreamObject& object, const TPropertyDescriptor& property);
  void PutExtra(TStreamObject& object, const TExtraProperty& property);
  void PutCollection(TStreamCollection& collection);
  // A byte block whose payload is encoded apart and written in its place later:
  // the object, its property, where the block goes in the records and the
  // payload's size when known before it is written.
  struct TDeferredBlock {
    TStreamObject* Object;
    const TExtraProperty* Property;
    size_t Offset;
    std::optional<size_t> Size;
  };
  class TBlockAssembler;

  // Writes `records` with the blocks that PutRoot put off, each in its place,
  // and raises the first failure in stream order.
  void PutDeferredBlocks(std::span<const uint8_t> records, std::vector<TDeferredBlock>& blocks,
                         std::exception_ptr structureFailure, unsigned threads);

  TMemoryStream& out_;
  std::string prefix_;
  bool deferBlocks_ = false;
  std::vector<TDeferredBlock> deferred_;
};

class TComponentStreamReader {
 public:
  explicit TComponentStreamReader(TMemoryStream& in) : in_(in) {}

  struct ObjectHeader {
    int Flags = 0;
    int32_t ChildPosition = 0;
    std::string ClassName;
    std::string ObjectName;
  };

  void GetHeader();
  void GetSignature();
  ObjectHeader GetObjectHeader();
  uint8_t PeekTag();
  bool AtEnd();
  std::string GetShortName();
  int32_t GetInteger();
  std::string GetString();
  std::string GetIdent();
  // A byte block: its bytes copied, or a view of them in the stream, valid
  // while the stream's bytes are.
  std::vector<uint8_t> GetBlock();
  std::span<const uint8_t> GetBlockView();
  void GetItemBegin();
  void GetEnd();
  void StepOverValue();
  void GetProperty(TStreamObject& object);
  void GetCollection(TStreamCollection& collection);
  void GetRoot(TStreamObject& root);

  // Collections read inside collections (through object properties of their
  // items) nest at most this deep; a deeper one fails with "Invalid property
  // value" instead of growing the call stack without bound.
  static constexpr int kMaxCollectionDepth = 64;

 private:
  void GetPublished(TStreamObject& object, const TPropertyDescriptor& property);
  void GetExtra(TStreamObject& object, const TExtraProperty& property);
  // Steps back over the byte just read, steps over the value it begins and
  // fails with "Invalid property value".
  [[noreturn]] void RefuseValueAt(size_t tagPosition);

  TMemoryStream& in_;
  int collectionDepth_ = 0;
};

}  // namespace tessaro
