/*
 * Drives the day import from scan to automatic sync: scanDay fills one entry per session with its
 * selected matches, importDay queues a job that imports the pending entries one after another, and
 * its callback hands each imported session on. The first fixture scripts the camera, the second
 * scans a real folder of generated clips, and the last tests the sync queue alone. Awaiting a task
 * runs it to its end, while the collect helpers start it and leave it running, so a test can look
 * at the state in between. Completers hold a step until the test releases it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <filesystem>
#include <map>

#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"
#include "desktop/features/import/desktop_session_footage_flow.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/localized_window.h"
#include "tests/support/footage_folders.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace session_video;
using Coordinator = DesktopFootageImportCoordinator;
using Result = SessionVideoBatchEntryResult;
using Status = SessionVideoBatchStatus;

// A half-hour session on one fixed UTC day: hour 9 runs from 09:00 to 09:30, so sessions given
// different hours never overlap.
SessionRecordingSummary dayTestSession(const std::string& id, int hour) {
  SessionRecordingSummary session;
  session.id = id;
  session.startedAt = DateTime::utc(2026, 5, 1, hour);
  session.stoppedAt = DateTime::utc(2026, 5, 1, hour, 30);
  return session;
}

// Folder and size are the same for each segment, so two matches that name the same file hold equal
// segments. That is how the tests make sessions compete for one clip.
VideoImportMatch dayTestMatch(std::vector<std::string> names, double confidence) {
  VideoImportMatch match;
  for (auto& name : names) {
    match.segments.push_back({.file = {.folder = "DCIM/100GOPRO", .name = std::move(name), .sizeBytes = 10}});
  }
  match.confidence = confidence;
  return match;
}

// A camera whose listing and downloads the test scripts; a download can be held until the test lets it go.
class DayImportTest : public ::testing::Test {
 protected:
  using Download = std::function<QCoro::Task<void>(const std::string& sessionId)>;

  // Runs while coordinator_ is being initialised. The functions capture the fixture and read its
  // members only when called, so a test can script matches and downloads after the coordinator
  // exists.
  Coordinator::Collaborators collaborators() {
    Coordinator::Collaborators c;
    // The address of a plain int stands in for the camera; the scripted listing and download below
    // never read it.
    c.goPro = &camera_;
    // A fixed clock, so that nothing read from it depends on when the tests run.
    c.nowMicros = [] { return std::int64_t{1'700'000'000'000'000}; };
    c.linkedFootage = [](SessionRecordingSummary) -> QCoro::Task<std::vector<SessionVideoSegment>> { co_return {}; };
    c.loadGoProBatchMatches = [this](std::vector<SessionRecordingSummary> sessions, VideoImportCancellation,
                                     VideoImportProgressCallback) -> QCoro::Task<std::vector<SessionVideoMatchSet>> {
      ++listings_;
      // A held listing does not look at its cancellation, so it still answers after a cancel. The
      // cancelled scan test relies on that late answer.
      if (holdListing_) {
        auto waiting = listingReleased_.future().wait();
        co_await std::move(waiting);
      }
      std::vector<SessionVideoMatchSet> sets;
      for (const auto& session : sessions) {
        // Looking up an unscripted session adds an empty list, so that session simply gets no
        // matches.
        SessionVideoMatchSet set{.session = session, .matches = candidates_[session.id]};
        set.hasLinkedVideo = linked_.contains(session.id);
        sets.push_back(std::move(set));
      }
      co_return sets;
    };
    c.downloadGoProMatch = [this](bool, VideoImportCancellation isCancelled, bool, bool, VideoImportMatch,
                                  VideoImportProgressCallback,
                                  SessionRecordingSummary session) -> QCoro::Task<SessionVideoImportResult> {
      // Noted before the script runs, so downloaded_ lists the attempts, including those that then
      // fail or are cancelled.
      downloaded_.push_back(session.id);
      // A session without a script downloads at once and succeeds.
      if (auto script = downloads_.find(session.id); script != downloads_.end()) {
        auto running = script->second(session.id);
        co_await std::move(running);
      }
      // Cancellation is looked at only after the script has ended, so a cancel made while a
      // download is held takes effect once the test lets it go on.
      if (isCancelled()) throw std::runtime_error("Video import cancelled.");
      co_return SessionVideoImportResult{};
    };
    return c;
  }

  // Results in entry order, as names that read well in a failed comparison. The day must exist,
  // since it is dereferenced unchecked.
  std::vector<std::string> resultsOf() const {
    std::vector<std::string> names;
    for (const auto& entry : coordinator_.day()->entries) names.emplace_back(nameOf(entry.result));
    return names;
  }

  // A failed ASSERT in here leaves only this helper, not the test that called it; the test goes on
  // and its own checks then fail as well.
  void scan(std::vector<SessionRecordingSummary> sessions) {
    testing::await(coordinator_.scanDay(std::move(sessions), DesktopImportSource::goProUsb));
    ASSERT_TRUE(coordinator_.day().has_value());
    ASSERT_EQ(coordinator_.day()->status, Status::ready);
  }

  testing::ScopedAppLogging logging_;
  int camera_ = 0;
  int listings_ = 0;
  bool holdListing_ = false;
  Completer<void> listingReleased_;
  std::map<std::string, std::vector<VideoImportMatch>> candidates_;
  std::set<std::string> linked_;
  std::map<std::string, Download> downloads_;
  std::vector<std::string> downloaded_;
  // Declared last: the members its functions use are built before it and are destroyed after it.
  Coordinator coordinator_{collaborators()};
};

TEST_F(DayImportTest, AClipBestForTwoSessionsGoesToTheOneWithoutVideoAndTheOtherMatchIsDroppedWhole) {
  // Both sessions rank the same clip first at equal confidence; "early" already has video, so the later
  // session without any wins it, and early's two-file match that shares the clip is dropped whole.
  const auto shared = dayTestMatch({"GX010001.MP4"}, 0.8);
  candidates_["early"] = {dayTestMatch({"GX010001.MP4", "GX020001.MP4"}, 0.8)};
  candidates_["late"] = {shared};
  linked_ = {"early"};
  scan({dayTestSession("early", 9), dayTestSession("late", 11)});
  const auto& entries = coordinator_.day()->entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].session.id, "early");  // the batch keeps the caller's order
  EXPECT_TRUE(entries[0].selectedMatches.empty());
  ASSERT_EQ(entries[1].selectedMatches.size(), 1u);
  EXPECT_EQ(entries[1].selectedMatches[0], shared);
  // 0.8 is above the 0.5 a match has to reach to be selected by the scan itself, so the entry
  // starts out checked.
  EXPECT_TRUE(entries[1].isChecked);
  EXPECT_EQ(logging_.recordsOf("desktop.import", "Day import scan ranked.").size(), 1u);
}

TEST_F(DayImportTest, AStoppingErrorFailsTheBatchAndLeavesTheRestPending) {
  candidates_["a"] = {dayTestMatch({"A.MP4"}, 0.9)};
  candidates_["b"] = {dayTestMatch({"B.MP4"}, 0.9)};
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The error
  // is then kept in the task and surfaces where the download is awaited, not at the call that
  // creates it.
  downloads_["a"] = [](const std::string&) -> QCoro::Task<void> {
    throw InsufficientVideoImportStorageException(std::int64_t{100}, std::int64_t{10});
    co_return;
  };
  scan({dayTestSession("a", 9), dayTestSession("b", 11)});
  testing::await(coordinator_.importDay(DesktopVideoImportMode::copyToQuorvane, nullptr, false));

  EXPECT_EQ(coordinator_.day()->status, Status::failed);
  // Running out of space would hit the next session too, so the run stops: "a" has failed, while
  // "b" was never tried and stays pending instead of being marked failed.
  EXPECT_EQ(resultsOf(), (std::vector<std::string>{"SessionVideoBatchEntryResult.failed",
                                                   "SessionVideoBatchEntryResult.pending"}));
  EXPECT_EQ(coordinator_.dayError(), DesktopImportError::diskFull);
  EXPECT_EQ(coordinator_.dayErrorFor("a"), DesktopImportError::diskFull);
  EXPECT_EQ(downloaded_, std::vector<std::string>{"a"});
  // Per-session errors of a day never reach the per-session error map of single imports.
  EXPECT_FALSE(coordinator_.errorFor("a").has_value());
  const auto finished = logging_.recordsOf("desktop.import", "Day import finished.");
  ASSERT_EQ(finished.size(), 1u);
  // Two sessions less the one tried leaves 1 not attempted.
  EXPECT_EQ(*finished[0].fields->find("notAttempted"), LogValue(1));
  EXPECT_EQ(*finished[0].fields->find("stoppedFor"), LogValue(std::string("diskFull")));
}

TEST_F(DayImportTest, OtherErrorsFailOnlyTheirSessionAndTheRunGoesOn) {
  candidates_["a"] = {dayTestMatch({"A.MP4"}, 0.9)};
  candidates_["b"] = {dayTestMatch({"B.MP4"}, 0.9)};
  for (const char* id : {"a", "b"}) {
    downloads_[id] = [](const std::string&) -> QCoro::Task<void> {
      // An error with no meaning of its own to the import: it is reported as unexpected and does
      // not stop the run, unlike the storage error in the test before.
      throw std::logic_error("unreadable header");
      co_return;
    };
  }
  scan({dayTestSession("a", 9), dayTestSession("b", 11)});
  testing::await(coordinator_.importDay(DesktopVideoImportMode::copyToQuorvane, nullptr, false));
  // The run reached its end, yet the day counts as failed because both of its sessions did.
  EXPECT_EQ(coordinator_.day()->status, Status::failed);
  EXPECT_EQ(downloaded_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(coordinator_.dayErrorFor("b"), DesktopImportError::unexpected);
  const auto finished = logging_.recordsOf("desktop.import", "Day import finished.");
  ASSERT_EQ(finished.size(), 1u);
  // The field is present but null: no error cut the run short, and both failures are counted under
  // "failed".
  EXPECT_TRUE(finished[0].fields->find("stoppedFor")->isNull());
  EXPECT_EQ(*finished[0].fields->find("failed"), LogValue(2));
}

TEST_F(DayImportTest, CancelDuringTheThirdOfFiveKeepsWhatWasImportedAndPutsTheRestBack) {
  std::vector<SessionRecordingSummary> sessions;
  for (int i = 0; i < 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    candidates_[id] = {dayTestMatch({id + ".MP4"}, 0.9)};
    sessions.push_back(dayTestSession(id, 8 + i));
  }
  // A handshake in two steps: thirdRunning tells the test that the download of "s2" is under way,
  // and thirdGoesOn keeps it there until the cancel has been requested.
  Completer<void> thirdRunning, thirdGoesOn;
  downloads_["s2"] = [&](const std::string&) -> QCoro::Task<void> {
    thirdRunning.complete();
    auto waiting = thirdGoesOn.future().wait();
    co_await std::move(waiting);
  };
  std::vector<std::string> handedOn;
  scan(sessions);
  std::optional<DesktopImportOutcome> outcome;
  QObject::connect(&coordinator_, &Coordinator::outcome, [&](const DesktopImportOutcome& o) { outcome = o; });
  bool finished = false;
  std::exception_ptr error;
  // Started but not awaited, because the test has to act while the import runs; finished turns
  // true when it ends.
  auto running = testing::detail::collectVoid(
      coordinator_.importDay(DesktopVideoImportMode::copyToQuorvane,
                             [&](SessionRecordingSummary s, std::set<std::string>, std::vector<std::string>) {
                               handedOn.push_back(s.id);
                             },
                             false),
      &error, &finished);
  testing::await(thirdRunning.future().wait());
  EXPECT_FALSE(coordinator_.dayCancelRequested());
  // The order matters: the cancel has to be requested before thirdGoesOn completes, or "s2" would
  // pass its cancellation check and count as imported.
  coordinator_.cancelDay();
  EXPECT_TRUE(coordinator_.dayCancelRequested());
  thirdGoesOn.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return finished; }));

  // "s0" and "s1" were done before the cancel and stay imported. "s2" was interrupted and returns
  // to pending instead of failed, beside "s3" and "s4", which never began.
  EXPECT_EQ(resultsOf(), (std::vector<std::string>{
                             "SessionVideoBatchEntryResult.imported", "SessionVideoBatchEntryResult.imported",
                             "SessionVideoBatchEntryResult.pending", "SessionVideoBatchEntryResult.pending",
                             "SessionVideoBatchEntryResult.pending"}));
  EXPECT_EQ(coordinator_.day()->status, Status::cancelled);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, DesktopImportOutcomeKind::cancelled);
  EXPECT_EQ(outcome->activity.kind, DesktopImportActivityKind::day);
  // Only imported sessions reach the callback, so the interrupted one is not handed on.
  EXPECT_EQ(handedOn, (std::vector<std::string>{"s0", "s1"}));
  // What a cancel put back imports again.
  EXPECT_EQ(coordinator_.day()->pendingImports().size(), 3u);
}

TEST_F(DayImportTest, ADayJobBehindAnotherImportWaitsInTheQueueAndCanBeTakenOut) {
  candidates_["a"] = {dayTestMatch({"A.MP4"}, 0.9)};
  scan({dayTestSession("a", 9)});
  // Keeps a job of another session running at the head of the queue, so the day job behind it
  // cannot start until the test completes this.
  Completer<Coordinator::JobResult> holdFirst;
  auto first = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr,
                                    {dayTestSession("other", 7)},
                                    [&](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                      auto waiting = holdFirst.future().wait();
                                      co_return co_await std::move(waiting);
                                    });
  bool finished = false;
  std::exception_ptr error;
  auto running = testing::detail::collectVoid(
      coordinator_.importDay(DesktopVideoImportMode::copyToQuorvane, nullptr, false), &error, &finished);
  EXPECT_TRUE(coordinator_.dayQueued());
  // Position 1 is first in line behind the running job; 0, checked further down, means the day is
  // not waiting at all.
  EXPECT_EQ(coordinator_.dayQueuePosition(), 1);
  // Queueing alone leaves the day's status as it was; canStartDay is what refuses a second job.
  EXPECT_EQ(coordinator_.day()->status, Status::ready);
  EXPECT_FALSE(coordinator_.canStartDay());
  // Edits wait while a day job exists.
  coordinator_.setDaySessionChecked("a", false);
  EXPECT_TRUE(coordinator_.day()->entries[0].isChecked);
  // For a job still waiting, cancelling takes it out of the queue. The day goes back to ready, not
  // to cancelled, and nothing has been downloaded.
  coordinator_.cancelDay();
  ASSERT_TRUE(testing::runLoopUntil([&] { return finished; }));
  EXPECT_FALSE(coordinator_.dayQueued());
  EXPECT_EQ(coordinator_.dayQueuePosition(), 0);
  EXPECT_EQ(coordinator_.day()->status, Status::ready);
  EXPECT_TRUE(downloaded_.empty());
  // The first job's function refers to holdFirst on this test's stack, so the job has to finish
  // before the test returns.
  holdFirst.complete({});
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.activities().empty(); }));
}

TEST_F(DayImportTest, ACancelledScanNeverReachesTheDayEvenWhenItsAnswerComesLater) {
  candidates_["a"] = {dayTestMatch({"A.MP4"}, 0.9)};
  // Keeps the scan in its listing step, so the cancel below comes before the matches do.
  holdListing_ = true;
  bool firstDone = false;
  std::exception_ptr error;
  auto first = testing::detail::collectVoid(coordinator_.scanDay({dayTestSession("a", 9)}, DesktopImportSource::goProUsb),
                                    &error, &firstDone);
  EXPECT_EQ(coordinator_.day()->status, Status::loadingMatches);
  EXPECT_FALSE(coordinator_.canScanDay(DesktopImportSource::goProUsb));  // the camera is busy with it
  coordinator_.cancelDay();
  // The cancel shows at once, without waiting for the listing to return.
  EXPECT_EQ(coordinator_.day()->status, Status::cancelled);
  listingReleased_.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return firstDone; }));
  // The listing has now answered with a 0.9 match for "a", which would have been selected; the
  // cancelled day takes neither the match nor a new status.
  EXPECT_EQ(coordinator_.day()->status, Status::cancelled);
  EXPECT_TRUE(coordinator_.day()->entries[0].selectedMatches.empty());
  coordinator_.clearDay();
  EXPECT_FALSE(coordinator_.day().has_value());
  // An empty day does nothing.
  testing::await(coordinator_.scanDay({}, DesktopImportSource::goProUsb));
  EXPECT_FALSE(coordinator_.day().has_value());
}

TEST_F(DayImportTest, HandChosenMatchesKeepOnlyTheFirstOfTwoSharingAFile) {
  const auto a = dayTestMatch({"A.MP4", "B.MP4"}, 0.3);
  const auto b = dayTestMatch({"B.MP4"}, 0.3);
  candidates_["s"] = {a, b};
  scan({dayTestSession("s", 9)});
  EXPECT_FALSE(coordinator_.day()->entries[0].isChecked);  // nothing reached 0.5
  // Matches are taken in the order given: a brings A.MP4 and B.MP4, and b is left out because
  // B.MP4 is already taken. Choosing by hand also checks the entry, however low the confidence.
  coordinator_.chooseDayMatches("s", {a, b});
  ASSERT_EQ(coordinator_.day()->entries[0].selectedMatches, std::vector<VideoImportMatch>{a});
  EXPECT_TRUE(coordinator_.day()->entries[0].isChecked);
  coordinator_.clearDayMatch("s");
  EXPECT_TRUE(coordinator_.day()->entries[0].selectedMatches.empty());
  // With nothing pending, importing queues nothing and completes at once.
  testing::await(coordinator_.importDay(DesktopVideoImportMode::copyToQuorvane, nullptr, false));
  EXPECT_TRUE(coordinator_.activities().empty());
}

// A card made with ffmpeg and a day of two sessions: one scan of the card, the plan, and the day job linking
// each session's clip where it lies, then queueing both sessions for the automatic sync.
class DayImportFromACardTest : public testing::MediaClipsTest {
 protected:
  // access_ and card_ already have their values here, since member initialisers run before the
  // constructor's body. The scripted picker answers with the card's path, and the "picked:" entry
  // resolves to that same path.
  DayImportFromACardTest() {
    access_->resolutions["picked:" + card_.string()] = {card_.string(), std::nullopt};
    access_->pickedPath = card_.string();
    std::filesystem::create_directories(folders_.root);
    Coordinator::Collaborators c;
    c.volumeStorage = folders_.storage;
    c.folderServiceFactory = [this] { return folders_.folderService(); };
    // The same link store the test reads afterwards, which is how it sees what the import linked.
    c.links = folders_.links;
    coordinator_ = std::make_unique<Coordinator>(std::move(c));
  }

  // A session of 2 s whose camera clip, named as a GoPro names it, was recorded over exactly that time.
  SessionRecordingSummary sessionWithClip(const std::string& id, int hour, const std::string& clipName) {
    SessionRecordingSummary session = dayTestSession(id, hour);
    session.localKey = id;
    // Shortened from half an hour to 2 s, to match the duration=2 of the clip generated below.
    session.stoppedAt = session.startedAt.plusMilliseconds(2'000);
    const std::int64_t created = session.startedAt.millisecondsSinceEpoch() / 1000;
    // Written in UTC, with the trailing Z, so the clip's creation time does not shift with the
    // time zone of the machine.
    const QString stamp = QDateTime::fromSecsSinceEpoch(created, QTimeZone::utc()).toString(Qt::ISODate);
    // The start second goes in front of the name, so clips of different sessions come from
    // separately generated files even where their camera names are alike.
    const auto made = clips().make(std::to_string(created) + "-" + clipName,
                                   {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-metadata",
                                    "creation_time=" + stamp, "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const auto file = card_ / "DCIM" / "100GOPRO" / clipName;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(made, file, std::filesystem::copy_options::overwrite_existing);
    // A copied file would carry the time of the copy. Setting it 2 s after the start, when the
    // recording ended, keeps the file's date in line with its creation time and length.
    std::filesystem::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(created + 2))));
    return session;
  }

  testing::ScopedAppLogging logging_;
  testing::FootageFolders folders_;
  std::shared_ptr<testing::ScriptedFolderAccess> access_ = folders_.access;
  std::filesystem::path card_ = folders_.place("CARD");
  // Built in the constructor's body, once the collaborators are filled in, hence a pointer. Being
  // declared last, it is destroyed before the folders and the picker it uses.
  std::unique_ptr<Coordinator> coordinator_;
};

TEST_F(DayImportFromACardTest, TheDayLinksEachSessionsClipAndQueuesBothForSync) {
  const auto morning = sessionWithClip("morning", 9, "GX010001.MP4");
  const auto noon = sessionWithClip("noon", 12, "GX010002.MP4");
  std::vector<std::string> synced;
  // This sync succeeds at once, so the test sees only which sessions arrive and in what order.
  DesktopImportedVideoAutoSync autoSync([&](SessionRecordingSummary session, std::set<std::string>)
                                            -> QCoro::Task<std::optional<DesktopImportedVideoSyncResult>> {
    synced.push_back(session.id);
    co_return DesktopImportedVideoSyncResult{true, std::nullopt};
  });

  ASSERT_TRUE(testing::await(coordinator_->chooseFolder("Choose the folder that contains your clips")));
  testing::await(coordinator_->scanDay({morning, noon}, DesktopImportSource::folder));
  ASSERT_TRUE(coordinator_->day().has_value());
  ASSERT_EQ(coordinator_->day()->status, Status::ready);
  ASSERT_EQ(coordinator_->day()->pendingImports().size(), 2u);
  std::optional<DesktopImportOutcome> outcome;
  QObject::connect(coordinator_.get(), &Coordinator::outcome, [&](const DesktopImportOutcome& o) { outcome = o; });
  testing::await(coordinator_->importDay(
      DesktopVideoImportMode::useInPlace,
      [&](SessionRecordingSummary session, std::set<std::string> groups, std::vector<std::string> clipNames) {
        // Called for each session the day imported; this is the link between the import and the
        // sync queue, which do not know each other here.
        autoSync.enqueue(session, groups, clipNames);
      },
      false));

  EXPECT_EQ(coordinator_->day()->status, Status::complete);
  for (const auto& [session, name] : {std::pair{morning, "GX010001.MP4"}, std::pair{noon, "GX010002.MP4"}}) {
    // Read back from the store instead of from the day's entries, so this checks what was really
    // linked: one segment per session, whose path is still the one on the card, with no copy made.
    const auto linked = testing::await(folders_.links->loadManifestSegments(session));
    ASSERT_EQ(linked.size(), 1u) << session.id;
    EXPECT_EQ(std::filesystem::path(linked[0].localPath), card_ / "DCIM" / "100GOPRO" / name);  // where it lies
  }
  // The sync queue works from the event loop, so it may still be busy when importDay has
  // completed.
  ASSERT_TRUE(testing::runLoopUntil([&] { return synced.size() == 2; }));
  EXPECT_EQ(synced, (std::vector<std::string>{"morning", "noon"}));
  // Each session's sync task names the files the day brought it, beside the session.
  std::map<std::string, std::vector<std::string>> named;
  for (const auto& status : autoSync.statuses()) named[status.session.id] = status.clipNames;
  EXPECT_EQ(named["morning"], (std::vector<std::string>{"GX010001.MP4"}));
  EXPECT_EQ(named["noon"], (std::vector<std::string>{"GX010002.MP4"}));
  // The day's own task names its files too ("GX010001.MP4 + 1 more file").
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->activity.clipNames, (std::vector<std::string>{"GX010001.MP4", "GX010002.MP4"}));
}

TEST_F(DayImportFromACardTest, TheScanChooserTurnsIntoThePickerOrTheNoticeWhenTheScanEnds) {
  const auto morning = sessionWithClip("morning", 9, "GX010001.MP4");
  auto window = testing::windowIn("en");
  window->show();
  ASSERT_TRUE(testing::await(coordinator_->chooseFolder("Choose the folder that contains your clips")));
  // Not awaited, so the chooser below is opened for a scan that has been started, and follows it
  // to its end.
  auto scanning = coordinator_->scan(morning);
  // Two levels: the outer optional is filled when the chooser returns, the inner one only if the
  // user made a choice.
  std::optional<std::optional<DesktopVideoImportChoice>> answer;
  std::exception_ptr error;
  bool done = false;
  auto choosing = testing::detail::collect(showDesktopFolderScanChooser(window.get(), coordinator_.get(), morning),
                                           &answer, &error, &done);
  // The dialog is found through the name of its confirm button, the same button clicked below.
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  picker->findChild<QPushButton*>(QStringLiteral("desktop-import-confirm"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
  ASSERT_TRUE(answer->has_value());
  ASSERT_EQ((*answer)->matches.size(), 1u);
  EXPECT_EQ((*answer)->mode, DesktopVideoImportMode::useInPlace);  // the folder's location choice, as it starts

  // The card emptied: the notice, closed without a choice.
  std::filesystem::remove(card_ / "DCIM" / "100GOPRO" / "GX010001.MP4");
  SessionRecordingSummary evening = dayTestSession("evening", 18);
  ASSERT_TRUE(testing::await(coordinator_->chooseFolder("Choose the folder that contains your clips")));
  auto scanningAgain = coordinator_->scan(evening);
  // Both are reused from the first round. With done still true, the wait after the click would
  // return at once and the old answer would be read.
  done = false;
  answer.reset();
  auto choosingAgain = testing::detail::collect(
      showDesktopFolderScanChooser(window.get(), coordinator_.get(), evening), &answer, &error, &done);
  QDialog* notice = testing::openDialog(QStringLiteral("desktop-import-scan-empty-close"));
  ASSERT_NE(notice, nullptr);
  bool says = false;
  for (auto* label : notice->findChildren<QLabel*>()) {
    says = says || label->text() == "No footage in that folder matches this session.";
  }
  EXPECT_TRUE(says);
  notice->findChild<QPushButton*>(QStringLiteral("desktop-import-scan-empty-close"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
  // The chooser has returned, but with an empty choice: closing the notice imports nothing.
  EXPECT_FALSE(answer->has_value());
}

// The automatic sync queue, over a sync function the test finishes by hand.
class ImportedVideoAutoSyncTest : public ::testing::Test {
 protected:
  // Each sync records its start, leaves a completer in finishers_ and waits there until finishNext
  // completes it. The "broken" session throws only after that, so its failure comes from a sync
  // already under way.
  DesktopImportedVideoAutoSync queue_{[this](SessionRecordingSummary session, std::set<std::string> groups)
                                          -> QCoro::Task<std::optional<DesktopImportedVideoSyncResult>> {
    started_.push_back(session.id);
    groupsSeen_.push_back(groups);
    auto pending = std::make_shared<Completer<std::optional<DesktopImportedVideoSyncResult>>>();
    finishers_.push_back(pending);
    auto waiting = pending->future().wait();
    auto result = co_await std::move(waiting);
    if (session.id == "broken") throw std::runtime_error("sync failed");
    co_return result;
  }};
  // One "id:phase" text per session in queue order, such as "a:syncing", so a single comparison
  // covers both order and progress.
  std::vector<std::string> phases() const {
    std::vector<std::string> all;
    for (const auto& status : queue_.statuses()) {
      all.push_back(status.session.id + ":" + desktopImportedVideoSyncPhaseName(status.phase));
    }
    return all;
  }
  // Completes the syncs in the order they started. One must have started already, or at() throws,
  // so the tests first wait for started_ to grow. Draining the events afterwards lets the queue
  // record the result.
  void finishNext(std::optional<DesktopImportedVideoSyncResult> result) {
    finishers_.at(finished_++)->complete(std::move(result));
    testing::drainEvents();
  }
  testing::ScopedAppLogging logging_;
  std::vector<std::string> started_;
  std::vector<std::set<std::string>> groupsSeen_;
  std::vector<std::shared_ptr<Completer<std::optional<DesktopImportedVideoSyncResult>>>> finishers_;
  std::size_t finished_ = 0;
};

TEST_F(ImportedVideoAutoSyncTest, SessionsSyncOneAtATimeInTheOrderQueued) {
  queue_.enqueue(dayTestSession("a", 9), {"g1"});
  queue_.enqueue(dayTestSession("b", 10), {});
  // Nothing starts within the step that queued them.
  EXPECT_EQ(phases(), (std::vector<std::string>{"a:queued", "b:queued"}));
  // Only one has started though two are queued: "b" waits until the sync of "a" is finished.
  ASSERT_TRUE(testing::runLoopUntil([&] { return started_.size() == 1; }));
  EXPECT_EQ(phases(), (std::vector<std::string>{"a:syncing", "b:queued"}));
  EXPECT_EQ(groupsSeen_[0], std::set<std::string>{"g1"});
  finishNext(DesktopImportedVideoSyncResult{true, "chirp"});
  ASSERT_TRUE(testing::runLoopUntil([&] { return started_.size() == 2; }));
  EXPECT_EQ(phases(), (std::vector<std::string>{"a:done", "b:syncing"}));
  EXPECT_EQ(queue_.statusFor("a")->result, (DesktopImportedVideoSyncResult{true, "chirp"}));
  // Forgetting keeps the running one.
  queue_.forgetFinished();
  EXPECT_EQ(phases(), (std::vector<std::string>{"b:syncing"}));
  // A sync that ends without a result still counts as done.
  finishNext(std::nullopt);
  EXPECT_EQ(phases(), (std::vector<std::string>{"b:done"}));
}

TEST_F(ImportedVideoAutoSyncTest, AFailingSyncIsReportedAndTheQueueGoesOn) {
  queue_.enqueue(dayTestSession("broken", 9), {});
  queue_.enqueue(dayTestSession("next", 10), {});
  ASSERT_TRUE(testing::runLoopUntil([&] { return started_.size() == 1; }));
  finishNext(DesktopImportedVideoSyncResult{true, std::nullopt});
  ASSERT_TRUE(testing::runLoopUntil([&] { return started_.size() == 2; }));
  // There is no separate phase for a failure: "broken" is done like any other, and only the
  // missing result and the log entry tell it apart. The value passed to finishNext is lost, since
  // the sync throws after receiving it.
  EXPECT_EQ(queue_.statusFor("broken")->phase, DesktopImportedVideoSyncPhase::done);
  EXPECT_FALSE(queue_.statusFor("broken")->result.has_value());
  bool reported = false;
  for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
    // Compared by its beginning only, so text following the event name does not matter.
    reported = reported || (entry.scope == "desktop.import" &&
                            entry.message.starts_with("imported_video_auto_sync_failed"));
  }
  EXPECT_TRUE(reported);
  // Lets the second sync end too, instead of leaving it suspended when the fixture goes.
  finishNext(std::nullopt);
}

TEST_F(ImportedVideoAutoSyncTest, NothingRunsOrIsRecordedAfterDispose) {
  queue_.enqueue(dayTestSession("a", 9), {});
  queue_.enqueue(dayTestSession("b", 10), {});
  ASSERT_TRUE(testing::runLoopUntil([&] { return started_.size() == 1; }));
  int changes = 0;
  // Connected only after "a" has started, so the changes from queueing and starting are not
  // counted.
  QObject::connect(&queue_, &DesktopImportedVideoAutoSync::changed, [&] { ++changes; });
  queue_.dispose();
  // The sync of "a" itself cannot be called back and still completes, but its result is dropped:
  // "a" stays at syncing, "b" never starts and "c" is not even added.
  finishNext(DesktopImportedVideoSyncResult{true, "rpm"});
  queue_.enqueue(dayTestSession("c", 11), {});
  testing::drainEvents();
  EXPECT_EQ(started_, std::vector<std::string>{"a"});
  EXPECT_EQ(phases(), (std::vector<std::string>{"a:syncing", "b:queued"}));
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace quorvane::desktop
