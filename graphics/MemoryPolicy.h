// The one memory policy every decoder of outside bytes follows.
//
// A payload may describe far more than it holds: a bitmap header can promise
// 65535x65535 pixels in a few bytes, a deflate stream can expand a thousand
// times, a metafile can report a frame of millions of pixels. A decoder
// allocates only what the bytes it was given can justify, checked before the
// allocation; what exceeds the budget is refused with EOutOfMemory
// ("Out of memory"), exactly like a real exhaustion of memory, so the user sees
// the same message either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro::memory {

// Allowance every decoder has beyond what its bytes justify: small headers
// with short data (a 1x1000 bitmap whose rows were cut off) stay readable.
inline constexpr uint64_t kSlackBytes = uint64_t{1} << 20;

// Uncompressed pixel rows may be at most this many times the bytes that fill
// them (a file cut short keeps its missing rows at 0).
inline constexpr uint64_t kPlainExpansion = 2;
// Run-length codes legitimately expand: a 2-byte code fills 255 pixels.
inline constexpr uint64_t kRunLengthExpansion = 128;

// Compressed text (PNG zTXt, iTXt) is cut off at this many bytes.
inline constexpr size_t kMaxTextBytes = size_t{1} << 20;

// Decoded rows are held in blocks of at most this size, allocated only when a
// row of the block is first written.
inline constexpr size_t kRowBlockBytes = size_t{16} << 20;

// Pictures that are drawn rather than decoded (metafiles) draw into at most
// this many pixels: one that reports more is drawn scaled down to fit.
inline constexpr uint64_t kMaxDrawnPixels = uint64_t{2048} * 2048;

// True when `wanted` bytes may be allocated for a decode that was given
// `sourceBytes` bytes which expand by at most `expansion` times.
constexpr bool Justified(uint64_t wanted, uint64_t sourceBytes, uint64_t expansion) {
  return wanted <= sourceBytes * expansion + kSlackBytes;
}

}  // namespace tessaro::memory
