/*
 * Drives the bug report view model from submit to its outcome with a fake repository, a fake
 * feedback sink, a real package builder and a virtual clock. A submit packs the bundle, uploads it
 * through the repository and forwards feedback to the sink; the tests replace the upload or the
 * sink's answer to make a step fail or wait. Outcomes are read from the model's state, from what
 * the fakes received and from the recorded events. As packing runs on a worker, tests must run the
 * main loop before they look at later steps.
 */
#include "core/features/bug_report/presentation/bug_report_view_model.h"

#include <gtest/gtest.h>

#include "core/platform/async/completer.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::bug_report {
namespace {

using quorvane::testing::await;

class FakeRepository final : public BugReportRepository {
 public:
  std::function<QCoro::Task<BugReportUploadResult>(BugReportSubmission)> onUpload = [](BugReportSubmission s)
      -> QCoro::Task<BugReportUploadResult> { co_return BugReportUploadResult{"users/u/bugReports/" + s.reportId}; };
  std::optional<BugReportUser> user;
  std::vector<BugReportSubmission> submissions;

  // Recorded before the answer is made, so uploads that are refused or still waiting are counted
  // too.
  QCoro::Task<BugReportUploadResult> uploadReport(BugReportSubmission submission) override {
    submissions.push_back(submission);
    return onUpload(std::move(submission));
  }
  std::optional<BugReportUser> currentUser() const override { return user; }
};

class FakeSink final : public BugReportFeedbackSink {
 public:
  std::function<QCoro::Task<bool>()> answer = []() -> QCoro::Task<bool> { co_return true; };
  std::vector<BugReportFeedback> sent;

  QCoro::Task<bool> send(BugReportFeedback feedback) override {
    sent.push_back(std::move(feedback));
    return answer();
  }
};

QCoro::Task<BugReportUploadResult> refusedStaging(BugReportSubmission) {
  // The co_return after the throw is not reached, but it makes this a coroutine: the exception is
  // kept in the task and comes out where the upload is awaited, not at the call.
  throw BugReportIntakeRefusedException(cloud::CallableFunctionsException("unauthenticated", "App Check failed"));
  co_return BugReportUploadResult{};
}

class BugReportViewModelTest : public ::testing::Test {
 protected:
  // The same clock serves as the global one and goes into the model, so the age of an attestation
  // failure and the model's own time agree.
  void SetUp() override { Clock::install(clock); }
  void TearDown() override {
    // The clock and the attestation status are global and would otherwise carry over into the next
    // test.
    Clock::install(nullptr);
    AppObservability::resetForTesting();
  }

  std::shared_ptr<BugReportViewModel> model() {
    BugReportViewModel::Dependencies deps;
    deps.repository = repository;
    deps.packageBuilder = std::make_shared<BugReportPackageBuilder>(
        [] { return std::vector<DiagnosticLogEntry>{}; },
        []() -> QCoro::Task<BugReportAppInfo> { co_return BugReportAppInfo{"Quorvane", "q", "1", "2"}; },
        [] { return BugReportRuntime{"12", "en_GB"}; });
    deps.feedbackSink = sink;
    deps.clock = clock;
    // The counter belongs to the fixture, so a second model in the same test goes on with _0002
    // and ids stay distinct. The padding gives four digits up to 9.
    deps.reportIdGenerator = [this](std::int64_t ms) { return "bug_" + std::to_string(ms) + "_000" + std::to_string(++ids); };
    auto made = BugReportViewModel::create(std::move(deps));
    QObject::connect(made.get(), &BugReportViewModel::changed, [this] { ++notifications; });
    return made;
  }

  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  // A fresh attestation status, before the recording backend is installed.
  struct FreshObservability {
    FreshObservability() { AppObservability::resetForTesting(); }
  } fresh;
  // Must stay below fresh, since members are built in the order they are declared.
  quorvane::testing::RecordingObservability observed;
  int ids = 0;

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : observed.events()) names.push_back(event.name);
    return names;
  }
  int notifications = 0;
};

TEST_F(BugReportViewModelTest, SentReportForwardsItsFeedbackAndKeepsTheId) {
  auto vm = model();
  EXPECT_TRUE(await(vm->submit("  Laps missing ", "d", "", true, std::string(" me@pit.lane "))));
  ASSERT_TRUE(vm->submittedReportId());
  EXPECT_EQ(*vm->submittedReportId(), "bug_1700000000000_0001");
  EXPECT_FALSE(vm->isSubmitting());
  EXPECT_FALSE(vm->sentWithoutBundle());
  ASSERT_EQ(repository->submissions.size(), 1u);
  const auto& submission = repository->submissions[0];
  EXPECT_EQ(submission.draft.summary, "Laps missing");
  // A guest has no user id, and the typed address arrives without its surrounding spaces.
  EXPECT_EQ(submission.user, (BugReportUser{std::nullopt, "me@pit.lane"}));
  EXPECT_TRUE(submission.draft.contactAllowed);
  ASSERT_EQ(sink->sent.size(), 1u);
  EXPECT_EQ(sink->sent[0].bundlePath, "users/u/bugReports/bug_1700000000000_0001");
  EXPECT_EQ(sink->sent[0].contactEmail, "me@pit.lane");
  EXPECT_FALSE(observed.recordsOf("bug_report", "Bug report submitted reportId=bug_1700000000000_0001.").empty());
}

TEST_F(BugReportViewModelTest, SignedInUserIsTheSenderAndContactNeedsAnAddress) {
  repository->user = BugReportUser{"uid-1", std::nullopt};
  auto vm = model();
  EXPECT_TRUE(vm->isSignedIn());
  EXPECT_FALSE(vm->contactEmail());
  EXPECT_TRUE(await(vm->submit("s", "", "", true, std::string("typed@else.where"))));
  // The typed address is ignored for a signed-in user. The account has none of its own, so consent
  // is turned off as well although submit was called with true.
  EXPECT_EQ(repository->submissions[0].user, (BugReportUser{"uid-1", std::nullopt}));
  EXPECT_FALSE(repository->submissions[0].draft.contactAllowed);
}

TEST_F(BugReportViewModelTest, LongSummaryIsCutToItsLimit) {
  auto vm = model();
  await(vm->submit(std::string(130, 'x'), "", "", false, std::nullopt));
  EXPECT_EQ(repository->submissions[0].draft.summary, std::string(120, 'x'));
}

TEST_F(BugReportViewModelTest, SecondSubmitWhileOneRunsChangesNothing) {
  Completer<BugReportUploadResult> gate;
  // The copy of the gate in the lambda shares its state with the one outside, so completing that
  // one later releases the upload.
  repository->onUpload = [gate](BugReportSubmission) { return gate.future().wait(); };
  auto vm = model();
  bool firstDone = false;
  // Model and flag are passed as parameters because a coroutine keeps copies of those. Captures
  // would live in the temporary lambda object, which is gone when the coroutine resumes.
  auto first = [](std::shared_ptr<BugReportViewModel> vm, bool* done) -> QCoro::Task<void> {
    co_await vm->submit("first", "", "", false, std::nullopt);
    *done = true;
  }(vm, &firstDone);
  // Waits until the bundle is packed and the upload has been asked for; from here the first submit
  // hangs on the gate.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return repository->submissions.size() == 1; }));
  EXPECT_TRUE(vm->isSubmitting());
  const int before = notifications;
  EXPECT_FALSE(await(vm->submit("second", "", "", false, std::nullopt)));
  EXPECT_EQ(notifications, before);
  EXPECT_EQ(repository->submissions.size(), 1u);
  gate.complete(BugReportUploadResult{"p"});
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return firstDone; }));
  // Still the first id, so the rejected submit did not disturb the one under way.
  EXPECT_EQ(*vm->submittedReportId(), "bug_1700000000000_0001");
}

TEST_F(BugReportViewModelTest, RefusedStagingSendsWithoutBundleOnlyAfterARecentAttestationFailure) {
  repository->onUpload = refusedStaging;

  // Attestation did not fail: the send fails and is reported.
  auto unattested = model();
  EXPECT_FALSE(await(unattested->submit("s", "", "", false, std::nullopt)));
  EXPECT_EQ(unattested->error(), BugReportSubmissionError::failed);
  EXPECT_FALSE(unattested->submittedReportId());
  EXPECT_TRUE(sink->sent.empty());
  // The recorder is shared by both models in this test, so this event stands first again in the
  // list checked at the end.
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"bug_report_submit_failed"}));

  // It failed a moment ago: the copy goes without its bundle and the dialog confirms.
  AppObservability::setAppCheckTokenStatus("unavailable", "empty_token");
  // The failure is now 30 seconds old, which still counts as recent.
  clock->advance(std::chrono::seconds(30));
  auto vm = model();
  EXPECT_TRUE(await(vm->submit("s", "", "", false, std::nullopt)));
  EXPECT_TRUE(vm->sentWithoutBundle());
  EXPECT_TRUE(vm->submittedReportId());
  EXPECT_FALSE(vm->error());
  ASSERT_EQ(sink->sent.size(), 1u);
  EXPECT_EQ(sink->sent[0].bundlePath, "not uploaded (device could not attest)");
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"bug_report_submit_failed", "bug_report_sent_without_bundle"}));
}

TEST_F(BugReportViewModelTest, WithoutBundleCopyThatIsRefusedOrLateFailsTheSend) {
  repository->onUpload = refusedStaging;
  // Set once for both cases, so the failure grows older as the loop below moves the clock.
  AppObservability::setAppCheckTokenStatus("unavailable", "empty_token");
  struct Case {
    const char* name;
    std::function<QCoro::Task<bool>()> answer;
    const char* warning;
  };
  // Not completed by anything here, so only the model's own time limit can end the second case.
  Completer<bool> never;
  const std::vector<Case> cases = {
      {"not accepted", []() -> QCoro::Task<bool> { co_return false; }, "Bug report without its bundle was not accepted."},
      {"too late", [never] { return never.future().wait(); }, "Bug report could not be sent without its bundle."},
  };
  for (const auto& c : cases) {
    sink->answer = c.answer;
    auto vm = model();
    bool done = false;
    // Starts as true so that the false expected below must have come from submit.
    bool sent = true;
    auto running = [](std::shared_ptr<BugReportViewModel> vm, bool* sent, bool* done) -> QCoro::Task<void> {
      *sent = co_await vm->submit("s", "", "", false, std::nullopt);
      *done = true;
    }(vm, &sent, &done);
    // The bundle is packed on a worker; the 20 s limit then runs on the virtual clock.
    for (int i = 0; i < 50 && !done; ++i) {
      // A round gives the worker up to 20 real milliseconds and then adds one virtual second. Up
      // to 50 rounds leave room for the 20 second limit, which starts to count only after the
      // packing.
      quorvane::testing::runLoopUntil([&] { return done; }, std::chrono::milliseconds(20));
      clock->advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(done) << c.name;
    EXPECT_FALSE(sent) << c.name;
    EXPECT_EQ(vm->error(), BugReportSubmissionError::failed) << c.name;
    EXPECT_FALSE(observed.recordsOf("bug_report", c.warning).empty()) << c.name;
  }
}

TEST_F(BugReportViewModelTest, FailedForwardStillConfirms) {
  // The upload has already succeeded when this throws, so the report counts as sent and the lost
  // forward is only recorded as an event.
  sink->answer = []() -> QCoro::Task<bool> {
    throw std::runtime_error("client gone");
    co_return true;
  };
  auto vm = model();
  EXPECT_TRUE(await(vm->submit("s", "", "", false, std::nullopt)));
  EXPECT_TRUE(vm->submittedReportId());
  EXPECT_FALSE(vm->error());
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"bug_report_feedback_forward_failed"}));
}

TEST_F(BugReportViewModelTest, FailureCarriesTheRemoteCodeAndARetryMakesANewId) {
  repository->onUpload = [](BugReportSubmission) -> QCoro::Task<BugReportUploadResult> {
    throw cloud::CallableFunctionsException("permission-denied", "no");
    co_return BugReportUploadResult{};
  };
  auto vm = model();
  EXPECT_FALSE(await(vm->submit("s", "", "", false, std::nullopt)));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"bug_report_submit_failed"}));
  // The code is the remote one behind the prefix "callable/", so the kind of failure can be told
  // from the event alone.
  EXPECT_EQ(*observed.events().back().parameters.find("error_code"), LogValue("callable/permission-denied"));
  EXPECT_FALSE(await(vm->submit("s", "", "", false, std::nullopt)));
  ASSERT_EQ(repository->submissions.size(), 2u);
  // The id is made for a single submit and not for the model, so a retry does not reuse the id of
  // the failed attempt.
  EXPECT_NE(repository->submissions[0].reportId, repository->submissions[1].reportId);
}

TEST_F(BugReportViewModelTest, DisposedModelNotifiesNobody) {
  Completer<BugReportUploadResult> gate;
  repository->onUpload = [gate](BugReportSubmission) { return gate.future().wait(); };
  auto vm = model();
  auto running = vm->submit("s", "", "", false, std::nullopt);
  vm->dispose();
  const int before = notifications;
  // The bundle may still be in packing here. The gate then keeps its value until the upload asks
  // for it.
  gate.complete(BugReportUploadResult{"p"});
  // The submit runs to its end after dispose and still sets the id; what stops is the change
  // signal.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return vm->submittedReportId().has_value(); }));
  // Lets signals that are still queued arrive before the count is compared.
  quorvane::testing::drainEvents();
  EXPECT_EQ(notifications, before);
}

TEST(BugReportIdGenerator, MakesFourHexDigitsAfterTheTime) {
  const std::string id = generateBugReportId(1'765'879'200'000);
  ASSERT_EQ(id.size(), std::string("bug_1765879200000_").size() + 4);
  EXPECT_EQ(id.rfind("bug_1765879200000_", 0), 0u);
  // The prefix is 18 characters long, so the search starts at the first of the four digits.
  // Upper-case letters would be found and fail the check.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 18), std::string::npos);
}

}  // namespace
}  // namespace quorvane::bug_report
