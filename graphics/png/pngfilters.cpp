#include "detail/pngfilters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaro::png {

namespace {

// Sub: each byte adds the byte one pixel to its left. For 3- and 4-byte
// pixels the whole pixel is added at once, carrying the previous pixel in a
// register, which is the hot loop of decoding truecolour images.
void UndoSub(uint8_t* row, size_t n, size_t bpp) {
  if (n <= bpp) return;
#if defined(__SSE2__)
  if (bpp == 4 || bpp == 3) {
    __m128i last = _mm_setzero_si128();
    size_t i = 0;
    // Four bytes are loaded for each pixel; with 3-byte pixels the fourth
    // belongs to the next pixel, its lane adds 0 and only three bytes are
    // written back (a write overlapping the next pixel's load would stall it).
    const __m128i keep = bpp == 4 ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += bpp) {
      int32_t word;
      std::memcpy(&word, row + i, 4);
      __m128i cur = _mm_add_epi8(_mm_cvtsi32_si128(word), _mm_and_si128(last, keep));
      word = _mm_cvtsi128_si32(cur);
      if (bpp == 4) {
        std::memcpy(row + i, &word, 4);
      } else {
        std::memcpy(row + i, &word, 3);
      }
      last = cur;
    }
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    return;
  }
  if (bpp == 1 || bpp == 2) {
    // Sixteen bytes at a time as a running sum: within the block each byte
    // (or 16-bit pair) adds all before it in log steps, then the block adds
    // the last pixel of the block before, kept in every lane of `carry`.
    __m128i carry = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      if (bpp == 1) x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
      x = _mm_add_epi8(x, carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
      // The last byte (bpp 1) or last two bytes (bpp 2) into every lane.
      const __m128i high = bpp == 1 ? _mm_unpackhi_epi8(x, x) : x;
      carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(high, 0xFF), 0xFF);
    }
    for (i = i == 0 ? bpp : i; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    return;
  }
  if (bpp == 8 || bpp == 6) {
    // 16-bit truecolour (with alpha): eight bytes at a time, the same way.
    __m128i last = _mm_setzero_si128();
    const __m128i keep = bpp == 8 ? _mm_set1_epi64x(-1) : _mm_set1_epi64x(0x0000FFFFFFFFFFFF);
    size_t i = 0;
    for (; i + 8 <= n; i += bpp) {
      __m128i cur = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)),
                                 _mm_and_si128(last, keep));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), cur);
      last = cur;
    }
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    return;
  }
#endif
  for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

void UndoUp(uint8_t* row, const uint8_t* prior, size_t n) {
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

#if defined(__SSE2__)
// A pixel's bytes as the low 32 bits of a vector, and back. A 3-byte pixel
// is read as four bytes where the row has a fourth (the lane is ignored) and
// always written as three.
inline __m128i LoadPixel(const uint8_t* p, size_t bpp, bool fourth) {
  int32_t word = 0;
  if (bpp == 4 || fourth) {
    std::memcpy(&word, p, 4);
  } else {
    std::memcpy(&word, p, 3);
  }
  return _mm_cvtsi32_si128(word);
}

inline void StorePixel(uint8_t* p, __m128i v, size_t bpp) {
  const int32_t word = _mm_cvtsi128_si32(v);
  if (bpp == 4) {
    std::memcpy(p, &word, 4);
  } else {
    std::memcpy(p, &word, 3);
  }
}
#endif

void UndoAverage(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
  size_t first = bpp < n ? bpp : n;
  for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
  for (size_t i = bpp; i < n; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
  }
}

inline uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

void UndoPaeth(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
#if defined(__SSE2__)
  if ((bpp == 3 || bpp == 4) && n % bpp == 0) {
    // A pixel at a time, its samples in 16-bit lanes: with a = left,
    // b = above, c = above left, the distances of a + b - c to a, b and c
    // are |b - c|, |a - c| and |a + b - 2c|; the nearest wins, a before b
    // before c.
    const __m128i zero = _mm_setzero_si128();
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    auto pick = [](__m128i mask, __m128i yes, __m128i no) {
      return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += bpp) {
      const bool fourth = i + 4 <= n;
      const __m128i b = _mm_unpacklo_epi8(LoadPixel(prior + i, bpp, fourth), zero);
      const __m128i toA = _mm_sub_epi16(b, c), toB = _mm_sub_epi16(a, c);
      const __m128i pa = abs16(toA), pb = abs16(toB), pc = abs16(_mm_add_epi16(toA, toB));
      const __m128i nearest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
      const __m128i predictor =
          pick(_mm_cmpeq_epi16(nearest, pa), a, pick(_mm_cmpeq_epi16(nearest, pb), b, c));
      const __m128i out =
          _mm_add_epi8(LoadPixel(row + i, bpp, fourth), _mm_packus_epi16(predictor, zero));
      StorePixel(row + i, out, bpp);
      a = _mm_unpacklo_epi8(out, zero);
      c = b;
    }
    return;
  }
#endif
  size_t first = bpp < n ? bpp : n;
  for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
  for (size_t i = bpp; i < n; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
  }
}

}  // namespace

void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
  switch (type) {
    case 1:
      UndoSub(row, n, bpp);
      break;
    case 2:
      UndoUp(row, prior, n);
      break;
    case 3:
      UndoAverage(row, prior, n, bpp);
      break;
    case 4:
      UndoPaeth(row, prior, n, bpp);
      break;
    default:
      break;
  }
}

void SubFilterRow(const uint8_t* raw, uint8_t* out, size_t n, size_t bpp) {
  size_t first = bpp < n ? bpp : n;
  std::memcpy(out, raw, first);
  for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(raw[i] - raw[i - bpp]);
}

}  // namespace tessaro::png
