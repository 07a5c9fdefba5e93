// The image list: items with a picture, a name, a tile size, transparency
// settings and a path; the collection that orders them; the component that owns
// the collection; and the transient root through which a collection is streamed
// as an .oil file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ComponentStream.h"
#include "Graphics.h"
#include "MemoryStream.h"
#include "RenderingPack.h"

namespace tessaro {

using TColor = int32_t;

class TImageListCollection;
class TOmegaImageList;

class TImageListItem : public TStreamObject {
 public:
  explicit TImageListItem(TImageListCollection& collection);
  ~TImageListItem() override;
  TImageListItem(const TImageListItem&) = delete;
  TImageListItem& operator=(const TImageListItem&) = delete;

  TImageListCollection& Collection() const { return collection_; }
  int32_t Index() const;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string DisplayName() const { return name_; }
  // Changes nothing in the item; only raises the collection's change notification.
  void SetDisplayName(const std::string& name);

  TPicture& Picture() { return *picture_; }
  const TPicture& Picture() const { return *picture_; }
  // The picture becomes a copy of `picture` (null: empty), and the pixel, tile
  // and texture sizes are recorded from it.
  void SetPicture(const TPicture* picture);

  int32_t TileHeight() const { return tileHeight_; }
  void SetTileHeight(int32_t value);
  int32_t TileWidth() const { return tileWidth_; }
  void SetTileWidth(int32_t value);

  TColor TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(TColor value) { transparentColor_ = value; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  const std::string& Filepath() const { return filepath_; }
  void SetFilepath(const std::string& value) { filepath_ = value; }

  int32_t ImageWidth() const { return imageWidth_; }
  int32_t ImageHeight() const { return imageHeight_; }
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  // Both computed on the first read that finds either below 2.
  int32_t TextureWidth();
  int32_t TextureHeight();
  // The stored values, without computing them.
  int32_t StoredTextureWidth() const { return textureWidth_; }
  int32_t StoredTextureHeight() const { return textureHeight_; }

  uint32_t DeviceData() const { return deviceData_; }
  const TDeviceRef& Device() const { return device_; }
  const TTextureRef& Texture() const { return texture_; }
  // Lets the rendering side hand the item its references.
  void SetDeviceResources(TDeviceRef device, TTextureRef texture, uint32_t deviceData);
  void ReleaseDeviceResources(bool alsoTexture);

  // Items copy property by property; the generic assign always fails with
  // EConvertError "Cannot assign a TImageListItem to a TImageListItem".
  void Assign(const TImageListItem& source);

  // Streaming.
  std::string ClassName() const override { return "TImageListItem"; }
  const std::vector<TPropertyDescriptor>& Properties() const override;

 private:
  void ComputeTextureSize();

  TImageListCollection& collection_;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  std::string name_;
  uint32_t deviceData_ = 0;
  TDeviceRef device_;
  TTextureRef texture_;
  std::unique_ptr<TPicture> picture_;
  int32_t imageHeight_ = 0;
  int32_t imageWidth_ = 0;
  int32_t tileHeight_ = 0;
  int32_t tileWidth_ = 0;
  int32_t textureHeight_ = 0;
  int32_t textureWidth_ = 0;
  std::string filepath_;
  TColor transparentColor_ = 0;
  bool transparent_ = false;
};

// A stream hook takes a stream and gives the stream to use instead.
using TStreamHook = TMemoryStream* (*)(TMemoryStream*);

class TImageListCollection : public TStreamObject, public TStreamCollection {
 public:
  explicit TImageListCollection(TOmegaImageList* owner);
  ~TImageListCollection() override;
  TImageListCollection(const TImageListCollection&) = delete;
  TImageListCollection& operator=(const TImageListCollection&) = delete;

  TOmegaImageList* Owner() const { return owner_; }
  TImageListItem& Add();
  // Raises EListError "List index out of bounds (%d)" outside 0 to Count-1.
  TImageListItem& Items(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear();
  // Destroys the item at `index`; raises EListError outside 0 to Count-1.
  void Delete(int32_t index);
  int32_t IndexOf(const TImageListItem& item) const;
  // Copies every item through the generic assign, which items refuse.
  void Assign(const TImageListCollection& source);

  void BeginUpdate() override { ++updateCount_; }
  void EndUpdate() override;
  int32_t UpdateCount() const { return updateCount_; }
  void Changed();  // the change notification; nothing listens

  TStreamHook SaveStreamHook = nullptr;
  TStreamHook LoadStreamHook = nullptr;

  // The .oil file.
  void SaveToFile(const std::filesystem::path& path);
  // Writes from the stream's start and leaves its position at 0. The save hook,
  // when set, may replace the stream the caller's reference points to.
  void SaveToStream(TMemoryStream*& stream);
  void LoadFromFile(const std::filesystem::path& path);
  void LoadFromStream(TMemoryStream& stream);

  // Streaming.
  std::string ClassName() const override { return "TImageListCollection"; }
  const std::vector<TPropertyDescriptor>& Properties() const override;
  TStreamCollection* AsCollection() override { return this; }
  int32_t StreamCount() const override { return Count(); }
  TStreamObject& StreamItem(int32_t index) override { return Items(index); }
  TStreamObject& StreamAdd() override { return Add(); }
  void StreamClear() override { Clear(); }

 private:
  TOmegaImageList* owner_;
  std::vector<std::unique_ptr<TImageListItem>> items_;
  int32_t updateCount_ = 0;
};

// A plain component: owner, name and tag, owned components and the insert and
// remove notifications. The image list and the screen of the rendering pack
// derive from it.
class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  TComponent* Components(int32_t index) const { return components_.at(index); }

  enum class TOperation { Insert, Remove };
  // Tells every component of the owner that `component` arrived or is leaving.
  virtual void Notification(TComponent* component, TOperation operation);

  // For classes whose owner must see the finished object when it is told of
  // the insertion: construct with no owner, then insert at the end of the
  // derived constructor.
  void InsertComponent(TComponent* component);

 private:
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::string name_;
  int32_t tag_ = 0;
  std::vector<TComponent*> components_;  // not owned here: each is owned by its creator
};

// The screen component of the rendering pack; only its identity matters here.
class TOmegaScreen : public TComponent {
 public:
  explicit TOmegaScreen(TComponent* owner) : TComponent(nullptr) {
    if (owner) owner->InsertComponent(this);
  }
};

class TOmegaImageList : public TComponent {
 public:
  explicit TOmegaImageList(TComponent* owner = nullptr);
  ~TOmegaImageList() override;

  TImageListCollection& ImageList() { return *imageList_; }
  const TImageListCollection& ImageList() const { return *imageList_; }
  // Assigns the given collection to the owned one.
  void SetImageList(const TImageListCollection& source) { imageList_->Assign(source); }
  TOmegaScreen* OmegaScreen() const { return omegaScreen_; }
  void SetOmegaScreen(TOmegaScreen* screen) { omegaScreen_ = screen; }
  const TOmegaRenderer& Renderer() const { return *renderer_; }
  const float* Values() const { return values_; }

  void ReleaseDeviceResources(bool alsoTextures);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TImageListCollection> imageList_;
  TOmegaScreen* omegaScreen_ = nullptr;
  std::unique_ptr<TOmegaRenderer> renderer_;
  float values_[4] = {0.1f, 1.0f, 0.0f, -0.5f};
};

// The transient root object of an .oil stream: one published property, List.
class TImageListCollectionComponent : public TStreamObject {
 public:
  TImageListCollection* List = nullptr;
  std::string Name;
  int32_t Tag = 0;
  int32_t Left = 0;
  int32_t Top = 0;

  std::string ClassName() const override { return "TImageListCollectionComponent"; }
  const std::vector<TPropertyDescriptor>& Properties() const override;
  const std::vector<TExtraProperty>& ExtraProperties() const override;
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override { return Name; }
  void SetComponentName(const std::string& name) override;
};

// The resource name under which a collection is streamed.
inline constexpr const char* kImageListResourceName = "OmegaImageListCollection";
// The text of the box that reports a stream that could not be loaded.
inline constexpr const char* kLoadFailedText =
    "The stream could not be loaded, either it is corrupt or encrypted!";
inline constexpr const char* kLoadFailedCaption = "Error!";

}  // namespace tessaro
