// oiltool pack OUT.oil [--tile WxH] [--transparent COLOR] IMAGE...: a new list
// with one item per image file.
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Commands.h"
#include "Cp1250.h"
#include "Files.h"
#include "ListEditing.h"
#include "OmegaImageList.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

// The item's name: the file's base name without its extension, as
// Windows-1250 bytes.
std::string ItemName(const std::string& path) {
  // stem() drops only the last extension, so "a.b.png" names its item "a.b".
  const std::string stem = std::filesystem::path(path).stem().string();
  auto name = Utf8ToCp1250(stem);
  // A base name with a character outside Windows-1250 refuses the whole pack rather than storing
  // an altered name.
  if (!name) throw ERefusedInput(path + ": the name cannot be written in Windows-1250");
  return *name;
}

int RunPack(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("pack", args, {"--tile", "--transparent"});
  // Only OUT is required. The SIZE_MAX bound lets any number of images follow, none included,
  // which writes an empty list.
  RequireOperands("pack", arguments, 1, SIZE_MAX);
  std::optional<TTileSize> tile;
  // Both options are parsed before any image is read, so a malformed option fails before a file is
  // opened.
  if (arguments.Has("--tile")) tile = ParseTileSize(arguments.Options.at("--tile"));
  std::optional<TColor> color;
  if (arguments.Has("--transparent"))
    color = ParseStorableColor(arguments.Options.at("--transparent"));

  TOmegaImageList list;
  // Operand 0 is OUT, so images start at index 1. Each file is read and named before its item is
  // added, so a read or naming failure adds no item.
  for (size_t i = 1; i < arguments.Operands.size(); ++i) {
    const std::string& path = arguments.Operands[i];
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    const std::string name = ItemName(path);
    TImageListItem& item = list.ImageList().Add();
    item.SetName(name);
    SetPictureFromImageFile(item, path, bytes);
    // The tile sizes are set after the picture because assigning the picture gives the item tiles
    // covering the whole picture, which these setters then override.
    if (tile) {
      item.SetTileWidth(tile->Width);
      item.SetTileHeight(tile->Height);
    }
    if (color) {
      // Transparency is switched on together with the colour, for every item alike.
      item.SetTransparent(true);
      item.SetTransparentColor(*color);
    }
  }
  // Written only once every image decoded: a failure above leaves OUT as it was.
  list.ImageList().SaveToFile(arguments.Operands[0]);
  return kExitSuccess;
}

}  // namespace

// main matches the first argument against this name, prints the synopsis in its usage list, and
// prints the help text for 'oiltool pack --help'.
const TCommand kPackCommand{
    "pack", "pack OUT.oil [--tile WxH] [--transparent COLOR] IMAGE...",
    "Writes a new image list OUT.oil with one item per IMAGE, in order. The image's\n"
    "content names its kind: a BMP file (bmp), an icon (ico), an enhanced metafile\n"
    "(emf), a placeable Windows metafile (wmf) or a PNG image (png). The item's name\n"
    "is the file's base name without its extension, stored in Windows-1250; its\n"
    "tiles cover the whole picture.\n"
    "  --tile WxH           tile width and height of every item (positive numbers)\n"
    "  --transparent COLOR  marks every item transparent with COLOR: a colour name\n"
    "                       such as clFuchsia (any case), a decimal number, or a\n"
    "                       0x hexadecimal number (0x00FF00FF, 0x8000000F);\n"
    "                       clScrollBar (-2147483648) cannot be stored\n"
    "An image that cannot be decoded is reported with its path (exit status 1) and\n"
    "nothing is written. With no IMAGE, OUT.oil is an empty list.\n",
    RunPack};

}  // namespace tessaro::oiltool
