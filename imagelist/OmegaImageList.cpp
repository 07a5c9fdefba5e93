/*
 * Keeps the image list's data. Each item holds a picture, the tile grid cut from its size, a
 * power-of-two texture size and device references; the collection owns its items on the heap and
 * batches change signals through BeginUpdate and EndUpdate. TComponent links owners with owned
 * components and tells each owned component of every insertion and removal, which is how a
 * TOmegaImageList learns of a sibling TOmegaScreen. Property tables, built once per class, let the
 * component stream read and write items and the transient root that carries the collection.
 */
#include "OmegaImageList.h"

#include <algorithm>
#include <string>

#include "Exception.h"

namespace tessaro {
namespace {

// Signed 32-bit division as the tile setters need it: truncating, and failing
// with "Division by zero" rather than trapping.
int32_t DivideTiles(int32_t pixels, int32_t tile) {
  if (tile == 0) throw EDivByZero("Division by zero");
  // Negating through 64 bits avoids the overflow of INT_MIN / -1, and the narrowing wraps 2^31
  // back to INT_MIN. Other divisors truncate toward zero: 100 / 30 is 3 and -7 / 2 is -3.
  if (tile == -1) return static_cast<int32_t>(-static_cast<int64_t>(pixels));  // INT_MIN / -1
  return pixels / tile;
}

// This is used only by the item property table, whose accessors run on items.
TImageListItem& AsItem(TStreamObject& object) { return static_cast<TImageListItem&>(object); }

}  // namespace

// ---------------------------------------------------------------------------
// TImageListItem

TImageListItem::TImageListItem(TImageListCollection& collection)
    : collection_(collection), picture_(std::make_unique<TPicture>()) {
  // A tile size of 1 can never divide by zero, so construction cannot throw whatever the recorded
  // image size; columns and rows then equal that size in pixels.
  SetTileWidth(1);
  SetTileHeight(1);
}

TImageListItem::~TImageListItem() {
  // The texture is released before the device, the same order as ReleaseDeviceResources(true).
  texture_.Release();
  device_.Release();
  deviceData_ = 0;
}

// This is a linear search by address and returns -1 if the collection does not hold this item.
int32_t TImageListItem::Index() const { return collection_.IndexOf(*this); }

void TImageListItem::SetDisplayName(const std::string&) { collection_.Changed(); }

void TImageListItem::SetPicture(const TPicture* picture) {
  picture_->CopyFrom(picture);
  // With null the copy still runs, but the recorded sizes and tiles keep their old values.
  if (picture == nullptr) return;
  imageWidth_ = picture_->Width();
  imageHeight_ = picture_->Height();
  // A picture without a graphic has no size to tile: its sizes are recorded as
  // 0 and the tile sizes are left to whoever sets them next.
  if (!picture_->Empty()) {
    SetTileWidth(imageWidth_);
    SetTileHeight(imageHeight_);
  }
  // This is called for its side effect: it computes the texture size only when none has been
  // computed yet, so a size found for an earlier picture is kept.
  TextureWidth();
}

void TImageListItem::SetTileHeight(int32_t value) {
  tileHeight_ = value;
  if (value == 0) tileHeight_ = imageHeight_;
  // A value of 0 means one tile over the whole height: height 96 with value 32 gives 3 rows, 40
  // gives 2 and 0 gives 1. With height 0 and value 0 the division throws EDivByZero after
  // tileHeight_ has already been set.
  rows_ = DivideTiles(imageHeight_, tileHeight_);
}

void TImageListItem::SetTileWidth(int32_t value) {
  tileWidth_ = value;
  if (value == 0) tileWidth_ = imageWidth_;
  columns_ = DivideTiles(imageWidth_, tileWidth_);
}

void TImageListItem::ComputeTextureSize() {
  // Doubling stops at the first power of two not below the size; sizes above
  // 2^30 would overflow, so the doubling stops there.
  auto fit = [](int32_t size) {
    int32_t texture = 2;
    while (texture < size && texture <= (1 << 29)) texture *= 2;
    return texture;
  };
  textureWidth_ = fit(imageWidth_);
  textureHeight_ = fit(imageHeight_);
}

int32_t TImageListItem::TextureWidth() {
  // A value below 2 means the size is not computed yet, since fit never returns less; both sizes
  // are computed together.
  if (textureWidth_ < 2) ComputeTextureSize();
  return textureWidth_;
}

int32_t TImageListItem::TextureHeight() {
  if (textureHeight_ < 2) ComputeTextureSize();
  return textureHeight_;
}

void TImageListItem::SetDeviceResources(TDeviceRef device, TTextureRef texture,
                                        uint32_t deviceData) {
  device_ = std::move(device);
  texture_ = std::move(texture);
  deviceData_ = deviceData;
}

void TImageListItem::ReleaseDeviceResources(bool alsoTexture) {
  // With alsoTexture false the texture is kept, while the device reference and its data are
  // dropped.
  if (alsoTexture) texture_.Release();
  deviceData_ = 0;
  device_.Release();
}

void TImageListItem::Assign(const TImageListItem& source) {
  // Every call throws, so TImageListCollection::Assign fails on the first item of any non-empty
  // source.
  throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

const std::vector<TPropertyDescriptor>& TImageListItem::Properties() const {
  // The table is built on the first call and shared by every item; each accessor reaches its item
  // through AsItem.
  static const std::vector<TPropertyDescriptor> properties = [] {
    std::vector<TPropertyDescriptor> list;

    TPropertyDescriptor name{.Name = "Name", .Kind = TPropertyKind::String};
    name.GetString = [](TStreamObject& o) { return AsItem(o).Name(); };
    name.SetString = [](TStreamObject& o, const std::string& v) { AsItem(o).SetName(v); };
    list.push_back(std::move(name));

    // Reading "Picture.Data" reaches the picture object itself; the Picture
    // setter does not run, so the recorded sizes stay as they are.
    TPropertyDescriptor picture{.Name = "Picture", .Kind = TPropertyKind::Object};
    picture.GetObject = [](TStreamObject& o) -> TStreamObject* { return &AsItem(o).Picture(); };
    picture.SetObject = [](TStreamObject& o, TStreamObject* v) {
      // Setting Picture goes through SetPicture, so the tiles are recomputed from the new
      // picture's size.
      AsItem(o).SetPicture(static_cast<TPicture*>(v));
    };
    list.push_back(std::move(picture));

    TPropertyDescriptor tileHeight{.Name = "TileHeight", .Kind = TPropertyKind::Integer};
    tileHeight.GetOrdinal = [](TStreamObject& o) { return AsItem(o).TileHeight(); };
    tileHeight.SetOrdinal = [](TStreamObject& o, int32_t v) { AsItem(o).SetTileHeight(v); };
    list.push_back(std::move(tileHeight));

    TPropertyDescriptor tileWidth{.Name = "TileWidth", .Kind = TPropertyKind::Integer};
    tileWidth.GetOrdinal = [](TStreamObject& o) { return AsItem(o).TileWidth(); };
    tileWidth.SetOrdinal = [](TStreamObject& o, int32_t v) { AsItem(o).SetTileWidth(v); };
    list.push_back(std::move(tileWidth));

    TPropertyDescriptor color{.Name = "TransparentColor", .Kind = TPropertyKind::Integer};
    color.IdentMap = &ColorIdents();
    color.GetOrdinal = [](TStreamObject& o) { return AsItem(o).TransparentColor(); };
    color.SetOrdinal = [](TStreamObject& o, int32_t v) { AsItem(o).SetTransparentColor(v); };
    list.push_back(std::move(color));

    TPropertyDescriptor transparent{.Name = "Transparent", .Kind = TPropertyKind::Enumeration};
    transparent.EnumNames = {"False", "True"};
    transparent.GetOrdinal = [](TStreamObject& o) { return AsItem(o).Transparent() ? 1 : 0; };
    // Any non-zero ordinal sets True.
    transparent.SetOrdinal = [](TStreamObject& o, int32_t v) { AsItem(o).SetTransparent(v != 0); };
    list.push_back(std::move(transparent));

    TPropertyDescriptor filepath{.Name = "Filepath", .Kind = TPropertyKind::String};
    filepath.GetString = [](TStreamObject& o) { return AsItem(o).Filepath(); };
    filepath.SetString = [](TStreamObject& o, const std::string& v) { AsItem(o).SetFilepath(v); };
    list.push_back(std::move(filepath));
    return list;
  }();
  return properties;
}

// ---------------------------------------------------------------------------
// TImageListCollection

TImageListCollection::TImageListCollection(TOmegaImageList* owner) : owner_(owner) {}

TImageListCollection::~TImageListCollection() { Clear(); }

TImageListItem& TImageListCollection::Add() {
  // Items live on the heap, so references handed out survive the vector growing.
  items_.push_back(std::make_unique<TImageListItem>(*this));
  Changed();
  return *items_.back();
}

TImageListItem& TImageListCollection::Items(int32_t index) const {
  // Index 5 in a collection of 3 throws a message ending in "(5)".
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

void TImageListCollection::Clear() {
  // An empty collection returns at once, with no update pair and so no Changed signal.
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) items_.pop_back();  // the last item first
  EndUpdate();
}

void TImageListCollection::Delete(int32_t index) {
  Items(index);  // range check
  // Later items move down one place, so their Index values drop by one.
  items_.erase(items_.begin() + index);
  Changed();
}

int32_t TImageListCollection::IndexOf(const TImageListItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return static_cast<int32_t>(i);
  return -1;
}

void TImageListCollection::Assign(const TImageListCollection& source) {
  BeginUpdate();
  try {
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) Add().Assign(source.Items(i));
  } catch (...) {
    // Calling EndUpdate on failure keeps the update count balanced; items cleared or added before
    // the failure stay as they are.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TImageListCollection::EndUpdate() {
  // The count check makes an unmatched EndUpdate do nothing; Changed fires only when the outermost
  // update ends.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TImageListCollection::Changed() {
  // Change notifications are held back while updating; nothing listens to them.
}

const std::vector<TPropertyDescriptor>& TImageListCollection::Properties() const {
  // The collection has no streamed properties of its own.
  static const std::vector<TPropertyDescriptor> none;
  return none;
}

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* owner) : owner_(nullptr) {
  // owner_ starts null and is set by InsertComponent, which also notifies the owner's components,
  // this one included.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Leaving the owner notifies the siblings and takes this component off the owner's list.
  if (owner_) owner_->RemoveComponent(this);
  // Components this one still owns outlive it only by their owners' choice;
  // they no longer have an owner to notify.
  for (TComponent* child : components_) child->owner_ = nullptr;
}

void TComponent::SetName(const std::string& name) {
  // Validation runs before the assignment, so if it throws, the old name stays.
  ValidateComponentName(name);
  name_ = name;
}

void TComponent::InsertComponent(TComponent* component) {
  component->owner_ = this;
  components_.push_back(component);
  // The loop runs over a copy, so a Notification that adds or removes components does not disturb
  // it; the new component is notified too.
  for (TComponent* other : std::vector<TComponent*>(components_))
    other->Notification(component, TOperation::Insert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Every owned component, the leaving one included, is notified before the component is taken off
  // the list.
  for (TComponent* other : std::vector<TComponent*>(components_))
    other->Notification(component, TOperation::Remove);
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
  component->owner_ = nullptr;
}

void TComponent::Notification(TComponent*, TOperation) {}

// ---------------------------------------------------------------------------
// TOmegaImageList

TOmegaImageList::TOmegaImageList(TComponent* owner)
    : TComponent(owner),
      imageList_(std::make_unique<TImageListCollection>(this)),
      renderer_(std::make_unique<TOmegaRenderer>()) {}

TOmegaImageList::~TOmegaImageList() {
  // The explicit resets fix the order whatever the declaration order: the collection and its items
  // go first, then the renderer is marked Destroyed before it is freed.
  imageList_.reset();
  renderer_->Destroyed = true;
  renderer_.reset();
}

void TOmegaImageList::ReleaseDeviceResources(bool alsoTextures) {
  for (int32_t i = 0; i < imageList_->Count(); ++i)
    imageList_->Items(i).ReleaseDeviceResources(alsoTextures);
}

void TOmegaImageList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::Insert) {
    auto* screen = dynamic_cast<TOmegaScreen*>(component);
    // Only the first TOmegaScreen with this list's owner is kept; later ones are ignored until the
    // held one is removed.
    if (screen && omegaScreen_ == nullptr && component->Owner() == Owner()) omegaScreen_ = screen;
  } else if (component == omegaScreen_) {
    omegaScreen_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// TImageListCollectionComponent

void TImageListCollectionComponent::SetComponentName(const std::string& name) {
  ValidateComponentName(name);
  Name = name;
}

const std::vector<TPropertyDescriptor>& TImageListCollectionComponent::Properties() const {
  static const std::vector<TPropertyDescriptor> properties = [] {
    auto root = [](TStreamObject& o) -> TImageListCollectionComponent& {
      return static_cast<TImageListCollectionComponent&>(o);
    };
    std::vector<TPropertyDescriptor> list;
    TPropertyDescriptor name{.Name = "Name", .Kind = TPropertyKind::String, .Stored = false};
    name.GetString = [root](TStreamObject& o) { return root(o).Name; };
    name.SetString = [root](TStreamObject& o, const std::string& v) {
      root(o).SetComponentName(v);
    };
    list.push_back(std::move(name));

    TPropertyDescriptor tag{.Name = "Tag", .Kind = TPropertyKind::Integer, .Default = 0};
    tag.GetOrdinal = [root](TStreamObject& o) { return root(o).Tag; };
    tag.SetOrdinal = [root](TStreamObject& o, int32_t v) { root(o).Tag = v; };
    list.push_back(std::move(tag));

    TPropertyDescriptor listProperty{.Name = "List", .Kind = TPropertyKind::Object};
    // The getter hands out the collection the root was given; the setter only replaces that
    // pointer.
    listProperty.GetObject = [root](TStreamObject& o) -> TStreamObject* { return root(o).List; };
    listProperty.SetObject = [root](TStreamObject& o, TStreamObject* v) {
      root(o).List = static_cast<TImageListCollection*>(v);
    };
    list.push_back(std::move(listProperty));
    return list;
  }();
  return properties;
}

const std::vector<TExtraProperty>& TImageListCollectionComponent::ExtraProperties() const {
  // The design position's halves; written only when not zero, which for the
  // transient root is never.
  static const std::vector<TExtraProperty> extras = [] {
    auto root = [](TStreamObject& o) -> TImageListCollectionComponent& {
      return static_cast<TImageListCollectionComponent&>(o);
    };
    TExtraProperty left{.Name = "Left", .Kind = TExtraPropertyKind::Integer};
    // Only the low 16 bits count: Left 0x12345 writes 0x2345, and 0x10000 counts as no data.
    left.HasData = [root](TStreamObject& o) { return (root(o).Left & 0xFFFF) != 0; };
    left.GetInteger = [root](TStreamObject& o) { return root(o).Left & 0xFFFF; };
    left.SetInteger = [root](TStreamObject& o, int32_t v) { root(o).Left = v & 0xFFFF; };
    TExtraProperty top{.Name = "Top", .Kind = TExtraPropertyKind::Integer};
    top.HasData = [root](TStreamObject& o) { return (root(o).Top & 0xFFFF) != 0; };
    top.GetInteger = [root](TStreamObject& o) { return root(o).Top & 0xFFFF; };
    top.SetInteger = [root](TStreamObject& o, int32_t v) { root(o).Top = v & 0xFFFF; };
    return std::vector<TExtraProperty>{std::move(left), std::move(top)};
  }();
  return extras;
}

}  // namespace tessaro
