// A graphic of any reported size, for tests of the code that only asks a
// picture how big it is. Its payload is its width and height.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Exception.h"
#include "Graphics.h"

namespace tessaro::testing {

class FakeGraphic : public TGraphic {
 public:
  FakeGraphic(int32_t width = 0, int32_t height = 0, bool failEncode = false)
      : width_(width), height_(height), failEncode_(failEncode) {}

  std::string ClassName() const override { return "TFakeGraphic"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<FakeGraphic>(); }
  void CopyFrom(const TGraphic& source) override {
    const auto& fake = static_cast<const FakeGraphic&>(source);
    width_ = fake.width_;
    height_ = fake.height_;
    failEncode_ = fake.failEncode_;
  }
  void DecodePayload(TMemoryStream& in) override {
    width_ = in.ReadI32();
    height_ = in.ReadI32();
  }
  void EncodePayload(TMemoryStream& out) const override {
    if (failEncode_) throw EWriteError("encoder failed");
    out.WriteI32(width_);
    out.WriteI32(height_);
  }
  bool Empty() const override { return width_ == 0 && height_ == 0; }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool Transparent() const override { return false; }
  TRaster Draw() const override { return TRaster(width_, height_); }

 private:
  int32_t width_;
  int32_t height_;
  bool failEncode_;
};

// A picture holding a fake graphic of the given size.
inline std::unique_ptr<TPicture> FakePicture(int32_t width, int32_t height,
                                             bool failEncode = false) {
  auto picture = std::make_unique<TPicture>();
  picture->SetGraphic(std::make_unique<FakeGraphic>(width, height, failEncode));
  return picture;
}

}  // namespace tessaro::testing
