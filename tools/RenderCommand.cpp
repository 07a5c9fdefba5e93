// oiltool render FILE.oil INDEX OUT.png: one picture drawn as the window's
// image view draws it, saved as an 8-bit RGBA PNG.
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "Files.h"
#include "OmegaImageList.h"
#include "RasterPng.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

const TImageListItem& ItemAt(const TImageListCollection& items, int32_t index) {
  try {
    return items.Items(index);
  } catch (const EListError& failure) {
    // The index is the caller's argument: a usage error.
    throw EUsageError(failure.Message());
  }
}

int RunRender(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("render", args, {});
  RequireOperands("render", arguments, 3, 3);
  const int32_t index = ParseIndex(arguments.Operands[1]);
  RequirePngName("render", arguments.Operands[2]);

  TLoadFailureLog failures;
  TOmegaImageList list;
  list.ImageList().LoadFromFile(arguments.Operands[0]);
  // A damaged file is reported first; a picture read before the damage is
  // still drawn, as the window would show it.
  const int status = failures.Flush();

  const TPicture& picture = ItemAt(list.ImageList(), index).Picture();
  const std::string nothing = "nothing to draw at " + std::to_string(index);
  if (picture.Empty() || picture.Width() <= 0 || picture.Height() <= 0)
    throw ERefusedInput(nothing);
  const TRaster raster = picture.Graphic()->Draw();
  if (raster.Empty()) throw ERefusedInput(nothing);
  WriteFileReplacing(arguments.Operands[2], EncodeRgbaPng(raster));
  return status;
}

}  // namespace

const TCommand kRenderCommand{
    "render", "render FILE.oil INDEX OUT.png",
    "Draws the picture of item INDEX (from 0) of FILE.oil as the Tessaro window\n"
    "shows it, at the size the picture reports once drawn, and writes it to OUT.png\n"
    "as an 8-bit RGBA PNG image; pixels the picture leaves uncovered are fully\n"
    "transparent. OUT.png must end in .png. An INDEX outside the list is a usage\n"
    "error (status 2); an empty picture, or one whose width or height is 0, has\n"
    "nothing to draw (status 1).\n",
    RunRender};

}  // namespace tessaro::oiltool
