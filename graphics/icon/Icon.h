// TIcon: an icon file kept whole as read. Its entries are looked at only when
// the icon is first drawn; from then on every graphic sharing the image
// reports the chosen entry's size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "SharedImage.h"

namespace tessaro {

class TIconImage : public TSharedImage {
 public:
  std::vector<uint8_t> Bytes;  // the icon file, whole
  // Set at the first drawing.
  bool Drawn = false;
  int32_t ChosenEntry = -1;  // -1 for the default application icon (type 0)
  uint8_t EntryWidth = 0;    // the chosen entry's width and height bytes
  uint8_t EntryHeight = 0;
  TRaster Drawable;

  uint16_t Type() const {
    return Bytes.size() >= 4 ? static_cast<uint16_t>(Bytes[2] | (Bytes[3] << 8)) : 0;
  }
};

class TIcon : public TGraphic {
 public:
  TIcon();

  std::string ClassName() const override { return "TIcon"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  void CopyFrom(const TGraphic& source) override;
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;

  bool Empty() const override { return image_->Bytes.empty(); }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return true; }
  // The first drawing chooses the entry and makes the drawable icon.
  TRaster Draw() const override;

  const std::shared_ptr<TIconImage>& Image() const { return image_; }

 private:
  std::shared_ptr<TIconImage> image_;
};

}  // namespace tessaro
