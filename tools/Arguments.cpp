/*
 * Turns one command's arguments into operands and options, then converts option and operand text
 * into tile sizes, colours and indexes. ParseArguments runs first, and the Require and Parse
 * functions then check what it collected. Every refusal is an EUsageError. Through Usage it
 * carries the command's name and a pointer to that command's help; the parsers name the rejected
 * text.
 */
#include "Arguments.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>

#include "ComponentStream.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

[[noreturn]] void Usage(const std::string& command, const std::string& what) {
  throw EUsageError(command + ": " + what + " (see 'oiltool " + command + " --help')");
}

// The whole of `text` as a number of type T in base `base`.
template <typename T>
bool ParseWhole(const std::string& text, T& value, int base = 10) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars takes no leading '+', so one is skipped here. "+12" gives 12, while "+-5" is
  // refused rather than read as -5.
  if (*first == '+' && ++first != last && *first == '-') return false;
  auto [end, error] = std::from_chars(first, last, value, base);
  // Only the whole text counts. "12a" stops at 'a' so end != last, a value out of T's range gives
  // result_out_of_range, and a lone "+" leaves an empty range.
  return error == std::errc() && end == last && first != last;
}

}  // namespace

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Arguments after "--" are operands, so a "-h" there asks for nothing.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

TArguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                          const std::set<std::string>& valueOptions,
                          const std::set<std::string>& flagOptions) {
  TArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and negative numbers ("-1") are operands.
    const bool isOption = arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
    if (optionsEnded || !isOption) {
      parsed.Operands.push_back(arg);
      continue;
    }
    // "--" passes the isOption test because its second character is no digit, so it is caught here
    // before it can be taken for an option name.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // For "--tile=32x16" the name is "--tile" and the value "32x16". With no '=', npos makes
    // substr take the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool flag = flagOptions.count(name) != 0;
    if (!flag && !valueOptions.count(name)) Usage(command, "unknown option " + arg);
    if (parsed.Has(name)) Usage(command, "option " + name + " given twice");
    if (flag) {
      if (equals != std::string::npos) Usage(command, "option " + name + " takes no value");
      parsed.Options[name] = "";
      continue;
    }
    if (equals != std::string::npos) {
      parsed.Options[name] = arg.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) Usage(command, "option " + name + " needs a value");
      // The next argument becomes the value whatever it looks like, so "--name -x" sets the name
      // to "-x".
      parsed.Options[name] = args[++i];
    }
  }
  return parsed;
}

void RequireOperands(const std::string& command, const TArguments& arguments, size_t least,
                     size_t most) {
  const size_t count = arguments.Operands.size();
  if (count < least) Usage(command, "missing arguments");
  if (count > most) Usage(command, "too many arguments");
}

void RequirePngName(const std::string& command, const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  const bool png = extension.size() == 4 && extension[0] == '.' &&
                   std::tolower(static_cast<unsigned char>(extension[1])) == 'p' &&
                   std::tolower(static_cast<unsigned char>(extension[2])) == 'n' &&
                   std::tolower(static_cast<unsigned char>(extension[3])) == 'g';
  if (!png) Usage(command, "the output is written as PNG and its name must end in .png: " + path);
}

TTileSize ParseTileSize(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  TTileSize size{};
  // For "32x16" x is 2, giving Width 32 and Height 16. "0x16" parses but fails the positive check,
  // and text with no 'x' fails at once.
  if (x == std::string::npos || !ParseWhole(text.substr(0, x), size.Width) ||
      !ParseWhole(text.substr(x + 1), size.Height) || size.Width <= 0 || size.Height <= 0)
    throw EUsageError("invalid tile size: " + text + " (expected WxH, e.g. 32x16)");
  return size;
}

int32_t ParseColor(const std::string& text) {
  if (auto named = IdentToColor(text)) return *named;
  // A size of at most 10 allows eight hex digits. Signs are refused here because ParseWhole would
  // accept a '+'. The cast reads the 32 bits as signed, so "0x80000000" gives -2147483648.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t bits = 0;
    if (text.size() <= 10 && text[2] != '+' && text[2] != '-' &&
        ParseWhole(text.substr(2), bits, 16))
      return static_cast<int32_t>(bits);
  } else {
    // "0x" alone has size 2 and lands here, where the '0' parses but the 'x' is left over, so it
    // is refused.
    int32_t value = 0;
    if (ParseWhole(text, value)) return value;
  }
  throw EUsageError("invalid colour: " + text +
                    " (expected a name such as clFuchsia, a decimal or a 0x number)");
}

int32_t ParseStorableColor(const std::string& text) {
  const int32_t color = ParseColor(text);
  if (color == std::numeric_limits<int32_t>::min())
    throw EUsageError("colour " + text +
                      " cannot be stored: -2147483648 (clScrollBar) is left out of the file and "
                      "reads back as 0 (clBlack)");
  return color;
}

int32_t ParseIndex(const std::string& text) {
  int32_t index = 0;
  // Text such as "-1" passes here. ParseArguments kept it as an operand because a digit follows
  // the '-'.
  if (!ParseWhole(text, index)) throw EUsageError("invalid index: " + text);
  return index;
}

}  // namespace tessaro::oiltool
