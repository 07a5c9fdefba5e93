/*
 * Fills the process-wide graphic class registry with its start-up rows: metafile (wmf, then emf),
 * icon, bitmap, then PNG. Each row pairs a class name, a factory and that class's standalone file
 * format.
 */
#include "Startup.h"

#include "Bitmap.h"
#include "Icon.h"
#include "Metafile.h"
#include "pngimage.h"

namespace tessaro {

// Standalone files of the metafile and PNG classes, defined beside their
// codecs (graphics/metafile/MetafileFile.cpp, graphics/png/pngfile.cpp).
TStandaloneFileFormat MetafileFileFormat();
TStandaloneFileFormat PngFileFormat();

namespace {

// Builds a registry entry for T, named by what a default-constructed T reports as its class name.
template <class T>
TGraphicClass ClassOf(TStandaloneFileFormat files) {
  return TGraphicClass{T().ClassName(),
                       [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); },
                       std::move(files)};
}

}  // namespace

void RegisterStartupGraphicClasses() {
  // Storage(), not Instance(), since Instance() aborts until started_ is set.
  TFileFormatsList& formats = TFileFormatsList::Storage();
  // A second call returns here, so no row is ever added twice.
  if (formats.started_) return;
  formats.RegisterGraphicClass("wmf", "Metafiles", ClassOf<TMetafile>(MetafileFileFormat()));
  formats.RegisterGraphicClass("emf", "Enhanced Metafiles",
                               ClassOf<TMetafile>(MetafileFileFormat()));
  formats.RegisterGraphicClass("ico", "Icons", ClassOf<TIcon>(TIcon::FileFormat()));
  formats.RegisterGraphicClass("bmp", "Bitmaps", ClassOf<TBitmap>(TBitmap::FileFormat()));
  formats.RegisterGraphicClass("png", "Portable Network Graphics",
                               ClassOf<TPNGObject>(PngFileFormat()));
  // Set only after every row is in, which opens the registry to Instance().
  formats.started_ = true;
}

}  // namespace tessaro
