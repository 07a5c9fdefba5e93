// Row conversions of the PNG codec: 2-bit rows written as 4-bit, the pixel
// moves of Adam7 interlacing, and held rows turned into drawn RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detail/pnggamma.h"

namespace tessaro::png {

// Turns a row of `width` 2-bit samples into 4-bit samples: greyscale samples
// v become 5 × v (the same grey on the 4-bit scale), indices stay as they are.
void TwoBitToFourBit(const uint8_t* in, uint8_t* out, uint32_t width, bool grey);

// Puts the pixels of one Adam7 pass row into a full row: pass pixel i goes to
// x = xStart + i × xStep.
void ScatterPassRow(const uint8_t* passRow, uint32_t passWidth, uint8_t* fullRow, uint32_t xStart,
                    uint32_t xStep, int bitsPerPixel);
// Picks the pixels of one Adam7 pass row out of a full row (the inverse).
void GatherPassRow(const uint8_t* fullRow, uint8_t* passRow, uint32_t passWidth, uint32_t xStart,
                   uint32_t xStep, int bitsPerPixel);

// The one transparent colour of bit mode, as samples stored in the file at
// their full depth (an index for indexed images); -1 matches nothing.
struct TKeySamples {
  int32_t Grey = -1;
  int32_t Red = -1, Green = -1, Blue = -1;
  int32_t Index = -1;
};

// How one held row is drawn.
struct TDrawRule {
  int ColorType = 0;
  int BitDepth = 0;
  uint32_t Width = 0;
  const TGammaTable* ImageGamma = nullptr;  // samples of colour types 0, 2, 4, 6
  // Indexed images: the 256 colours, palette entries through their gamma
  // table (red, green, blue, 255) and black past the palette.
  const uint8_t (*Palette)[4] = nullptr;
  // Indexed images in partial mode: the alpha of each index.
  const uint8_t* IndexAlpha = nullptr;
  TKeySamples Key;
};

// Draws one held row into `out` (4 bytes a pixel: red, green, blue, alpha).
void DrawRow(const TDrawRule& rule, const uint8_t* row, uint8_t* out);

}  // namespace tessaro::png
