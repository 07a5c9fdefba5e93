/*
 * Gives TIcon its graphic behaviour: copies share one TIconImage, decoding any payload throws
 * EInvalidGraphic, encoding writes nothing, drawing yields an empty raster, and both sizes are 0.
 */
#include "Icon.h"

#include "Exception.h"

namespace tessaro {

// Preliminary: the payload codec follows in the next change.
TIcon::TIcon() : image_(std::make_shared<TIconImage>()) {}
std::unique_ptr<TGraphic> TIcon::NewEmpty() const { return std::make_unique<TIcon>(); }
void TIcon::CopyFrom(const TGraphic& source) { image_ = static_cast<const TIcon&>(source).image_; }
void TIcon::DecodePayload(TMemoryStream&) { throw EInvalidGraphic("Icon image is not valid"); }
void TIcon::EncodePayload(TMemoryStream&) const {}
TRaster TIcon::Draw() const { return {}; }
int32_t TIcon::Width() const { return 0; }
int32_t TIcon::Height() const { return 0; }
}  // namespace tessaro
