// Fuzzes TPNGObject::DecodePayload. Besides not crashing, hanging or
// over-allocating: an image that decoded is drawn and written; what was
// written must decode again to the same size and draw the same pixels
// (writing keeps the samples as read), and writing it again must give the
// same bytes; a copy writes the same bytes.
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
  TRaster raster;
  bool drawn = false;
  try {
    raster = png.Draw();
    Check(raster.Width == png.Width() && raster.Height == png.Height());
    drawn = true;
  } catch (const EPngError&) {
    // An indexed image whose transparent index has no palette entry.
  }

  TMemoryStream written;
  png.EncodePayload(written);
  TPNGObject again;
  written.SetPosition(0);
  again.DecodePayload(written);  // what the codec writes it must read
  Check(again.Width() == png.Width() && again.Height() == png.Height());
  if (drawn) Check(again.Draw().Pixels == raster.Pixels);
  TMemoryStream rewritten;
  again.EncodePayload(rewritten);
  Check(rewritten.Bytes() == written.Bytes());

  TPNGObject copy;
  copy.CopyFrom(png);
  TMemoryStream copied;
  copy.EncodePayload(copied);
  Check(copied.Bytes() == written.Bytes());
  return 0;
}
