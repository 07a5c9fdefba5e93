/*
 * Builds 256-entry gamma lookup tables: the identity table, a test for it, and the forward table
 * for a gAMA value.
 */
#include "detail/pnggamma.h"

#include <cmath>

namespace tessaro::png {

TGammaTable IdentityGammaTable() {
  TGammaTable table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

bool IsIdentity(const TGammaTable& table) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

TGammaTable BuildGammaTable(uint32_t value) {
  const double g = value / 100000.0;
  // For the value 45455, g × 2.2 ≈ 1.00001, so e ≈ 1 and the table is close to identity.
  const double e = 1.0 / (g * 2.2);
  TGammaTable forward{};
  for (int i = 0; i < 256; ++i) {
    // std::nearbyint under the default rounding mode rounds halves to even.
    double t = std::nearbyint(255.0 * std::pow(i / 255.0, e));
    if (t < 0) t = 0;
    if (t > 255) t = 255;
    forward[i] = static_cast<uint8_t>(t);
  }
  return forward;
}

}  // namespace tessaro::png
