// TMetafile: a vector picture, read from an enhanced metafile or from a
// placeable Windows metafile and written back in the form it came in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "SharedImage.h"

namespace tessaro {

class TMetafileImage : public TSharedImage {
 public:
  // The enhanced metafile as read (form enhanced), or the Windows-metafile
  // records that followed the placeable header (form Windows).
  std::vector<uint8_t> Enhanced;
  std::vector<uint8_t> WindowsRecords;
  int32_t MMWidth = 0;  // hundredths of a millimetre
  int32_t MMHeight = 0;
  uint16_t Inch = 0;  // units per inch of the placeable header; 0 for enhanced
  // Reference device of an enhanced metafile: pixels and millimetres.
  int32_t RefPixelsCx = 0;
  int32_t RefPixelsCy = 0;
  int32_t RefMillimetresCx = 0;
  int32_t RefMillimetresCy = 0;

  bool HasContent() const { return !Enhanced.empty() || !WindowsRecords.empty(); }
};

class TMetafile : public TGraphic {
 public:
  TMetafile();

  std::string ClassName() const override { return "TMetafile"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  void CopyFrom(const TGraphic& source) override;
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;

  bool Empty() const override { return !image_->HasContent(); }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return true; }
  // A neutral frame of the reported size: a 1-pixel grey border, transparent inside.
  TRaster Draw() const override;

  bool EnhancedForm() const { return enhanced_; }
  const std::shared_ptr<TMetafileImage>& Image() const { return image_; }

 private:
  std::shared_ptr<TMetafileImage> image_;
  bool enhanced_ = true;
};

}  // namespace tessaro
