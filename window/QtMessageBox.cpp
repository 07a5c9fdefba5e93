#include "QtMessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

#include "QtBusy.h"
#include "QtText.h"

namespace tessaro {

TMessageResult ShowQtMessageBox(const TMessageBoxRequest& request) {
  // A load running on a worker thread shows its box on the window's thread
  // and waits there for the answer.
  QCoreApplication* application = QCoreApplication::instance();
  if (application != nullptr && QThread::currentThread() != application->thread()) {
    TMessageResult result = TMessageResult::Cancel;
    QMetaObject::invokeMethod(
        application, [&result, &request] { result = ShowQtMessageBox(request); },
        Qt::BlockingQueuedConnection);
    return result;
  }
  // The box waits for the user: a busy window takes input again meanwhile.
  const TQtBusy::TPause pause;
  const QMessageBox::Icon icon =
      request.Icon == TMessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
  const QMessageBox::StandardButtons buttons = request.Buttons == TMessageButtons::OKCancel
                                                   ? QMessageBox::Ok | QMessageBox::Cancel
                                                   : QMessageBox::Ok;
  QMessageBox box(icon, FromCp1250(request.Caption), FromCp1250(request.Text), buttons, nullptr);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::NonModal);
  // Closing the main window while the box is open ends the program.
  box.setAttribute(Qt::WA_QuitOnClose, false);

  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  // Runs until the box is closed, or until the application quits, which ends
  // every running event loop.
  if (box.isVisible()) loop.exec();
  return box.clickedButton() == box.button(QMessageBox::Ok) ? TMessageResult::OK
                                                            : TMessageResult::Cancel;
}

void InstallQtMessageBox() { SetMessageBoxHook(ShowQtMessageBox); }

}  // namespace tessaro
