// The component stream reader: checks the resource header and the signature,
// then reads the root's object record into a given root, applying every
// property record to the object its path reaches.
//
// Every length is checked against the bytes that remain before anything is
// allocated (TMemoryStream's reads raise "Stream read error" otherwise), and
// values that are only stepped over are walked with an explicit stack, so no
// input can make the reader allocate much beyond its own size or recurse
// without bound.
#include <cstring>
#include <new>

#include "ComponentStream.h"
#include "Exception.h"

namespace tessaro {

namespace {

constexpr uint8_t kResourceMarker = 0xFF;
constexpr size_t kHeaderArea = 80;
constexpr size_t kHeaderNameOffset = 3;
constexpr size_t kHeaderFixedBytes = 10;  // marker, type, name's 00, flags, size
constexpr uint8_t kObjectPrefix = 0xF0;
constexpr int kFlagChildPosition = 2;

constexpr const char* kInvalidStreamFormat = "Invalid stream format";
constexpr const char* kInvalidPropertyValue = "Invalid property value";

[[noreturn]] void InvalidPropertyValue() { throw EReadError(kInvalidPropertyValue); }

bool IsIntegerTag(uint8_t tag) { return tag == vt::Int8 || tag == vt::Int16 || tag == vt::Int32; }

const TPropertyDescriptor* FindProperty(const TStreamObject& object, const std::string& name) {
  for (const TPropertyDescriptor& property : object.Properties())
    if (SameTextAscii(property.Name, name)) return &property;
  return nullptr;
}

const TExtraProperty* FindExtraProperty(const TStreamObject& object, const std::string& name) {
  for (const TExtraProperty& property : object.ExtraProperties())
    if (SameTextAscii(property.Name, name)) return &property;
  return nullptr;
}

// The parts of a property path between the dots; "a." gives "a" and "".
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    if (dot == std::string::npos) break;
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(path.substr(start));
  return parts;
}

// Counts the nesting of collections read inside collections.
class TDepthScope {
 public:
  explicit TDepthScope(int& depth) : depth_(depth) { ++depth_; }
  ~TDepthScope() { --depth_; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;

 private:
  int& depth_;
};

}  // namespace

void TComponentStreamReader::GetHeader() {
  uint8_t area[kHeaderArea] = {};
  size_t start = in_.Position();
  size_t got = in_.Read(area, kHeaderArea - 1);
  if (got < kHeaderNameOffset || area[0] != kResourceMarker || area[1] != 0x0A || area[2] != 0x00)
    throw EReadError(kInvalidStreamFormat);
  // The area's last byte always stays 00, so the name is at most 76 bytes.
  size_t nameLength = std::strlen(reinterpret_cast<const char*>(area + kHeaderNameOffset));
  in_.SetPosition(start + nameLength + kHeaderFixedBytes);
}

void TComponentStreamReader::GetSignature() {
  uint8_t signature[4];
  in_.ReadBuffer(signature, sizeof signature);
  if (std::memcmp(signature, "TPF0", sizeof signature) != 0) throw EReadError(kInvalidStreamFormat);
}

TComponentStreamReader::ObjectHeader TComponentStreamReader::GetObjectHeader() {
  ObjectHeader header;
  if (PeekTag() >= kObjectPrefix) {
    header.Flags = in_.ReadU8() & 0x0F;
    if (header.Flags & kFlagChildPosition) header.ChildPosition = GetInteger();
  }
  header.ClassName = GetShortName();
  header.ObjectName = GetShortName();
  return header;
}

uint8_t TComponentStreamReader::PeekTag() {
  if (in_.Remaining() == 0) throw EReadError(kStreamReadError);
  return *in_.Current();
}

bool TComponentStreamReader::AtEnd() { return PeekTag() == vt::Null; }

std::string TComponentStreamReader::GetShortName() {
  size_t length = in_.ReadU8();
  std::span<const uint8_t> text = in_.ReadSpan(length);
  return std::string(text.begin(), text.end());
}

int32_t TComponentStreamReader::GetInteger() {
  switch (in_.ReadU8()) {
    case vt::Int8:
      return static_cast<int8_t>(in_.ReadU8());
    case vt::Int16:
      return in_.ReadI16();
    case vt::Int32:
      return in_.ReadI32();
    default:
      InvalidPropertyValue();
  }
}

std::string TComponentStreamReader::GetString() {
  size_t length;
  switch (in_.ReadU8()) {
    case vt::String:
      length = in_.ReadU8();
      break;
    case vt::LString: {
      int32_t declared = in_.ReadI32();
      if (declared < 0) InvalidPropertyValue();
      length = static_cast<size_t>(declared);
      break;
    }
    default:
      InvalidPropertyValue();
  }
  std::span<const uint8_t> text = in_.ReadSpan(length);
  return std::string(text.begin(), text.end());
}

std::string TComponentStreamReader::GetIdent() {
  switch (in_.ReadU8()) {
    case vt::Null:
      return "Null";
    case vt::Ident:
      return GetShortName();
    case vt::False:
      return "False";
    case vt::True:
      return "True";
    case vt::Nil:
      return "nil";
    default:
      InvalidPropertyValue();
  }
}

std::span<const uint8_t> TComponentStreamReader::GetBlockView() {
  if (in_.ReadU8() != vt::Binary) InvalidPropertyValue();
  int32_t length = in_.ReadI32();
  if (length < 0) throw EStreamError(kMemoryStreamError);
  return in_.ReadSpan(static_cast<size_t>(length));
}

std::vector<uint8_t> TComponentStreamReader::GetBlock() {
  std::span<const uint8_t> bytes = GetBlockView();
  try {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    throw EStreamError(kMemoryStreamError);
  }
}

void TComponentStreamReader::RefuseValueAt(size_t tagPosition) {
  in_.SetPosition(tagPosition);
  StepOverValue();
  InvalidPropertyValue();
}

void TComponentStreamReader::GetItemBegin() {
  size_t at = in_.Position();
  if (in_.ReadU8() != vt::List) RefuseValueAt(at);
}

void TComponentStreamReader::GetEnd() {
  size_t at = in_.Position();
  if (in_.ReadU8() != vt::Null) RefuseValueAt(at);
}

void TComponentStreamReader::StepOverValue() {
  // What the walk is inside of: values of a list (01), items of a collection
  // (0E), or the property records of one collection item. One entry per open
  // level, each opened by at least one byte of input.
  enum class TLevel : uint8_t { ListValues, CollectionItems, ItemRecords };
  std::vector<TLevel> open;

  // Consumes one value, or only its opening tag when it opens a level.
  auto stepOverOne = [&] {
    uint8_t tag = in_.ReadU8();
    switch (tag) {
      case vt::Int8:
        in_.Skip(1);
        break;
      case vt::Int16:
        in_.Skip(2);
        break;
      case vt::Int32:
      case vt::Single:
        in_.Skip(4);
        break;
      case vt::Currency:
      case vt::Date:
      case vt::Int64:
        in_.Skip(8);
        break;
      case vt::Extended:
        in_.Skip(10);
        break;
      case vt::String:
      case vt::Ident:
        in_.Skip(in_.ReadU8());
        break;
      case vt::Binary:
      case vt::LString:
        in_.Skip(in_.ReadU32());
        break;
      case vt::WString:
        in_.Skip(2 * static_cast<size_t>(in_.ReadU32()));
        break;
      case vt::Set:
        while (size_t length = in_.ReadU8()) in_.Skip(length);
        break;
      case vt::List:
        open.push_back(TLevel::ListValues);
        break;
      case vt::Collection:
        open.push_back(TLevel::CollectionItems);
        break;
      default:  // 00, 08, 09, 0D and bytes that are no value tag stand alone
        break;
    }
  };

  stepOverOne();
  while (!open.empty()) {
    if (AtEnd()) {
      in_.ReadU8();
      open.pop_back();
      continue;
    }
    switch (open.back()) {
      case TLevel::ListValues:
        stepOverOne();
        break;
      case TLevel::CollectionItems:
        if (IsIntegerTag(PeekTag())) stepOverOne();
        in_.ReadU8();  // taken as the item's list begin without testing it
        open.push_back(TLevel::ItemRecords);
        break;
      case TLevel::ItemRecords:
        in_.Skip(in_.ReadU8());  // the property path
        stepOverOne();
        break;
    }
  }
}

void TComponentStreamReader::GetProperty(TStreamObject& object) {
  std::string path = GetShortName();
  try {
    std::vector<std::string> parts = SplitPath(path);
    TStreamObject* current = &object;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const TPropertyDescriptor* property = FindProperty(*current, parts[i]);
      if (!property) {
        StepOverValue();
        throw EPropertyError("Property does not exist");
      }
      TStreamObject* next =
          property->Kind == TPropertyKind::Object && property->Readable && property->GetObject
              ? property->GetObject(*current)
              : nullptr;
      if (!next) {
        StepOverValue();
        throw EPropertyError("Invalid property path");
      }
      current = next;
    }
    const std::string& last = parts.back();
    if (const TPropertyDescriptor* property =
            last.empty() ? nullptr : FindProperty(*current, last)) {
      GetPublished(*current, *property);
    } else if (const TExtraProperty* extra =
                   last.empty() ? nullptr : FindExtraProperty(*current, last)) {
      GetExtra(*current, *extra);
    } else {
      StepOverValue();
      throw EPropertyError("Property does not exist");
    }
  } catch (const Exception& failure) {
    std::string owner = object.IsComponent() ? object.ComponentName() : std::string();
    if (owner.empty()) owner = object.ClassName();
    throw EReadError("Error reading " + owner + "." + path + ": " + failure.Message());
  }
}

void TComponentStreamReader::GetPublished(TStreamObject& object,
                                          const TPropertyDescriptor& property) {
  if (!property.Writable) throw EPropertyError("Property is read-only");
  switch (property.Kind) {
    case TPropertyKind::Integer: {
      if (PeekTag() != vt::Ident) {
        property.SetOrdinal(object, GetInteger());
        return;
      }
      std::string name = GetIdent();
      if (property.IdentMap)
        for (const TIdentMapEntry& entry : *property.IdentMap)
          if (SameTextAscii(entry.Name, name)) {
            property.SetOrdinal(object, entry.Value);
            return;
          }
      InvalidPropertyValue();
    }
    case TPropertyKind::Enumeration: {
      std::string name = GetIdent();
      for (size_t i = 0; i < property.EnumNames.size(); ++i)
        if (SameTextAscii(property.EnumNames[i], name)) {
          property.SetOrdinal(object, static_cast<int32_t>(i));
          return;
        }
      InvalidPropertyValue();
    }
    case TPropertyKind::String:
      property.SetString(object, GetString());
      return;
    case TPropertyKind::Object: {
      uint8_t tag = PeekTag();
      if (tag == vt::Nil) {
        in_.ReadU8();
        property.SetObject(object, nullptr);
        return;
      }
      // A reference to a component by name is never written for these classes.
      if (tag != vt::Collection) InvalidPropertyValue();
      in_.ReadU8();
      TStreamObject* held =
          property.Readable && property.GetObject ? property.GetObject(object) : nullptr;
      TStreamCollection* collection = held ? held->AsCollection() : nullptr;
      if (!collection) InvalidPropertyValue();
      GetCollection(*collection);
      return;
    }
  }
}

void TComponentStreamReader::GetExtra(TStreamObject& object, const TExtraProperty& property) {
  if (property.Kind == TExtraPropertyKind::Integer) {
    property.SetInteger(object, GetInteger());
    return;
  }
  if (PeekTag() != vt::Binary) {
    StepOverValue();
    InvalidPropertyValue();
  }
  // The block is read where it stands: the reader gets a view of exactly its
  // bytes, bounded like any other stream, and copies what it keeps.
  TMemoryStream payload = TMemoryStream::ViewOf(GetBlockView());
  property.ReadBlock(object, payload);
}

void TComponentStreamReader::GetCollection(TStreamCollection& collection) {
  TDepthScope depth(collectionDepth_);
  if (collectionDepth_ > kMaxCollectionDepth) InvalidPropertyValue();
  collection.BeginUpdate();
  try {
    if (!AtEnd()) collection.StreamClear();
    while (!AtEnd()) {
      if (IsIntegerTag(PeekTag())) GetInteger();  // an item's position, not used
      TStreamObject& item = collection.StreamAdd();
      GetItemBegin();
      while (!AtEnd()) GetProperty(item);
      GetEnd();
      // Nothing before the next item is read again: a stream that owns a
      // file's bytes gives the passed part back, so the file and the decoded
      // pictures are not held in memory whole at the same time.
      in_.DiscardBefore(in_.Position());
    }
    GetEnd();
  } catch (...) {
    collection.EndUpdate();
    throw;
  }
  collection.EndUpdate();
}

void TComponentStreamReader::GetRoot(TStreamObject& root) {
  GetHeader();
  GetSignature();
  ObjectHeader header = GetObjectHeader();  // prefix, position and class name unused
  ValidateComponentName(header.ObjectName);
  root.SetComponentName(header.ObjectName);
  while (!AtEnd()) GetProperty(root);
  GetEnd();
  if (!AtEnd()) throw EClassNotFound("Class " + GetObjectHeader().ClassName + " not found");
  GetEnd();
}

}  // namespace tessaro
