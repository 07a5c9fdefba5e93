// QtGui for drawing into images (text needs its font database), without a
// window system: oiltool runs where no display exists.
#pragma once

namespace tessaro::oiltool {

// Makes sure a QGuiApplication exists, creating one on Qt's offscreen
// platform on the first call when the process has none. It lives until the
// process ends. Qt's own warnings are kept off stderr, which carries only
// oiltool's message lines.
void EnsureGuiSession();

}  // namespace tessaro::oiltool
