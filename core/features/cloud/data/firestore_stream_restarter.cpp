/*
 * Turns the store's network off and on through two injected operations, with a cooldown timer and
 * a few flags deciding when. A request sets a flag and asks whether a restart is due; the same
 * question is asked again when the cooldown ends and when a restart finishes, so a request made
 * too early waits instead of being lost. The object must be owned by a shared_ptr, since a running
 * restart holds a shared reference to itself.
 */
#include "core/features/cloud/data/firestore_stream_restarter.h"

#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::cloud {

namespace {

const AppLogger& restarterLog() { return AppLog::of("app_check"); }

// A throw from the call itself fails the task like a failure while it runs.
QCoro::Task<void> runOperation(FirestoreStreamRestarter::Operation operation) { co_await operation(); }

}  // namespace

FirestoreStreamRestarter::FirestoreStreamRestarter(Operation disable, Operation enable, std::shared_ptr<Clock> clock,
                                                   std::chrono::milliseconds cooldown)
    : disable_(std::move(disable)), enable_(std::move(enable)), clock_(std::move(clock)), cooldown_(cooldown) {}

std::shared_ptr<FirestoreStreamRestarter> FirestoreStreamRestarter::forStore(std::shared_ptr<CloudDocumentStore> store,
                                                                             std::shared_ptr<Clock> clock) {
  return std::make_shared<FirestoreStreamRestarter>([store] { return store->disableNetwork(); },
                                                    [store] { return store->enableNetwork(); }, std::move(clock));
}

void FirestoreStreamRestarter::requestRestart() {
  restartRequested_ = true;
  restartIfDue();
}

void FirestoreStreamRestarter::restartIfDue() {
  if (!restartRequested_ || restarting_) return;
  if (cooldownTimer_) {
    restarterLog().debug("Firestore stream restart held for its cooldown.");
    return;
  }
  restart();
}

QCoro::Task<void> FirestoreStreamRestarter::restart() {
  auto self = shared_from_this();
  // Both flags change before the first suspension, so a request that arrives while the network
  // calls run sets restartRequested_ again and gets its own restart later.
  restarting_ = true;
  restartRequested_ = false;
  std::weak_ptr<FirestoreStreamRestarter> weak = self;
  // The cooldown counts from the start of the restart, not its end. A non-null cooldownTimer_
  // marks it as running, so the callback clears it before asking again.
  cooldownTimer_ = clock_->startTimer(cooldown_, [weak] {
    if (auto owner = weak.lock()) {
      owner->cooldownTimer_.reset();
      owner->restartIfDue();
    }
  });

  if (!networkDisabled_) {
    restarterLog().info("Restarting Firestore streams to pick up the App Check token.");
    // Set before the call and kept even when the disable fails or times out; a successful enable
    // clears it, so a retry after a failed enable goes straight to enabling.
    networkDisabled_ = true;
    auto disabling = settle(withinTimeLimit(runOperation(disable_), kOperationLimit, clock_));
    auto disabled = co_await std::move(disabling);
    if (disabled.failed()) {
      restarterLog().warning("Could not disable the Firestore network for a restart.",
                             {{"type", db::errorTypeName(disabled.error)}});
    }
  }

  auto enabling = settle(withinTimeLimit(runOperation(enable_), kOperationLimit, clock_));
  auto enabled = co_await std::move(enabling);
  if (enabled.failed()) {
    // Files the retry as an ordinary request. With the defaults, two operations limited to 10 s
    // each end inside the 60 s cooldown, so the retry waits for the timer.
    restartRequested_ = true;
    reportEnableFailure(enabled.error);
  } else {
    networkDisabled_ = false;
    enableFailureReported_ = false;
  }

  restarting_ = false;
  restartIfDue();
}

void FirestoreStreamRestarter::reportEnableFailure(std::exception_ptr error) {
  if (enableFailureReported_) {
    restarterLog().debug("Firestore network still not enabled after a restart.", {{"type", db::errorTypeName(error)}});
    return;
  }
  enableFailureReported_ = true;
  restarterLog().warning("Could not enable the Firestore network after a restart; retrying.",
                         {{"type", db::errorTypeName(error)}});
  AppObservability::recordNonFatal(error, StackTrace{}, "firestore_stream_restart_enable_failed", "app_check");
}

}  // namespace quorvane::cloud
