#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/async/completer.h"

namespace quorvane {

// Turns a burst of seeks on a player into as few as possible. The first seek
// of a burst starts at once (inside seek()); while a seek runs, only the
// latest target that arrives is kept and sought next. Every caller of one
// burst gets the same operation, which completes after the last seek. Main
// loop only.
class SeekCoalescer {
 public:
  using Target = std::chrono::microseconds;
  using SeekAction = std::function<QCoro::Task<void>(Target)>;

  explicit SeekCoalescer(SeekAction seek);
  SeekCoalescer(const SeekCoalescer&) = delete;
  SeekCoalescer& operator=(const SeekCoalescer&) = delete;

  // After close() this completes at once and seeks nothing. If a seek fails,
  // the burst's operation fails with its error; a target that arrived
  // meanwhile waits for the next seek() call.
  QCoro::Task<void> seek(Target target);
  // Drops the waiting target; a running seek finishes and its burst completes normally.
  void close();
  bool isClosed() const { return state_->closed; }

 private:
  struct State {
    SeekAction seek;
    std::optional<SharedFuture<void>> running;
    std::optional<Target> pending;
    bool closed = false;
  };

  static QCoro::Task<void> drain(std::shared_ptr<State> state, Completer<void> done);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
