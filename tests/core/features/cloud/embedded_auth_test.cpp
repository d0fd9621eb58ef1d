/*
 * Tests the cloud sign-in that runs inside the application: an auth backend over a local database,
 * callables on top of it, and a client that keeps a refresh token in a secret store.
 * SignedOutDevice wires these together over a folder; a second one on that folder acts as another
 * process, and giving it the same secret store makes it a restart. The device link yields a custom
 * token, the auth client turns it into a user with ID tokens, and those authorise further
 * callables. Later tests use real HTTP on the loopback interface, and the last a real Secret
 * Service in a child process.
 */
#include "core/features/cloud/data/embedded_auth_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/features/cloud/data/attestation_provider.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/http/qt_http_post_client.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/fake_callables_server.h"
#include "tests/support/process_waits.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using testing::CloudDevice;
using testing::failureCode;

// One running application's view of the embedded cloud: its connection, the
// auth service with its own signing key, the auth client and the callables.
struct SignedOutDevice {
  // Members are initialised in declaration order, and later ones are built from earlier ones: the
  // backend takes device.cloud, the auth client takes the backend and the secrets, the HTTP client
  // takes the callables. Reordering the declarations would hand over members that are not yet
  // constructed.
  CloudDevice device;
  std::shared_ptr<EmbeddedAuthBackend> backend;
  std::shared_ptr<SecretStore> secrets;
  std::unique_ptr<EmbeddedAuthClient> auth;
  std::shared_ptr<EmbeddedCallables> callables;
  EmbeddedCallablesHttpClient http;

  // The login selects the local account: the same login on one folder gives the same uid, another
  // login gives a different one.
  SignedOutDevice(const std::filesystem::path& folder, std::shared_ptr<SecretStore> secretStore,
                  std::string login = "driver")
      : device(folder),
        backend(std::make_shared<EmbeddedAuthBackend>(device.cloud, std::move(login))),
        secrets(std::move(secretStore)),
        auth(std::make_unique<EmbeddedAuthClient>(backend, secrets)),
        callables(std::make_shared<EmbeddedCallables>(backend)),
        http(callables, nullptr) {
    // Clears whatever user the connection began with, so a test starts signed out until a sign-in
    // sets the uid again.
    device.cloud->setSignedInUid(std::nullopt);
  }

  // Posts a callable as the callables client would; answers status and decoded body.
  std::pair<int, nlohmann::json> call(const std::string& name, const nlohmann::json& data,
                                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Goes to the embedded HTTP client in process, with no server in between. The answer must be
    // JSON because parsing throws otherwise. Tests of malformed requests build theirs by hand,
    // since this helper produces a valid envelope.
    HttpPostRequest request;
    request.url = std::string(EmbeddedCallables::kBaseUrl) + name;
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = nlohmann::json{{"data", data}}.dump();
    const auto response = await(http.post(request));
    return {response.status, nlohmann::json::parse(response.body)};
  }

  // The device link as the desktop walks it: start, poll until approved, sign in.
  CloudAuthUser linkDevice() {
    // The checks here are EXPECT and not ASSERT because GoogleTest's fatal assertions return
    // without a value, which does not compile in a function that returns one.
    const auto [status, started] = call("startDesktopLink", {{"appId", EmbeddedCallables::kAppId}, {"needsSdkAppCheck", false}});
    EXPECT_EQ(status, 200);
    const auto link = started["result"];
    const nlohmann::json poll{{"userCode", link["userCode"]}, {"secret", link["secret"]}};
    // The order of the polls matters: the first on a new link answers pending and the second
    // approved, with no confirmation step between them. The approved answer carries the custom
    // token.
    EXPECT_EQ(call("redeemDesktopLink", poll).second["result"]["status"], "pending");
    const auto approved = call("redeemDesktopLink", poll).second["result"];
    EXPECT_EQ(approved["status"], "approved");
    return await(auth->signInWithCustomToken(approved["token"].get<std::string>()));
  }
};

class EmbeddedAuthTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the database connection inside app closes before the
  // directory is removed.
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
  // Kept outside the device, so a test can give the same store to a second SignedOutDevice and get
  // a restart rather than a separate installation.
  std::shared_ptr<InMemorySecretStore> keyring = std::make_shared<InMemorySecretStore>();
  SignedOutDevice app{folder, keyring};
};

TEST_F(EmbeddedAuthTest, TheDeviceLinkSignsInTheLocalMemberWhoseTokenSaysCustomWithAnEmailIdentity) {
  int changes = 0;
  // Connected before the sign-in so that its signal is counted; a second emission for the same
  // sign-in would fail the test.
  QObject::connect(app.auth.get(), &CloudAuthClient::userChanged, [&] { ++changes; });
  const auto member = app.linkDevice();
  EXPECT_FALSE(member.isAnonymous);
  EXPECT_EQ(member.providerIds, std::vector<std::string>{"password"});
  EXPECT_TRUE(member.emailVerified);
  EXPECT_EQ(member.displayName, "driver");
  EXPECT_EQ(app.auth->currentUser(), member);
  EXPECT_EQ(changes, 1);
  // The cloud connection follows the auth client's user, and the access checks at the end of this
  // test depend on that uid.
  EXPECT_EQ(app.device.cloud->signedInUid(), member.uid);

  const auto id = await(app.auth->idTokenResult());
  // The profile lists "password" as its provider while the token names "custom" as the method of
  // this sign-in. Code that looks at sign_in_provider alone would miss that the member has an
  // email identity, which the identities claim shows.
  EXPECT_EQ(id.claims["firebase"]["sign_in_provider"], "custom");
  EXPECT_TRUE(id.claims["firebase"]["identities"].contains("email"));
  EXPECT_EQ(decodeJwtPayload(id.token), id.claims);
  EXPECT_TRUE(app.backend->verifyIdToken(id.token).has_value());

  // The member's own data is now open to this device, and only that.
  await(app.device.store->set("users/" + member.uid + "/settings/app", {{"theme", "dark"}}));
  EXPECT_EQ(failureCode(app.device.store->get("users/someone-else/settings/app")), cloud_code::permissionDenied);
}

TEST_F(EmbeddedAuthTest, LinkCodesAreSingleUseExpireAndNeedTheirSecret) {
  const auto start = [&] {
    return app.call("startDesktopLink", {{"appId", EmbeddedCallables::kAppId}}).second["result"];
  };
  const auto link = start();
  const std::string code = link["userCode"];
  ASSERT_EQ(code.size(), 8u);
  // The alphabet has 32 characters: the digits and the capitals without I, L, O and U.
  EXPECT_EQ(code.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
  EXPECT_EQ(link["expiresInMillis"], 300'000);
  EXPECT_EQ(link["pollIntervalMillis"], 2'000);
  EXPECT_NE(start()["userCode"], code);

  const auto redeem = [&](const nlohmann::json& data) { return app.call("redeemDesktopLink", data); };
  // Joins the HTTP status and the error status into one string, so a single comparison covers both
  // and a mismatch prints both.
  const auto refusedWith = [](const std::pair<int, nlohmann::json>& answer) {
    return std::to_string(answer.first) + " " + answer.second["error"]["status"].get<std::string>();
  };
  // A wrong secret and an unknown code get the same answer. Neither uses up the link or counts as
  // a poll: the right pair still gets pending afterwards, then approved.
  EXPECT_EQ(refusedWith(redeem({{"userCode", code}, {"secret", "guess"}})), "400 FAILED_PRECONDITION");
  EXPECT_EQ(refusedWith(redeem({{"userCode", "ZZZZZZZZ"}, {"secret", link["secret"]}})), "400 FAILED_PRECONDITION");
  const nlohmann::json poll{{"userCode", code}, {"secret", link["secret"]}};
  EXPECT_EQ(redeem(poll).second["result"]["status"], "pending");
  EXPECT_EQ(redeem(poll).second["result"]["status"], "approved");
  EXPECT_EQ(refusedWith(redeem(poll)), "400 FAILED_PRECONDITION");  // spent

  const auto late = start();
  // The lifetime is 300,000 ms, so 300 seconds lands exactly on the expiry, where the code is
  // already refused. This is the link's first poll, which would otherwise answer pending.
  app.device.clock->advance(std::chrono::seconds(300));
  EXPECT_EQ(refusedWith(redeem({{"userCode", late["userCode"]}, {"secret", late["secret"]}})), "400 FAILED_PRECONDITION");
}

TEST_F(EmbeddedAuthTest, MalformedCallableRequestsAnswerInvalidArgument) {
  // Sends the raw body as given instead of using call(), which would wrap the data in a valid
  // envelope.
  const auto post = [&](const std::string& name, const std::string& body) {
    HttpPostRequest request;
    request.url = std::string(EmbeddedCallables::kBaseUrl) + name;
    request.body = body;
    const auto response = await(app.http.post(request));
    return std::to_string(response.status) + " " +
           nlohmann::json::parse(response.body)["error"]["status"].get<std::string>();
  };
  struct Case {
    const char* callable;
    const char* body;
  };
  // The bodies go wrong from the outside in: not JSON, not an object, data that is not an object,
  // a missing or foreign app id, then single fields of the wrong type or absent. They all get the
  // same answer, so the trace is what tells a failing row apart.
  for (const auto& c : std::vector<Case>{{"startDesktopLink", ""},
                                         {"startDesktopLink", "<html>"},
                                         {"startDesktopLink", "[]"},
                                         {"startDesktopLink", R"({"data": 5})"},
                                         {"startDesktopLink", R"({"data": {}})"},
                                         {"startDesktopLink", R"({"data": {"appId": "other"}})"},
                                         {"startDesktopLink", R"({"data": {"appId": "1:quorvane:desktop:embedded", "needsSdkAppCheck": "yes"}})"},
                                         {"redeemDesktopLink", R"({"data": {"userCode": 12345678, "secret": "s"}})"},
                                         {"redeemDesktopLink", R"({"data": {"userCode": "ABCDEFGH"}})"}}) {
    SCOPED_TRACE(std::string(c.callable) + " " + c.body);
    EXPECT_EQ(post(c.callable, c.body), "400 INVALID_ARGUMENT");
  }
  // The body is well formed here, so the unknown name alone decides, and it is told apart from a
  // bad argument.
  EXPECT_EQ(post("deleteEverything", R"({"data": {}})"), "404 NOT_FOUND");
}

TEST_F(EmbeddedAuthTest, AnAnonymousGuestCanLaterSignInWithACustomToken) {
  const auto guest = await(app.auth->signInAnonymously());
  EXPECT_TRUE(guest.isAnonymous);
  EXPECT_TRUE(guest.providerIds.empty());
  EXPECT_EQ(await(app.auth->idTokenResult()).claims["firebase"]["sign_in_provider"], "anonymous");
  EXPECT_EQ(app.device.cloud->signedInUid(), guest.uid);

  // Signing in over a guest replaces it: the member has a uid of its own, and both the auth client
  // and the cloud connection move to that uid.
  const auto member = await(app.auth->signInWithCustomToken(app.backend->mintCustomToken(app.backend->localMember().uid)));
  EXPECT_NE(member.uid, guest.uid);
  EXPECT_EQ(app.auth->currentUser()->uid, member.uid);
  EXPECT_EQ(app.device.cloud->signedInUid(), member.uid);

  // Signing out has to clear the user in both places. If the connection kept the uid, it would go
  // on opening that user's data after the auth client had forgotten them.
  await(app.auth->signOut());
  EXPECT_FALSE(app.auth->currentUser().has_value());
  EXPECT_FALSE(app.device.cloud->signedInUid().has_value());
  EXPECT_EQ(failureCode(app.auth->idTokenResult()), "no-current-user");
}

TEST_F(EmbeddedAuthTest, TamperedExpiredOrForeignTokensAreRefused) {
  const auto uid = app.backend->localMember().uid;
  const auto token = app.backend->mintCustomToken(uid);
  auto tampered = token;
  // The second to last character is changed, not the last. An HS256 signature has 32 bytes, or 256
  // bits, written as 43 base64url characters: 42 carry 252 bits and the last carries just 4, so
  // changing its spare bits could leave the signature the same. Choosing between A and B
  // guarantees a real change.
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
  // Same folder, so the same database and the same uid; what makes its token foreign is the second
  // backend's own signing key.
  SignedOutDevice other(folder, std::make_shared<InMemorySecretStore>());
  const auto foreign = other.backend->mintCustomToken(uid);
  // This token comes from the right backend but is an ID token, so the check has to cover the kind
  // of token and not just its signature.
  const auto idToken = app.backend->mintIdToken(*app.backend->account(uid), "custom").token;
  for (const auto& bad : {tampered, foreign, idToken, std::string("not a token")}) {
    EXPECT_EQ(failureCode(app.auth->signInWithCustomToken(bad)), "invalid-custom-token");
  }
  EXPECT_FALSE(app.auth->currentUser().has_value());

  // One hour on, the untouched custom token is refused with the same code as the damaged ones, and
  // the ID token no longer verifies either.
  app.device.clock->advance(std::chrono::hours(1));
  EXPECT_EQ(failureCode(app.auth->signInWithCustomToken(token)), "invalid-custom-token");
  EXPECT_FALSE(app.backend->verifyIdToken(idToken).has_value());
}

TEST_F(EmbeddedAuthTest, ARestartRestoresTheUserFromTheSecretStoreAndTheDatabaseKeepsOnlyADigest) {
  const auto member = app.linkDevice();
  const auto stored = await(keyring->read(EmbeddedAuthClient::kRefreshTokenEntry));
  ASSERT_TRUE(stored.has_value());
  auto digests = app.device.cloud->database().prepare("SELECT token_hash FROM auth_refresh_tokens");
  ASSERT_TRUE(digests.step());
  // The row holds 32 bytes, the length of a SHA-256 digest, and the token from the keyring does
  // not occur in them. Storing the token itself would let anyone who can read the database file
  // sign in with it.
  const auto digest = digests.blob(0);
  EXPECT_EQ(digest.size(), 32u);
  EXPECT_EQ(std::string(digest.begin(), digest.end()).find(*stored), std::string::npos);

  // A new process: a new connection and a new signing key, the same keyring.
  SignedOutDevice restarted(folder, keyring);
  int changes = 0;
  QObject::connect(restarted.auth.get(), &CloudAuthClient::userChanged, [&] { ++changes; });
  await(restarted.auth->restore());
  EXPECT_EQ(restarted.auth->currentUser(), member);
  // Restoring counts as one change of user. The ID token minted afterwards still reports "custom",
  // so the sign-in method outlives the process too.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(await(restarted.auth->idTokenResult()).claims["firebase"]["sign_in_provider"], "custom");

  // Signing out must leave nothing to restore from. A third device on the same folder and keyring
  // then ends up without a user, and restore() completes normally instead of failing.
  await(restarted.auth->signOut());
  SignedOutDevice afterSignOut(folder, keyring);
  await(afterSignOut.auth->restore());
  EXPECT_FALSE(afterSignOut.auth->currentUser().has_value());
}

TEST_F(EmbeddedAuthTest, TwoInstancesOnOneCloudSignInAsOneMemberAndTwoLoginsAsTwo) {
  // Both extra devices get secret stores of their own, so a matching uid comes from the shared
  // folder and the login, not from a shared refresh token.
  SignedOutDevice second(folder, std::make_shared<InMemorySecretStore>());
  SignedOutDevice otherAccount(folder, std::make_shared<InMemorySecretStore>(), "codriver");
  const auto mine = app.linkDevice();
  EXPECT_EQ(second.linkDevice().uid, mine.uid);
  EXPECT_NE(otherAccount.linkDevice().uid, mine.uid);
}

TEST_F(EmbeddedAuthTest, AttestationTokensNeedAValidIdTokenAndTheAppId) {
  const nlohmann::json data{{"appId", EmbeddedCallables::kAppId}};
  // The bearer token and the app id fail differently: a missing or forged bearer gives 401 even
  // with the right app id, while a valid bearer with a foreign app id gives 400.
  EXPECT_EQ(app.call("mintDesktopAppCheckToken", data).first, 401);
  EXPECT_EQ(app.call("mintDesktopAppCheckToken", data, {{"Authorization", "Bearer forged"}}).first, 401);

  app.linkDevice();
  const auto bearer = "Bearer " + await(app.auth->idTokenResult()).token;
  EXPECT_EQ(app.call("mintDesktopAppCheckToken", {{"appId", "other"}}, {{"Authorization", bearer}}).first, 400);
  const auto [status, body] = app.call("mintDesktopAppCheckToken", data, {{"Authorization", bearer}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(body["result"]["ttlMillis"], 3'600'000);
  // The expiry is counted from the current time cut down to whole seconds. At 1,234,567 ms, for
  // example, the division and multiplication give 1,234,000, and the expiry is 4,834,000.
  EXPECT_EQ(body["result"]["expireTimeMillis"], app.device.clock->nowMs() / 1000 * 1000 + 3'600'000);
  EXPECT_TRUE(app.backend->verifyAttestationToken(body["result"]["token"].get<std::string>()));

  EmbeddedAttestationProvider provider(app.backend);
  // The provider gives no token until activate() has run, so a caller that skips this step gets
  // failed-precondition.
  EXPECT_EQ(failureCode(provider.token()), "failed-precondition");
  await(provider.activate());
  // The injected failure applies to a single request: the first token() afterwards fails with the
  // given code and the next one succeeds.
  provider.failNext("unavailable");
  EXPECT_EQ(failureCode(provider.token()), "unavailable");
  EXPECT_TRUE(app.backend->verifyAttestationToken(await(provider.token()).token));
}

TEST_F(EmbeddedAuthTest, NoTokenOrSecretReachesTheDiagnosticLog) {
  // Created before the first call so that entries from the whole flow are captured, from starting
  // the link to the restore.
  quorvane::testing::ScopedAppLogging logging;
  const auto [status, started] = app.call("startDesktopLink", {{"appId", EmbeddedCallables::kAppId}});
  const auto link = started["result"];
  const nlohmann::json poll{{"userCode", link["userCode"]}, {"secret", link["secret"]}};
  // This first poll merely answers pending, so its result is dropped; the next one carries the
  // token.
  app.call("redeemDesktopLink", poll);
  const std::string custom = app.call("redeemDesktopLink", poll).second["result"]["token"];
  await(app.auth->signInWithCustomToken(custom));
  const auto idToken = await(app.auth->idTokenResult()).token;
  const auto refresh = *await(keyring->read(EmbeddedAuthClient::kRefreshTokenEntry));
  SignedOutDevice restarted(folder, keyring);
  await(restarted.auth->restore());

  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_FALSE(entries.empty());
  std::string everything;
  for (const auto& entry : entries) everything += entry.toJsonLine() + "\n";
  // Shows that the captured log really covers the link flow. Otherwise the searches below would
  // also pass on a log that has nothing to do with it.
  EXPECT_NE(everything.find("device link approved"), std::string::npos) << everything;
  // Covers the link secret, the custom token, the ID token and the refresh token. Searching for
  // the first 16 characters as well catches an entry that shortens a value before printing it.
  for (const std::string& secret : {link["secret"].get<std::string>(), custom, idToken, refresh}) {
    EXPECT_EQ(everything.find(secret), std::string::npos);
    EXPECT_EQ(everything.find(secret.substr(0, 16)), std::string::npos);
  }
}

std::string sha256Hex(const std::string& bytes) { return lowerHex(sha256(bytes)); }

TEST_F(EmbeddedAuthTest, ABugReportBundleIsStagedUnderTheUsersPathAndCompletedOnlyWhenItMatches) {
  const std::string bundle = "PK-zip-bytes-of-a-report";
  // The size and checksum are declared before anything is uploaded, and completion later holds the
  // uploaded object to them.
  const nlohmann::json stage{{"reportId", "r1"},
                             {"summary", "Laps missing"},
                             {"description", ""},
                             {"stepsToReproduce", ""},
                             {"bundleSizeBytes", bundle.size()},
                             {"bundleChecksumSha256", sha256Hex(bundle)}};
  EXPECT_EQ(app.call("stageBugReport", stage).first, 401);

  const auto member = app.linkDevice();
  const std::vector<std::pair<std::string, std::string>> bearer{
      {"Authorization", "Bearer " + await(app.auth->idTokenResult()).token}};
  const auto staged = app.call("stageBugReport", stage, bearer);
  ASSERT_EQ(staged.first, 200);
  const auto result = staged.second["result"];
  EXPECT_EQ(result["status"], "staging");
  EXPECT_EQ(result["reportId"], "r1");
  const std::string path = result["storagePath"];
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the path has this prefix.
  EXPECT_EQ(path.rfind("users/" + member.uid + "/", 0), 0u);
  std::map<std::string, std::string> metadata = result["uploadMetadata"];
  EXPECT_FALSE(metadata.empty());

  // Nothing uploaded yet, then a bundle that is not the staged one.
  EXPECT_EQ(app.call("completeBugReport", {{"reportId", "r1"}}, bearer).first, 400);
  // The same length as the real bundle, 24 bytes, with one letter replaced by a digit. The size
  // therefore matches, and the checksum alone can reveal the difference.
  const std::string wrong = "PK-zip-bytes-of-a-rep0rt";
  await(app.device.objects->put(path, {wrong.begin(), wrong.end()}, "application/zip", metadata));
  EXPECT_EQ(app.call("completeBugReport", {{"reportId", "r1"}}, bearer).second["error"]["status"], "FAILED_PRECONDITION");

  const auto uploaded = await(app.device.objects->put(path, {bundle.begin(), bundle.end()}, "application/zip", metadata));
  // The content is right by now, but the caller names an earlier generation than the one stored,
  // and completion refuses it. With the generation that put() returned, the same call succeeds.
  EXPECT_EQ(app.call("completeBugReport", {{"reportId", "r1"}, {"generation", uploaded.generation - 1}}, bearer).first, 400);
  const auto completed = app.call("completeBugReport", {{"reportId", "r1"}, {"generation", uploaded.generation}}, bearer);
  EXPECT_EQ(completed.first, 200);
  // A later probe (the same staging request) learns that it is done.
  EXPECT_EQ(app.call("stageBugReport", stage, bearer).second["result"]["status"], "uploaded");

  auto other = stage;
  // A report id cannot be taken over for other contents: r1 with a size of 3 conflicts with what
  // was staged, while the identical request above was simply answered with its status.
  other["bundleSizeBytes"] = 3;
  EXPECT_EQ(app.call("stageBugReport", other, bearer).first, 409);
  EXPECT_EQ(app.call("completeBugReport", {{"reportId", "unknown"}}, bearer).first, 404);
  // Each row spoils one field of an otherwise valid request, so a 400 can be put down to that
  // field: an id with path parts, a checksum of the wrong form, a negative size, a number in place
  // of text.
  for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"reportId", "../escape"}, {"bundleChecksumSha256", "ABC"}, {"bundleSizeBytes", -1}, {"summary", 5}}) {
    SCOPED_TRACE(key);
    auto bad = stage;
    bad[key] = value;
    EXPECT_EQ(app.call("stageBugReport", bad, bearer).first, 400);
  }
}

// --- the HTTP seam ------------------------------------------------------------

TEST(HttpSeamTest, ARequestToANonLoopbackHostFailsBeforeAnySocketOpens) {
  QtHttpPostClient client;  // the test program refuses such hosts for every client
  for (const auto* url : {"https://example.com/startDesktopLink", "http://10.0.0.1/x", "https://functions.quorvane.invalid/x"}) {
    SCOPED_TRACE(url);
    try {
      HttpPostRequest request;
      request.url = url;
      await(client.post(request));
      // Reached only if the post returned an answer. An exception of another type would escape the
      // handler and fail the test as well.
      ADD_FAILURE() << "sent";
    } catch (const HttpTransportError& e) {
      // The kind is client, not socket, the kind a failed connection gives in the closed port test
      // below.
      EXPECT_EQ(e.kind(), HttpTransportError::Kind::client);
    }
  }
  // Without a configured backend, only the embedded base URL is answered.
  EmbeddedCallablesHttpClient embedded(nullptr, nullptr);
  HttpPostRequest elsewhere;
  elsewhere.url = "https://backend.example/startDesktopLink";
  EXPECT_THROW(await(embedded.post(elsewhere)), HttpTransportError);
}

// Posts through the real HTTP client to the loopback fake.
HttpPostResponse postTo(QtHttpPostClient& http, const std::string& url, const nlohmann::json& data,
                        std::chrono::milliseconds limit = std::chrono::minutes(1),
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
  // Returns the response unparsed, unlike call(), because scripted bodies can be empty or HTML.
  // The limit covers the whole exchange, and its default of one minute is long enough that only a
  // test passing a shorter one should run into it.
  HttpPostRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = nlohmann::json{{"data", data}}.dump();
  request.totalLimit = limit;
  return await(http.post(request));
}

TEST_F(EmbeddedAuthTest, TheDeviceLinkWorksOverHttpAgainstTheLoopbackFake) {
  // The server is given this device's own callables, so a link approved over HTTP yields a token
  // that app.auth accepts.
  quorvane::testing::FakeCallablesServer server(app.callables);
  QtHttpPostClient http(/*loopbackOnly=*/true);
  const auto result = [](const HttpPostResponse& response) {
    EXPECT_EQ(response.status, 200) << response.body;
    return nlohmann::json::parse(response.body)["result"];
  };
  const auto link = result(postTo(http, server.baseUrl() + "startDesktopLink", {{"appId", EmbeddedCallables::kAppId}}));
  const nlohmann::json poll{{"userCode", link["userCode"]}, {"secret", link["secret"]}};
  EXPECT_EQ(result(postTo(http, server.baseUrl() + "redeemDesktopLink", poll))["status"], "pending");
  const auto approved = result(postTo(http, server.baseUrl() + "redeemDesktopLink", poll));
  const auto member = await(app.auth->signInWithCustomToken(approved["token"].get<std::string>()));
  const auto id = await(app.auth->idTokenResult());
  EXPECT_EQ(id.claims["firebase"]["sign_in_provider"], "custom");
  EXPECT_TRUE(id.claims["firebase"]["identities"].contains("email"));
  EXPECT_EQ(member.providerIds, std::vector<std::string>{"password"});
  // One pending and one approved poll. A higher count would mean that the HTTP client had repeated
  // a request on its own.
  EXPECT_EQ(server.requestsFor("redeemDesktopLink"), 2);
}

TEST_F(EmbeddedAuthTest, TheHttpClientHandsBackScriptedAnswersAndEnforcesItsTotalLimit) {
  using Script = quorvane::testing::FakeCallablesServer::Script;
  quorvane::testing::FakeCallablesServer server(app.callables);
  QtHttpPostClient http(/*loopbackOnly=*/true);
  const std::string throttled =
      R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"Slow down.","details":{"retryAfterMs":5000}}})";
  // Each scripted answer reaches the caller as it was sent: status and body, nothing followed.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string contentType;
    std::string location;
  };
  const std::vector<Case> cases{
      {"error envelope with retryAfterMs", 429, throttled, "application/json", ""},
      {"empty body", 502, "", "application/json", ""},
      {"HTML body", 404, "<html>Not here</html>", "text/html", ""},
      {"success status other than 200", 204, "", "application/json", ""},
      {"redirect beyond loopback", 307, "moved", "text/plain", "https://example.com/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.status = c.status;
    script.body = c.body;
    script.contentType = c.contentType;
    script.location = c.location;
    server.script("redeemDesktopLink", script);
    const auto response = postTo(http, server.baseUrl() + "redeemDesktopLink", {});
    // In the redirect row the 307 itself must come back, with its body. A client that followed the
    // location would leave the loopback interface and never show the caller the original status.
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }

  // The total limit holds even while the connection is alive and quiet.
  Script slow;
  // The answer is held back for 1,500 ms against a limit of 200 ms, so the limit has to end the
  // request. It is reported as a timeout, which callers can tell apart from a socket error.
  slow.delay = std::chrono::milliseconds(1500);
  server.script("startDesktopLink", slow);
  try {
    postTo(http, server.baseUrl() + "startDesktopLink", {{"appId", EmbeddedCallables::kAppId}},
           std::chrono::milliseconds(200));
    ADD_FAILURE() << "answered";
  } catch (const HttpTransportError& e) {
    EXPECT_EQ(e.kind(), HttpTransportError::Kind::timeout);
  }

  Script attested;
  attested.requireAppCheck = true;
  server.script("startDesktopLink", attested);
  const nlohmann::json start{{"appId", EmbeddedCallables::kAppId}};
  // The same request is sent twice and differs only in the App Check header: 401 without it, 200
  // with it. This shows that the client passes the caller's headers on.
  EXPECT_EQ(postTo(http, server.baseUrl() + "startDesktopLink", start).status, 401);
  EXPECT_EQ(postTo(http, server.baseUrl() + "startDesktopLink", start, std::chrono::minutes(1),
                   {{"X-Firebase-AppCheck", "attested"}})
                .status,
            200);
}

TEST(HttpSeamTest, AClosedLoopbackPortIsASocketError) {
  QtHttpPostClient http(/*loopbackOnly=*/true);
  quint16 closedPort = 0;
  {
    QHttpServer probe;
    // Port 0 lets the system choose a free port. Leaving the block destroys the server and closes
    // that port, so the number then refers to a port that has just been given up.
    closedPort = probe.listen(QHostAddress::LocalHost, 0);
  }
  try {
    postTo(http, "http://127.0.0.1:" + std::to_string(closedPort) + "/startDesktopLink", {});
    ADD_FAILURE() << "answered";
  } catch (const HttpTransportError& e) {
    EXPECT_EQ(e.kind(), HttpTransportError::Kind::socket) << e.what();
  }
}

// --- the real Secret Service ----------------------------------------------------

// Runs in a private D-Bus session with an unlocked gnome-keyring (started by
// the test below); stores a sign-in, then restores it through a new client.
TEST(SecretServiceTest, RestoresTheUserThroughARealSecretService) {
  // The test runs in two roles. Without the marker variable it starts this same program again on a
  // new session bus and judges it by its exit code; with it, the process is the child and goes on
  // to the real work below. The marker also keeps the child from starting a child of its own.
  if (qEnvironmentVariable("QUORVANE_SECRET_SERVICE_CHILD") != "1") {
    ASSERT_FALSE(QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        << "gnome-keyring-daemon is missing: run scripts/deps.sh";
    // sh -c takes the argument that follows the script as $0, which here is the path of this test
    // program. The && runs it only if the keyring command succeeded, and the filter limits the
    // child to this suite.
    const auto runner = QStringLiteral(
        "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && \"$0\" "
        "--gtest_filter=SecretServiceTest.*");
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVANE_SECRET_SERVICE_CHILD", "1");
    environment.insert("QUORVANE_TEST_OWN_SESSION_BUS", "1");  // dbus-run-session's bus is the child's own
    // HOME and the runtime directory both point to a temporary folder, so the keyring's files stay
    // apart from those of the user who runs the tests.
    QTemporaryDir runtime;
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("HOME", runtime.path());
    child.setProcessEnvironment(environment);
    child.start("dbus-run-session", {"--", "sh", "-c", runner, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(quorvane::testing::kProcessWaitMs));
    // A GoogleTest program exits with a non-zero code when a test fails, so failures in the child
    // surface here. Its output is attached because the child's assertions are not reported by the
    // parent itself.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    return;
  }
  QTemporaryDir dir;
  const auto folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
  // The process id gives each run an installation name of its own, so entries are not mixed up
  // with those of another process.
  const auto installation = "test-" + std::to_string(QCoreApplication::applicationPid());
  auto keyring = await(openSecretStore(installation));
  // Fatal, because a store that does not persist would make the restore below say nothing about
  // the real service.
  ASSERT_TRUE(keyring->isPersistent());
  SignedOutDevice first(folder, keyring);
  const auto member = first.linkDevice();

  // Opened anew under the same installation name, so the refresh token has to come back from the
  // service rather than from the first store object.
  auto reopened = await(openSecretStore(installation));
  SignedOutDevice restarted(folder, reopened);
  await(restarted.auth->restore());
  EXPECT_EQ(restarted.auth->currentUser(), member);

  // Another installation on the same account keeps entries of its own.
  auto otherInstallation = await(openSecretStore(installation + "-other"));
  EXPECT_FALSE(await(otherInstallation->read(EmbeddedAuthClient::kRefreshTokenEntry)).has_value());
  // Signing out must delete the entry in the service and not just forget the user in memory, which
  // the read through the store confirms.
  await(restarted.auth->signOut());
  EXPECT_FALSE(await(reopened->read(EmbeddedAuthClient::kRefreshTokenEntry)).has_value());
}

}  // namespace
}  // namespace quorvane::cloud
