#pragma once

#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/platform/async/awaited_result.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"

namespace quorvane::session_video {

// One edit of a session's link file at a time across every user of one link store (an open session page
// and an unattended import may edit the same session): edits of one session key run in call order, each
// after the previous one ended, failed or not; edits of different sessions do not wait for each other. A
// key's entry goes once its last edit ended. Main loop only.
class SessionVideoManifestEditQueue {
 public:
  SessionVideoManifestEditQueue() = default;
  SessionVideoManifestEditQueue(const SessionVideoManifestEditQueue&) = delete;
  SessionVideoManifestEditQueue& operator=(const SessionVideoManifestEditQueue&) = delete;

  // `action` takes nothing and returns a value, nothing, or a QCoro::Task; its failure reaches this caller.
  template <typename Action>
  QCoro::Task<detail::ActionResult<Action>> run(std::string sessionKey, Action action) {
    Completer<void> finished;
    const auto found = tails_->find(sessionKey);
    SharedFuture<void> previous = found == tails_->end() ? SharedFuture<void>::completed() : found->second;
    tails_->insert_or_assign(sessionKey, finished.future());
    return runAfter(tails_, std::move(sessionKey), std::move(previous), std::move(finished), std::move(action));
  }

  // Session keys with an edit queued or running.
  std::size_t busySessionCount() const { return tails_->size(); }

 private:
  using Tails = std::map<std::string, SharedFuture<void>>;

  template <typename Action>
  static QCoro::Task<detail::ActionResult<Action>> runAfter(std::shared_ptr<Tails> tails, std::string sessionKey,
                                                            SharedFuture<void> previous, Completer<void> finished,
                                                            Action action) {
    using R = detail::ActionResult<Action>;
    co_await previous.wait();
    Settled<R> outcome = co_await settleAction(std::move(action));
    // A later edit may already wait behind this one; its tail then stays.
    const auto found = tails->find(sessionKey);
    if (found != tails->end() && found->second == finished.future()) tails->erase(found);
    finished.complete();
    if constexpr (std::is_void_v<R>) {
      std::move(outcome).get();
    } else {
      co_return std::move(outcome).get();
    }
  }

  std::shared_ptr<Tails> tails_ = std::make_shared<Tails>();
};

}  // namespace quorvane::session_video
