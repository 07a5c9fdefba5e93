/*
 * Turns stop signals into a quit of the event loop through a socket pair. The signal handler
 * writes one byte to one end, a QSocketNotifier on the other end wakes the loop, and its slot
 * drains the byte and calls quit.
 */
#include "QtTermination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tessaro {

#ifdef Q_OS_UNIX
namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end and quits.
int g_signalPipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

}  // namespace

TTerminationSignals::TTerminationSignals(QCoreApplication& application) {
  // If the pair cannot be made, no handler is installed and notifier_ stays null, which the
  // destructor checks.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, &application, [&application] {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[1], &byte, 1);
    application.quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  if (!notifier_) return;
  // Dispositions are reset before the sockets close, so no handler writes to a closed descriptor.
  for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
  notifier_.reset();
  ::close(g_signalPipe[0]);
  ::close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}
#else
TTerminationSignals::TTerminationSignals(QCoreApplication&) {}
TTerminationSignals::~TTerminationSignals() = default;
#endif

}  // namespace tessaro
