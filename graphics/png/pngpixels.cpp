#include "pngpixels.h"

#include <array>
#include <cstring>

#include "pngfilters.h"

namespace tessaro::png {

namespace {

// For each byte of four 2-bit samples, the two held bytes of four 4-bit
// samples: greyscale samples v become 5 × v, indices stay as they are.
struct TTwoBitTables {
  std::array<uint16_t, 256> Grey{}, Index{};
  TTwoBitTables() {
    for (int b = 0; b < 256; ++b) {
      int s0 = (b >> 6) & 3, s1 = (b >> 4) & 3, s2 = (b >> 2) & 3, s3 = b & 3;
      Index[b] = static_cast<uint16_t>(((s0 << 4) | s1) | (((s2 << 4) | s3) << 8));
      Grey[b] =
          static_cast<uint16_t>((((5 * s0) << 4) | (5 * s1)) | ((((5 * s2) << 4) | (5 * s3)) << 8));
    }
  }
};

const TTwoBitTables& TwoBit() {
  static const TTwoBitTables tables;
  return tables;
}

void TwoBitToHeld(const uint8_t* raw, uint8_t* held, uint32_t width, bool grey) {
  const auto& table = grey ? TwoBit().Grey : TwoBit().Index;
  size_t rawBytes = (static_cast<size_t>(width) + 3) / 4;
  size_t heldBytes = (static_cast<size_t>(width) + 1) / 2;
  for (size_t i = 0; i < rawBytes; ++i) {
    uint16_t pair = table[raw[i]];
    held[2 * i] = static_cast<uint8_t>(pair);
    if (2 * i + 1 < heldBytes) held[2 * i + 1] = static_cast<uint8_t>(pair >> 8);
  }
}

template <bool Gamma>
void RgbToHeld(const uint8_t* raw, uint8_t* held, uint32_t width, size_t step, const uint8_t* g) {
  // raw: red, green, blue at 0, step/3, 2·step/3 (8-bit: 1 byte each, 16-bit:
  // high bytes at 0, 2, 4); held: blue, green, red.
  const size_t s = step / 3;
  for (uint32_t x = 0; x < width; ++x, raw += step, held += 3) {
    held[0] = Gamma ? g[raw[2 * s]] : raw[2 * s];
    held[1] = Gamma ? g[raw[s]] : raw[s];
    held[2] = Gamma ? g[raw[0]] : raw[0];
  }
}

template <bool Gamma>
void RgbaToHeld(const uint8_t* raw, uint8_t* held, uint8_t* alpha, uint32_t width, size_t s,
                const uint8_t* g) {
  // s: bytes a sample (1 or 2; of 16-bit samples the high byte is taken).
  for (uint32_t x = 0; x < width; ++x, raw += 4 * s, held += 3) {
    held[0] = Gamma ? g[raw[2 * s]] : raw[2 * s];
    held[1] = Gamma ? g[raw[s]] : raw[s];
    held[2] = Gamma ? g[raw[0]] : raw[0];
    alpha[x] = raw[3 * s];
  }
}

// 8-bit truecolour with alpha and no gamma: the decoder's common case.
void Rgba8ToHeldPlain(const uint8_t* raw, uint8_t* held, uint8_t* alpha, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, raw += 16, held += 12) {
    uint8_t out[12] = {raw[2],  raw[1], raw[0], raw[6],  raw[5],  raw[4],
                       raw[10], raw[9], raw[8], raw[14], raw[13], raw[12]};
    std::memcpy(held, out, 12);
    alpha[x] = raw[3];
    alpha[x + 1] = raw[7];
    alpha[x + 2] = raw[11];
    alpha[x + 3] = raw[15];
  }
  for (; x < width; ++x, raw += 4, held += 3) {
    held[0] = raw[2];
    held[1] = raw[1];
    held[2] = raw[0];
    alpha[x] = raw[3];
  }
}

}  // namespace

int ChannelCount(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

void RawToHeld(const TRowLayout& layout, const uint8_t* raw, uint8_t* held, uint8_t* alpha,
               const uint8_t* gamma) {
  const uint32_t w = layout.Width;
  const int depth = layout.BitDepth;
  switch (layout.ColorType) {
    case 0:
    case 3:
      if (depth == 2) {
        TwoBitToHeld(raw, held, w, layout.ColorType == 0);
      } else if (depth == 16) {
        for (uint32_t x = 0; x < w; ++x) held[x] = raw[2 * x];
      } else {
        std::memcpy(held, raw, RawRowBytes(w, depth));
      }
      break;
    case 2: {
      size_t step = depth == 16 ? 6 : 3;
      if (gamma)
        RgbToHeld<true>(raw, held, w, step, gamma);
      else
        RgbToHeld<false>(raw, held, w, step, nullptr);
      break;
    }
    case 4: {
      size_t s = depth == 16 ? 2 : 1;
      for (uint32_t x = 0; x < w; ++x) {
        held[x] = raw[2 * s * x];
        alpha[x] = raw[2 * s * x + s];
      }
      break;
    }
    case 6: {
      size_t s = depth == 16 ? 2 : 1;
      if (gamma)
        RgbaToHeld<true>(raw, held, alpha, w, s, gamma);
      else if (s == 1)
        Rgba8ToHeldPlain(raw, held, alpha, w);
      else
        RgbaToHeld<false>(raw, held, alpha, w, s, nullptr);
      break;
    }
    default:
      break;
  }
}

void HeldToRaw(const TRowLayout& layout, const uint8_t* held, const uint8_t* alpha, uint8_t* raw,
               const uint8_t* inverse) {
  const uint32_t w = layout.Width;
  const int depth = layout.BitDepth;
  auto inv = [inverse](uint8_t v) { return inverse ? inverse[v] : v; };
  switch (layout.ColorType) {
    case 0:
    case 3:
      if (depth == 16) {
        for (uint32_t x = 0; x < w; ++x) {
          raw[2 * x] = held[x];
          raw[2 * x + 1] = 0;
        }
      } else {
        std::memcpy(raw, held, RawRowBytes(w, depth));
      }
      break;
    case 2:
      if (depth == 16) {
        for (uint32_t x = 0; x < w; ++x, held += 3, raw += 6) {
          raw[0] = inv(held[2]), raw[1] = 0;
          raw[2] = inv(held[1]), raw[3] = 0;
          raw[4] = inv(held[0]), raw[5] = 0;
        }
      } else {
        for (uint32_t x = 0; x < w; ++x, held += 3, raw += 3) {
          raw[0] = inv(held[2]);
          raw[1] = inv(held[1]);
          raw[2] = inv(held[0]);
        }
      }
      break;
    case 4:
      if (depth == 16) {
        for (uint32_t x = 0; x < w; ++x, raw += 4) {
          raw[0] = held[x], raw[1] = 0;
          raw[2] = alpha[x], raw[3] = 0;
        }
      } else {
        for (uint32_t x = 0; x < w; ++x, raw += 2) {
          raw[0] = held[x];
          raw[1] = alpha[x];
        }
      }
      break;
    case 6:
      if (depth == 16) {
        for (uint32_t x = 0; x < w; ++x, held += 3, raw += 8) {
          raw[0] = inv(held[2]), raw[1] = 0;
          raw[2] = inv(held[1]), raw[3] = 0;
          raw[4] = inv(held[0]), raw[5] = 0;
          raw[6] = alpha[x], raw[7] = 0;
        }
      } else if (!inverse) {
        for (uint32_t x = 0; x < w; ++x, held += 3, raw += 4) {
          raw[0] = held[2];
          raw[1] = held[1];
          raw[2] = held[0];
          raw[3] = alpha[x];
        }
      } else {
        for (uint32_t x = 0; x < w; ++x, held += 3, raw += 4) {
          raw[0] = inverse[held[2]];
          raw[1] = inverse[held[1]];
          raw[2] = inverse[held[0]];
          raw[3] = alpha[x];
        }
      }
      break;
    default:
      break;
  }
}

namespace {

inline unsigned GetBits(const uint8_t* row, size_t index, int bits) {
  size_t bit = index * bits;
  int shift = 8 - bits - static_cast<int>(bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

inline void SetBits(uint8_t* row, size_t index, int bits, unsigned value) {
  size_t bit = index * bits;
  int shift = 8 - bits - static_cast<int>(bit & 7);
  unsigned mask = ((1u << bits) - 1) << shift;
  row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((value << shift) & mask));
}

}  // namespace

void ScatterPassRow(const uint8_t* passRow, uint32_t passWidth, uint8_t* fullRow, uint32_t xStart,
                    uint32_t xStep, int bitsPerPixel) {
  if (bitsPerPixel >= 8) {
    size_t bytes = static_cast<size_t>(bitsPerPixel) / 8;
    for (uint32_t i = 0; i < passWidth; ++i) {
      std::memcpy(fullRow + (xStart + static_cast<size_t>(i) * xStep) * bytes, passRow + i * bytes,
                  bytes);
    }
    return;
  }
  for (uint32_t i = 0; i < passWidth; ++i) {
    SetBits(fullRow, xStart + static_cast<size_t>(i) * xStep, bitsPerPixel,
            GetBits(passRow, i, bitsPerPixel));
  }
}

void GatherPassRow(const uint8_t* fullRow, uint8_t* passRow, uint32_t passWidth, uint32_t xStart,
                   uint32_t xStep, int bitsPerPixel) {
  if (bitsPerPixel >= 8) {
    size_t bytes = static_cast<size_t>(bitsPerPixel) / 8;
    for (uint32_t i = 0; i < passWidth; ++i) {
      std::memcpy(passRow + i * bytes, fullRow + (xStart + static_cast<size_t>(i) * xStep) * bytes,
                  bytes);
    }
    return;
  }
  std::memset(passRow, 0, RawRowBytes(passWidth, bitsPerPixel));
  for (uint32_t i = 0; i < passWidth; ++i) {
    SetBits(passRow, i, bitsPerPixel,
            GetBits(fullRow, xStart + static_cast<size_t>(i) * xStep, bitsPerPixel));
  }
}

}  // namespace tessaro::png
