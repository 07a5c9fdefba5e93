// Ends the event loop in an orderly way when the program is asked to stop
// (SIGTERM, SIGINT, SIGHUP), so that the window closes as if the user had
// closed it: nothing is asked and nothing is saved.
#pragma once

#include <memory>

class QCoreApplication;
class QSocketNotifier;

namespace tessaro {

// While it lives, those signals quit `application`'s event loop. Does nothing
// on systems without them. One per process.
class TTerminationSignals {
 public:
  explicit TTerminationSignals(QCoreApplication& application);
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tessaro
