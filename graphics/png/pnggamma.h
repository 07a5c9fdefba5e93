// Gamma tables of a PNG image: forward (file samples to display) and inverse
// (display back to file samples), 256 entries each.
#pragma once

#include <array>
#include <cstdint>

namespace tessaro::png {

using TGammaTable = std::array<uint8_t, 256>;

TGammaTable IdentityGammaTable();
bool IsIdentity(const TGammaTable& table);

// Rebuilds both tables for a gAMA value V (gamma × 100000, not 0):
// e = 1 / (V / 100000 × 2.2); forward[i] = 255 × (i / 255)^e rounded half to
// even; inverse[forward[i]] = i, the last i winning; entries no i reaches keep
// their identity value.
void BuildGammaTables(uint32_t value, TGammaTable& forward, TGammaTable& inverse);

}  // namespace tessaro::png
