// oiltool extract FILE.oil DIR: every picture as a standalone file DIR/NNN.EXT.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "Exception.h"
#include "Files.h"
#include "ImageFiles.h"
#include "OmegaImageList.h"

namespace tessaro::oiltool {
namespace {

// "000.bmp": the index with at least three digits. Names stored in the file
// never reach a path.
std::string FileName(int32_t index, const std::string& extension) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", index);
  return std::string(number) + "." + extension;
}

int RunExtract(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("extract", args, {});
  RequireOperands("extract", arguments, 2, 2);
  const std::filesystem::path directory = arguments.Operands[1];

  TLoadFailureLog failures;
  TOmegaImageList list;
  list.ImageList().LoadFromFile(arguments.Operands[0]);
  // A damaged file is reported first; the items read before the damage are
  // still extracted.
  const int status = failures.Flush();

  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory))
    throw EFCreateError("Cannot create directory " + directory.string());

  const TImageListCollection& items = list.ImageList();
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TGraphic* graphic = items.Items(i).Picture().Graphic();
    if (!graphic) continue;
    if (auto file = ImageFileOf(*graphic))
      WriteFileReplacing(directory / FileName(i, file->Extension), file->Bytes);
  }
  return status;
}

}  // namespace

const TCommand kExtractCommand{
    "extract", "extract FILE.oil DIR",
    "Writes the picture of each item of FILE.oil as a standalone file DIR/NNN.EXT,\n"
    "NNN the item's index with at least three digits (000.bmp, 001.png, ...) and\n"
    "EXT bmp, ico, emf, wmf or png. The file holds exactly the image the picture\n"
    "stores: the BMP file of a bitmap, the icon file, the enhanced or placeable\n"
    "Windows metafile, the PNG datastream. Items with an empty picture give no\n"
    "file. DIR is created when missing; existing files are replaced.\n"
    "When FILE.oil is damaged, the items read before the damage are extracted\n"
    "and the reason goes to stderr (exit status 1).\n",
    RunExtract};

}  // namespace tessaro::oiltool
