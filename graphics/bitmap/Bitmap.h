// TBitmap: a device-independent bitmap carried as a BMP file. Decoded bitmaps
// keep their header fields, masks, colour table and pixel rows; a run-length
// bitmap keeps the BMP bytes it was read from and writes those back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "SharedImage.h"

namespace tessaro {

class TBitmapImage : public TSharedImage {
 public:
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit-fields
  uint32_t ImageSize = 0;    // row bytes times the height without its sign
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;  // written back by EncodePayload
  uint32_t ClrImportant = 0;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  // Blue, green, red, reserved; at most 256 entries.
  std::vector<std::array<uint8_t, 4>> ColorTable;
  // The pixel rows, each padded to 4 bytes, in stored order. For a run-length
  // bitmap these are the expanded rows used for display.
  std::vector<uint8_t> Rows;
  bool CoreFormat = false;
  // The BMP file bytes of a run-length bitmap, written back unchanged.
  std::vector<uint8_t> KeptBytes;

  bool HasContent() const { return Width != 0 || Height != 0 || !KeptBytes.empty(); }
  bool KeepsBytes() const { return !KeptBytes.empty(); }
  uint32_t RowBytes() const;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();

  std::string ClassName() const override { return "TBitmap"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  void CopyFrom(const TGraphic& source) override;
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;

  bool Empty() const override { return !image_->HasContent(); }
  int32_t Width() const override { return image_->Width; }
  int32_t Height() const override;
  bool Transparent() const override { return false; }
  TRaster Draw() const override;

  const std::shared_ptr<TBitmapImage>& Image() const { return image_; }

  // Transparency settings of the bitmap itself (not stored in its payload);
  // copied with the bitmap.
  bool TransparentSetting() const { return transparent_; }
  int32_t TransparentColor() const { return transparentColor_; }

 private:
  std::shared_ptr<TBitmapImage> image_;
  bool transparent_ = false;
  int32_t transparentColor_ = 0x1FFFFFFF;  // clNone
};

}  // namespace tessaro
