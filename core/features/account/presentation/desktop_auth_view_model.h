#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

#include "core/features/account/data/auth_repository.h"
#include "core/features/account/data/desktop_link_client.h"
#include "core/platform/time/clock.h"

namespace quorvane::account {

enum class DesktopAuthStatus { checking, signedOut, signedIn };

// Signing the desktop in and out: follows the repository's session and walks
// the device link (code, polls within the backend's bounds, redeeming the
// approved token). One instance lives as long as the application window;
// `changed` fires on every change of what it exposes.
class DesktopAuthViewModel : public QObject {
  Q_OBJECT

 public:
  // `linkClient` is null when the backend did not start.
  DesktopAuthViewModel(std::shared_ptr<AuthRepository> repository,
                       std::shared_ptr<CustomTokenAuthenticator> authenticator,
                       std::shared_ptr<DesktopLinkClient> linkClient, QObject* parent = nullptr);
  ~DesktopAuthViewModel() override;

  DesktopAuthStatus status() const { return status_; }
  const std::optional<AuthSession>& session() const { return session_; }
  bool busy() const { return busy_; }
  DesktopLinkStage stage() const { return stage_; }
  // The code being shown and polled, while waiting or signing in.
  const DesktopLinkRequest* request() const { return request_.get(); }
  std::optional<DesktopLinkFailure> failure() const { return failure_; }

  // Starts a link unless one is starting, waiting or signing in.
  void startLink();
  // Abandons a starting or waiting link for a new one; nothing while signing in.
  void restartLink();
  // Signs the member out; a failure is reported, never raised.
  QCoro::Task<void> signOut();
  // Stops timers and the session subscription; nothing notifies afterwards.
  void dispose();

 signals:
  void changed();

 private:
  using RequestPtr = std::shared_ptr<const DesktopLinkRequest>;

  void onSession(const std::optional<AuthSession>& session);
  void startLinkWith(bool restart);
  QCoro::Task<void> runStart(int generation);
  void schedulePoll(RequestPtr request, std::optional<std::chrono::milliseconds> requestedDelay);
  QCoro::Task<void> pollRequest(RequestPtr request);
  QCoro::Task<void> signInWithApproved(std::string token);
  void endLink(DesktopLinkFailure failure, const char* reason);
  void cancelPollTimer();
  void notify();

  std::shared_ptr<AuthRepository> repository_;
  std::shared_ptr<CustomTokenAuthenticator> authenticator_;
  std::shared_ptr<DesktopLinkClient> linkClient_;
  // Coroutines resuming after the object is gone check this before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DesktopAuthStatus status_ = DesktopAuthStatus::checking;
  std::optional<AuthSession> session_;
  bool busy_ = false;
  DesktopLinkStage stage_ = DesktopLinkStage::idle;
  RequestPtr request_;
  std::optional<DesktopLinkFailure> failure_;
  std::unique_ptr<ClockTimer> pollTimer_;
  int generation_ = 0;
  bool disposed_ = false;
  QMetaObject::Connection subscription_;
};

}  // namespace quorvane::account
