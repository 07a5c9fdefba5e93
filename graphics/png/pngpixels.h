// Conversion of PNG rows between the datastream's samples and the held form
// (see pngheldimage.h), and the pixel moves of Adam7 interlacing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro::png {

struct TRowLayout {
  int ColorType = 0;
  int BitDepth = 0;
  uint32_t Width = 0;
};

// Samples per pixel of a colour type (1 to 4).
int ChannelCount(int colorType);
// Bits one pixel takes in the datastream.
inline int RawBitsPerPixel(int colorType, int bitDepth) {
  return ChannelCount(colorType) * bitDepth;
}

// Turns one unfiltered row of the datastream into its held form: `held` gets
// the row, `alpha` (colour types 4 and 6) the alpha values. `gamma` is the
// forward table for truecolour samples, or null when it is the identity.
// Bytes of `held` past the row's samples are left as they are.
void RawToHeld(const TRowLayout& layout, const uint8_t* raw, uint8_t* held, uint8_t* alpha,
               const uint8_t* gamma);

// Turns one held row back into datastream samples at `layout.BitDepth` (2-bit
// rows are held, and written, as 4-bit). `inverse` is the inverse gamma table
// for truecolour samples, or null when it is the identity. 16-bit samples get
// the held byte as high byte and 0 as low byte.
void HeldToRaw(const TRowLayout& layout, const uint8_t* held, const uint8_t* alpha, uint8_t* raw,
               const uint8_t* inverse);

// Puts the pixels of one Adam7 pass row into a full row: pass pixel i goes to
// x = xStart + i × xStep.
void ScatterPassRow(const uint8_t* passRow, uint32_t passWidth, uint8_t* fullRow, uint32_t xStart,
                    uint32_t xStep, int bitsPerPixel);
// Picks the pixels of one Adam7 pass row out of a full row (the inverse).
void GatherPassRow(const uint8_t* fullRow, uint8_t* passRow, uint32_t passWidth, uint32_t xStart,
                   uint32_t xStep, int bitsPerPixel);

}  // namespace tessaro::png
