/*
 * Makes the two backend calls behind signing in a desktop with a code and turns their loosely
 * typed JSON answers into domain values. A start yields a request holding the code, its secret and
 * its timings; the caller hands that request back with each poll and gets pending, rejected or
 * approved. Nothing in an answer is trusted by type: a missing field reads as null and then fails
 * the type test that follows. Expiry instants are worked out here from the local clock, in
 * microseconds.
 */
#include "core/features/account/data/desktop_link_client.h"

#include <cmath>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::account {
namespace desktop_link_client_detail {

// The logger is looked up on the first call and the reference reused afterwards.
const AppLogger& linkLog() {
  static const AppLogger& log = AppLog::of("auth.desktop_link");
  return log;
}

// An absent or non-object answer becomes an empty object, so callers can go straight to reading
// fields and reach their ordinary "nothing usable" branches.
nlohmann::json asMap(const std::optional<nlohmann::json>& result) {
  if (result && result->is_object()) return *result;
  return nlohmann::json::object();
}

// Gives null for an absent key, so one is_string or is_number test covers both a missing field and
// one of the wrong type.
nlohmann::json field(const nlohmann::json& map, const char* key) {
  const auto found = map.find(key);
  return found == map.end() ? nlohmann::json() : *found;
}

std::int64_t micros(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

// The attestation is optional to an approval: any unusable part gives none and the sign-in token
// still counts. The absolute expiry must be a number even when the relative lifetime ends up being
// used.
std::optional<DesktopLinkAttestation> attestationOf(const nlohmann::json& approval) {
  const auto token = field(approval, "appCheckToken");
  const auto expireTime = field(approval, "appCheckExpireTimeMillis");
  if (!token.is_string() || token.get<std::string>().empty() || !expireTime.is_number()) return std::nullopt;
  const auto ttl = field(approval, "appCheckTtlMillis");
  DesktopLinkAttestation attestation{token.get<std::string>(), 0};
  // A relative lifetime is preferred because it is counted from this machine's clock, so a clock
  // that disagrees with the backend does not shift it. A value of 3,600,000 ms puts expiry
  // 3,600,000,000 microseconds from now; without a positive finite lifetime the absolute time is
  // converted instead.
  if (ttl.is_number() && std::isfinite(ttl.get<double>()) && ttl.get<double>() > 0) {
    attestation.expiresAtMicros =
        Clock::current().nowMicros() + static_cast<std::int64_t>(ttl.get<double>()) * 1000;
  } else {
    attestation.expiresAtMicros = static_cast<std::int64_t>(expireTime.get<double>()) * 1000;
  }
  return attestation;
}

}  // namespace desktop_link_client_detail

using desktop_link_client_detail::field;
using desktop_link_client_detail::linkLog;

DesktopLinkClient::DesktopLinkClient(std::shared_ptr<cloud::HttpsCallableFunctions> functions, std::string appId,
                                     bool needsSdkAppCheck)
    : functions_(std::move(functions)), appId_(std::move(appId)), needsSdkAppCheck_(needsSdkAppCheck) {}

QCoro::Task<DesktopLinkRequest> DesktopLinkClient::start() const {
  nlohmann::json data{{"appId", appId_}, {"needsSdkAppCheck", needsSdkAppCheck_}};
  auto calling = settle(functions_->call("startDesktopLink", std::move(data)));
  auto outcome = co_await std::move(calling);
  if (outcome.failed()) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const cloud::CallableFunctionsException& e) {
      linkLog().warning("Desktop link could not be started.", {{"code", e.code()}});
      // The code picks the failure, and the details may add a wait before the next attempt.
      throw DesktopLinkException(desktopLinkFailureForCode(e.code()), retryAfterFromDetails(e.details()));
    }
  }
  const auto result = desktop_link_client_detail::asMap(std::move(outcome).get());
  const auto rawCode = field(result, "userCode");
  const auto secret = field(result, "secret");
  std::optional<std::string> code;
  // The normalised form is what gets stored, shown and sent back with each poll.
  if (rawCode.is_string()) code = desktop_link_code::normalize(rawCode.get<std::string>());
  if (!code || !secret.is_string() || secret.get<std::string>().empty()) {
    linkLog().warning("Desktop link start returned no usable code.");
    throw DesktopLinkException(DesktopLinkFailure::failed);
  }
  using std::chrono::milliseconds;
  // Bounded so that a hostile answer cannot overflow the instant; a day is far past any real code's life.
  const auto lifetime = boundedMillis(field(result, "expiresInMillis"), std::chrono::hours(24)).value_or(milliseconds(300'000));
  // A missing, non-numeric or non-positive interval becomes 2 seconds, so a bad answer cannot
  // cause polling without a pause.
  const auto interval = boundedMillis(field(result, "pollIntervalMillis"), std::chrono::hours(1)).value_or(milliseconds(2'000));
  // No grace given means polling stops exactly at expiry.
  const auto grace = boundedMillis(field(result, "approvedGraceMillis"), milliseconds(600'000)).value_or(milliseconds(0));
  DesktopLinkRequest request{*code, secret.get<std::string>(),
                             Clock::current().nowMicros() + desktop_link_client_detail::micros(lifetime), interval,
                             grace};
  co_return request;
}

QCoro::Task<DesktopLinkPollResult> DesktopLinkClient::poll(DesktopLinkRequest request) const {
  nlohmann::json data{{"userCode", request.userCode}, {"secret", request.secret}};
  auto calling = settle(functions_->call("redeemDesktopLink", std::move(data)));
  auto outcome = co_await std::move(calling);
  if (outcome.failed()) {
    DesktopLinkPollResult answer;
    try {
      std::rethrow_exception(outcome.error);
    } catch (const cloud::CallableFunctionsException& e) {
      const auto failure = desktopLinkFailureForCode(e.code());
      // A lost connection says nothing about the code, so it counts as still pending, with no
      // delay of its own.
      if (failure == DesktopLinkFailure::networkUnavailable) {
        linkLog().debug("Desktop link poll failed; will retry.");
        answer = DesktopLinkPending{};
      } else if (failure == DesktopLinkFailure::rateLimited) {
        linkLog().debug("Desktop link poll throttled; backing off.");
        // Throttling also keeps the link alive; the delay stays empty when the details carry none.
        answer = DesktopLinkPending{retryAfterFromDetails(e.details())};
      } else {
        linkLog().warning("Desktop link poll refused.", {{"code", e.code()}});
        answer = DesktopLinkRejected{failure};
      }
    }
    co_return answer;
  }
  const auto result = desktop_link_client_detail::asMap(std::move(outcome).get());
  const auto status = field(result, "status");
  if (status == "approved") {
    const auto token = field(result, "token");
    if (token.is_string() && !token.get<std::string>().empty()) {
      co_return DesktopLinkPollResult{
          DesktopLinkApproved{token.get<std::string>(), desktop_link_client_detail::attestationOf(result)}};
    }
    linkLog().warning("Desktop link approved without a token.");
    co_return DesktopLinkPollResult{DesktopLinkRejected{DesktopLinkFailure::failed}};
  }
  if (status == "pending") co_return DesktopLinkPollResult{DesktopLinkPending{}};
  // Any other status, including a missing one, ends the link as expired, so an unfamiliar answer
  // cannot keep the caller polling.
  co_return DesktopLinkPollResult{DesktopLinkRejected{DesktopLinkFailure::expired}};
}

}  // namespace quorvane::account
