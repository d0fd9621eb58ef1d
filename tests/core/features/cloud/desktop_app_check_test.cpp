/*
 * Checks how DesktopAppCheck obtains, keeps and hands out App Check tokens, without a network or
 * real time. The fixture puts a scripted HTTP client under the real callables layer, and in-memory
 * secret and preference stores under the real token store, so requests pass through the production
 * parsing and storage code. Time comes from a virtual clock that the tests move by hand, and the
 * signed-in account is a plain field they reassign. A test queues the backend's answers first,
 * then asks for a token, then compares the result with the calls made and with what was stored or
 * recorded.
 */
#include "core/features/cloud/data/desktop_app_check.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/platform/async/completer.h"
#include "core/platform/json/json_value.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using namespace std::chrono_literals;

constexpr std::int64_t kMinute = 60'000;

// The mint callable as the backend answers it: scripted answers in order, each
// optionally held until the test opens its gate.
class MintBackend final : public HttpPostClient {
 public:
  struct Answer {
    int status = 200;
    Json body;
    std::optional<Completer<>> gate;
  };
  std::deque<Answer> answers;
  int calls = 0;

  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    // Counted before the wait on the gate, so a test can see that a held request has already
    // arrived.
    ++calls;
    EXPECT_EQ(Json::parse(request.body)["data"]["appId"], "app-1");
    // The answer is copied and popped before the coroutine suspends: a request arriving meanwhile
    // gets the next answer, and this one stays alive in the coroutine frame. An empty queue
    // answers 500, so an unexpected mint fails as well as raising the count.
    Answer answer = answers.empty() ? Answer{500, Json::object(), std::nullopt} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.gate) co_await answer.gate->future().wait();
    co_return HttpPostResponse{answer.status, answer.body.dump()};
  }
};

// The ttlMillis key is left out entirely when no ttl is given, which makes the client fall back on
// expireTimeMillis.
Json minted(const std::string& token, std::int64_t expireTimeMillis, std::optional<std::int64_t> ttl = std::nullopt) {
  Json result{{"token", token}, {"expireTimeMillis", expireTimeMillis}};
  if (ttl) result["ttlMillis"] = *ttl;
  return Json{{"result", result}};
}

Json refused(const std::string& status, std::optional<std::int64_t> retryAfterMs = std::nullopt) {
  Json error{{"status", status}, {"message", "refused"}};
  if (retryAfterMs) error["details"] = {{"retryAfterMs", *retryAfterMs}};
  return Json{{"error", error}};
}

class DesktopAppCheckTest : public ::testing::Test {
 protected:
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::shared_ptr<MintBackend> backend = std::make_shared<MintBackend>();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<SecureDesktopAppCheckTokenStore> store =
      std::make_shared<SecureDesktopAppCheckTokenStore>(secrets, preferences);
  // Read through the lambda in make() whenever the account is asked for, so assigning it switches
  // or signs out the account of an existing DesktopAppCheck.
  std::optional<std::string> account = "u1";
  quorvane::testing::RecordingObservability observed;

  std::int64_t now() const { return clock->nowMs(); }
  // Builds a new instance on the same stores, clock and backend, so calling it again acts like a
  // restart of the application.
  std::shared_ptr<DesktopAppCheck> make() {
    auto functions = std::make_shared<HttpsCallableFunctions>(HttpsCallableFunctions::Options{
        "https://functions.example/", backend, {}, {}, HttpsCallableFunctions::kDefaultTimeout, clock});
    return await(DesktopAppCheck::create(functions, "app-1", [this] { return account; }, store, clock));
  }
  void script(int status, Json body) { backend->answers.push_back({status, std::move(body), std::nullopt}); }
  std::optional<std::string> stored() { return await(secrets->read(SecureDesktopAppCheckTokenStore::kEntry)); }
  void advanceMs(std::int64_t ms) { clock->advance(std::chrono::milliseconds(ms)); }
};

TEST_F(DesktopAppCheckTest, TheBackendsTimeToLiveWinsAndATokenIsRenewedFiveMinutesEarly) {
  auto appCheck = make();
  // The absolute expiry lies far off; the time to live of an hour decides.
  script(200, minted("t1", now() + 10 * 60 * kMinute, 60 * kMinute));
  EXPECT_EQ(await(appCheck->currentToken()), "t1");
  // The margin is five minutes. Of 60 minutes, 55 less one millisecond leaves 300,001 ms, and the
  // kept token is served; one millisecond more leaves exactly 300,000 ms, which already counts as
  // due for renewal.
  advanceMs(55 * kMinute - 1);
  EXPECT_EQ(await(appCheck->currentToken()), "t1");
  EXPECT_EQ(backend->calls, 1);
  advanceMs(1);
  // Without a time to live the absolute expiry counts: 4 minutes is inside the margin, so mint again.
  script(200, minted("t2", now() + 4 * kMinute));
  script(200, minted("t3", now() + 30 * kMinute));
  // t2 is handed out although it is inside the margin on arrival; the following call replaces it,
  // which brings the count to three.
  EXPECT_EQ(await(appCheck->currentToken()), "t2");
  EXPECT_EQ(await(appCheck->currentToken()), "t3");
  EXPECT_EQ(backend->calls, 3);
  EXPECT_EQ(observed.recordsOf("desktop.appcheck", "App Check token minted.").size(), 3u);
  const Json kept = Json::parse(*stored());
  EXPECT_EQ(kept["token"], "t3");
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order of the text, so the comparison covers the order in
  // which the entry is written as well as the set of keys.
  const auto ordered = nlohmann::ordered_json::parse(*stored());
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"uid", "token", "expiresAtMs", "issuerExpiresAtMs"}));
}

TEST_F(DesktopAppCheckTest, RefusalsHoldFurtherMints) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> retryAfterMs;
    std::int64_t holdMs;
  };
  // The hold is the backend's hint limited to a range from ten seconds to one hour: 7,200,000 ms
  // becomes 3,600,000, 5,000 becomes 10,000, and a missing hint gives 10,000 too.
  const std::vector<Case> cases{
      {"two minutes asked", 120'000, 120'000},
      {"two hours asked, one hour at most", 7'200'000, 3'600'000},
      {"five seconds asked, ten at least", 5'000, 10'000},
      {"no hint", std::nullopt, 10'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock runs on from case to case, so the counter is reset here and the expiries below are
    // taken from now().
    backend->calls = 0;
    auto appCheck = make();
    script(429, refused("RESOURCE_EXHAUSTED", c.retryAfterMs));
    EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
    EXPECT_EQ(appCheck->lastFailureCause(), "refused:resource-exhausted");
    // One millisecond before the hold ends, both methods must still answer without a request. No
    // answer is queued at this point, and a call that got through would raise the count.
    advanceMs(c.holdMs - 1);
    EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
    EXPECT_EQ(await(appCheck->currentTokenWithExpiry()), std::nullopt);
    EXPECT_EQ(backend->calls, 1);
    advanceMs(1);
    script(200, minted("fresh", now() + 60 * kMinute));
    EXPECT_EQ(await(appCheck->currentToken()), "fresh");
    // A successful mint clears both the failure cause and the hold.
    EXPECT_EQ(appCheck->lastFailureCause(), std::nullopt);
    EXPECT_EQ(appCheck->retryNotBeforeMs(), std::nullopt);
    // The next case's new instance must not find this token in the store, or it could serve it
    // instead of asking the backend.
    await(secrets->remove(SecureDesktopAppCheckTokenStore::kEntry));
  }
}

TEST_F(DesktopAppCheckTest, AnotherRefusalHoldsOnlyTheStrictCallerAndIsCountedOnce) {
  auto appCheck = make();
  script(403, refused("PERMISSION_DENIED"));
  script(403, refused("PERMISSION_DENIED"));
  // After PERMISSION_DENIED, currentTokenWithExpiry is held while currentToken asks the backend
  // again at once. RESOURCE_EXHAUSTED, in the test above, holds both. Ten seconds later the strict
  // caller may mint again.
  EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
  EXPECT_EQ(await(appCheck->currentTokenWithExpiry()), std::nullopt);
  EXPECT_EQ(backend->calls, 1);
  EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
  EXPECT_EQ(backend->calls, 2);
  advanceMs(10'000);
  script(200, minted("t", now() + 60 * kMinute));
  EXPECT_EQ(await(appCheck->currentTokenWithExpiry())->token, "t");
  std::size_t refusals = 0;
  // Two mints were refused, yet the event may appear just once. Its code is the callable status in
  // lower case with a hyphen.
  for (const auto& event : observed.events()) {
    if (event.name == "app_check_mint_refused") {
      ++refusals;
      EXPECT_EQ(*event.parameters.find("code"), LogValue("permission-denied"));
    }
  }
  EXPECT_EQ(refusals, 1u);
}

TEST_F(DesktopAppCheckTest, UnusableAnswersAndOtherErrorsAreRecorded) {
  auto appCheck = make();
  // An empty token makes an otherwise well-formed answer unusable. It is recorded as
  // malformed_response, not as a refusal, and it does not hold currentToken, hence the second call
  // below.
  script(200, Json{{"result", {{"token", ""}, {"expireTimeMillis", now()}}}});
  EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
  EXPECT_EQ(appCheck->lastFailureCause(), "malformed_response");
  EXPECT_EQ(observed.recordsOf("desktop.appcheck", "App Check mint returned no usable token.").size(), 1u);
  script(200, Json{{"result", "not an object"}});
  EXPECT_EQ(await(appCheck->currentToken()), std::nullopt);
  EXPECT_EQ(backend->calls, 2);
}

TEST_F(DesktopAppCheckTest, ConcurrentCallersShareOneMintAndASwitchedAccountKeepsNothing) {
  auto appCheck = make();
  Completer<> gate;
  // The queued copy of the completer shares its state with gate, so completing the local one
  // releases the held request.
  backend->answers.push_back({200, minted("for-u1", now() + 60 * kMinute), gate});
  auto first = appCheck->currentToken();
  auto second = appCheck->currentTokenWithExpiry();
  // Lets pending work run until the request waits at the gate, so the count shows whether the
  // second caller started a mint of its own.
  quorvane::testing::drainEvents();
  EXPECT_EQ(backend->calls, 1);
  // The account changes while the mint is in flight. Both callers still get the token they asked
  // for, marked with u1, but nothing is written to the store.
  account = "u2";
  gate.complete();
  EXPECT_EQ(await(std::move(first)), "for-u1");
  EXPECT_EQ(await(std::move(second))->uid, "u1");
  EXPECT_EQ(stored(), std::nullopt);
  // Nothing was kept for u2, and a refusal of a switched-away mint is not recorded.
  Completer<> refusalGate;
  backend->answers.push_back({403, refused("PERMISSION_DENIED"), refusalGate});
  // This request has to go out because the token minted for u1 is not served to u2, which accounts
  // for the second call counted at the end.
  auto refusedMint = appCheck->currentToken();
  quorvane::testing::drainEvents();
  account = "u1";
  refusalGate.complete();
  EXPECT_EQ(await(std::move(refusedMint)), std::nullopt);
  // The cause is read with u2 signed in again, the account the refused mint was made for.
  account = "u2";
  EXPECT_EQ(appCheck->lastFailureCause(), std::nullopt);
  EXPECT_EQ(backend->calls, 2);
}

TEST_F(DesktopAppCheckTest, AtLaunchOnlyAFreshStoredTokenOfAnAccountIsServed) {
  struct Case {
    const char* name;
    Json stored;
    bool served;
  };
  const std::int64_t t = now();
  // An expiry too far ahead is refused just like a past one: 50 minutes is accepted, 120 is not.
  // An issuer expiry in the past rules the token out even when the other expiry still has 50
  // minutes to run.
  const std::vector<Case> cases{
      {"fifty minutes left", {{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", t + 50 * kMinute}}, true},
      {"two hours left", {{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", t + 120 * kMinute}}, false},
      {"no uid", {{"token", "kept"}, {"expiresAtMs", t + 50 * kMinute}}, false},
      {"expired", {{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", t - 1}}, false},
      {"issuer expiry earlier and already past",
       {{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", t + 50 * kMinute}, {"issuerExpiresAtMs", t - 1}},
       false},
      {"expiry not an integer", {{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", "soon"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend->calls = 0;
    await(secrets->write(SecureDesktopAppCheckTokenStore::kEntry, c.stored.dump()));
    auto appCheck = make();
    // Queued in every case, so a rejected entry yields "new". A served entry leaves the answer
    // unused, which is why the queue is cleared at the end of the round.
    script(200, minted("new", now() + 60 * kMinute));
    EXPECT_EQ(await(appCheck->currentToken()), c.served ? "kept" : "new");
    EXPECT_EQ(backend->calls, c.served ? 0 : 1);
    backend->answers.clear();
  }
  // Text that is not valid JSON reads as no token and leaves one log record, rather than an
  // exception reaching the caller.
  await(secrets->write(SecureDesktopAppCheckTokenStore::kEntry, "{cut"));
  EXPECT_EQ(await(store->read()), std::nullopt);
  EXPECT_EQ(observed.recordsOf("desktop.appcheck", "Stored App Check token is unreadable.").size(), 1u);
}

TEST_F(DesktopAppCheckTest, AStoredIssuerExpiryEarlierThanOursDecides) {
  const std::int64_t t = now();
  await(secrets->write(
      SecureDesktopAppCheckTokenStore::kEntry,
      Json{{"uid", "u1"}, {"token", "kept"}, {"expiresAtMs", t + 50 * kMinute}, {"issuerExpiresAtMs", t + 20 * kMinute}}
          .dump()));
  auto appCheck = make();
  // The expiry reported is the earlier of the two stored ones: 20 minutes from t, not 50.
  EXPECT_EQ(await(appCheck->currentTokenWithExpiry())->expiresAtMs, t + 20 * kMinute);
}

TEST_F(DesktopAppCheckTest, ALegacyPreferenceCopyMovesToTheSecureStore) {
  const Json legacy{{"uid", "u1"}, {"token", "old"}, {"expiresAtMs", now() + 30 * kMinute}};
  // Both stores use the same key. The move is a write to one and a removal from the other, and
  // both halves are checked below.
  preferences->setValue(SecureDesktopAppCheckTokenStore::kEntry, legacy.dump());
  auto appCheck = make();
  EXPECT_EQ(await(appCheck->currentToken()), "old");
  EXPECT_FALSE(preferences->value(SecureDesktopAppCheckTokenStore::kEntry));
  EXPECT_EQ(Json::parse(*stored())["token"], "old");
  // An unusable legacy copy is removed too.
  await(secrets->remove(SecureDesktopAppCheckTokenStore::kEntry));
  // An empty array is valid JSON but no token object. The secure entry was removed first so that
  // the read has to turn to this copy.
  preferences->setValue(SecureDesktopAppCheckTokenStore::kEntry, std::string("[]"));
  EXPECT_EQ(await(store->read()), std::nullopt);
  EXPECT_FALSE(preferences->value(SecureDesktopAppCheckTokenStore::kEntry));
}

TEST_F(DesktopAppCheckTest, AnAdoptedTokenIsServedSignedOutThenBoundButNeverStored) {
  account = std::nullopt;
  auto appCheck = make();
  // With nobody signed in, the token is served unbound. The first request after u1 signs in ties
  // it to u1; the string "ignored" does not become its uid.
  appCheck->adopt({"linked", now() + 30 * kMinute, std::nullopt, std::string("ignored")});
  EXPECT_EQ(await(appCheck->currentToken()), "linked");
  account = "u1";
  const auto bound = await(appCheck->currentTokenWithExpiry());
  EXPECT_EQ(bound->uid, "u1");
  EXPECT_EQ(bound->token, "linked");
  // Gives a write that might still be pending the chance to run before the store is checked for
  // being empty.
  quorvane::testing::drainEvents();
  EXPECT_EQ(stored(), std::nullopt);
  // Bound to u1, it is no one else's.
  account = "u2";
  script(200, minted("for-u2", now() + 60 * kMinute));
  EXPECT_EQ(await(appCheck->currentToken()), "for-u2");
  EXPECT_EQ(backend->calls, 1);
}

}  // namespace
}  // namespace quorvane::cloud
