// The application object: it holds the program's title and is the one place
// where a failure that ends a command is caught and shown, after which the
// program goes on handling events.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "QtStartup.h"

namespace tessaro {

// What is shown for a failure that ended a command.
struct TFailureNotice {
  QString Text;
  QString Caption;
  QMessageBox::Icon Icon = QMessageBox::Critical;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// Shows a failure notice. The default is a modal message box; tests install a
// recorder so that nothing blocks.
using TFailureDisplay = std::function<void(const TFailureNotice&)>;

// Installs `display` (none restores the message box) and returns the previous one.
TFailureDisplay SetFailureDisplay(TFailureDisplay display);

// Installs a failure display for the lifetime of a scope.
class TScopedFailureDisplay {
 public:
  explicit TScopedFailureDisplay(TFailureDisplay display)
      : previous_(SetFailureDisplay(std::move(display))) {}
  ~TScopedFailureDisplay() { SetFailureDisplay(std::move(previous_)); }
  TScopedFailureDisplay(const TScopedFailureDisplay&) = delete;
  TScopedFailureDisplay& operator=(const TScopedFailureDisplay&) = delete;

 private:
  TFailureDisplay previous_;
};

// The text shown for a failure's message: a full stop is appended when the
// message is not empty and its last byte sorts after the full stop.
QString FailureText(const std::string& message);

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // A platform that cannot open its display ends the program here with one
  // line and exit status 1.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Qt's own dialogs and buttons speak Polish, as the window does.
  void InstallTranslations();

  // The running application object, or null when there is none of this class.
  static TApplication* Instance();

  // The title captions the failure boxes and names the program to the desktop.
  const QString& Title() const { return title_; }
  void SetTitle(const QString& title);

  // Runs a command started by a control. A failure that ends it is shown
  // through the failure display; the program then goes on.
  void Dispatch(const std::function<void()>& command);
  // Shows a failure captioned with the title.
  void ShowException(const std::exception& failure) const;

 private:
  // Begins the display guard before QApplication starts the platform.
  static int& Guarded(int& argc);

  QString title_;
};

// Runs a command through the application object's failure handling; without
// one, the failure is shown the same way, captioned with the application name.
void RunCommand(const std::function<void()>& command);

}  // namespace tessaro
