/*
 * Drives the desktop sign-in screen: it follows the repository's session and runs the link from
 * requesting a code, through polling, to signing in with the approved token. Each stage change
 * ends in a notification that tells the view to read the state again. The sign-in itself does not
 * set the session; that arrives through the repository's signal. Because work is suspended while
 * calls run, every resumed step first checks that the object still exists and that its answer
 * still belongs to the current attempt.
 */
#include "core/features/account/presentation/desktop_auth_view_model.h"

#include <QTimer>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::account {
namespace desktop_auth_view_model_detail {

const AppLogger& viewModelLog() {
  static const AppLogger& log = AppLog::of("desktop.auth");
  return log;
}

void reportFailure(std::exception_ptr error, const char* reason) {
  auto recording = AppObservability::recordNonFatal(std::move(error), StackTrace{}, reason, "desktop.auth");
}

}  // namespace desktop_auth_view_model_detail

using desktop_auth_view_model_detail::viewModelLog;
using desktop_auth_view_model_detail::reportFailure;

DesktopAuthViewModel::DesktopAuthViewModel(std::shared_ptr<AuthRepository> repository,
                                           std::shared_ptr<CustomTokenAuthenticator> authenticator,
                                           std::shared_ptr<DesktopLinkClient> linkClient, QObject* parent)
    : QObject(parent),
      repository_(std::move(repository)),
      authenticator_(std::move(authenticator)),
      linkClient_(std::move(linkClient)) {
  // A session that is already usable is shown at once, without passing through the checking state.
  if (auto current = repository_->currentSession(); current && current->hasUsableSession()) {
    session_ = current;
    status_ = DesktopAuthStatus::signedIn;
  }
  subscription_ = connect(repository_.get(), &AuthRepository::authStateChanged, this,
                          [this](std::optional<AuthSession> session) { onSession(session); });
  // The repository announces changes only; the state it already holds is the
  // first value, read on the next turn as a fresh subscription would hear it.
  QTimer::singleShot(0, this, [this] {
    // The status test keeps this late read from replacing a session that the signal delivered
    // first, and a session found in the constructor needs no second pass.
    if (!disposed_ && status_ == DesktopAuthStatus::checking) onSession(repository_->currentSession());
  });
}

// Suspended coroutines and the poll timer hold their own copy of this shared flag, so they can
// read it after the object is gone and stop before touching a member.
DesktopAuthViewModel::~DesktopAuthViewModel() {
  *alive_ = false;
  dispose();
}

// After disposal state may still change, but the view hears nothing more.
void DesktopAuthViewModel::notify() {
  if (!disposed_) emit changed();
}

// An unusable session is stored as none. Only a usable one ends the link, whichever way the
// sign-in came about; a signed-out announcement leaves a code that is waiting for approval
// untouched.
void DesktopAuthViewModel::onSession(const std::optional<AuthSession>& session) {
  if (disposed_) return;
  const bool usable = session && session->hasUsableSession();
  session_ = usable ? session : std::nullopt;
  status_ = usable ? DesktopAuthStatus::signedIn : DesktopAuthStatus::signedOut;
  if (usable) {
    cancelPollTimer();
    // The new number makes a start still in flight stale, and dropping the request below does the
    // same for a poll, so neither can bring the link back after sign-in.
    ++generation_;
    request_.reset();
    failure_.reset();
    stage_ = DesktopLinkStage::idle;
  }
  notify();
}

// A plain start is ignored while a code is being fetched or waited for, so repeated clicks keep
// the same code; a restart drops that code and fetches another. Neither has an effect once an
// approved token is being used.
void DesktopAuthViewModel::startLink() { startLinkWith(false); }
void DesktopAuthViewModel::restartLink() { startLinkWith(true); }

void DesktopAuthViewModel::startLinkWith(bool restart) {
  if (disposed_ || stage_ == DesktopLinkStage::signingIn) return;
  if (!restart && (stage_ == DesktopLinkStage::starting || stage_ == DesktopLinkStage::waiting)) return;
  if (!linkClient_) {
    cancelPollTimer();
    request_.reset();
    stage_ = DesktopLinkStage::failed;
    failure_ = DesktopLinkFailure::unavailable;
    viewModelLog().warning("Desktop link requested but no callable backend is configured.");
    notify();
    return;
  }
  cancelPollTimer();
  // Each attempt carries its own number. If one start runs as 4 and a restart makes it 5, the
  // answer to 4 no longer matches and is discarded, though the stage is starting in both cases.
  const int generation = ++generation_;
  stage_ = DesktopLinkStage::starting;
  failure_.reset();
  request_.reset();
  notify();
  auto starting = runStart(generation);
}

QCoro::Task<void> DesktopAuthViewModel::runStart(int generation) {
  // Local copies survive the wait: the flag tells whether this object still exists, and the client
  // stays alive until its call has finished.
  auto alive = alive_;
  auto client = linkClient_;
  auto starting = settle(client->start());
  auto outcome = co_await std::move(starting);
  // The flag must be tested first, since the other conditions read members.
  if (!*alive || disposed_ || generation_ != generation || stage_ != DesktopLinkStage::starting) co_return;
  if (!outcome.failed()) {
    request_ = std::make_shared<const DesktopLinkRequest>(std::move(outcome).get());
    stage_ = DesktopLinkStage::waiting;
    viewModelLog().info("Desktop link started; waiting for approval.",
                   {{"pollIntervalMs", static_cast<std::int64_t>(request_->pollInterval.count())}});
    notify();
    schedulePoll(request_, std::nullopt);
    co_return;
  }
  stage_ = DesktopLinkStage::failed;
  try {
    std::rethrow_exception(outcome.error);
  } catch (const DesktopLinkException& e) {
    failure_ = e.failure();
  } catch (...) {
    failure_ = DesktopLinkFailure::failed;
    // Only an unexpected error is reported; a link failure is an ordinary outcome that the screen
    // shows.
    reportFailure(outcome.error, "desktop_link_start_failed");
  }
  notify();
}

// Replaces any earlier timer, so at most one poll is scheduled. The longer delay wins: with a 2 s
// interval, a requested 5 s waits 5 s and a requested 1 s still waits 2 s.
void DesktopAuthViewModel::schedulePoll(RequestPtr request, std::optional<std::chrono::milliseconds> requestedDelay) {
  cancelPollTimer();
  const auto delay = requestedDelay && *requestedDelay > request->pollInterval ? *requestedDelay : request->pollInterval;
  // The poll runs on its own turn of the loop, never inside the timer that fired it.
  pollTimer_ = Clock::current().startTimer(delay, [this, alive = alive_, request] {
    if (!*alive) return;
    // Passing this object as the context makes Qt drop the call if the object is destroyed before
    // the next turn.
    QTimer::singleShot(0, this, [this, request] { auto polling = pollRequest(request); });
  });
}

QCoro::Task<void> DesktopAuthViewModel::pollRequest(RequestPtr request) {
  // Requests are compared by pointer, so a poll scheduled for a replaced code stops here even if
  // the stage is waiting again for a new one.
  if (disposed_ || stage_ != DesktopLinkStage::waiting || request_ != request) co_return;
  // The local limit includes the grace period; past it the link ends without another call.
  if (!request->isPollableAt(Clock::current().nowMicros())) {
    endLink(DesktopLinkFailure::expired, "expired_locally");
    co_return;
  }
  if (!linkClient_) {
    endLink(DesktopLinkFailure::unavailable, "no_backend");
    co_return;
  }
  auto alive = alive_;
  auto client = linkClient_;
  auto polling = settle(client->poll(*request));
  auto outcome = co_await std::move(polling);
  if (!*alive) co_return;
  if (outcome.failed()) {
    if (disposed_) co_return;
    reportFailure(outcome.error, "desktop_link_poll_failed");
    endLink(DesktopLinkFailure::failed, "poll_threw");
    co_return;
  }
  // The same test as at the start is repeated because a restart, a sign-in or a disposal may have
  // happened during the call; a late answer is then ignored, even an approval.
  if (disposed_ || stage_ != DesktopLinkStage::waiting || request_ != request) co_return;
  const auto result = std::move(outcome).get();
  if (const auto* pending = std::get_if<DesktopLinkPending>(&result)) {
    if (!pending->retryAfter) {
      schedulePoll(request, std::nullopt);
      co_return;
    }
    const auto delay = std::max(*pending->retryAfter, request->pollInterval);
    const auto nextPoll =
        Clock::current().nowMicros() + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    // Waiting is pointless if the next allowed poll falls at or after the limit. With 10 s left
    // and a requested wait of 15 s, the link ends as rateLimited now, so the user need not watch a
    // code that can no longer be collected.
    if (nextPoll >= request->pollUntilMicros()) {
      viewModelLog().warning("Desktop link poll backoff outlives the code.",
                        {{"retryAfterMs", static_cast<std::int64_t>(pending->retryAfter->count())}});
      endLink(DesktopLinkFailure::rateLimited, "poll_throttled");
      co_return;
    }
    schedulePoll(request, pending->retryAfter);
    co_return;
  }
  if (const auto* rejected = std::get_if<DesktopLinkRejected>(&result)) {
    endLink(rejected->failure, "rejected");
    co_return;
  }
  // No attestation adopter in this build: an attestation that comes with the approval is not used.
  auto signingIn = signInWithApproved(std::get<DesktopLinkApproved>(result).token);
  co_await std::move(signingIn);
}

QCoro::Task<void> DesktopAuthViewModel::signInWithApproved(std::string token) {
  cancelPollTimer();
  // This stage blocks both start and restart, so no new code can be requested while the token is
  // being exchanged.
  stage_ = DesktopLinkStage::signingIn;
  notify();
  // A listener may dispose of this object during the notification, in which case the token is not
  // used.
  if (disposed_) co_return;
  auto alive = alive_;
  auto authenticator = authenticator_;
  auto signingIn = settle(authenticator->signInWithCustomToken(std::move(token)));
  auto outcome = co_await std::move(signingIn);
  if (!*alive) co_return;
  // The stage stays at signingIn on success; the usable session announced by the repository is
  // what moves it to idle.
  if (!outcome.failed()) {
    viewModelLog().info("Desktop link sign-in accepted.");
    co_return;
  }
  try {
    std::rethrow_exception(outcome.error);
  } catch (const AuthUserFacingException& e) {
    // A refusal with a known user error is only logged, while any other exception is also reported
    // as a non-fatal error. Both end the link as failed, and the log reason tells them apart.
    viewModelLog().warning("Desktop link sign-in rejected.", {{"error", std::string(authUserErrorName(e.error()))}});
    if (!disposed_) endLink(DesktopLinkFailure::failed, "sign_in_rejected");
  } catch (...) {
    reportFailure(outcome.error, "desktop_link_sign_in_failed");
    if (!disposed_) endLink(DesktopLinkFailure::failed, "sign_in_threw");
  }
}

// Common exit for a link that fails after a code was issued. Clearing the request makes any
// outstanding poll answer stale, and the reason goes to the log only, not to the view.
void DesktopAuthViewModel::endLink(DesktopLinkFailure failure, const char* reason) {
  cancelPollTimer();
  request_.reset();
  stage_ = DesktopLinkStage::failed;
  failure_ = failure;
  viewModelLog().info("Desktop link ended.", {{"failure", std::string(desktopLinkFailureName(failure))}, {"reason", reason}});
  notify();
}

QCoro::Task<void> DesktopAuthViewModel::signOut() {
  // A second request during a running sign-out is dropped, not queued.
  if (busy_) co_return;
  busy_ = true;
  notify();
  auto alive = alive_;
  auto repository = repository_;
  auto signingOut = settle(repository->signOut());
  auto outcome = co_await std::move(signingOut);
  if (!*alive) co_return;
  if (outcome.failed()) {
    reportFailure(outcome.error, "desktop_sign_out_failed");
  } else {
    viewModelLog().info("Desktop signed out.");
  }
  // Cleared after success and failure alike, so the user can try again. The session is not touched
  // here; it changes when the repository announces it.
  busy_ = false;
  notify();
}

// Harmless without a timer, so callers need not check first.
void DesktopAuthViewModel::cancelPollTimer() {
  if (pollTimer_) pollTimer_->cancel();
  pollTimer_.reset();
}

// Runs its work once, so an explicit call followed by the destructor is fine. A call in flight is
// not cancelled; its continuation sees the disposed state when it resumes.
void DesktopAuthViewModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  cancelPollTimer();
  disconnect(subscription_);
}

}  // namespace quorvane::account
