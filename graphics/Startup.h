// Registrations every program makes at start-up, before any file is read: the
// rows of the graphic class registry, in their fixed order.
#pragma once

#include "Graphics.h"

namespace tessaro {

// Adds the metafile, icon, bitmap and PNG rows to the graphic class registry,
// in that order, and opens the registry for use. Calling it again changes
// nothing. Declared in Graphics.h, which the registry needs as its friend.
void RegisterStartupGraphicClasses();

}  // namespace tessaro
