// Everything a TPNGObject holds, and the state its chunks share while a
// datastream is read: the chunk list, the encoder's interlace setting and the
// gamma tables. Chunks read from and write into this one object; the graphic
// only owns it.
#pragma once

#include <cstdint>

#include "detail/pngchunks.h"
#include "detail/pnggamma.h"

namespace tessaro::png {

struct TImageState {
  TPNGList Chunks;
  // The interlace method every written datastream uses: the header's.
  uint8_t InterlaceMethod = 0;
  // The forward gamma table of the latest gAMA chunk read so far.
  TGammaTable Gamma = IdentityGammaTable();
  // The table that was in force when the palette, and when the image data,
  // were read: drawing passes palette colours and samples through them, so a
  // gAMA chunk after the image data changes nothing that is drawn.
  TGammaTable PaletteGamma = IdentityGammaTable();
  TGammaTable ImageGamma = IdentityGammaTable();
  // Set once the first IDAT chunk has decoded the image; later IDAT chunks
  // are dropped.
  bool ImageDecoded = false;

  // The header chunk; null when the list is empty.
  TChunkIHDR* Header() const {
    return Chunks.Empty() ? nullptr : dynamic_cast<TChunkIHDR*>(&Chunks.Item(0));
  }
};

}  // namespace tessaro::png
