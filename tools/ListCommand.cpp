// oiltool list FILE.oil: one tab-separated line per item.
#include <cstdio>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "OmegaImageList.h"
#include "TextFields.h"

namespace tessaro::oiltool {
namespace {

// Builds the line as the index followed by the nine fields, each preceded by a tab, in the order
// the command's help lists them.
std::string ItemLine(int32_t index, const TImageListItem& item) {
  const TPicture& picture = item.Picture();
  const TGraphic* graphic = picture.Graphic();
  std::string line = std::to_string(index);
  auto field = [&line](const std::string& text) {
    line += '\t';
    line += text;
  };
  // Only the name and file path pass through OutputField; every other field is a number, a class
  // name or a fixed word.
  field(OutputField(item.Name()));
  // An empty picture has no graphic and prints "-" as its class.
  field(graphic ? graphic->ClassName() : "-");
  field(std::to_string(picture.Width()));
  field(std::to_string(picture.Height()));
  field(std::to_string(item.TileWidth()));
  field(std::to_string(item.TileHeight()));
  field(item.Transparent() ? "TRUE" : "FALSE");
  // Printed as signed decimal, so the property's default clScrollBar shows as -2147483648.
  field(std::to_string(item.TransparentColor()));
  field(OutputField(item.Filepath()));
  return line;
}

int RunList(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("list", args, {});
  RequireOperands("list", arguments, 1, 1);

  // Created before the load so that its hook records the load-failure box instead of showing it.
  TLoadFailureLog failures;
  TOmegaImageList list;
  // A damaged file ends the load, but the items read before the damage stay in the list and are
  // still printed below.
  list.ImageList().LoadFromFile(arguments.Operands[0]);
  const TImageListCollection& items = list.ImageList();
  for (int32_t i = 0; i < items.Count(); ++i) {
    // Written whole: a name may hold any byte, a zero byte included.
    const std::string line = ItemLine(i, items.Items(i)) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  // The recorded failures reach stderr only after every line is on stdout; the status is 1 when
  // any load failure was recorded, else 0.
  return failures.Flush();
}

}  // namespace

const TCommand kListCommand{
    "list", "list FILE.oil",
    "Loads FILE.oil and prints one line per item, its fields separated by a tab:\n"
    "  INDEX NAME CLASS WIDTH HEIGHT TILEWIDTH TILEHEIGHT TRANSPARENT COLOR FILEPATH\n"
    "INDEX counts from 0. NAME and FILEPATH are converted from Windows-1250 to\n"
    "UTF-8, with tab, newline and backslash written as \\t, \\n and \\\\. CLASS is the\n"
    "picture's graphic class, or - for an empty picture. WIDTH and HEIGHT are the\n"
    "picture's size before it is drawn. TRANSPARENT is TRUE or FALSE; COLOR is the\n"
    "transparent colour as a signed decimal number.\n"
    "When the file is damaged, the items read before the damage are printed and\n"
    "the reason goes to stderr (exit status 1).\n",
    RunList};

}  // namespace tessaro::oiltool
