// The graphics service behind metafiles: recognising and checking enhanced
// metafiles and Windows-metafile records, the placeable header's checksum,
// and the rounded scaling used for metafile sizes.
#pragma once

#include <cstdint>
#include <span>

#include "Raster.h"

namespace tessaro::metafiles {

inline constexpr uint32_t kEnhancedSignature = 0x464D4520;  // " EMF"
inline constexpr size_t kEnhancedPrefix = 100;  // bytes read before the total size is known
inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr size_t kPlaceableHeaderSize = 22;

struct TEnhancedHeader {
  int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;  // hundredths of a mm
  uint32_t TotalSize = 0;
  int32_t RefPixelsCx = 0, RefPixelsCy = 0;
  int32_t RefMillimetresCx = 0, RefMillimetresCy = 0;
};

// More than 100 bytes, record type 1 first and the " EMF" signature at offset 40.
bool LooksEnhanced(std::span<const uint8_t> bytes);
// The used fields of an enhanced metafile's header; `bytes` holds at least 100 bytes.
TEnhancedHeader ReadEnhancedHeader(std::span<const uint8_t> bytes);
// Whether an enhanced metafile's header and record chain are consistent: the
// header record's size is at least 88, a multiple of 4 and within the total;
// every record's size is a multiple of 4, at least 8 and within the total; the
// chain covers the total exactly and its last record is EMR_EOF.
bool ValidEnhanced(std::span<const uint8_t> bytes);
// Whether Windows-metafile records are consistent: an 18-byte header of type
// 1 or 2, header size 9 words, version 0x0100 or 0x0300 and a size of at
// least 9 words; then records of at least 3 words each within the bytes,
// ending with the end-of-file record (function 0).
bool ValidWindowsRecords(std::span<const uint8_t> records);
// The exclusive-or of the ten 16-bit words at the start of a placeable header.
uint16_t PlaceableChecksum(std::span<const uint8_t> header);

// a * b / c with the product in 64 bits, rounded to the nearest integer (half
// away from zero); -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int64_t a, int64_t b, int64_t c);

// The drawing service: a player turns a metafile's bytes into pixels. The
// format code here knows no drawing library; a player library installs itself
// with SetMetafilePlayer at start-up, and without one metafiles draw as a
// plain frame.
enum class TMetafileKind { Enhanced, Windows };

struct TPlayRequest {
  // The whole enhanced metafile, or the Windows-metafile records that
  // followed the placeable header.
  std::span<const uint8_t> Bytes;
  TMetafileKind Kind = TMetafileKind::Enhanced;
  // The raster to draw into; the metafile's frame (enhanced) or placeable box
  // (Windows) is mapped onto all of it.
  int32_t Width = 0;
  int32_t Height = 0;
  // The placeable box in the records' logical units (Windows only).
  int32_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
};

// Draws the request into a Width x Height raster; never throws for bad records
// (drawing stops at the first record that does not fit its bytes).
using TMetafilePlayer = TRaster (*)(const TPlayRequest& request);

// Installs the player (nullptr removes it); returns the previous one.
TMetafilePlayer SetMetafilePlayer(TMetafilePlayer player);
TMetafilePlayer CurrentMetafilePlayer();

}  // namespace tessaro::metafiles
