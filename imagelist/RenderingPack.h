// The rendering pack's objects that the image list only holds and releases:
// counted references to a device and a texture, and the renderer object. Their
// inside belongs to the rendering side; here they are opaque.
#pragma once

#include <memory>

namespace tessaro {

// An opaque device or texture resource. Holding a reference keeps it alive;
// releasing drops the reference.
struct TRenderResource {
  virtual ~TRenderResource() = default;
};

template <typename Tag>
class TCountedRef {
 public:
  TCountedRef() = default;
  explicit TCountedRef(std::shared_ptr<TRenderResource> resource)
      : resource_(std::move(resource)) {}
  bool Assigned() const { return resource_ != nullptr; }
  void Release() { resource_.reset(); }
  long UseCount() const { return resource_.use_count(); }

 private:
  std::shared_ptr<TRenderResource> resource_;
};

struct TDeviceTag {};
struct TTextureTag {};
using TDeviceRef = TCountedRef<TDeviceTag>;    // stands for an IDirect3DDevice8 reference
using TTextureRef = TCountedRef<TTextureTag>;  // stands for an IDirect3DTexture8 reference

// The renderer an image list creates and frees: four vertex records, a device
// reference and a flag set on destruction.
class TOmegaRenderer {
 public:
  struct Vertex {
    float X = 0, Y = 0, Z = 0, RHW = 0;
    unsigned Color = 0;
    float U = 0, V = 0;
  };
  Vertex Vertices[4];
  TDeviceRef Device;
  bool Destroyed = false;
};

}  // namespace tessaro
