#include "core/features/cloud/data/desktop_app_check.h"

#include <QDateTime>
#include <QTimeZone>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::cloud {

namespace {


const AppLogger& appCheckLog() { return AppLog::of("desktop.appcheck"); }

std::string isoUtc(std::int64_t epochMs) {
  return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The token in a stored text, or none (logged) when the text is unreadable or incomplete.
std::optional<DesktopAppCheckToken> decodeStored(const std::string& text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    appCheckLog().warning("Stored App Check token is unreadable.", {{"error", "FormatException"}});
    return std::nullopt;
  }
  const auto nonEmptyText = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() && !it->get<std::string>().empty();
  };
  if (!json.is_object() || !nonEmptyText("token") || !nonEmptyText("uid") || !json.contains("expiresAtMs") ||
      !json["expiresAtMs"].is_number_integer()) {
    appCheckLog().warning("Stored App Check token is incomplete.");
    return std::nullopt;
  }
  DesktopAppCheckToken token;
  token.token = json["token"].get<std::string>();
  token.uid = json["uid"].get<std::string>();
  token.expiresAtMs = json["expiresAtMs"].get<std::int64_t>();
  if (json.contains("issuerExpiresAtMs") && json["issuerExpiresAtMs"].is_number_integer()) {
    token.issuerExpiresAtMs = json["issuerExpiresAtMs"].get<std::int64_t>();
  }
  return token;
}

QCoro::Task<void> persistInBackground(std::shared_ptr<SecureDesktopAppCheckTokenStore> store,
                                      DesktopAppCheckToken token) {
  auto writing = settle(store->write(std::move(token)));
  const auto outcome = co_await std::move(writing);
  if (outcome.failed()) {
    appCheckLog().warning("Could not store the App Check token for the next launch.",
                          {{"error", db::errorTypeName(outcome.error)}});
  }
}

}  // namespace

SecureDesktopAppCheckTokenStore::SecureDesktopAppCheckTokenStore(std::shared_ptr<SecretStore> secrets,
                                                                 std::shared_ptr<PreferencesStore> legacy)
    : secrets_(std::move(secrets)), legacy_(std::move(legacy)) {}

std::string SecureDesktopAppCheckTokenStore::encode(const DesktopAppCheckToken& token) {
  nlohmann::ordered_json json;
  json["uid"] = token.uid.value_or("");
  json["token"] = token.token;
  json["expiresAtMs"] = token.expiresAtMs;
  if (token.issuerExpiresAtMs) json["issuerExpiresAtMs"] = *token.issuerExpiresAtMs;
  return json.dump();
}

QCoro::Task<std::optional<DesktopAppCheckToken>> SecureDesktopAppCheckTokenStore::read() const {
  auto secrets = secrets_;
  auto legacy = legacy_;
  auto reading = settle(secrets->read(kEntry));
  auto outcome = co_await std::move(reading);
  if (outcome.failed()) {
    appCheckLog().warning("Stored App Check token is unreadable.", {{"error", db::errorTypeName(outcome.error)}});
    co_return std::nullopt;
  }
  std::optional<std::string> text = std::move(*outcome.value);
  bool fromLegacy = false;
  if (!text && legacy) {
    if (const auto value = legacy->value(kEntry)) {
      if (const auto* legacyText = std::get_if<std::string>(&*value)) {
        text = *legacyText;
        fromLegacy = true;
      }
      // The preference copy goes whatever becomes of it: a token must not stay outside the secure store.
      legacy->remove(kEntry);
    }
  }
  if (!text) co_return std::nullopt;
  std::optional<DesktopAppCheckToken> token = decodeStored(*text);
  if (token && fromLegacy) {
    auto moving = settle(secrets->write(kEntry, encode(*token)));
    const auto moved = co_await std::move(moving);
    if (moved.failed()) {
      appCheckLog().warning("Could not store the App Check token for the next launch.",
                            {{"error", db::errorTypeName(moved.error)}});
    }
  }
  co_return token;
}

QCoro::Task<void> SecureDesktopAppCheckTokenStore::write(DesktopAppCheckToken token) const {
  auto secrets = secrets_;
  auto writing = secrets->write(kEntry, encode(token));
  co_await std::move(writing);
}

DesktopAppCheck::DesktopAppCheck(std::shared_ptr<HttpsCallableFunctions> functions, std::string appId,
                                 CurrentAccount currentAccount, std::shared_ptr<SecureDesktopAppCheckTokenStore> store,
                                 std::shared_ptr<Clock> clock)
    : functions_(std::move(functions)),
      appId_(std::move(appId)),
      currentAccount_(std::move(currentAccount)),
      store_(std::move(store)),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {}

QCoro::Task<std::shared_ptr<DesktopAppCheck>> DesktopAppCheck::create(
    std::shared_ptr<HttpsCallableFunctions> functions, std::string appId, CurrentAccount currentAccount,
    std::shared_ptr<SecureDesktopAppCheckTokenStore> store, std::shared_ptr<Clock> clock) {
  auto appCheck = std::make_shared<DesktopAppCheck>(std::move(functions), std::move(appId), std::move(currentAccount),
                                                    store, std::move(clock));
  if (store) {
    auto reading = store->read();
    appCheck->loadStored(co_await std::move(reading));
  }
  co_return appCheck;
}

void DesktopAppCheck::loadStored(std::optional<DesktopAppCheckToken> stored) {
  if (!stored || !stored->uid) return;
  if (stored->issuerExpiresAtMs && *stored->issuerExpiresAtMs < stored->expiresAtMs) {
    stored->expiresAtMs = *stored->issuerExpiresAtMs;
  }
  // A token that claims to last longer than any minted one is not trusted.
  const std::int64_t left = stored->expiresAtMs - clock_->nowMs();
  if (left > 0 && left <= kMaximumHoldMs) current_ = std::move(stored);
}

QCoro::Task<std::optional<std::string>> DesktopAppCheck::currentToken() {
  auto self = shared_from_this();
  auto serving = token(false);
  const auto served = co_await std::move(serving);
  if (!served) co_return std::nullopt;
  co_return served->token;
}

QCoro::Task<std::optional<DesktopAppCheckToken>> DesktopAppCheck::currentTokenWithExpiry() {
  auto self = shared_from_this();
  auto serving = token(true);
  co_return co_await std::move(serving);
}

std::optional<DesktopAppCheckToken> DesktopAppCheck::servableFor(const Account& account) {
  if (current_ && current_->uid == account) return current_;
  if (awaitingAccount_ && current_ && !current_->uid && account) {
    current_ = current_->forAccount(*account);
    awaitingAccount_ = false;
    persist(*current_);
    return current_;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<DesktopAppCheckToken>> DesktopAppCheck::token(bool strict) {
  const Account account = currentAccount_ ? currentAccount_() : std::nullopt;
  const std::optional<DesktopAppCheckToken> held = servableFor(account);
  const std::int64_t now = clock_->nowMs();
  if (held && now < held->expiresAtMs - kRefreshMarginMs) co_return held;

  if (inFlight_ && inFlight_->account == account) {
    auto joined = inFlight_->result.wait();
    co_return co_await std::move(joined);
  }
  if (retryNotBeforeMs_ && failureIsFor(account) && now < *retryNotBeforeMs_ &&
      (strict || lastFailureCause_ == "refused:resource-exhausted")) {
    co_return std::nullopt;
  }

  Completer<std::optional<DesktopAppCheckToken>> done;
  const std::uint64_t id = ++nextFlightId_;
  inFlight_ = Flight{account, done.future(), id};
  runMint(account, id, done);
  auto waiting = done.future().wait();
  co_return co_await std::move(waiting);
}

QCoro::Task<void> DesktopAppCheck::runMint(Account account, std::uint64_t id,
                                           Completer<std::optional<DesktopAppCheckToken>> done) {
  auto self = shared_from_this();
  auto minting = settle(mint(account));
  auto outcome = co_await std::move(minting);
  // A newer mint for another account took the record over; leave it.
  if (inFlight_ && inFlight_->id == id) inFlight_.reset();
  done.resolve(std::move(outcome));
}

QCoro::Task<std::optional<DesktopAppCheckToken>> DesktopAppCheck::mint(Account account) {
  auto calling = settle(functions_->call("mintDesktopAppCheckToken", nlohmann::json{{"appId", appId_}}));
  auto outcome = co_await std::move(calling);

  if (outcome.failed()) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const CallableFunctionsException& e) {
      std::optional<std::int64_t> retryAfterMs;
      if (e.code() == "resource-exhausted" && e.details() && e.details()->is_object()) {
        const auto hint = e.details()->find("retryAfterMs");
        if (hint != e.details()->end() && hint->is_number() && hint->get<double>() > 0) {
          retryAfterMs = std::min<std::int64_t>(static_cast<std::int64_t>(hint->get<double>()), kMaximumHoldMs);
        }
      }
      LogFields fields{{"code", e.code()}};
      if (retryAfterMs) fields.set("retryAfterS", *retryAfterMs / 1000);
      appCheckLog().warning("App Check mint refused.", std::move(fields));
      std::string cause = "refused:" + e.code();
      const bool sameAccount = (currentAccount_ ? currentAccount_() : std::nullopt) == account;
      if (sameAccount && !(failureIsFor(account) && lastFailureCause_ == cause)) {
        AppObservability::logEvent("app_check_mint_refused", LogFields{{"scope", "desktop.appcheck"}, {"code", e.code()}});
      }
      recordFailure(account, std::move(cause), retryAfterMs);
      co_return std::nullopt;
    } catch (...) {
    }
    AppObservability::recordNonFatal(outcome.error, StackTrace{}, "app_check_mint_failed", "desktop.appcheck");
    recordFailure(account, "error:" + db::errorTypeName(outcome.error), std::nullopt);
    co_return std::nullopt;
  }

  const nlohmann::json result = outcome.value->has_value() && (*outcome.value)->is_object() ? **outcome.value : nlohmann::json::object();
  const auto token = result.find("token");
  const auto expireTime = result.find("expireTimeMillis");
  if (token == result.end() || !token->is_string() || token->get<std::string>().empty() ||
      expireTime == result.end() || !expireTime->is_number()) {
    appCheckLog().warning("App Check mint returned no usable token.");
    recordFailure(account, "malformed_response", std::nullopt);
    co_return std::nullopt;
  }
  DesktopAppCheckToken minted;
  minted.token = token->get<std::string>();
  minted.issuerExpiresAtMs = static_cast<std::int64_t>(expireTime->get<double>());
  minted.expiresAtMs = *minted.issuerExpiresAtMs;
  // The backend's time to live wins over its absolute expiry: this machine's clock may be off.
  const auto ttl = result.find("ttlMillis");
  if (ttl != result.end() && ttl->is_number() && ttl->get<double>() > 0) {
    minted.expiresAtMs = clock_->nowMs() + static_cast<std::int64_t>(ttl->get<double>());
  }
  minted.uid = account;

  if ((currentAccount_ ? currentAccount_() : std::nullopt) != account) co_return minted;
  current_ = minted;
  awaitingAccount_ = false;
  persist(minted);
  lastFailureCause_.reset();
  retryNotBeforeMs_.reset();
  appCheckLog().info("App Check token minted.", {{"expiresAt", isoUtc(minted.expiresAtMs)}});
  co_return minted;
}

void DesktopAppCheck::recordFailure(const Account& account, std::string cause,
                                    std::optional<std::int64_t> retryAfterMs) {
  if ((currentAccount_ ? currentAccount_() : std::nullopt) != account) return;
  failureRecorded_ = true;
  failureAccount_ = account;
  lastFailureCause_ = std::move(cause);
  const std::int64_t hold = retryAfterMs && *retryAfterMs > kMinimumHoldMs ? *retryAfterMs : kMinimumHoldMs;
  retryNotBeforeMs_ = clock_->nowMs() + hold;
}

void DesktopAppCheck::persist(const DesktopAppCheckToken& token) {
  if (!store_ || !token.uid || !token.issuerExpiresAtMs) return;
  persistInBackground(store_, token);
}

void DesktopAppCheck::adopt(const DesktopAppCheckToken& token) {
  DesktopAppCheckToken adopted = token;
  adopted.uid.reset();
  current_ = std::move(adopted);
  awaitingAccount_ = true;
  lastFailureCause_.reset();
  retryNotBeforeMs_.reset();
  appCheckLog().info("Adopted an App Check token issued with the device link.",
                     {{"expiresAt", isoUtc(current_->expiresAtMs)}});
}

std::optional<std::int64_t> DesktopAppCheck::retryNotBeforeMs() const {
  if (!failureIsFor(currentAccount_ ? currentAccount_() : std::nullopt)) return std::nullopt;
  return retryNotBeforeMs_;
}

std::optional<std::string> DesktopAppCheck::lastFailureCause() const {
  if (!failureIsFor(currentAccount_ ? currentAccount_() : std::nullopt)) return std::nullopt;
  return lastFailureCause_;
}

QCoro::Task<DesktopCallables> createDesktopCallables(std::string appId, std::string baseUrl,
                                                     DesktopAppCheck::CurrentAccount currentAccount,
                                                     std::shared_ptr<HttpPostClient> http, CallableTokenSource idToken,
                                                     std::shared_ptr<SecureDesktopAppCheckTokenStore> store,
                                                     std::shared_ptr<Clock> clock) {
  HttpsCallableFunctions::Options withoutAttestation{baseUrl, http, idToken, {}, HttpsCallableFunctions::kDefaultTimeout,
                                                     clock};
  auto minting = std::make_shared<HttpsCallableFunctions>(withoutAttestation);
  auto creating = DesktopAppCheck::create(minting, std::move(appId), std::move(currentAccount), std::move(store), clock);
  auto appCheck = co_await std::move(creating);
  std::weak_ptr<DesktopAppCheck> weak = appCheck;
  HttpsCallableFunctions::Options withAttestation = withoutAttestation;
  withAttestation.appCheckToken = [weak]() -> QCoro::Task<std::optional<std::string>> {
    if (auto source = weak.lock()) return source->currentToken();
    return []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; }();
  };
  co_return DesktopCallables{appCheck, std::make_shared<HttpsCallableFunctions>(std::move(withAttestation))};
}

}  // namespace quorvane::cloud
