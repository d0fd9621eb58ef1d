/*
 * Carries SIGTERM and SIGINT from a signal handler to the Qt event loop over a socket pair. The
 * handler writes a byte to end 0; the notifier watching end 1 reads it and runs the chosen action,
 * or quits the application.
 */
#include "core/platform/process/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {
namespace {
int gSignalPipe[2] = {-1, -1};

std::function<void()>& terminationAction() {
  static std::function<void()> action;
  return action;
}

void onSignal(int) {
  // A handler may only make async-signal-safe calls: write is one, while running a std::function
  // here is not.
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(gSignalPipe[0], &byte, 1);
}
}  // namespace

void quitOnTerminationSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char byte;
    [[maybe_unused]] auto got = ::read(gSignalPipe[1], &byte, 1);
    // Works on a copy, so the action may itself set another one while running.
    if (const auto action = terminationAction()) {
      action();
    } else {
      QCoreApplication::quit();
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void setTerminationSignalAction(std::function<void()> action) { terminationAction() = std::move(action); }

}  // namespace quorvane
