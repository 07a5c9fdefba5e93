// The command line of one oiltool command: its operands and options, and the
// parsers for the values options and operands carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessaro::oiltool {

struct TArguments {
  std::vector<std::string> Operands;
  // Options given, by name ("--tile"), with their values.
  std::map<std::string, std::string> Options;

  bool Has(const std::string& option) const { return Options.count(option) != 0; }
};

// True when `args` asks for help: "--help" or "-h" before any "--".
bool WantsHelp(const std::vector<std::string>& args);

// Splits `args` into operands and the options named in `valueOptions`, each
// taking a value as the next argument or after "=", and in `flagOptions`,
// which take none (their value is empty). "--" ends the options; a lone "-"
// and a negative number are operands. Raises EUsageError for an unknown
// option, a missing value, a value given to a flag or an option given twice.
TArguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                          const std::set<std::string>& valueOptions,
                          const std::set<std::string>& flagOptions = {});

// Raises EUsageError unless the operand count lies within [least, most].
void RequireOperands(const std::string& command, const TArguments& arguments, size_t least,
                     size_t most);

// Raises EUsageError unless `path` ends in ".png" (any letter case): the one
// format the drawing commands write.
void RequirePngName(const std::string& command, const std::string& path);

struct TTileSize {
  int32_t Width;
  int32_t Height;
};
// "WxH", two positive decimal numbers; raises EUsageError otherwise.
TTileSize ParseTileSize(const std::string& text);

// A colour identifier such as "clFuchsia" (any letter case), a signed decimal
// number, or "0x" and up to eight hexadecimal digits taken as the colour's
// 32 bits; raises EUsageError otherwise.
int32_t ParseColor(const std::string& text);

// ParseColor's value for an item's TransparentColor: also raises EUsageError,
// naming the value, for -2147483648 (clScrollBar, 0x80000000), the property's
// default, which the file never stores, so that the item would read back black.
int32_t ParseStorableColor(const std::string& text);

// A decimal item index (range checks are the list's); raises EUsageError
// when the text is no 32-bit number.
int32_t ParseIndex(const std::string& text);

}  // namespace tessaro::oiltool
