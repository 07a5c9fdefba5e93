/*
 * Checks the byte layout of enhanced metafiles and Windows-metafile record chains, reads the
 * header fields the drawing code uses, and computes the placeable checksum and a rounded a*b/c.
 * The validators walk a record chain by its own size fields and read nothing outside the span they
 * are given. The only state is the installed player: one file-level pointer that SetMetafilePlayer
 * swaps and CurrentMetafilePlayer reads, with no synchronisation between them.
 */
#include "MetafileService.h"

#include <limits>

#include "LittleEndian.h"

namespace tessaro::metafiles {

namespace {

// The header record must open an enhanced chain, and the EOF record must close it.
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
// The fixed part of the enhanced header record; ValidEnhanced rejects any smaller declared header
// size.
constexpr uint32_t kMinEnhancedHeader = 88;
// The Windows-metafile header is 9 words, and the first record starts right after it.
constexpr size_t kWindowsHeaderSize = 18;

// Null means no player is installed.
TMetafilePlayer installedPlayer = nullptr;

}  // namespace

bool LooksEnhanced(std::span<const uint8_t> bytes) {
  // Requiring strictly more than the 100-byte prefix keeps the reads at offsets 0 and 40 inside
  // the bytes.
  return bytes.size() > kEnhancedPrefix && Le32(bytes, 0) == kEmrHeader &&
         Le32(bytes, 40) == kEnhancedSignature;
}

// Reads fixed offsets with no bounds check; the last read ends at byte 88, so the span must hold
// at least that many bytes.
TEnhancedHeader ReadEnhancedHeader(std::span<const uint8_t> bytes) {
  TEnhancedHeader h;
  h.FrameLeft = static_cast<int32_t>(Le32(bytes, 24));
  h.FrameTop = static_cast<int32_t>(Le32(bytes, 28));
  h.FrameRight = static_cast<int32_t>(Le32(bytes, 32));
  h.FrameBottom = static_cast<int32_t>(Le32(bytes, 36));
  h.TotalSize = Le32(bytes, 48);
  h.RefPixelsCx = static_cast<int32_t>(Le32(bytes, 72));
  h.RefPixelsCy = static_cast<int32_t>(Le32(bytes, 76));
  h.RefMillimetresCx = static_cast<int32_t>(Le32(bytes, 80));
  h.RefMillimetresCy = static_cast<int32_t>(Le32(bytes, 84));
  return h;
}

bool ValidEnhanced(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEnhancedPrefix || Le32(bytes, 0) != kEmrHeader) return false;
  const uint32_t headerSize = Le32(bytes, 4);
  if (headerSize < kMinEnhancedHeader || headerSize % 4 != 0 || headerSize > bytes.size())
    return false;
  // The walk starts at offset 0, so the header record is the first link of the chain; each step
  // needs 8 bytes for its type and size.
  size_t at = 0;
  uint32_t lastType = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return false;
    lastType = Le32(bytes, at);
    const uint32_t size = Le32(bytes, at + 4);
    // A size below 8 would not move past its own type and size, and the multiple-of-4 rule keeps
    // later reads aligned; comparing with the remaining bytes keeps at + size within the total.
    if (size < 8 || size % 4 != 0 || size > bytes.size() - at) return false;
    at += size;
    if (lastType == kEmrEof) break;
  }
  // Stopping at EOF with bytes left over fails the at test: a 100-byte header plus a 20-byte EOF
  // passes in 120 bytes and fails in 124.
  return lastType == kEmrEof && at == bytes.size();
}

bool ValidWindowsRecords(std::span<const uint8_t> records) {
  if (records.size() < kWindowsHeaderSize) return false;
  const uint16_t type = Le16(records, 0);
  const uint16_t headerWords = Le16(records, 2);
  const uint16_t version = Le16(records, 4);
  // The size field counts 16-bit words; doubling in 64 bits cannot overflow, even for 0xFFFFFFFF
  // words.
  const uint64_t totalBytes = uint64_t{Le32(records, 6)} * 2;
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    return false;
  // Some writers count the placeable header in the size, so the size is not
  // held against the bytes; the record chain is.
  if (totalBytes < kWindowsHeaderSize) return false;
  const size_t end = records.size();
  size_t at = kWindowsHeaderSize;
  // Each record needs 6 bytes: a 32-bit word count and a 16-bit function.
  while (end - at >= 6) {
    const uint64_t size = uint64_t{Le32(records, at)} * 2;
    const uint16_t function = Le16(records, at + 4);
    // A record shorter than 3 words could not hold its own size and function; a record that runs
    // past the end fails the whole chain.
    if (size < 6 || size > end - at) return false;
    at += static_cast<size_t>(size);
    // Reaching function 0 succeeds even if bytes follow it.
    if (function == 0) return true;
  }
  // Running out of bytes before the end-of-file record fails.
  return false;
}

uint16_t PlaceableChecksum(std::span<const uint8_t> header) {
  uint16_t sum = 0;
  // Reads the words at offsets 0 through 18, so the header must hold at least 20 bytes.
  for (size_t i = 0; i < 10; ++i) sum ^= Le16(header, i * 2);
  return sum;
}

int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // The product is taken in 128 bits, so any two 64-bit inputs multiply without overflow.
  const __int128 product = static_cast<__int128>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const unsigned __int128 magnitude = product < 0 ? -product : product;
  const unsigned __int128 divisor = c < 0 ? -static_cast<__int128>(c) : c;
  // Rounds by adding half the divisor to the magnitude: for 7 * 3 / 2, (21 + 1) / 2 = 11, and -21
  // / 2 gives -11.
  const unsigned __int128 quotient = (magnitude + divisor / 2) / divisor;
  // The negative limit is one larger, so a result of -2147483648 still fits.
  if (quotient >
      static_cast<unsigned __int128>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0))
    return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient))
                  : static_cast<int32_t>(quotient);
}

// Returning the old pointer lets a caller put it back.
TMetafilePlayer SetMetafilePlayer(TMetafilePlayer player) {
  const TMetafilePlayer previous = installedPlayer;
  installedPlayer = player;
  return previous;
}

TMetafilePlayer CurrentMetafilePlayer() { return installedPlayer; }

}  // namespace tessaro::metafiles
