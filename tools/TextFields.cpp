/*
 * Converts the Windows-1250 text to UTF-8, then escapes tab, newline and backslash character by
 * character, so that a field cannot split a line and a literal backslash cannot be read as an
 * escape.
 */
#include "TextFields.h"

#include "Cp1250.h"

namespace tessaro::oiltool {

std::string OutputField(const std::string& cp1250) {
  const std::string text = Cp1250ToUtf8(cp1250);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tessaro::oiltool
