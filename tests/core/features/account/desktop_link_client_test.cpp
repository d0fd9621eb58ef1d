/*
 * Runs DesktopLinkClient through the HttpsCallableFunctions layer against scripted HTTP answers,
 * and checks the link code and duration helpers directly. A client test queues a status and JSON
 * body, runs a start or poll to its end with await, then compares the returned value, the thrown
 * failure or the request that was sent. The fixture shares one virtual clock between the functions
 * layer and the installed Clock, so expiry times can be compared exactly. Answers are served in
 * queue order, so one has to be queued before the call that uses it.
 */
#include "core/features/account/data/desktop_link_client.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/platform/http/http_post_client.h"
#include "core/platform/time/clock.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::account {
namespace {

using Json = nlohmann::json;
using quorvane::testing::await;
using std::chrono::milliseconds;

// Answers each callable post with the next scripted status and body, and keeps what was sent.
class ScriptedCallables final : public HttpPostClient {
 public:
  std::deque<std::pair<int, Json>> answers;
  std::vector<HttpPostRequest> sent;

  // The request is recorded before the answer is chosen, so sent.back() is the latest call even
  // when it is refused. With an empty queue the answer is a 500 with an empty object, since
  // front() on an empty deque is undefined.
  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    sent.push_back(request);
    auto answer = answers.empty() ? std::pair<int, Json>{500, Json::object()} : answers.front();
    if (!answers.empty()) answers.pop_front();
    co_return HttpPostResponse{answer.first, answer.second.dump()};
  }
};

// Wraps data in the envelope of a successful callable: {"status":"pending"} goes out as
// {"result":{"status":"pending"}}.
Json result(Json data) { return Json{{"result", std::move(data)}}; }
Json refusal(const std::string& status, std::optional<Json> details = std::nullopt) {
  Json error{{"status", status}, {"message", "refused"}};
  // The key is left out, not set to null, when there are no details, so a refusal without a retry
  // hint can be scripted too.
  if (details) error["details"] = *details;
  return Json{{"error", error}};
}

class DesktopLinkClientTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order and the client's initializer uses both http and
  // clock, so these two must stay above it.
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::shared_ptr<ScriptedCallables> http = std::make_shared<ScriptedCallables>();
  DesktopLinkClient client{std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
                               "https://functions.example/", http, {}, {}, milliseconds(70'000), clock}),
                           "app-1"};
  // Read while the fixture is constructed, before SetUp() installs the virtual clock, so
  // TearDown() can restore the earlier one for later tests.
  std::shared_ptr<Clock> previous = Clock::currentShared();

  void SetUp() override { Clock::install(clock); }
  void TearDown() override { Clock::install(previous); }

  DesktopLinkRequest startWith(Json data) {
    http->answers.push_back({200, result(std::move(data))});
    return await(client.start());
  }
  // An empty result means that start succeeded, so comparing it with an expected failure still
  // fails the test. Other exception types pass through to the test framework.
  std::optional<DesktopLinkFailure> startFailure(int status, Json body) {
    http->answers.push_back({status, std::move(body)});
    try {
      await(client.start());
    } catch (const DesktopLinkException& e) {
      return e.failure();
    }
    return std::nullopt;
  }
  // There is no try here, unlike in startFailure(): a refused poll is expected back as a
  // DesktopLinkPollResult alternative, not as an exception.
  DesktopLinkPollResult pollWith(int status, Json body) {
    http->answers.push_back({status, std::move(body)});
    return await(client.poll(DesktopLinkRequest{"ABCDEFGH", "s3cret", 0, milliseconds(2000), milliseconds(0)}));
  }
};

TEST(DesktopLinkCodeTest, NormalizesDisplaysAndEncodes) {
  // Spaces, hyphens and underscores are dropped and letters raised; lookalikes become digits, so i
  // and L give 1 and o and O give 0. Eight characters must remain: seven or nine are refused, and
  // so are eight that include U or #.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {" abcd-efgh ", "ABCDEFGH"}, {"ab_cd efgh", "ABCDEFGH"}, {"iLoO2345", "1100" "2345"},
      {"ABCDEFGU", std::nullopt},  {"ABCDEFG", std::nullopt},   {"ABCDEFGHJ", std::nullopt},
      {"ABCD#FGH", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(desktop_link_code::normalize(typed), expected) << typed;
  EXPECT_EQ(desktop_link_code::forDisplay("ABCDEFGH"), "ABCD EFGH");
  EXPECT_EQ(desktop_link_code::forDisplay("ABC"), "ABC");
  // The code sits after the #, in the URL fragment, which browsers do not send to the server.
  EXPECT_EQ(desktop_link_code::encode("ABCDEFGH"),
            std::string("https://") + desktop_link_code::kHost + "/desktop-link#code=ABCDEFGH");
}

TEST(DesktopLinkCodeTest, BoundsDurationsTheBackendSends) {
  const milliseconds bound(600'000);
  // Fractions are cut, so 1500.7 gives 1500, and values above the bound become the bound. Zero,
  // negatives, non-numbers and NaN give nothing, which leaves the default to the caller. 1e300
  // fits no 64-bit count, so it has to be bounded before it is converted to an integer.
  const std::vector<std::pair<Json, std::optional<milliseconds>>> cases{
      {Json(1500.7), milliseconds(1500)}, {Json(0), std::nullopt},         {Json(-5), std::nullopt},
      {Json("2000"), std::nullopt},       {Json(), std::nullopt},          {Json(900'000), bound},
      {Json(600'000), bound},             {Json(1e300), bound},            {Json(std::nan("")), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(boundedMillis(value, bound), expected) << value.dump();
  // The retry hint has its own ceiling of one hour: 5,000,000 ms becomes 3,600,000.
  EXPECT_EQ(retryAfterFromDetails(Json{{"retryAfterMs", 5'000'000}}), milliseconds(3'600'000));
  EXPECT_EQ(retryAfterFromDetails(Json::array()), std::nullopt);
  EXPECT_EQ(retryAfterFromDetails(std::nullopt), std::nullopt);
}

TEST_F(DesktopLinkClientTest, StartReadsTheCodeAndDefaultsItsTimes) {
  const auto now = clock->nowMicros();
  const auto request = startWith({{"userCode", "abcd-efgh"}, {"secret", "s3cret"}, {"pollIntervalMillis", 0},
                                  {"approvedGraceMillis", 900'000}});
  EXPECT_EQ(request.userCode, "ABCDEFGH");
  EXPECT_EQ(request.secret, "s3cret");
  // The answer has no expiresInMillis, so the default of five minutes applies: 300 s is
  // 300,000,000 µs.
  EXPECT_EQ(request.expiresAtMicros, now + 300'000'000);
  // A poll interval of 0 is unusable and gives the 2000 ms default, while the grace of 900,000 ms
  // is usable but cut to 600,000.
  EXPECT_EQ(request.pollInterval, milliseconds(2000));
  EXPECT_EQ(request.approvedGrace, milliseconds(600'000));
  EXPECT_EQ(Json::parse(http->sent.back().body)["data"], (Json{{"appId", "app-1"}, {"needsSdkAppCheck", false}}));
  // Starting a link carries neither a user's credentials nor an App Check token.
  for (const auto& header : http->sent.back().headers) {
    EXPECT_NE(header.first, "Authorization");
    EXPECT_NE(header.first, "X-Firebase-AppCheck");
  }

  const auto plain = startWith({{"userCode", "ABCDEFGH"}, {"secret", "x"}, {"expiresInMillis", 60'000},
                                {"pollIntervalMillis", -3}, {"approvedGraceMillis", "soon"}});
  EXPECT_EQ(plain.expiresAtMicros, now + 60'000'000);
  EXPECT_EQ(plain.pollInterval, milliseconds(2000));
  // The grace "soon" is not a number and counts as none, so polling ends at the expiry itself.
  // That end is exclusive: one microsecond earlier is still pollable.
  EXPECT_EQ(plain.pollUntilMicros(), plain.expiresAtMicros);
  EXPECT_FALSE(plain.isPollableAt(plain.expiresAtMicros));
  EXPECT_TRUE(plain.isPollableAt(plain.expiresAtMicros - 1));
}

TEST_F(DesktopLinkClientTest, StartFailuresByCodeAndUnusableAnswers) {
  const std::vector<std::pair<std::string, DesktopLinkFailure>> codes{
      {"UNAVAILABLE", DesktopLinkFailure::networkUnavailable},
      {"DEADLINE_EXCEEDED", DesktopLinkFailure::networkUnavailable},
      {"PERMISSION_DENIED", DesktopLinkFailure::unavailable},
      {"UNIMPLEMENTED", DesktopLinkFailure::unavailable},
      {"UNAUTHENTICATED", DesktopLinkFailure::unavailable},
      {"FAILED_PRECONDITION", DesktopLinkFailure::expired},
      {"NOT_FOUND", DesktopLinkFailure::expired},
      {"INVALID_ARGUMENT", DesktopLinkFailure::expired},
      {"ABORTED", DesktopLinkFailure::expired},
      {"RESOURCE_EXHAUSTED", DesktopLinkFailure::rateLimited},
      {"INTERNAL", DesktopLinkFailure::failed},
  };
  // The HTTP status is 400 throughout, so the differing failures can come only from the status
  // string in the body.
  for (const auto& [status, failure] : codes) EXPECT_EQ(startFailure(400, refusal(status)), failure) << status;

  // Written out instead of using startFailure(), which returns the failure alone and would lose
  // the retry time and the text.
  http->answers.push_back({429, refusal("RESOURCE_EXHAUSTED", Json{{"retryAfterMs", 12'000}})});
  try {
    await(client.start());
    ADD_FAILURE() << "started";
  } catch (const DesktopLinkException& e) {
    EXPECT_EQ(e.retryAfter(), milliseconds(12'000));
    EXPECT_STREQ(e.what(), "DesktopLinkException(rateLimited)");
  }

  // These arrive with HTTP 200 but cannot start a link: a code with U, a missing or empty secret,
  // a numeric code, and data that is no object.
  for (const auto& answer : {Json{{"userCode", "ABCDEFGU"}, {"secret", "x"}}, Json{{"userCode", "ABCDEFGH"}},
                             Json{{"userCode", "ABCDEFGH"}, {"secret", ""}}, Json{{"userCode", 12345678}, {"secret", "x"}},
                             Json::array(), Json()}) {
    EXPECT_EQ(startFailure(200, result(answer)), DesktopLinkFailure::failed) << answer.dump();
  }
}

TEST_F(DesktopLinkClientTest, PollAnswersBecomePendingRejectedOrApproved) {
  EXPECT_TRUE(std::holds_alternative<DesktopLinkPending>(pollWith(200, result({{"status", "pending"}}))));
  // An unknown, null or non-string status ends the link as expired and does not leave the caller
  // polling.
  for (const auto& status : {Json("denied"), Json(), Json(3)}) {
    const auto answer = pollWith(200, result({{"status", status}}));
    ASSERT_TRUE(std::holds_alternative<DesktopLinkRejected>(answer)) << status.dump();
    EXPECT_EQ(std::get<DesktopLinkRejected>(answer).failure, DesktopLinkFailure::expired);
  }
  const auto noToken = pollWith(200, result({{"status", "approved"}, {"token", ""}}));
  EXPECT_EQ(std::get<DesktopLinkRejected>(noToken).failure, DesktopLinkFailure::failed);

  // A timeout or throttling is temporary, so the poll stays pending; retryAfter is set only when
  // the refusal carries details, again with the one-hour ceiling.
  const auto timedOut = pollWith(504, refusal("DEADLINE_EXCEEDED"));
  EXPECT_FALSE(std::get<DesktopLinkPending>(timedOut).retryAfter);
  const auto throttled = pollWith(429, refusal("RESOURCE_EXHAUSTED", Json{{"retryAfterMs", 5'000'000}}));
  EXPECT_EQ(std::get<DesktopLinkPending>(throttled).retryAfter, milliseconds(3'600'000));
  EXPECT_FALSE(std::get<DesktopLinkPending>(pollWith(429, refusal("RESOURCE_EXHAUSTED"))).retryAfter);
  EXPECT_EQ(std::get<DesktopLinkRejected>(pollWith(404, refusal("NOT_FOUND"))).failure, DesktopLinkFailure::expired);
  EXPECT_EQ(Json::parse(http->sent.back().body)["data"], (Json{{"userCode", "ABCDEFGH"}, {"secret", "s3cret"}}));
}

TEST_F(DesktopLinkClientTest, ApprovalCarriesTheTokenAndAnAttestationOnlyWithAnExpiry) {
  const auto now = clock->nowMicros();
  // When both expiries are sent the lifetime wins: 60,000 ms from now, not the absolute 1000 ms.
  const auto withTtl = pollWith(200, result({{"status", "approved"}, {"token", "tok"}, {"appCheckToken", "ac"},
                                             {"appCheckExpireTimeMillis", 1000}, {"appCheckTtlMillis", 60'000}}));
  const auto& approved = std::get<DesktopLinkApproved>(withTtl);
  EXPECT_EQ(approved.token, "tok");
  ASSERT_TRUE(approved.attestation);
  EXPECT_EQ(approved.attestation->expiresAtMicros, now + 60'000'000);

  // A lifetime of 0 is unusable, so the absolute time is taken: 1000 ms is 1,000,000 µs.
  const auto zeroTtl = pollWith(200, result({{"status", "approved"}, {"token", "tok"}, {"appCheckToken", "ac"},
                                             {"appCheckExpireTimeMillis", 1000}, {"appCheckTtlMillis", 0}}));
  EXPECT_EQ(std::get<DesktopLinkApproved>(zeroTtl).attestation->expiresAtMicros, 1'000'000);
  // Without an expiry the approval still stands, but its App Check token is dropped.
  const auto noExpiry = pollWith(200, result({{"status", "approved"}, {"token", "tok"}, {"appCheckToken", "ac"}}));
  EXPECT_FALSE(std::get<DesktopLinkApproved>(noExpiry).attestation);
}

}  // namespace
}  // namespace quorvane::account
