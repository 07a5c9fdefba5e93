// Little-endian integers read from a byte view that the caller has already
// checked to hold them: the fields of BMP, ICO and metafile headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaro {

inline uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace tessaro
