// The component stream writer and reader over small classes of their own: a
// root component with a List collection, items shaped like image-list items
// (with a nested picture object holding a Data byte block), and extras that the
// image list does not have (an item collection inside items, a read-only
// property, an enumeration with a default), so the generic encoding is tested
// apart from the image list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "ComponentStream.h"
#include "Exception.h"
#include "FileRead.h"
#include "MemoryStream.h"
#include "TestSupport.h"

// The largest single allocation while `gTrackAllocations` is set: lets a test
// prove that a length field was checked before anything was allocated for it.
namespace {
// While false, operator new records nothing. ReadRecordTracked sets it just around one GetProperty
// call, so only allocations made by that read are measured.
bool gTrackAllocations = false;
// The size in bytes of the largest operator new request seen while tracking was on.
// ReadRecordTracked resets it to 0 before each tracked read, and the byte-block and length tests
// require it to stay under 4096.
size_t gLargestAllocation = 0;
}  // namespace

// GCC pairs the replaced operators below with malloc and free and warns about
// a mismatch that does not exist: both replacements are defined here together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  // The size is recorded before malloc runs, so a request too large to be met still counts as the
  // largest allocation even though it throws.
  if (gTrackAllocations && size > gLargestAllocation) gLargestAllocation = size;
  // malloc(0) may return null, so a zero-byte request asks for one byte instead. That keeps `new`
  // of an empty object returning a distinct non-null pointer.
  if (void* p = std::malloc(size ? size : 1)) return p;
  // There is no new-handler loop: a failed malloc goes straight to std::bad_alloc.
  throw std::bad_alloc();
}
// Every pointer handed out by the replacement above came from malloc, so both delete forms give it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so sized deallocations also reach free rather than a library
// default.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace tessaro {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Test classes

template <class T>
TPropertyDescriptor OrdinalProperty(const char* name, TPropertyKind kind, int32_t T::*field) {
  // The getter and setter reach the int32_t member of T through the pointer-to-member captured by
  // value. static_cast is unchecked, so a descriptor made for T must only ever be used on objects
  // that really are T.
  TPropertyDescriptor d;
  d.Name = name;
  d.Kind = kind;
  // Returns the field by value. Kind only tells the stream which encoding to use; the accessor is
  // the same for Integer and Enumeration.
  d.GetOrdinal = [field](TStreamObject& o) { return static_cast<T&>(o).*field; };
  d.SetOrdinal = [field](TStreamObject& o, int32_t v) { static_cast<T&>(o).*field = v; };
  return d;
}

// Builds a String descriptor the same way as OrdinalProperty, with getter and setter going through
// a captured pointer to a std::string member of T.
template <class T>
TPropertyDescriptor StringProperty(const char* name, std::string T::*field) {
  TPropertyDescriptor d;
  d.Name = name;
  d.Kind = TPropertyKind::String;
  d.GetString = [field](TStreamObject& o) { return static_cast<T&>(o).*field; };
  // The setter assigns a copy of the string that was read, so the object does not keep any
  // reference into the stream.
  d.SetString = [field](TStreamObject& o, const std::string& v) { static_cast<T&>(o).*field = v; };
  return d;
}

// The picture stand-in: no published properties, one byte block "Data".
class TTestPicture : public TStreamObject {
 public:
  // nullopt makes HasData false, so no "Picture.Data" record is written. An empty vector is still
  // data: LeavesOutDefaults expects a block of length 0 for it.
  std::optional<Bytes> Data;           // has data when set
  // SIZE_MAX means the read routine takes everything it is given.
  // BlockRoutineThatReadsLessLeavesTheRestUnread sets it to 2 to show the reader skips what the
  // routine leaves.
  size_t ReadLimit = SIZE_MAX;         // how much of a block the read routine takes
  // An empty string means the routine succeeds. A non-empty one becomes the EInvalidGraphic
  // message, which the byte-block test expects behind the item's error prefix.
  std::string FailWith;                // when set, the read routine fails with it
  // Lets a test compare the given bytes' address and length with the stream's own bytes, proving
  // the block was handed over without a copy and limited to its length.
  std::span<const uint8_t> ReadFrom;   // the bytes the read routine was given
  // Returned by BlockSize. nullopt means the length is known only after WriteBlock runs; the
  // thread test mixes both kinds.
  std::optional<size_t> DeclaredSize;  // the size it tells the writer beforehand
  // When set, WriteBlock throws EWriteError("cannot write") before writing anything.
  bool FailWrite = false;              // when set, the write routine fails

  // Used in failure messages and in the object header the writer puts out.
  std::string ClassName() const override { return "TTestPicture"; }
  // A function-local static, so the returned reference stays valid for the life of the program.
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> none;
    return none;
  }
  const std::vector<TExtraProperty>& ExtraProperties() const override {
    // Built once, on first call, by an immediately invoked lambda. Function-local static
    // initialisation is thread-safe, which matters because the thread test encodes from several
    // threads.
    static const std::vector<TExtraProperty> extras = [] {
      TExtraProperty data;
      data.Name = "Data";
      data.Kind = TExtraPropertyKind::Block;
      // Presence of a value, not its size, decides whether the Data block is written.
      data.HasData = [](TStreamObject& o) {
        return static_cast<TTestPicture&>(o).Data.has_value();
      };
      // The FailWrite check comes first, so a failing write leaves no bytes from this routine in
      // `out`.
      data.WriteBlock = [](TStreamObject& o, TMemoryStream& out) {
        if (static_cast<TTestPicture&>(o).FailWrite) throw EWriteError("cannot write");
        // Writes the held bytes as they are. The writer adds the 0x0A tag and length around them,
        // as the ball test's expected bytes show.
        out.Write(*static_cast<TTestPicture&>(o).Data);
      };
      // Gives the declared size, or nullopt for a block whose length is learnt only from writing
      // it.
      data.BlockSize = [](TStreamObject& o) { return static_cast<TTestPicture&>(o).DeclaredSize; };
      // `in` holds only the block's bytes: the in-place test shows View() spans exactly the
      // declared length.
      data.ReadBlock = [](TStreamObject& o, TMemoryStream& in) {
        auto& picture = static_cast<TTestPicture&>(o);
        // Throws before touching `in`, so the failing case reads nothing of the block.
        if (!picture.FailWith.empty()) throw EInvalidGraphic(picture.FailWith);
        // Keeps a view of all the bytes the routine was handed, whether or not it reads them all.
        picture.ReadFrom = in.View();
        // Takes at most ReadLimit bytes. For example, with ReadLimit 2 and a 4-byte block it reads
        // {1, 2} and leaves two bytes for the reader to skip.
        size_t take = std::min(picture.ReadLimit, in.Remaining());
        auto bytes = in.ReadSpan(take);
        // Copies out of the span, because the span points into bytes the stream owns.
        picture.Data = Bytes(bytes.begin(), bytes.end());
      };
      // Data is the only extra property of the picture.
      return std::vector<TExtraProperty>{data};
    }();
    return extras;
  }
};

// Needed because the collection holds unique_ptr<TTestItem> and each item can hold a
// unique_ptr<TTestCollection>.
class TTestItem;

// Both a streamable object and the collection interface the reader and writer use to count, fetch,
// add and clear items, with AsCollection returning itself.
class TTestCollection : public TStreamObject, public TStreamCollection {
 public:
  // The constructor and destructor are only declared here and defaulted once TTestItem is
  // complete, since destroying unique_ptr<TTestItem> needs the full type.
  TTestCollection();
  ~TTestCollection() override;
  // The items in stream order. StreamItem and StreamAdd work on this vector.
  std::vector<std::unique_ptr<TTestItem>> Items;
  // BeginUpdate adds one and EndUpdate takes one away. Every load test, including failing ones,
  // expects 0 afterwards, meaning each BeginUpdate was matched.
  int32_t UpdateCount = 0;
  // Counts StreamClear calls. An empty collection value (0E 00) leaves it at 0, while reading
  // items clears once, as the round-trip test expects.
  int32_t Clears = 0;
  // Passed on by Add to every nested collection it creates, so every level of nesting has a
  // collection ready to read "Children" into.
  bool GrowChildren = false;  // every added item holds a collection like this one in Children

  TTestItem& Add();
  std::string ClassName() const override { return "TTestCollection"; }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> none;
    return none;
  }
  TStreamCollection* AsCollection() override { return this; }
  // Narrows size_t to int32_t; the tests never hold anywhere near 2^31 items.
  int32_t StreamCount() const override { return static_cast<int32_t>(Items.size()); }
  // vector::at throws std::out_of_range for an index outside the items.
  TStreamObject& StreamItem(int32_t index) override;
  TStreamObject& StreamAdd() override;
  // Counts the call before emptying the items, so a clear on an already empty collection still
  // counts.
  void StreamClear() override {
    ++Clears;
    Items.clear();
  }
  // BeginUpdate and EndUpdate only count; they change nothing about how items are stored.
  void BeginUpdate() override { ++UpdateCount; }
  void EndUpdate() override { --UpdateCount; }
};

// Ordinal 0 is "False" and 1 is "True". Used as the Transparent enumeration, which the writer puts
// out with the Boolean tags 08 and 09.
const std::vector<std::string> kBooleanNames = {"False", "True"};

// Shaped like an image-list item, followed by properties the image list lacks.
class TTestItem : public TStreamObject {
 public:
  // An empty Name produces no record. A 300-character one is written as a long string and still
  // reads back in the round-trip test.
  std::string Name;
  // A member, so its address never changes and the Picture descriptor always finds it.
  TTestPicture Picture;
  // No Default is declared, so the value 1 of a new item is still written, as LeavesOutDefaults
  // expects.
  int32_t TileHeight = 1;
  int32_t TileWidth = 1;
  // 0 is written as the identifier "clBlack" through the colour map.
  int32_t TransparentColor = 0;
  // An Enumeration over kBooleanNames: 0 is written as tag 08 and 1 as tag 09.
  int32_t Transparent = 0;
  // Written only when non-empty, as a string record.
  std::string Filepath;
  // When null, the Children getter gives null. A "Children.Name" record then fails with "Invalid
  // property path", and a "Children" collection record fails with "Invalid property value".
  std::unique_ptr<TTestCollection> Children;  // written only when made
  // Any record naming it fails with "Property is read-only". The writer never puts out its value,
  // so 99 in LeavesOutDefaults does not appear.
  int32_t Locked = 7;                         // read-only
  // Values 0 to 2 map to mdOff, mdOn and mdAuto. 0 equals the default and is left out; 99 has no
  // name and fails the write.
  int32_t Mode = 0;                           // enumeration with default 0

  // This name is the prefix of every item failure message, as in "Error reading
  // TImageListItem.Name: …".
  std::string ClassName() const override { return "TImageListItem"; }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    // The expected streams list an item's records in this table's order. Picture's block stands
    // second because Picture is second.
    static const std::vector<TPropertyDescriptor> properties = [] {
      std::vector<TPropertyDescriptor> p;
      p.push_back(StringProperty("Name", &TTestItem::Name));
      TPropertyDescriptor picture;
      picture.Name = "Picture";
      picture.Kind = TPropertyKind::Object;
      // The writer puts the picture's Data block out under the path "Picture.Data". The reader
      // follows that path back through this getter.
      picture.GetObject = [](TStreamObject& o) -> TStreamObject* {
        return &static_cast<TTestItem&>(o).Picture;
      };
      // Ignores what it is given: the picture is a member and cannot be replaced.
      picture.SetObject = [](TStreamObject&, TStreamObject*) {};
      p.push_back(picture);
      p.push_back(OrdinalProperty("TileHeight", TPropertyKind::Integer, &TTestItem::TileHeight));
      // Storing 0 fails after the value is kept, as a tile size that divides by zero does.
      TPropertyDescriptor tileWidth =
          OrdinalProperty("TileWidth", TPropertyKind::Integer, &TTestItem::TileWidth);
      // Stores first and throws afterwards. That is why NothingIsUndoneAfterAFailure finds
      // TileWidth 0 on the item whose read failed.
      tileWidth.SetOrdinal = [](TStreamObject& o, int32_t v) {
        static_cast<TTestItem&>(o).TileWidth = v;
        if (v == 0) throw EDivByZero("Division by zero");
      };
      p.push_back(tileWidth);
      TPropertyDescriptor color =
          OrdinalProperty("TransparentColor", TPropertyKind::Integer, &TTestItem::TransparentColor);
      // With a colour map, a value that has a name is written as identifier tag 07 and a name, and
      // one without is written as an integer. The reader turns names back into values without
      // regard to case.
      color.IdentMap = &ColorIdents();
      p.push_back(color);
      TPropertyDescriptor transparent =
          OrdinalProperty("Transparent", TPropertyKind::Enumeration, &TTestItem::Transparent);
      // Gives the enumeration its names. Reading "tRuE" or "false" as an identifier also works,
      // and an integer value is refused.
      transparent.EnumNames = kBooleanNames;
      p.push_back(transparent);
      // The string value is kept byte for byte; the round-trip test uses bytes outside ASCII.
      p.push_back(StringProperty("Filepath", &TTestItem::Filepath));
      TPropertyDescriptor children;
      children.Name = "Children";
      children.Kind = TPropertyKind::Object;
      // Gives the item's own collection, or null when it has none, for both writing and following
      // paths.
      children.GetObject = [](TStreamObject& o) -> TStreamObject* {
        return static_cast<TTestItem&>(o).Children.get();
      };
      // Acts only on null: a nil value drops the collection. A non-null argument is ignored, so a
      // collection value reads into the collection the item already holds.
      children.SetObject = [](TStreamObject& o, TStreamObject* v) {
        if (!v) static_cast<TTestItem&>(o).Children.reset();
      };
      p.push_back(children);
      TPropertyDescriptor locked =
          OrdinalProperty("Locked", TPropertyKind::Integer, &TTestItem::Locked);
      // Writable false makes the reader refuse the record and the writer leave the value out.
      locked.Writable = false;
      p.push_back(locked);
      TPropertyDescriptor mode =
          OrdinalProperty("Mode", TPropertyKind::Enumeration, &TTestItem::Mode);
      // The ordinal is the index into these names, so for example Mode 2 is written as identifier
      // "mdAuto".
      mode.EnumNames = {"mdOff", "mdOn", "mdAuto"};
      // Mode 0 matches this Default and is left out of the written item.
      mode.Default = 0;
      p.push_back(mode);
      return p;
    }();
    return properties;
  }
};

// Defaulted here, where TTestItem is complete, so the unique_ptr member can be destroyed.
TTestCollection::TTestCollection() = default;
TTestCollection::~TTestCollection() = default;
// Appends a new item and returns a reference. The reference stays valid when the vector grows,
// because the vector holds pointers.
TTestItem& TTestCollection::Add() {
  TTestItem& item = *Items.emplace_back(std::make_unique<TTestItem>());
  // With GrowChildren, the new item gets a collection that also grows. Items made by a read
  // through StreamAdd can then receive nested "Children" values at any depth.
  if (GrowChildren) {
    item.Children = std::make_unique<TTestCollection>();
    item.Children->GrowChildren = true;
  }
  return item;
}
// at() throws for an index out of range instead of reading past the vector.
TStreamObject& TTestCollection::StreamItem(int32_t index) { return *Items.at(index); }
// The reader's way of making items, so GrowChildren also applies to items created while loading.
TStreamObject& TTestCollection::StreamAdd() { return Add(); }

// A root component with the image list's root properties: Name (never stored),
// Tag, List, and the extra integers Left and Top.
class TTestRoot : public TStreamObject {
 public:
  // Holds the component name. Both ComponentName and the Name property read it, and
  // SetComponentName writes it.
  std::string ObjectName;
  int32_t Tag = 0;
  // Not owned. TTestList points it at its own Collection; a List value of another class sets it to
  // null.
  TTestCollection* List = nullptr;
  // Only the low 16 bits survive: the extra property's getter and setter both mask with 0xFFFF.
  int32_t Left = 0;
  int32_t Top = 0;

  std::string ClassName() const override { return "TImageListCollectionComponent"; }
  // Marks the root as a component, so the object name in its header is read through
  // SetComponentName.
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override { return ObjectName; }
  // Validation comes first, so an invalid name throws EComponentError and leaves ObjectName
  // unchanged.
  void SetComponentName(const std::string& name) override {
    ValidateComponentName(name);
    ObjectName = name;
  }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> properties = [] {
      std::vector<TPropertyDescriptor> p;
      // Stored false keeps Name out of every written stream. The reader still accepts a "Name"
      // record, as in AcceptsWhatTheWriterNeverProducesButOthersMight.
      TPropertyDescriptor name = StringProperty("Name", &TTestRoot::ObjectName);
      name.Stored = false;
      // Routes a Name record through SetComponentName, so "a b" fails with the component-name
      // message wrapped in the root's error prefix.
      name.SetString = [](TStreamObject& o, const std::string& v) { o.SetComponentName(v); };
      p.push_back(name);
      TPropertyDescriptor tag = OrdinalProperty("Tag", TPropertyKind::Integer, &TTestRoot::Tag);
      // Tag 0 matches the Default and is left out; -1 is written and read back.
      tag.Default = 0;
      p.push_back(tag);
      TPropertyDescriptor list;
      list.Name = "List";
      list.Kind = TPropertyKind::Object;
      list.GetObject = [](TStreamObject& o) -> TStreamObject* {
        return static_cast<TTestRoot&>(o).List;
      };
      // dynamic_cast gives null for an object that is not a TTestCollection, so List is then left
      // empty.
      list.SetObject = [](TStreamObject& o, TStreamObject* v) {
        static_cast<TTestRoot&>(o).List = dynamic_cast<TTestCollection*>(v);
      };
      p.push_back(list);
      return p;
    }();
    return properties;
  }
  const std::vector<TExtraProperty>& ExtraProperties() const override {
    static const std::vector<TExtraProperty> extras = [] {
      // Builds an extra integer that holds only the low 16 bits of a field. Left 0x10005 has low
      // half 5, so HasData is true and it is written as 02 05. A value of 0x10000 has low half 0
      // and is left out.
      auto half = [](const char* name, int32_t TTestRoot::*field) {
        TExtraProperty e;
        e.Name = name;
        e.Kind = TExtraPropertyKind::Integer;
        e.HasData = [field](TStreamObject& o) {
          // A zero low half counts as no data, so Top 0 produces no record.
          return (static_cast<TTestRoot&>(o).*field & 0xFFFF) != 0;
        };
        e.GetInteger = [field](TStreamObject& o) {
          // The written value is already masked. Top 40000 (0x9C40) fits in 16 bits and is written
          // as a two-byte integer.
          return static_cast<TTestRoot&>(o).*field & 0xFFFF;
        };
        e.SetInteger = [field](TStreamObject& o, int32_t v) {
          // Reading masks too: a read value 0x1234 is kept as it is, and higher bits would be
          // dropped.
          static_cast<TTestRoot&>(o).*field = v & 0xFFFF;
        };
        return e;
      };
      // Left comes before Top in the extras.
      return std::vector<TExtraProperty>{half("Left", &TTestRoot::Left),
                                         half("Top", &TTestRoot::Top)};
    }();
    return extras;
  }
};

// A root with its collection.
struct TTestList {
  // Declared before Root so Root's List can point at it from construction on. Members are
  // destroyed in reverse order, so Root goes first.
  TTestCollection Collection;
  TTestRoot Root;
  // Every test root therefore starts with List set.
  TTestList() { Root.List = &Collection; }
};

// ---------------------------------------------------------------------------
// Byte helpers

Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }
// One length byte, then the text. The length keeps only its low 8 bits, so callers pass texts of
// at most 255 bytes.
Bytes Short(const std::string& text) {
  Bytes b{static_cast<uint8_t>(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
// Joins the parts in order with no separators.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Repeats `part` `times` times. With 0 it gives an empty vector.
Bytes Repeat(const Bytes& part, size_t times) {
  Bytes all;
  for (size_t i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// Little-endian. For example, 300 gives 2C 01 00 00, the order the block and long-string lengths
// use.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The 34-byte header of an .oil file, its size field 0 (the reader ignores it).
Bytes OilHeader() {
  // 3 marker bytes, 24 name bytes, 3 more bytes and a 4-byte size come to 34. Its name is the
  // resource name Save passes, upper-cased as PutHeader does.
  return Cat({{0xFF, 0x0A, 0x00}, Raw("OMEGAIMAGELISTCOLLECTION"), {0x00, 0x30, 0x10}, Le32(0)});
}

// Header, signature and the root's object header (class name, empty object
// name), then `rest`.
Bytes RootStream(const Bytes& rest) {
  // After the header: "TPF0", the class name as a short string, and 0x00 for an empty object name,
  // at offset 68 (34 + 4 + 1 + 29).
  return Cat({OilHeader(), Raw("TPF0"), Short("TImageListCollectionComponent"), {0x00}, rest});
}
// A root whose only property is List holding `items`, with all end markers.
Bytes ListStream(const Bytes& items) {
  // The three trailing zeros end the collection, the root's properties and the root's children.
  // The "child record" failure shows a header after the second zero is read as a child.
  return RootStream(Cat({Short("List"), {vt::Collection}, items, {0x00, 0x00, 0x00}}));
}
// One collection item holding `records`.
Bytes Item(const Bytes& records) { return Cat({{vt::List}, records, {0x00}}); }

// PutRoot writes the whole file: header, signature, root and end markers, with the header's size
// field patched.
Bytes Save(TStreamObject& root) {
  TMemoryStream out;
  TComponentStreamWriter(out).PutRoot("OmegaImageListCollection", root);
  // Bytes() gives a copy of what was written.
  return out.Bytes();
}

// Reads the whole file into `root`. Any failure escapes as an exception for the caller to check.
void Load(const Bytes& bytes, TStreamObject& root) {
  TMemoryStream in(bytes);
  TComponentStreamReader(in).GetRoot(root);
}

// The message and the class of the failure of loading `bytes` into `root`
// (an empty message when it loads).
struct TFailure {
  // Empty both when the load succeeds and when it fails with an empty message. Type tells the two
  // apart.
  std::string Message;
  // Null when nothing was thrown.
  const std::type_info* Type = nullptr;
};
TFailure LoadFailure(const Bytes& bytes, TStreamObject& root) {
  try {
    Load(bytes, root);
  } catch (const Exception& e) {
    // typeid of the caught reference gives the class actually thrown. The failure table compares
    // it with EReadError, EComponentError or EClassNotFound. Exceptions not derived from Exception
    // are not caught here.
    return {e.Message(), &typeid(e)};
  }
  return {};
}

// Runs `op` on a fresh writer over an empty stream and gives exactly the bytes it wrote, with no
// header or end markers.
template <class Op>
Bytes Written(Op op) {
  TMemoryStream out;
  TComponentStreamWriter writer(out);
  op(writer);
  return out.Bytes();
}

// ---------------------------------------------------------------------------
// The two byte-exact examples

const Bytes kEmptyList = {
    0xFF, 0x0A, 0x00, 0x4F, 0x4D, 0x45, 0x47, 0x41, 0x49, 0x4D, 0x41, 0x47, 0x45, 0x4C, 0x49, 0x53,
    0x54, 0x43, 0x4F, 0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E, 0x00, 0x30, 0x10, 0x2C, 0x00,
    0x00, 0x00, 0x54, 0x50, 0x46, 0x30, 0x1D, 0x54, 0x49, 0x6D, 0x61, 0x67, 0x65, 0x4C, 0x69, 0x73,
    0x74, 0x43, 0x6F, 0x6C, 0x6C, 0x65, 0x63, 0x74, 0x69, 0x6F, 0x6E, 0x43, 0x6F, 0x6D, 0x70, 0x6F,
    0x6E, 0x65, 0x6E, 0x74, 0x00, 0x04, 0x4C, 0x69, 0x73, 0x74, 0x0E, 0x00, 0x00, 0x00,
};

// The item "a": tile height 32, tile width 300, clFuchsia, transparent.
const Bytes kItemA = {
    0x01, 0x04, 0x4E, 0x61, 0x6D, 0x65, 0x06, 0x01, 0x61, 0x0A, 0x54, 0x69, 0x6C, 0x65, 0x48, 0x65,
    0x69, 0x67, 0x68, 0x74, 0x02, 0x20, 0x09, 0x54, 0x69, 0x6C, 0x65, 0x57, 0x69, 0x64, 0x74, 0x68,
    0x03, 0x2C, 0x01, 0x10, 0x54, 0x72, 0x61, 0x6E, 0x73, 0x70, 0x61, 0x72, 0x65, 0x6E, 0x74, 0x43,
    0x6F, 0x6C, 0x6F, 0x72, 0x07, 0x09, 0x63, 0x6C, 0x46, 0x75, 0x63, 0x68, 0x73, 0x69, 0x61, 0x0B,
    0x54, 0x72, 0x61, 0x6E, 0x73, 0x70, 0x61, 0x72, 0x65, 0x6E, 0x74, 0x09, 0x00,
};

// The empty list with `item` between offsets 74 and 75 and the size grown by it.
Bytes ListWith(const Bytes& item) {
  // The empty list's first 75 bytes, then the item, then the rest of the empty list from offset
  // 75.
  Bytes b(kEmptyList.begin(), kEmptyList.begin() + 75);
  b.insert(b.end(), item.begin(), item.end());
  b.insert(b.end(), kEmptyList.begin() + 75, kEmptyList.end());
  // 44 is the empty list's 78 bytes minus the 34-byte header. With kItemA (77 bytes), the field
  // becomes 44 + 77 = 121.
  Bytes size = Le32(44 + static_cast<uint32_t>(item.size()));
  // Bytes 30 to 33 are the size field that ends the 34-byte header.
  std::copy(size.begin(), size.end(), b.begin() + 30);
  return b;
}

// Every streamed value of an item, for comparing items whole.
auto Fields(const TTestItem& i) {
  // std::tie gives a tuple of references, so two items compare field by field. Picture.Data
  // compares optionals, so nullopt differs from an empty block. Locked and Children are not
  // compared.
  return std::tie(i.Name, i.TileHeight, i.TileWidth, i.TransparentColor, i.Transparent, i.Filepath,
                  i.Mode, i.Picture.Data);
}

// 0xFF00FF is the value of "clFuchsia" (ColourIdentifiers checks this). TileWidth 300 needs the
// two-byte integer form 03 2C 01.
void MakeItemA(TTestItem& item) {
  item.Name = "a";
  item.TileHeight = 32;
  item.TileWidth = 300;
  item.TransparentColor = 0xFF00FF;
  item.Transparent = 1;
}

// Both outputs must match byte for byte, header size field included.
TEST(ComponentStreamWriter, WritesTheEmptyListAndTheOneItemExamples) {
  TTestList list;
  EXPECT_EQ(Save(list.Root), kEmptyList);

  // Guards the size arithmetic below: 78 bytes of empty list plus 77 of item.
  ASSERT_EQ(kItemA.size(), 77u);
  MakeItemA(list.Collection.Add());
  Bytes saved = Save(list.Root);
  // Adding the item adds exactly its 77 bytes; the end markers are unchanged.
  EXPECT_EQ(saved.size(), 78u + 77u);
  EXPECT_EQ(saved, ListWith(kItemA));
}

// Shows that a nested object's block is written under the dotted path in place of the object
// property itself.
TEST(ComponentStreamWriter, WritesANestedObjectsBlockUnderItsPath) {
  // The "ball" item: its picture's Data block stands where Picture stands, as "Picture.Data".
  TTestList list;
  TTestItem& ball = list.Collection.Add();
  MakeItemA(ball);
  ball.Name = "ball";
  ball.TileWidth = 48;
  ball.Picture.Data = Bytes{0xDE, 0xAD, 0xBE};
  // 0x0A is the block tag and Le32(3) its length, followed by the three bytes. TileWidth 48 fits
  // in one byte, 02 30.
  Bytes item = Cat({{0x01},
                    Short("Name"),
                    {0x06},
                    Short("ball"),
                    Short("Picture.Data"),
                    {0x0A, 0x03, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE},
                    Short("TileHeight"),
                    {0x02, 0x20},
                    Short("TileWidth"),
                    {0x02, 0x30},
                    Short("TransparentColor"),
                    {0x07},
                    Short("clFuchsia"),
                    Short("Transparent"),
                    {0x09, 0x00}});
  // The saved stream is 3 bytes longer than the value on the left, those being the block's data.
  Bytes saved = Save(list.Root);
  EXPECT_EQ(saved.size(), 175u + 3u);
  EXPECT_EQ(saved, ListWith(item));
}

TEST(ComponentStreamWriter, IntegerFormsAtTheirBounds) {
  // The writer picks the smallest form that holds the value, with little-endian bytes: 02 for
  // -128..127, 03 for -32768..32767, 04 otherwise. For example, -129 is 0xFF7F and is written 03
  // 7F FF.
  const std::pair<int32_t, Bytes> cases[] = {
      {0, {0x02, 0x00}},
      {127, {0x02, 0x7F}},
      {128, {0x03, 0x80, 0x00}},
      {-128, {0x02, 0x80}},
      {-129, {0x03, 0x7F, 0xFF}},
      {32767, {0x03, 0xFF, 0x7F}},
      {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {-32768, {0x03, 0x00, 0x80}},
      {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
      {INT32_MAX, {0x04, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT32_MIN, {0x04, 0x00, 0x00, 0x00, 0x80}},
  };
  // Every form is also read back, and the reader must consume exactly the bytes written.
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutInteger(value); }), bytes) << value;
    TMemoryStream in(bytes);
    EXPECT_EQ(TComponentStreamReader(in).GetInteger(), value);
    // No byte left over: the reader takes the value's size from its tag.
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(ComponentStreamWriter, StringIdentifierAndNameFormsAtTheirBounds) {
  // 255 is the largest length a short string holds. 256 forces the long-string form, and 300
  // checks the 255-byte cut.
  std::string s255(255, 'x'), s256(256, 'y'), s300(300, 'z');
  // An empty string is still written as tag 06 with length 0.
  EXPECT_EQ(Written([](TComponentStreamWriter& w) { w.PutString(""); }), (Bytes{0x06, 0x00}));
  EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutString(s255); }),
            Cat({{0x06, 0xFF}, Raw(s255)}));
  // Past 255 bytes the tag becomes 0C with a four-byte length (00 01 00 00 is 256).
  EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutString(s256); }),
            Cat({{0x0C, 0x00, 0x01, 0x00, 0x00}, Raw(s256)}));

  // Whole identifiers that match False, True, null or nil in any ASCII case become tags 08, 09, 00
  // and 0D. Anything else, "Falsey" included, is written as tag 07 with a short name.
  const std::pair<const char*, Bytes> idents[] = {
      {"False", {0x08}},
      {"TRUE", {0x09}},
      {"null", {0x00}},
      {"NIL", {0x0D}},
      {"clFuchsia", Cat({{0x07}, Short("clFuchsia")})},
      {"Falsey", Cat({{0x07}, Short("Falsey")})},
  };
  // Each case runs on its own writer, so every expected value holds only that one identifier.
  for (const auto& [text, bytes] : idents)
    EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutIdent(text); }), bytes) << text;

  // Short names, identifiers and property paths are cut to 255 bytes.
  EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutShortName(s300); }),
            Cat({{0xFF}, Raw(s300.substr(0, 255))}));
  // The identifier is cut before writing, so the length byte is FF and the 300-byte text loses its
  // last 45 bytes.
  EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutIdent(s300); }),
            Cat({{0x07, 0xFF}, Raw(s300.substr(0, 255))}));
  // Property paths use the same short form with no tag.
  EXPECT_EQ(Written([&](TComponentStreamWriter& w) { w.PutPropertyName(s300); }),
            Cat({{0xFF}, Raw(s300.substr(0, 255))}));
  // A block is tag 0A, a four-byte length, then the bytes.
  EXPECT_EQ(Written([](TComponentStreamWriter& w) {
              w.PutBlock(Bytes{1, 2});
            }),
            (Bytes{0x0A, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}));
}

// PutHeader returns the offset just past the size field, where the body begins. PatchSize later
// fills that field with the number of bytes after it.
TEST(ComponentStreamWriter, HeaderUpperCasesAsciiLettersAndCutsTheNameTo63) {
  TMemoryStream out;
  TComponentStreamWriter writer(out);
  // The name is 6 bytes, so 3 + 6 + 3 + 4 = 16.
  size_t start = writer.PutHeader("ab_\xe9z9");  // only a to z change
  EXPECT_EQ(start, 16u);
  // The size field is written as 0 until PatchSize fills it.
  EXPECT_EQ(out.Bytes(), Cat({{0xFF, 0x0A, 0x00}, Raw("AB_\xe9Z9"), {0x00, 0x30, 0x10}, Le32(0)}));
  out.Write(Bytes{1, 2, 3, 4, 5});
  // Writes into bytes 12 to 15 the count of bytes from offset 16 to the end, here 5.
  writer.PatchSize(start);
  EXPECT_EQ(Bytes(out.Bytes().begin() + 12, out.Bytes().begin() + 16), Le32(5));
  // Patching leaves the position at the end (16 + 5 = 21), so writing can go on after it.
  EXPECT_EQ(out.Position(), 21u);

  TMemoryStream longOut;
  std::string name(70, 'q');
  // The name is cut to 63 bytes: 3 + 63 + 3 + 4 = 73.
  EXPECT_EQ(TComponentStreamWriter(longOut).PutHeader(name), 63u + 10u);
  // Bytes 3 to 66 hold 63 upper-cased letters, then the zero that ends the name.
  EXPECT_EQ(Bytes(longOut.Bytes().begin() + 3, longOut.Bytes().begin() + 67),
            Cat({Raw(std::string(63, 'Q')), {0x00}}));
}

TEST(ComponentStreamWriter, ObjectHeaderPrefixOnlyWithFlags) {
  // Flags 0 writes no prefix and no child position; the header is just the class name and object
  // name.
  EXPECT_EQ(Written([](TComponentStreamWriter& w) { w.PutObjectHeader(0, 9, "TA", "b"); }),
            Cat({Short("TA"), Short("b")}));
  // A non-zero flag value is written as one byte with 0xF0 added. With flags 4, no child position
  // follows.
  EXPECT_EQ(Written([](TComponentStreamWriter& w) { w.PutObjectHeader(4, 9, "TA", ""); }),
            Cat({{0xF4}, Short("TA"), {0x00}}));
  // With flags 3, the child position 300 follows the prefix as an integer (03 2C 01).
  EXPECT_EQ(Written([](TComponentStreamWriter& w) { w.PutObjectHeader(3, 300, "TA", ""); }),
            Cat({{0xF3, 0x03, 0x2C, 0x01}, Short("TA"), {0x00}}));

  // The reader takes the prefix, flags and position back from the same layout, this time with an
  // object name.
  TMemoryStream in(Cat({{0xF3, 0x03, 0x2C, 0x01}, Short("TA"), Short("b")}));
  auto header = TComponentStreamReader(in).GetObjectHeader();
  EXPECT_EQ(header.Flags, 3);
  EXPECT_EQ(header.ChildPosition, 300);
  EXPECT_EQ(header.ClassName, "TA");
  EXPECT_EQ(header.ObjectName, "b");
}

// A new item keeps everything except its empty Name, Filepath and default Mode. Unnamed colours
// become integers, and the empty block keeps its record.
TEST(ComponentStreamWriter, LeavesOutDefaultsAndWritesWhatIsLeft) {
  TTestList list;
  // Written as TileHeight 1, TileWidth 1, clBlack and tag 08; the empty Name and Filepath and Mode
  // 0 are left out.
  list.Collection.Add();  // a new item: TileHeight 1, TileWidth 1, clBlack, false
  TTestItem& odd = list.Collection.Add();
  odd.TileHeight = INT32_MIN;        // no default declared: left out
  odd.TransparentColor = INT32_MIN;  // clScrollBar: left out too
  // TileWidth has no colour map, so this value is written as an integer even though it looks like
  // a colour.
  odd.TileWidth = 0x00FF01;          // no colour map: an integer
  odd.Transparent = 0;
  odd.Locked = 99;  // read-only: never written
  // Written as identifier "mdAuto".
  odd.Mode = 2;
  odd.Filepath = "C:\\x.bmp";
  TTestItem& colours = list.Collection.Add();
  colours.TransparentColor = 0x0080FF;  // orange has no name
  colours.TileWidth = INT32_MIN;
  // An empty block is written as length 0 with no data bytes.
  colours.Picture.Data = Bytes{};  // an empty block is still written
  list.Root.ObjectName = "Root1";  // Name is never stored
  // Written as 02 05, while Top 0 is left out.
  list.Root.Left = 0x10005;        // only its low half
  // Equal to Tag's default, so no Tag record is written.
  list.Root.Tag = 0;

  Bytes expected = RootStream(Cat({Short("List"),
                                   {vt::Collection},
                                   Item(Cat({Short("TileHeight"),
                                             {0x02, 0x01},
                                             Short("TileWidth"),
                                             {0x02, 0x01},
                                             Short("TransparentColor"),
                                             {0x07},
                                             Short("clBlack"),
                                             Short("Transparent"),
                                             {0x08}})),
                                   Item(Cat({Short("TileWidth"),
                                             {0x04, 0x01, 0xFF, 0x00, 0x00},
                                             Short("Transparent"),
                                             {0x08},
                                             Short("Filepath"),
                                             {0x06},
                                             Short("C:\\x.bmp"),
                                             Short("Mode"),
                                             {0x07},
                                             Short("mdAuto")})),
                                   Item(Cat({Short("Picture.Data"),
                                             {0x0A},
                                             Le32(0),
                                             Short("TileHeight"),
                                             {0x02, 0x01},
                                             Short("TransparentColor"),
                                             {0x04, 0xFF, 0x80, 0x00, 0x00},
                                             Short("Transparent"),
                                             {0x08}})),
                                   {0x00},
                                   Short("Left"),
                                   {0x02, 0x05},
                                   {0x00, 0x00}}));
  // The object name in the header: "Root1" instead of the empty one.
  expected.erase(expected.begin() + 68);
  // The new object name replaces the empty-name byte at offset 68, which lies after the 34-byte
  // header, "TPF0" and the 30-byte class name.
  Bytes name = Short("Root1");
  expected.insert(expected.begin() + 68, name.begin(), name.end());
  // The size field counts everything after the 34-byte header, which grew by the five name
  // letters.
  Bytes size = Le32(static_cast<uint32_t>(expected.size() - 34));
  std::copy(size.begin(), size.end(), expected.begin() + 30);
  EXPECT_EQ(Save(list.Root), expected);
}

// An item inside a nested collection writes "Picture.Data", not "Children.Picture.Data": property
// paths start again inside each collection item.
TEST(ComponentStreamWriter, CollectionInsideAnItemStartsFromAnEmptyPath) {
  TTestList list;
  // The parent keeps its defaults, so it is written with the same four records as a new item
  // before "Children".
  TTestItem& parent = list.Collection.Add();
  parent.Children = std::make_unique<TTestCollection>();
  // A one-byte block, written as 0A, Le32(1), 07.
  parent.Children->Add().Picture.Data = Bytes{7};
  // Placed after Children in the table, so "Mode" follows the nested collection's end zero.
  parent.Mode = 1;
  Bytes child = Item(Cat({Short("Picture.Data"),
                          {0x0A},
                          Le32(1),
                          {0x07},
                          Short("TileHeight"),
                          {0x02, 0x01},
                          Short("TileWidth"),
                          {0x02, 0x01},
                          Short("TransparentColor"),
                          {0x07},
                          Short("clBlack"),
                          Short("Transparent"),
                          {0x08}}));
  // The parent has no Name, Picture or Filepath records. Its nested collection closes with one
  // zero before Mode.
  Bytes expectedItem = Item(Cat({Short("TileHeight"),
                                 {0x02, 0x01},
                                 Short("TileWidth"),
                                 {0x02, 0x01},
                                 Short("TransparentColor"),
                                 {0x07},
                                 Short("clBlack"),
                                 Short("Transparent"),
                                 {0x08},
                                 Short("Children"),
                                 {vt::Collection},
                                 child,
                                 {0x00},
                                 Short("Mode"),
                                 {0x07},
                                 Short("mdOn")}));
  // Only the List part differs from the empty list, so ListWith builds the whole expected file.
  EXPECT_EQ(Save(list.Root), ListWith(expectedItem));
}

// ---------------------------------------------------------------------------
// Reading

TEST(ComponentStreamReader, ReadsBothExamplesBack) {
  // The collection starts with one item so the test can see whether a read empties it.
  TTestList list;
  list.Collection.Add().Name = "old";
  // An empty collection value adds nothing and does not call StreamClear, so the old item stays.
  Load(kEmptyList, list.Root);
  EXPECT_EQ(list.Collection.Items.size(), 1u);  // 0E 00 keeps what the collection held
  EXPECT_EQ(list.Collection.Clears, 0);

  // A collection value with items replaces what was there, leaving only the read item.
  Load(ListWith(kItemA), list.Root);
  ASSERT_EQ(list.Collection.Items.size(), 1u);
  TTestItem expected;
  MakeItemA(expected);
  EXPECT_EQ(Fields(*list.Collection.Items[0]), Fields(expected));
  // Balanced BeginUpdate and EndUpdate calls bring the count back to 0.
  EXPECT_EQ(list.Collection.UpdateCount, 0);
}

// Covers long strings, all three integer sizes, named and unnamed colours, both Boolean tags, all
// enumeration names, empty and non-empty blocks and a nested collection. It then checks that
// saving the copy gives the same bytes.
TEST(ComponentStreamReader, RoundTripsEveryKindOfValue) {
  TTestList source;
  // Every source item gets a Children collection, so item 2 can hold a nested item.
  source.Collection.GrowChildren = true;
  for (int i = 0; i < 3; ++i) {
    TTestItem& item = source.Collection.Add();
    // Item 1's 300-character name needs the long-string form.
    item.Name = std::string(i == 1 ? 300 : 3, static_cast<char>('a' + i));
    // 16 and 32 fit one byte; -70000 needs the four-byte form.
    item.TileHeight = i == 2 ? -70000 : 16 << i;
    item.TileWidth = -5;
    // 0x1FFFFFFF is "clNone" in the colour map; 0x123456 has no name and is written as an integer.
    item.TransparentColor = i == 0 ? 0x1FFFFFFF : 0x123456;
    item.Transparent = i % 2;
    item.Filepath = "\xb9\x9c.bmp";  // Windows-1250 bytes kept as they are
    item.Mode = i;
    // Item 0 gets an empty but present block, item 1 none and item 2 200 bytes, so Fields compares
    // nullopt, empty and full.
    if (i != 1) item.Picture.Data = Bytes(i * 100, static_cast<uint8_t>(i));
  }
  source.Collection.Items[2]->Children->Add().Name = "child";
  source.Root.Tag = -1;
  // 40000 fits in the 16 bits the extra integer keeps.
  source.Root.Top = 40000;
  Bytes saved = Save(source.Root);

  TTestList copy;
  copy.Collection.GrowChildren = true;  // "Children" is read into the collection an item holds
  // This extra item must be dropped: Clears must be 1 and the count 3 afterwards.
  copy.Collection.Add();
  Load(saved, copy.Root);
  ASSERT_EQ(copy.Collection.Items.size(), 3u);
  EXPECT_EQ(copy.Collection.Clears, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Fields(*copy.Collection.Items[i]), Fields(*source.Collection.Items[i])) << i;
  ASSERT_EQ(copy.Collection.Items[2]->Children->Items.size(), 1u);
  EXPECT_EQ(copy.Collection.Items[2]->Children->Items[0]->Name, "child");
  EXPECT_EQ(copy.Root.Tag, -1);
  EXPECT_EQ(copy.Root.Top, 40000);
  // Writing the read copy gives the same bytes, so nothing was lost or changed in the round trip.
  EXPECT_EQ(Save(copy.Root), saved);
}

TEST(ComponentStreamReader, ReadsACollectionInsideAnItemIntoTheCollectionItHolds) {
  // Only this parent is given a collection, so the saved stream holds one "Children" value.
  TTestList list;
  TTestItem& parent = list.Collection.Add();
  parent.Children = std::make_unique<TTestCollection>();
  parent.Children->Add().Name = "kid";
  Bytes saved = Save(list.Root);

  // An item made by the read holds no collection, so its "Children" record fails.
  TTestList fresh;
  // The error of the item's record is wrapped in the List error, giving both paths in one message.
  EXPECT_EQ(
      LoadFailure(saved, fresh.Root).Message,
      "Error reading TImageListCollectionComponent.List: Error reading TImageListItem.Children: "
      "Invalid property value");

  // Nil takes the collection away; a later collection value then has nowhere to go.
  Bytes nilThenCollection = ListStream(
      Item(Cat({Short("Children"), {vt::Nil}, Short("Children"), {vt::Collection, 0x00}})));
  // GrowChildren gives every item made by the read a collection to read "Children" into.
  TTestList growing;
  growing.Collection.GrowChildren = true;
  // The same list is loaded twice: first the saved stream succeeds, then the nil case fails on the
  // items it creates.
  EXPECT_EQ(LoadFailure(saved, growing.Root).Message, "");
  EXPECT_EQ(growing.Collection.Items.at(0)->Children->Items.at(0)->Name, "kid");
  // The nil value clears Children through SetObject, so the following collection value finds no
  // collection and is refused.
  EXPECT_EQ(
      LoadFailure(nilThenCollection, growing.Root).Message,
      "Error reading TImageListCollectionComponent.List: Error reading TImageListItem.Children: "
      "Invalid property value");
}

TEST(ComponentStreamReader, AcceptsWhatTheWriterNeverProducesButOthersMight) {
  // Records in any order and repeated (the later wins), an integer before an
  // item, a long string under 256 bytes, identifiers in any ASCII case, an
  // unused object prefix on the root, another class and resource name, and
  // bytes after the root.
  Bytes item1 = Cat({{0x02, 0x05},
                     Item(Cat({Short("TILEWIDTH"),
                               {0x02, 0x07},
                               Short("name"),
                               {0x0C},
                               Le32(3),
                               Raw("abc"),
                               Short("TileWidth"),
                               {0x03, 0x00, 0x01},
                               Short("transparentcolor"),
                               {0x07},
                               Short("CLFUCHSIA"),
                               Short("Transparent"),
                               {0x07},
                               Short("tRuE"),
                               Short("Mode"),
                               {0x07},
                               Short("MDAUTO")}))});
  // A four-byte integer, 99, stands before this item, just as the one-byte 5 stands before the
  // first.
  Bytes item2 = Cat({{0x04},
                     Le32(99),
                     Item(Cat({Short("Transparent"),
                               {0x07},
                               Short("false"),
                               Short("TransparentColor"),
                               {0x04},
                               Le32(0x00FF01)}))});
  // The header's resource name, the three bytes after its zero and its size all differ from what
  // the writer makes. The root has flags 2 with child position 3 (02 03) and a class name other
  // than its own. Root properties come in a different order, and bytes follow the end.
  Bytes stream = Cat({{0xFF, 0x0A, 0x00},
                      Raw("other"),
                      {0x00, 0x99, 0x99},
                      Le32(12345),
                      Raw("TPF0"),
                      {0xF2, 0x02, 0x03},
                      Short("TSomethingElse"),
                      Short("Root_2"),
                      Short("Tag"),
                      {0x02, 0x09},
                      Short("List"),
                      {vt::Collection},
                      item1,
                      item2,
                      {0x00},
                      Short("Left"),
                      {0x03, 0x34, 0x12},
                      Short("top"),
                      {0x02, 0x01},
                      Short("Name"),
                      {0x06},
                      Short("Renamed"),
                      {0x00, 0x00},
                      Raw("trailing bytes \x01\x02\xFF")});
  // Three old items are cleared and replaced by the two read.
  TTestList list;
  list.Collection.Add();
  list.Collection.Add();
  list.Collection.Add();
  Load(stream, list.Root);
  // The "Name" record comes after the header's "Root_2" and wins.
  EXPECT_EQ(list.Root.ObjectName, "Renamed");
  EXPECT_EQ(list.Root.Tag, 9);
  // Read as the two-byte integer 0x1234, which fits the 16 bits kept.
  EXPECT_EQ(list.Root.Left, 0x1234);
  // The record is spelled "top"; property names match without regard to ASCII case.
  EXPECT_EQ(list.Root.Top, 1);
  ASSERT_EQ(list.Collection.Items.size(), 2u);
  TTestItem a, b;  // properties without a record keep a new item's values
  a.Name = "abc";
  // The later TileWidth record (03 00 01, which is 256) overrides the earlier "TILEWIDTH" 7.
  a.TileWidth = 256;
  a.TransparentColor = 0xFF00FF;
  a.Transparent = 1;
  a.Mode = 2;
  b.TransparentColor = 0x00FF01;
  EXPECT_EQ(Fields(*list.Collection.Items[0]), Fields(a));
  EXPECT_EQ(Fields(*list.Collection.Items[1]), Fields(b));
  EXPECT_EQ(list.Collection.UpdateCount, 0);
}

// The routine takes two of the block's four bytes. The reader must skip the other two to land on
// the TileHeight record.
TEST(ComponentStreamReader, BlockRoutineThatReadsLessLeavesTheRestUnread) {
  TTestItem item;
  item.Picture.ReadLimit = 2;
  TMemoryStream in(Cat({Short("Picture.Data"),
                        {0x0A},
                        Le32(4),
                        {1, 2, 3, 4},
                        Short("TileHeight"),
                        {0x02, 0x09},
                        {0x00}}));
  // Records are read one at a time with GetProperty, outside any item or root read.
  TComponentStreamReader reader(in);
  while (!reader.AtEnd()) reader.GetProperty(item);
  EXPECT_EQ(item.Picture.Data, (Bytes{1, 2}));
  EXPECT_EQ(item.TileHeight, 9);
  // AtEnd stops at the 00 end marker without consuming it, which is the one byte left.
  EXPECT_EQ(in.Remaining(), 1u);
}

TEST(ComponentStreamReader, BlockIsHandedOverInPlaceAndBoundedToItsLength) {
  TTestItem item;
  // The block's bytes start at offset 18: 13 for the short name "Picture.Data", 1 for the tag, 4
  // for the length.
  TMemoryStream in(Cat({Short("Picture.Data"), {0x0A}, Le32(3), {7, 8, 9}, {0x00}}));
  TComponentStreamReader reader(in);
  reader.GetProperty(item);
  // A view of exactly the block's bytes where they stand in the stream: the
  // routine cannot read the end marker behind them.
  EXPECT_EQ(item.Picture.ReadFrom.data(), in.View().data() + 18);
  // Exactly the three declared bytes, so the end marker after them is out of the routine's reach.
  EXPECT_EQ(item.Picture.ReadFrom.size(), 3u);
  // The routine copied the bytes out, so Data outlives the stream.
  EXPECT_EQ(item.Picture.Data, (Bytes{7, 8, 9}));
}

// The three ways a stream holds its bytes read alike; writing to a view or a
// file block writes to a copy of its own and leaves the bytes it viewed.
TEST(MemoryStream, ViewsAndFileBlocksReadLikeOwnBytesAndCopyBeforeWriting) {
  // All three streams read from copies of these six bytes, and the source must be unchanged at the
  // end.
  const Bytes source = {1, 2, 3, 4, 5, 6};
  // A file block sized for the source and filled by hand, then moved into the third stream.
  TFileBytes block = TFileBytes::Allocate(source.size());
  std::copy(source.begin(), source.end(), block.MutableData());
  // One stream owns a copy, one views `source`, and one owns the file block.
  TMemoryStream streams[] = {TMemoryStream(source), TMemoryStream::ViewOf(source),
                             TMemoryStream(std::move(block))};
  for (TMemoryStream& stream : streams) {
    // The index of the stream in the array tells the failing case.
    SCOPED_TRACE(&stream - streams);
    EXPECT_EQ(stream.Size(), 6u);
    // Little-endian: bytes 1 and 2 read as 0x0201.
    EXPECT_EQ(stream.ReadU16(), 0x0201);
    // Only four bytes remain, so asking for five throws and leaves the position at 2.
    EXPECT_THROW(stream.ReadSpan(5), EReadError);
    EXPECT_EQ(stream.Position(), 2u);
    EXPECT_EQ(stream.ReadU32(), 0x06050403u);
    // All six bytes are read, so one more byte is past the end.
    EXPECT_THROW(stream.ReadU8(), EReadError);
    stream.SetPosition(1);
    // Writing to a view or file block copies the bytes first and writes into the copy.
    stream.WriteU8(0xEE);
    EXPECT_EQ(stream.Bytes(), (Bytes{1, 0xEE, 3, 4, 5, 6}));
  }
  // The view's write went to its own copy, so `source` is unchanged.
  EXPECT_EQ(source, (Bytes{1, 2, 3, 4, 5, 6}));
  // Bytes() of a view is a copy, never the viewed bytes themselves.
  TMemoryStream view = TMemoryStream::ViewOf(source);
  // Bytes() of a view returns a new vector, never the viewed storage.
  EXPECT_NE(view.Bytes().data(), source.data());
  EXPECT_EQ(view.Bytes(), source);
}

TEST(MemoryStream, DiscardedBytesOfAFileBlockNoLongerRead) {
  // Just over 3 MiB, so discarding 2 MiB is more than the one-megabyte threshold the test below
  // relies on.
  const size_t size = (size_t{3} << 20) + 100;
  // Just over 2 MiB. After discarding this much, positions below it no longer read.
  const size_t passed = (size_t{2} << 20) + 7;
  TFileBytes block = TFileBytes::Allocate(size);
  // Filled with i % 251, so every byte can be checked against its offset.
  for (size_t i = 0; i < size; ++i) block.MutableData()[i] = static_cast<uint8_t>(i % 251);
  TMemoryStream stream(std::move(block));
  {
    // The copy shares the file block, so its discard gives nothing back and it still reads below
    // the discard point.
    TMemoryStream shared = stream;  // a copy shares the block: nothing is given back
    // On the shared copy, the discard leaves earlier bytes readable, as the read at 4096 shows.
    shared.DiscardBefore(passed);
    shared.SetPosition(4096);
    EXPECT_EQ(shared.ReadU8(), 4096 % 251);
  }
  // Less than a megabyte passed: kept for now.
  stream.DiscardBefore(1000);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadU8(), 0);

  // With over a megabyte passed, the discarded part stops reading.
  stream.DiscardBefore(passed);
  stream.SetPosition(passed - 1);
  // Positions inside the discarded part report nothing remaining.
  EXPECT_EQ(stream.Remaining(), 0u);
  EXPECT_THROW(stream.ReadU8(), EReadError);
  stream.SetPosition(0);
  // Offset 0 is discarded too, so even a one-byte read there fails.
  EXPECT_THROW(stream.ReadU8(), EReadError);
  // Everything from the discarded part's end on reads as before.
  stream.SetPosition(passed);
  // Every byte from `passed` to the end still has its i % 251 value.
  for (size_t i = passed; i < size; ++i)
    ASSERT_EQ(stream.ReadU8(), static_cast<uint8_t>(i % 251)) << i;
}

TEST(MemoryStream, ExtendedBytesStayInPlaceAndReadAndWriteLikeOwnBytes) {
  // A three-byte stream given 64 bytes of room without setting them, then extended in place.
  TMemoryStream stream(Bytes{1, 2, 3});
  stream.ReserveUnset(64);
  // Extend gives the new bytes at the end of the stream, uninitialised, to fill in place.
  const std::span<uint8_t> first = stream.Extend(4);
  const std::span<uint8_t> second = stream.Extend(5);
  // Both extensions fit in the room, so the second starts right after the first.
  EXPECT_EQ(second.data(), first.data() + 4);  // within the room: nothing moved
  std::fill(first.begin(), first.end(), 0x44);
  std::fill(second.begin(), second.end(), 0x55);
  // 3 + 4 + 5 = 12 bytes. Extending moves the size but not the position.
  EXPECT_EQ(stream.Size(), 12u);
  EXPECT_EQ(stream.Position(), 0u);
  // The stream's bytes start three bytes before the first extension, so it is one contiguous
  // buffer.
  EXPECT_EQ(stream.View().data(), first.data() - 3);
  // Bytes 01 02 03 44 read as 0x44030201.
  EXPECT_EQ(stream.ReadU32(), 0x44030201u);

  // Writes overwrite in place, append, and fill a gap before them with zeros.
  stream.SetPosition(1);
  // Overwrites the byte at offset 1 without changing the size.
  stream.WriteU8(0xEE);
  // Offset 14 lies past the 12-byte end. The write fills offsets 12 and 13 with zeros and makes
  // the size 15.
  stream.SetPosition(14);
  stream.WriteU8(0x77);
  // The expected 15 bytes after both writes.
  const Bytes expected{1,    0xEE, 3,    0x44, 0x44, 0x44, 0x44, 0x55,
                       0x55, 0x55, 0x55, 0x55, 0,    0,    0x77};
  EXPECT_TRUE(
      std::equal(stream.View().begin(), stream.View().end(), expected.begin(), expected.end()));

  // A copy shares the bytes read-only; whichever is written first copies them.
  TMemoryStream copy = stream;
  copy.SetPosition(0);
  // The copy writes first and so takes its own copy; `stream` keeps 1 at offset 0.
  copy.WriteU8(0x99);
  stream.SetPosition(2);
  // `stream` then writes, and the copy keeps 3 at offset 2.
  stream.WriteU8(0x98);
  EXPECT_EQ(copy.Bytes()[0], 0x99);
  EXPECT_EQ(copy.Bytes()[2], 3);
  EXPECT_EQ(stream.Bytes()[0], 1);
  EXPECT_EQ(stream.Bytes()[2], 0x98);

  // Growing past the room keeps every byte; Truncate drops the tail only.
  TMemoryStream grown;
  // 300 extensions of 1000 bytes each, growing past any room. Only the last byte of each block is
  // set.
  for (int i = 0; i < 300; ++i) grown.Extend(1000)[999] = static_cast<uint8_t>(i);
  ASSERT_EQ(grown.Size(), 300000u);
  // Each block's last byte still holds its index, so growing moved every byte along.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(grown.View()[static_cast<size_t>(i) * 1000 + 999], static_cast<uint8_t>(i));
  // Truncate(1000) drops the tail; Truncate(5000) on 1000 bytes does not grow.
  grown.Truncate(1000);
  grown.Truncate(5000);
  EXPECT_EQ(grown.Size(), 1000u);
  EXPECT_EQ(grown.Bytes().size(), 1000u);
  // Byte 999 was set to 0 by the first extension (i = 0).
  EXPECT_EQ(grown.Bytes()[999], 0);
}

TEST(MemoryStream, AStreamIntoARegionWritesThereAndNeverPastIt) {
  // Eight 0xCC bytes, so bytes the stream never writes are easy to see.
  Bytes region(8, 0xCC);
  // The stream writes into `region` itself, starting empty even though the region holds eight
  // bytes.
  TMemoryStream stream = TMemoryStream::Into(region);
  EXPECT_EQ(stream.Size(), 0u);
  stream.WriteU32(0x04030201);
  stream.SetPosition(6);
  // Position 6 is past the four written bytes, so offsets 4 and 5 are zero-filled in the region.
  stream.WriteU8(9);
  EXPECT_EQ(region, (Bytes{1, 2, 3, 4, 0, 0, 9, 0xCC}));
  EXPECT_EQ(stream.Size(), 7u);
  stream.Reserve(100);  // a region cannot grow, and Reserve does not ask it to
  // Offset 7 leaves room for one byte but a U16 needs two. It throws EWriteError before writing
  // either, so size and position stay at 7.
  EXPECT_THROW(stream.WriteU16(0xFFFF), EWriteError);
  EXPECT_EQ(region[7], 0xCC);
  EXPECT_EQ(stream.Size(), 7u);
  EXPECT_EQ(stream.Position(), 7u);
  // Bytes() copies; from then on the stream writes into its own buffer.
  EXPECT_EQ(stream.Bytes(), (Bytes{1, 2, 3, 4, 0, 0, 9}));
  // After Bytes(), writes go to the stream's own buffer, which can grow; the region stays as it
  // was.
  stream.WriteU16(0xABAB);
  EXPECT_EQ(region[7], 0xCC);
  EXPECT_EQ(stream.Size(), 9u);
}

// Saves `list` with `threads` encoding threads into a stream holding `before`
// at `position`; gives the stream's bytes and the failure's text.
std::pair<Bytes, std::string> SaveAt(TTestList& list, unsigned threads, const Bytes& before,
                                     size_t position) {
  // The encoding thread count is global, so it is saved here and put back after the write, whether
  // the write succeeded or threw.
  const unsigned saved = TComponentStreamWriter::EncodingThreads();
  TComponentStreamWriter::SetEncodingThreads(threads);
  // The stream starts with a copy of `before`; the root is then written from `position`, which may
  // be inside, at or past its end.
  TMemoryStream out{Bytes(before)};
  out.SetPosition(position);
  std::string failure;
  // Only std::exception is caught. Its what() text is the failure compared across thread counts.
  try {
    TComponentStreamWriter(out).PutRoot("OmegaImageListCollection", list.Root);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  TComponentStreamWriter::SetEncodingThreads(saved);
  // Returns the bytes even after a failure, so what a failed write left behind must also match
  // across thread counts.
  return {out.Bytes(), failure};
}

// Blocks of a size told beforehand and blocks of a size only writing tells,
// a failing block or a record that cannot be written, a root written at the
// end of earlier bytes, past it or over them: the same bytes and the same
// failure on every number of threads.
TEST(ComponentStreamWriter, BytesAndFailuresDoNotDependOnTheThreadsWhereverTheRootGoes) {
  // None writes everything; Block fails with no declared size; SizedBlock fails after declaring 3;
  // Record fails on an unwritable Mode.
  enum class TBreak { None, Block, SizedBlock, Record };
  for (TBreak broken : {TBreak::None, TBreak::Block, TBreak::SizedBlock, TBreak::Record}) {
    // The index of the broken item: the first, a middle one and the last of 25.
    for (size_t at : {0u, 7u, 24u}) {
      // With nothing broken, the item index does not matter, so one pass is enough.
      if (broken == TBreak::None && at != 0) continue;
      SCOPED_TRACE(::testing::Message() << "break " << static_cast<int>(broken) << " at " << at);
      TTestList list;
      // Every sixth item (i % 6 == 5) has no block. The others get i * 37 % 300 bytes, and two in
      // three of them declare that size beforehand.
      for (int i = 0; i < 25; ++i) {
        TTestItem& item = list.Collection.Add();
        item.Name = "n" + std::to_string(i);
        if (i % 6 == 5) continue;
        item.Picture.Data = Bytes(static_cast<size_t>(i * 37 % 300), static_cast<uint8_t>(i));
        if (i % 3 != 0) item.Picture.DeclaredSize = item.Picture.Data->size();
      }
      // The item that carries the failure, or any item when nothing is broken.
      TTestItem& target = *list.Collection.Items[at];
      // Makes sure the broken item has a block for FailWrite to act on.
      if (!target.Picture.Data) target.Picture.Data = Bytes(3, 0x33);
      if (broken == TBreak::Block || broken == TBreak::SizedBlock) target.Picture.FailWrite = true;
      // Only SizedBlock declares a size for the broken item, so Block fails on a block whose size
      // comes from writing alone.
      target.Picture.DeclaredSize =
          broken == TBreak::SizedBlock ? std::optional<size_t>(3) : std::nullopt;
      // 99 has no name in Mode's enumeration, so writing it fails with "Invalid property value".
      if (broken == TBreak::Record) target.Mode = 99;  // an ordinal without a name

      const Bytes earlier = Raw("earlier bytes");
      // Writing into an empty stream, at the end of earlier bytes, five bytes past that end (a
      // zero-filled gap), and over the earlier bytes from offset 4.
      const std::pair<Bytes, size_t> starts[] = {
          {{}, 0}, {earlier, earlier.size()}, {earlier, earlier.size() + 5}, {earlier, 4}};
      for (const auto& [before, position] : starts) {
        SCOPED_TRACE(position);
        const auto single = SaveAt(list, 1, before, position);
        // The one-thread run must fail with the text its break gives: none, the enumeration's, or
        // the block routine's.
        EXPECT_EQ(single.second, broken == TBreak::None     ? ""
                                 : broken == TBreak::Record ? "Invalid property value"
                                                            : "cannot write");
        // Several thread counts must reproduce the one-thread bytes and failure text exactly.
        for (unsigned threads : {2u, 3u, 8u}) {
          SCOPED_TRACE(threads);
          const auto many = SaveAt(list, threads, before, position);
          EXPECT_EQ(many.second, single.second);
          EXPECT_EQ(many.first, single.first);
        }
      }
    }
  }
}

TEST(ComponentStreamReader, StepOverValueConsumesExactlyOneValue) {
  // Tags with no value, unknown ones included, take one byte. Fixed-size values take their size.
  // Counted values take their length, with two bytes per wide character. Nested ones run up to
  // their own end markers.
  const std::pair<const char*, Bytes> cases[] = {
      {"end", {0x00}},
      {"false", {0x08}},
      {"true", {0x09}},
      {"nil", {0x0D}},
      {"no tag 14", {0x14}},
      {"no tag 80", {0x80}},
      {"no tag FF", {0xFF}},
      {"int8", {0x02, 0x00}},
      {"int16", {0x03, 0, 0}},
      {"int32", {0x04, 0, 0, 0, 0}},
      {"extended", Cat({{0x05}, Bytes(10, 0x00)})},
      {"single", {0x0F, 0, 0, 0, 0}},
      {"currency", Cat({{0x10}, Bytes(8, 0x00)})},
      {"date", Cat({{0x11}, Bytes(8, 0x00)})},
      {"int64", Cat({{0x13}, Bytes(8, 0x00)})},
      {"string", {0x06, 0x02, 'a', 0x00}},
      {"ident", {0x07, 0x01, 0x00}},
      {"block", Cat({{0x0A}, Le32(2), {0x00, 0x00}})},
      {"long string", Cat({{0x0C}, Le32(1), {0x00}})},
      {"wide string", Cat({{0x12}, Le32(2), {0, 0, 0, 0}})},
      {"set", Cat({{0x0B}, Short("a"), Short("bc"), {0x00}})},
      {"list", {0x01, 0x02, 0x00, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00}},
      {"collection", Cat({{0x0E, 0x02, 0x05, 0x01},
                          Short("X"),
                          {0x01, 0x00, 0x00},
                          {0x77},
                          Short("Y"),
                          {0x00},
                          {0x00, 0x00}})},
  };
  // Each value is followed by 0x55, so stepping one byte too far would show in the position.
  for (const auto& [what, value] : cases) {
    TMemoryStream in(Cat({value, {0x55}}));
    TComponentStreamReader(in).StepOverValue();
    // The position must stop right after the value, before the 0x55.
    EXPECT_EQ(in.Position(), value.size()) << what;
  }
}

// Both functions refuse a string where they expect their own tag, but still step over it whole:
// 06, 02, 'a', 'b' is four bytes.
TEST(ComponentStreamReader, GetItemBeginAndGetEndStepOverWhatTheyRefuse) {
  for (bool itemBegin : {true, false}) {
    TMemoryStream in(Cat({{0x06}, Short("ab"), {0x00, 0x01}}));
    TComponentStreamReader reader(in);
    try {
      // The same bytes are tried with GetItemBegin and then with GetEnd.
      itemBegin ? reader.GetItemBegin() : reader.GetEnd();
      ADD_FAILURE() << "accepted a string";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Invalid property value");
    }
    // Stops after the refused string, leaving 00 01 unread.
    EXPECT_EQ(in.Position(), 4u);
  }
}

TEST(ComponentStreamReader, GetHeaderStepsOverTheNameUpToItsZero) {
  // Each position is 3 + the name bytes stepped over + 3 + 4. An empty name gives 10, and "A" with
  // no zero gives 11.
  const std::pair<Bytes, size_t> cases[] = {
      {OilHeader(), 34},
      {{0xFF, 0x0A, 0x00, 0x00, 0x30, 0x10, 0, 0, 0, 0}, 10},
      {Cat({{0xFF, 0x0A, 0x00}, Bytes(100, 'N')}), 86},  // no zero within 79 bytes: 76
      {{0xFF, 0x0A, 0x00}, 10},  // a short input: the position runs past its end
      {{0xFF, 0x0A, 0x00, 'A'}, 11},
  };
  // GetHeader moves past the fixed parts without checking the input's length; the failure only
  // comes when the next read runs out.
  for (const auto& [bytes, position] : cases) {
    TMemoryStream in(bytes);
    TComponentStreamReader(in).GetHeader();
    EXPECT_EQ(in.Position(), position) << bytes.size();
  }
}

TEST(ComponentStreamReader, ComponentNames) {
  // Empty names, letters, digits after the first character and underscores are accepted.
  for (const char* good : {"", "a", "_", "Root_1", "Z9"})
    EXPECT_NO_THROW(ValidateComponentName(good)) << good;
  // A leading digit, a space, a dot, a byte outside ASCII and a dash are refused.
  for (const char* bad : {"1a", "a b", "a.b", "\xe9", "-"}) {
    try {
      ValidateComponentName(bad);
      ADD_FAILURE() << bad;
    } catch (const EComponentError& e) {
      // The message puts the name between doubled single quotes.
      EXPECT_EQ(e.Message(), std::string("''") + bad + "'' is not a valid component name");
    }
  }
}

TEST(ComponentStreamReader, ColourIdentifiers) {
  // The colour map holds 42 entries; the loop below checks them both ways.
  EXPECT_EQ(ColorIdents().size(), 42u);
  EXPECT_EQ(ColorToIdent(0xFF00FF), "clFuchsia");
  // INT32_MIN is "clScrollBar", which is why LeavesOutDefaults sees that value left out as
  // TransparentColor.
  EXPECT_EQ(ColorToIdent(INT32_MIN), "clScrollBar");
  EXPECT_EQ(ColorToIdent(static_cast<int32_t>(0x80000018)), "clInfoBk");
  EXPECT_EQ(ColorToIdent(0x1FFFFFFF), "clNone");
  EXPECT_EQ(ColorToIdent(0x00FF01), std::nullopt);
  // 0x80000019 is just past "clInfoBk" and has no name.
  EXPECT_EQ(ColorToIdent(static_cast<int32_t>(0x80000019)), std::nullopt);
  // Looking up a name ignores ASCII case.
  EXPECT_EQ(IdentToColor("CLFUCHSIA"), 0xFF00FF);
  EXPECT_EQ(IdentToColor("cl3ddkshadow"), static_cast<int32_t>(0x80000015));
  EXPECT_EQ(IdentToColor("clOrange"), std::nullopt);
  // Each entry maps its value to its name and its name to its value, so no two entries share a
  // value or a name.
  for (const TIdentMapEntry& entry : ColorIdents()) {
    EXPECT_EQ(ColorToIdent(entry.Value), entry.Name);
    EXPECT_EQ(IdentToColor(entry.Name), entry.Value);
  }
}

// ---------------------------------------------------------------------------
// Failures

enum class TKind { Read, Component, ClassNotFound };

// One stream that must fail, with the expected message and the class of the exception.
struct TFailureCase {
  const char* What;
  Bytes Stream;
  std::string Message;
  // Most failures are EReadError. Only an invalid header object name and an unknown child class
  // throw other classes.
  TKind Kind = TKind::Read;
};

// A failure inside an item is wrapped once for the List and again for the item's own record.
const std::string kList = "Error reading TImageListCollectionComponent.List: ";
// Builds the two-level message, for example "…List: Error reading TImageListItem.Name: Invalid
// property value".
std::string InItem(const std::string& path, const std::string& message) {
  return kList + "Error reading TImageListItem." + path + ": " + message;
}

// Every case starts from a fresh list and must leave UpdateCount at 0, so a failure in any record
// still ends the update.
TEST(ComponentStreamReader, EveryFailureGivesItsMessage) {
  const std::string root = "Error reading TImageListCollectionComponent.";
  // The "negative block" case shows that a memory-stream failure inside a record reaches the
  // caller as EReadError with the stream's message. GetBlock on its own throws EStreamError.
  const TFailureCase cases[] = {
      {"empty input", {}, "Invalid stream format"},
      {"two bytes", {0xFF, 0x0A}, "Invalid stream format"},
      {"no marker", Cat({{0xFE}, Bytes(kEmptyList.begin() + 1, kEmptyList.end())}),
       "Invalid stream format"},
      {"other type", Cat({{0xFF, 0x0B}, Bytes(kEmptyList.begin() + 2, kEmptyList.end())}),
       "Invalid stream format"},
      {"header only", OilHeader(), "Stream read error"},
      {"signature", Cat({OilHeader(), Raw("TPF1"), Short("T"), {0x00, 0x00, 0x00}}),
       "Invalid stream format"},
      {"short class name", Cat({OilHeader(), Raw("TPF0"), {0x1D}, Raw("TImage")}),
       "Stream read error"},
      {"no end marker", RootStream({}), "Stream read error"},
      {"object name", Cat({OilHeader(), Raw("TPF0"), Short("T"), Short("9lives"), {0x00, 0x00}}),
       "''9lives'' is not a valid component name", TKind::Component},
      {"name record", RootStream(Cat({Short("Name"), {0x06}, Short("a b"), {0x00, 0x00}})),
       root + "Name: ''a b'' is not a valid component name"},
      {"child record",
       RootStream(Cat({{0x00}, Short("TMenuItem"), Short("x"), {0x00, 0x00, 0x00}})),
       "Class TMenuItem not found", TKind::ClassNotFound},
      {"unknown property", RootStream(Cat({Short("Foo"), {0x02, 0x01}, {0x00, 0x00}})),
       root + "Foo: Property does not exist"},
      {"unknown path part", RootStream(Cat({Short("Foo.Bar"), {0x02, 0x01}, {0x00, 0x00}})),
       root + "Foo.Bar: Property does not exist"},
      {"path through an integer", RootStream(Cat({Short("Tag.X"), {0x02, 0x01}, {0x00, 0x00}})),
       root + "Tag.X: Invalid property path"},
      {"path ending in a dot", RootStream(Cat({Short("List."), {0x02, 0x01}, {0x00, 0x00}})),
       root + "List.: Property does not exist"},
      {"path through none", ListStream(Item(Cat({Short("Children.Name"), {0x06}, Short("x")}))),
       InItem("Children.Name", "Invalid property path")},
      {"read-only", ListStream(Item(Cat({Short("Locked"), {0x02, 0x01}}))),
       InItem("Locked", "Property is read-only")},
      {"identifier for a plain integer",
       ListStream(Item(Cat({Short("TileHeight"), {0x07}, Short("clRed")}))),
       InItem("TileHeight", "Invalid property value")},
      {"no such colour",
       ListStream(Item(Cat({Short("TransparentColor"), {0x07}, Short("clOrange")}))),
       InItem("TransparentColor", "Invalid property value")},
      {"string for an integer", ListStream(Item(Cat({Short("TileHeight"), {0x06}, Short("1")}))),
       InItem("TileHeight", "Invalid property value")},
      {"integer for a Boolean", ListStream(Item(Cat({Short("Transparent"), {0x02, 0x01}}))),
       InItem("Transparent", "Invalid property value")},
      {"Null for a Boolean", ListStream(Item(Cat({Short("Transparent"), {0x00}}))),
       InItem("Transparent", "Invalid property value")},
      {"nil for a Boolean", ListStream(Item(Cat({Short("Transparent"), {0x0D}}))),
       InItem("Transparent", "Invalid property value")},
      {"tag 88 for a Boolean", ListStream(Item(Cat({Short("Transparent"), {0x88}}))),
       InItem("Transparent", "Invalid property value")},
      {"tag 86 for a string", ListStream(Item(Cat({Short("Name"), {0x86}, Short("x")}))),
       InItem("Name", "Invalid property value")},
      {"no such enumeration name", ListStream(Item(Cat({Short("Mode"), {0x07}, Short("mdMaybe")}))),
       InItem("Mode", "Invalid property value")},
      {"integer for a string", ListStream(Item(Cat({Short("Name"), {0x02, 0x01}}))),
       InItem("Name", "Invalid property value")},
      {"negative long string",
       ListStream(Item(Cat({Short("Name"), {0x0C}, Le32(0xFFFFFFFF), Raw("x")}))),
       InItem("Name", "Invalid property value")},
      {"long string past the end", ListStream(Item(Cat({Short("Name"), {0x0C}, Le32(0x7FFFFFFF)}))),
       InItem("Name", "Stream read error")},
      {"short string past the end", ListStream(Item(Cat({Short("Name"), {0x06, 0xFF}}))),
       InItem("Name", "Stream read error")},
      {"truncated integer",
       RootStream(Cat({Short("List"), {0x0E, 0x01}, Short("TileHeight"), {0x03, 0x20}})),
       InItem("TileHeight", "Stream read error")},
      {"block past the end",
       ListStream(Item(Cat({Short("Picture.Data"), {0x0A}, Le32(0x7FFFFFFF), {1, 2}}))),
       InItem("Picture.Data", "Stream read error")},
      {"negative block",
       ListStream(Item(Cat({Short("Picture.Data"), {0x0A}, Le32(0xFFFFFFFF), {1, 2}}))),
       InItem("Picture.Data", "Out of memory while expanding memory stream")},
      {"string for a block", ListStream(Item(Cat({Short("Picture.Data"), {0x06}, Short("ab")}))),
       InItem("Picture.Data", "Invalid property value")},
      {"no such extra property", ListStream(Item(Cat({Short("Picture.Date"), {0x0A}, Le32(0)}))),
       InItem("Picture.Date", "Property does not exist")},
      {"string for an object", RootStream(Cat({Short("List"), {0x06}, Short("x"), {0x00, 0x00}})),
       root + "List: Invalid property value"},
      {"reference for an object",
       RootStream(Cat({Short("List"), {0x07}, Short("Other"), {0x00, 0x00}})),
       root + "List: Invalid property value"},
      {"missing list begin", ListStream(Cat({{0x06}, Short("x")})),
       root + "List: Invalid property value"},
      {"missing list begin after an integer", ListStream(Cat({{0x02, 0x01, 0x02, 0x01}})),
       root + "List: Invalid property value"},
      {"identifier for an extra integer",
       RootStream(Cat({Short("Left"), {0x07}, Short("x"), {0x00, 0x00}})),
       root + "Left: Invalid property value"},
      {"setter failure", ListStream(Cat({kItemA, Item(Cat({Short("TileWidth"), {0x02, 0x00}}))})),
       InItem("TileWidth", "Division by zero")},
      {"truncated in an item", RootStream(Cat({Short("List"), {0x0E, 0x01}})),
       kList + "Stream read error"},
  };
  // Each case is read into a new TTestList, so one case cannot change another.
  for (const TFailureCase& c : cases) {
    TTestList list;
    TFailure failure = LoadFailure(c.Stream, list.Root);
    EXPECT_EQ(failure.Message, c.Message) << c.What;
    // Picks the class the case must throw; cases that leave Kind at its default expect EReadError.
    const std::type_info& expected = c.Kind == TKind::Component       ? typeid(EComponentError)
                                     : c.Kind == TKind::ClassNotFound ? typeid(EClassNotFound)
                                                                      : typeid(EReadError);
    // Compares type_info objects, so a subclass of the expected class would not pass.
    EXPECT_TRUE(failure.Type && *failure.Type == expected) << c.What;
    EXPECT_EQ(list.Collection.UpdateCount, 0) << c.What;
  }
}

// Reads one property record into `item`; gives the failure's message (empty
// when it reads) and, in `largest`, the largest single allocation of the read.
// The item's property tables are built before, so only the read counts.
std::string ReadRecordTracked(TTestItem& item, const Bytes& record, size_t& largest) {
  // Builds the static property tables first, so their one-time allocations do not count as
  // allocations of the read.
  item.Properties();
  item.Picture.ExtraProperties();
  TMemoryStream in(record);
  std::string message;
  // Resets the maximum before turning tracking on, so earlier tracked reads leave nothing behind.
  gLargestAllocation = 0;
  gTrackAllocations = true;
  try {
    // Exactly one record is read, outside any root or item.
    TComponentStreamReader(in).GetProperty(item);
  } catch (const EReadError& e) {
    // Only EReadError is caught; another exception class ends the test with a failure.
    message = e.Message();
  }
  // Tracking is turned off before anything else allocates.
  gTrackAllocations = false;
  largest = gLargestAllocation;
  return message;
}

// Blocks whose length is beyond the input, negative, or whose routine fails must fail without
// allocating anything near their length: every allocation stays under 4096 bytes.
TEST(ComponentStreamReader, ByteBlockFailuresAllocateNothingForTheirLength) {
  struct Case {
    const char* What;
    Bytes Value;
    std::string Message;
  };
  const Case cases[] = {
      {"past the end", Cat({{0x0A}, Le32(5), {1, 2}}), "Stream read error"},
      {"far past the end", Cat({{0x0A}, Le32(0x7FFFFFFF), {1, 2}}), "Stream read error"},
      {"negative", Cat({{0x0A}, Le32(0xFFFFFFF0), {1, 2}}),
       "Out of memory while expanding memory stream"},
      {"routine fails", Cat({{0x0A}, Le32(1), {9}}), "Bitmap image is not valid"},
  };
  for (const Case& c : cases) {
    TTestItem item;
    // Only the case expecting the image message makes the routine throw it.
    if (c.Message == "Bitmap image is not valid") item.Picture.FailWith = c.Message;
    size_t largest = 0;
    EXPECT_EQ(ReadRecordTracked(item, Cat({Short("Picture.Data"), c.Value}), largest),
              "Error reading TImageListItem.Picture.Data: " + c.Message)
        << c.What;
    // 4096 lies far below lengths like 0x7FFFFFFF, so passing shows the length was checked before
    // any allocation.
    EXPECT_LT(largest, 4096u) << c.What;
  }

  // On its own, a negative length is a memory stream failure, not a read error.
  TMemoryStream negative(Cat({{0x0A}, Le32(0x80000000)}));
  // GetBlock is called outside any record, so nothing wraps the memory stream's failure.
  try {
    TComponentStreamReader(negative).GetBlock();
    ADD_FAILURE();
  } catch (const EStreamError& e) {
    // Exactly EStreamError, not the EReadError that record reads turn it into.
    EXPECT_EQ(typeid(e), typeid(EStreamError));
    EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
  }
}

// Every length here is more than the input holds. Stepped over under an unknown name the record
// fails with a read error; read as Name it fails as its kind does. In neither case is the length
// allocated.
TEST(ComponentStreamReader, LengthsLargerThanTheInputAllocateNothingForThem) {
  // Each as the value of a property that does not exist (stepped over) and of a string property.
  struct Case {
    const char* What;
    Bytes Value;
    std::string AsString;
  };
  const Case cases[] = {
      {"long string", Cat({{0x0C}, Le32(0x7FFFFFFF), Raw("abc")}), "Stream read error"},
      {"short string", Cat({{0x06, 0xFF}, Raw("abc")}), "Stream read error"},
      {"block", Cat({{0x0A}, Le32(0x7FFFFFFF), Raw("abc")}), "Invalid property value"},
      {"wide string", Cat({{0x12}, Le32(0xFFFFFFFF), Raw("abc")}), "Invalid property value"},
      {"identifier", Cat({{0x07, 0xFF}, Raw("abc")}), "Invalid property value"},
  };
  for (const Case& c : cases) {
    // "Nothing" is not a property, so its value is stepped over; "Name" reads it as a string.
    for (const std::string path : {"Nothing", "Name"}) {
      TTestItem item;
      size_t largest = 0;
      // Stepped over, every kind ends in "Stream read error". As Name, only the two string forms
      // do, and the others are refused as the wrong kind of value.
      EXPECT_EQ(ReadRecordTracked(item, Cat({Short(path), c.Value}), largest),
                "Error reading TImageListItem." + path + ": " +
                    (path == "Name" ? c.AsString : "Stream read error"))
          << c.What;
      // Under 4096 in every case shows no length was allocated before it was checked against the
      // input.
      EXPECT_LT(largest, 4096u) << c.What << " " << path;
    }
  }
  // A property path longer than what remains fails before any record is read.
  TTestItem item;
  // The length byte 0xFF promises 255 bytes of name, but only two remain.
  TMemoryStream in(Bytes{0xFF, 'a', 'b'});
  try {
    TComponentStreamReader(in).GetProperty(item);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(ComponentStreamReader, DeepNestingNeitherOverflowsNorRecursesWithoutBound) {
  // 100000 levels: enough to overflow the stack if each level took a recursive call.
  const size_t depth = 100000;
  // 100000 list tags, then 100000 end markers.
  Bytes deepList = Cat({Repeat({0x01}, depth), Repeat({0x00}, depth)});
  // Each level is a collection with one item whose record "P" holds the next level. The innermost
  // value is the integer 0, and each level closes with two zeros.
  Bytes deepCollection = Cat(
      {Repeat(Cat({{0x0E, 0x01}, Short("P")}), depth), {0x02, 0x00}, Repeat({0x00, 0x00}, depth)});
  for (const Bytes& value : {deepList, deepCollection}) {
    // Stepped over whole: the record then fails only because the property is unknown.
    TTestItem item;
    // 0x42 after the value marks where stepping over must stop.
    TMemoryStream in(Cat({Short("Unknown"), value, {0x42}}));
    try {
      TComponentStreamReader(in).GetProperty(item);
      ADD_FAILURE();
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Error reading TImageListItem.Unknown: Property does not exist");
    }
    // Exactly the 0x42 remains, so the whole deep value was stepped over.
    EXPECT_EQ(in.Position(), in.Size() - 1);
    // Without its end markers it runs out of input.
    TMemoryStream cut(
        Cat({Short("Unknown"), Bytes(value.begin(), value.begin() + value.size() / 2)}));
    // Cut in half, the value runs out of input before its end markers and fails with EReadError.
    EXPECT_THROW(TComponentStreamReader(cut).GetProperty(item), EReadError);
  }
  TTestRoot root;
  // At the root, an unterminated deep value under an unknown name fails with a read error under
  // the root's prefix.
  EXPECT_EQ(LoadFailure(RootStream(Cat({Short("Foo"), Repeat({0x01}, depth)})), root).Message,
            "Error reading TImageListCollectionComponent.Foo: Stream read error");
}

// A root list whose first item holds `levels` collections nested through "Children".
Bytes NestedChildren(int levels) {
  // Built from the inside out. Each level wraps the previous one in an item whose "Children"
  // record holds it, closing the collection and then the item. With `levels` levels the innermost
  // collection is empty.
  Bytes inner;
  for (int i = 0; i < levels; ++i)
    inner = Cat({{0x01}, Short("Children"), {vt::Collection}, inner, {0x00, 0x00}});
  return ListStream(inner);
}

// kMaxCollectionDepth counts List too. limit - 1 levels make limit collections and load. limit
// levels make limit + 1, and the innermost is refused after the item that holds it was added.
TEST(ComponentStreamReader, CollectionsNestAtMostToTheirLimit) {
  // Loads into a list whose items each hold a collection of the same kind, and
  // gives the number of nested collections that received an item.
  auto load = [](const Bytes& bytes, std::string& message) {
    // A fresh list each call, with items that hold collections, so every level has somewhere to
    // go.
    TTestList list;
    list.Collection.GrowChildren = true;
    message = LoadFailure(bytes, list.Root).Message;
    int levels = 0;
    // Walks down through the first item of each collection, counting those that received an item.
    for (TTestCollection* c = &list.Collection; c && !c->Items.empty();
         c = c->Items[0]->Children.get())
      ++levels;
    return levels;
  };
  std::string message;
  const int limit = TComponentStreamReader::kMaxCollectionDepth;
  // List is the first collection; the innermost Children value is empty.
  EXPECT_EQ(load(NestedChildren(limit - 1), message), limit - 1);
  EXPECT_EQ(message, "");
  EXPECT_EQ(load(NestedChildren(limit), message), limit);
  EXPECT_TRUE(message.ends_with("Error reading TImageListItem.Children: Invalid property value"))
      << message;
  // 20000 levels fail at the same limit, so reading never goes deeper than the limit.
  load(NestedChildren(20000), message);  // refused at the limit, long before the stack runs out
  EXPECT_TRUE(message.ends_with("Error reading TImageListItem.Children: Invalid property value"));
}

TEST(ComponentStreamReader, NothingIsUndoneAfterAFailure) {
  // Three items, the second failing at TileWidth 0: the first complete, the
  // second with what was read before, no third; root properties read before stay.
  Bytes second = Item(Cat({Short("Name"),
                           {0x06},
                           Short("two"),
                           Short("TileWidth"),
                           {0x02, 0x00},
                           Short("TileHeight"),
                           {0x02, 0x05}}));
  // Tag comes before List, so its value is stored before the failure in the second item.
  Bytes stream = RootStream(Cat({Short("Tag"),
                                 {0x02, 0x03},
                                 Short("List"),
                                 {vt::Collection},
                                 kItemA,
                                 second,
                                 kItemA,
                                 {0x00, 0x00, 0x00}}));
  TTestList list;
  // An old item that the read's clear removes.
  list.Collection.Add().Name = "before";
  // The second item fails at TileWidth 0 and nothing after it is read.
  EXPECT_EQ(LoadFailure(stream, list.Root).Message, InItem("TileWidth", "Division by zero"));
  EXPECT_EQ(list.Root.Tag, 3);
  // The first item and the failing second item stay. The third kItemA is never reached.
  ASSERT_EQ(list.Collection.Items.size(), 2u);
  EXPECT_EQ(list.Collection.Items[0]->Name, "a");
  EXPECT_EQ(list.Collection.Items[0]->TileWidth, 300);
  EXPECT_EQ(list.Collection.Items[1]->Name, "two");
  // TileWidth keeps the 0 its setter stored before throwing.
  EXPECT_EQ(list.Collection.Items[1]->TileWidth, 0);
  // TileHeight 5 comes after the failing record, so it was never read and keeps the new-item value
  // 1.
  EXPECT_EQ(list.Collection.Items[1]->TileHeight, 1);
  EXPECT_EQ(list.Collection.UpdateCount, 0);

  // A failure at the header touches nothing.
  TTestList untouched;
  untouched.Collection.Add();
  // A single 0x00 byte fails the header check before anything in the list changes.
  EXPECT_EQ(LoadFailure(Bytes{0x00}, untouched.Root).Message, "Invalid stream format");
  EXPECT_EQ(untouched.Collection.Items.size(), 1u);
}

// ---------------------------------------------------------------------------
// Seeds of the stream fuzz target: small valid streams made by the writer and
// a few hand-built ones it never writes. Set TESSARO_WRITE_STREAM_SEEDS=1 to
// (re)write them; otherwise the committed files must match.

std::vector<std::pair<std::string, Bytes>> StreamSeeds() {
  // Pairs of file name and file bytes, in the order they are checked and written.
  std::vector<std::pair<std::string, Bytes>> seeds;
  // Each seed comes from a fresh list filled by `fill` and saved with Save, so it is exactly what
  // the writer makes.
  auto saved = [&](const char* name, auto fill) {
    TTestList list;
    fill(list);
    seeds.emplace_back(name, Save(list.Root));
  };
  saved("empty_list.oil", [](TTestList&) {});
  saved("item_a.oil", [](TTestList& l) { MakeItemA(l.Collection.Add()); });
  saved("new_item.oil", [](TTestList& l) { l.Collection.Add(); });
  saved("ball_with_picture.oil", [](TTestList& l) {
    TTestItem& ball = l.Collection.Add();
    MakeItemA(ball);
    ball.Name = "ball";
    ball.Picture.Data = Cat({Short("TBitmap"), Le32(4), {1, 2, 3, 4}});
  });
  saved("three_items.oil", [](TTestList& l) {
    for (int i = 0; i < 3; ++i) {
      TTestItem& item = l.Collection.Add();
      item.Name = "item" + std::to_string(i);
      // -1, 39999 and 79999 need the one-, two- and four-byte integer forms.
      item.TileHeight = i * 40000 - 1;
      // Negative widths, -1 to -3.
      item.TileWidth = -1 - i;
      item.TransparentColor = i == 1 ? 0x0080FF : static_cast<int32_t>(0x80000005);
      item.Filepath = "C:\\gfx\\" + item.Name + ".png";
      // Blocks of 0, 3 and 6 bytes; the empty one is still written with length 0.
      item.Picture.Data = Bytes(static_cast<size_t>(i) * 3, 0xAB);
    }
  });
  // A 300-byte name needs the long-string form.
  saved("long_name.oil", [](TTestList& l) { l.Collection.Add().Name = std::string(300, 'n'); });
  // Both values are left out when written, so this item has fewer records than a new one.
  saved("left_out.oil", [](TTestList& l) {
    TTestItem& item = l.Collection.Add();
    item.TileHeight = INT32_MIN;
    item.TransparentColor = INT32_MIN;
  });
  // Mixes named colours with unnamed ones written as integers.
  saved("colours.oil", [](TTestList& l) {
    for (int32_t colour : {0x1FFFFFFF, static_cast<int32_t>(0x80000018), 0x00FF01, 0xC0C0C0}) {
      TTestItem& item = l.Collection.Add();
      item.TransparentColor = colour;
      // Odd colour values make the item transparent, so both Boolean tags appear.
      item.Transparent = colour & 1;
    }
  });
  // Hand-built: an integer before the item, records out of order and in mixed case, a long-string
  // Name, a repeated TileWidth and a lower-case colour name.
  seeds.emplace_back("out_of_order.oil", ListStream(Cat({{0x02, 0x05},
                                                         Item(Cat({Short("transparent"),
                                                                   {0x07},
                                                                   Short("TRUE"),
                                                                   Short("Name"),
                                                                   {0x0C},
                                                                   Le32(1),
                                                                   Raw("x"),
                                                                   Short("TileWidth"),
                                                                   {0x02, 0x07},
                                                                   Short("TILEWIDTH"),
                                                                   {0x03, 0x00, 0x02},
                                                                   Short("TransparentColor"),
                                                                   {0x07},
                                                                   Short("clnone")}))})));
  // Hand-built: a foreign header name and class, a named root, a four-byte Tag, Left before List,
  // and trailing bytes after the root.
  seeds.emplace_back("named_root_with_trailer.oil", Cat({{0xFF, 0x0A, 0x00},
                                                         Raw("OTHER"),
                                                         {0x00, 0x30, 0x10},
                                                         Le32(0),
                                                         Raw("TPF0"),
                                                         Short("TOther"),
                                                         Short("Root1"),
                                                         Short("Tag"),
                                                         {0x04},
                                                         Le32(123456),
                                                         Short("Left"),
                                                         {0x02, 0x10},
                                                         Short("List"),
                                                         {vt::Collection},
                                                         kItemA,
                                                         {0x00, 0x00, 0x00},
                                                         Raw("xyz")}));
  return seeds;
}

TEST(ComponentStreamSeeds, CommittedSeedsAreWhatTheWriterMakes) {
  // TESSARO_SOURCE_DIR comes from the build, so the seeds are read from the source tree, not the
  // build folder.
  const std::filesystem::path folder =
      std::filesystem::path(TESSARO_SOURCE_DIR) / "fuzz/corpus/stream";
  // Only whether the variable exists is checked; any value, even an empty one, turns on writing.
  const bool write = std::getenv("TESSARO_WRITE_STREAM_SEEDS") != nullptr;
  for (const auto& [name, bytes] : StreamSeeds()) {
    TTestList list;
    // Every seed, hand-built ones included, must load without failure.
    EXPECT_EQ(LoadFailure(bytes, list.Root).Message, "") << name;
    if (write) {
      std::filesystem::create_directories(folder);
      // Writes into the source tree before the comparison below, so a run that writes also checks
      // the files it wrote.
      testing::WriteFileBytes(folder / name, bytes);
    }
    // Without writing, each committed file must equal what StreamSeeds makes now.
    EXPECT_EQ(testing::ReadFileBytes(folder / name), bytes) << name;
  }
}

}  // namespace
}  // namespace tessaro
