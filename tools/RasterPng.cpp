/*
 * Builds a PNG object from the raster and returns the bytes its payload writes to a memory stream.
 */
#include "RasterPng.h"

#include "MemoryStream.h"
#include "pngimage.h"

namespace tessaro::oiltool {

std::vector<uint8_t> EncodeRgbaPng(const TRaster& raster) {
  const std::unique_ptr<TPNGObject> png = TPNGObject::FromRaster(raster);
  TMemoryStream out;
  png->EncodePayload(out);
  return std::move(out.Bytes());
}

}  // namespace tessaro::oiltool
