// Windows font face names mapped to families installed on this machine with
// the same character widths (Liberation, Carlito, Caladea) or, where no
// metric-compatible family exists, the closest look-alike.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace tessaro::metafiles::player {

// The families to ask for, best first, for a face name and the LOGFONT's
// pitch-and-family byte (used only for faces the table does not know).
QStringList FamiliesFor(const QString& face, uint8_t pitchAndFamily);

// Whether text in this face uses the Symbol font's private encoding, whose
// letters are Greek and whose other codes are mathematical signs.
bool IsSymbolFace(const QString& face, uint8_t charSet);

// One character code of the Symbol encoding (0x20..0xFF, or the same codes in
// the private-use block at U+F020) as the Unicode character it shows.
char16_t SymbolToUnicode(char16_t code);

}  // namespace tessaro::metafiles::player
