// The device-independent bitmap services shared by bitmaps and icon entries:
// header parsing, row arithmetic, colour tables, run-length expansion and
// drawing into RGBA.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TESSARO_HAVE_SSSE3 1
#else
#define TESSARO_HAVE_SSSE3 0
#endif

#include "Bitmap.h"
#include "LittleEndian.h"

namespace tessaro::bitmaps {

bool SupportedBitCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

uint64_t RowBytes(int64_t width, uint32_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

std::array<uint32_t, 3> DefaultMasks(uint32_t bitCount) {
  if (bitCount == 16) return {0xF800, 0x07E0, 0x001F};
  return {0xFF0000, 0x00FF00, 0x0000FF};
}

uint32_t TDibHeader::ColorCount() const {
  if (ClrUsed != 0) return ClrUsed;
  return BitCount <= 8 ? 1u << BitCount : 0u;
}

uint64_t TDibHeader::RowsSize() const {
  return RowBytes(Width, BitCount) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(Height)));
}

TDibHeader ParseDibHeader(std::span<const uint8_t> header) {
  TDibHeader h;
  h.Size = Le32(header, 0);
  if (h.Size == kCoreHeaderSize) {
    // A core bitmap is always stored bottom row first: its sizes are unsigned.
    h.Core = true;
    h.Width = Le16(header, 4);
    h.Height = Le16(header, 6);
    h.Planes = Le16(header, 8);
    h.BitCount = Le16(header, 10);
    return h;
  }
  h.Width = static_cast<int32_t>(Le32(header, 4));
  h.Height = static_cast<int32_t>(Le32(header, 8));
  h.Planes = Le16(header, 12);
  h.BitCount = Le16(header, 14);
  h.Compression = Le32(header, 16);
  h.ImageSize = Le32(header, 20);
  h.XPelsPerMeter = static_cast<int32_t>(Le32(header, 24));
  h.YPelsPerMeter = static_cast<int32_t>(Le32(header, 28));
  h.ClrUsed = Le32(header, 32);
  h.ClrImportant = Le32(header, 36);
  // A header longer than 40 bytes carries the masks at its offsets 40, 44, 48.
  for (size_t i = 0; i < 3; ++i)
    if (header.size() >= kInfoHeaderSize + 4 * (i + 1)) h.Masks[i] = Le32(header, 40 + 4 * i);
  return h;
}

std::vector<TColorEntry> ReadColorTable(std::span<const uint8_t> table, uint32_t count,
                                        uint32_t entrySize) {
  std::vector<TColorEntry> entries(std::min(count, kMaxColors));
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint8_t* from = table.data() + i * entrySize;
    entries[i] = {from[0], from[1], from[2], entrySize == 4 ? from[3] : uint8_t{0}};
  }
  return entries;
}

std::span<const uint8_t> TDibRows::Row(int32_t y) const {
  const int32_t stored = Height > 0 ? Height - 1 - y : y;
  const size_t start = static_cast<size_t>(stored) * RowBytes;
  if (start >= Bytes.size()) return {};
  return Bytes.subspan(start, std::min(RowBytes, Bytes.size() - start));
}

namespace {

// Writes run-length pixels into rows. Each run is clipped once, at its start,
// to the row's end; the pixels themselves are written without checks.
class TRowWriter {
 public:
  TRowWriter(std::vector<uint8_t>& rows, int32_t width, int32_t height, uint32_t bitCount)
      : rows_(rows),
        width_(width),
        height_(height),
        fourBit_(bitCount == 4),
        rowBytes_(static_cast<size_t>(RowBytes(width, bitCount))) {}

  bool Done() const { return y_ >= height_; }
  // `count` pixels of `value`: in 4 bits, its high and low nibble in turn.
  void Run(size_t count, uint8_t value) {
    const size_t n = Clip(count);
    if (n != 0) Fill(n, value);
    x_ += count;
  }
  // `count` pixels taken from `data`: bytes in 8 bits, nibbles (high first) in 4.
  void Absolute(const uint8_t* data, size_t count) {
    const size_t n = Clip(count);
    if (n != 0) Copy(data, n);
    x_ += count;
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Move(uint8_t dx, uint8_t dy) {
    x_ += dx;
    y_ += dy;
  }

 private:
  void Fill(size_t n, uint8_t value) {
    uint8_t* row = Row();
    if (!fourBit_) {
      std::memset(row + x_, value, n);
    } else if (x_ % 2 == 0) {
      // Pixel pairs fill whole bytes, high nibble first, as the value holds them.
      std::memset(row + x_ / 2, value, n / 2);
      if (n % 2 != 0) PutNibble(row, x_ + n - 1, value >> 4);
    } else {
      // Starting on a low nibble: the first pixel completes a byte, then pixel
      // pairs fill whole bytes with the value's nibbles swapped.
      PutNibble(row, x_, value >> 4);
      const uint8_t swapped = static_cast<uint8_t>((value << 4) | (value >> 4));
      std::memset(row + x_ / 2 + 1, swapped, (n - 1) / 2);
      if ((n - 1) % 2 != 0) PutNibble(row, x_ + n - 1, value & 0x0F);
    }
  }
  void Copy(const uint8_t* data, size_t n) {
    uint8_t* row = Row();
    if (!fourBit_) {
      std::memcpy(row + x_, data, n);
    } else if (x_ % 2 == 0) {
      std::memcpy(row + x_ / 2, data, n / 2);
      if (n % 2 != 0) PutNibble(row, x_ + n - 1, data[n / 2] >> 4);
    } else {
      for (size_t i = 0; i < n; ++i)
        PutNibble(row, x_ + i, i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0F);
    }
  }
  // How many of `count` pixels from the position lie inside the rows.
  size_t Clip(size_t count) const {
    if (y_ >= height_ || x_ >= static_cast<uint64_t>(width_)) return 0;
    return std::min<uint64_t>(count, static_cast<uint64_t>(width_) - x_);
  }
  uint8_t* Row() { return rows_.data() + static_cast<size_t>(y_) * rowBytes_; }
  static void PutNibble(uint8_t* row, uint64_t x, uint32_t index) {
    uint8_t& b = row[x / 2];
    b = x % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (index << 4))
                   : static_cast<uint8_t>((b & 0xF0) | (index & 0x0F));
  }

  std::vector<uint8_t>& rows_;
  uint64_t x_ = 0;
  int64_t y_ = 0;
  int32_t width_;
  int32_t height_;
  bool fourBit_;
  size_t rowBytes_;
};

}  // namespace

std::vector<uint8_t> ExpandRunLength(std::span<const uint8_t> data, int32_t width, int32_t height,
                                     uint32_t bitCount) {
  const int32_t rowsCount = std::abs(height);
  std::vector<uint8_t> rows(
      static_cast<size_t>(RowBytes(width, bitCount) * static_cast<uint64_t>(rowsCount)), 0);
  TRowWriter out(rows, width, rowsCount, bitCount);
  const bool fourBit = bitCount == 4;
  size_t p = 0;
  while (p + 2 <= data.size() && !out.Done()) {
    const uint8_t count = data[p];
    const uint8_t value = data[p + 1];
    p += 2;
    if (count > 0) {
      out.Run(count, value);
      continue;
    }
    if (value == 0) {
      out.EndOfLine();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 2 > data.size()) break;
      out.Move(data[p], data[p + 1]);
      p += 2;
    } else {
      // Absolute run of `value` pixels, padded to a 16-bit boundary; a run
      // cut short by the end of the codes gives the pixels that are there.
      const size_t bytes = fourBit ? (value + 1u) / 2 : value;
      const size_t available = data.size() - p;
      const size_t pixels = std::min<size_t>(value, fourBit ? available * 2 : available);
      out.Absolute(data.data() + p, pixels);
      p += bytes + (bytes & 1);
    }
  }
  return rows;
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are assembled as little-endian 32-bit words");

// One RGBA pixel as a 32-bit word: red in the low byte, alpha in the high.
constexpr uint32_t Rgba(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16) | 0xFF000000u;
}

inline void Store(uint8_t* out, uint32_t pixel) { std::memcpy(out, &pixel, 4); }

inline uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One colour channel of a bit-field mask, scaled to 8 bits as v * 255 / max
// (full scale stays 255). Narrow channels (all the usual ones) are looked up
// in a table made once per drawing; wide ones are divided.
struct TChannel {
  static constexpr uint32_t kMaxTable = 0xFFFF;

  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  std::vector<uint8_t> Table;  // Table[v] = v * 255 / Max, when made

  TChannel(uint32_t mask, size_t pixels) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
    // A table pays off when it is smaller than the pixels it serves.
    if (Max <= kMaxTable && Max < pixels) {
      Table.resize(size_t{Max} + 1);
      for (uint32_t v = 0; v <= Max; ++v) Table[v] = static_cast<uint8_t>(uint64_t{v} * 255 / Max);
    }
  }
  bool Tabled() const { return !Table.empty() || Max == 0; }
  uint8_t Divided(uint32_t pixel) const {
    if (Max == 0) return 0;
    return static_cast<uint8_t>(uint64_t{(pixel & Mask) >> Shift} * 255 / Max);
  }
};

// A channel ready for the pixel loop: mask, shift and a table of 8-bit
// values (a channel without bits has a one-entry table holding 0).
struct TTabledChannel {
  uint32_t Mask;
  int Shift;
  const uint8_t* Table;
};

// Converts one stored row of `width` pixels into RGBA words.
using TRowConverter = void (*)(const uint8_t* row, uint8_t* out, size_t width, const void* state);

struct TPaletteState {
  std::array<uint32_t, 256> Colors;
};

void Row1(const uint8_t* row, uint8_t* out, size_t width, const void* state) {
  const auto& colors = static_cast<const TPaletteState*>(state)->Colors;
  size_t x = 0;
  for (; x + 8 <= width; x += 8, ++row) {
    const uint8_t b = *row;
    for (int bit = 0; bit < 8; ++bit) Store(out + (x + bit) * 4, colors[(b >> (7 - bit)) & 1]);
  }
  for (int bit = 0; x < width; ++x, ++bit) Store(out + x * 4, colors[(*row >> (7 - bit)) & 1]);
}

void Row4(const uint8_t* row, uint8_t* out, size_t width, const void* state) {
  const auto& colors = static_cast<const TPaletteState*>(state)->Colors;
  size_t x = 0;
  for (; x + 2 <= width; x += 2, ++row) {
    Store(out + x * 4, colors[*row >> 4]);
    Store(out + x * 4 + 4, colors[*row & 0x0F]);
  }
  if (x < width) Store(out + x * 4, colors[*row >> 4]);
}

void Row8(const uint8_t* __restrict row, uint8_t* __restrict out, size_t width, const void* state) {
  const auto& colors = static_cast<const TPaletteState*>(state)->Colors;
  for (size_t x = 0; x < width; ++x) Store(out + x * 4, colors[row[x]]);
}

// Loops that the baseline x86-64 instruction set cannot vectorise (byte
// shuffles, 32-bit multiplies) get an AVX2 copy too, chosen at start-up where
// the processor has it (GCC's function multiversioning, Linux only).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define TESSARO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSARO_VECTOR_CLONES
#endif

// 24 bits: blue, green, red. Four pixels at a time are read as three words.
void Row24(const uint8_t* __restrict row, uint8_t* __restrict out, size_t width, const void*) {
  size_t x = 0;
  for (; x + 4 <= width; x += 4, row += 12) {
    const uint32_t w0 = Load32(row), w1 = Load32(row + 4), w2 = Load32(row + 8);
    // w0 = B0 G0 R0 B1, w1 = G1 R1 B2 G2, w2 = R2 B3 G3 R3 (low byte first).
    Store(out + x * 4, Rgba((w0 >> 16) & 0xFF, (w0 >> 8) & 0xFF, w0 & 0xFF));
    Store(out + x * 4 + 4, Rgba((w1 >> 8) & 0xFF, w1 & 0xFF, w0 >> 24));
    Store(out + x * 4 + 8, Rgba(w2 & 0xFF, w1 >> 24, (w1 >> 16) & 0xFF));
    Store(out + x * 4 + 12, Rgba(w2 >> 24, (w2 >> 16) & 0xFF, (w2 >> 8) & 0xFF));
  }
  for (; x < width; ++x, row += 3) Store(out + x * 4, Rgba(row[2], row[1], row[0]));
}

#if TESSARO_HAVE_SSSE3
// The same with one byte shuffle per four pixels, for processors with SSSE3.
__attribute__((target("ssse3"))) void Row24Shuffled(const uint8_t* __restrict row,
                                                    uint8_t* __restrict out, size_t width,
                                                    const void* state) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  size_t x = 0;
  // Each load takes 16 bytes for 12: stop while 6 pixels remain.
  for (; x + 6 <= width; x += 4, row += 12) {
    const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i rgba = _mm_or_si128(_mm_shuffle_epi8(bgr, order), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), rgba);
  }
  Row24(row, out + x * 4, width - x, state);
}
#endif

// 32 bits with the plain masks FF0000, FF00, FF: blue, green, red, unused.
void Row32Plain(const uint8_t* __restrict row, uint8_t* __restrict out, size_t width, const void*) {
  for (size_t x = 0; x < width; ++x) {
    const uint32_t p = Load32(row + x * 4);
    Store(out + x * 4, ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | 0xFF000000u);
  }
}

struct TFieldsState {
  TTabledChannel Red, Green, Blue;
};

template <int Bytes>
void RowFields(const uint8_t* row, uint8_t* out, size_t width, const void* state) {
  const auto& s = *static_cast<const TFieldsState*>(state);
  for (size_t x = 0; x < width; ++x) {
    const uint32_t p = Bytes == 2 ? Load16(row + x * 2) : Load32(row + x * 4);
    Store(out + x * 4, Rgba(s.Red.Table[(p & s.Red.Mask) >> s.Red.Shift],
                            s.Green.Table[(p & s.Green.Mask) >> s.Green.Shift],
                            s.Blue.Table[(p & s.Blue.Mask) >> s.Blue.Shift]));
  }
}

// Channels of exactly 8 bits (or none) need no scaling: a mask and a shift each.
struct TShiftState {
  uint32_t RedMask, GreenMask, BlueMask;
  int RedShift, GreenShift, BlueShift;
};

template <int Bytes>
void RowShifted(const uint8_t* __restrict row, uint8_t* __restrict out, size_t width,
                const void* state) {
  const TShiftState s = *static_cast<const TShiftState*>(state);
  for (size_t x = 0; x < width; ++x) {
    const uint32_t p = Bytes == 2 ? Load16(row + x * 2) : Load32(row + x * 4);
    Store(out + x * 4, Rgba((p & s.RedMask) >> s.RedShift, (p & s.GreenMask) >> s.GreenShift,
                            (p & s.BlueMask) >> s.BlueShift));
  }
}

// Narrow channels scaled by multiplying: v * 255 / max equals
// (v * Factor) >> kScaleShift for every v up to max when max * max < 2^24
// (Factor = ceil(255 * 2^24 / max)), and the products fit 32 bits.
constexpr int kScaleShift = 24;
constexpr uint32_t kMaxScaled = 4095;

struct TScaledChannel {
  uint32_t Mask;
  int Shift;
  uint32_t Factor;
};

struct TScaleState {
  TScaledChannel Red, Green, Blue;
};

template <int Bytes>
TESSARO_VECTOR_CLONES void RowScaled(const uint8_t* __restrict row, uint8_t* __restrict out,
                                     size_t width, const void* state) {
  const TScaleState s = *static_cast<const TScaleState*>(state);
  for (size_t x = 0; x < width; ++x) {
    const uint32_t p = Bytes == 2 ? Load16(row + x * 2) : Load32(row + x * 4);
    Store(out + x * 4, Rgba((((p & s.Red.Mask) >> s.Red.Shift) * s.Red.Factor) >> kScaleShift,
                            (((p & s.Green.Mask) >> s.Green.Shift) * s.Green.Factor) >> kScaleShift,
                            (((p & s.Blue.Mask) >> s.Blue.Shift) * s.Blue.Factor) >> kScaleShift));
  }
}

struct TDividedState {
  const TChannel* Red;
  const TChannel* Green;
  const TChannel* Blue;
};

// Channels too wide for a table (or tables larger than the image).
template <int Bytes>
void RowDivided(const uint8_t* row, uint8_t* out, size_t width, const void* state) {
  const auto& s = *static_cast<const TDividedState*>(state);
  for (size_t x = 0; x < width; ++x) {
    const uint32_t p = Bytes == 2 ? Load16(row + x * 2) : Load32(row + x * 4);
    Store(out + x * 4, Rgba(s.Red->Divided(p), s.Green->Divided(p), s.Blue->Divided(p)));
  }
}

}  // namespace

TRaster DibToRaster(const TDibFormat& format, std::span<const uint8_t> rows) {
  const int32_t height = std::abs(format.Height);
  TRaster raster(format.Width, height);
  if (raster.Empty()) return raster;
  const size_t width = static_cast<size_t>(format.Width);
  const TDibRows stored{rows, static_cast<size_t>(RowBytes(format.Width, format.BitCount)),
                        format.Height};

  // Everything the pixel loop needs is settled here, once: the palette as
  // RGBA words (indices past the table give black), the channels' masks,
  // shifts and scales, and the row converter of the bit count.
  TPaletteState palette;
  TFieldsState fields{};
  TDividedState divided{};
  TShiftState shifted{};
  TScaleState scaled{};
  std::array<uint8_t, 1> zeroTable{0};
  std::array<uint32_t, 3> masks{format.RedMask, format.GreenMask, format.BlueMask};
  if (format.Compression != 3) {
    masks = format.BitCount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                  : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
  } else if (masks[0] == 0) {
    masks = DefaultMasks(format.BitCount);
  }
  const size_t pixels = width * static_cast<size_t>(height);
  const TChannel red(masks[0], pixels), green(masks[1], pixels), blue(masks[2], pixels);

  TRowConverter convert = nullptr;
  const void* state = nullptr;
  if (format.BitCount <= 8) {
    palette.Colors.fill(Rgba(0, 0, 0));
    for (size_t i = 0; i < std::min<size_t>(format.ColorTable.size(), 256); ++i) {
      const TColorEntry& e = format.ColorTable[i];
      palette.Colors[i] = Rgba(e[2], e[1], e[0]);
    }
    convert = format.BitCount == 1 ? Row1 : format.BitCount == 4 ? Row4 : Row8;
    state = &palette;
  } else if (format.BitCount == 24) {
    convert = Row24;
#if TESSARO_HAVE_SSSE3
    if (__builtin_cpu_supports("ssse3")) convert = Row24Shuffled;
#endif
  } else if (format.BitCount == 32 && masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF}) {
    convert = Row32Plain;
  } else if (auto plain = [](const TChannel& c) { return c.Max == 0 || c.Max == 255; };
             plain(red) && plain(green) && plain(blue)) {
    shifted = {red.Mask, green.Mask, blue.Mask, red.Shift, green.Shift, blue.Shift};
    convert = format.BitCount == 16 ? RowShifted<2> : RowShifted<4>;
    state = &shifted;
  } else if (red.Max <= kMaxScaled && green.Max <= kMaxScaled && blue.Max <= kMaxScaled) {
    auto scaledChannel = [](const TChannel& c) {
      if (c.Max == 0) return TScaledChannel{0, 0, 0};
      const uint64_t factor = ((uint64_t{255} << kScaleShift) + c.Max - 1) / c.Max;
      return TScaledChannel{c.Mask, c.Shift, static_cast<uint32_t>(factor)};
    };
    scaled = {scaledChannel(red), scaledChannel(green), scaledChannel(blue)};
    convert = format.BitCount == 16 ? RowScaled<2> : RowScaled<4>;
    state = &scaled;
  } else if (red.Tabled() && green.Tabled() && blue.Tabled()) {
    auto tabled = [&](const TChannel& c) {
      return c.Max == 0 ? TTabledChannel{0, 0, zeroTable.data()}
                        : TTabledChannel{c.Mask, c.Shift, c.Table.data()};
    };
    fields = {tabled(red), tabled(green), tabled(blue)};
    convert = format.BitCount == 16 ? RowFields<2> : RowFields<4>;
    state = &fields;
  } else {
    divided = {&red, &green, &blue};
    convert = format.BitCount == 16 ? RowDivided<2> : RowDivided<4>;
    state = &divided;
  }

  // Rows the stored bytes do not reach, or reach only in part, are read as
  // zero bytes from a padded copy; all others straight from the rows.
  std::vector<uint8_t> padded;
  for (int32_t y = 0; y < height; ++y) {
    const std::span<const uint8_t> row = stored.Row(y);
    const uint8_t* from = row.data();
    if (row.size() < stored.RowBytes) {
      padded.assign(stored.RowBytes, 0);
      std::copy(row.begin(), row.end(), padded.begin());
      from = padded.data();
    }
    convert(from, raster.Pixel(0, y), width, state);
  }
  return raster;
}

}  // namespace tessaro::bitmaps
