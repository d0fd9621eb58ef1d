/*
 * Drives DesktopUpdater through two kinds of backend: a scripted one that records calls and lets a
 * test raise framework callbacks by hand, and a real feed reader pointed at a loopback HTTP
 * server. The fixture gives the updater a closure that also keeps the backend in a fixture field,
 * so a test inspects the same object the updater drives. Results are read from the recorded calls,
 * the served requests, the outcomes passed to the user-check callback and the log records of the
 * "updater" scope. Requests, outcomes and log records add up over a test, so loops compare with a
 * count taken before the step or clear the list first.
 */
#include "desktop/platform/desktop_updater.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/platform/async/completer.h"
#include "desktop/platform/desktop_update_track_store.h"
#include "desktop/platform/feed_updater_backend.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using testing::LoopbackHttpServer;

// The id of the running build in the served tests. Offering this same id counts as up to date,
// while the larger 202612011200 counts as an update.
constexpr const char* kBuildId = "202611031317";

// One item is enough for these tests. The display version also ends the release notes link, so
// offering "0.4.0" gives a release page ending in 0.4.0. Both values go in without XML escaping,
// so pass plain text only.
QByteArray appcastOffering(const QByteArray& version, const QByteArray& display) {
  return "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
         "<sparkle:version>" +
         version + "</sparkle:version><sparkle:shortVersionString>" + display +
         "</sparkle:shortVersionString><sparkle:releaseNotesLink>https://example.org/releases/" + display +
         "</sparkle:releaseNotesLink></item></channel></rss>";
}

// The framework stand-in for the sequences a real framework produces and ours does not (its abort after a
// finished check, a refused feed): records every call and fails what the test says.
class ScriptedBackend : public AutoUpdaterBackend {
 public:
  QCoro::Task<void> setFeedURL(std::string address) override {
    // Recorded before the refusal, so a refused feed still appears in `calls`.
    calls.push_back("feed " + address);
    if (refuseFeeds) throw std::runtime_error("feed refused");
    // Makes this a coroutine: the refusal above is then thrown to whoever awaits the task and not
    // out of the call itself.
    co_return;
  }
  QCoro::Task<void> setScheduledCheckInterval(int seconds) override {
    calls.push_back("interval " + std::to_string(seconds));
    // Holds the call open so that a test can begin a second operation while a start is still
    // running. `refuseInterval` is read after the wait, so it counts as it stands when the gate
    // opens.
    if (gate) co_await gate->wait();
    if (refuseInterval) throw std::runtime_error("interval refused");
  }
  QCoro::Task<void> checkForUpdates(bool inBackground) override {
    calls.push_back(inBackground ? "check background" : "check");
    co_return;
  }
  // Only the raw pointer is kept, so a test may call a listener only while its updater is alive.
  void addListener(AutoUpdaterListener* listener) override { listeners.push_back(listener); }

  std::vector<std::string> calls;
  std::vector<AutoUpdaterListener*> listeners;
  bool refuseFeeds = false;
  bool refuseInterval = false;
  // Empty means no waiting. Set it before the start that should be held, because it is looked up
  // when the interval call arrives.
  std::optional<SharedFuture<void>> gate;
};

// The closures given to the updater capture this fixture. Each test holds its updater in a local
// variable, so the updater is gone before the fields the closures use.
class DesktopUpdaterTest : public ::testing::Test {
 protected:
  // The records of the updater's scope: message and level.
  std::vector<std::pair<std::string, DiagnosticLogLevel>> updaterRecords() {
    std::vector<std::pair<std::string, DiagnosticLogLevel>> records;
    for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.scope == "updater") records.emplace_back(entry.message, entry.level);
    }
    return records;
  }
  // Returns the first match in snapshot order, as a copy that outlives the snapshot. When a test
  // arms several updaters, this is the record that comes first and not the latest one.
  std::optional<DiagnosticLogEntry> record(const std::string& message) {
    for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.scope == "updater" && entry.message == message) return entry;
    }
    return std::nullopt;
  }
  // Looks at the whole log of the test, so true means the message was logged at some point and not
  // necessarily by the last step.
  bool logged(const std::string& message) { return record(message).has_value(); }

  // Building the updater records no backend call, so a test can still set a gate or a refusal
  // between this and the first start. A second call replaces `backend`.
  std::unique_ptr<DesktopUpdater> scripted(DesktopUpdateTrack track = DesktopUpdateTrack::stable) {
    backend = std::make_shared<ScriptedBackend>();
    return DesktopUpdater::forHost(recordingHook(), track, [this] { return backend; }, "https://example.org/updates");
  }

  // A real feed reader over the loopback server's "/updates" folder.
  std::unique_ptr<DesktopUpdater> served(DesktopUpdateTrack track, const std::string& base,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // `base` is a parameter and not read from the server here, so that a test can pass it with a
    // trailing slash. With several updaters in one test, `feedBackend` is the reader made last.
    return DesktopUpdater::forHost(
        recordingHook(), track,
        [this, timeout]() -> std::shared_ptr<AutoUpdaterBackend> {
          FeedUpdaterOptions options;
          options.buildId = kBuildId;
          options.displayVersion = "0.3.18";
          // The 30 second default keeps ordinary tests far from the limit; only the time-out test
          // shortens it.
          options.transferTimeout = timeout;
          // Collects what a user would be shown. A launch check alone adds nothing here, which is
          // how tests tell the two kinds of check apart.
          options.presentUserCheck = [this](const DesktopUpdateCheckOutcome& outcome) { shown.push_back(outcome); };
          feedBackend = std::make_shared<FeedUpdaterBackend>(std::move(options));
          return feedBackend;
        },
        base);
  }

  // Only counts its runs, so a test can prove that the updater did not ask the application to
  // quit.
  DesktopUpdater::ExitHook recordingHook() {
    return [this]() -> QCoro::Task<void> {
      ++exitHookCalls;
      co_return;
    };
  }

  // Declared first and therefore destroyed last: the log outlives the server and the backends.
  testing::ScopedAppLogging logging;
  LoopbackHttpServer server;
  std::shared_ptr<ScriptedBackend> backend;
  std::shared_ptr<FeedUpdaterBackend> feedBackend;
  std::vector<DesktopUpdateCheckOutcome> shown;
  int exitHookCalls = 0;
};

// Each case stores a track name, reads it back through the track store and runs the launch check.
// The unknown name "nightly" falls back to the stable feed, and a base ending in a slash must not
// lead to a doubled slash in the requested path.
TEST_F(DesktopUpdaterTest, TheStoredTrackPicksTheFeedItReads) {
  server.set("/updates/appcast-linux.xml", {200, appcastOffering("202612011200", "0.4.0")});
  server.set("/updates/appcast-linux-beta.xml", {200, appcastOffering("202612100800", "0.4.1-beta.1")});
  struct Case {
    std::optional<std::string> stored;
    std::string base;
    std::string expectedPath;
  };
  const std::string base = server.url("/updates").toStdString();
  const std::vector<Case> cases{
      {std::nullopt, base, "/updates/appcast-linux.xml"},
      {"beta", base, "/updates/appcast-linux-beta.xml"},
      {"nightly", base, "/updates/appcast-linux.xml"},
      {"beta", base + "/", "/updates/appcast-linux-beta.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("none") + " " + c.base);
    InMemoryPreferencesStore preferences;
    // With no stored value the key stays absent, so read() meets a missing entry and not an empty
    // text.
    if (c.stored) preferences.setString(DesktopUpdateTrackStore::kKey, *c.stored);
    const DesktopUpdateTrack track = DesktopUpdateTrackStore(preferences).read();
    auto updater = served(track, c.base);
    ASSERT_NE(updater, nullptr);
    // The server is shared by the four cases and its request list keeps growing, so a case is
    // judged by a growth of exactly one.
    const size_t before = server.requests().size();
    testing::await(updater->startAndCheckForUpdates());
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back(), QString::fromStdString(c.expectedPath));
    EXPECT_TRUE(updater->updateOffered());
    EXPECT_TRUE(shown.empty());  // the launch check only sets the offer
  }
  // Only the "nightly" case can have logged this, since the other cases store a known track or
  // none.
  const auto stranger = record("Stored update track is not a track this build knows; using stable.");
  ASSERT_TRUE(stranger.has_value());
  EXPECT_EQ(stranger->level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(*stranger->fields->find("stored"), LogValue("nightly"));
  const auto armed = record("Self-update armed.");
  ASSERT_TRUE(armed.has_value());
  // 21'600 seconds are six hours. The logged value and the interval the reader really holds are
  // both checked, so they cannot drift apart.
  EXPECT_EQ(*armed->fields->find("checkIntervalSeconds"), LogValue(21'600));
  EXPECT_EQ(*armed->fields->find("quitsForInstaller"), LogValue(false));
  EXPECT_EQ(feedBackend->scheduledInterval(), std::chrono::seconds(21'600));
}

// An empty base, a blank one and plain http to another host all count as no feed. The loopback
// addresses used by the other tests are accepted.
TEST_F(DesktopUpdaterTest, WithoutAFeedThereIsNoUpdater) {
  for (const std::string base : {"", "  ", "http://updates.example.org/updates"}) {
    // The factory answers with nullptr and not with an updater that never checks, so its callers
    // have to test the result.
    EXPECT_EQ(DesktopUpdater::forHost(recordingHook(), DesktopUpdateTrack::stable,
                                      [] { return std::make_shared<ScriptedBackend>(); }, base),
              nullptr);
  }
  const auto off = record("Self-update is off for this build.");
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->level, DiagnosticLogLevel::Info);
  EXPECT_EQ(*off->fields->find("reason"), LogValue("noFeedConfigured"));
  // Ties this test to a Linux host, as the appcast-linux file names do elsewhere.
  EXPECT_EQ(*off->fields->find("platform"), LogValue("linux"));
}

// Runs one user check per server answer, with a new updater each time. checkNow() is true in the
// failed cases too: it tells that the check was handed over, while the outcome in `shown` tells
// how it ended.
TEST_F(DesktopUpdaterTest, AUserCheckShowsWhatTheFeedSaid) {
  const std::string base = server.url("/updates").toStdString();
  struct Case {
    std::string name;
    LoopbackHttpServer::Response response;
    DesktopUpdateCheckOutcome::Kind kind;
    bool offered;
    bool recordedError;
  };
  // The 503 answer carries a valid newer offer on purpose, so the status alone has to make the
  // check fail. The oversize body is one byte past the limit and is made of spaces.
  const std::vector<Case> cases{
      {"newer", {200, appcastOffering("202612011200", "0.4.0")}, DesktopUpdateCheckOutcome::Kind::updateAvailable,
       true, false},
      {"equal", {200, appcastOffering(kBuildId, "0.3.18")}, DesktopUpdateCheckOutcome::Kind::upToDate, false, false},
      {"not found", {404, "gone"}, DesktopUpdateCheckOutcome::Kind::failed, false, true},
      {"server error", {503, appcastOffering("202612011200", "0.4.0")}, DesktopUpdateCheckOutcome::Kind::failed,
       false, true},
      {"oversize", {200, QByteArray(kDesktopUpdateFeedMaxBytes + 1, ' ')}, DesktopUpdateCheckOutcome::Kind::failed,
       false, true},
      {"oversize without a length",
       {200, QByteArray(kDesktopUpdateFeedMaxBytes + 1, ' '), {{"Content-Length", "10"}}},
       DesktopUpdateCheckOutcome::Kind::failed, false, true},
      {"malformed", {200, "<rss><channel><item>"}, DesktopUpdateCheckOutcome::Kind::failed, false, true},
      {"redirect off this computer",
       {302, "", {{"Location", "http://updates.example.org/updates/appcast-linux.xml"}}},
       DesktopUpdateCheckOutcome::Kind::failed, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/updates/appcast-linux.xml", c.response);
    // The list belongs to the fixture, so without this the second case would find two outcomes.
    shown.clear();
    auto updater = served(DesktopUpdateTrack::stable, base);
    const auto before = updaterRecords();
    // Counted and not merely looked up, because earlier cases leave the same message behind.
    // "equal" goes from 0 to 0, "not found" from 0 to 1 and "server error" from 1 to 2.
    const size_t errorsBefore =
        std::count_if(before.begin(), before.end(), [](const auto& r) { return r.first == "Update check failed."; });
    // User check: the background argument is left out, so the outcome is presented.
    EXPECT_TRUE(testing::await(updater->checkNow()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_EQ(shown[0].currentVersion, "0.3.18");
    EXPECT_EQ(updater->updateOffered(), c.offered);
    const auto records = updaterRecords();
    const size_t errors =
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.first == "Update check failed."; });
    EXPECT_EQ(errors, errorsBefore + (c.recordedError ? 1 : 0));
  }
  // The redirect was refused, not tried.
  bool sawRedirectRefusal = false;
  for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
    // The message is compared first, so the "error" field is only dereferenced on records of a
    // failed check, which carry one.
    if (entry.message == "Update check failed." &&
        entry.fields->find("error")->toText().find("redirected off https") != std::string::npos) {
      sawRedirectRefusal = true;
    }
  }
  EXPECT_TRUE(sawRedirectRefusal);
}

// The counterpart of the refused redirect: the target is another folder of the same loopback
// server. The first answer has no body, so the version and the page can only come from the second.
TEST_F(DesktopUpdaterTest, RedirectsWithinThisComputerAreFollowed) {
  server.set("/updates/appcast-linux.xml", {301, "", {{"Location", server.url("/mirror/appcast.xml").toUtf8()}}});
  server.set("/mirror/appcast.xml", {200, appcastOffering("202612011200", "0.4.0")});
  auto updater = served(DesktopUpdateTrack::stable, server.url("/updates").toStdString());
  EXPECT_TRUE(testing::await(updater->checkNow()));
  ASSERT_EQ(shown.size(), 1u);
  // Has to stop the test on failure, since the next lines dereference the optional item.
  ASSERT_TRUE(shown[0].item.has_value());
  EXPECT_EQ(shown[0].item->displayVersion, "0.4.0");
  EXPECT_EQ(shown[0].item->releasePage, "https://example.org/releases/0.4.0");
}

TEST_F(DesktopUpdaterTest, AFeedThatNeverAnswersTimesOut) {
  server.set("/updates/appcast-linux.xml", {200, {}, {}, true});
  // With the default limit this test would wait 30 seconds. A time-out ends as `failed`, the same
  // kind a 404 gives.
  auto updater = served(DesktopUpdateTrack::stable, server.url("/updates").toStdString(), std::chrono::milliseconds(300));
  EXPECT_TRUE(testing::await(updater->checkNow()));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, DesktopUpdateCheckOutcome::Kind::failed);
}

// The launch check alone would present nothing, so the single outcome proves that the running
// check took over the user's wish for an answer, and the single request proves that no second
// check was sent.
TEST_F(DesktopUpdaterTest, AUserCheckDuringTheLaunchCheckJoinsIt) {
  server.set("/updates/appcast-linux.xml", {200, appcastOffering("202612011200", "0.4.0")});
  auto updater = served(DesktopUpdateTrack::stable, server.url("/updates").toStdString());
  // Armed beforehand, so that what overlaps below is two checks and not two starts.
  ASSERT_TRUE(testing::await(updater->start()));
  // Both tasks are begun before either is awaited. Awaiting this one first would finish it, and
  // the user check would then have nothing to join.
  auto launch = updater->checkNow(true);
  auto user = updater->checkNow(false);
  EXPECT_TRUE(testing::await(std::move(launch)));
  EXPECT_TRUE(testing::await(std::move(user)));
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(shown.size(), 1u);  // the one check answers the user who asked
  EXPECT_EQ(shown[0].kind, DesktopUpdateCheckOutcome::Kind::updateAvailable);
}

// A check on an unarmed updater first sets the interval and the feed and only then checks.
// Comparing the whole call list pins that order.
TEST_F(DesktopUpdaterTest, AMenuCheckBeforeTheLaunchCheckArmsFirst) {
  auto updater = scripted();
  EXPECT_FALSE(updater->armed());
  EXPECT_TRUE(testing::await(updater->checkNow()));
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"interval 21600", "feed https://example.org/updates/appcast-linux.xml",
                                                       "check"}));
  EXPECT_TRUE(logged("Update check requested before the feed was armed. Re-arming."));
  // Armed now: the launch check goes straight to the framework.
  testing::await(updater->startAndCheckForUpdates());
  EXPECT_EQ(backend->calls.back(), "check background");
  // Still one listener after two checks; a second registration would deliver each framework
  // callback twice.
  EXPECT_EQ(backend->listeners.size(), 1u);
}

// While the first start waits at the gate, the second joins it, so both answer false after a
// single interval call. A failure is not remembered: the two later checks each start anew, which
// makes 1 + 1 + 1 = 3 interval calls.
TEST_F(DesktopUpdaterTest, StartsAreSharedAndAFailedStartIsTriedAgain) {
  auto updater = scripted();
  Completer<void> gate;
  backend->gate = gate.future();
  backend->refuseInterval = true;
  auto first = updater->start();
  auto second = updater->start();
  // The gate stays set but is completed from here on, so the later starts pass it without being
  // held.
  gate.complete();
  EXPECT_FALSE(testing::await(std::move(first)));
  EXPECT_FALSE(testing::await(std::move(second)));
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "interval 21600"), 1);
  EXPECT_FALSE(updater->armed());

  // The framework refusing again: the check is not handed over and the caller shows that it cannot check.
  EXPECT_FALSE(testing::await(updater->checkNow()));
  backend->refuseInterval = false;
  EXPECT_TRUE(testing::await(updater->checkNow()));
  EXPECT_TRUE(updater->armed());
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "interval 21600"), 3);
}

// Plays a framework's callbacks by hand. The text of a no-update answer is remembered, and an
// error with the same text directly after it is dropped; any further error is logged as a failed
// check.
TEST_F(DesktopUpdaterTest, TheAbortAfterANoUpdateAnswerIsIgnored) {
  auto updater = scripted();
  testing::await(updater->start());
  // Taken after start(), when the listener is registered; front() needs a non-empty list.
  AutoUpdaterListener& framework = *backend->listeners.front();
  // Attached before the first callback. The offer goes from false to true and back to false, which
  // gives the two signals expected below.
  QSignalSpy offers(updater.get(), &DesktopUpdateOfferSource::offerChanged);

  framework.onUpdaterUpdateAvailable({"202612011200", "0.4.0"});
  EXPECT_TRUE(updater->updateOffered());
  framework.onUpdaterUpdateNotAvailable({"You are up to date."});
  EXPECT_FALSE(updater->updateOffered());
  EXPECT_EQ(offers.count(), 2);

  framework.onUpdaterError({"You are up to date."});
  EXPECT_TRUE(logged("Ignoring the no-update abort that follows a completed check."));
  EXPECT_FALSE(logged("Update check failed."));

  // The detail is used once: the same message again is a real error, and so is one without a message.
  framework.onUpdaterError({"You are up to date."});
  // An error without a message is logged as "unknown updater error", so the record's "error" field
  // is filled all the same.
  framework.onUpdaterError({std::nullopt});
  // Gathered in log order. Had the first abort been logged as well, the list would hold three
  // entries and not two.
  std::vector<LogValue> errors;
  for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
    if (entry.message != "Update check failed.") continue;
    EXPECT_EQ(entry.level, DiagnosticLogLevel::Warning);
    EXPECT_EQ(*entry.fields->find("reason"), LogValue("updater_error"));
    errors.push_back(*entry.fields->find("error"));
  }
  EXPECT_EQ(errors, (std::vector<LogValue>{LogValue("You are up to date."), LogValue("unknown updater error")}));

  // This host's packages are installed by the package manager: the updater never quits for an installer.
  framework.onUpdaterBeforeQuitForUpdate({"202612011200", "0.4.0"});
  // Lets queued work run before the count is read, so a hook started through the event loop would
  // be noticed.
  testing::drainEvents();
  EXPECT_EQ(exitHookCalls, 0);
  EXPECT_FALSE(updater->quitsForInstaller());
}

// Takes one updater through a switch before arming, a switch to the current track, a refused one
// and an accepted one. Each step begins in the state the previous one left, so their order
// matters.
TEST_F(DesktopUpdaterTest, SwitchingTracks) {
  auto updater = scripted();
  // Before arming, the new feed is only remembered and used when the updater arms.
  EXPECT_EQ(testing::await(updater->setTrack(DesktopUpdateTrack::beta)), UpdateTrackChange::applied);
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_TRUE(logged("Update track selected before the updater armed."));
  testing::await(updater->start());
  EXPECT_EQ(backend->calls.back(), "feed https://example.org/updates/appcast-linux-beta.xml");

  // The track in use: nothing to do.
  const size_t calls = backend->calls.size();
  EXPECT_EQ(testing::await(updater->setTrack(DesktopUpdateTrack::beta)), UpdateTrackChange::applied);
  EXPECT_EQ(backend->calls.size(), calls);

  // A refused feed keeps the old track, feed and offer.
  backend->listeners.front()->onUpdaterUpdateAvailable({"202612100800", "0.4.1-beta.1"});
  backend->refuseFeeds = true;
  EXPECT_EQ(testing::await(updater->setTrack(DesktopUpdateTrack::stable)), UpdateTrackChange::refused);
  EXPECT_EQ(updater->track(), DesktopUpdateTrack::beta);
  EXPECT_EQ(updater->feedUrl(), "https://example.org/updates/appcast-linux-beta.xml");
  EXPECT_TRUE(updater->updateOffered());
  const auto failed = record("Failed to change update track; staying on the previous feed.");
  ASSERT_TRUE(failed.has_value());
  // The record names the track that was refused, not the one the updater stayed on.
  EXPECT_EQ(*failed->fields->find("attempted"), LogValue("stable"));

  // An accepted switch drops the offer of the other track.
  backend->refuseFeeds = false;
  EXPECT_EQ(testing::await(updater->setTrack(DesktopUpdateTrack::stable)), UpdateTrackChange::applied);
  EXPECT_EQ(updater->feedUrl(), "https://example.org/updates/appcast-linux.xml");
  EXPECT_FALSE(updater->updateOffered());
  EXPECT_TRUE(logged("Update track changed."));
}

// If the switch did not wait, the beta feed could be set first and then overwritten by the stable
// feed of the start still running.
TEST_F(DesktopUpdaterTest, ATrackSwitchWaitsForARunningStart) {
  auto updater = scripted();
  Completer<void> gate;
  backend->gate = gate.future();
  auto starting = updater->start();
  // Begun while the start is held at the gate, so the two really overlap.
  auto switching = updater->setTrack(DesktopUpdateTrack::beta);
  gate.complete();
  EXPECT_TRUE(testing::await(std::move(starting)));
  EXPECT_EQ(testing::await(std::move(switching)), UpdateTrackChange::applied);
  // Armed with the stable feed first, then switched: the framework ends on the beta feed.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"interval 21600", "feed https://example.org/updates/appcast-linux.xml",
                                                       "feed https://example.org/updates/appcast-linux-beta.xml"}));
}

// Covers the empty store, a write that is read back and a store that refuses. Nothing stored reads
// as stable.
TEST(DesktopUpdateTrackStoreTest, WritesAndRefusals) {
  testing::ScopedAppLogging logging;
  InMemoryPreferencesStore preferences;
  DesktopUpdateTrackStore store(preferences);
  EXPECT_EQ(store.read(), DesktopUpdateTrack::stable);
  EXPECT_TRUE(store.write(DesktopUpdateTrack::beta));
  // The stored form is the plain track name, the same text the feed test puts into the preferences
  // by hand.
  EXPECT_EQ(preferences.getString(DesktopUpdateTrackStore::kKey), "beta");
  EXPECT_EQ(store.read(), DesktopUpdateTrack::beta);

  // Refuses at setValue(), the single place this test relies on the track write passing through.
  class Refusing : public InMemoryPreferencesStore {
   public:
    bool setValue(std::string_view, PreferenceValue) override { return false; }
  } refusing;
  // A refused write answers false and logs a warning; it does not throw.
  EXPECT_FALSE(DesktopUpdateTrackStore(refusing).write(DesktopUpdateTrack::beta));
  bool warned = false;
  for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
    warned = warned || entry.message == "Could not persist the update track; it will revert at the next launch.";
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace quorvane::desktop
