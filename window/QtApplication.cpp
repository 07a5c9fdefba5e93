/*
 * Shows the failures that end commands, through a replaceable display function or else a modal
 * message box, captioned with the application's title. The display lives in a function-local
 * static, so it can be set before any application object exists. The constructor brackets
 * QApplication's construction with a start guard, begun through Guarded in the initializer list.
 * RunCommand goes through the application object's Dispatch when one exists and otherwise catches
 * and shows failures itself.
 */
#include "QtApplication.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <new>

#include "Exception.h"
#include "QtText.h"

namespace tessaro {
namespace {

void ShowFailureBox(const TFailureNotice& notice) {
  QMessageBox box(notice.Icon, notice.Caption, notice.Text, notice.Buttons);
  box.exec();
}

TDisplayGuard& StartGuard() {
  static TDisplayGuard guard;
  return guard;
}

TFailureDisplay& Display() {
  static TFailureDisplay display;
  return display;
}

void ShowFailure(const std::exception& failure, const QString& caption) {
  TFailureNotice notice;
  notice.Text = FailureText(failure.what());
  notice.Caption = caption;
  const TFailureDisplay& display = Display();
  // An empty display function, the state after SetFailureDisplay with none, falls back to the
  // message box.
  if (display)
    display(notice);
  else
    ShowFailureBox(notice);
}

}  // namespace

TFailureDisplay SetFailureDisplay(TFailureDisplay display) {
  TFailureDisplay previous = std::move(Display());
  Display() = std::move(display);
  return previous;
}

QString FailureText(const std::string& message) {
  std::string text = message;
  // A message ending in a letter or digit gets a full stop, while one ending in '.', ')' or '!'
  // does not. For example, "file not found" becomes "file not found.". Bytes above 0x7F also sort
  // after the full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return MessageFromBytes(text);
}

// This is called in the base-class initializer, the only place that runs before QApplication's
// constructor starts the platform.
int& TApplication::Guarded(int& argc) {
  StartGuard().Begin();
  return argc;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(Guarded(argc), argv) {
  StartGuard().End();
}

void TApplication::InstallTranslations() {
  // "qt" gathers the catalogues of Qt's modules (qtbase for the dialogs).
  auto* translator = new QTranslator(this);
  // If the catalogue is not found, no translator is installed and the dialogs keep Qt's default
  // language.
  if (translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qt"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(translator);
}

TApplication::~TApplication() = default;

TApplication* TApplication::Instance() {
  return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::SetTitle(const QString& title) {
  title_ = title;
  // The desktop groups and names the program's windows by the application name;
  // the display name is left alone because it would be appended to every
  // window caption.
  setApplicationName(title);
}

void TApplication::Dispatch(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is caught first and shown as EOutOfMemory. Any other std::exception is shown
    // with its own message, and exceptions of other types are not caught here.
    ShowException(EOutOfMemory(kOutOfMemory));
  } catch (const std::exception& failure) {
    ShowException(failure);
  }
}

void TApplication::ShowException(const std::exception& failure) const {
  ShowFailure(failure, title_);
}

void RunCommand(const std::function<void()>& command) {
  if (TApplication* application = TApplication::Instance()) {
    application->Dispatch(command);
    return;
  }
  // Without a TApplication, std::bad_alloc is caught as a std::exception and shows its own what()
  // text.
  try {
    command();
  } catch (const std::exception& failure) {
    ShowFailure(failure, QCoreApplication::applicationName());
  }
}

}  // namespace tessaro
