#include "GuiSession.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include "Diagnostics.h"
#include "MetafilePlayer.h"

// Built with AddressSanitizer, the leak check at exit would report what
// fontconfig (through QtGui's font database) allocates once and never frees: a
// system library's own bookkeeping, not the tool's. The metafile player library,
// linked into every program that draws, suppresses only that; here the report
// of the suppression is kept off stderr, which carries only the tool's lines.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSARO_ADDRESS_SANITIZER 1
#endif
#ifdef TESSARO_ADDRESS_SANITIZER
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace tessaro::oiltool {
namespace {

// Debug, information and warning output of Qt (a missing runtime folder, font
// fallbacks) is no message of the tool's; critical and fatal failures are.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    PrintMessage(std::string("Qt: ") + message.toUtf8().constData());
}

}  // namespace

void EnsureGuiSession() {
  if (QGuiApplication::instance()) return;
  qInstallMessageHandler(KeepQtQuiet);
  EnsureGuiApplication();
}

}  // namespace tessaro::oiltool
