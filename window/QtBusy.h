// A command at work: while it runs, the window keeps painting, the mouse shows
// a busy cursor, and the user's input to the window is held off until the
// command ends. Long pieces of work run on a worker thread while the window's
// own thread serves its events.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tessaro {

class TQtBusy {
 public:
  // Marks `window` busy for the lifetime of this object and paints what is
  // pending (such as the part of the window a closed dialog covered).
  // Scopes nest; the outermost one ends the busy state.
  explicit TQtBusy(QWidget& window);
  ~TQtBusy();
  TQtBusy(const TQtBusy&) = delete;
  TQtBusy& operator=(const TQtBusy&) = delete;

  // True while some window is busy.
  static bool Active();
  // True while `widget`'s window is busy and its input is held off.
  static bool HoldsInput(const QWidget& widget);

  // Handles the events that are pending: paints, timers, exposures. The
  // user's input to a busy window is ignored; other windows take theirs.
  static void ServeEvents();

  // Runs `work` on a worker thread and serves events until it has ended, then
  // passes on its failure. Without an application object, or when called off
  // the window's thread, it runs `work` here.
  static void RunInBackground(const std::function<void()>& work);

  // While a box waits for the user's answer inside a command: the normal
  // cursor, and the busy window takes input again, as an ownerless box
  // leaves it usable.
  class TPause {
   public:
    TPause();
    ~TPause();
    TPause(const TPause&) = delete;
    TPause& operator=(const TPause&) = delete;

   private:
    bool arrow_ = false;
  };
};

}  // namespace tessaro
