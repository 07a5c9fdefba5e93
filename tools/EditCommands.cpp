// oiltool remove, move and set: a list changed through the image-list classes
// and written back with the atomic save. OUT may be IN itself: the whole list
// is in memory before OUT is written.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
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

int RunRemove(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("remove", args, {});
  RequireOperands("remove", arguments, 3, SIZE_MAX);
  TOmegaImageList list;
  LoadListForEditing(arguments.Operands[1], list);
  TImageListCollection& items = list.ImageList();

  // Every index names an item of the list as it was loaded; an item named
  // twice is removed once.
  std::set<int32_t> doomed;
  for (size_t i = 2; i < arguments.Operands.size(); ++i)
    doomed.insert(ResolveIndex(arguments.Operands[i], items.Count()));
  for (auto index = doomed.rbegin(); index != doomed.rend(); ++index) items.Delete(*index);
  items.SaveToFile(arguments.Operands[0]);
  return kExitSuccess;
}

int RunMove(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("move", args, {});
  RequireOperands("move", arguments, 4, 4);
  TOmegaImageList list;
  LoadListForEditing(arguments.Operands[1], list);
  TImageListCollection& items = list.ImageList();
  const int32_t count = items.Count();
  const int32_t from = ResolveIndex(arguments.Operands[2], count);
  const int32_t to = ResolveIndex(arguments.Operands[3], count);

  // The new order of the items from the first moved position on.
  const int32_t first = std::min(from, to);
  std::vector<int32_t> order;
  for (int32_t i = first; i < count; ++i)
    if (i != from) order.push_back(i);
  order.insert(order.begin() + (to - first), from);
  // A collection only appends: the items in their new order are appended as
  // copies that save as the originals do, then the originals go.
  for (const int32_t source : order) CopyItemAsLoaded(items.Items(source), items.Add());
  for (int32_t i = first; i < count; ++i) items.Delete(first);
  items.SaveToFile(arguments.Operands[0]);
  return kExitSuccess;
}

int RunSet(const std::vector<std::string>& args) {
  const TArguments arguments =
      ParseArguments("set", args, {"--name", "--tile", "--transparent", "--picture"}, {"--opaque"});
  RequireOperands("set", arguments, 3, 3);
  if (arguments.Options.empty())
    throw EUsageError("set: nothing to set (see 'oiltool set --help')");
  if (arguments.Has("--transparent") && arguments.Has("--opaque"))
    throw EUsageError("set: --transparent and --opaque exclude each other");

  // Every value is checked before any file is read.
  std::optional<std::string> name;
  if (arguments.Has("--name")) {
    name = Utf8ToCp1250(arguments.Options.at("--name"));
    if (!name)
      throw EUsageError("set: the name cannot be written in Windows-1250: " +
                        arguments.Options.at("--name"));
  }
  std::optional<TTileSize> tile;
  if (arguments.Has("--tile")) tile = ParseTileSize(arguments.Options.at("--tile"));
  std::optional<TColor> color;
  if (arguments.Has("--transparent"))
    color = ParseStorableColor(arguments.Options.at("--transparent"));

  TOmegaImageList list;
  LoadListForEditing(arguments.Operands[1], list);
  TImageListItem& item =
      list.ImageList().Items(ResolveIndex(arguments.Operands[2], list.ImageList().Count()));

  // The picture first: its assignment sets the tiles to the whole picture,
  // which --tile then overrides.
  if (arguments.Has("--picture")) {
    const std::string& path = arguments.Options.at("--picture");
    SetPictureFromImageFile(item, path, ReadWholeFile(path));
  }
  if (tile) {
    item.SetTileWidth(tile->Width);
    item.SetTileHeight(tile->Height);
  }
  if (name) item.SetName(*name);
  if (color) {
    item.SetTransparent(true);
    item.SetTransparentColor(*color);
  }
  if (arguments.Has("--opaque")) item.SetTransparent(false);
  list.ImageList().SaveToFile(arguments.Operands[0]);
  return kExitSuccess;
}

// What every editing command's help ends with.
#define TESSARO_EDITING_HELP                                                       \
  "IN is loaded whole and OUT written with the same safe save as every command,\n" \
  "so OUT may be IN itself. Items not named keep their bytes. A damaged IN is\n"   \
  "reported and nothing is written (status 1). Indexes count from 0; a negative\n" \
  "index counts from the end (-1 the last item). An index outside the list is a\n" \
  "usage error, \"List index out of bounds (INDEX)\" (status 2).\n"

}  // namespace

const TCommand kRemoveCommand{
    "remove", "remove OUT.oil IN.oil INDEX...",
    "Writes the list IN.oil without the items at the given indexes, every\n"
    "index naming an item of IN.oil as it stands (an item named twice is\n"
    "removed once).\n" TESSARO_EDITING_HELP,
    RunRemove};

const TCommand kMoveCommand{
    "move", "move OUT.oil IN.oil FROM TO",
    "Writes the list IN.oil with the item at FROM moved so that it stands at\n"
    "TO; the items between shift by one place.\n" TESSARO_EDITING_HELP,
    RunMove};

const TCommand kSetCommand{
    "set",
    "set OUT.oil IN.oil INDEX [--name NAME] [--tile WxH] [--transparent COLOR | --opaque] "
    "[--picture IMAGE]",
    "Writes the list IN.oil with the item at INDEX changed; at least one option:\n"
    "  --name NAME          the item's name (UTF-8, stored in Windows-1250)\n"
    "  --tile WxH           tile width and height (positive numbers)\n"
    "  --transparent COLOR  marks the item transparent with COLOR, given as for\n"
    "                       'oiltool pack' (clScrollBar cannot be stored)\n"
    "  --opaque             marks the item not transparent (its colour stays)\n"
    "  --picture IMAGE      the picture of an image file, read as 'oiltool pack'\n"
    "                       reads it: the item records its pixel size and its tiles\n"
    "                       become the whole picture unless --tile is given "
    "too\n" TESSARO_EDITING_HELP,
    RunSet};

}  // namespace tessaro::oiltool
