#include "core/features/session_video/data/session_storage_export_activity_loader.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session_video {
namespace {

using namespace std::chrono_literals;
using State = SessionVideoExportJobState;
using Jobs = std::vector<SessionVideoExportJobSnapshot>;
using Ids = std::optional<std::set<std::string>>;

SessionVideoExportJobSnapshot job(State state, std::optional<std::string> sessionId) {
  SessionVideoExportJobSnapshot snapshot;
  snapshot.state = state;
  if (sessionId) {
    snapshot.metadata.emplace();
    snapshot.metadata->sessionId = *sessionId;
  }
  return snapshot;
}

class QueueFileFormatError : public std::runtime_error {
 public:
  QueueFileFormatError() : std::runtime_error("export queue file is not a list") {}
};

// The three sources, scripted: display lists answered in turn (the last one repeats), the queue's ids
// (or its failure), and the host's jobs, which may be held until the test says.
struct ScriptedSources {
  std::deque<Jobs> display{{}};
  std::vector<std::string> queued;
  bool queueFileMalformed = false;
  std::optional<Jobs> native;
  std::optional<Completer<void>> hostAnswers;

  SessionStorageExportActivityLoader loader(std::shared_ptr<Clock> clock) {
    return SessionStorageExportActivityLoader(
        [this] {
          Jobs jobs = display.front();
          if (display.size() > 1) display.pop_front();
          return jobs;
        },
        [this]() -> QCoro::Task<std::vector<std::string>> {
          if (queueFileMalformed) throw QueueFileFormatError();
          std::vector<std::string> copy = queued;
          co_return copy;
        },
        [this]() -> QCoro::Task<std::optional<Jobs>> {
          if (hostAnswers) co_await hostAnswers->future().wait();
          std::optional<Jobs> copy = native;
          co_return copy;
        },
        SessionStorageExportActivityLoader::kTimeLimit, std::move(clock));
  }
};

class SessionStorageExportActivityLoaderTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();

  Ids load(ScriptedSources& sources) { return testing::await(sources.loader(clock).load()); }
  std::vector<DiagnosticLogEntry> warnings(std::string_view message) {
    return logging.recordsOf("session_storage", message);
  }
};

TEST_F(SessionStorageExportActivityLoaderTest, LiveJobsAndQueuedRecordsNameTheirSessions) {
  struct Case {
    const char* name;
    std::deque<Jobs> display;
    std::vector<std::string> queued;
    std::optional<Jobs> native;
    Ids expected;
  };
  const Case cases[] = {
      {"nothing at all", {{}}, {}, std::nullopt, std::set<std::string>{}},
      {"a running host job and a queued record", {{}}, {"queued-session"}, Jobs{job(State::running, "host-session")},
       std::set<std::string>{"host-session", "queued-session"}},
      {"only live states count",
       {{job(State::paused, "paused"), job(State::completed, "done"), job(State::failed, "failed"),
         job(State::cancelled, "cancelled"), job(State::queued, "waiting")}},
       {},
       Jobs{},
       std::set<std::string>{"paused", "waiting"}},
      {"ids are trimmed", {{job(State::running, "  s1\t")}}, {" s2 "}, std::nullopt, std::set<std::string>{"s1", "s2"}},
      {"a finished job needs no session", {{job(State::completed, std::nullopt)}}, {}, std::nullopt,
       std::set<std::string>{}},
      // The job left the queue for the host while the sources were read: only the second list has it.
      {"seen only after the wait", {{}, {job(State::running, "moved")}}, {}, Jobs{}, std::set<std::string>{"moved"}},
      {"a live job without its session", {{job(State::running, std::nullopt)}}, {}, std::nullopt, std::nullopt},
      {"a live job with a blank session", {{}}, {}, Jobs{job(State::paused, " \t ")}, std::nullopt},
      {"a queued record with a blank session", {{}}, {"s1", ""}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSources sources;
    sources.display = c.display;
    sources.queued = c.queued;
    sources.native = c.native;
    EXPECT_EQ(load(sources), c.expected);
  }
  EXPECT_TRUE(logging.log().visibleEntriesSnapshot().empty());
}

TEST_F(SessionStorageExportActivityLoaderTest, AMalformedQueueFileGivesNoneAndNamesTheErrorType) {
  ScriptedSources sources;
  sources.queueFileMalformed = true;
  EXPECT_EQ(load(sources), std::nullopt);
  const auto logged = warnings("Export activity could not be established for storage maintenance.");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].fields->find("error_type"), LogValue("QueueFileFormatError"));
}

TEST_F(SessionStorageExportActivityLoaderTest, AHostSilentPastTheLimitGivesNone) {
  ScriptedSources sources;
  sources.hostAnswers.emplace();
  sources.native = Jobs{job(State::running, "late")};
  SessionStorageExportActivityLoader loader = sources.loader(clock);
  auto loading = loader.load();
  testing::drainEvents();
  clock->advance(4999ms);
  testing::drainEvents();
  EXPECT_TRUE(warnings("Export activity timed out during storage maintenance.").empty());
  clock->advance(1ms);
  EXPECT_EQ(testing::await(std::move(loading)), std::nullopt);
  const auto logged = warnings("Export activity timed out during storage maintenance.");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].fields->find("timeout_milliseconds"), LogValue(5000));
  // A late answer changes nothing.
  sources.hostAnswers->complete();
  testing::drainEvents();
  EXPECT_EQ(warnings("Export activity could not be established for storage maintenance.").size(), 0u);
}

}  // namespace
}  // namespace quorvane::session_video
