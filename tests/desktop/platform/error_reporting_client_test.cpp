/*
 * Runs error reporting from end to end: reports raised through AppObservability, AppLog and
 * PerformanceMonitor go to one client, are written as files to an outbox and are handed from there
 * to a transport. Consent and the random number for sampling are closures over fixture fields, so
 * a test can change them between two reports. Results are read from the files on disk, from a
 * loopback server or from a recording transport. The backend and the recorder are installed
 * globally, so each test has to undo that at its end.
 */
#include "desktop/platform/error_reporting_client.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <stdexcept>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "desktop/platform/desktop_cloud.h"
#include "desktop/platform/error_report_outbox.h"
#include "desktop/platform/sentry_diagnostic_forwarder.h"
#include "desktop/platform/sentry_observability_backend.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  // The outbox folder may not exist yet, and the iterator below would throw on a missing folder.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// A transport that keeps what it was sent, or fails while told to.
struct RecordingTransport final : ErrorReportTransport {
  std::vector<std::string> sent;
  bool failing = false;
  QCoro::Task<void> send(std::string eventId, QByteArray) override {
    // Fails before recording, so `sent` lists successful deliveries only, in the order they were
    // made.
    if (failing) throw std::runtime_error("offline");
    sent.push_back(eventId);
    co_return;
  }
};

// The application's client, backend, recorder and forwarder over an outbox in a temporary folder, with
// the consent answer in `granted`.
class ErrorReportingTest : public ::testing::Test {
 protected:
  // Builds from the inside out: the client needs the outbox, and the backend, the recorder and the
  // forwarder need the client.
  void SetUp() override {
    ErrorReportingOptions options;
    configureDesktopSentry(options, "");
    outbox_ = std::make_shared<ErrorReportOutbox>(outboxFolder());
    // Both closures are asked when a report is made, not once here, so a later change of
    // `granted_` or `nextRandom_` takes effect at once.
    client_ = std::make_shared<ErrorReportingClient>(options, outbox_, [this] { return granted_; },
                                                     [this] { return nextRandom_; });
    AppObservability::setBackend(std::make_shared<SentryObservabilityBackend>(client_));
    PerformanceMonitor::setRecorder(std::make_shared<SentryPerformanceTraceRecorder>(client_));
    forwarder_ = SentryDiagnosticForwarder::forClient(*client_, [this] { return granted_; });
    forwarder_->install();
  }
  // The forwarder goes first, while the client it was made for is alive. The global backend and
  // recorder are cleared next, because they share a client whose closures point into this fixture.
  void TearDown() override {
    forwarder_.reset();
    AppObservability::resetForTesting();
    PerformanceMonitor::setRecorder(nullptr);
  }

  fs::path outboxFolder() const { return fs::path(dir_.path().toStdString()) / "diagnostics" / "error_reports"; }

  // A non-fatal, a logged error and a sampled trace: one of each kind of report, each text carrying one
  // kind of personal data so that no redaction hides another's miss.
  void reportOneOfEach() {
    testing::await(AppObservability::recordNonFatal(
        std::make_exception_ptr(std::runtime_error("Could not reach https://tracks.example.com/lap?session=1234&token=secret")),
        StackTrace{"at /home/driver/src/export.cpp:12"}, "video_export_failed", "video_export", std::nullopt,
        LogFields{{"latitude", -33.86882}, {"clip", "/home/driver/Videos/race.mp4"}}));
    AppLog::of("sync").error("Upload refused for driver@example.com",
                             {{"home_address", "1 Pit Lane"}, {"auth", "Bearer abcdefghijklmnop"}});
    // Traces are sampled for numbers below 0.1, so 0.05 lets this one through; the fixture's 0.5
    // would drop it.
    nextRandom_ = 0.05;
    testing::await(PerformanceMonitor::trace("export_clip", []() -> QCoro::Task<void> { co_return; },
                                             {{"owner", "driver@example.com"}}));
  }

  testing::ScopedAppLogging logging_;
  QTemporaryDir dir_;
  // Consent starts as refused, so a test that expects reports has to grant it first.
  bool granted_ = false;
  double nextRandom_ = 0.5;
  std::shared_ptr<ErrorReportOutbox> outbox_;
  std::shared_ptr<ErrorReportingClient> client_;
  std::unique_ptr<SentryDiagnosticForwarder> forwarder_;
};

// Searches the whole temporary folder and not just the outbox, so a file written anywhere in it
// would fail the test. A dropped capture answers with the fixed id and does not throw.
TEST_F(ErrorReportingTest, WithoutConsentNothingIsWrittenAndCapturesAnswerTheZeroId) {
  reportOneOfEach();
  EXPECT_TRUE(filesUnder(dir_.path().toStdString()).empty());
  EXPECT_EQ(client_->captureMessage("x"), kDroppedErrorReportId);
  EXPECT_EQ(client_->captureException(std::make_exception_ptr(std::runtime_error("x")), ""), kDroppedErrorReportId);
  // Breadcrumbs are kept in memory for a later report.
  EXPECT_FALSE(client_->breadcrumbs().empty());
}

TEST_F(ErrorReportingTest, WithConsentReportsReachTheEmbeddedStoreWithoutPersonalData) {
  granted_ = true;
  // Opened in the same temporary folder as the outbox, so the stored objects are counted in their
  // own folder below and not in the whole directory.
  const DesktopCloud cloud = DesktopCloud::open(dir_.path().toStdString());
  ASSERT_TRUE(cloud.isAvailable());
  outbox_->setTransport(std::make_shared<ObjectStorageErrorReportTransport>(cloud.objects, [] {
    return std::string("0123456789abcdef0123456789abcdef");
  }));
  // Set before the reports are made, so that they are captured with a user present.
  client_->setUser("telemetry-user");
  reportOneOfEach();
  // The test does not call deliver() itself: it runs the loop until the outbox has emptied.
  ASSERT_TRUE(testing::runLoopUntil([&] { return outbox_->pending().empty(); }));

  const auto stored = filesUnder(cloud.embedded->objectsFolder());
  ASSERT_EQ(stored.size(), 3u);  // the exception, the logged error and the trace
  std::string all;
  // Joined into one text, so each search below covers all three reports.
  for (const auto& file : stored) all += testing::readFileText(file);
  // The latitude has a sign and five decimals: no report's time ("…:51.5…Z") or id can hold it by chance.
  for (const std::string secret :
       {"/home/driver", "race.mp4", "driver@example.com", "abcdefghijklmnop", "session=1234", "token=secret",
        "tracks.example.com", "latitude", "-33.86882", "home_address", "Pit Lane"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // The reason, the operation and the trace name must survive. Without these checks, reports
  // stripped of everything would pass as well.
  EXPECT_NE(all.find("video_export_failed"), std::string::npos);
  EXPECT_NE(all.find("\"op\":\"app.trace\""), std::string::npos);
  EXPECT_NE(all.find("export_clip"), std::string::npos);
}

// The endpoint is taken apart: the part before the @ becomes the sentry_key in the request head,
// and the project 42 becomes part of the path /api/42/store/.
TEST_F(ErrorReportingTest, WithAnEndpointAReportIsPostedThereWithItsKeyInAHeader) {
  granted_ = true;
  testing::LoopbackHttpServer server;
  server.set("/api/42/store/", {200, "{}", {}, false});
  // The server's port is the text after the last colon of its address. Plain http is accepted here
  // because the host is this computer.
  const std::string endpoint =
      "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + server.url().section(':', -1).toStdString() + "/42";
  outbox_->setTransport(std::make_shared<HttpsErrorReportTransport>(endpoint));
  const std::string id = client_->captureMessage("Export stalled");
  ASSERT_TRUE(testing::runLoopUntil([&] { return outbox_->pending().empty(); }));
  ASSERT_EQ(server.requests(), std::vector<QString>{"/api/42/store/"});
  EXPECT_TRUE(server.heads()[0].contains("sentry_key=0123456789abcdef0123456789abcdef"));
  const Json body = Json::parse(server.bodies()[0].toStdString());
  EXPECT_EQ(body.at("event_id"), id);
  EXPECT_EQ(body.at("message"), "Export stalled");
}

// In order, the refused endpoints are empty, lack a key, lack a project, use plain http to another
// host and use another scheme.
TEST_F(ErrorReportingTest, EndpointsThatAreNotHttpsWithAKeyAndAProjectAreRefused) {
  for (const std::string endpoint : {"", "https://reports.example.com/42", "https://key@reports.example.com/",
                                     "http://key@reports.example.com/42", "ftp://key@reports.example.com/42"}) {
    EXPECT_THROW(HttpsErrorReportTransport{endpoint}, std::invalid_argument) << endpoint;
  }
  // The key does not appear in the address that reports are posted to.
  EXPECT_EQ(HttpsErrorReportTransport("https://key@reports.example.com/42").storeUrl().toString(),
            "https://reports.example.com/api/42/store/");
}

// A failed delivery leaves both files in place, and the next round sends them in the order they
// were captured.
TEST_F(ErrorReportingTest, UndeliveredReportsWaitAndUnreadableOnesAreDeleted) {
  granted_ = true;
  auto transport = std::make_shared<RecordingTransport>();
  transport->failing = true;
  outbox_->setTransport(transport);
  const std::string first = client_->captureMessage("first");
  const std::string second = client_->captureMessage("second");
  testing::await(outbox_->deliver());
  EXPECT_EQ(outbox_->pending().size(), 2u);

  // One file is not JSON, one has no event_id and one has a path where the id belongs. None of
  // them reaches the transport, and none is left to be tried again.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"00000000000000000000_broken.json", "{not json"},
           {"00000000000000000001_noid.json", R"({"message":"x"})"},
           {"00000000000000000002_badid.json", R"({"event_id":"../../etc"})"}}) {
    testing::writeFileText(outboxFolder() / name, text);
  }
  transport->failing = false;
  testing::await(outbox_->deliver());
  EXPECT_EQ(transport->sent, (std::vector<std::string>{first, second}));
  EXPECT_TRUE(filesUnder(outboxFolder()).empty());
}

// Five reports go into an outbox for three: the first two are dropped, and pending() lists the
// rest oldest first, so position 0 holds ids[2] and position 2 holds ids[4].
TEST_F(ErrorReportingTest, TheOutboxKeepsTheNewestUpToItsCapacity) {
  ErrorReportOutbox small(outboxFolder(), 3);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ErrorReportEvent event;
    event.eventId = newErrorReportId();
    // Each report is one microsecond later than the one before, which gives them a definite age
    // order.
    event.timeUs = 1'000 + i;
    ids.push_back(event.eventId);
    ASSERT_TRUE(small.write(event));
  }
  const auto pending = small.pending();
  ASSERT_EQ(pending.size(), 3u);
  // The file name contains the event id, so a report can be recognised without opening its file.
  for (int i = 0; i < 3; ++i) EXPECT_NE(pending[i].filename().string().find(ids[i + 2]), std::string::npos);
}

// Feedback that a user writes is accepted even though consent is off, and discardPending() removes
// the waiting message but leaves the feedback.
TEST_F(ErrorReportingTest, DecliningTakesBackWaitingReportsButNotABugReport) {
  granted_ = true;
  client_->captureMessage("waiting");
  granted_ = false;
  const std::string feedback = client_->captureFeedback({"The lap list froze", std::nullopt, ""});
  EXPECT_NE(feedback, kDroppedErrorReportId);
  client_->discardPending();
  const auto pending = outbox_->pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_NE(pending[0].filename().string().find(feedback), std::string::npos);
}

TEST_F(ErrorReportingTest, ScopeLimitsAndSampling) {
  // Tag values are cut at 200 characters, not refused.
  client_->setTag("route", std::string(250, 'r'));
  EXPECT_EQ(client_->tags().find("route")->size(), 200u);
  // 250 breadcrumbs go in and 200 stay. The oldest, "0" to "49", are dropped, so the front one is
  // "50".
  for (int i = 0; i < 250; ++i) client_->addBreadcrumb({std::to_string(i), "test", std::nullopt, 0, {}});
  ASSERT_EQ(client_->breadcrumbs().size(), 200u);
  EXPECT_EQ(client_->breadcrumbs().front().message, "50");

  // The limit itself is excluded: 0.099 is sampled and 0.1 is not. An unsampled transaction is a
  // null pointer, so callers have to check for it.
  for (const auto& [random, sampled] : std::vector<std::pair<double, bool>>{{0.0, true}, {0.099, true}, {0.1, false}}) {
    nextRandom_ = random;
    EXPECT_EQ(client_->startTransaction("t", "app.trace") != nullptr, sampled) << random;
  }
}

// A trace that ends after an error was logged during it: the error is stored once, in its own report, and the
// trace carries no breadcrumb (it used to carry them all, the logged error's with them).
TEST_F(ErrorReportingTest, ATraceEndingAfterALoggedErrorDoesNotStoreItAgain) {
  granted_ = true;
  // Zero is always below the sampling limit here, so the transaction exists.
  nextRandom_ = 0.0;
  auto transaction = client_->startTransaction("startup", "app.trace");
  ASSERT_TRUE(transaction);
  // Logged between start and finish, so its breadcrumb is in the client's list when the trace
  // ends.
  AppLog::of("sync").error("Upload of /home/driver/lap.csv failed.");
  transaction->finish();
  const auto pending = outbox_->pending();
  ASSERT_EQ(pending.size(), 2u);
  int holdingTheError = 0;
  for (const auto& file : pending) {
    const Json event = Json::parse(testing::readFileText(file));
    // Only the trace has a "transaction" entry, which tells the two files apart without relying on
    // their order.
    const bool isTrace = event.contains("transaction");
    // One comparison covers both files: the trace must have no breadcrumbs, and the error must
    // have some.
    EXPECT_EQ(event.at("breadcrumbs").empty(), isTrace) << event.dump();
    // Looks for the words before the path, because the path itself is redacted from reports.
    holdingTheError += event.dump().find("Upload of") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(holdingTheError, 1);
}

// The "source" tag decides: "file_panel" and "diagnostic_log" lose the user id, while another
// source or none at all keeps it. The event itself is not dropped in any of these cases.
TEST_F(ErrorReportingTest, ReportsMadeFromLogsAndTheFilePanelLoseTheirUser) {
  struct Case {
    std::optional<std::string> source;
    bool keepsUser;
  };
  for (const auto& c : {Case{"file_panel", false}, Case{"diagnostic_log", false}, Case{"export", true},
                        Case{std::nullopt, true}}) {
    ErrorReportEvent event;
    event.userId = "telemetry-user";
    if (c.source) event.tags.set("source", *c.source);
    const auto kept = stripAccountFromLoggedErrors(event, {});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->userId.has_value(), c.keepsUser) << c.source.value_or("none");
  }
}

TEST_F(ErrorReportingTest, AnExceptionReportCarriesItsReasonTagAndTheScopeTags) {
  granted_ = true;
  // Set before the report is made, as is the user, because both come from the scope: the route
  // turns up as the tag "current_route" beside the report's own "reason".
  testing::await(AppObservability::setCurrentRoute("session"));
  client_->setUser("telemetry-user");
  testing::await(AppObservability::recordNonFatal(std::make_exception_ptr(std::runtime_error("x")), {},
                                                  "video_export_failed", "video_export"));
  const auto pending = outbox_->pending();
  ASSERT_EQ(pending.size(), 1u);
  const Json event = Json::parse(testing::readFileText(pending[0]));
  EXPECT_EQ(event.at("tags").at("reason"), "video_export_failed");
  EXPECT_EQ(event.at("tags").at("current_route"), "session");
  EXPECT_EQ(event.at("user").at("id"), "telemetry-user");
  // The type is reported without its namespace.
  EXPECT_EQ(event.at("exception").at("type"), "runtime_error");
  EXPECT_EQ(event.at("level"), "error");
}

}  // namespace
}  // namespace quorvane::desktop
