/*
 * Gives TMetafile its graphic behaviour: copies share one TMetafileImage through the shared
 * pointer, decoding any payload throws EInvalidGraphic, encoding writes nothing, drawing yields an
 * empty raster, and both sizes are 0.
 */
#include "Metafile.h"

#include "Exception.h"

namespace tessaro {

// Preliminary: the payload codec follows in the next change.
TMetafile::TMetafile() : image_(std::make_shared<TMetafileImage>()) {}
std::unique_ptr<TGraphic> TMetafile::NewEmpty() const { return std::make_unique<TMetafile>(); }
void TMetafile::CopyFrom(const TGraphic& source) { image_ = static_cast<const TMetafile&>(source).image_; }
void TMetafile::DecodePayload(TMemoryStream&) { throw EInvalidGraphic("Metafile is not valid"); }
void TMetafile::EncodePayload(TMemoryStream&) const {}
TRaster TMetafile::Draw() const { return {}; }
int32_t TMetafile::Width() const { return 0; }
int32_t TMetafile::Height() const { return 0; }
}  // namespace tessaro
