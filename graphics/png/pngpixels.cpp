/*
 * Converts packed PNG sample rows: it widens 2-bit rows to 4-bit through lookup tables built once,
 * moves pixels between Adam7 pass rows and full rows, and draws one row of samples as four bytes
 * per pixel, three gamma-mapped colour bytes and then alpha. Sub-byte samples are packed from the
 * high bits down and are read and written through GetBits and SetBits, which the scatter, gather
 * and draw paths share.
 */
#include "detail/pngpixels.h"

#include <array>
#include <cstring>

#include "detail/pngfilters.h"

namespace tessaro::png {

namespace {

// For each byte of four 2-bit samples, the two bytes of four 4-bit samples.
struct TTwoBitTables {
  // The low byte holds samples 0 and 1 and the high byte samples 2 and 3; Grey also multiplies
  // each sample by 5, so 0..3 spans 0..15. Byte 0xE4 (samples 3, 2, 1, 0) gives Index 0x1032 and
  // Grey 0x50FA.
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

inline unsigned GetBits(const uint8_t* row, size_t index, int bits) {
  size_t bit = index * bits;
  // For 1, 2 or 4 bits a sample never straddles a byte. For example, 2 bits at index 5 give bit
  // 10, byte 1 and shift 4.
  int shift = 8 - bits - static_cast<int>(bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

inline void SetBits(uint8_t* row, size_t index, int bits, unsigned value) {
  size_t bit = index * bits;
  int shift = 8 - bits - static_cast<int>(bit & 7);
  unsigned mask = ((1u << bits) - 1) << shift;
  // Only the sample's own bits change, so neighbours already in the byte survive; value bits above
  // the sample width are masked off.
  row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((value << shift) & mask));
}

template <size_t Bytes>
void ScatterWhole(const uint8_t* in, uint32_t n, uint8_t* out, size_t step) {
  for (uint32_t i = 0; i < n; ++i, in += Bytes, out += step) std::memcpy(out, in, Bytes);
}

template <size_t Bytes>
void GatherWhole(const uint8_t* in, uint32_t n, uint8_t* out, size_t step) {
  for (uint32_t i = 0; i < n; ++i, in += step, out += Bytes) std::memcpy(out, in, Bytes);
}

}  // namespace

void TwoBitToFourBit(const uint8_t* in, uint8_t* out, uint32_t width, bool grey) {
  const auto& table = grey ? TwoBit().Grey : TwoBit().Index;
  const size_t inBytes = (static_cast<size_t>(width) + 3) / 4;
  const size_t outBytes = (static_cast<size_t>(width) + 1) / 2;
  for (size_t i = 0; i < inBytes; ++i) {
    uint16_t pair = table[in[i]];
    out[2 * i] = static_cast<uint8_t>(pair);
    // Width 5 gives 2 input bytes and 3 output bytes, so the second input byte writes only out[2];
    // this guard keeps the odd last write inside the row.
    if (2 * i + 1 < outBytes) out[2 * i + 1] = static_cast<uint8_t>(pair >> 8);
  }
}

void ScatterPassRow(const uint8_t* passRow, uint32_t passWidth, uint8_t* fullRow, uint32_t xStart,
                    uint32_t xStep, int bitsPerPixel) {
  if (bitsPerPixel >= 8) {
    const size_t bytes = static_cast<size_t>(bitsPerPixel) / 8;
    uint8_t* out = fullRow + xStart * bytes;
    const size_t step = xStep * bytes;
    switch (bytes) {
      case 1:
        return ScatterWhole<1>(passRow, passWidth, out, step);
      case 2:
        return ScatterWhole<2>(passRow, passWidth, out, step);
      case 3:
        return ScatterWhole<3>(passRow, passWidth, out, step);
      case 4:
        return ScatterWhole<4>(passRow, passWidth, out, step);
      case 6:
        return ScatterWhole<6>(passRow, passWidth, out, step);
      default:
        return ScatterWhole<8>(passRow, passWidth, out, step);
    }
  }
  // Sub-byte pixels are written one by one with SetBits, so pixels that other passes already
  // placed in the full row are kept.
  for (uint32_t i = 0; i < passWidth; ++i) {
    SetBits(fullRow, xStart + static_cast<size_t>(i) * xStep, bitsPerPixel,
            GetBits(passRow, i, bitsPerPixel));
  }
}

void GatherPassRow(const uint8_t* fullRow, uint8_t* passRow, uint32_t passWidth, uint32_t xStart,
                   uint32_t xStep, int bitsPerPixel) {
  if (bitsPerPixel >= 8) {
    const size_t bytes = static_cast<size_t>(bitsPerPixel) / 8;
    const uint8_t* in = fullRow + xStart * bytes;
    const size_t step = xStep * bytes;
    switch (bytes) {
      case 1:
        return GatherWhole<1>(in, passWidth, passRow, step);
      case 2:
        return GatherWhole<2>(in, passWidth, passRow, step);
      case 3:
        return GatherWhole<3>(in, passWidth, passRow, step);
      case 4:
        return GatherWhole<4>(in, passWidth, passRow, step);
      case 6:
        return GatherWhole<6>(in, passWidth, passRow, step);
      default:
        return GatherWhole<8>(in, passWidth, passRow, step);
    }
  }
  // The pass row is cleared first because SetBits keeps the bits it does not write; without this,
  // the padding bits after the last pixel would carry the buffer's old contents.
  std::memset(passRow, 0, RawRowBytes(passWidth, bitsPerPixel));
  for (uint32_t i = 0; i < passWidth; ++i) {
    SetBits(passRow, i, bitsPerPixel,
            GetBits(fullRow, xStart + static_cast<size_t>(i) * xStep, bitsPerPixel));
  }
}

void DrawRow(const TDrawRule& rule, const uint8_t* row, uint8_t* out) {
  const uint32_t w = rule.Width;
  const int d = rule.BitDepth;
  const TGammaTable& g = *rule.ImageGamma;
  const TKeySamples& key = rule.Key;
  // Bytes a sample takes; of 16-bit samples the high byte is drawn.
  const size_t s = d == 16 ? 2 : 1;
  // This is the full big-endian sample value and is used only for the transparency key; colour and
  // alpha take the high byte.
  auto sample = [&](const uint8_t* p) -> int32_t { return d == 16 ? (p[0] << 8) | p[1] : p[0]; };
  switch (rule.ColorType) {
    case 0: {
      // This is the largest sample value, used only below 8 bits, where it is 1, 3 or 15.
      const unsigned top = d == 16 ? 255 : (1u << d) - 1;
      for (uint32_t x = 0; x < w; ++x, out += 4) {
        int32_t v;
        uint8_t level;
        if (d >= 8) {
          v = sample(row + s * x);
          level = row[s * x];
        } else {
          v = static_cast<int32_t>(GetBits(row, x, d));
          // The sample is scaled to 0..255. At 2 bits, sample 2 gives 2 × 255 / 3 = 170; at 4
          // bits, 7 gives 119.
          level = static_cast<uint8_t>(static_cast<unsigned>(v) * 255 / top);
        }
        out[0] = out[1] = out[2] = g[level];
        // The key is compared at full precision, so at 16 bits both bytes must match.
        out[3] = v == key.Grey ? 0 : 255;
      }
      break;
    }
    case 2:
      for (uint32_t x = 0; x < w; ++x, row += 3 * s, out += 4) {
        out[0] = g[row[0]];
        out[1] = g[row[s]];
        out[2] = g[row[2 * s]];
        const bool keyed = sample(row) == key.Red && sample(row + s) == key.Green &&
                           sample(row + 2 * s) == key.Blue;
        out[3] = keyed ? 0 : 255;
      }
      break;
    case 3:
      for (uint32_t x = 0; x < w; ++x, out += 4) {
        const unsigned i = d == 8 ? row[x] : GetBits(row, x, d);
        // Palette entries are four bytes, so without IndexAlpha or a key match the alpha is the
        // entry's own fourth byte.
        std::memcpy(out, rule.Palette[i], 4);
        if (rule.IndexAlpha)
          out[3] = rule.IndexAlpha[i];
        else if (static_cast<int32_t>(i) == key.Index)
          out[3] = 0;
      }
      break;
    case 4:
      for (uint32_t x = 0; x < w; ++x, row += 2 * s, out += 4) {
        out[0] = out[1] = out[2] = g[row[0]];
        // Alpha is the stored high byte; only colour goes through the gamma table.
        out[3] = row[s];
      }
      break;
    case 6:
      for (uint32_t x = 0; x < w; ++x, row += 4 * s, out += 4) {
        out[0] = g[row[0]];
        out[1] = g[row[s]];
        out[2] = g[row[2 * s]];
        out[3] = row[3 * s];
      }
      break;
    default:
      break;
  }
}

}  // namespace tessaro::png
