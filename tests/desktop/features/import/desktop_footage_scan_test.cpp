/*
 * Runs folder scans, camera scans and imports through the coordinator, with clip files written to
 * temporary folders and a camera made of callbacks. The fixture's callbacks read its own fields,
 * so a test sets a field, runs a scan or an import to its end with `await`, and then asks the
 * coordinator about the session by its id. A scan leaves a review (matches, an error, or neither)
 * and an import takes its choice from that review. Saved links are read back from the link store,
 * camera downloads from `downloads_`, and finished jobs from `outcomes_`, which the coordinator's
 * signal fills.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <filesystem>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "tests/support/footage_folders.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_folder_access.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using Coordinator = DesktopFootageImportCoordinator;
using session_video::VideoImportMatch;
using testing::await;

// Answers every decode with the path it was asked for, so a test sees which file the poster came from.
class EchoPosterDecoder final : public PosterFrameDecoder {
 public:
  QCoro::Task<PosterFrameBytes> decode(std::string path, int) override {
    co_return std::vector<std::uint8_t>(path.begin(), path.end());
  }
};

// A missing poster becomes an empty string, so a comparison fails with readable text instead of
// reading an empty value.
std::string text(const PosterFrameBytes& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : ""; }

// The callbacks given to the coordinator capture `this`. `coordinator_` is declared last and
// therefore destroyed first, while the fields its callbacks and its signal handler use still
// exist.
class DesktopFootageScanTest : public testing::MediaClipsTest {
 protected:
  DesktopFootageScanTest() {
    session_ = sessionAt("session-1", 10);
    // Both cards get an entry that maps "picked:" plus the path back to the path itself, so a test
    // switches cards by setting `pickedPath` alone.
    for (const auto& card : {cardA_, cardB_}) {
      access_->resolutions["picked:" + card.string()] = {card.string(), std::nullopt};
    }
    fs::create_directories(root_);
    Coordinator::Collaborators c;
    c.volumeStorage = storage_;
    c.folderServiceFactory = [this] { return folders_.folderService(); };
    // Only the address matters here: the int is never read, but the same pointer is passed to
    // `enqueue` below, so a queued camera job and a camera scan name the same camera.
    c.goPro = &goPro_;
    c.loadGoProMatches = [this](SessionRecordingSummary, session_video::VideoImportProgressCallback)
        -> QCoro::Task<std::vector<VideoImportMatch>> {
      // Counted before the missing-camera throw, so a scan that fails this way counts too. A count
      // of 0 means the coordinator never asked the camera.
      ++goProScans_;
      if (goProMissing_) throw session_video::UsbCameraNotFoundException();
      std::vector<VideoImportMatch> matches = goProMatches_;
      co_return matches;
    };
    // Scripted linked clips when a test gives some, else the session's saved links.
    c.linkedFootage = [this](SessionRecordingSummary session)
        -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
      // An empty `linked_` does not mean "no links": it hands the question to the store, which has
      // none until an import saves some.
      if (!linked_.empty()) {
        std::vector<session_video::SessionVideoSegment> scripted = linked_;
        co_return scripted;
      }
      auto loading = links_->loadManifestSegments(session);
      co_return co_await std::move(loading);
    };
    c.downloadGoProMatch = [this](bool append, session_video::VideoImportCancellation, bool first, bool last,
                                  VideoImportMatch match, session_video::VideoImportProgressCallback,
                                  SessionRecordingSummary) -> QCoro::Task<session_video::SessionVideoImportResult> {
      // Recorded before the hook runs, so a download that the hook makes fail is still in the
      // list. The hook gets the number of downloads so far, 1 for the first.
      downloads_.push_back({append, first, last, match.segments.front().file.name});
      if (onDownload_) onDownload_(downloads_.size());
      co_return session_video::SessionVideoImportResult{};
    };
    c.links = links_;
    // Each import gets its own service over the shared `links_`, which is what lets `saved()` see
    // what the import stored.
    c.makeManualImport = [this] {
      return std::make_unique<session_video::ManualVideoImportService>(
          links_, std::make_shared<session_video::Mp4VideoMetadataProbe>(),
          std::make_shared<session_video::VideoImportStorageGuard>(nullptr));
    };
    c.posterFrames = std::make_shared<DesktopVideoPosterFrames>(std::make_shared<EchoPosterDecoder>());
    coordinator_ = std::make_unique<Coordinator>(std::move(c));
    QObject::connect(coordinator_.get(), &Coordinator::outcome,
                     [this](const DesktopImportOutcome& outcome) { outcomes_.push_back(outcome); });
  }

  // One recording of a single file. The name doubles as the group id, so matches with different
  // names belong to different groups. The confidence of 0.8 is enough for `canAutoLink`, which the
  // camera test checks.
  static VideoImportMatch cameraMatch(const std::string& name) {
    VideoImportMatch match;
    match.confidence = 0.8;
    match.segments.push_back({});
    match.segments.back().file.name = name;
    match.segments.back().groupId = name;
    return match;
  }

  std::vector<session_video::SessionVideoSegment> saved(const SessionRecordingSummary& session) {
    return await(links_->loadManifestSegments(session));
  }

  // A 20-minute session on one fixed day: hour 10 gives 10:00 to 10:20 UTC. Sessions that differ
  // only in id cover the same time and so match the same clips.
  static SessionRecordingSummary sessionAt(const std::string& id, int hour) {
    SessionRecordingSummary session;
    session.id = id;
    session.localKey = id;
    session.startedAt = DateTime::utc(2024, 5, 1, hour);
    session.stoppedAt = DateTime::utc(2024, 5, 1, hour, 20);
    return session;
  }

  // A 2 s camera clip whose header says it was recorded `offsetS` after the session start.
  fs::path clip(const fs::path& card, const std::string& name, std::int64_t offsetS) {
    // Epoch milliseconds become whole seconds before the offset is added. With the session at
    // 10:00, an offset of 300 dates the clip 10:05:00 UTC.
    return testing::writeCameraClip(clips(), card, name,
                                    session_.startedAt.millisecondsSinceEpoch() / 1000 + offsetS);
  }

  // Shares only the name and the byte size with the file; the path differs. A chapter left out
  // because of this segment was therefore recognised without its path. The file must already
  // exist, since `file_size` throws otherwise.
  static session_video::SessionVideoSegment linkedCopyOf(const fs::path& file) {
    session_video::SessionVideoSegment segment;
    segment.localPath = "/elsewhere/" + file.filename().string();
    segment.sourceFileName = file.filename().string();
    segment.fileSizeBytes = static_cast<std::int64_t>(fs::file_size(file));
    return segment;
  }

  // Keeps the order of the segments, so comparing the result checks the chapter order as well.
  static std::vector<std::string> names(const VideoImportMatch& match) {
    std::vector<std::string> all;
    for (const auto& segment : match.segments) all.push_back(segment.file.name);
    return all;
  }

  testing::ScopedAppLogging logging_;
  // Must stay above the fields initialised from it (`root_`, the cards, `access_`, `storage_`,
  // `links_`), because members are initialised in the order of their declaration.
  testing::FootageFolders folders_;
  fs::path root_ = folders_.root;
  fs::path cardA_ = folders_.place("CARD A");
  fs::path cardB_ = folders_.place("CARD B");
  SessionRecordingSummary session_;
  std::shared_ptr<testing::ScriptedFolderAccess> access_ = folders_.access;
  std::shared_ptr<DesktopFolderVolumeStorage> storage_ = folders_.storage;
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links_ = folders_.links;
  int goPro_ = 0;
  int goProScans_ = 0;
  bool goProMissing_ = false;
  std::vector<VideoImportMatch> goProMatches_;
  std::vector<session_video::SessionVideoSegment> linked_;
  struct Download {
    bool append, first, last;
    std::string name;
    bool operator==(const Download&) const = default;
  };
  std::vector<Download> downloads_;
  // May throw: the exception then leaves the download callback and the recording counts as not
  // downloaded.
  std::function<void(std::size_t)> onDownload_;
  std::vector<DesktopImportOutcome> outcomes_;
  std::unique_ptr<Coordinator> coordinator_;
};

// Two folders chosen before the scan: the scan reads the second, ranks its recording (a chapter pair as one
// match), and the poster comes from that folder's first clip.
TEST_F(DesktopFootageScanTest, ScanReadsTheLastChosenFolderAndRanksItsRecording) {
  // The decoy: this clip also falls within the session, so its name would turn up if the scan read
  // the first folder.
  clip(cardA_, "GX010007.MP4", 60);
  const fs::path first = clip(cardB_, "GX010001.MP4", 300);
  // Starts at 302 s, the moment the 2 s clip from 300 s ends, so the two files follow each other
  // as chapters of one recording.
  clip(cardB_, "GX020001.MP4", 302);

  access_->pickedPath = cardA_.string();
  EXPECT_TRUE(await(coordinator_->chooseFolder("Choose the folder that contains your clips")));
  access_->pickedPath = cardB_.string();
  EXPECT_TRUE(await(coordinator_->chooseFolder("Choose the folder that contains your clips")));
  EXPECT_EQ(storage_->folderPrompt, "Choose the folder that contains your clips");

  // The task is kept unawaited for two checks: the scan must already count as running when `scan`
  // returns, and its result must not be there yet.
  auto scanning = coordinator_->scan(session_);
  EXPECT_TRUE(coordinator_->isScanningFor(session_.id));
  EXPECT_FALSE(coordinator_->scannedFor(session_.id));
  await(std::move(scanning));

  EXPECT_FALSE(coordinator_->isScanningFor(session_.id));
  EXPECT_TRUE(coordinator_->scannedFor(session_.id));
  EXPECT_FALSE(coordinator_->scanErrorFor(session_.id));
  EXPECT_FALSE(coordinator_->scanProgressFor(session_.id));
  const auto matches = coordinator_->matchesFor(session_.id);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(names(matches[0]), (std::vector<std::string>{"GX010001.MP4", "GX020001.MP4"}));
  EXPECT_TRUE(coordinator_->hasMatchesFor(session_.id));
  // The echo decoder returns the path it was given, so this shows that the poster is read from the
  // first chapter on card B.
  EXPECT_EQ(text(await(coordinator_->posterFrameFor(session_.id, matches[0]))), first.string());
  // The day picker has no session review to read a poster from.
  EXPECT_FALSE(await(coordinator_->posterFrameFor(std::nullopt, matches[0])));
}

// Chapters the session already links are left out of their match; a match left with nothing is dropped.
TEST_F(DesktopFootageScanTest, AlreadyLinkedChaptersAreLeftOut) {
  const fs::path first = clip(cardB_, "GX010001.MP4", 300);
  const fs::path second = clip(cardB_, "GX020001.MP4", 302);
  access_->pickedPath = cardB_.string();

  // `offered` holds one list of names per match. An empty outer list means that no match is left,
  // not a match without files.
  struct Case {
    std::vector<fs::path> linked;
    std::vector<std::vector<std::string>> offered;
  };
  const std::vector<Case> cases{
      {{}, {{"GX010001.MP4", "GX020001.MP4"}}},
      {{first}, {{"GX020001.MP4"}}},
      {{first, second}, {}},
  };
  for (const auto& c : cases) {
    // The same session is scanned again in each case, so the links of the case before must go
    // first. The first case leaves the list empty and reads the store, where nothing has been
    // saved.
    linked_.clear();
    for (const auto& file : c.linked) linked_.push_back(linkedCopyOf(file));
    await(coordinator_->scan(session_));
    EXPECT_TRUE(coordinator_->scannedFor(session_.id));
    std::vector<std::vector<std::string>> offered;
    for (const auto& match : coordinator_->matchesFor(session_.id)) offered.push_back(names(match));
    EXPECT_EQ(offered, c.offered) << c.linked.size() << " linked";
  }
}

// Scanning session B drops the finished review of A.
TEST_F(DesktopFootageScanTest, ANewScanDropsTheFinishedReviewOfAnotherSession) {
  clip(cardB_, "GX010001.MP4", 300);
  access_->pickedPath = cardB_.string();
  await(coordinator_->scan(session_));
  ASSERT_EQ(coordinator_->matchesFor(session_.id).size(), 1u);

  // This session runs from 14:00 to 14:20, away from the clip of 10:05, so the test asks only
  // whether its scan finished and not for a match.
  const auto other = sessionAt("session-2", 14);
  await(coordinator_->scan(other));
  EXPECT_TRUE(coordinator_->matchesFor(session_.id).empty());
  EXPECT_FALSE(coordinator_->scannedFor(session_.id));
  EXPECT_TRUE(coordinator_->scannedFor(other.id));
}

// With no folder granted the scan asks for one; cancelling the panel ends the scan with nothing and no error.
TEST_F(DesktopFootageScanTest, ACancelledFolderPanelLeavesNoMatchesAndNoError) {
  // `pickedPath` is never set here, so the panel answers as if cancelled.
  EXPECT_FALSE(await(coordinator_->chooseFolder("Choose")));
  await(coordinator_->scan(session_));
  EXPECT_FALSE(coordinator_->isScanningFor(session_.id));
  EXPECT_FALSE(coordinator_->scanErrorFor(session_.id));
  EXPECT_FALSE(coordinator_->errorFor(session_.id));
  EXPECT_TRUE(coordinator_->matchesFor(session_.id).empty());
  // One title comes from `chooseFolder` and the other from the scan, which asked again because the
  // first panel granted nothing.
  EXPECT_EQ(access_->pickTitles.size(), 2u);
}

// The camera: no review while a camera job waits, a missing camera is the review's error, and camera clips
// have no poster here.
TEST_F(DesktopFootageScanTest, CameraScansWaitForTheCameraAndReportAMissingOne) {
  // Holds the camera job open until `complete()`. The job refers to this local, so it is waited
  // for before the test goes on.
  Completer<void> unblock;
  const auto job = coordinator_->enqueue(DesktopImportActivityKind::session, DesktopImportSource::goProUsb, &goPro_,
                                         {sessionAt("other", 12)},
                                         [&](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                           auto waiting = unblock.future().wait();
                                           co_await std::move(waiting);
                                           co_return Coordinator::JobResult{};
                                         });
  // Returns without reaching the camera callback and leaves no trace in the review: neither
  // scanned nor scanning.
  await(coordinator_->scanGoPro(session_));
  EXPECT_EQ(goProScans_, 0);
  EXPECT_FALSE(coordinator_->scannedFor(session_.id));
  EXPECT_FALSE(coordinator_->isScanningFor(session_.id));
  unblock.complete();
  EXPECT_TRUE(await(job.wait()));

  const VideoImportMatch match = cameraMatch("GX010001.MP4");
  goProMatches_ = {match};
  await(coordinator_->scanGoPro(session_));
  ASSERT_EQ(coordinator_->matchesFor(session_.id).size(), 1u);
  EXPECT_TRUE(Coordinator::canAutoLink(coordinator_->matchesFor(session_.id)[0]));
  EXPECT_FALSE(await(coordinator_->posterFrameFor(session_.id, match)));

  // The failed scan also replaces the finished review above: its match is gone and the session no
  // longer counts as scanned.
  goProMissing_ = true;
  await(coordinator_->scanGoPro(session_));
  EXPECT_EQ(coordinator_->scanErrorFor(session_.id), DesktopImportError::cameraNotFound);
  EXPECT_TRUE(coordinator_->matchesFor(session_.id).empty());
  EXPECT_FALSE(coordinator_->scannedFor(session_.id));
}

// A chosen recording is linked where it lies or copied under the session's folder; the import takes the review.
TEST_F(DesktopFootageScanTest, ChosenFootageIsLinkedInPlaceOrCopiedIntoTheSession) {
  const fs::path first = clip(cardB_, "GX010001.MP4", 300);
  clip(cardB_, "GX020001.MP4", 302);
  access_->pickedPath = cardB_.string();
  struct Case {
    std::string sessionId;
    session_video::DesktopVideoImportMode mode;
    fs::path folder;  // where the linked files lie
  };
  // Each case has its own session id and so starts without links, while the shared hour lets both
  // find the same two clips. In place, the links must lie on the card; copied, under the folder
  // named after the session.
  const std::vector<Case> cases{
      {"in-place", session_video::DesktopVideoImportMode::useInPlace, first.parent_path()},
      {"copied", session_video::DesktopVideoImportMode::copyToQuorvane, root_ / "sessions" / "copied"},
  };
  for (const auto& c : cases) {
    const auto session = sessionAt(c.sessionId, 10);
    await(coordinator_->scan(session));
    const auto matches = coordinator_->matchesFor(session.id);
    ASSERT_EQ(matches.size(), 1u) << c.sessionId;
    EXPECT_TRUE(await(coordinator_->import({session, matches, {}, c.mode})));
    EXPECT_FALSE(coordinator_->scannedFor(session.id));
    const auto links = saved(session);
    ASSERT_EQ(links.size(), 2u) << c.sessionId;
    EXPECT_EQ(*links[0].sourceFileName, "GX010001.MP4");
    for (const auto& link : links) {
      EXPECT_TRUE(fs::exists(link.localPath)) << link.localPath;
      EXPECT_TRUE(link.localPath.starts_with(c.folder.string())) << link.localPath;
    }
    ASSERT_FALSE(outcomes_.empty());
    EXPECT_EQ(outcomes_.back().kind, DesktopImportOutcomeKind::completed);
    // Counts recordings, not files: the two chapters give two links but one import.
    EXPECT_EQ(outcomes_.back().imported, 1);
    // The task names both files of the pick ("GX010001.MP4 + 1 more file"), not its first alone.
    EXPECT_EQ(outcomes_.back().activity.clipNames, (std::vector<std::string>{"GX010001.MP4", "GX020001.MP4"}));
  }
}

// Nothing is queued without a finished review or without a choice, nor for no picked files.
TEST_F(DesktopFootageScanTest, ImportsWithNothingToDoQueueNothing) {
  const VideoImportMatch match = cameraMatch("GX010001.MP4");
  EXPECT_FALSE(await(coordinator_->import({session_, {match}})));
  EXPECT_FALSE(await(coordinator_->importPickedFiles({}, session_)));

  goProMatches_ = {match};
  await(coordinator_->scanGoPro(session_));
  // An empty choice is refused without using up the review, so the user can still choose from it.
  EXPECT_FALSE(await(coordinator_->import({session_, {}, {}})));
  EXPECT_TRUE(coordinator_->scannedFor(session_.id));

  access_->pickedPath = cardB_.string();
  fs::create_directories(cardB_);
  // This scan is left running so that the import is tried before its review is finished.
  auto scanning = coordinator_->scan(sessionAt("session-2", 12));
  ASSERT_TRUE(coordinator_->isScanningFor("session-2"));
  EXPECT_FALSE(await(coordinator_->import({sessionAt("session-2", 12), {match}})));
  await(std::move(scanning));
  EXPECT_TRUE(outcomes_.empty());
  EXPECT_TRUE(downloads_.empty());
}

// Camera recordings are always downloaded (in place is a copy there), each later one appended; a cancel
// during the second of three ends the job cancelled, and the import still answers true for the first.
TEST_F(DesktopFootageScanTest, CancellingDuringTheSecondOfThreeRecordingsKeepsTheFirst) {
  goProMatches_ = {cameraMatch("GX010001.MP4"), cameraMatch("GX010002.MP4"), cameraMatch("GX010003.MP4")};
  await(coordinator_->scanGoPro(session_));
  ASSERT_EQ(coordinator_->matchesFor(session_.id).size(), 3u);
  // The second download first cancels its own activity and then throws the cancel message. Without
  // the throw it would return a result like a finished download.
  onDownload_ = [this](std::size_t count) {
    if (count != 2) return;
    coordinator_->cancelActivity(coordinator_->activities().front().taskId);
    throw std::runtime_error(session_video::kVideoImportCancelledMessage);
  };
  Coordinator::ChosenFootage chosen{session_, goProMatches_};
  chosen.mode = session_video::DesktopVideoImportMode::useInPlace;
  EXPECT_TRUE(await(coordinator_->import(chosen)));
  // The fields are append, first, last and name. The second recording is appended and is not the
  // last of three; the third never starts, so no entry has `last` set.
  EXPECT_EQ(downloads_, (std::vector<Download>{{false, true, false, "GX010001.MP4"},
                                               {true, false, false, "GX010002.MP4"}}));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].kind, DesktopImportOutcomeKind::cancelled);
  EXPECT_FALSE(coordinator_->errorFor(session_.id));
}

// Picked files are copied into the session and appended to its links; a picked file that is gone fails the
// job with `pickedFileUnavailable` and saves nothing.
TEST_F(DesktopFootageScanTest, PickedFilesAreCopiedIntoTheSession) {
  const fs::path picked = clip(cardA_, "MOV_0001.mp4", 60);
  const fs::path gone = cardA_ / "gone.mp4";
  // The failing pick comes first, so the later success also shows that a new import clears the
  // session's old error.
  EXPECT_FALSE(await(coordinator_->importPickedFiles({gone.string()}, session_)));
  EXPECT_EQ(coordinator_->errorFor(session_.id), DesktopImportError::pickedFileUnavailable);
  EXPECT_TRUE(saved(session_).empty());

  EXPECT_TRUE(await(coordinator_->importPickedFiles({picked.string()}, session_)));
  const auto links = saved(session_);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].localPath.starts_with(root_.string())) << links[0].localPath;
  EXPECT_TRUE(fs::exists(links[0].localPath));
  EXPECT_FALSE(coordinator_->errorFor(session_.id));
}

}  // namespace
}  // namespace quorvane::desktop
