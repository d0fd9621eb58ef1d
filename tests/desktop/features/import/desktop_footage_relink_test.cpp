// Relinking moved footage and recovering unavailable footage through the import queue, for a session of the
// library in a temporary data folder (QUORVANE_HOME), over the real link store, folder grants and footage
// resolver, with camera clips made by ffmpeg.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/paths/app_paths.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/video/session_video_panel_model.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/footage_folders.h"
#include "tests/support/log_fields.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using Coordinator = DesktopFootageImportCoordinator;
using session_video::DesktopVideoImportMode;
using session_video::SessionVideoSegment;
using testing::await;

constexpr const char* kPrompt = "Choose the folder that contains your clips";

class DesktopFootageRelinkTest : public testing::MediaClipsTest {
 protected:
  DesktopFootageRelinkTest() {
    session_.id = "session-1";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 10, 20);
    await(stores_.catalogue->saveSession(session_));
    Coordinator::Collaborators c;
    c.volumeStorage = folders_.storage;
    c.folderServiceFactory = [this] { return folders_.folderService(); };
    c.links = links_;
    c.resolveFootage = [this](SessionRecordingSummary session) -> QCoro::Task<SessionVideoResolution> {
      ++resolutions_;
      auto resolving = resolver_->resolveFor(std::move(session));
      co_return co_await std::move(resolving);
    };
    coordinator_ = std::make_unique<Coordinator>(std::move(c));
    QObject::connect(coordinator_.get(), &Coordinator::outcome,
                     [this](const DesktopImportOutcome& outcome) { outcomes_.push_back(outcome); });
  }

  ~DesktopFootageRelinkTest() override { await(stores_.database->close()); }

  // Grants a folder through the folder panel, as the member does.
  void grant(const fs::path& folder) {
    access_->resolutions["picked:" + folder.string()] = {folder.string(), std::nullopt};
    access_->pickedPath = folder.string();
    ASSERT_TRUE(await(coordinator_->chooseFolder(kPrompt)));
  }

  // A camera chapter pair recorded five minutes into the session.
  void recordChapterPair(const fs::path& card) {
    const std::int64_t start = session_.startedAt.millisecondsSinceEpoch() / 1000 + 300;
    testing::writeCameraClip(clips(), card, "GX010001.MP4", start);
    testing::writeCameraClip(clips(), card, "GX020001.MP4", start + 2);
  }

  void store(std::vector<SessionVideoSegment> segments) {
    const auto lease = await(links_->beginMutationLease(session_.storageKey()));
    await(links_->saveSegmentsWithToken(session_, std::move(segments), lease.token));
    await(links_->releaseMutationLease(lease));
  }
  std::vector<SessionVideoSegment> saved() { return await(links_->loadManifestSegments(session_)); }
  std::vector<std::string> savedPaths() {
    std::vector<std::string> paths;
    for (const auto& segment : saved()) paths.push_back(segment.localPath);
    return paths;
  }
  static SessionVideoSegment linkTo(const std::string& path, const std::string& groupId) {
    SessionVideoSegment segment;
    segment.localPath = path;
    segment.groupId = groupId;
    segment.sourceFileName = fs::path(path).filename().string();
    segment.sessionEndMs = 2000;
    return segment;
  }

  // Scans the last granted folder and imports everything it offers.
  bool scanAndImport(DesktopVideoImportMode mode, bool replaceMissing = false) {
    await(coordinator_->scan(session_));
    const auto matches = coordinator_->matchesFor(session_.id);
    if (matches.empty()) return false;
    Coordinator::ChosenFootage chosen{session_, matches, {}, mode};
    chosen.replaceMissing = replaceMissing;
    return await(coordinator_->import(chosen));
  }

  // Queues a job on the session that runs until `unblock` completes.
  SharedFuture<bool> holdSession(Completer<void> unblock) {
    return coordinator_->enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr, {session_},
                                 [unblock](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                   auto waiting = unblock.future().wait();
                                   co_await std::move(waiting);
                                   co_return Coordinator::JobResult{};
                                 });
  }

  std::size_t logged(std::string_view message) { return logging_.recordsOf("desktop.import", message).size(); }

  testing::ScopedAppLogging logging_;
  testing::TempHome home_;
  DesktopSessionStores stores_ =
      await(DesktopSessionStores::open(applicationSupportDirectory(), std::make_shared<InMemoryPreferencesStore>()));
  testing::FootageFolders folders_{applicationSupportDirectory(), stores_.cleanupGuard, stores_.videoOperations};
  fs::path root_ = folders_.root;
  std::shared_ptr<testing::ScriptedFolderAccess> access_ = folders_.access;
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links_ = folders_.links;
  std::shared_ptr<LinkStoreSessionVideoClipResolver> resolver_ = folders_.clipResolver();
  SessionRecordingSummary session_;
  int resolutions_ = 0;
  std::vector<DesktopImportOutcome> outcomes_;
  std::unique_ptr<Coordinator> coordinator_;
};

// Each link is pointed at its new path once: a second link to a path already taken and a managed copy stay
// as they were, and a link without a recording keeps being grouped under its old path.
TEST_F(DesktopFootageRelinkTest, ARelinkSaveTakesEachNewPathOnceAndLeavesManagedCopies) {
  const std::string managed = (root_ / "sessions" / session_.storageKey() / "video" / "M.MP4").string();
  store({linkTo("/gone/A.MP4", ""), linkTo("/gone/B.MP4", "b"), linkTo(managed, "m")});

  EXPECT_EQ(await(coordinator_->relinkMovedFootage(session_, {})), 0);
  EXPECT_EQ(await(coordinator_->relinkMovedFootage(
                session_, {{"/gone/A.MP4", "/new/A.MP4"}, {"/gone/B.MP4", "/new/A.MP4"}, {managed, "/new/M.MP4"}})),
            1);
  const auto links = saved();
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].localPath, "/new/A.MP4");
  EXPECT_EQ(links[0].groupId, "/gone/A.MP4");
  EXPECT_EQ(links[1].localPath, "/gone/B.MP4");
  EXPECT_EQ(links[2].localPath, managed);
  const auto records = logging_.recordsOf("desktop.import", "Relinked footage where it lies now.");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(records[0], "relinked"), LogValue(std::int64_t{1}));
  EXPECT_EQ(testing::logFieldOf(records[0], "skipped"), LogValue(std::int64_t{2}));
  EXPECT_EQ(testing::logFieldOf(records[0], "operation"), LogValue("moved"));
}

// A relink waits for the import that holds the session (it is left for the next load); callers at the same
// time share one save; a job of the session starts only after the save in flight; and a save that fails
// gives nothing, is logged and leaves the session open to the next save.
TEST_F(DesktopFootageRelinkTest, RelinksGiveWayToImportsAndShareOneSave) {
  store({linkTo("/gone/A.MP4", "a")});
  const std::map<std::string, std::string> moved{{"/gone/A.MP4", "/new/A.MP4"}};

  Completer<void> unblock;
  const auto holding = holdSession(unblock);
  EXPECT_EQ(await(coordinator_->relinkMovedFootage(session_, moved)), 0);
  EXPECT_EQ(savedPaths(), std::vector<std::string>{"/gone/A.MP4"});
  EXPECT_EQ(logged("Moved footage left for after the import holding its session."), 1u);
  unblock.complete();
  EXPECT_TRUE(await(holding.wait()));

  // Two callers and a job queued while the save runs: one save, and the job sees its result.
  auto first = coordinator_->relinkMovedFootage(session_, moved);
  auto second = coordinator_->relinkMovedFootage(session_, moved);
  std::vector<std::string> seenByJob;
  const auto after = coordinator_->enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr,
                                           {session_}, [&](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                             seenByJob = savedPaths();
                                             co_return Coordinator::JobResult{};
                                           });
  EXPECT_EQ(await(std::move(first)), 1);
  EXPECT_EQ(await(std::move(second)), 1);
  EXPECT_TRUE(await(after.wait()));
  EXPECT_EQ(seenByJob, std::vector<std::string>{"/new/A.MP4"});
  EXPECT_EQ(logged("Relinked footage where it lies now."), 1u);

  // While a clean-up holds the session's videos no link can be written.
  ASSERT_TRUE(folders_.guard->reserveCleanup(session_.storageKey(), "cleanup-1", 0));
  const std::map<std::string, std::string> back{{"/new/A.MP4", "/again/A.MP4"}};
  EXPECT_EQ(await(coordinator_->relinkMovedFootage(session_, back)), 0);
  EXPECT_EQ(logged("Could not save footage found at a new path."), 1u);
  folders_.guard->releaseCleanupReservation(session_.storageKey(), "cleanup-1");
  EXPECT_EQ(await(coordinator_->relinkMovedFootage(session_, back)), 1);
  EXPECT_EQ(savedPaths(), std::vector<std::string>{"/again/A.MP4"});
}

// When every linked clip is gone, a scan of other footage offers to replace it: confirmed, the new footage
// takes the place of the dead links; not confirmed, it is added beside them.
TEST_F(DesktopFootageRelinkTest, FootageThatIsGoneIsReplacedOnlyWhenConfirmed) {
  const fs::path card = folders_.place("CARD A");
  recordChapterPair(card);
  const fs::path gone = folders_.place("OLD CARD") / "GX010009.MP4";
  fs::create_directories(gone.parent_path());
  for (const bool confirmed : {true, false}) {
    SessionVideoSegment dead = linkTo(gone.string(), "old");
    dead.fileSizeBytes = 1234;
    store({dead});
    grant(card);
    await(coordinator_->scan(session_));
    const auto matches = coordinator_->matchesFor(session_.id);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(coordinator_->reviewFootageRecovery(session_.id, matches), DesktopFootageRecoveryKind::replace);
    EXPECT_FALSE(coordinator_->reviewFootageRecovery(session_.id, {}));
    Coordinator::ChosenFootage chosen{session_, matches, {}, DesktopVideoImportMode::useInPlace};
    chosen.replaceMissing = confirmed;
    EXPECT_TRUE(await(coordinator_->import(chosen)));
    const auto paths = savedPaths();
    const std::vector<std::string> added{(card / "DCIM" / "100GOPRO" / "GX010001.MP4").string(),
                                         (card / "DCIM" / "100GOPRO" / "GX020001.MP4").string()};
    std::vector<std::string> expected = added;
    if (!confirmed) expected.insert(expected.begin(), gone.string());
    EXPECT_EQ(paths, expected) << (confirmed ? "confirmed" : "not confirmed");
  }
}

// End to end: a card is granted, scanned and linked in place; its clips move to another folder on the card
// and the next scan relinks them; then the card is copied into a deep backup folder that no search reaches,
// and a scan of that folder repairs the dead links with the same files and copies them into the session.
TEST_F(DesktopFootageRelinkTest, MovedFootageIsFoundAgainAndUnavailableFootageIsRecovered) {
  const fs::path card = folders_.place("CARD A");
  recordChapterPair(card);
  grant(card);
  ASSERT_TRUE(scanAndImport(DesktopVideoImportMode::useInPlace));
  const fs::path first = card / "DCIM" / "100GOPRO";
  EXPECT_EQ(savedPaths(), (std::vector<std::string>{(first / "GX010001.MP4").string(),
                                                    (first / "GX020001.MP4").string()}));
  const std::string groupId = saved().front().groupId;

  // Moved within the card: the scan's footage check relinks both, and nothing is left to offer.
  const fs::path moved = card / "DCIM" / "101GOPRO";
  fs::rename(first, moved);
  coordinator_->forgetFootageSearch();
  await(coordinator_->scan(session_));
  EXPECT_TRUE(coordinator_->scannedFor(session_.id));
  EXPECT_TRUE(coordinator_->matchesFor(session_.id).empty());
  EXPECT_FALSE(coordinator_->reviewFootageRecovery(session_.id, {}));
  EXPECT_EQ(savedPaths(), (std::vector<std::string>{(moved / "GX010001.MP4").string(),
                                                    (moved / "GX020001.MP4").string()}));
  EXPECT_EQ(saved().front().groupId, groupId);
  EXPECT_EQ(await(resolver_->resolveFor(session_)).clips.size(), 2u);

  // Out of every search's reach: the links are dead until a scan of the backup offers the same files.
  const fs::path backup = folders_.place("Backup");
  const fs::path deep = backup / "2024" / "May" / "day one";
  fs::create_directories(deep);
  fs::rename(card, deep / "CARD A");
  const auto resolution = await(resolver_->resolveFor(session_));
  EXPECT_TRUE(resolution.clips.empty());
  EXPECT_EQ(resolution.unavailablePaths.size(), 2u);
  EXPECT_TRUE(resolution.foundElsewhere.empty());

  grant(backup);
  await(coordinator_->scan(session_));
  const auto matches = coordinator_->matchesFor(session_.id);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].segments.size(), 2u);
  EXPECT_EQ(coordinator_->reviewFootageRecovery(session_.id, matches), DesktopFootageRecoveryKind::relink);
  EXPECT_TRUE(await(coordinator_->import({session_, matches, {}, DesktopVideoImportMode::copyToQuorvane})));

  ASSERT_FALSE(outcomes_.empty());
  EXPECT_EQ(outcomes_.back().kind, DesktopImportOutcomeKind::completed);
  const auto nothingLeft = logging_.recordsOf("desktop.import", "Footage already linked; nothing left to import.");
  ASSERT_EQ(nothingLeft.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(nothingLeft[0], "relinkedInPlace"), LogValue(std::int64_t{2}));
  const auto links = saved();
  ASSERT_EQ(links.size(), 2u);
  const fs::path sessionFolder = root_ / "sessions" / session_.storageKey();
  for (const auto& link : links) {
    EXPECT_TRUE(link.localPath.starts_with(sessionFolder.string())) << link.localPath;
    EXPECT_TRUE(fs::exists(link.localPath)) << link.localPath;
    EXPECT_EQ(link.groupId, groupId);
  }
  EXPECT_EQ(await(resolver_->resolveFor(session_)).clips.size(), 2u);
}

// A day scan checks each session's footage as a single scan does: the session whose card was moved out of
// every search's reach gets its dead links relinked to the same files in the scanned folder by the day
// import, while the day's other session is left alone.
TEST_F(DesktopFootageRelinkTest, ADayImportRelinksASessionWhoseFootageMoved) {
  const fs::path card = folders_.place("CARD A");
  recordChapterPair(card);
  grant(card);
  ASSERT_TRUE(scanAndImport(DesktopVideoImportMode::useInPlace));
  const std::string groupId = saved().front().groupId;
  SessionRecordingSummary later;
  later.id = "session-2";
  later.startedAt = DateTime::utc(2024, 5, 1, 14);
  later.stoppedAt = DateTime::utc(2024, 5, 1, 14, 20);
  await(stores_.catalogue->saveSession(later));

  const fs::path backup = folders_.place("Backup");
  const fs::path deep = backup / "2024" / "May" / "day one";
  fs::create_directories(deep);
  fs::rename(card, deep / "CARD A");
  coordinator_->forgetFootageSearch();
  grant(backup);
  await(coordinator_->scanDay({session_, later}, DesktopImportSource::folder));

  // The short chapters cover too little of the session to be chosen without asking: the member picks them.
  ASSERT_TRUE(coordinator_->day());
  ASSERT_EQ(coordinator_->day()->entries.size(), 2u);
  const auto offered = coordinator_->day()->entries[0].matches;
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].segments.size(), 2u);
  coordinator_->chooseDayMatches(session_.id, offered);
  EXPECT_EQ(coordinator_->dayFootageRecovery(session_.id, offered), DesktopFootageRecoveryKind::relink);
  EXPECT_FALSE(coordinator_->dayFootageRecovery(session_.id, {}));
  EXPECT_FALSE(coordinator_->dayFootageRecovery(later.id, offered));
  EXPECT_FALSE(coordinator_->dayOffersReplacement());

  await(coordinator_->importDay(DesktopVideoImportMode::useInPlace, nullptr, false));
  const auto nothingLeft = logging_.recordsOf("desktop.import", "Footage already linked; nothing left to import.");
  ASSERT_EQ(nothingLeft.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(nothingLeft[0], "relinkedInPlace"), LogValue(std::int64_t{2}));
  const fs::path found = deep / "CARD A" / "DCIM" / "100GOPRO";
  EXPECT_EQ(savedPaths(), (std::vector<std::string>{(found / "GX010001.MP4").string(),
                                                    (found / "GX020001.MP4").string()}));
  for (const auto& link : saved()) EXPECT_EQ(link.groupId, groupId);
  EXPECT_EQ(await(resolver_->resolveFor(session_)).clips.size(), 2u);
  EXPECT_TRUE(await(links_->loadManifestSegments(later)).empty());
}

// The session video panel follows the queue as its import service: loading a session whose clips moved on
// the card relinks them through the queue, except while an import holds the session.
TEST_F(DesktopFootageRelinkTest, TheSessionVideoPanelRelinksMovedFootageThroughTheQueue) {
  const fs::path card = folders_.place("CARD A");
  recordChapterPair(card);
  grant(card);
  ASSERT_TRUE(scanAndImport(DesktopVideoImportMode::useInPlace));
  const fs::path moved = card / "DCIM" / "101GOPRO";
  fs::rename(card / "DCIM" / "100GOPRO", moved);
  coordinator_->forgetFootageSearch();

  const auto load = [&] {
    SessionVideoPanelModel::Inputs inputs;
    inputs.summary = session_;
    inputs.clipResolver = resolver_;
    inputs.sessionImport = coordinator_.get();
    SessionVideoPanelModel::Screen screen;
    screen.stage = [] { return static_cast<SessionVideoPanelStage*>(nullptr); };
    screen.stageIsPlayingOrAboutTo = [] { return false; };
    auto model = SessionVideoPanelModel::create(std::move(inputs), std::move(screen));
    EXPECT_TRUE(testing::runLoopUntil([&] { return !model->loading(); }, std::chrono::seconds(10)));
    const std::size_t clips = model->clips().size();
    model->dispose();
    return clips;
  };

  Completer<void> unblock;
  const auto holding = holdSession(unblock);
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(savedPaths().front(), (card / "DCIM" / "100GOPRO" / "GX010001.MP4").string());
  unblock.complete();
  EXPECT_TRUE(await(holding.wait()));

  EXPECT_EQ(load(), 2u);
  EXPECT_EQ(savedPaths(), (std::vector<std::string>{(moved / "GX010001.MP4").string(),
                                                    (moved / "GX020001.MP4").string()}));
}

}  // namespace
}  // namespace quorvane::desktop
