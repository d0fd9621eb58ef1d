#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/domain/auth_session.h"
#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/async/single_flight.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::account {

// Who is signed in. Everything that follows the account reads currentSession()
// and listens to authStateChanged; only usable sessions are ever handed out.
class AuthRepository : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~AuthRepository() override = default;

  virtual std::optional<AuthSession> currentSession() const = 0;
  virtual QCoro::Task<void> signOut() = 0;

 signals:
  // The usable session after a change of the signed-in user (none when signed
  // out or unusable); equivalent consecutive values are not repeated.
  void authStateChanged(std::optional<quorvane::account::AuthSession> session);
  // No further changes will follow.
  void authStateChangesEnded();
};

class CustomTokenAuthenticator {
 public:
  virtual ~CustomTokenAuthenticator() = default;
  // Fails with AuthUserFacingException or AuthSignInCancelledException; never
  // completes with an unusable session.
  virtual QCoro::Task<AuthSession> signInWithCustomToken(std::string token) = 0;
};

class AnonymousSessionProvisioner {
 public:
  virtual ~AnonymousSessionProvisioner() = default;
  // Makes sure the device has some account (a guest if nothing else); true when it has one afterwards.
  virtual QCoro::Task<bool> ensureAnonymousSession() = 0;
};

// Takes the backend repository's place when the backend could not start: never
// a session, one "none" then the end, and every sign-in is unavailable.
class UnavailableAuthRepository final : public AuthRepository, public CustomTokenAuthenticator {
  Q_OBJECT

 public:
  explicit UnavailableAuthRepository(QObject* parent = nullptr);

  std::optional<AuthSession> currentSession() const override { return std::nullopt; }
  QCoro::Task<void> signOut() override;
  QCoro::Task<AuthSession> signInWithCustomToken(std::string token) override;
};

// The sign-in of another provider kind; this application has none, so it does nothing.
class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;
  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

class UnavailableGoogleSignInClient final : public GoogleSignInClient {
 public:
  QCoro::Task<void> initialize() override { co_return; }
  QCoro::Task<void> signOut() override { co_return; }
};

// The repository over the authentication client. Sign-in, sign-out and guest
// provisioning run one at a time in call order; lives on the main loop from
// start-up to the end of the process.
class FirebaseAuthRepository final : public AuthRepository,
                                     public CustomTokenAuthenticator,
                                     public AnonymousSessionProvisioner {
  Q_OBJECT

 public:
  static constexpr int kRestoreWaitMillis = 5000;

  explicit FirebaseAuthRepository(std::shared_ptr<cloud::CloudAuthClient> client, QObject* parent = nullptr);
  ~FirebaseAuthRepository() override;

  // Builds the repository and starts warming up the other sign-in client without waiting.
  static std::shared_ptr<FirebaseAuthRepository> create(std::shared_ptr<cloud::CloudAuthClient> client);

  std::optional<AuthSession> currentSession() const override;
  QCoro::Task<void> signOut() override;
  QCoro::Task<AuthSession> signInWithCustomToken(std::string token) override;
  QCoro::Task<bool> ensureAnonymousSession() override;

  // The session a user of the client maps to; none when absent or unusable.
  static std::optional<AuthSession> sessionOf(const std::optional<cloud::CloudAuthUser>& user);

 private:
  QCoro::Task<void> warmUpGoogleSignIn();
  QCoro::Task<bool> ensureAnonymousSessionOnce();
  QCoro::Task<std::optional<cloud::CloudAuthUser>> waitForRestoredSession();
  QCoro::Task<AnonymousProvisioningOutcome> provisionAnonymousSession();
  QCoro::Task<AuthSession> signInWithCustomTokenQueued(std::string token);
  QCoro::Task<cloud::CloudAuthUser> mappedCustomTokenSignIn(std::string token);
  QCoro::Task<void> reportUnverifiedDevice();
  QCoro::Task<void> reportAnonymousFailure(std::exception_ptr error, AnonymousProvisioningOutcome outcome,
                                           bool unattested, LogFields parameters);
  bool finishProvisioning(AnonymousProvisioningOutcome outcome);
  void onUserChanged();

  std::shared_ptr<cloud::CloudAuthClient> client_;
  std::unique_ptr<GoogleSignInClient> googleSignIn_;
  SingleFlight<bool> anonymousFlight_;
  SerialQueue queue_;
  bool restoredSessionAwaited_ = false;
  bool anonymousFailureReported_ = false;
  std::optional<AuthSession> lastEmitted_;
};

}  // namespace quorvane::account
