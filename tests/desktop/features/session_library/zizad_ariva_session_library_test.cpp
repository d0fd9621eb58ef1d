#include "desktop/features/session_library/zizad_ariva_session_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/database/state_error.h"
#include "core/platform/text/uri_component.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/library_session.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"
#include "core/platform/async/completer.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

using quorvane::testing::librarySession;

std::exception_ptr pullFailure() {
  return std::make_exception_ptr(cloud::CloudException("document_store", "internal", "pull failed"));
}

// A library over a temporary data folder with a fake account; each test opens it through its first call.
class SessionLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { library_ = makeLibrary(); }
  void TearDown() override {
    if (library_ && !library_->isClosed()) await(library_->close());
  }
  std::shared_ptr<ZizadArivaSessionLibrary> makeLibrary() {
    return std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home_.path(), std::make_shared<InMemoryPreferencesStore>(), auth_, nullptr, nullptr, nullptr});
  }
  std::size_t logged(std::string_view message) { return logging_.recordsOf("desktop.sessions.store", message).size(); }
  std::shared_ptr<SyncingSessionRecordingRepository> repository() { return await(library_->openStores()).sessions; }
  // Lets started work reach its next wait: the database worker runs jobs in order, so a read queued behind
  // them waits for them, and the loop turns after it deliver their continuations.
  void settle() {
    for (int round = 0; round < 10; ++round) {
      drainEvents();
      await(library_->currentStores().catalogue->loadSessions());
      drainEvents();
    }
  }

  testing::TempHome home_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::FakeAuthRepository> auth_ = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<ZizadArivaSessionLibrary> library_;
};

TEST_F(SessionLibraryTest, EarlyCallsShareOneOpening) {
  auto first = library_->loadSessions();
  auto second = library_->loadSessionByStorageKey("missing");
  EXPECT_TRUE(await(std::move(first)).empty());
  EXPECT_FALSE(await(std::move(second)));
  EXPECT_EQ(logged("Local-first session mirror opened."), 1u);
}

TEST_F(SessionLibraryTest, QuitDuringTheOpeningFailsEveryWaiter) {
  auto loading = library_->loadSessions();
  auto reading = library_->loadSessionByStorageKey("k");
  await(library_->closeForQuit());
  EXPECT_THROW(await(std::move(loading)), SessionStoreClosedForQuit);
  EXPECT_THROW(await(std::move(reading)), SessionStoreClosedForQuit);
  EXPECT_FALSE(await(library_->refreshFromCloud()));
  EXPECT_FALSE(await(library_->confirmComplete()));
  EXPECT_THROW(await(library_->deleteSession(librarySession("s"))), SessionStoreClosedForQuit);
  EXPECT_EQ(logged("Local-first session mirror opened."), 0u);
  EXPECT_EQ(logged("Session store closed for quit."), 1u);
}

TEST_F(SessionLibraryTest, AnEmptyListAfterThisAccountsFailedPullRaisesThatFailure) {
  auth_->signIn("A");
  EXPECT_TRUE(await(library_->loadSessions()).empty());
  int changes = 0;
  QObject::connect(library_.get(), &ZizadArivaSessionLibrary::changes, [&] { ++changes; });
  library_->recordCloudPullOutcome(nullptr);  // a pull that went through with nothing failed before
  EXPECT_EQ(changes, 0);  // changes nothing listed: what it stored announced itself

  library_->recordCloudPullOutcome(pullFailure());
  EXPECT_EQ(changes, 1);  // the outcome is announced at once
  EXPECT_THROW(await(library_->loadSessions()), cloud::CloudException);
  EXPECT_FALSE(await(library_->refreshFromCloud()));  // the failure is this account's: not reached

  auth_->signIn("B");  // another account's failure says nothing about this one's library
  drainEvents();
  EXPECT_TRUE(await(library_->loadSessions()).empty());

  auth_->signIn("A");
  drainEvents();
  const int before = changes;
  library_->recordCloudPullOutcome(nullptr);  // a later pull went through
  EXPECT_EQ(changes, before + 1);
  EXPECT_TRUE(await(library_->loadSessions()).empty());
}

// A pull a quit cut short says nothing of the cloud: a failure shown before stays, and none is shown for it.
TEST_F(SessionLibraryTest, APullCutShortByAQuitNeitherClearsNorShowsAFailure) {
  auth_->signIn("A");
  EXPECT_TRUE(await(library_->loadSessions()).empty());
  int changes = 0;
  QObject::connect(library_.get(), &ZizadArivaSessionLibrary::changes, [&] { ++changes; });
  const auto cutShort = std::make_exception_ptr(CloudPullCutShort());

  library_->recordCloudPullOutcome(cutShort);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(await(library_->loadSessions()).empty());
  EXPECT_EQ(logged("Cloud session pull failed; the cached list is all this can show."), 0u);

  library_->recordCloudPullOutcome(pullFailure());
  library_->recordCloudPullOutcome(cutShort);
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(await(library_->loadSessions()), cloud::CloudException);
}

TEST_F(SessionLibraryTest, OtherAccountsCopiesAreLeftOutOfTheListButNotOutOfTheImportCheck) {
  await(repository()->saveImportedSession(librarySession("mine")));
  auto others = librarySession("theirs");
  others.firebaseSaveState = SessionFirebaseSaveState::saved;  // a cloud copy with no owner here
  await(library_->currentStores().catalogue->saveSession(others));

  const auto listed = await(library_->loadSessions());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "mine");
  EXPECT_FALSE(await(library_->loadSessionByStorageKey("theirs")));
  EXPECT_EQ(await(library_->importSink()->loadSessions()).size(), 2u);
}

TEST_F(SessionLibraryTest, ConfirmCompleteAnswersAtOnceWithoutARunningPass) {
  EXPECT_FALSE(await(library_->confirmComplete()));  // signed out
  auth_->signIn("A");
  drainEvents();
  EXPECT_FALSE(await(library_->confirmComplete()));
  EXPECT_EQ(logged("Session list not confirmed complete; all-time claims withheld."), 1u);
}

TEST_F(SessionLibraryTest, ConfirmCompleteWaitsForTheRunningPassAtMostThirtySeconds) {
  auto clock = std::make_shared<testing::VirtualClock>();
  Clock::install(clock);
  auto passEnd = std::make_shared<Completer<void>>();
  auto held = std::make_shared<bool>(true);
  repository()->setSyncBody([passEnd, held](bool) -> QCoro::Task<void> {
    if (*held) co_await passEnd->future().wait();
  });
  auth_->signIn("A");
  await(library_->loadSessions());  // signed in without a complete pull: a pass with the pull starts
  drainEvents();
  ASSERT_TRUE(repository()->isSyncing());

  bool answered = false;
  auto confirming = [](ZizadArivaSessionLibrary& library, bool* answered) -> QCoro::Task<bool> {
    const bool complete = co_await library.confirmComplete();
    *answered = true;
    co_return complete;
  }(*library_, &answered);
  settle();
  EXPECT_FALSE(answered);  // waits for the pass to end
  *held = false;
  passEnd->complete();
  EXPECT_FALSE(await(std::move(confirming)));  // this pass body pulls nothing

  // A pass that never ends is waited for 30 s, then the answer is read as it stands.
  auto never = std::make_shared<Completer<void>>();
  repository()->setSyncBody([never](bool) -> QCoro::Task<void> { co_await never->future().wait(); });
  await(repository()->loadSessions());
  drainEvents();
  answered = false;
  auto waiting = [](ZizadArivaSessionLibrary& library, bool* answered) -> QCoro::Task<bool> {
    const bool complete = co_await library.confirmComplete();
    *answered = true;
    co_return complete;
  }(*library_, &answered);
  settle();
  EXPECT_FALSE(answered);
  clock->advance(ZizadArivaSessionLibrary::kConfirmCompleteWait);
  EXPECT_FALSE(await(std::move(waiting)));
  repository()->beginShutdown();
  never->complete();
  drainEvents();
  Clock::install(nullptr);
}

TEST_F(SessionLibraryTest, AVideoOffsetSaveTakesOnlyTheOffsetFieldsFromTheCaller) {
  auto stored = librarySession("s1");
  stored.notes = "kept";
  await(repository()->saveImportedSession(stored));
  auto stale = librarySession("s1");
  stale.videoTelemetryOffsetMs = 1250;
  stale.videoAlignmentFootageId = "clip";
  const auto& gate = library_->currentStores().videoOperations;
  await(library_->saveVideoSyncOffset(stale, gate->issueMutationToken("s1")));
  const auto saved = await(library_->loadSessionByStorageKey("s1"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->videoTelemetryOffsetMs, 1250);
  EXPECT_EQ(saved->videoAlignmentFootageId, "clip");
  EXPECT_EQ(saved->notes, "kept");
}

TEST_F(SessionLibraryTest, DeletionLogsTheRequestAndTheRefusal) {
  await(repository()->saveImportedSession(librarySession("s1")));
  auto cloudSaved = librarySession("s2");
  cloudSaved.firebaseSaveState = SessionFirebaseSaveState::saved;
  await(library_->currentStores().catalogue->saveSession(cloudSaved));

  await(library_->deleteSession(librarySession("s1")));
  EXPECT_EQ(logged("Session deletion accepted."), 1u);
  EXPECT_THROW(await(library_->deleteSession(cloudSaved)), db::StateError);
  EXPECT_EQ(logged("Session deletion requested."), 2u);
  EXPECT_EQ(logged("Session deletion was refused."), 1u);
}

// Entries left in deleting_sessions/ by an earlier run: thrown away unless their session's row survived.
TEST(SessionLibraryOpening, DeletionLeftoversOfSurvivingRowsAreKept) {
  testing::TempHome home;
  testing::ScopedAppLogging logging;
  const auto config = [&] {
    return ZizadArivaSessionLibrary::Config{home.path(), std::make_shared<InMemoryPreferencesStore>(), nullptr,
                                            nullptr, nullptr, nullptr};
  };
  {
    ZizadArivaSessionLibrary library(config());
    auto stores = await(library.openStores());
    await(stores.sessions->saveImportedSession(librarySession("back")));
    await(stores.sessions->saveImportedSession(librarySession("both")));
    await(library.close());
  }
  namespace fs = std::filesystem;
  const fs::path deleting = home.path() / "deleting_sessions";
  const auto leftover = [&](const std::string& key, const std::string& file) {
    const fs::path entry = deleting / (encodeUriComponent(key) + "-1700000000000000");
    fs::create_directories(entry);
    std::ofstream(entry / file) << "x";
    return entry;
  };
  fs::remove_all(home.path() / "sessions" / "back");
  leftover("back", "gps.csv");  // row exists, folder gone: moved back
  fs::create_directories(home.path() / "sessions" / "both");
  const auto stuck = leftover("both", "gps.csv");  // row and folder exist: kept
  const auto gone = leftover("deleted", "gps.csv");  // no row: cleared
  fs::create_directory_symlink(home.path() / "sessions" / "both", deleting / "link-1");

  ZizadArivaSessionLibrary library(config());
  EXPECT_EQ(await(library.loadSessions()).size(), 2u);
  EXPECT_TRUE(fs::exists(home.path() / "sessions" / "back" / "gps.csv"));
  EXPECT_TRUE(fs::exists(stuck / "gps.csv"));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(fs::symlink_status(deleting / "link-1")));
  EXPECT_TRUE(fs::exists(home.path() / "sessions" / "both"));  // the link was removed, not followed
  const auto records = logging.recordsOf("desktop.sessions.mirror", "Cleared deleted sessions left from an earlier run.");
  await(library.close());
}

// ---- playback source and import sink ----

TEST(RestoringPlaybackDataSource, RestoreKeysFollowTheStreams) {
  auto session = librarySession("s1");
  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.storagePath = "users/A/gps.csv";
  gps.checksumSha256 = "abc";
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  session.telemetryStreams = {obd, gps};
  const std::string key = RestoringPlaybackDataSource::restoreKey(session);
  EXPECT_EQ(key, std::string("s1") + '\0' + "gps:users/A/gps.csv:abc|obd::");
  gps.checksumSha256 = "def";
  session.telemetryStreams = {obd, gps};
  EXPECT_NE(RestoringPlaybackDataSource::restoreKey(session), key);
  session.localKey = "local";
  EXPECT_EQ(RestoringPlaybackDataSource::restoreKey(session).substr(0, 6), std::string("local") + '\0');
}

TEST(RestoringPlaybackDataSource, DataPathsComeFromTheMatchingLocalStreams) {
  auto session = librarySession("s1");
  session.obdDataPath = "old/obd.csv";
  session.gpsDataPath = "old/gps.csv";
  session.gpsDeviceStatusDataPath = "old/status.csv";
  EXPECT_EQ(RestoringPlaybackDataSource::withLocalStreamPaths(session).gpsDataPath, "old/gps.csv");

  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.localPath = "sessions/s1/gps.csv";
  SessionTelemetryStreamSummary status;
  status.streamId = "gps_device_status";
  SessionTelemetryStreamSummary heart;
  heart.streamId = "heart_rate";
  heart.localPath = "sessions/s1/hr.csv";
  session.telemetryStreams = {gps, status, heart};
  const auto restored = RestoringPlaybackDataSource::withLocalStreamPaths(session);
  EXPECT_EQ(restored.gpsDataPath, "sessions/s1/gps.csv");
  EXPECT_EQ(restored.gpsDeviceStatusDataPath, std::nullopt);  // the stream has no local file yet
  EXPECT_EQ(restored.obdDataPath, "old/obd.csv");              // no OBD stream: kept
}

TEST_F(SessionLibraryTest, ARecordStillMissingCloudTelemetryIsNotCached) {
  auto source = library_->playbackDataSource();
  auto cloudOnly = librarySession("c1");
  cloudOnly.firebaseSaveState = SessionFirebaseSaveState::saved;
  cloudOnly.cloudTelemetryPendingDownload = true;
  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.deviceType = "gps";
  gps.format = "csv";
  gps.storagePath = "users/A/gps.csv";
  cloudOnly.telemetryStreams = {gps};
  // Signed out nothing is downloaded: the read goes on with what is here and caches nothing.
  EXPECT_TRUE(await(source->loadGpsSamples(cloudOnly))->empty());
  EXPECT_EQ(source->cachedRestoreCount(), 0u);
  EXPECT_TRUE(await(source->loadGpsSamples(librarySession("local")))->empty());
  EXPECT_EQ(source->cachedRestoreCount(), 1u);
  EXPECT_FALSE(await(source->findVideoFilePath(cloudOnly)));
  // A computation over the session restores it once and runs over the streams the folders hold.
  const auto rows = await(source->computeOver<std::size_t>(
      librarySession("local"), [](const session::LoadedSession& loaded) { return loaded.gpsRows->size(); }));
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(source->cachedRestoreCount(), 1u);
}

TEST_F(SessionLibraryTest, ASampleWriterAskedForAfterCloseFails) {
  auto sink = library_->importSink();
  EXPECT_NE(await(sink->openGpsSampleWriter("s1")), nullptr);
  await(library_->close());
  try {
    await(sink->openGpsSampleWriter("s2"));
    ADD_FAILURE();
  } catch (const db::StateError& error) {
    EXPECT_NE(std::string(error.what()).find("The session store closed during an import."), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST_F(SessionLibraryTest, AReadOnItsWayWhenTheLibraryClosesFailsRatherThanReachingIntoClosedStores) {
  for (const bool forQuit : {false, true}) {
    if (library_->isClosed()) library_ = makeLibrary();
    await(repository()->saveImportedSession(librarySession("s")));
    auto reading = library_->playbackDataSource()->loadGpsSamples(librarySession("s"));
    await(forQuit ? library_->closeForQuit() : library_->close());
    if (forQuit) {
      EXPECT_THROW(await(std::move(reading)), SessionStoreClosedForQuit);
    } else {
      EXPECT_THROW(await(std::move(reading)), std::exception);
    }
  }
  // A reader that holds the source past the library's end (a page's load still on its way as the window goes)
  // is told the library is closed, whatever it reads.
  library_ = makeLibrary();
  await(repository()->saveImportedSession(librarySession("s")));
  auto source = library_->playbackDataSource();
  await(library_->close());
  library_.reset();
  EXPECT_THROW(await(source->loadGpsSamples(librarySession("s"))), db::StateError);
  EXPECT_THROW(await(source->loadObdSamples(librarySession("s"))), db::StateError);
}

}  // namespace
}  // namespace quorvane::desktop
