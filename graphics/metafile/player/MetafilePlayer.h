// The metafile player: installs QPainter-based drawing of enhanced and
// Windows metafiles into the metafile drawing service. Programs that draw
// metafiles call RegisterMetafilePlayer() at start-up, after
// RegisterStartupGraphicClasses(); without it metafiles draw as a frame.
#pragma once

namespace tessaro {

// Installs the player. When a metafile is drawn and the program has no
// QGuiApplication yet, EnsureGuiApplication() makes one, so command-line tools
// draw without a display.
void RegisterMetafilePlayer();

// Makes sure a QGuiApplication exists (text drawn into images needs its font
// database): when the program has none, one is created on Qt's offscreen
// platform and kept for the program's life. A program with its own
// application (the window) is left as it is.
void EnsureGuiApplication();

}  // namespace tessaro
