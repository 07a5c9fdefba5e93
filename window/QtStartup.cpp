/*
 * Decides, before Qt's window starts, whether the program goes on. ReadCommandLine handles the
 * options and collects the files, and DisplayAvailable checks the environment. Between Begin and
 * End, TDisplayGuard installs HoldMessage as Qt's message handler. Non-fatal messages are queued
 * in Held() and replayed by End; a fatal one prints a line naming the display and ends the
 * process.
 */
#include "QtStartup.h"

#include <QMessageLogContext>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "unknown"
#endif

namespace tessaro {
namespace {

constexpr const char* kUsage =
    "Usage: tessaro [FILE.oil]...\n"
    "Joins image-list files (.oil). Opens the Tessaro window and adds each FILE in\n"
    "order, as if it was chosen with \"Dodaj plik *.oil\"; a file that cannot be read\n"
    "is reported in the window and the next one follows.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             the arguments after it are files, even if they begin with -\n"
    "\n"
    "The window needs a display (an X11 or Wayland session).\n";

struct THeldMessage {
  QtMsgType type;
  QString text;
};

std::vector<THeldMessage>& Held() {
  static std::vector<THeldMessage> held;
  return held;
}

// The display the platform was to open, for the one line.
QString DisplayName() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  // WAYLAND_DISPLAY is named first only when QT_QPA_PLATFORM starts with "wayland"; otherwise it
  // is named only when DISPLAY is unset or empty.
  if (platform != nullptr && std::strncmp(platform, "wayland", 7) == 0 && wayland != nullptr)
    return QString::fromLocal8Bit(wayland);
  if (x11 != nullptr && *x11 != '\0') return QString::fromLocal8Bit(x11);
  if (wayland != nullptr) return QString::fromLocal8Bit(wayland);
  return QString();
}

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    Held().push_back({type, text});
    return;
  }
  // The platform could not start: say so in one line and end as the
  // no-display case does, without Qt's abort.
  std::fprintf(stderr, "tessaro: cannot open the display %s; start it from a desktop session.\n",
               qPrintable(QLatin1Char('"') + DisplayName() + QLatin1Char('"')));
  std::fflush(stderr);
  // _Exit ends the process at once with status 1, running no exit handlers or static destructors.
  std::_Exit(1);
}

}  // namespace

TCommandLine ReadCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
  TCommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Options are read only until "--"; after it, every argument, even "-h", is a file.
    if (options && std::strcmp(argument, "--") == 0) {
      options = false;
    } else if (options &&
               (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
      // The first --help or --version ends reading, so the files before it are dropped: "tessaro
      // a.oil -V" only prints the version.
      std::fputs(kUsage, out);
      line.ExitStatus = 0;
      return line;
    } else if (options &&
               (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0)) {
      std::fputs("tessaro " TESSARO_VERSION "\n", out);
      line.ExitStatus = 0;
      return line;
    } else if (options && argument[0] == '-' && argument[1] != '\0') {
      std::fprintf(err, "tessaro: unknown option %s; see tessaro --help\n", argument);
      line.ExitStatus = 2;
      return line;
    } else {
      line.Files << QString::fromLocal8Bit(argument);
    }
  }
  return line;
}

bool DisplayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  if (requested == nullptr || *requested == '\0') return set("DISPLAY") || set("WAYLAND_DISPLAY");
  // Entries are tried in order. With "wayland;xcb" and only DISPLAY set, the xcb entry returns
  // true, and any other platform name returns true at once.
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

void TDisplayGuard::Begin() {
  // The previous handler is kept so that End can put it back.
  previous_ = qInstallMessageHandler(HoldMessage);
  active_ = true;
}

void TDisplayGuard::End() {
  // End without Begin, or a second End, does nothing.
  if (!active_) return;
  active_ = false;
  qInstallMessageHandler(previous_);
  // The start succeeded: what Qt said meanwhile goes where it would have gone.
  for (const THeldMessage& message : Held()) {
    // The held messages are replayed with an empty context through qt_message_output, which now
    // reaches the restored handler.
    const QMessageLogContext context;
    qt_message_output(message.type, context, message.text);
  }
  Held().clear();
}

}  // namespace tessaro
