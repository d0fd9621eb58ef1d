#include "core/features/cloud/data/embedded_auth_backend.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kIssuer = "https://auth.quorvane.invalid";
constexpr const char* kIdAudience = "quorvane-embedded";
constexpr const char* kCustomAudience = "quorvane-embedded-custom";
constexpr const char* kAttestationAudience = "quorvane-embedded-attestation";
constexpr const char* kMemberDomain = "@local.quorvane.invalid";

[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kAuthClient, code, message); }

// The auth service's own code for a failure of its database.
template <typename F>
auto guardedAuth(F&& body) -> decltype(body()) {
  return withCloudErrors(kAuthClient, std::forward<F>(body), "internal-error");
}

CloudAuthUser readAccount(db::Statement& row) {
  CloudAuthUser user;
  user.uid = row.text(0);
  user.email = row.isNull(1) ? std::nullopt : std::optional<std::string>(row.text(1));
  user.displayName = row.isNull(2) ? std::nullopt : std::optional<std::string>(row.text(2));
  const auto provider = row.text(3);
  user.isAnonymous = provider == "anonymous";
  if (!user.isAnonymous) user.providerIds.push_back(provider);
  user.emailVerified = row.int64(4) != 0;
  return user;
}

constexpr const char* kAccountColumns = "uid, email, display_name, provider, email_verified";

std::int64_t seconds(std::int64_t micros) { return micros / 1'000'000; }

}  // namespace

EmbeddedAuthBackend::EmbeddedAuthBackend(std::shared_ptr<EmbeddedCloud> cloud, std::string memberLogin)
    : cloud_(std::move(cloud)), memberLogin_(std::move(memberLogin)), key_(secureRandomBytes(32)) {}

std::string EmbeddedAuthBackend::memberLoginFromEnvironment() {
  std::string login;
  if (const char* named = std::getenv("QUORVANE_CLOUD_MEMBER"); named != nullptr && *named != '\0') {
    login = named;
  } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
    login = entry->pw_name;
  }
  // The login becomes part of an address: keep it to plain characters.
  std::string clean;
  for (const char c : login) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '.' || c == '_' || c == '-') clean += static_cast<char>(std::tolower(u));
  }
  return clean.empty() ? "member" : clean;
}

std::optional<CloudAuthUser> EmbeddedAuthBackend::account(const std::string& uid) {
  return guardedAuth([&]() -> std::optional<CloudAuthUser> {
    auto row = cloud_->database().cached(std::string("SELECT ") + kAccountColumns + " FROM auth_accounts WHERE uid = ?");
    row->bindAll({uid});
    if (!row->step()) return std::nullopt;
    return readAccount(*row);
  });
}

CloudAuthUser EmbeddedAuthBackend::createAnonymousAccount() {
  CloudAuthUser user;
  user.uid = lowerHex(secureRandomBytes(14));
  user.isAnonymous = true;
  guardedAuth([&] {
    cloud_->database().run(
        "INSERT INTO auth_accounts(uid, login, email, display_name, provider, email_verified, created) "
        "VALUES (?, NULL, NULL, NULL, 'anonymous', 0, ?)",
        {user.uid, cloud_->clock().nowMicros()});
  });
  AppLog::of("cloud.auth").info("Embedded auth created an anonymous account.");
  return user;
}

CloudAuthUser EmbeddedAuthBackend::localMember() {
  return guardedAuth([&] {
    auto& db = cloud_->database();
    // Two instances on one cloud may ask at once: the write lock makes one of
    // them create the member and the other find it.
    db::Transaction transaction(db, db::Transaction::Mode::Immediate);
    auto find = db.cached(std::string("SELECT ") + kAccountColumns + " FROM auth_accounts WHERE login = ?");
    find->bindAll({memberLogin_});
    if (find->step()) {
      auto user = readAccount(*find);
      find->reset();
      transaction.commit();
      return user;
    }
    find->reset();
    CloudAuthUser user;
    user.uid = lowerHex(secureRandomBytes(14));
    user.email = memberLogin_ + kMemberDomain;
    user.displayName = memberLogin_;
    user.providerIds = {"password"};
    user.emailVerified = true;
    db.run(
        "INSERT INTO auth_accounts(uid, login, email, display_name, provider, email_verified, created) "
        "VALUES (?, ?, ?, ?, 'password', 1, ?)",
        {user.uid, memberLogin_, *user.email, *user.displayName, cloud_->clock().nowMicros()});
    transaction.commit();
    AppLog::of("cloud.auth").info("Embedded auth created the local member.");
    return user;
  });
}

CloudTokenMint EmbeddedAuthBackend::tokenMint(const char* audience) const {
  return {kIssuer, audience, key_, seconds(cloud_->clock().nowMicros()), seconds(kTokenLifetimeMicros)};
}

std::string EmbeddedAuthBackend::mintCustomToken(const std::string& uid) {
  return mintCloudSubjectToken(tokenMint(kCustomAudience), "uid", uid).first;
}

std::optional<nlohmann::json> EmbeddedAuthBackend::verifiedUnexpired(std::string_view token, const char* audience) {
  return verifiedCloudTokenClaims(token, key_, audience, seconds(cloud_->clock().nowMicros()));
}

CloudAuthUser EmbeddedAuthBackend::accountForCustomToken(std::string_view token) {
  const auto claims = verifiedUnexpired(token, kCustomAudience);
  if (!claims || !claims->contains("uid") || !(*claims)["uid"].is_string()) {
    fail("invalid-custom-token", "The custom token is malformed, expired or was not issued here.");
  }
  auto user = account((*claims)["uid"].get<std::string>());
  if (!user) fail("user-not-found", "The account of the custom token no longer exists.");
  return *user;
}

std::string EmbeddedAuthBackend::issueRefreshToken(const std::string& uid, const std::string& signInProvider) {
  const std::string token = lowerHex(secureRandomBytes(32));
  guardedAuth([&] {
    cloud_->database().run(
        "INSERT INTO auth_refresh_tokens(token_hash, uid, sign_in_provider, created) VALUES (?, ?, ?, ?)",
        {sha256(token), uid, signInProvider, cloud_->clock().nowMicros()});
  });
  return token;
}

std::optional<std::pair<CloudAuthUser, std::string>> EmbeddedAuthBackend::accountForRefreshToken(
    const std::string& token) {
  const auto found = guardedAuth([&]() -> std::optional<std::pair<std::string, std::string>> {
    auto row = cloud_->database().cached("SELECT uid, sign_in_provider FROM auth_refresh_tokens WHERE token_hash = ?");
    row->bindAll({sha256(token)});
    if (!row->step()) return std::nullopt;
    return std::make_pair(row->text(0), row->text(1));
  });
  if (!found) return std::nullopt;
  auto user = account(found->first);
  if (!user) return std::nullopt;
  return std::make_pair(*user, found->second);
}

void EmbeddedAuthBackend::revokeRefreshToken(const std::string& token) {
  guardedAuth([&] { cloud_->database().run("DELETE FROM auth_refresh_tokens WHERE token_hash = ?", {sha256(token)}); });
}

CloudIdTokenResult EmbeddedAuthBackend::mintIdToken(const CloudAuthUser& user, const std::string& signInProvider) {
  return mintCloudIdToken(tokenMint(kIdAudience), user, signInProvider);
}

std::optional<nlohmann::json> EmbeddedAuthBackend::verifyIdToken(std::string_view token) {
  return verifiedUnexpired(token, kIdAudience);
}

std::pair<std::string, std::int64_t> EmbeddedAuthBackend::mintAttestationToken(const std::string& appId) {
  return mintCloudSubjectToken(tokenMint(kAttestationAudience), "sub", appId);
}

bool EmbeddedAuthBackend::verifyAttestationToken(std::string_view token) {
  return verifiedUnexpired(token, kAttestationAudience).has_value();
}

}  // namespace quorvane::cloud
