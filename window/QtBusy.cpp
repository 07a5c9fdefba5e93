#include "QtBusy.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace tessaro {
namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

// Ignores the user's input to the busy window and keeps a request to close it
// until the command ends, as a command runs to its end before the next event.
class TInputHold : public QObject {
 public:
  QPointer<QWidget> window;
  int depth = 0;
  int pauses = 0;
  bool closeRequested = false;

  bool Holding() const { return depth > 0 && pauses == 0 && !window.isNull(); }

  bool Holds(const QObject* receiver) const {
    if (!Holding()) return false;
    for (const QObject* at = receiver; at != nullptr; at = at->parent())
      if (at == window) return true;
    return false;
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!Holds(receiver)) return false;
    if (event->type() == QEvent::Close && receiver == window) {
      closeRequested = true;
      event->ignore();
      return true;
    }
    if (!IsUserInput(event->type())) return false;
    event->ignore();
    return true;
  }
};

TInputHold& Hold() {
  static TInputHold hold;
  return hold;
}

}  // namespace

TQtBusy::TQtBusy(QWidget& window) {
  TInputHold& hold = Hold();
  if (hold.depth++ == 0) {
    hold.window = &window;
    hold.closeRequested = false;
    if (qApp != nullptr) {
      qApp->installEventFilter(&hold);
      QApplication::setOverrideCursor(Qt::BusyCursor);
    }
  }
  ServeEvents();
}

TQtBusy::~TQtBusy() {
  TInputHold& hold = Hold();
  if (--hold.depth > 0) return;
  if (qApp != nullptr) {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&hold);
  }
  // A close asked for while the command ran is carried out now that it ended.
  if (hold.closeRequested && !hold.window.isNull())
    QTimer::singleShot(0, hold.window.data(), &QWidget::close);
  hold.closeRequested = false;
  hold.window = nullptr;
}

bool TQtBusy::Active() { return Hold().depth > 0; }

bool TQtBusy::HoldsInput(const QWidget& widget) { return Hold().Holds(&widget); }

void TQtBusy::ServeEvents() {
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtBusy::RunInBackground(const std::function<void()>& work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() != application->thread()) {
    work();
    return;
  }
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done.store(true, std::memory_order_release);
    // Wakes the window's thread if it waits for events.
    if (dispatcher != nullptr) dispatcher->wakeUp();
  });
  // Not an event loop of its own: it keeps serving events even after the
  // application was told to quit, until the work has ended.
  while (!done.load(std::memory_order_acquire))
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

TQtBusy::TPause::TPause() {
  TInputHold& hold = Hold();
  arrow_ = hold.depth > 0 && qApp != nullptr;
  ++hold.pauses;
  if (arrow_) QApplication::setOverrideCursor(Qt::ArrowCursor);
}

TQtBusy::TPause::~TPause() {
  --Hold().pauses;
  if (arrow_) QApplication::restoreOverrideCursor();
}

}  // namespace tessaro
