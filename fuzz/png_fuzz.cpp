// Fuzzes TPNGObject::DecodePayload. Besides not crashing, hanging or
// over-allocating: an image that decoded is drawn, written, and what was
// written must decode again to the same size (and, when no gAMA chunk moves
// the samples, to the same rows); a copy writes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MemoryStream.h"
#include "pngimage.h"

namespace {

using namespace tessaro;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPNGObject png;
  TMemoryStream in(data, size);
  try {
    png.DecodePayload(in);
  } catch (const Exception&) {
    Check(png.Empty());
    return 0;
  }
  // Drawing and writing cost time in proportion to the pixels: leave the very
  // large (but genuinely decoded) images at decoding.
  if (static_cast<uint64_t>(png.Width()) * static_cast<uint64_t>(png.Height()) > (1u << 22))
    return 0;
  try {
    TRaster raster = png.Draw();
    Check(raster.Width == png.Width() && raster.Height == png.Height());
  } catch (const EPngError&) {
    // An indexed image whose transparent index has no palette entry.
  }

  TMemoryStream written;
  png.EncodePayload(written);
  TPNGObject again;
  written.SetPosition(0);
  again.DecodePayload(written);  // what the codec writes it must read
  Check(again.Width() == png.Width() && again.Height() == png.Height());
  if (!png.Chunks().Find<TChunkgAMA>()) {
    Check(again.Header()->Image.Rows == png.Header()->Image.Rows);
    Check(again.Header()->Image.Alpha == png.Header()->Image.Alpha);
  }

  TPNGObject copy;
  copy.CopyFrom(png);
  TMemoryStream copied;
  copy.EncodePayload(copied);
  Check(copied.Bytes() == written.Bytes());
  return 0;
}
