// Tessaro's start-up: the application object, its title, the main window with
// its controls and the empty working list, and the event loop until the main
// window is closed. The program reads no arguments and keeps no settings.
#include <cstdio>
#include <cstdlib>

#include "MetafilePlayer.h"
#include "QtApplication.h"
#include "QtMessageBox.h"
#include "QtTermination.h"
#include "Startup.h"
#include "Unit1.h"

namespace {

// True when there is a display to open the window on: the platform Qt is told
// to use (QT_QPA_PLATFORM, possibly a list such as "wayland;xcb") or, by
// default, an X11 or Wayland session. Without one, Qt would abort.
bool DisplayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  if (requested == nullptr || *requested == '\0') return set("DISPLAY") || set("WAYLAND_DISPLAY");
  for (const QString& platform : QString::fromLocal8Bit(requested).split(QLatin1Char(';'))) {
    if (platform.startsWith(QLatin1String("xcb"))) {
      if (set("DISPLAY")) return true;
    } else if (platform.startsWith(QLatin1String("wayland"))) {
      if (set("WAYLAND_DISPLAY")) return true;
    } else {
      return true;  // offscreen, vnc, eglfs and the like need no session
    }
  }
  return false;
#else
  return true;
#endif
}

}  // namespace

int main(int, char** argv) {
  if (!DisplayAvailable()) {
    std::fprintf(
        stderr,
        "tessaro: no display found (DISPLAY is not set); start it from a desktop session.\n");
    return 1;
  }
  tessaro::RegisterStartupGraphicClasses();
  tessaro::RegisterMetafilePlayer();

  // Qt is given the program's name only, so that no argument is read.
  int argc = 1;
  char* arguments[] = {argv[0], nullptr};
  tessaro::TApplication application(argc, arguments);
  application.SetTitle(QStringLiteral("Tessaro"));
  tessaro::InstallQtMessageBox();
  tessaro::TTerminationSignals termination(application);

  tessaro::TForm1 form1;
  form1.show();
  return application.exec();
}
