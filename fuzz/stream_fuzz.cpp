// Fuzzes TComponentStreamReader::GetRoot over classes shaped like an .oil file:
// a root with the List collection, items with Name, Picture (its Data block),
// TileHeight, TileWidth, TransparentColor, Transparent and Filepath.
//
// Besides not crashing, hanging or over-allocating, whatever the reader built
// (also when it failed part-way) must survive a save and a load unchanged: the
// second save gives the same bytes as the first, and the update state of every
// collection is left.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ComponentStream.h"
#include "Exception.h"
#include "MemoryStream.h"

namespace {

using namespace tessaro;
using Bytes = std::vector<uint8_t>;

template <class T>
TPropertyDescriptor Ordinal(const char* name, int32_t T::*field, int32_t byDefault = kNoDefault) {
  TPropertyDescriptor d;
  d.Name = name;
  d.Default = byDefault;
  d.GetOrdinal = [field](TStreamObject& o) { return static_cast<T&>(o).*field; };
  d.SetOrdinal = [field](TStreamObject& o, int32_t v) { static_cast<T&>(o).*field = v; };
  return d;
}

template <class T>
TPropertyDescriptor Text(const char* name, std::string T::*field) {
  TPropertyDescriptor d;
  d.Name = name;
  d.Kind = TPropertyKind::String;
  d.GetString = [field](TStreamObject& o) { return static_cast<T&>(o).*field; };
  d.SetString = [field](TStreamObject& o, const std::string& v) { static_cast<T&>(o).*field = v; };
  return d;
}

class TFuzzPicture : public TStreamObject {
 public:
  std::optional<Bytes> Data;

  std::string ClassName() const override { return "TPicture"; }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> none;
    return none;
  }
  const std::vector<TExtraProperty>& ExtraProperties() const override {
    static const std::vector<TExtraProperty> extras = [] {
      TExtraProperty data;
      data.Name = "Data";
      data.HasData = [](TStreamObject& o) {
        return static_cast<TFuzzPicture&>(o).Data.has_value();
      };
      data.WriteBlock = [](TStreamObject& o, TMemoryStream& out) {
        out.Write(*static_cast<TFuzzPicture&>(o).Data);
      };
      data.ReadBlock = [](TStreamObject& o, TMemoryStream& in) {
        // The block is a view of the input: take it as it stands, exactly bounded.
        std::span<const uint8_t> block = in.View();
        static_cast<TFuzzPicture&>(o).Data.emplace(block.begin(), block.end());
      };
      return std::vector<TExtraProperty>{data};
    }();
    return extras;
  }
};

class TFuzzItem : public TStreamObject {
 public:
  std::string Name;
  TFuzzPicture Picture;
  int32_t TileHeight = 1;
  int32_t TileWidth = 1;
  int32_t TransparentColor = 0;
  int32_t Transparent = 0;
  std::string Filepath;

  std::string ClassName() const override { return "TImageListItem"; }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> properties = [] {
      TPropertyDescriptor picture;
      picture.Name = "Picture";
      picture.Kind = TPropertyKind::Object;
      picture.GetObject = [](TStreamObject& o) -> TStreamObject* {
        return &static_cast<TFuzzItem&>(o).Picture;
      };
      picture.SetObject = [](TStreamObject&, TStreamObject*) {};
      TPropertyDescriptor color = Ordinal("TransparentColor", &TFuzzItem::TransparentColor);
      color.IdentMap = &ColorIdents();
      TPropertyDescriptor transparent = Ordinal("Transparent", &TFuzzItem::Transparent);
      transparent.Kind = TPropertyKind::Enumeration;
      transparent.EnumNames = {"False", "True"};
      return std::vector<TPropertyDescriptor>{Text("Name", &TFuzzItem::Name),
                                              picture,
                                              Ordinal("TileHeight", &TFuzzItem::TileHeight),
                                              Ordinal("TileWidth", &TFuzzItem::TileWidth),
                                              color,
                                              transparent,
                                              Text("Filepath", &TFuzzItem::Filepath)};
    }();
    return properties;
  }

  // What a save and a load make of the item: the writer leaves out the
  // no-default marker, so the value read back is a new item's.
  void Normalise() {
    for (int32_t* v : {&TileHeight, &TileWidth})
      if (*v == kNoDefault) *v = 1;
    if (TransparentColor == kNoDefault) TransparentColor = 0;
  }
};

class TFuzzList : public TStreamObject, public TStreamCollection {
 public:
  std::vector<std::unique_ptr<TFuzzItem>> Items;
  int32_t UpdateCount = 0;

  std::string ClassName() const override { return "TImageListCollection"; }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> none;
    return none;
  }
  TStreamCollection* AsCollection() override { return this; }
  int32_t StreamCount() const override { return static_cast<int32_t>(Items.size()); }
  TStreamObject& StreamItem(int32_t index) override { return *Items.at(index); }
  TStreamObject& StreamAdd() override { return *Items.emplace_back(std::make_unique<TFuzzItem>()); }
  void StreamClear() override { Items.clear(); }
  void BeginUpdate() override { ++UpdateCount; }
  void EndUpdate() override { --UpdateCount; }
};

class TFuzzRoot : public TStreamObject {
 public:
  explicit TFuzzRoot(TFuzzList& list) : Owned(list), List(&list) {}
  TFuzzList& Owned;
  TFuzzList* List;
  std::string ObjectName;
  int32_t Tag = 0;
  int32_t Left = 0;
  int32_t Top = 0;

  std::string ClassName() const override { return "TImageListCollectionComponent"; }
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override { return ObjectName; }
  void SetComponentName(const std::string& name) override {
    ValidateComponentName(name);
    ObjectName = name;
  }
  const std::vector<TPropertyDescriptor>& Properties() const override {
    static const std::vector<TPropertyDescriptor> properties = [] {
      TPropertyDescriptor name = Text("Name", &TFuzzRoot::ObjectName);
      name.Stored = false;
      name.SetString = [](TStreamObject& o, const std::string& v) { o.SetComponentName(v); };
      TPropertyDescriptor list;
      list.Name = "List";
      list.Kind = TPropertyKind::Object;
      list.GetObject = [](TStreamObject& o) -> TStreamObject* {
        return static_cast<TFuzzRoot&>(o).List;
      };
      list.SetObject = [](TStreamObject& o, TStreamObject* v) {
        static_cast<TFuzzRoot&>(o).List = dynamic_cast<TFuzzList*>(v);
      };
      return std::vector<TPropertyDescriptor>{name, Ordinal("Tag", &TFuzzRoot::Tag, 0), list};
    }();
    return properties;
  }
  const std::vector<TExtraProperty>& ExtraProperties() const override {
    static const std::vector<TExtraProperty> extras = [] {
      auto half = [](const char* name, int32_t TFuzzRoot::*field) {
        TExtraProperty e;
        e.Name = name;
        e.Kind = TExtraPropertyKind::Integer;
        e.HasData = [field](TStreamObject& o) { return static_cast<TFuzzRoot&>(o).*field != 0; };
        e.GetInteger = [field](TStreamObject& o) { return static_cast<TFuzzRoot&>(o).*field; };
        e.SetInteger = [field](TStreamObject& o, int32_t v) {
          static_cast<TFuzzRoot&>(o).*field = v & 0xFFFF;
        };
        return e;
      };
      return std::vector<TExtraProperty>{half("Left", &TFuzzRoot::Left),
                                         half("Top", &TFuzzRoot::Top)};
    }();
    return extras;
  }

  void Normalise() {
    List = &Owned;  // a List set to nil would be left out, and read back as the collection held
    for (auto& item : Owned.Items) item->Normalise();
  }
};

// Loads `bytes`; gives whether the load succeeded. The update state must be left either way.
bool Load(const uint8_t* data, size_t size, TFuzzRoot& root) {
  // Read in place, as a loaded file is: the reader sees exactly the input's bytes.
  TMemoryStream in = TMemoryStream::ViewOf({data, size});
  bool loaded = true;
  try {
    TComponentStreamReader(in).GetRoot(root);
  } catch (const Exception&) {
    loaded = false;
  }
  if (root.Owned.UpdateCount != 0) std::abort();
  return loaded;
}

Bytes Save(TFuzzRoot& root) {
  TMemoryStream out;
  TComponentStreamWriter(out).PutRoot("OmegaImageListCollection", root);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzList list;
  TFuzzRoot root(list);
  Load(data, size, root);
  root.Normalise();
  Bytes saved = Save(root);

  TFuzzList again;
  TFuzzRoot reread(again);
  if (!Load(saved.data(), saved.size(), reread)) std::abort();
  if (Save(reread) != saved) std::abort();
  return 0;
}
