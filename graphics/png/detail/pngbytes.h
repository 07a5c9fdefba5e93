// Big-endian numbers and chunk CRCs of PNG datastreams.
#pragma once

#include <zlib.h>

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

// CRC-32 of a chunk's name and data.
inline uint32_t ChunkCrc(const char* name, const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name), 4);
  // zlib takes at most 4 GiB - 1 a call; chunk data never comes near that in
  // one piece, but feed it in parts all the same.
  while (size > 0) {
    uInt part = size > 0x40000000 ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, part);
    data += part;
    size -= part;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace tessaro::png
