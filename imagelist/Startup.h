// Registrations every program makes at start-up, before any file is read: the
// PNG codec's row of the graphic class registry.
#pragma once

namespace tessaro {

// Adds the graphic classes that join the registry at start-up. Calling it
// again changes nothing.
void RegisterStartupGraphicClasses();

}  // namespace tessaro
