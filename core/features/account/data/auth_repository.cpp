#include "core/features/account/data/auth_repository.h"

#include <QTimer>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/time/clock.h"

namespace quorvane::account {
namespace auth_repository_detail {

const AppLogger& authLog() {
  static const AppLogger& log = AppLog::of("auth");
  return log;
}

// The code comes in both spellings, with one "l" or two, and each must count as the user backing
// out.
bool isCancellation(const std::string& code) {
  return code == "canceled" || code == "cancelled" || code == "web-context-canceled" ||
         code == "web-context-cancelled";
}

// An empty message becomes nullopt, so later checks see one form of "no message".
std::optional<std::string> messageOf(const cloud::CloudException& failure) {
  if (failure.message().empty()) return std::nullopt;
  return failure.message();
}

void merge(LogFields& into, const LogFields& from) {
  for (const auto& [key, value] : from) into.set(key, value);
}

}  // namespace auth_repository_detail

using auth_repository_detail::authLog;

UnavailableAuthRepository::UnavailableAuthRepository(QObject* parent) : AuthRepository(parent) {
  // Subscribers connect right after construction; the one value and the end
  // arrive on the next turn of the loop.
  QTimer::singleShot(0, this, [this] {
    emit authStateChanged(std::nullopt);
    emit authStateChangesEnded();
  });
}

QCoro::Task<void> UnavailableAuthRepository::signOut() { co_return; }

// The unreachable co_return makes this a coroutine. The exception is therefore stored in the task
// and raised when the caller awaits it, not at the call.
QCoro::Task<AuthSession> UnavailableAuthRepository::signInWithCustomToken(std::string) {
  throw AuthUserFacingException(AuthUserError::signInUnavailable);
  co_return AuthSession{};
}

FirebaseAuthRepository::FirebaseAuthRepository(std::shared_ptr<cloud::CloudAuthClient> client, QObject* parent)
    : AuthRepository(parent),
      client_(std::move(client)),
      googleSignIn_(std::make_unique<UnavailableGoogleSignInClient>()) {
  // Recorded before connecting, so a first change signal that brings the same session emits
  // nothing.
  lastEmitted_ = currentSession();
  connect(client_.get(), &cloud::CloudAuthClient::userChanged, this, &FirebaseAuthRepository::onUserChanged);
}

FirebaseAuthRepository::~FirebaseAuthRepository() = default;

std::shared_ptr<FirebaseAuthRepository> FirebaseAuthRepository::create(std::shared_ptr<cloud::CloudAuthClient> client) {
  auto repository = std::make_shared<FirebaseAuthRepository>(std::move(client));
  // Started but not awaited: the caller gets the repository without waiting for the warm-up, and a
  // failure there ends in a report.
  auto warming = repository->warmUpGoogleSignIn();
  return repository;
}

QCoro::Task<void> FirebaseAuthRepository::warmUpGoogleSignIn() {
  auto outcome = co_await settle(googleSignIn_->initialize());
  if (outcome.failed()) {
    auto recording = AppObservability::recordNonFatal(outcome.error, StackTrace{}, "google_sign_in_warmup_failed", "auth");
    co_await std::move(recording);
  }
}

// Gives no session in two cases: nobody is signed in, or the user's data doesn't make a usable
// session. Callers that need to tell them apart must look at the client's user.
std::optional<AuthSession> FirebaseAuthRepository::sessionOf(const std::optional<cloud::CloudAuthUser>& user) {
  if (!user) return std::nullopt;
  AuthSession session{user->uid, user->email, user->displayName, authProviderTypesFromIds(user->providerIds),
                      user->emailVerified};
  if (!session.hasUsableSession()) return std::nullopt;
  return session;
}

std::optional<AuthSession> FirebaseAuthRepository::currentSession() const { return sessionOf(client_->currentUser()); }

void FirebaseAuthRepository::onUserChanged() {
  auto session = currentSession();
  if (equivalentSessions(session, lastEmitted_)) return;
  // Stored before the signal goes out, so a slot that triggers another change is compared with the
  // new session and not the old one.
  lastEmitted_ = session;
  emit authStateChanged(std::move(session));
}

// Both sign-outs form one queued job, the cloud client first; the Google one runs only after the
// first has succeeded.
QCoro::Task<void> FirebaseAuthRepository::signOut() {
  co_await queue_.run([this]() -> QCoro::Task<void> {
    co_await client_->signOut();
    co_await googleSignIn_->signOut();
  });
}

QCoro::Task<bool> FirebaseAuthRepository::ensureAnonymousSession() {
  return anonymousFlight_.run([this] { return ensureAnonymousSessionOnce(); });
}

// Tries the cheapest answer first: a user already present, then a session still being restored,
// and only then a new anonymous sign-in. Creating one too early would give a returning user a
// fresh identity.
QCoro::Task<bool> FirebaseAuthRepository::ensureAnonymousSessionOnce() {
  if (client_->currentUser()) co_return finishProvisioning(AnonymousProvisioningOutcome::ready);
  if (!restoredSessionAwaited_) {
    auto restored = co_await waitForRestoredSession();
    // The wait is spent once per repository. Later calls go straight to the queue and don't pay
    // the delay again.
    restoredSessionAwaited_ = true;
    if (restored || client_->currentUser()) co_return finishProvisioning(AnonymousProvisioningOutcome::ready);
  }
  const auto outcome = co_await queue_.run([this] { return provisionAnonymousSession(); });
  co_return finishProvisioning(outcome);
}

QCoro::Task<std::optional<cloud::CloudAuthUser>> FirebaseAuthRepository::waitForRestoredSession() {
  // Ends once, at the first of a change carrying a user or the timer; both
  // sources are dropped when it ends.
  struct Wait {
    Completer<std::optional<cloud::CloudAuthUser>> done;
    bool ended = false;
    QMetaObject::Connection subscription;
    std::unique_ptr<ClockTimer> timer;
  };
  // Shared by the signal handler, the timer and this coroutine, since either source may fire while
  // the coroutine is suspended.
  auto wait = std::make_shared<Wait>();
  auto end = [wait](std::optional<cloud::CloudAuthUser> user) {
    // The completer may be completed only once, so whichever source comes second returns here.
    if (wait->ended) return;
    wait->ended = true;
    QObject::disconnect(wait->subscription);
    // The timer is still null if a change arrives before it has been started.
    if (wait->timer) wait->timer->cancel();
    wait->done.complete(std::move(user));
  };
  // Weak, so that a pending handler doesn't keep the client alive.
  std::weak_ptr<cloud::CloudAuthClient> weakClient = client_;
  wait->subscription = connect(client_.get(), &cloud::CloudAuthClient::userChanged, this, [end, weakClient] {
    auto client = weakClient.lock();
    if (!client) return;
    // A change that leaves nobody signed in doesn't end the wait; a user may still be on the way.
    if (auto user = client->currentUser()) end(std::move(user));
  });
  wait->timer = Clock::current().startTimer(std::chrono::milliseconds(kRestoreWaitMillis), [end, weakClient] {
    auto client = weakClient.lock();
    // Reads the user a last time on expiry. An empty result means that no session was restored in
    // time.
    end(client ? client->currentUser() : std::nullopt);
  });
  auto result = co_await wait->done.future().wait();
  co_return result;
}

QCoro::Task<AnonymousProvisioningOutcome> FirebaseAuthRepository::provisionAnonymousSession() {
  // Another sign-in may have finished while this job waited its turn, and an anonymous sign-in now
  // would replace that user.
  if (client_->currentUser()) {
    authLog().info("Anonymous provisioning superseded by a sign-in while queued.");
    co_return AnonymousProvisioningOutcome::ready;
  }
  auto signing = settle(client_->signInAnonymously());
  auto outcome = co_await std::move(signing);
  if (!outcome.failed()) {
    // Success is judged by the client's user, not by the call returning. With no user the result
    // is retryable.
    if (!client_->currentUser()) {
      authLog().warning("Anonymous sign-in completed without a Firebase identity.");
      co_return AnonymousProvisioningOutcome::retryable;
    }
    authLog().info("Provisioned anonymous device session.");
    co_return AnonymousProvisioningOutcome::ready;
  }
  const std::exception_ptr error = outcome.error;
  // Retryable unless the code says that anonymous sign-in is switched off or restricted, which
  // trying again won't change.
  AnonymousProvisioningOutcome result = AnonymousProvisioningOutcome::retryable;
  bool unattested = false;
  LogFields parameters;
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CloudException& failure) {
    const auto message = auth_repository_detail::messageOf(failure);
    const bool mentionsAppCheck = messageMentionsAppCheck(message);
    const bool noReason = messageCarriesNoReason(message);
    // Needs both signs: a recent App Check failure, and a message that either names App Check or
    // gives no reason. With a recent failure but a message stating some other reason, it stays
    // false and the refusal is logged as "other".
    unattested = AppObservability::appCheckRecentlyFailed() && (mentionsAppCheck || noReason);
    const std::string refusal = mentionsAppCheck ? "app_check" : noReason ? "none" : "other";
    LogFields fields{{"code", failure.code()}, {"refusal_reason", refusal}};
    if (unattested) {
      const auto context = AppObservability::appCheckReportParameters();
      if (const auto* cause = context.find("app_check_cause")) fields.set("app_check_cause", *cause);
    }
    authLog().warning("Anonymous sign-in failed.", std::move(fields));
    if (failure.code() == "operation-not-allowed" || failure.code() == "admin-restricted-operation") {
      result = AnonymousProvisioningOutcome::permanent;
    }
    parameters.set("firebase_code", failure.code());
    parameters.set("auth_refusal_reason", refusal);
  } catch (...) {
    authLog().warning("Anonymous sign-in failed.", {{"type", db::errorTypeName(error)}});
  }
  // Reporting waits until here because co_await isn't allowed inside a catch handler; the handlers
  // only fill in result, unattested and parameters.
  auto reporting = reportAnonymousFailure(error, result, unattested, std::move(parameters));
  co_await std::move(reporting);
  co_return result;
}

// Chooses how loudly to report. An unattested device is an expected failure and leaves the flag
// alone; otherwise the first failure is recorded as non-fatal and repeats as expected ones, so a
// retry loop doesn't flood the reports.
QCoro::Task<void> FirebaseAuthRepository::reportAnonymousFailure(std::exception_ptr error,
                                                                 AnonymousProvisioningOutcome outcome,
                                                                 bool unattested, LogFields parameters) {
  parameters.set("outcome", std::string(anonymousProvisioningOutcomeName(outcome)));
  auth_repository_detail::merge(parameters, AppObservability::appCheckReportParameters());
  if (unattested) {
    auto recording = AppObservability::recordExpectedFailure(error, "anonymous_sign_in_unattested", "auth", parameters);
    co_await std::move(recording);
  } else if (anonymousFailureReported_) {
    auto recording = AppObservability::recordExpectedFailure(error, "anonymous_sign_in_retry_failed", "auth", parameters);
    co_await std::move(recording);
  } else {
    // Set before the await, so another failure arriving during the recording already counts as a
    // repeat.
    anonymousFailureReported_ = true;
    AppObservability::publishAppCheckAge();
    auto recording = AppObservability::recordNonFatal(error, StackTrace{}, "anonymous_sign_in_failed", "auth",
                                                      std::nullopt, parameters);
    co_await std::move(recording);
  }
}

// Maps the outcome to the caller's bool: only ready gives true. Recovery also clears the flag, so
// the next failure after it is again recorded as non-fatal.
bool FirebaseAuthRepository::finishProvisioning(AnonymousProvisioningOutcome outcome) {
  if (outcome != AnonymousProvisioningOutcome::ready) return false;
  if (anonymousFailureReported_) {
    authLog().info("Anonymous device session recovered after an earlier failure.");
    auto event = AppObservability::logEvent("anonymous_sign_in_recovered", LogFields{{"scope", "auth"}});
    anonymousFailureReported_ = false;
  }
  return true;
}

QCoro::Task<AuthSession> FirebaseAuthRepository::signInWithCustomToken(std::string token) {
  authLog().info("Signing in from a backend custom token.");
  auto queued = queue_.run([this, token = std::move(token)]() mutable {
    return signInWithCustomTokenQueued(std::move(token));
  });
  auto session = co_await std::move(queued);
  co_return session;
}

// The job run on the queue. A user that yields no usable session is signed out before the throw,
// so the client isn't left holding an account the app can't show.
QCoro::Task<AuthSession> FirebaseAuthRepository::signInWithCustomTokenQueued(std::string token) {
  auto signingIn = mappedCustomTokenSignIn(std::move(token));
  const auto user = co_await std::move(signingIn);
  auto session = sessionOf(user);
  if (!session) {
    authLog().warning("Custom token signed in an account this app cannot use; signing out.");
    // Calls the client directly; signOut() would put a new job on the queue while this one is
    // still running.
    co_await client_->signOut();
    throw AuthUserFacingException(AuthUserError::authenticationFailed);
  }
  LogList providers;
  for (auto type : session->providers) providers.push_back(std::string(authProviderTypeName(type)));
  authLog().info("Custom token sign-in accepted.", {{"providers", std::move(providers)}});
  co_return *session;
}

// Translates client failures into the exceptions callers handle: cancellation has its own type,
// other cloud errors become an AuthUserError, and exceptions of other types pass through
// unchanged.
QCoro::Task<cloud::CloudAuthUser> FirebaseAuthRepository::mappedCustomTokenSignIn(std::string token) {
  static constexpr const char* kOperation = "custom_token_sign_in";
  auto signingIn = settle(client_->signInWithCustomToken(std::move(token)));
  auto outcome = co_await std::move(signingIn);
  if (!outcome.failed()) co_return std::move(outcome).get();
  std::string code;
  std::optional<std::string> message;
  try {
    std::rethrow_exception(outcome.error);
  } catch (const cloud::CloudException& failure) {
    // Code and message are copied out because the App Check refresh below has to be awaited, which
    // a handler can't do.
    code = failure.code();
    message = auth_repository_detail::messageOf(failure);
  } catch (...) {
    std::rethrow_exception(outcome.error);
  }
  if (auth_repository_detail::isCancellation(code)) {
    authLog().info("Firebase auth flow cancelled during " + std::string(kOperation) + " (" + code + ").");
    throw AuthSignInCancelledException();
  }
  AuthUserError error = authUserErrorForCode(code, message);
  // These two codes say nothing about the cause. A fresh App Check status decides whether the user
  // is told about device verification instead of the general error.
  if (error != AuthUserError::deviceVerificationFailed && (code == "unknown" || code == "internal-error")) {
    co_await AppObservability::refreshAppCheckStatus();
    if (AppObservability::appCheckRecentlyFailed()) error = AuthUserError::deviceVerificationFailed;
  }
  authLog().warning("Firebase auth failure during " + std::string(kOperation) + " mapped to " +
                    std::string(authUserErrorName(error)) + " (" + code + ").");
  // Not awaited, so the exception below doesn't wait for the report to finish.
  if (error == AuthUserError::deviceVerificationFailed) auto reporting = reportUnverifiedDevice();
  throw AuthUserFacingException(error);
}

QCoro::Task<void> FirebaseAuthRepository::reportUnverifiedDevice() {
  // Refreshes first, so the parameters merged below describe the current App Check state.
  co_await AppObservability::refreshAppCheckStatus();
  LogFields parameters{{"operation", "custom_token_sign_in"}};
  auth_repository_detail::merge(parameters, AppObservability::appCheckReportParameters());
  authLog().debug("Auth refused: this device could not attest.", parameters);
  auto logging = AppObservability::logEvent("auth_device_unverified", parameters);
  co_await std::move(logging);
}

}  // namespace quorvane::account
