/*
 * Gives TBitmap its graphic behaviour: copies share one TBitmapImage through the shared pointer,
 * decoding any payload throws EInvalidGraphic, encoding writes nothing, drawing yields an empty
 * raster, and Height and RowBytes yield 0.
 */
#include "Bitmap.h"

#include "Exception.h"

namespace tessaro {

// Preliminary: the payload codec follows in the next change.
TBitmap::TBitmap() : image_(std::make_shared<TBitmapImage>()) {}
std::unique_ptr<TGraphic> TBitmap::NewEmpty() const { return std::make_unique<TBitmap>(); }
void TBitmap::CopyFrom(const TGraphic& source) { image_ = static_cast<const TBitmap&>(source).image_; }
void TBitmap::DecodePayload(TMemoryStream&) { throw EInvalidGraphic("Bitmap image is not valid"); }
void TBitmap::EncodePayload(TMemoryStream&) const {}
TRaster TBitmap::Draw() const { return {}; }
uint32_t TBitmapImage::RowBytes() const { return 0; }
int32_t TBitmap::Height() const { return 0; }
}  // namespace tessaro
