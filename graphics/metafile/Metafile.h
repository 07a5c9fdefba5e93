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
  // The placeable box as read, in the records' logical units. Its origin is
  // written back as read; right and bottom follow from the size.
  int16_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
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
  std::optional<size_t> EncodedPayloadSize() const override;

  bool Empty() const override { return !image_->HasContent(); }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return true; }
  // The metafile drawn by the installed metafile player at the reported size,
  // scaled down to fit the drawing budget (memory::kMaxDrawnPixels) with its
  // aspect ratio kept. Without a player, or when the player draws nothing, a
  // neutral frame of that size: a 1-pixel grey border, transparent inside.
  TRaster Draw() const override;

  bool EnhancedForm() const { return enhanced_; }
  const std::shared_ptr<TMetafileImage>& Image() const { return image_; }

 private:
  std::shared_ptr<TMetafileImage> image_;
  bool enhanced_ = true;
};

namespace metafiles {

// The placeable header written for a metafile of form Windows: the origin as
// read; right and bottom from the origin and the size; the units per inch as
// read (96 for 0), or fewer when the box would not fit the header's 16-bit
// fields at them.
struct TPlaceableBox {
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint16_t Inch = 0;
};
TPlaceableBox PlaceableBoxFor(const TMetafileImage& image);

// The raster size a picture of width x height draws at: as it is when it fits
// maxPixels, else scaled down with its aspect ratio kept (each side at least
// 1). Empty (0 x 0) for a side of 0 or less.
struct TDrawSize {
  int32_t Width = 0, Height = 0;
};
TDrawSize FitDrawSize(int64_t width, int64_t height, uint64_t maxPixels);

}  // namespace metafiles

}  // namespace tessaro
