/*
 * Maps a recorded font face name to a list of families to ask Qt for, and turns text written in
 * the Symbol encoding into Unicode characters. FamiliesFor looks the trimmed, lower-cased name up
 * in a fixed table of known faces. Unknown names fall back on the family and pitch bits of the
 * LOGFONT, with the name itself kept first. IsSymbolFace decides whether a run of text needs
 * SymbolToUnicode applied to each of its characters before it is drawn.
 */
#include "FontFaces.h"

#include <array>
#include <utility>

namespace tessaro::metafiles::player {

namespace {

constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kMono = "Liberation Mono";
// kFallback is appended last by both return paths of FamiliesFor, so every list it returns ends
// with this family.
constexpr const char* kFallback = "DejaVu Sans";

// Face (lower case) -> family. Liberation Sans, Serif and Mono share the
// widths of Arial, Times New Roman and Courier New; Carlito and Caladea those
// of Calibri and Cambria. DejaVu Sans (Bitstream Vera's widths) is the
// nearest to Verdana; its condensed face to Tahoma.
constexpr std::array<std::pair<const char*, const char*>, 34> kFaces = {{
    {"arial", kSans},
    {"helvetica", kSans},
    {"arial unicode ms", kSans},
    {"ms sans serif", kSans},
    {"microsoft sans serif", kSans},
    {"sans serif", kSans},
    {"swiss", kSans},
    {"arial narrow", "Liberation Sans Narrow"},
    {"arial black", kSans},
    {"times new roman", kSerif},
    {"times", kSerif},
    {"tms rmn", kSerif},
    {"ms serif", kSerif},
    {"roman", kSerif},
    {"serif", kSerif},
    {"courier new", kMono},
    {"courier", kMono},
    {"lucida console", kMono},
    {"consolas", kMono},
    {"fixedsys", kMono},
    {"terminal", kMono},
    {"system", kSans},
    {"modern", kMono},
    {"calibri", "Carlito"},
    {"cambria", "Caladea"},
    {"georgia", "DejaVu Serif"},
    {"book antiqua", kSerif},
    {"garamond", kSerif},
    {"verdana", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans Condensed"},
    {"segoe ui", "DejaVu Sans"},
    {"trebuchet ms", "DejaVu Sans"},
    {"symbol", "DejaVu Sans"},
    {"wingdings", "DejaVu Sans"},
}};

// The Symbol encoding's codes 0x41..0x7A as Greek letters (others as ASCII).
constexpr char16_t kSymbolLetters[] = {
    u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393', u'\u0397',
    u'\u0399', u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F', u'\u03A0',
    u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9', u'\u039E',
    u'\u03A8', u'\u0396', u'[',      u'\u2234', u']',      u'\u22A5', u'_',      u'\u203E',
    u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3', u'\u03B7',
    u'\u03B9', u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF', u'\u03C0',
    u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9', u'\u03BE',
    u'\u03C8', u'\u03B6'};

}  // namespace

QStringList FamiliesFor(const QString& face, uint8_t pitchAndFamily) {
  // Lookup ignores case and surrounding spaces, and the first table entry that matches wins. For
  // example, " Arial " becomes "arial" and yields {Liberation Sans, DejaVu Sans}.
  const QString key = face.trimmed().toLower();
  for (const auto& [name, family] : kFaces)
    if (key == QLatin1String(name))
      return {QString::fromLatin1(family), QString::fromLatin1(kFallback)};
  // Unknown faces: the family bits of the LOGFONT, as the platform's font
  // mapper uses them; without them a sans-serif.
  const uint8_t family = pitchAndFamily & 0xF0;
  // The family bits are the high nibble and the pitch bits the low two. The monospace test comes
  // after the serif test, so fixed pitch overrides a roman family. For example, 0x11 gives family
  // 0x10 and pitch 1, and so Liberation Mono.
  const uint8_t pitch = pitchAndFamily & 0x03;
  QString chosen = QString::fromLatin1(kSans);
  if (family == 0x10) chosen = QString::fromLatin1(kSerif);               // FF_ROMAN
  if (family == 0x30 || pitch == 1) chosen = QString::fromLatin1(kMono);  // FF_MODERN, FIXED_PITCH
  QStringList families;
  // An unknown face keeps its own name first, so an installed font of that name is used when
  // present. An empty or blank name is left out. A face "Foo" with family 0x10 gives {Foo,
  // Liberation Serif, DejaVu Sans}.
  if (!face.trimmed().isEmpty()) families << face.trimmed();
  families << chosen << QString::fromLatin1(kFallback);
  return families;
}

bool IsSymbolFace(const QString& face, uint8_t charSet) {
  // Character set 2 marks symbol text whatever the face is called. Otherwise only the face name
  // "symbol", in any case and with spaces trimmed, counts.
  return charSet == 2 || face.trimmed().compare(QLatin1String("symbol"), Qt::CaseInsensitive) == 0;
}

char16_t SymbolToUnicode(char16_t code) {
  // Codes in the private-use block are moved down to their single-byte value first, so 0xF041 is
  // handled exactly like 0x41.
  if (code >= 0xF020 && code <= 0xF0FF) code = static_cast<char16_t>(code - 0xF000);
  // The table has 58 entries, one for each code from 0x41 to 0x7A, indexed by code minus 0x41. For
  // example, 0x61 reads entry 32.
  if (code >= 0x41 && code <= 0x7A) return kSymbolLetters[code - 0x41];
  // Codes outside the table and outside these cases, such as digits and spaces, are returned
  // unchanged.
  switch (code) {
    case 0x22:
      return u'\u2200';
    case 0x24:
      return u'\u2203';
    case 0x27:
      return u'\u220B';
    case 0x2A:
      return u'\u2217';
    case 0x2D:
      return u'\u2212';
    case 0x40:
      return u'\u2245';
    case 0xA3:
      return u'\u2264';
    case 0xA5:
      return u'\u221E';
    case 0xB1:
      return u'\u00B1';
    case 0xB3:
      return u'\u2265';
    case 0xB4:
      return u'\u00D7';
    case 0xB6:
      return u'\u2202';
    case 0xB7:
      return u'\u2022';
    case 0xB8:
      return u'\u00F7';
    case 0xB9:
      return u'\u2260';
    case 0xBA:
      return u'\u2261';
    case 0xBB:
      return u'\u2248';
    case 0xC5:
      return u'\u2295';
    case 0xD1:
      return u'\u2207';
    case 0xD5:
      return u'\u220F';
    case 0xD6:
      return u'\u221A';
    case 0xE5:
      return u'\u2211';
    case 0xF2:
      return u'\u222B';
    case 0xAE:
      return u'\u2192';
    case 0xAC:
      return u'\u2190';
    case 0xAD:
      return u'\u2191';
    case 0xAF:
      return u'\u2193';
    case 0xB0:
      return u'\u00B0';
    default:
      return code;
  }
}

}  // namespace tessaro::metafiles::player
