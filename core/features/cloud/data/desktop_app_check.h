#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/https_callable_functions.h"
#include "core/platform/async/completer.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

// An attestation token minted by the backend for one account.
struct DesktopAppCheckToken {
  std::string token;
  std::int64_t expiresAtMs = 0;                      // when this program stops using it
  std::optional<std::int64_t> issuerExpiresAtMs;     // the backend's own expiry
  std::optional<std::string> uid;                    // none: adopted, not yet bound to an account

  DesktopAppCheckToken forAccount(std::string account) const {
    DesktopAppCheckToken copy = *this;
    copy.uid = std::move(account);
    return copy;
  }
};

// Keeps one token across launches in the secure credential store, as JSON
// {"uid", "token", "expiresAtMs", "issuerExpiresAtMs"?}. A copy left in the
// preferences by older builds is moved over on first read.
class SecureDesktopAppCheckTokenStore {
 public:
  static constexpr const char* kEntry = "desktop.appCheck.sdkToken.v1";

  SecureDesktopAppCheckTokenStore(std::shared_ptr<SecretStore> secrets, std::shared_ptr<PreferencesStore> legacy);

  QCoro::Task<std::optional<DesktopAppCheckToken>> read() const;
  QCoro::Task<void> write(DesktopAppCheckToken token) const;

  static std::string encode(const DesktopAppCheckToken& token);

 private:
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<PreferencesStore> legacy_;
};

// The source of attestation tokens for backend callables: mints one per
// account through "mintDesktopAppCheckToken", serves it until 300 s before it
// expires, shares one mint among concurrent callers, holds further mints
// after a failure, and keeps the token for the next launch. Main loop only.
class DesktopAppCheck : public std::enable_shared_from_this<DesktopAppCheck> {
 public:
  using CurrentAccount = std::function<std::optional<std::string>()>;

  static constexpr std::int64_t kRefreshMarginMs = 300'000;
  static constexpr std::int64_t kMinimumHoldMs = 10'000;
  static constexpr std::int64_t kMaximumHoldMs = 3'600'000;

  // Reads the stored token first. The functions client is one without attestation.
  static QCoro::Task<std::shared_ptr<DesktopAppCheck>> create(std::shared_ptr<HttpsCallableFunctions> functions,
                                                              std::string appId, CurrentAccount currentAccount,
                                                              std::shared_ptr<SecureDesktopAppCheckTokenStore> store,
                                                              std::shared_ptr<Clock> clock = nullptr);

  // The attestation source of the callables client: holds back only after a
  // "resource-exhausted" refusal.
  QCoro::Task<std::optional<std::string>> currentToken();
  // Honours every hold.
  QCoro::Task<std::optional<DesktopAppCheckToken>> currentTokenWithExpiry();
  // A token issued elsewhere (with the device link): served while signed out,
  // bound to the first account that asks, never stored.
  void adopt(const DesktopAppCheckToken& token);

  std::optional<std::int64_t> retryNotBeforeMs() const;
  std::optional<std::string> lastFailureCause() const;

  DesktopAppCheck(std::shared_ptr<HttpsCallableFunctions> functions, std::string appId, CurrentAccount currentAccount,
                  std::shared_ptr<SecureDesktopAppCheckTokenStore> store, std::shared_ptr<Clock> clock);

 private:
  using Account = std::optional<std::string>;
  struct Flight {
    Account account;
    SharedFuture<std::optional<DesktopAppCheckToken>> result;
    std::uint64_t id = 0;
  };

  QCoro::Task<std::optional<DesktopAppCheckToken>> token(bool strict);
  std::optional<DesktopAppCheckToken> servableFor(const Account& account);
  QCoro::Task<void> runMint(Account account, std::uint64_t id, Completer<std::optional<DesktopAppCheckToken>> done);
  QCoro::Task<std::optional<DesktopAppCheckToken>> mint(Account account);
  void recordFailure(const Account& account, std::string cause, std::optional<std::int64_t> retryAfterMs);
  void persist(const DesktopAppCheckToken& token);
  void loadStored(std::optional<DesktopAppCheckToken> stored);
  bool failureIsFor(const Account& account) const { return failureRecorded_ && failureAccount_ == account; }

  std::shared_ptr<HttpsCallableFunctions> functions_;
  std::string appId_;
  CurrentAccount currentAccount_;
  std::shared_ptr<SecureDesktopAppCheckTokenStore> store_;
  std::shared_ptr<Clock> clock_;
  std::optional<DesktopAppCheckToken> current_;
  bool awaitingAccount_ = false;
  std::optional<Flight> inFlight_;
  std::uint64_t nextFlightId_ = 0;
  bool failureRecorded_ = false;
  Account failureAccount_;
  std::optional<std::string> lastFailureCause_;
  std::optional<std::int64_t> retryNotBeforeMs_;
};

// The two clients the application calls the backend through: the token source
// (over a client without attestation) and the client everything else uses.
struct DesktopCallables {
  std::shared_ptr<DesktopAppCheck> appCheck;
  std::shared_ptr<HttpsCallableFunctions> functions;
};

QCoro::Task<DesktopCallables> createDesktopCallables(std::string appId, std::string baseUrl,
                                                     DesktopAppCheck::CurrentAccount currentAccount,
                                                     std::shared_ptr<HttpPostClient> http, CallableTokenSource idToken,
                                                     std::shared_ptr<SecureDesktopAppCheckTokenStore> store,
                                                     std::shared_ptr<Clock> clock = nullptr);

}  // namespace quorvane::cloud
