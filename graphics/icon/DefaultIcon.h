// The default application icon, shown for an icon file of type 0: a small
// window drawn in the standard icon size.
#pragma once

#include <cstddef>  // Raster.h uses size_t without including it

#include "Raster.h"

namespace tessaro::icons {

TRaster DefaultApplicationIcon();

}  // namespace tessaro::icons
