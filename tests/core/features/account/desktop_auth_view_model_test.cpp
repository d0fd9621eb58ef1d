/*
 * Drives the desktop sign-in view model through linking, polling, failure, restart and disposal,
 * against the embedded cloud backend on a virtual clock. The model's link client posts through
 * LinkBackend, which logs the call and either serves a scripted answer or passes it to the
 * embedded callables. An approved poll yields a token that the repository signs in with, and the
 * model's status follows. Script entries are consumed in call order, so the first usually belongs
 * to the start call and the following ones to polls.
 */
#include "core/features/account/presentation/desktop_auth_view_model.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>

#include "core/features/cloud/data/embedded_auth_client.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/platform/async/completer.h"
#include "core/platform/secrets/secret_store.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"

namespace quorvane::account {
namespace {

using Json = nlohmann::json;
using quorvane::testing::await;
using quorvane::testing::drainEvents;
using std::chrono::milliseconds;

// The embedded callables, with scripted answers served first: each answer
// either replaces the backend's (status and body) or passes the call through.
class LinkBackend final : public HttpPostClient {
 public:
  // With both members empty the call passes straight through, so {} in a script means "let the
  // embedded backend handle this one".
  struct Answer {
    std::optional<std::pair<int, Json>> replace;  // none: the embedded backend answers
    std::optional<Completer<>> gate;              // held until the test opens it
  };
  std::deque<Answer> script;
  std::vector<std::pair<std::string, std::int64_t>> calls;  // callable name and the clock's µs

  LinkBackend(std::shared_ptr<cloud::EmbeddedCallables> callables, std::shared_ptr<Clock> clock)
      : embedded_(std::move(callables), nullptr), clock_(std::move(clock)) {}

  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    // Logged on arrival, before any gate, so held and replaced calls are counted too. The name is
    // whatever follows the last slash of the URL.
    calls.emplace_back(request.url.substr(request.url.rfind('/') + 1), clock_->nowMicros());
    Answer answer = script.empty() ? Answer{} : script.front();
    // Popped before the coroutine can suspend at the gate, so a second call made meanwhile takes
    // the next entry.
    if (!script.empty()) script.pop_front();
    if (answer.gate) co_await answer.gate->future().wait();
    // A replaced call never reaches the embedded backend and does not advance its own count of
    // polls.
    if (answer.replace) co_return HttpPostResponse{answer.replace->first, answer.replace->second.dump()};
    auto passing = embedded_.post(std::move(request));
    co_return co_await std::move(passing);
  }

  int count(const std::string& name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == name; }));
  }

 private:
  cloud::EmbeddedCallablesHttpClient embedded_;
  std::shared_ptr<Clock> clock_;
};

Json pending() { return Json{{"result", {{"status", "pending"}}}}; }
Json throttled(std::int64_t retryAfterMs) {
  return Json{{"error", {{"status", "RESOURCE_EXHAUSTED"}, {"message", "slow down"}, {"details", {{"retryAfterMs", retryAfterMs}}}}}};
}

// Declaration order matters: the device comes first because the later members are built from its
// cloud and clock. One auth backend serves both the auth client and the callables, so a token
// minted by a link is known where it is redeemed.
class DesktopAuthViewModelTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  cloud::testing::CloudDevice device{std::filesystem::path(dir.path().toStdString()) / "cloud"};
  std::shared_ptr<Clock> previousClock = Clock::currentShared();
  std::shared_ptr<cloud::EmbeddedAuthBackend> authBackend =
      std::make_shared<cloud::EmbeddedAuthBackend>(device.cloud, "driver");
  std::shared_ptr<cloud::EmbeddedAuthClient> auth =
      std::make_shared<cloud::EmbeddedAuthClient>(authBackend, std::make_shared<InMemorySecretStore>());
  std::shared_ptr<LinkBackend> backend =
      std::make_shared<LinkBackend>(std::make_shared<cloud::EmbeddedCallables>(authBackend), device.clock);
  std::shared_ptr<FirebaseAuthRepository> repository = std::make_shared<FirebaseAuthRepository>(auth);
  std::shared_ptr<DesktopLinkClient> linkClient = std::make_shared<DesktopLinkClient>(
      std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
          cloud::EmbeddedCallables::kBaseUrl, backend, {}, {}, milliseconds(70'000), device.clock}),
      cloud::EmbeddedCallables::kAppId);
  quorvane::testing::RecordingObservability observed;
  std::unique_ptr<DesktopAuthViewModel> model;
  int notices = 0;

  void SetUp() override {
    Clock::install(device.clock);
    // Done before the model exists, so it starts out signed out.
    device.cloud->setSignedInUid(std::nullopt);
    makeModel(linkClient);
  }
  void TearDown() override {
    // The model goes first and its leftover turns run while the device's clock is still installed.
    model.reset();
    drainEvents();
    Clock::install(previousClock);
  }
  void makeModel(std::shared_ptr<DesktopLinkClient> client) {
    // One repository fills both roles here; the sign-out test below passes two different ones.
    model = std::make_unique<DesktopAuthViewModel>(repository, repository, std::move(client));
    QObject::connect(model.get(), &DesktopAuthViewModel::changed, [this] { ++notices; });
    drainEvents();
  }
  void advance(milliseconds by) {
    device.clock->advance(by);
    // The condition is never true, so the loop runs for the full 20 ms of real time and lets
    // timers that came due finish their calls.
    quorvane::testing::runLoopUntil([] { return false; }, milliseconds(20));
  }
  bool settleUntil(const std::function<bool()>& done) { return quorvane::testing::runLoopUntil(done); }
  void startWaiting() {
    model->startLink();
    // ASSERT leaves only this helper; a calling test continues after the recorded failure.
    ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::waiting; }));
  }
  std::vector<std::int64_t> pollTimes() const {
    std::vector<std::int64_t> times;
    for (const auto& [name, at] : backend->calls) {
      if (name == "redeemDesktopLink") times.push_back(at);
    }
    return times;
  }
};

TEST_F(DesktopAuthViewModelTest, ApprovalOnTheThirdPollSignsInWithPollsTwoSecondsApart) {
  EXPECT_EQ(model->status(), DesktopAuthStatus::signedOut);
  // The embedded backend answers its own first poll "pending" and the next "approved".
  backend->script = {{}, {std::pair{200, pending()}, {}}};
  model->startLink();
  // A second start during the first must be ignored. If it went through, it would also use up the
  // "pending" answer meant for the first poll.
  model->startLink();
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::waiting; }));
  EXPECT_EQ(backend->count("startDesktopLink"), 1);
  ASSERT_NE(model->request(), nullptr);
  EXPECT_EQ(model->request()->userCode.size(), 8u);
  const auto started = device.clock->nowMicros();
  for (int poll = 0; poll < 3 && model->status() != DesktopAuthStatus::signedIn; ++poll) advance(milliseconds(2000));
  ASSERT_TRUE(settleUntil([&] { return model->status() == DesktopAuthStatus::signedIn; }));
  // The first poll comes one full interval after the code arrives, not at once. Poll 1 gets the
  // scripted answer, poll 2 the backend's "pending" and poll 3 its approval.
  EXPECT_EQ(pollTimes(), (std::vector<std::int64_t>{started + 2'000'000, started + 4'000'000, started + 6'000'000}));
  EXPECT_EQ(model->stage(), DesktopLinkStage::idle);
  EXPECT_EQ(model->request(), nullptr);
  ASSERT_TRUE(model->session());
  EXPECT_TRUE(model->session()->providers.contains(AuthProviderType::emailPassword));
}

// The gap is the larger of the 2 s interval and the server's wait: 1,000 ms gives 2,000 and 10,000
// ms gives 10,000.
TEST_F(DesktopAuthViewModelTest, RetryAfterSetsTheNextPollNoSoonerThanTheInterval) {
  struct Case {
    std::int64_t retryAfterMs;
    std::int64_t expectedGapMs;
  };
  for (const auto& c : {Case{1'000, 2'000}, Case{10'000, 10'000}}) {
    SCOPED_TRACE(c.retryAfterMs);
    backend->calls.clear();
    backend->script = {{}, {std::pair{429, throttled(c.retryAfterMs)}, {}}, {std::pair{200, pending()}, {}}};
    // The second case begins while the first link is still waiting, so the link is restarted
    // rather than started.
    model->restartLink();
    ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::waiting; }));
    advance(milliseconds(2000));
    ASSERT_EQ(pollTimes().size(), 1u);
    // One millisecond short of the gap there must be no poll; the next millisecond brings it.
    advance(milliseconds(c.expectedGapMs - 1));
    EXPECT_EQ(pollTimes().size(), 1u);
    advance(milliseconds(1));
    ASSERT_EQ(pollTimes().size(), 2u);
    EXPECT_EQ(pollTimes()[1] - pollTimes()[0], c.expectedGapMs * 1000);
  }
}

TEST_F(DesktopAuthViewModelTest, EndingsOfTheLink) {
  // A retry-after reaching the end of the code's life ends the link at once.
  backend->script = {{}, {std::pair{429, throttled(400'000)}, {}}};
  startWaiting();
  advance(milliseconds(2000));
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::failed; }));
  // The reason stays rateLimited, not expired, because the link ends on the answer without waiting
  // for the code to run out.
  EXPECT_EQ(model->failure(), DesktopLinkFailure::rateLimited);
  EXPECT_EQ(model->request(), nullptr);

  // A network failure keeps it waiting.
  backend->script = {{}, {std::pair{503, Json{{"error", {{"status", "UNAVAILABLE"}, {"message", "down"}}}}}, {}}};
  // A failed link can be started again without a restart.
  model->startLink();
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::waiting; }));
  advance(milliseconds(2000));
  EXPECT_EQ(model->stage(), DesktopLinkStage::waiting);

  // Polling stops when the code is past its life.
  advance(milliseconds(300'000));
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::failed; }));
  EXPECT_EQ(model->failure(), DesktopLinkFailure::expired);
}

TEST_F(DesktopAuthViewModelTest, RestartDropsTheFirstStartsLateAnswer) {
  backend->script.push_back({std::pair{200, Json{{"result", {{"userCode", "AAAA-AAAA"}, {"secret", "old"}}}}}, Completer<>{}});
  // Copied before the call pops the entry. Copies of a completer share their state, so completing
  // this one releases the held call.
  auto gate = *backend->script.front().gate;
  model->startLink();
  // Lets the first start take the held entry; the restart then finds the script empty and gets a
  // real code.
  drainEvents();
  model->restartLink();
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::waiting; }));
  const std::string code = model->request()->userCode;
  gate.complete();
  drainEvents();
  EXPECT_EQ(model->request()->userCode, code);
  // The late code would show without its dash, as eight letters.
  EXPECT_NE(code, "AAAAAAAA");
  EXPECT_EQ(backend->count("startDesktopLink"), 2);
}

TEST_F(DesktopAuthViewModelTest, AnApprovedAccountWithoutProvidersEndsFailedAndIsSignedOutAgain) {
  // An approval whose token signs in a guest account (no providers).
  const auto guest = await(auth->signInAnonymously());
  // Signing out leaves the guest account in the backend, so a token can still be minted for its
  // uid.
  await(auth->signOut());
  const std::string guestToken = authBackend->mintCustomToken(guest.uid);
  backend->script = {{}, {std::pair{200, Json{{"result", {{"status", "approved"}, {"token", guestToken}}}}}, {}}};
  startWaiting();
  advance(milliseconds(2000));
  ASSERT_TRUE(settleUntil([&] { return model->stage() == DesktopLinkStage::failed; }));
  EXPECT_EQ(model->failure(), DesktopLinkFailure::failed);
  // The repository signs the account out once it finds no usable session in it.
  EXPECT_FALSE(auth->currentUser());
  EXPECT_EQ(model->status(), DesktopAuthStatus::signedOut);
  bool ended = false;
  for (const auto& record : observed.recordsOf("desktop.auth", "Desktop link ended.")) {
    const auto* reason = record.payload && record.payload->fields ? record.payload->fields->find("reason") : nullptr;
    ended = ended || (reason && *reason->asString() == "sign_in_rejected");
  }
  EXPECT_TRUE(ended);
}

TEST_F(DesktopAuthViewModelTest, WithoutALinkClientTheLinkIsUnavailableAtOnce) {
  makeModel(nullptr);
  model->startLink();
  // Checked without running the loop, so the failure must be set within startLink itself.
  EXPECT_EQ(model->stage(), DesktopLinkStage::failed);
  EXPECT_EQ(model->failure(), DesktopLinkFailure::unavailable);
}

TEST_F(DesktopAuthViewModelTest, AfterDisposeNothingNotifies) {
  backend->script.push_back({std::nullopt, Completer<>{}});
  auto gate = *backend->script.front().gate;
  model->startLink();
  drainEvents();
  model->dispose();
  // Cleared after dispose, so only later notices count.
  notices = 0;
  gate.complete();
  drainEvents();
  // Long enough for several polls, had the late answer started any.
  advance(milliseconds(10'000));
  EXPECT_EQ(notices, 0);
  // The released answer is dropped, so the stage stays where dispose left it.
  EXPECT_EQ(model->stage(), DesktopLinkStage::starting);
}

// A repository whose sign-out fails.
class FailingSignOut final : public AuthRepository {
 public:
  std::optional<AuthSession> currentSession() const override {
    // Google makes this session usable although it is unverified.
    return AuthSession{"m", std::nullopt, std::nullopt, {AuthProviderType::google}, false};
  }
  QCoro::Task<void> signOut() override {
    throw std::runtime_error("keyring locked");
    // Never reached, but it makes the function a coroutine, so the exception surfaces when the
    // task is awaited and not from the call.
    co_return;
  }
};

// The model absorbs the exception, records an event and clears busy. The status stays signedIn
// because the repository still has its session.
TEST_F(DesktopAuthViewModelTest, AFailedSignOutLeavesBusyFalseAndTheStatusAsItWas) {
  auto failing = std::make_shared<FailingSignOut>();
  DesktopAuthViewModel signedIn(failing, repository, linkClient);
  EXPECT_EQ(signedIn.status(), DesktopAuthStatus::signedIn);
  EXPECT_NO_THROW(await(signedIn.signOut()));
  EXPECT_FALSE(signedIn.busy());
  EXPECT_EQ(signedIn.status(), DesktopAuthStatus::signedIn);
  EXPECT_EQ(observed.events().back().name, "desktop_sign_out_failed");
}

}  // namespace
}  // namespace quorvane::account
