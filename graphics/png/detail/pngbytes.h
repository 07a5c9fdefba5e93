// Big-endian numbers and chunk CRCs of PNG datastreams.
#pragma once

#include <isa-l/crc.h>

#include <cstddef>
#include <cstdint>

namespace tessaro::png {

inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// CRC-32 of a chunk's name and data (the CRC of the PNG format, which is
// zlib's and gzip's; ISA-L computes it several times faster than zlib).
inline uint32_t ChunkCrc(const char* name, const uint8_t* data, size_t size) {
  const uint32_t crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(name), 4);
  return crc32_gzip_refl(crc, data, size);
}

}  // namespace tessaro::png
