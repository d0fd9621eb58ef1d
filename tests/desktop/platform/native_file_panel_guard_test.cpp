/*
 * Drives NativeFilePanelHangGuard with a fake hang tracker, a hand-set clock and a fake reporter,
 * then the real slow-panel reporter with an outbox in a temporary folder. A run pauses hang
 * tracking, starts the panel, resumes tracking and judges the measured start time, while the
 * caller's task goes on until the panel closes. The tracker and the fake panels write to one
 * journal, so a test can compare the order of pause, open and resume across both. The clock moves
 * only when a fake panel starts, so start times are exact and no test really waits for them.
 */
#include "desktop/platform/native_file_panel_guard.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <stdexcept>

#include "core/platform/async/completer.h"
#include "core/platform/json/json_value.h"
#include "desktop/platform/error_report_outbox.h"
#include "desktop/platform/error_reporting_client.h"
#include "desktop/platform/live_media_players.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

constexpr const char* kScope = "desktop.file_panel";

// Hang tracking that notes every call in a shared journal.
class FakeHangTracker final : public AppHangTracker {
 public:
  // Holds a reference to the journal, so the vector has to outlive the tracker.
  explicit FakeHangTracker(std::vector<std::string>& journal) : journal_(journal) {}
  bool tracks = true;
  bool failPause = false;
  bool failResume = false;

  bool tracksHangs() const override { return tracks; }
  void pause() override {
    // Throws before the journal entry is written, so a refused pause leaves no trace in the
    // journal.
    if (failPause) throw std::runtime_error("pause refused");
    journal_.push_back("pause");
  }
  void resume() override {
    if (failResume) throw std::runtime_error("resume refused");
    journal_.push_back("resume");
  }

 private:
  std::vector<std::string>& journal_;
};

// A slow-panel reporter whose answer and failure the test sets.
struct FakeReporter {
  bool answer = true;
  bool fail = false;
  std::vector<LogFields> sent;

  // The returned callback captures this object by pointer, so the reporter must outlive any guard
  // that holds the callback.
  NativeFilePanelHangGuard::SlowPanelReporter callback() {
    return [this](LogFields fields) -> QCoro::Task<bool> {
      // The lambda is a coroutine, so this exception comes out of the returned task when it is
      // awaited, not out of the call. It also comes before the fields are stored, so a failed
      // report never counts in `sent`.
      if (fail) throw std::runtime_error("reporting client gone");
      // Stored whatever the answer is, so `sent` counts the attempts, including those answered
      // with false.
      sent.push_back(std::move(fields));
      co_return answer;
    };
  }
};

// A guard over fakes, where a panel's start takes as long as the test says and
// the panel stays open until the test closes it.
class NativeFilePanelGuardTest : public ::testing::Test {
 protected:
  NativeFilePanelGuardTest() {
    NativeFilePanelHangGuard::Inputs inputs;
    inputs.tracker = tracker_;
    // Calling the stopwatch fixes the start, and calling what it returns gives the microseconds
    // since then. The start is copied while the clock is read through `this`, so a panel that
    // moves the clock from 1'200'000 to 3'199'999 reads as 1'999'999.
    inputs.stopwatch = [this] {
      const std::int64_t start = nowUs_;
      return [this, start] { return nowUs_ - start; };
    };
    inputs.residentMemory = [this] { return rssBytes_; };
    inputs.hostMemory = [] { return LogFields{{"memory_gib", 16}, {"memory_available_pct", 41}}; };
    guard_ = std::make_unique<NativeFilePanelHangGuard>(std::move(inputs));
    guard_->setSlowPanelReporter(reporter_.callback());
  }

  // Opens a panel that takes `startUs` to come up and answers `name` once
  // closed.
  QCoro::Task<std::string> open(NativeFilePanel kind, std::int64_t startUs, std::string name, Completer<void> closing) {
    // Copies the completer and the name, because the guard may call the operation after open() has
    // returned. The copied completer still answers to the test's own one, which is how a test
    // closes the panel later.
    std::function<QCoro::Task<std::string>()> operation = [=, this] {
      journal_.push_back("open " + name);
      // The clock moves inside the call itself, before the task is handed back, so it counts as
      // start time. The wait for closing leaves the clock alone and adds nothing to the
      // measurement.
      nowUs_ += startUs;
      return waitFor(closing, name);
    };
    return guard_->run<std::string>(kind, std::move(operation));
  }
  QCoro::Task<std::string> openAndClose(std::int64_t startUs, NativeFilePanel kind = NativeFilePanel::openFiles) {
    Completer<void> closed;
    // Completed before the panel opens, so the panel closes as soon as it is up and one await
    // covers the whole run.
    closed.complete();
    return open(kind, startUs, "panel", closed);
  }
  // Takes its arguments by value, so they live in the coroutine's own frame. With references, the
  // task would outlive the operation whose copies it reads.
  static QCoro::Task<std::string> waitFor(Completer<void> closing, std::string name) {
    co_await closing.future().wait();
    co_return name;
  }

  std::vector<LogRecord> records(const std::string& message) const { return recording_.recordsOf(kScope, message); }
  // The reference points into the record's payload, so the record must stay alive while the fields
  // are read.
  static const LogFields& fieldsOf(const LogRecord& record) { return *record.payload->fields; }

  testing::RecordingObservability recording_;
  // Must stay declared ahead of `tracker_`, whose initializer binds to it, since members are built
  // in declaration order and destroyed in reverse.
  std::vector<std::string> journal_;
  std::shared_ptr<FakeHangTracker> tracker_ = std::make_shared<FakeHangTracker>(journal_);
  std::int64_t nowUs_ = 0;
  // 300 MiB plus 5 bytes, or 314'572'805 bytes, which must be logged as a plain 300 in `rss_mb`.
  std::optional<std::int64_t> rssBytes_ = std::int64_t{300} * 1'048'576 + 5;
  FakeReporter reporter_;
  // Declared last and so destroyed first, while the clock, the memory figure and the reporter its
  // callbacks read still exist.
  std::unique_ptr<NativeFilePanelHangGuard> guard_;
};

// Pins the limit at exactly two seconds. A start of 1'999'999 µs is logged as 1999 ms, cut and not
// rounded up, and still counts as normal, while 2'000'000 µs is slow. A start gives one record or
// the other, never both.
TEST_F(NativeFilePanelGuardTest, StartTimeDecidesBetweenStartedRecordAndSlowReport) {
  const struct {
    std::int64_t startUs;
    std::int64_t startupMs;
    bool slow;
  } cases[] = {{1'200'000, 1200, false}, {1'999'999, 1999, false}, {2'000'000, 2000, true}};
  for (const auto& c : cases) {
    // The recording and the reporter collect over all cases, so each case compares the growth
    // since these counts.
    const auto startedBefore = records("Native file panel started.").size();
    const auto slowBefore = records("Native file panel was slow").size();
    const auto sentBefore = reporter_.sent.size();
    reporter_.answer = false;  // keeps every case reportable

    EXPECT_EQ(testing::await(openAndClose(c.startUs, NativeFilePanel::saveFile)), "panel");

    const auto started = records("Native file panel started.");
    const auto slow = records("Native file panel was slow to start; not reported as an app hang.");
    ASSERT_EQ(started.size() - startedBefore, c.slow ? 0u : 1u) << c.startUs;
    ASSERT_EQ(slow.size() - slowBefore, c.slow ? 1u : 0u) << c.startUs;
    EXPECT_EQ(reporter_.sent.size() - sentBefore, c.slow ? 1u : 0u) << c.startUs;
    const LogFields& fields = fieldsOf(c.slow ? slow.back() : started.back());
    EXPECT_EQ(*fields.find("panel"), LogValue("saveFile"));
    EXPECT_EQ(*fields.find("startup_ms"), LogValue(c.startupMs));
    EXPECT_EQ(*fields.find("rss_mb"), LogValue(300));
    EXPECT_EQ(*fields.find("memory_gib"), LogValue(16));
    EXPECT_EQ(*fields.find("memory_available_pct"), LogValue(41));
    EXPECT_EQ(c.slow ? LogLevel::Warning : LogLevel::Info, (c.slow ? slow : started).back().level);
  }
  // A slow start leaves the same three steps as a quick one.
  EXPECT_EQ(journal_, (std::vector<std::string>{"pause", "open panel", "resume", "pause", "open panel", "resume",
                                                "pause", "open panel", "resume"}));
}

// The first report is answered with true, which uses up the one report this guard may send. The
// 3000 ms start that follows is only logged.
TEST_F(NativeFilePanelGuardTest, OnlyTheFirstSlowStartOfARunIsSent) {
  testing::await(openAndClose(2'500'000));
  testing::await(openAndClose(3'000'000));

  ASSERT_EQ(reporter_.sent.size(), 1u);
  EXPECT_EQ(*reporter_.sent[0].find("startup_ms"), LogValue(2500));
  // Both are still in the log.
  EXPECT_EQ(records("Native file panel was slow to start; not reported as an app hang.").size(), 2u);
}

// A report answered with false does not use up the one report. The fake stores the 2500 ms
// attempt, then the 2100 ms one, which is accepted, so the 2200 ms start is not offered and `sent`
// ends with two entries.
TEST_F(NativeFilePanelGuardTest, ASlowStartWithoutConsentLeavesTheNextOneReportable) {
  reporter_.answer = false;  // nothing sent: no consent
  testing::await(openAndClose(2'500'000));
  reporter_.answer = true;  // the user agreed
  testing::await(openAndClose(2'100'000));
  testing::await(openAndClose(2'200'000));

  ASSERT_EQ(reporter_.sent.size(), 2u);
  EXPECT_EQ(*reporter_.sent[1].find("startup_ms"), LogValue(2100));
}

TEST_F(NativeFilePanelGuardTest, PlayerCountsByRoleTravelWithTheReport) {
  // The player count belongs to the whole process, so each opened() here needs its closed() below.
  for (const char* role : {"stage", "stage", "audio"}) LiveMediaPlayers::opened(role);
  NativeFilePanelHangGuard::Inputs inputs;
  inputs.tracker = tracker_;
  // Every reading gives 2'000'000 µs, the smallest start that counts as slow, so this single run
  // is reported.
  inputs.stopwatch = [] { return [] { return std::int64_t{2'000'000}; }; };
  // With no memory reading the report must leave `rss_mb` out altogether instead of sending a
  // zero.
  inputs.residentMemory = [] { return std::optional<std::int64_t>(); };
  inputs.hostMemory = [] { return LogFields{}; };
  NativeFilePanelHangGuard guard(std::move(inputs));  // players from the process's live count
  guard.setSlowPanelReporter(reporter_.callback());
  std::function<QCoro::Task<int>()> operation = []() -> QCoro::Task<int> { co_return 1; };
  testing::await(guard.run<int>(NativeFilePanel::chooseFolder, operation));
  // Comes before the assertions, because a failed ASSERT leaves the test at once and would carry
  // these players over into later tests.
  for (const char* role : {"stage", "stage", "audio"}) LiveMediaPlayers::closed(role);

  ASSERT_EQ(reporter_.sent.size(), 1u);
  const LogFields& fields = reporter_.sent[0];
  // The total is the sum over the roles: two for stage and one for audio make three.
  EXPECT_EQ(*fields.find("players"), LogValue(3));
  EXPECT_EQ(*fields.find("players_stage"), LogValue(2));
  EXPECT_EQ(*fields.find("players_audio"), LogValue(1));
  EXPECT_EQ(fields.find("rss_mb"), nullptr);
  EXPECT_EQ(*fields.find("panel"), LogValue("chooseFolder"));
}

// Starts are queued one behind another, but only up to the moment a panel is up. If the queue
// waited for the close instead, the second panel would be missing from the journal here, since
// neither completer is done yet.
TEST_F(NativeFilePanelGuardTest, PanelsAskedForAtOnceOpenOneAfterAnotherWithoutWaitingForTheFirstToClose) {
  Completer<void> firstClosed;
  Completer<void> secondClosed;
  auto first = open(NativeFilePanel::openFiles, 1000, "first", firstClosed);
  auto second = open(NativeFilePanel::saveFile, 1000, "second", secondClosed);
  testing::drainEvents();

  // The second has started although the first is still open, and never inside
  // the first one's start.
  EXPECT_EQ(journal_, (std::vector<std::string>{"pause", "open first", "resume", "pause", "open second", "resume"}));
  // Closed in the reverse order of opening, so each task has to finish on its own panel and give
  // back its own name.
  secondClosed.complete();
  firstClosed.complete();
  EXPECT_EQ(testing::await(std::move(first)), "first");
  EXPECT_EQ(testing::await(std::move(second)), "second");
}

// When the tracker does not track, the run only passes the operation's result through. The
// stopwatch would read five seconds, so any measuring would show up as a record or a report.
TEST_F(NativeFilePanelGuardTest, WithoutHangTrackingTheOperationRunsUntouched) {
  tracker_->tracks = false;
  bool stopwatchStarted = false;
  NativeFilePanelHangGuard::Inputs inputs;
  inputs.tracker = tracker_;
  inputs.stopwatch = [&] {
    stopwatchStarted = true;
    return [] { return std::int64_t{5'000'000}; };
  };
  NativeFilePanelHangGuard guard(std::move(inputs));
  guard.setSlowPanelReporter(reporter_.callback());
  std::function<QCoro::Task<int>()> operation = []() -> QCoro::Task<int> { co_return 7; };

  EXPECT_EQ(testing::await(guard.run<int>(NativeFilePanel::openFiles, operation)), 7);
  EXPECT_TRUE(journal_.empty());
  EXPECT_FALSE(stopwatchStarted);
  EXPECT_TRUE(recording_.recordsOf(kScope).empty());
  EXPECT_TRUE(reporter_.sent.empty());
}

// The three parts share one guard and depend on their order. The first two must send nothing, so
// that the third makes the first report attempt, and their checks for an empty log have to run
// before the third part logs a slow start.
TEST_F(NativeFilePanelGuardTest, FailuresAroundThePanelNeverReachTheCaller) {
  {
    SCOPED_TRACE("pause fails: the panel opens unpaused and nothing is measured");
    tracker_->failPause = true;
    EXPECT_EQ(testing::await(openAndClose(3'000'000)), "panel");
    tracker_->failPause = false;
    const auto warned = records("App hang tracking could not be paused for a native file panel.");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(*fieldsOf(warned[0]).find("error"), LogValue("runtime_error"));
    EXPECT_EQ(journal_, std::vector<std::string>{"open panel"});
    EXPECT_TRUE(records("Native file panel").empty());
  }
  {
    SCOPED_TRACE("resume fails: an error record, neither started nor reported");
    journal_.clear();
    tracker_->failResume = true;
    EXPECT_EQ(testing::await(openAndClose(3'000'000)), "panel");
    tracker_->failResume = false;
    const auto failed = records("App hang tracking could not be resumed after a native file panel.");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, LogLevel::Error);
    EXPECT_TRUE(records("Native file panel").empty());
    EXPECT_TRUE(reporter_.sent.empty());
  }
  {
    SCOPED_TRACE("the reporter fails: a warning, and the flag stays set");
    reporter_.fail = true;
    EXPECT_EQ(testing::await(openAndClose(3'000'000)), "panel");
    // Lets queued work finish, so the warning is recorded before it is looked up.
    testing::drainEvents();
    const auto warned = records("Slow native file panel could not be reported.");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(*fieldsOf(warned[0]).find("error"), LogValue("runtime_error"));
    reporter_.fail = false;
    // The reporter works again, yet nothing is sent: a report that threw has used up the single
    // attempt, unlike one answered with false.
    testing::await(openAndClose(3'000'000));
    EXPECT_TRUE(reporter_.sent.empty());
  }
}

TEST_F(NativeFilePanelGuardTest, APanelThatThrowsWhileStartingResumesTrackingAndFreesTheChain) {
  // A panel whose task fails on its first step, and one whose call throws
  // before it gives a task.
  std::function<QCoro::Task<std::string>()> failing = [this]() -> QCoro::Task<std::string> {
    journal_.push_back("open failing");
    throw std::runtime_error("no display");
    // Never reached, but this keyword makes the lambda a coroutine. Without it the exception would
    // leave the call itself, which is the case `throwing` covers.
    co_return std::string();
  };
  std::function<QCoro::Task<std::string>()> throwing = [this]() -> QCoro::Task<std::string> {
    journal_.push_back("open throwing");
    throw std::invalid_argument("bad filter");
  };
  EXPECT_THROW(testing::await(guard_->run<std::string>(NativeFilePanel::openFiles, failing)), std::runtime_error);
  EXPECT_THROW(testing::await(guard_->run<std::string>(NativeFilePanel::openFiles, throwing)), std::invalid_argument);
  // Opens only if both failed runs gave up their place in the queue; otherwise this await would
  // not get its panel.
  EXPECT_EQ(testing::await(openAndClose(1000)), "panel");

  EXPECT_EQ(journal_, (std::vector<std::string>{"pause", "open failing", "resume", "pause", "open throwing", "resume",
                                                "pause", "open panel", "resume"}));
}

// The reporter over the real client and its outbox.
class SlowFilePanelReportTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  std::shared_ptr<ErrorReportOutbox> outbox_ =
      std::make_shared<ErrorReportOutbox>(std::filesystem::path(dir_.path().toStdString()));
  bool consent_ = false;
  // Consent is read through `this` at each call, so a test can change it after the client and the
  // reporter are built. The members build on each other in this order: folder, outbox, client,
  // reporter.
  std::shared_ptr<ErrorReportingClient> client_ =
      std::make_shared<ErrorReportingClient>(ErrorReportingOptions{}, outbox_, [this] { return consent_; });
  NativeFilePanelHangGuard::SlowPanelReporter report_ = sentrySlowFilePanelReport([this] { return consent_; }, client_);
  LogFields fields_{{"panel", "saveFile"}, {"startup_ms", 2400}, {"memory_gib", 16},
                    {"rss_mb", 512},       {"players", 2},       {"players_stage", 2}};
};

// The same call is made twice and only consent changes: false with an empty outbox, then true with
// one event file waiting, which the test reads back as JSON.
TEST_F(SlowFilePanelReportTest, SendsOnlyWithConsentAsAGroupedWarningWithTheFieldsAsContext) {
  EXPECT_FALSE(testing::await(report_(fields_)));
  EXPECT_TRUE(outbox_->pending().empty());

  consent_ = true;
  EXPECT_TRUE(testing::await(report_(fields_)));
  const auto pending = outbox_->pending();
  ASSERT_EQ(pending.size(), 1u);
  const Json event = Json::parse(testing::readFileText(pending[0]));
  EXPECT_EQ(event.at("level"), "warning");
  EXPECT_EQ(event.at("message"), "Native file panel was slow to start.");
  // The fingerprint holds no figures, so slow starts of different lengths fall into one group.
  EXPECT_EQ(event.at("fingerprint"), Json::array({"desktop-file-panel", "slow-startup"}));
  const Json& tags = event.at("tags");
  EXPECT_EQ(tags.at("source"), "file_panel");
  EXPECT_EQ(tags.at("panel"), "saveFile");
  // Tag values are reduced to their template before they leave (numbers become placeholders); the
  // figures themselves travel in the context.
  EXPECT_TRUE(tags.contains("players"));
  EXPECT_TRUE(tags.contains("memory_gib"));
  // The given fields have no memory pressure, so no tag may be made up for it.
  EXPECT_FALSE(tags.contains("memory_pressure"));
  const Json& context = event.at("contexts").at("file_panel");
  EXPECT_EQ(context.at("startup_ms"), 2400);
  EXPECT_EQ(context.at("rss_mb"), 512);
  EXPECT_EQ(context.at("players_stage"), 2);
  EXPECT_EQ(context.at("memory_gib"), 16);
}

// Dropping the test's pointer must be enough to end the client, so the reporter may not keep it
// alive. Consent is given, which leaves the missing client as the only reason for false.
TEST_F(SlowFilePanelReportTest, AGoneClientSendsNothing) {
  consent_ = true;
  client_.reset();
  EXPECT_FALSE(testing::await(report_(fields_)));
}

}  // namespace
}  // namespace quorvane::desktop
