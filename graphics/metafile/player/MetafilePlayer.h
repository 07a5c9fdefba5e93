// The metafile player: installs QPainter-based drawing of enhanced and
// Windows metafiles into the metafile drawing service. Programs that draw
// metafiles call RegisterMetafilePlayer() at start-up, after
// RegisterStartupGraphicClasses(); without it metafiles draw as a frame.
#pragma once

namespace tessaro {

// Installs the player. When a metafile is drawn and the program has no
// QGuiApplication yet, one is created then (on the offscreen platform unless
// QT_QPA_PLATFORM names another), so command-line tools draw without a display.
void RegisterMetafilePlayer();

}  // namespace tessaro
