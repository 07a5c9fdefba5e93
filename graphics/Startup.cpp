#include "Startup.h"

#include "Bitmap.h"
#include "Icon.h"
#include "Metafile.h"
#include "pngimage.h"

namespace tessaro {

namespace {

template <class T>
TGraphicClass ClassOf() {
  return TGraphicClass{T().ClassName(),
                       [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); }};
}

}  // namespace

void RegisterStartupGraphicClasses() {
  TFileFormatsList& formats = TFileFormatsList::Storage();
  if (formats.started_) return;
  formats.RegisterGraphicClass("wmf", "Metafiles", ClassOf<TMetafile>());
  formats.RegisterGraphicClass("emf", "Enhanced Metafiles", ClassOf<TMetafile>());
  formats.RegisterGraphicClass("ico", "Icons", ClassOf<TIcon>());
  formats.RegisterGraphicClass("bmp", "Bitmaps", ClassOf<TBitmap>());
  formats.RegisterGraphicClass("png", "Portable Network Graphics", ClassOf<TPNGObject>());
  formats.started_ = true;
}

}  // namespace tessaro
