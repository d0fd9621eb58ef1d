/*
 * Runs the bug report upload against a scripted backend on a virtual clock and checks its calls,
 * waits, log fields and outcome. A test scripts the answers of each callable, then upload() builds
 * a repository from the fixture's fakes, starts the coroutine and moves the clock until it ends.
 * The normal path is staging, bundle upload, completion; after an unclear completion,
 * stageBugReport is called again as a probe of the report's state. Clock, scripts and records
 * belong to the fixture, so several uploads in one test add to the same lists. A separate test at
 * the end checks which account sessions yield a user.
 */
#include "core/features/bug_report/data/firebase_bug_report_repository.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::bug_report {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr const char* kReportId = "bug_1765879200000_0a9f";
constexpr const char* kStagedPath = "users/u1/bugReports/bug_1765879200000_0a9f/bundle.zip";

// One scripted answer of a callable: a status with its body, or no answer at all.
struct Answer {
  int status = 200;
  json body;
  bool hangs = false;

  // Success puts the value under "result", failure() puts a status name under "error". The tests
  // see that name again as a lower-case code: PERMISSION_DENIED comes back as permission-denied.
  static Answer result(json value) { return {200, json{{"result", std::move(value)}}}; }
  static Answer failure(int status, const char* code) {
    return {status, json{{"error", {{"status", code}, {"message", "scripted"}}}}};
  }
  // Status and body are placeholders here, since post() returns before it would read them.
  static Answer silence() { return {0, nullptr, true}; }
};

// The status picks the path: "staging" leads to upload and completion, "uploaded" means nothing is
// left to do. The metadata keeps kReportId whatever id is passed, so a foreign id differs in one
// field alone.
Answer staged(const std::string& status, std::string reportId = kReportId) {
  return Answer::result({{"reportId", std::move(reportId)},
                         {"storagePath", kStagedPath},
                         {"uploadMetadata", {{"reportId", kReportId}}},
                         {"status", status}});
}

// The backend's callables, answering each function from its own script; the
// last answer of a script repeats.
class ScriptedCallables final : public HttpPostClient {
 public:
  explicit ScriptedCallables(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  void script(const std::string& name, std::vector<Answer> answers) {
    // Replaces whatever is left of an earlier script, so a test can script the same callable anew
    // between two uploads.
    scripts_[name] = std::deque<Answer>(answers.begin(), answers.end());
  }

  // A plain function that returns a task, not a coroutine: the call is recorded at once, even when
  // its answer never comes. A body that is not JSON makes the parse throw out of here.
  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    const std::string name = request.url.substr(request.url.rfind('/') + 1);
    calls.push_back(name);
    callTimesMs.push_back(clock_->nowMs());
    bodies.push_back(json::parse(request.body));
    auto& queue = scripts_[name];
    // The answer must be a copy, because pop_front() destroys the front element. A callable
    // without a script answers 500 INTERNAL, so a forgotten script shows up as a failed call and
    // not as a hang.
    const Answer answer = queue.empty() ? Answer::failure(500, "INTERNAL") : queue.front();
    if (queue.size() > 1) queue.pop_front();
    // Nothing completes silent_, so a hanging call can end only through a time limit of its
    // caller.
    if (answer.hangs) return silent_.future().wait();
    return respond(HttpPostResponse{answer.status, answer.body.dump()});
  }

  // One entry per call in each list, in call order: bodies.at(1) belongs to calls.at(1).
  std::vector<std::string> calls;
  std::vector<std::int64_t> callTimesMs;
  std::vector<json> bodies;

 private:
  // Takes the response by value so that it lives in the coroutine's own frame.
  static QCoro::Task<HttpPostResponse> respond(HttpPostResponse response) { co_return response; }

  std::shared_ptr<Clock> clock_;
  std::map<std::string, std::deque<Answer>> scripts_;
  Completer<HttpPostResponse> silent_;
};

class RecordingBundleStorage final : public BugReportBundleStorage {
 public:
  QCoro::Task<BugReportStoredBundle> upload(std::vector<std::uint8_t> bytes, std::string contentType,
                                            std::map<std::string, std::string> metadata, std::string path) override {
    // Recorded before the failure check, so a failed attempt counts as an upload too. The throw
    // happens inside a coroutine and therefore reaches the caller when it awaits the task.
    uploads.push_back({std::move(path), std::move(contentType), std::move(metadata), bytes.size()});
    if (fails) throw std::runtime_error("storage offline");
    co_return BugReportStoredBundle{"7"};
  }
  struct Upload {
    std::string path;
    std::string contentType;
    std::map<std::string, std::string> metadata;
    std::size_t size = 0;
  };
  std::vector<Upload> uploads;
  bool fails = false;
};

// Turns a clock timer into something to await. The callback holds its own copy of the completer,
// and the timer handle stays in the coroutine frame until the wait is over.
QCoro::Task<void> waitOn(std::shared_ptr<Clock> clock, milliseconds delay) {
  Completer<void> done;
  auto timer = clock->startTimer(delay, [done]() mutable { done.complete(); });
  auto waiting = done.future().wait();
  co_await std::move(waiting);
}

// The 64 bytes are what the staging test expects again as sizeBytes and bundleSizeBytes. "Summary"
// is the one non-empty text of the draft, and the log test searches for it.
BugReportSubmission submission() {
  BugReportSubmission s;
  s.reportId = kReportId;
  s.draft = BugReportDraft::make("Summary", "", "", false);
  s.package.bytes = std::vector<std::uint8_t>(64, 1);
  s.package.bundleChecksumSha256 = std::string(64, 'a');
  s.package.platform = "linux";
  return s;
}

class BugReportUploadTest : public ::testing::Test {
 protected:
  // Must stay above http, whose initializer reads it: members are initialized in the order they
  // are declared.
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::shared_ptr<ScriptedCallables> http = std::make_shared<ScriptedCallables>(clock);
  std::shared_ptr<RecordingBundleStorage> storage = std::make_shared<RecordingBundleStorage>();
  std::vector<std::int64_t> delaysMs;
  quorvane::testing::RecordingObservability observed;

  FirebaseBugReportRepository repository() {
    FirebaseBugReportRepository::Dependencies deps;
    // The callables share the virtual clock, so their time limits run out in virtual time and a
    // 150 s timeout costs no real waiting.
    deps.callables = std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
        "https://functions.test.invalid/", http, {}, {}, cloud::HttpsCallableFunctions::kDefaultTimeout, clock});
    deps.bundleStorage = storage;
    deps.clock = clock;
    // Notes each recovery wait before it starts, which lets tests compare the whole back-off
    // sequence. The lambda holds this, so the repository must not outlive the fixture.
    deps.recoveryDelay = [this](milliseconds delay) {
      delaysMs.push_back(delay.count());
      return waitOn(clock, delay);
    };
    return FirebaseBugReportRepository(std::move(deps));
  }

  // Runs the upload on the virtual clock until it ends; answers its storage path, or throws its error.
  std::string upload() {
    auto repo = repository();
    std::optional<BugReportUploadResult> result;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing and gets its state as parameters: captures would live in the
    // temporary closure, which is gone after this statement while the coroutine still runs. The
    // pointers lead to locals of upload(), which are declared before the task.
    auto running = [](FirebaseBugReportRepository& repo, std::optional<BugReportUploadResult>* result,
                      std::exception_ptr* error, bool* done) -> QCoro::Task<void> {
      try {
        result->emplace(co_await repo.uploadReport(submission()));
      } catch (...) {
        *error = std::current_exception();
      }
      *done = true;
    }(repo, &result, &error, &done);
    startMs = clock->nowMs();
    // Pending events run before each step, so an upload that needs no timer ends with no time
    // elapsed. The limit of 20'000 steps of 100 ms gives 2'000 s of virtual time and turns an
    // endless upload into an error.
    for (int step = 0; step < 20'000 && !done; ++step) {
      quorvane::testing::drainEvents();
      if (!done) clock->advance(milliseconds(100));
    }
    // Grows in steps of 100 ms, so exact checks suit limits that are multiples of that.
    elapsedMs = clock->nowMs() - startMs;
    if (!done) throw std::runtime_error("upload did not end");
    if (error) std::rethrow_exception(error);
    return result->storagePath;
  }

  // Reduces any outcome to one comparable text: the code of a callable error, otherwise the
  // message of the exception. Success gives "succeeded", so a test that expects a failure cannot
  // pass by accident.
  std::string failureCode() {
    try {
      upload();
    } catch (const cloud::CallableFunctionsException& e) {
      return e.code();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "succeeded";
  }

  std::vector<std::string> messages(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& r : observed.recordsOf("bug_report")) {
      if (r.level == level) out.push_back(r.message);
    }
    return out;
  }
  // Takes the first record with this message that has fields; nullopt means there was none, which
  // tests assert before they read a field.
  std::optional<LogFields> fieldsOf(const std::string& message) const {
    for (const auto& r : observed.recordsOf("bug_report", message)) {
      if (r.payload && r.payload->fields) return r.payload->fields;
    }
    return std::nullopt;
  }
  std::int64_t count(const std::string& name) const {
    return std::count(http->calls.begin(), http->calls.end(), name);
  }

  std::int64_t startMs = 0;
  std::int64_t elapsedMs = 0;
};

TEST_F(BugReportUploadTest, StagesUploadsAndCompletes) {
  http->script("stageBugReport", {staged("staging")});
  http->script("completeBugReport", {Answer::result({{"status", "uploaded"}})});
  EXPECT_EQ(upload(), kStagedPath);
  ASSERT_EQ(storage->uploads.size(), 1u);
  EXPECT_EQ(storage->uploads[0].path, kStagedPath);
  EXPECT_EQ(storage->uploads[0].contentType, "application/zip");
  EXPECT_EQ(storage->uploads[0].metadata, (std::map<std::string, std::string>{{"reportId", kReportId}}));
  // The generation "7" is the one the fake storage returned, which shows that completion names the
  // stored object and not just the report.
  EXPECT_EQ(http->bodies.at(1)["data"], (json{{"reportId", kReportId}, {"generation", "7"}}));
  const auto fields = fieldsOf("Requesting secure bug report staging.");
  ASSERT_TRUE(fields);
  EXPECT_EQ(LogValue(*fields).toText(),
            LogValue(LogFields{{"reportId", kReportId}, {"anonymous", true}, {"sizeBytes", std::int64_t{64}}}).toText());
  // The request carries the intake's keys in order; no address without consent.
  const auto& data = http->bodies.at(0)["data"];
  EXPECT_EQ(data["contactEmail"], nullptr);
  EXPECT_EQ(data["bundleSizeBytes"], 64);
}

TEST_F(BugReportUploadTest, AlreadyUploadedStagingSkipsTheUpload) {
  http->script("stageBugReport", {staged("uploaded")});
  EXPECT_EQ(upload(), kStagedPath);
  // Neither the storage nor the completion may be touched when staging says the report is already
  // there.
  EXPECT_TRUE(storage->uploads.empty());
  EXPECT_EQ(count("completeBugReport"), 0);
}

TEST_F(BugReportUploadTest, StagingAnswersAreCheckedExactly) {
  const std::string staging = "Invalid bug report staging response.";
  const std::string metadata = "Invalid bug report upload metadata.";
  json valid = staged("staging").body["result"];
  // Changes a single key of a valid answer, so that each case fails for that key alone.
  const auto with = [&](const char* key, json value) {
    json changed = valid;
    changed[key] = std::move(value);
    return Answer::result(changed);
  };
  struct Case {
    const char* name;
    Answer answer;
    std::string message;
  };
  // The two messages split by shape: metadata that is no object spoils the whole answer, while an
  // object that is empty or holds a non-text value is reported as bad metadata.
  const std::vector<Case> cases = {
      {"foreign id", staged("staging", "bug_1_ffff"), staging},
      {"empty path", with("storagePath", ""), staging},
      {"unknown status", with("status", "queued"), staging},
      {"metadata not an object", with("uploadMetadata", json::array()), staging},
      {"empty metadata", with("uploadMetadata", json::object()), metadata},
      {"non-text metadata", with("uploadMetadata", {{"size", 4}}), metadata},
      {"not an object", Answer::result(json::array()), staging},
      {"null result", Answer::result(nullptr), staging},
  };
  for (const auto& c : cases) {
    http->script("stageBugReport", {c.answer});
    EXPECT_EQ(failureCode(), c.message) << c.name;
  }
  EXPECT_TRUE(storage->uploads.empty());
}

TEST_F(BugReportUploadTest, RefusedStagingIsTheIntakeRefusal) {
  // The two refusals differ: 401 becomes the intake's own exception type, while 403 keeps its
  // callable code.
  http->script("stageBugReport", {Answer::failure(401, "UNAUTHENTICATED")});
  EXPECT_THROW(upload(), BugReportIntakeRefusedException);
  http->script("stageBugReport", {Answer::failure(403, "PERMISSION_DENIED")});
  EXPECT_EQ(failureCode(), "permission-denied");
}

TEST_F(BugReportUploadTest, FailedUploadIsLoggedAndNotCompleted) {
  http->script("stageBugReport", {staged("staging")});
  storage->fails = true;
  EXPECT_EQ(failureCode(), "storage offline");
  EXPECT_EQ(count("completeBugReport"), 0);
  const auto fields = fieldsOf("Bug report bundle upload failed after secure staging.");
  ASSERT_TRUE(fields);
  // The storage error is a plain runtime_error without a callable code, and the log says "none"
  // for it.
  EXPECT_EQ(*fields->find("code"), LogValue("none"));
}

TEST_F(BugReportUploadTest, LostCompletionAnswerConfirmedByTheFirstProbe) {
  // The first answer serves the staging itself, the second the probe.
  http->script("stageBugReport", {staged("staging"), staged("uploaded")});
  http->script("completeBugReport", {Answer::silence()});
  EXPECT_EQ(upload(), kStagedPath);
  // The completion's own 150 s ran out, then one final probe confirmed it.
  EXPECT_EQ(http->calls, (std::vector<std::string>{"stageBugReport", "completeBugReport", "stageBugReport"}));
  const auto fields = fieldsOf("Confirmed bug report completion after response failure.");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields->find("probeAttempts"), LogValue(std::int64_t{1}));
}

TEST_F(BugReportUploadTest, AuthoritativeCompletionFailureMakesNoProbe) {
  http->script("stageBugReport", {staged("staging")});
  http->script("completeBugReport", {Answer::failure(403, "PERMISSION_DENIED")});
  EXPECT_EQ(failureCode(), "permission-denied");
  // The single call is the staging itself; a probe would have made it two.
  EXPECT_EQ(count("stageBugReport"), 1);
  EXPECT_EQ(messages(LogLevel::Error), (std::vector<std::string>{"Bug report completion was rejected without recovery."}));
}

TEST_F(BugReportUploadTest, StagingProbeLeadsStraightToARetry) {
  http->script("stageBugReport", {staged("staging")});
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE"), Answer::result({{"status", "uploaded"}})});
  EXPECT_EQ(upload(), kStagedPath);
  // The probe still finds "staging", so the completion did not take effect and is sent again at
  // once, without a recovery delay.
  EXPECT_EQ(http->calls, (std::vector<std::string>{"stageBugReport", "completeBugReport", "stageBugReport",
                                                   "completeBugReport"}));
  EXPECT_TRUE(delaysMs.empty());
  const auto fields = fieldsOf("Completed bug report through bounded completion recovery.");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields->find("takeover"), LogValue(false));
}

TEST_F(BugReportUploadTest, RefusedProbeEndsWithTheFirstCompletionError) {
  http->script("stageBugReport", {staged("staging"), Answer::failure(401, "UNAUTHENTICATED")});
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE")});
  // The caller gets the error of the completion, not the 401 of the probe, which appears just in
  // the log.
  EXPECT_EQ(failureCode(), "unavailable");
  const auto fields = fieldsOf("Bug report completion probe was authoritatively rejected.");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields->find("probeCategory"), LogValue("unauthenticated"));
}

TEST_F(BugReportUploadTest, UnansweredProbesBackOffThenMakeOneFinalProbe) {
  http->script("stageBugReport", {staged("staging"), Answer::failure(503, "UNAVAILABLE")});
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE")});
  EXPECT_EQ(failureCode(), "unavailable");
  // The waits add up to the window: 1 + 2 + 4 + 8 + 15 + 4 × 30 = 150 s. One probe goes before
  // each of the nine waits and one follows the last, which makes ten.
  EXPECT_EQ(delaysMs, (std::vector<std::int64_t>{1'000, 2'000, 4'000, 8'000, 15'000, 30'000, 30'000, 30'000, 30'000}));
  EXPECT_EQ(count("stageBugReport"), 1 + 10);
  EXPECT_EQ(count("completeBugReport"), 1);
  const auto fields = fieldsOf("Bug report completion remained unconfirmed after recovery window.");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields->find("lastProbeCategory"), LogValue("unavailable"));
  EXPECT_EQ(*fields->find("probeAttempts"), LogValue(std::int64_t{10}));
}

TEST_F(BugReportUploadTest, HangingProbesAreCutByTheCallLimitOrTheWindow) {
  http->script("stageBugReport", {staged("staging"), Answer::silence()});
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE")});
  EXPECT_EQ(failureCode(), "unavailable");
  // 70 s (the call's limit), wait 1 s, 70 s, wait 2 s, 7 s (the rest of the window), then the final 15 s.
  EXPECT_EQ(count("stageBugReport"), 1 + 4);
  EXPECT_EQ(delaysMs, (std::vector<std::int64_t>{1'000, 2'000}));
  // The calls and waits fill the window, 70 + 1 + 70 + 2 + 7 = 150 s, and the final probe adds its
  // 15 s.
  EXPECT_EQ(elapsedMs, 165'000);
}

TEST_F(BugReportUploadTest, AmbiguousRetryThenTakeoverThenOneLastProbe) {
  http->script("stageBugReport", {staged("staging")});
  // The answers are used up in turn: 503 for the first completion, 409 for the retry, where the
  // log sets leaseBlocked, and 504 for the takeover. The caller still receives the first error,
  // "unavailable".
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE"), Answer::failure(409, "ABORTED"),
                                     Answer::failure(504, "DEADLINE_EXCEEDED")});
  EXPECT_EQ(failureCode(), "unavailable");
  EXPECT_EQ(count("completeBugReport"), 3);  // the first, one retry, one takeover
  const auto retry = fieldsOf("Bug report completion retry was ambiguous; waiting for takeover.");
  ASSERT_TRUE(retry);
  EXPECT_EQ(*retry->find("leaseBlocked"), LogValue(true));
  const auto takeover = fieldsOf("Bug report completion recovery remained ambiguous.");
  ASSERT_TRUE(takeover);
  EXPECT_EQ(*takeover->find("takeover"), LogValue(true));
  // After the takeover the loop waits out the new window whole, then probes once more.
  ASSERT_FALSE(delaysMs.empty());
  EXPECT_EQ(delaysMs.back(), 150'000);
  EXPECT_EQ(http->calls.back(), "stageBugReport");
  const auto last = fieldsOf("Bug report completion remained unconfirmed after recovery window.");
  ASSERT_TRUE(last);
  // The last probe did get an answer, so the category is the reported status and not an error
  // code.
  EXPECT_EQ(*last->find("lastProbeCategory"), LogValue("staging"));
}

TEST_F(BugReportUploadTest, RefusedRetryFailsWithItsOwnError) {
  http->script("stageBugReport", {staged("staging")});
  http->script("completeBugReport", {Answer::failure(503, "UNAVAILABLE"), Answer::failure(412, "FAILED_PRECONDITION")});
  // A clear refusal of the retry replaces the first error, unlike an ambiguous one, after which
  // "unavailable" would stand.
  EXPECT_EQ(failureCode(), "failed-precondition");
  EXPECT_TRUE(fieldsOf("Bug report completion recovery was authoritatively rejected."));
}

TEST_F(BugReportUploadTest, LogsCarryNoTextOfTheReport) {
  http->script("stageBugReport", {staged("staging")});
  http->script("completeBugReport", {Answer::result({{"status", "uploaded"}})});
  upload();
  for (const auto& record : observed.recordsOf("bug_report")) {
    // Asserted first because the loop below dereferences both; a record without fields fails the
    // test.
    ASSERT_TRUE(record.payload && record.payload->fields);
    for (const auto& [key, value] : *record.payload->fields) {
      EXPECT_NE(value.toText(), "Summary") << key;
    }
  }
}

}  // namespace
}  // namespace quorvane::bug_report

namespace quorvane::bug_report {
namespace {

// Holds a session that the test can change at any time, with a sign-out that does nothing.
class SessionOnly final : public account::AuthRepository {
 public:
  std::optional<account::AuthSession> session;
  std::optional<account::AuthSession> currentSession() const override { return session; }
  QCoro::Task<void> signOut() override { co_return; }
};

TEST(BugReportCurrentUser, OnlyAUsableAccountSends) {
  auto auth = std::make_shared<SessionOnly>();
  FirebaseBugReportRepository::Dependencies deps;
  deps.auth = auth;
  FirebaseBugReportRepository repository(std::move(deps));
  // No session at all gives no user.
  EXPECT_FALSE(repository.currentUser());

  using account::AuthProviderType;
  // The session changes after the repository was built, so currentUser() has to read it afresh on
  // each call. A guest and an account with an unverified address are both turned away; verifying
  // the address is the one change that lets m1 through.
  auth->session = account::AuthSession{"guest", std::nullopt, std::nullopt, {AuthProviderType::unknown}, false};
  EXPECT_FALSE(repository.currentUser());
  auth->session = account::AuthSession{"m1", "m@pit.lane", std::nullopt, {AuthProviderType::emailPassword}, false};
  EXPECT_FALSE(repository.currentUser());
  auth->session->isEmailVerified = true;
  EXPECT_EQ(repository.currentUser(), (BugReportUser{"m1", "m@pit.lane"}));
}

}  // namespace
}  // namespace quorvane::bug_report
