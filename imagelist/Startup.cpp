#include "Startup.h"

#include "Graphics.h"
#include "pngimage.h"

namespace tessaro {

namespace {

// Takes the PNG row out of the registry when the program ends, before the
// registry itself goes (it was made before this object, so it outlives it).
struct TPngRowRemover {
  ~TPngRowRemover() { TFileFormatsList::Instance().UnregisterGraphicClass("TPNGObject"); }
};

}  // namespace

void RegisterStartupGraphicClasses() {
  TFileFormatsList& formats = TFileFormatsList::Instance();
  if (formats.FindGraphicClass("TPNGObject")) return;
  formats.RegisterGraphicClass("PNG", "Portable Network Graphics",
                               {"TPNGObject", [] { return std::make_unique<TPNGObject>(); }});
  static TPngRowRemover remover;
}

}  // namespace tessaro
