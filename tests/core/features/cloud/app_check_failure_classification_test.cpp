/*
 * Checks how an App Check error message is sorted into a reason, the cause that armed a throttle
 * and the stage that failed, and how these parts are joined into one short text. Both tests run
 * tables of cases and compare the results with exact strings.
 */
#include "core/features/cloud/domain/app_check_failure_classification.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::cloud {
namespace {

TEST(AppCheckFailureClassificationTest, MessagesAreNamedByStatusThrottleMarkerOrSdkCode) {
  using C = AppCheckFailureClassification;
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> message;
    C expected;
  };
  // The order of the checks matters where a message fits several reasons. A status ahead of the
  // throttle phrase is the reason itself, while one after it becomes armedBy. Of two codes the
  // first wins, 503 over 400, and a lost network wins over a timeout. An underlying error that is
  // unrecognized or again a throttle leaves armedBy empty. SDK codes keep at most six digits, so
  // 123456789 gives 123456.
  const std::vector<Case> cases{
      {std::nullopt, {"no_message", none, none}},
      {"", {"no_message", none, none}},
      {"Too Many Attempts. Underlying error: Keychain item unavailable", {"rate_limited", "keychain_error", none}},
      {"too many attempts; underlying error: too many requests", {"rate_limited", none, none}},
      {"too many attempts; underlying error: something odd", {"rate_limited", none, none}},
      {"too many attempts. underlying error: com.firebase.appCheck error -4", {"rate_limited", "sdk_error_code:-4", none}},
      {"too many attempts", {"rate_limited", none, none}},
      {"HTTP status code: 429 then too many attempts", {"http_error:429", none, none}},
      {"too many attempts after HTTP status code: 429", {"rate_limited", "http_error:429", none}},
      {"Error returned from API. code: 503 body: {} HTTP status code: 400", {"http_error:503", none, none}},
      {"URL: https://x.test/v1/projects/p/apps/a:exchangeDeviceCheckToken - HTTP status code: 403",
       {"http_error:403", none, "device_check_exchange"}},
      {"URL: https://x.test/v1/apps/a:exchangeDebugToken?key=k - HTTP status code: 500",
       {"http_error:500", none, "debug_exchange"}},
      {"URL: https://x.test/v1/apps/a:somethingNew - HTTP status code: 404", {"http_error:404", none, "unknown_endpoint"}},
      {"URL: https://x.test/plain - HTTP status code: 404", {"http_error:404", none, "unknown_endpoint"}},
      {"network connection lost, request timed out", {"network_unavailable", none, none}},
      {"The request timed out.", {"timeout", none, none}},
      {"Quota exceeded", {"quota_exceeded", none, none}},
      {"attestKey:clientDataHash: failed", {"app_attest_error", none, "app_attest_key_attestation"}},
      {"generateKeyWithCompletionHandler: keychain denied", {"keychain_error", none, "app_attest_key_generation"}},
      {"Unexpected App Check token response format", {"malformed_response", none, none}},
      {"Firebase app not found", {"app_check_not_initialized", none, none}},
      {"The operation couldn't be completed. (com.google.app_check_core error 3.)", {"sdk_error_code:3", none, none}},
      {"COM.FIREBASE.APPCHECK code=123456789", {"sdk_error_code:123456", none, none}},
      {"Something happened", {"unrecognized", none, none}},
  };
  for (const auto& c : cases) {
    // Names the message in a failure; value_or is needed because the first case has none.
    SCOPED_TRACE(c.message.value_or("<none>"));
    const auto got = classifyAppCheckFailure(c.message);
    EXPECT_EQ(got.reason, c.expected.reason);
    EXPECT_EQ(got.armedBy, c.expected.armedBy);
    EXPECT_EQ(got.stage, c.expected.stage);
  }
}

TEST(AppCheckFailureClassificationTest, CausesKeepTheirStageWithin120Characters) {
  const std::string longPrefix(150, 'p');
  const std::string longStage(130, 's');
  struct Case {
    const char* name;
    std::string reason;
    std::optional<std::string> prefix, armedBy, stage;
    std::string expected;
  };
  // The stage suffix has priority over the text before it. " (debug_exchange)" takes 17
  // characters, so 120 - 17 = 103 are left, and a prefix of 150 fills them all and pushes out even
  // the reason. With a stage of 130 the suffix alone is 133 long: its first 120 characters remain,
  // without the closing bracket and with nothing in front.
  const std::vector<Case> cases{
      {"reason alone", "timeout", std::nullopt, std::nullopt, std::nullopt, "timeout"},
      {"armed throttle with prefix and stage", "rate_limited", "app_check/unknown", "http_error:429", "debug_exchange",
       "app_check/unknown: rate_limited after http_error:429 (debug_exchange)"},
      {"armedBy only counts for a throttle", "timeout", std::nullopt, "keychain_error", std::nullopt, "timeout"},
      {"a long prefix is cut, the suffix stays", "timeout", longPrefix, std::nullopt, "debug_exchange",
       longPrefix.substr(0, 120 - 17) + " (debug_exchange)"},
      {"a stage past the limit leaves only the suffix's start", "timeout", "prefix", std::nullopt, longStage,
       (" (" + longStage + ")").substr(0, 120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = formatAppCheckFailureCause(c.reason, c.prefix, c.armedBy, c.stage);
    EXPECT_EQ(got, c.expected);
    // The limit holds for all cases, also for those whose expected text was built by cutting.
    EXPECT_LE(got.size(), 120u);
  }
}

}  // namespace
}  // namespace quorvane::cloud
