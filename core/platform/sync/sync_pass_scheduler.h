#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/platform/logging/stack_trace.h"

namespace quorvane::sync {

// Runs the sync passes of one cloud-mirrored repository: one pass at a time, a pass asked for while
// another runs follows it at once, and a failed pass is retried after a growing delay (a longer ladder
// when the backend refused the pass for good). Main loop only; times and timers come from the
// installed Clock. Nothing here throws: a pass's error goes to the error handler.
class SyncPassScheduler {
 public:
  using Pass = std::function<QCoro::Task<void>()>;
  using ErrorHandler = std::function<void(std::exception_ptr, StackTrace)>;
  // Whether a failure is a permanent refusal of the backend (the owner passes the cloud's classifier;
  // the platform layer knows nothing of cloud failures).
  using RefusalTest = std::function<bool(const std::exception_ptr&)>;
  using IdleCallback = std::function<void()>;

  // `name` is also the scope of the log lines. `onIdle` runs when a drain has ended and no new one
  // starts at once, also after a failed pass that armed a retry.
  SyncPassScheduler(ErrorHandler onError, Pass pass, std::string name, RefusalTest isRefused,
                    IdleCallback onIdle = {});
  // Disposes: a running pass ends by itself, and nothing follows it.
  ~SyncPassScheduler();
  SyncPassScheduler(const SyncPassScheduler&) = delete;
  SyncPassScheduler& operator=(const SyncPassScheduler&) = delete;

  void schedule();
  // Asks for a pass on return to the foreground unless one began less than five minutes ago.
  void scheduleOnResume();
  // Marks the running pass as failed without throwing; the error handler is not called.
  void noteFailure(std::exception_ptr error);
  // Forgets the failures counted so far; a waiting retry runs at once.
  void resetBackoff();
  // Forgets a wanted pass and any waiting retry.
  void cancelPending();
  void dispose();

  // Failed passes in a row.
  int attempt() const;
  bool isRetryPending() const;
  bool isDraining() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::sync
