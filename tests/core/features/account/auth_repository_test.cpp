/*
 * Exercises the account repository, its session rules and error mapping, and the identity probe,
 * with a scripted cloud client standing in for the service. A test sets the client's next answers,
 * starts a repository coroutine, and moves time by draining the event loop and advancing a virtual
 * clock. Results are read from three places: the awaited value or exception, the client's call
 * counters, and the events the recorder collected. The attestation and identity statuses live in
 * process-wide AppObservability, so they are reset between tests that use them. Timers need the
 * loop drained before the clock moves, or they are not yet armed.
 */
#include "core/features/account/data/auth_repository.h"
#include "core/features/account/data/auth_identity_probe.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <deque>
#include <variant>

#include "core/platform/async/completer.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/time/clock.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::account {
namespace {

using cloud::CloudAuthUser;
using cloud::CloudException;
using quorvane::testing::await;
using quorvane::testing::drainEvents;

// The defaults describe a verified password account, which counts as a usable session. Tests vary
// one argument at a time to make it unusable or different.
CloudAuthUser member(std::string uid = "m1", std::vector<std::string> providers = {"password"}, bool verified = true) {
  return CloudAuthUser{std::move(uid), "m@example.test", "Driver", std::move(providers), verified, false};
}
// Has no providers and no verification, so no session can be made from it.
CloudAuthUser guest() { return CloudAuthUser{"g1", std::nullopt, std::nullopt, {}, false, true}; }
CloudException authFailure(std::string code, std::string message = "refused") {
  return CloudException(cloud::kAuthClient, std::move(code), std::move(message));
}

// An authentication client whose answers the test scripts: every sign-in
// finishes on a later turn of the loop, as the real one does.
class ScriptedAuthClient final : public cloud::CloudAuthClient {
 public:
  // Tests may assign this directly to change the user silently; setUser is the way that also emits
  // userChanged.
  std::optional<CloudAuthUser> user;
  // An entry holding nullopt makes that one attempt succeed, so successes can be placed between
  // failures.
  std::deque<std::optional<CloudException>> anonymousFailures;  // consumed one per sign-in; empty: success
  // Unlike the anonymous failures this answer is not consumed; it serves each custom token sign-in
  // until a test replaces it.
  std::variant<CloudAuthUser, CloudException> customTokenAnswer = member();
  // While set, a custom token sign-in stays suspended until the test completes it, which lets
  // other calls queue up behind.
  std::optional<Completer<void>> customTokenGate;
  // Counted when the call starts, before it suspends, so refused attempts are included.
  int anonymousSignIns = 0;
  int signOuts = 0;

  std::optional<CloudAuthUser> currentUser() const override { return user; }

  QCoro::Task<CloudAuthUser> signInAnonymously() override {
    ++anonymousSignIns;
    co_await nextTurn();
    if (!anonymousFailures.empty()) {
      auto failure = anonymousFailures.front();
      anonymousFailures.pop_front();
      // The entry is already popped and the user is untouched, so a refused attempt leaves the
      // client signed out and the next attempt sees the next entry.
      if (failure) throw *failure;
    }
    // The user is stored and announced before the coroutine returns, so userChanged listeners run
    // ahead of the awaiting caller.
    setUser(guest());
    co_return guest();
  }

  QCoro::Task<CloudAuthUser> signInWithCustomToken(std::string) override {
    co_await nextTurn();
    // The gate is looked at one turn after the call, and the answer only after the gate opens.
    if (customTokenGate) co_await customTokenGate->future().wait();
    if (std::holds_alternative<CloudException>(customTokenAnswer)) throwCustomTokenFailure();
    const auto signedIn = std::get<CloudAuthUser>(customTokenAnswer);
    setUser(signedIn);
    co_return signedIn;
  }

  QCoro::Task<void> signOut() override {
    ++signOuts;
    co_await nextTurn();
    // The old user stays visible until the turn after the call.
    setUser(std::nullopt);
  }

  QCoro::Task<cloud::CloudIdTokenResult> idTokenResult() override {
    ++idTokenReads;
    co_await nextTurn();
    if (idTokenFailure) throwIdTokenFailure();
    co_return idToken;
  }
  // Needs idTokenFailure to hold a value, which idTokenResult checks first.
  void throwIdTokenFailure() const { throw *idTokenFailure; }

  cloud::CloudIdTokenResult idToken;
  std::optional<CloudException> idTokenFailure;
  int idTokenReads = 0;

  // Needs the answer to hold the exception; with a user in it std::get would throw
  // bad_variant_access instead.
  void throwCustomTokenFailure() const { throw std::get<CloudException>(customTokenAnswer); }

  // Stores before emitting, so a slot that reads currentUser sees the new value. It emits even
  // when the user is unchanged, which leaves it to the repository to filter repeats.
  void setUser(std::optional<CloudAuthUser> next) {
    user = std::move(next);
    emit userChanged();
  }
};

// Google or Apple makes a session usable even unverified, a password only when verified, and an
// unknown provider adds nothing. One sufficient provider is enough: password plus google,
// unverified, is usable because of google.
TEST(AuthSessionTest, UsableSessionsByProvidersAndVerification) {
  using enum AuthProviderType;
  struct Case {
    std::set<AuthProviderType> providers;
    bool verified;
    bool usable;
  };
  const std::vector<Case> cases{
      {{google}, false, true},          {{apple}, false, true},          {{emailPassword}, true, true},
      {{emailPassword}, false, false},  {{emailPassword, google}, false, true},
      {{unknown}, true, false},         {{emailPassword, unknown}, true, true},
  };
  for (const auto& c : cases) {
    AuthSession session{"u", std::nullopt, std::nullopt, c.providers, c.verified};
    EXPECT_EQ(session.hasUsableSession(), c.usable) << session.providers.size() << " providers, verified " << c.verified;
  }
}

// The result is a set, so the repeated "password" collapses, and "phone" falls to unknown. An
// empty list gives {unknown} rather than an empty set, so a session's provider set still has a
// member.
TEST(AuthSessionTest, ProviderIdsMapToTypesAndAnAccountWithoutAnyIsUnknownAndUnusable) {
  EXPECT_EQ(authProviderTypesFromIds({"password", "google.com", "apple.com", "phone", "password"}),
            (std::set{AuthProviderType::emailPassword, AuthProviderType::google, AuthProviderType::apple,
                      AuthProviderType::unknown}));
  EXPECT_EQ(authProviderTypesFromIds({}), std::set{AuthProviderType::unknown});
  // sessionOf yields no session at all for an unusable account, instead of a session whose
  // hasUsableSession is false.
  EXPECT_FALSE(FirebaseAuthRepository::sessionOf(guest()));
  EXPECT_FALSE(FirebaseAuthRepository::sessionOf(member("m", {"password"}, false)));
  const auto session = FirebaseAuthRepository::sessionOf(member());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->uid, "m1");
  EXPECT_EQ(session->email, "m@example.test");
}

// The code decides first and the message only helps with some codes. "internal-error" with an App
// Check message becomes deviceVerificationFailed, while "custom-token-mismatch" stays
// authenticationFailed though its message names App Check too. Codes outside the table's known
// ones fall back to authenticationFailed.
TEST(AuthSessionTest, UserErrorsByServiceCode) {
  using enum AuthUserError;
  const std::vector<std::tuple<std::string, std::optional<std::string>, AuthUserError>> cases{
      {"invalid-email", std::nullopt, invalidCredentials},
      {"invalid-credential", std::nullopt, invalidCredentials},
      {"user-not-found", std::nullopt, invalidCredentials},
      {"wrong-password", std::nullopt, invalidCredentials},
      {"email-already-in-use", std::nullopt, emailAlreadyInUse},
      {"weak-password", std::nullopt, weakPassword},
      {"too-many-requests", std::nullopt, tooManyRequests},
      {"network-request-failed", std::nullopt, networkUnavailable},
      {"user-disabled", std::nullopt, accountDisabled},
      {"operation-not-allowed", std::nullopt, signInUnavailable},
      {"invalid-custom-token", std::nullopt, authenticationFailed},
      {"custom-token-mismatch", "App Check token invalid", authenticationFailed},
      {"account-exists-with-different-credential", std::nullopt, accountConflict},
      {"credential-already-in-use", std::nullopt, accountConflict},
      {"internal-error", "Firebase App Check token is invalid.", deviceVerificationFailed},
      {"something-new", "refused", authenticationFailed},
      {"something-new", std::nullopt, authenticationFailed},
  };
  for (const auto& [code, message, expected] : cases) {
    // Names are compared rather than enum values so that a mismatch prints readable text.
    EXPECT_EQ(authUserErrorName(authUserErrorForCode(code, message)), authUserErrorName(expected)) << code;
  }
}

// Runs a repository and its scripted client on a virtual clock. The members are built before SetUp
// runs, so the repository is created before that clock is installed.
class AuthRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousClock = Clock::currentShared();
    Clock::install(clock);
  }
  void TearDown() override {
    // Runs leftover coroutine turns while the virtual clock is still installed, so none of them
    // continues on the restored one.
    drainEvents();
    Clock::install(previousClock);
    // Drops process-wide state such as an attestation status, which would otherwise change how the
    // next test's refusals are judged.
    AppObservability::resetForTesting();
  }

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : observed.events()) names.push_back(event.name);
    return names;
  }
  int countEvents(const std::string& name) const {
    const auto names = eventNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
  }
  // Runs ensureAnonymousSession past the restore wait of the first call.
  bool ensurePastRestoreWait() {
    // The drain lets the coroutine reach its wait and arm the timer; advancing the clock before
    // that would not count towards the wait. Later calls on the same repository do not wait, so
    // they can be awaited directly.
    auto ensuring = repository->ensureAnonymousSession();
    drainEvents();
    clock->advance(std::chrono::milliseconds(FirebaseAuthRepository::kRestoreWaitMillis));
    return await(std::move(ensuring));
  }
  AuthUserError customTokenError() {
    // Only the user-facing exception is caught; another type, such as the cancellation one,
    // escapes and fails the test.
    try {
      await(repository->signInWithCustomToken("token"));
    } catch (const AuthUserFacingException& refused) {
      return refused.error();
    }
    // ADD_FAILURE is used because the ASSERT macros return void and this function has to return a
    // value. The value returned below is only a filler once the failure is recorded.
    ADD_FAILURE() << "the sign-in was not refused";
    return AuthUserError::authenticationFailed;
  }

  std::shared_ptr<Clock> previousClock;
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  quorvane::testing::RecordingObservability observed;
  std::shared_ptr<ScriptedAuthClient> client = std::make_shared<ScriptedAuthClient>();
  std::shared_ptr<FirebaseAuthRepository> repository = std::make_shared<FirebaseAuthRepository>(client);
};

TEST_F(AuthRepositoryTest, TwoCallersShareOneAnonymousSignInAfterASingleRestoreWait) {
  auto first = repository->ensureAnonymousSession();
  auto second = repository->ensureAnonymousSession();
  drainEvents();
  // Stops at 4,999 ms of the 5,000 ms wait. The single millisecond added later must be what
  // releases both callers, which shows that the second did not start a wait of its own.
  clock->advance(std::chrono::milliseconds(FirebaseAuthRepository::kRestoreWaitMillis - 1));
  drainEvents();
  EXPECT_EQ(client->anonymousSignIns, 0) << "the restore wait lasts 5 s";
  clock->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));
  EXPECT_EQ(client->anonymousSignIns, 1);

  // Signed out later: the next call signs in at once, without waiting again.
  await(repository->signOut());
  // The count goes from 1 to 2 with no clock movement; a second restore wait would leave this
  // await hanging.
  EXPECT_TRUE(await(repository->ensureAnonymousSession()));
  EXPECT_EQ(client->anonymousSignIns, 2);
}

TEST_F(AuthRepositoryTest, ARestoredUserEndsTheWaitWithoutAnAnonymousSignIn) {
  auto ensuring = repository->ensureAnonymousSession();
  drainEvents();
  // userChanged ends the wait. The clock is never advanced here, so the timeout cannot be the
  // cause.
  client->setUser(member());
  EXPECT_TRUE(await(std::move(ensuring)));
  EXPECT_EQ(client->anonymousSignIns, 0);
}

TEST_F(AuthRepositoryTest, ACustomTokenSignInQueuedFirstSupersedesProvisioning) {
  // This failed first call uses up the restore wait and accounts for the one anonymous sign-in
  // counted at the end. Without it the later call would sit in the wait instead of the queue.
  client->anonymousFailures.push_back(authFailure("network-request-failed"));
  EXPECT_FALSE(ensurePastRestoreWait());
  client->customTokenGate.emplace();
  auto signingIn = repository->signInWithCustomToken("token");
  // Started while the custom token sign-in is held at its gate, so it has to queue. When its turn
  // comes a member is signed in, and it returns true without contacting the client.
  auto ensuring = repository->ensureAnonymousSession();
  drainEvents();
  client->customTokenGate->complete();
  EXPECT_EQ(await(std::move(signingIn)).uid, "m1");
  EXPECT_TRUE(await(std::move(ensuring)));
  EXPECT_EQ(client->anonymousSignIns, 1);
  EXPECT_EQ(observed.recordsOf("auth", "Anonymous provisioning superseded by a sign-in while queued.").size(), 1u);
}

// The first failure is reported as failed, the next two as retry_failed, and the first success
// after them as recovered. The success after the sign-out follows no failure, so recovered stays
// at 1.
TEST_F(AuthRepositoryTest, RepeatedFailuresReportOnceUntilASuccessRecovers) {
  for (int i = 0; i < 3; ++i) client->anonymousFailures.push_back(authFailure("network-request-failed", "offline"));
  EXPECT_FALSE(ensurePastRestoreWait());
  EXPECT_FALSE(await(repository->ensureAnonymousSession()));
  EXPECT_FALSE(await(repository->ensureAnonymousSession()));
  EXPECT_EQ(countEvents("anonymous_sign_in_failed"), 1);
  EXPECT_EQ(countEvents("anonymous_sign_in_retry_failed"), 2);
  EXPECT_EQ(countEvents("anonymous_sign_in_recovered"), 0);

  EXPECT_TRUE(await(repository->ensureAnonymousSession()));
  await(repository->signOut());
  EXPECT_TRUE(await(repository->ensureAnonymousSession()));
  EXPECT_EQ(countEvents("anonymous_sign_in_recovered"), 1);
  // The front event is the first failure; "network-request-failed" is classed as retryable.
  const auto& failed = observed.events().front();
  EXPECT_EQ(failed.name, "anonymous_sign_in_failed");
  ASSERT_TRUE(failed.parameters.find("outcome"));
  EXPECT_EQ(*failed.parameters.find("outcome")->asString(), "retryable");
}

// A refusal counts as unattested when attestation failed recently and the message is either the
// generic one or names App Check. With "quota" the service gave another reason, so the recent
// failure is ignored. The outcome follows the code: the two codes for disabled sign-in are
// permanent, "internal-error" is retryable.
TEST_F(AuthRepositoryTest, RefusalsAreJudgedByCodeMessageAndRecentAttestationFailure) {
  struct Case {
    std::string code;
    std::string message;
    bool attestationFailedRecently;
    std::string event;
    std::string outcome;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {"internal-error", "An internal error has occurred.", true, "anonymous_sign_in_unattested", "retryable", "none"},
      {"internal-error", "Blocked by App Check.", true, "anonymous_sign_in_unattested", "retryable", "app_check"},
      {"internal-error", "An internal error has occurred.", false, "anonymous_sign_in_failed", "retryable", "none"},
      {"internal-error", "quota", true, "anonymous_sign_in_failed", "retryable", "other"},
      {"operation-not-allowed", "disabled", false, "anonymous_sign_in_failed", "permanent", "other"},
      {"admin-restricted-operation", "disabled", false, "anonymous_sign_in_failed", "permanent", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.message);
    AppObservability::resetForTesting();
    AppObservability::setBackend(nullptr);
    // Lives for one pass of the loop, so a case sees only its own events.
    quorvane::testing::RecordingObservability local;
    if (c.attestationFailedRecently) AppObservability::setAppCheckTokenStatus("unavailable", "network");
    auto fresh = std::make_shared<ScriptedAuthClient>();
    // A new repository has no earlier failure behind it; a shared one would report the second case
    // as a retry and would skip the restore wait.
    FirebaseAuthRepository repo(fresh);
    fresh->anonymousFailures.push_back(authFailure(c.code, c.message));
    // Ages the attestation failure. With the 5 s wait added it is 6 s old when the sign-in is
    // refused, and still has to count as recent.
    clock->advance(std::chrono::seconds(1));
    auto ensuring = repo.ensureAnonymousSession();
    drainEvents();
    clock->advance(std::chrono::milliseconds(FirebaseAuthRepository::kRestoreWaitMillis));
    EXPECT_FALSE(await(std::move(ensuring)));
    ASSERT_FALSE(local.events().empty());
    const auto& event = local.events().back();
    EXPECT_EQ(event.name, c.event);
    EXPECT_EQ(*event.parameters.find("outcome")->asString(), c.outcome);
    EXPECT_EQ(*event.parameters.find("auth_refusal_reason")->asString(), c.refusal);
    EXPECT_EQ(*event.parameters.find("firebase_code")->asString(), c.code);
  }
}

// An unattested refusal does not open a run of failures. The "quota" refusal after it is therefore
// reported as failed and not as retry_failed.
TEST_F(AuthRepositoryTest, AnUnattestedRefusalLeavesTheNextFailureToBeReported) {
  AppObservability::setAppCheckTokenStatus("unavailable", "network");
  client->anonymousFailures.push_back(authFailure("internal-error", "An internal error has occurred."));
  client->anonymousFailures.push_back(authFailure("internal-error", "quota"));
  EXPECT_FALSE(ensurePastRestoreWait());
  EXPECT_FALSE(await(repository->ensureAnonymousSession()));
  EXPECT_EQ(countEvents("anonymous_sign_in_failed"), 1);
  EXPECT_EQ(countEvents("anonymous_sign_in_unattested"), 1);
  EXPECT_EQ(countEvents("anonymous_sign_in_retry_failed"), 0);
}

// A recent attestation failure turns vague refusals, such as "unknown" with an empty message, into
// deviceVerificationFailed. A specific code like "invalid-custom-token" keeps its own meaning, and
// a message naming App Check is enough without any recent failure.
TEST_F(AuthRepositoryTest, CustomTokenRefusalsMapToUserErrors) {
  struct Case {
    std::string code;
    std::string message;
    bool attestationFailedRecently;
    AuthUserError expected;
  };
  const std::vector<Case> cases{
      {"internal-error", "An internal error has occurred.", false, AuthUserError::authenticationFailed},
      {"internal-error", "An internal error has occurred.", true, AuthUserError::deviceVerificationFailed},
      {"unknown", "", true, AuthUserError::deviceVerificationFailed},
      {"invalid-custom-token", "expired", true, AuthUserError::authenticationFailed},
      {"user-disabled", "", false, AuthUserError::accountDisabled},
      {"permission-denied", "App Check token missing", false, AuthUserError::deviceVerificationFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.message);
    clock->advance(std::chrono::minutes(2));  // past any earlier attestation failure
    if (c.attestationFailedRecently) AppObservability::setAppCheckTokenStatus("unavailable", "network");
    client->customTokenAnswer = authFailure(c.code, c.message);
    EXPECT_EQ(authUserErrorName(customTokenError()), authUserErrorName(c.expected));
  }
  drainEvents();
  // One event for each of the three rows expecting deviceVerificationFailed: the second, third and
  // last.
  EXPECT_EQ(countEvents("auth_device_unverified"), 3);
  // A refused sign-in leaves no user behind, so the repository has nothing to sign out.
  EXPECT_EQ(client->signOuts, 0);
}

// All four spellings end in a separate exception type, so callers can stay silent instead of
// showing an error.
TEST_F(AuthRepositoryTest, ACancelledCustomTokenSignInIsNotAnError) {
  for (const auto* code : {"canceled", "cancelled", "web-context-canceled", "web-context-cancelled"}) {
    client->customTokenAnswer = authFailure(code);
    EXPECT_THROW(await(repository->signInWithCustomToken("token")), AuthSignInCancelledException) << code;
  }
}

// The client accepts the token and sets the user, and only then does the repository find that no
// session can be made. It has to sign out again, or the unusable account would stay current in the
// client.
TEST_F(AuthRepositoryTest, ACustomTokenOfAnUnusableAccountIsSignedOutAgain) {
  for (const auto& unusable : {guest(), member("m2", {"password"}, false)}) {
    client->customTokenAnswer = unusable;
    EXPECT_EQ(customTokenError(), AuthUserError::authenticationFailed);
    EXPECT_FALSE(client->user);
    EXPECT_FALSE(repository->currentSession());
  }
  // One sign-out for each of the two accounts.
  EXPECT_EQ(client->signOuts, 2);
}

// Equivalence ignores name and email but not providers. The five changes give: member (sent),
// renamed (skipped), google added (sent), guest as no session (sent), signed out (skipped, still
// no session), so three in all.
TEST_F(AuthRepositoryTest, StateChangesSkipEquivalentSessions) {
  std::vector<std::optional<AuthSession>> seen;
  QObject::connect(repository.get(), &AuthRepository::authStateChanged,
                   [&](std::optional<AuthSession> session) { seen.push_back(std::move(session)); });
  client->setUser(member());
  auto renamed = member();
  renamed.displayName = "Another name";
  renamed.email = "other@example.test";
  client->setUser(renamed);
  client->setUser(member("m1", {"password", "google.com"}));
  client->setUser(guest());  // unusable: seen as signed out
  client->setUser(std::nullopt);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]->uid, "m1");
  EXPECT_EQ(seen[1]->providers.size(), 2u);
  EXPECT_FALSE(seen[2]);
}

// The signals come on a later turn after construction, so a listener connected right afterwards
// misses nothing. The second drain shows that neither signal repeats.
TEST(UnavailableAuthRepositoryTest, EmitsOneNoneThenEndsAndRefusesSignIn) {
  UnavailableAuthRepository repository;
  std::vector<std::string> seen;
  QObject::connect(&repository, &AuthRepository::authStateChanged,
                   [&](std::optional<AuthSession> session) { seen.push_back(session ? "session" : "none"); });
  QObject::connect(&repository, &AuthRepository::authStateChangesEnded, [&] { seen.push_back("end"); });
  drainEvents();
  drainEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"none", "end"}));
  EXPECT_FALSE(repository.currentSession());
  try {
    await(repository.signInWithCustomToken("token"));
    ADD_FAILURE() << "signed in";
  } catch (const AuthUserFacingException& refused) {
    EXPECT_EQ(refused.error(), AuthUserError::signInUnavailable);
  }
}

// A token whose unverified payload is the given text, or the given JSON.
std::string tokenWithText(const std::string& payload) {
  // Tokens carry the payload as unpadded base64url between two dots. The outer parts are fixed
  // because the payload is read without verification.
  const auto encoded = QByteArray::fromStdString(payload)
                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                           .toStdString();
  return "e30." + encoded + ".c2ln";
}
std::string tokenWithPayload(const nlohmann::json& payload) { return tokenWithText(payload.dump()); }

// Claims are used when they name a sign-in provider; otherwise the token's payload is tried, and
// failing both the answer is "member:unknown". An anonymous provider with linked identities is a
// linked guest. For other providers the identities are ignored.
TEST(AuthIdentityTest, DescribesTheIdentityFromClaimsOrTheTokensPayload) {
  using nlohmann::json;
  const auto firebase = [](std::string provider, json identities) {
    return json{{"firebase", {{"sign_in_provider", std::move(provider)}, {"identities", std::move(identities)}}}};
  };
  struct Case {
    std::optional<json> claims;
    std::optional<std::string> token;
    std::string expected;
  };
  // Only the identities' keys matter, so an array and a plain 1 work alike. Keys without a name of
  // their own share one "other": phone, email and github.com give "email+other". In the deep case
  // the payload does name "password", yet the whole payload is given up.
  const std::vector<Case> cases{
      {firebase("anonymous", json::object()), std::nullopt, "guest"},
      {firebase("anonymous", {{"email", json::array()}}), std::nullopt, "linked_guest:email"},
      {firebase("anonymous", {{"phone", json::array()}, {"email", json::array()}, {"github.com", 1}}), std::nullopt,
       "linked_guest:email+other"},
      {firebase("custom", {{"email", json::array()}}), std::nullopt, "member:custom"},
      {firebase("password", json::object()), std::nullopt, "member:password"},
      {firebase("google.com", json::object()), std::nullopt, "member:google.com"},
      {firebase("phone", json::object()), std::nullopt, "member:other"},
      {json{{"firebase", {{"identities", json::object()}}}}, std::nullopt, "member:unknown"},
      {json::object(), std::nullopt, "member:unknown"},
      {json::object(), "no-dots-here", "member:unknown"},
      {json::object(), "a.%%%.b", "member:unknown"},
      {json::object(), tokenWithPayload(firebase("custom", json::object())), "member:custom"},
      {std::nullopt, tokenWithPayload(firebase("anonymous", {{"email", 1}})), "linked_guest:email"},
      {json{{"firebase", json::object()}}, tokenWithPayload(firebase("password", json::object())), "member:password"},
      {std::nullopt, tokenWithPayload(json::array()), "member:unknown"},
      // A claim 100,000 levels deep (200 KB): copying it overflowed the stack.
      {std::nullopt, tokenWithText(R"({"firebase":{"sign_in_provider":"password","a":)" + std::string(100'000, '[') +
                                   std::string(100'000, ']') + "}}"),
       "member:unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeAuthIdentityFromToken(c.claims, c.token), c.expected)
        << (c.claims ? c.claims->dump() : "no claims") << " / " << c.token.value_or("no token");
  }
}

// Follows the status through three states of the client. With nobody signed in the token is not
// even requested, and a failed read becomes a status carrying the service code instead of an
// exception.
TEST(AuthIdentityTest, RefreshSetsTheStatusAndNeverFails) {
  AppObservability::resetForTesting();
  auto client = std::make_shared<ScriptedAuthClient>();
  AuthIdentityProbe probe(client);
  await(probe.refresh());
  EXPECT_EQ(AppObservability::authIdentityStatus(), "signed_out");
  EXPECT_EQ(client->idTokenReads, 0);

  // Assigned without emitting userChanged, so the status can change only through the explicit
  // refresh.
  client->user = member();
  client->idToken.claims = {{"firebase", {{"sign_in_provider", "custom"}, {"identities", {{"email", 1}}}}}};
  await(probe.refresh());
  EXPECT_EQ(AppObservability::authIdentityStatus(), "member:custom");

  // The claims from before are still set, but the failure is thrown ahead of them, so the old
  // identity must not be reported again.
  client->idTokenFailure = authFailure("network-request-failed");
  EXPECT_NO_THROW(await(probe.refresh()));
  EXPECT_EQ(AppObservability::authIdentityStatus(), "token_error:network-request-failed");
  AppObservability::resetForTesting();
}

}  // namespace
}  // namespace quorvane::account
