// What the tessaro program does before its window opens: reading its command
// line (the files to add, --help, --version), finding out whether there is a
// display, and turning a display that cannot be opened into one line and exit
// status 1 instead of Qt's abort.
#pragma once

#include <QStringList>
#include <QtMessageHandler>
#include <cstdio>
#include <optional>

namespace tessaro {

struct TCommandLine {
  // Set when the program ends at once with this status (after --help,
  // --version or a mistake in the arguments).
  std::optional<int> ExitStatus;
  // The files to add, in order, as given.
  QStringList Files;
};

// Reads the arguments after the program's name. --help and --version print to
// `out`; a mistake is reported on `err`.
TCommandLine ReadCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);

// True when there is a display to open the window on: the platform Qt is told
// to use (QT_QPA_PLATFORM, possibly a list such as "wayland;xcb") or, by
// default, an X11 or Wayland session.
bool DisplayAvailable();

// While it lives, a platform that cannot be started (a DISPLAY that names no
// X server, say) ends the program with one line on stderr and exit status 1.
// Qt's own messages meanwhile are held and, when the start succeeds, passed on.
// TApplication starts one before Qt's application object and ends it once
// that object stands.
class TDisplayGuard {
 public:
  void Begin();
  void End();

 private:
  QtMessageHandler previous_ = nullptr;
  bool active_ = false;
};

}  // namespace tessaro
