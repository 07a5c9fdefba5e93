// The pieces of the component stream that the writer and the reader share:
// the colour identifiers of TColor, ASCII case-blind comparison and the rule
// for component names.
#include "ComponentStream.h"

#include "Exception.h"

namespace tessaro {

namespace {

// The high bit marks a system colour: each system entry below adds its index to it, so clScrollBar
// is the most negative int32 value.
constexpr int32_t kSystemColor = static_cast<int32_t>(0x80000000u);

// Only A to Z are folded; every other byte, including Windows-1250 letters above 0x7F, compares as
// it stands.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A digit may follow but never begin an identifier, and only ASCII letters count.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Built on first call and kept for the process: 16 plain colours whose low byte is red (0x0000FF
// is clRed), 25 system colours and clNone, 42 in all. Both lookups scan it linearly.
const std::vector<TIdentMapEntry>& ColorIdents() {
  static const std::vector<TIdentMapEntry> table = {
      {0x000000, "clBlack"},
      {0x000080, "clMaroon"},
      {0x008000, "clGreen"},
      {0x008080, "clOlive"},
      {0x800000, "clNavy"},
      {0x800080, "clPurple"},
      {0x808000, "clTeal"},
      {0x808080, "clGray"},
      {0xC0C0C0, "clSilver"},
      {0x0000FF, "clRed"},
      {0x00FF00, "clLime"},
      {0x00FFFF, "clYellow"},
      {0xFF0000, "clBlue"},
      {0xFF00FF, "clFuchsia"},
      {0xFFFF00, "clAqua"},
      {0xFFFFFF, "clWhite"},
      {kSystemColor + 0, "clScrollBar"},
      {kSystemColor + 1, "clBackground"},
      {kSystemColor + 2, "clActiveCaption"},
      {kSystemColor + 3, "clInactiveCaption"},
      {kSystemColor + 4, "clMenu"},
      {kSystemColor + 5, "clWindow"},
      {kSystemColor + 6, "clWindowFrame"},
      {kSystemColor + 7, "clMenuText"},
      {kSystemColor + 8, "clWindowText"},
      {kSystemColor + 9, "clCaptionText"},
      {kSystemColor + 10, "clActiveBorder"},
      {kSystemColor + 11, "clInactiveBorder"},
      {kSystemColor + 12, "clAppWorkSpace"},
      {kSystemColor + 13, "clHighlight"},
      {kSystemColor + 14, "clHighlightText"},
      {kSystemColor + 15, "clBtnFace"},
      {kSystemColor + 16, "clBtnShadow"},
      {kSystemColor + 17, "clGrayText"},
      {kSystemColor + 18, "clBtnText"},
      {kSystemColor + 19, "clInactiveCaptionText"},
      {kSystemColor + 20, "clBtnHighlight"},
      {kSystemColor + 21, "cl3DDkShadow"},
      {kSystemColor + 22, "cl3DLight"},
      {kSystemColor + 23, "clInfoText"},
      {kSystemColor + 24, "clInfoBk"},
      {0x1FFFFFFF, "clNone"},
  };
  return table;
}

// No two entries share a value, so at most one entry can match.
std::optional<std::string> ColorToIdent(int32_t color) {
  for (const TIdentMapEntry& entry : ColorIdents())
    if (entry.Value == color) return std::string(entry.Name);
  return std::nullopt;
}

// Matching ignores ASCII case, so "CLRED" gives 0x0000FF.
std::optional<int32_t> IdentToColor(const std::string& name) {
  for (const TIdentMapEntry& entry : ColorIdents())
    if (SameTextAscii(entry.Name, name)) return entry.Value;
  return std::nullopt;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  // Texts of different lengths never match, and two empty texts do.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void ValidateComponentName(const std::string& name) {
  // An empty name passes; "_a1" passes, while "1a" and "a-b" fail.
  if (name.empty()) return;
  bool valid = IsIdentStart(name[0]);
  for (size_t i = 1; valid && i < name.size(); ++i) valid = IsIdentPart(name[i]);
  if (!valid) throw EComponentError("''" + name + "'' is not a valid component name");
}

const std::vector<TExtraProperty>& TStreamObject::ExtraProperties() const {
  // One shared empty vector for every class without extra properties, so the returned reference
  // stays valid for the program's life.
  static const std::vector<TExtraProperty> none;
  return none;
}

}  // namespace tessaro
