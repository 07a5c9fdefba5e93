// The forward gamma table of a PNG image: file samples to display, 256
// entries. Held samples stay as read; drawing passes them through the table.
#pragma once

#include <array>
#include <cstdint>

namespace tessaro::png {

using TGammaTable = std::array<uint8_t, 256>;

TGammaTable IdentityGammaTable();
bool IsIdentity(const TGammaTable& table);

// The table for a gAMA value V (gamma × 100000, not 0): e = 1 / (V / 100000 ×
// 2.2); entry i = 255 × (i / 255)^e rounded half to even.
TGammaTable BuildGammaTable(uint32_t value);

}  // namespace tessaro::png
