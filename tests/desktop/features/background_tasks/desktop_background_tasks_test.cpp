/*
 * Checks the task centre, which turns footage imports, video exports and automatic syncs into
 * active tasks and then into a stored history. Test jobs are held open and released step by step,
 * and the results are read from the centre's records, its finished signal and the files in a
 * temporary folder. A restart is played by building a second centre on the same folder. The export
 * side is a set of callbacks that answer from fixture members and note what was asked of them.
 * Saving and recording are asynchronous, so tests wait for a condition on the event loop before
 * they look.
 */
#include "desktop/features/background_tasks/desktop_background_tasks.h"

#include <deque>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "desktop/features/background_tasks/background_task_labels.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::background_tasks {
namespace {

namespace fs = std::filesystem;
using desktop::DesktopFootageImportCoordinator;
using desktop::DesktopImportActivityKind;
using desktop::DesktopImportOutcomeKind;
using desktop::DesktopImportSource;
using session_video::SessionVideoExportJobState;
using testing::await;

constexpr std::int64_t kNowMicros = 1'714'557'600'000'000;
// The import queue counts in microseconds and the history in milliseconds; both come from one
// value, so ids and finish times agree.
constexpr std::int64_t kNowMs = kNowMicros / 1000;
constexpr std::int64_t kDayMs = 86'400'000;

// A file that cannot be opened gives an empty string, so this can be polled before the file
// exists.
std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

SessionRecordingSummary spaSession(const std::string& id = "s1") {
  SessionRecordingSummary session;
  session.id = id;
  session.trackName = "Spa";
  session.startedAt = DateTime::utc(2024, 5, 1, 9);
  return session;
}

DesktopFootageImportCoordinator::Collaborators importCollaborators() {
  DesktopFootageImportCoordinator::Collaborators c;
  c.nowMicros = [] { return kNowMicros; };
  return c;
}

// The centre over a footage import queue, a history folder and, when asked, a scripted export side.
class DesktopBackgroundTasksTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(temp_.path().toStdString()); }

  // The records the centre announces, in the order it announces them.
  const std::vector<BackgroundTaskHistoryRecord>& announcementsOf(DesktopBackgroundTasks& centre) {
    // Call this once per centre, since a second call would connect again and note each record
    // twice. The returned reference is to the fixture's list, which keeps growing after the call.
    QObject::connect(&centre, &DesktopBackgroundTasks::finished,
                     [this](const BackgroundTaskHistoryRecord& record) { announced_.push_back(record); });
    return announced_;
  }

  // Builds a centre that is not started yet, so a test can still fill entries, destinations or
  // deliveries before start() reads them.
  std::unique_ptr<DesktopBackgroundTasks> makeCentre(DesktopFootageImportCoordinator& importer, bool withExports) {
    // Stays empty for tests about imports and syncs, which gives a centre without an export side.
    std::optional<BackgroundExportSide> side;
    if (withExports) {
      BackgroundExportSide exports;
      exportJobs_ = std::make_shared<background_tasks::BackgroundTasksViewModel>(actions_, clock_);
      exportJobs_->load();
      exports.exportJobs = exportJobs_;
      exports.watchDisplayJobs = [this](auto listener) { return actions_->watchJobs(std::move(listener)); };
      // The callbacks read the fixture members when they are called, so changes made after the
      // centre was built are seen.
      exports.entries = [this] { return entries_; };
      // Notes the id without removing anything, so that tests can check which jobs the centre
      // asked to have cleared, and in which order.
      exports.clearByDisplayJobId = [this](std::string id) -> QCoro::Task<void> {
        cleared_.push_back(id);
        co_return;
      };
      // A copy: GCC 12 moves a member named in co_return.
      exports.loadDestinations = [this]() -> QCoro::Task<BackgroundExportSide::Destinations> {
        co_return BackgroundExportSide::Destinations(destinations_);
      };
      exports.deliveryOutcomeFor = [this](const std::string& id) -> std::optional<desktop::DesktopExportDeliveryOutcome> {
        const auto found = deliveries_.find(id);
        if (found == deliveries_.end()) return std::nullopt;
        return found->second;
      };
      // Counted before the wait, so an attempt that gets this far is seen at once, while one
      // refused by the centre leaves the count unchanged.
      exports.retry = [this](Json, std::optional<std::string>) -> QCoro::Task<std::optional<std::string>> {
        ++retries_;
        auto waiting = retryAnswer_.future().wait();
        co_return co_await std::move(waiting);
      };
      exports.openSavedExport = [this](std::string fileName, std::string path) -> QCoro::Task<bool> {
        opened_.emplace_back(std::move(fileName), std::move(path));
        co_return true;
      };
      side = std::move(exports);
    }
    auto centre = std::make_unique<DesktopBackgroundTasks>(QPointer(&importer), std::make_shared<BackgroundTaskHistoryStore>(dir()),
                                                           std::move(side));
    centre->setClock(clock_);
    // existing_ starts empty, so an output file counts as missing until a test lists its path.
    centre->setFileExists([this](const std::string& path) { return existing_.contains(path); });
    return centre;
  }

  // A queue entry whose own id and native job id can differ; the centre has to match an export to
  // it by either.
  video_export::VideoExportQueueEntry entry(const std::string& id, std::optional<std::string> nativeJobId) {
    video_export::VideoExportQueueEntry e;
    e.entryId = id;
    e.nativeJobId = std::move(nativeJobId);
    e.descriptor.sessionId = "s1";
    return e;
  }

  // Shared by the centres and stores of one test, which is how a later centre finds what an
  // earlier one left behind.
  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>(kNowMicros);
  std::shared_ptr<testing::ScriptedExportJobs> actions_ = std::make_shared<testing::ScriptedExportJobs>();
  std::shared_ptr<background_tasks::BackgroundTasksViewModel> exportJobs_;
  std::vector<video_export::VideoExportQueueEntry> entries_;
  std::vector<std::string> cleared_;
  BackgroundExportSide::Destinations destinations_;
  std::map<std::string, desktop::DesktopExportDeliveryOutcome> deliveries_;
  std::set<std::string> existing_;
  std::vector<BackgroundTaskHistoryRecord> announced_;
  std::vector<std::pair<std::string, std::string>> opened_;  // file name and path asked to be shown
  Completer<std::optional<std::string>> retryAnswer_;
  int retries_ = 0;
};

// A running import leaves a marker file. When the app closes before the import ends, the next
// start turns that marker into one interrupted record, and the start after that must not add
// another.
TEST_F(DesktopBackgroundTasksTest, AnImportCutOffByARestartComesBackInterruptedOnce) {
  {
    DesktopFootageImportCoordinator importer(importCollaborators());
    auto centre = makeCentre(importer, false);
    await(centre->start());
    EXPECT_FALSE(fs::exists(dir() / BackgroundTaskHistoryStore::kMarkerFileName)) << "no activities, no marker file";
    testing::HeldFootageJob job;
    auto done = importer.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr, {spaSession()},
                                 job.work());
    ASSERT_TRUE(testing::runLoopUntil([&] { return job.started; }));
    ASSERT_EQ(centre->activeImports().size(), 1u);
    ASSERT_TRUE(centre->activeImport());
    // The marker is written asynchronously. Disposing of the centre before it is on disk would
    // leave the next start with nothing to find.
    ASSERT_TRUE(testing::runLoopUntil([&] { return fs::exists(dir() / BackgroundTaskHistoryStore::kMarkerFileName); }));
    centre->dispose();  // the app quits with the import running
  }
  // A new queue with nothing in it, so the marker file is the one trace of the import that was cut
  // off.
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  ASSERT_EQ(centre->records().size(), 1u);
  const auto& record = centre->records()[0];
  EXPECT_EQ(record.outcome, BackgroundTaskOutcome::interrupted);
  // The fixed time in microseconds and the first running number. The id is the one the import had
  // before the restart, which is what lets a marker be matched with a record.
  EXPECT_EQ(record.id, "import-1714557600000000-1");
  EXPECT_EQ(centre->attentionCount(), 1);
  ASSERT_TRUE(testing::runLoopUntil([&] { return fs::exists(dir() / BackgroundTaskHistoryStore::kHistoryFileName); }));
  // Waits for the content as well, because the comparison below needs the finished text and not
  // just an existing file.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return readText(dir() / BackgroundTaskHistoryStore::kHistoryFileName).find("interrupted") != std::string::npos;
  }));
  // Pins the file format down to the order of the keys. finishedAtMs is the time of the second
  // start, as the import itself never reported an end, and values that are not set are left out.
  EXPECT_EQ(readText(dir() / BackgroundTaskHistoryStore::kHistoryFileName),
            R"({"version":1,"records":[{"id":"import-1714557600000000-1","kind":"videoImport","outcome":"interrupted",)"
            R"("finishedAtMs":1714557600000,"delivery":"none","sessionId":"s1","trackName":"Spa",)"
            R"("sessionStartedAt":"2024-05-01T09:00:00.000Z","importKind":"session"}]})");
  // Checked after the history was written: removing the marker first would lose the import if the
  // app closed between the two steps.
  EXPECT_FALSE(fs::exists(dir() / BackgroundTaskHistoryStore::kMarkerFileName));
  EXPECT_EQ(logging_.recordsOf("background_tasks", "Imports were cut off when the app last closed.").size(), 1u);

  // A third start finds the record in the history and no marker: still one record.
  centre->dispose();
  DesktopFootageImportCoordinator again(importCollaborators());
  auto third = makeCentre(again, false);
  await(third->start());
  EXPECT_EQ(third->records().size(), 1u);
}

// The case of a quit after the result was saved but before the marker was removed. The history and
// the marker then name the same import with different outcomes, and the saved result has to win.
TEST_F(DesktopBackgroundTasksTest, MarkersAlreadyInTheHistoryAreNotShownTwice) {
  BackgroundTaskHistoryStore store(dir());
  auto record = testing::taskRecord("import-1", BackgroundTaskKind::videoImport, BackgroundTaskOutcome::completed, kNowMs - 1000);
  store.save({.records = {record}});
  // Same id, different outcome: matching by id is what keeps the finished import from coming back
  // as interrupted.
  auto marker = record;
  marker.outcome = BackgroundTaskOutcome::interrupted;
  store.writeImportMarkers({marker});
  await(store.whenIdle());
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  ASSERT_EQ(centre->records().size(), 1u);
  EXPECT_EQ(centre->records()[0].outcome, BackgroundTaskOutcome::completed);
}

TEST_F(DesktopBackgroundTasksTest, AttentionCountsFailuresUntilSeenAndRetriesRunOncePerRecord) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, true);
  // One entry with a native id of its own and one whose native id repeats the entry id, for the
  // two cases checked in the loop below.
  entries_ = {entry("e-failed", "native-7"), entry("e-same", "e-same")};
  destinations_["e-done"] = {.path = "/videos/done.mp4"};
  // Known before the export is recorded, so the record starts with a failed delivery and no
  // onDelivery call is needed.
  deliveries_["e-done"] = desktop::DesktopExportDeliveryOutcome::failed;
  await(centre->start());
  auto failed = testing::exportJob("e-failed", SessionVideoExportJobState::failed);
  auto done = testing::exportJob("e-done", SessionVideoExportJobState::completed);
  auto cancelled = testing::exportJob("e-same", SessionVideoExportJobState::cancelled);
  actions_->jobs.publish({failed, done, cancelled});
  // The same list again straight away, while the jobs of the first may still be being recorded; a
  // check against finished records alone could let them in twice.
  actions_->jobs.publish({failed, done, cancelled});
  ASSERT_TRUE(testing::runLoopUntil([&] { return centre->records().size() == 3 && centre->exportsBeingRecorded() == 0; }));
  testing::drainEvents();
  EXPECT_EQ(centre->records().size(), 3u) << "a job in two lists is recorded once";
  // The failed export counts one, the completed export with its failed delivery counts one, and
  // the cancelled export counts none.
  EXPECT_EQ(centre->attentionCount(), 2) << "the failed export and the undelivered one; cancelled never counts";
  for (const auto& record : centre->records()) {
    if (record.id == "e-failed") {
      // The native id and the retry descriptor are not part of the published job; they come from
      // the matching queue entry.
      EXPECT_EQ(record.nativeJobId, "native-7");
      EXPECT_TRUE(record.retryDescriptor);
    }
    if (record.id == "e-same") EXPECT_FALSE(record.nativeJobId) << "a native id equal to the entry id is left out";
    if (record.id == "e-done") EXPECT_EQ(record.delivery, BackgroundTaskDelivery::failed);
  }

  // Not awaited yet: the task runs up to its wait on retryAnswer_, so the record is busy while the
  // next calls are tried.
  auto first = centre->retry("e-failed");
  EXPECT_TRUE(centre->isBusy("e-failed"));
  EXPECT_FALSE(await(centre->retry("e-failed"))) << "a second retry while the first runs";
  EXPECT_FALSE(await(centre->retry("e-done"))) << "a completed export is never retried";
  retryAnswer_.complete(std::string("e-new"));
  EXPECT_TRUE(await(std::move(first)));
  // The call during the running retry and the call for the completed export were both turned away
  // before they reached the export side.
  EXPECT_EQ(retries_, 1);
  EXPECT_FALSE(centre->isBusy("e-failed"));
  EXPECT_EQ(centre->attentionCount(), 1) << "a retried record stops counting";
  EXPECT_FALSE(await(centre->retry("e-failed"))) << "and cannot be retried again";
  // Still one, so the third attempt was refused by the record being marked as retried, now that it
  // is no longer busy.
  EXPECT_EQ(retries_, 1);

  centre->setPageVisible(true);
  // Opening the page moves the last-seen time to the clock's kNowMs. The undelivered export
  // finished no later than that, so it stops counting although its delivery is still failed.
  EXPECT_EQ(centre->attentionCount(), 0);
  EXPECT_EQ(centre->lastSeenAtMs(), kNowMs);

  // Removing by the native id removes that record only.
  await(centre->remove("native-7"));
  // One of three records is gone, found by its native id although its own id is "e-failed".
  EXPECT_EQ(centre->records().size(), 2u);
  // Both ids are cleared at the export side, since the job may be listed there under either; a job
  // left behind could be recorded again.
  EXPECT_EQ(cleared_, (std::vector<std::string>{"e-failed", "native-7"}));
}

// Two completed exports arrive together. The one that ended long ago is cleared and never enters
// the history, while the recent one is recorded and waits for its delivery.
TEST_F(DesktopBackgroundTasksTest, OldExportsAreForgottenAndDeliveriesSettleRecords) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, true);
  destinations_["e-late"] = {.path = "/videos/late.mp4"};
  await(centre->start());
  auto old = testing::exportJob("e-old", SessionVideoExportJobState::completed);
  // 31 days before the fixed clock, which is old enough to be dropped.
  old.finishedAt = DateTime::fromEpochMilliseconds(kNowMs - 31 * kDayMs, true);
  auto late = testing::exportJob("e-late", SessionVideoExportJobState::completed);
  actions_->jobs.publish({old, late});
  ASSERT_TRUE(testing::runLoopUntil([&] { return centre->exportsBeingRecorded() == 0 && !centre->records().empty(); }));
  ASSERT_EQ(centre->records().size(), 1u);
  EXPECT_EQ(cleared_, std::vector<std::string>{"e-old"});
  // A destination is known but no outcome was reported, which is what makes a delivery pending.
  EXPECT_EQ(centre->records()[0].delivery, BackgroundTaskDelivery::pending);
  centre->onDelivery("e-late", desktop::DesktopExportDeliveryOutcome::delivered);
  // The record changes within the onDelivery call, so no event loop is needed in between.
  EXPECT_EQ(centre->records()[0].delivery, BackgroundTaskDelivery::delivered);

  // The delivered file is the expected output; a missing one marks the record.
  centre->refreshOutputs();
  // Delivered, so the chosen path is the one checked, and existing_ does not list it yet.
  EXPECT_TRUE(centre->isOutputMissing("e-late"));
  existing_.insert("/videos/late.mp4");
  // The centre cannot know that the file appeared, so it has to be told to look again.
  centre->refreshOutputs();
  EXPECT_FALSE(centre->isOutputMissing("e-late"));
}

// The page opened while a finished export is being moved onto the file chosen in the save panel: its rendered
// file is gone and the delivery is not reported yet. Once it is, the row checks the chosen file, there.
TEST_F(DesktopBackgroundTasksTest, AnExportDeliveredWhileThePageIsOpenIsNotMarkedMissing) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, true);
  destinations_["e-saved"] = {.path = "/home/driver/Videos/whole.mp4"};
  await(centre->start());
  auto saved = testing::exportJob("e-saved", SessionVideoExportJobState::completed);
  // The rendered file lies elsewhere than the chosen one. Which of the two is checked depends on
  // the state of the delivery.
  saved.exportFile = session_video::SessionVideoExport{.path = "/exports/e-saved/whole.mp4", .fileName = "whole.mp4"};
  actions_->jobs.publish({saved});
  ASSERT_TRUE(testing::runLoopUntil([&] { return centre->exportsBeingRecorded() == 0 && centre->records().size() == 1; }));
  ASSERT_EQ(centre->records()[0].delivery, BackgroundTaskDelivery::pending);

  existing_ = {"/home/driver/Videos/whole.mp4"};  // moved; the delivery's bookkeeping still being written
  // Opening the page makes the centre check the outputs. While the delivery is pending it looks
  // for /exports/e-saved/whole.mp4, which has been moved away.
  centre->setPageVisible(true);
  EXPECT_TRUE(centre->isOutputMissing("e-saved")) << "the rendered file is what a pending delivery has";
  // Reading the state at the end is not enough, because the page redraws when changed is emitted
  // and keeps what it read then.
  std::vector<bool> missingAtChange;  // what the page's rows read at each change
  QObject::connect(centre.get(), &DesktopBackgroundTasks::changed,
                   [&] { missingAtChange.push_back(centre->isOutputMissing("e-saved")); });
  centre->onDelivery("e-saved", desktop::DesktopExportDeliveryOutcome::delivered);
  EXPECT_EQ(centre->records()[0].delivery, BackgroundTaskDelivery::delivered);
  EXPECT_FALSE(centre->isOutputMissing("e-saved")) << "the chosen file is there";
  ASSERT_FALSE(missingAtChange.empty());
  // The last change has to come after the file was checked again. If it came before, the row would
  // go on showing a missing file although the centre knew better.
  EXPECT_FALSE(missingAtChange.back()) << "the page was last told of a missing file";
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  // The missing flag feeds into the status text, so the plain completion text shows that nothing
  // of it is left.
  EXPECT_EQ(backgroundHistoryStatus(*english, centre->records()[0], centre->isOutputMissing("e-saved")),
            std::string(english->videoExportComplete()));
}

// Two exports saved under one file name in different folders: each record shows its own file, never the
// newest export of that name.
TEST_F(DesktopBackgroundTasksTest, ShowInFolderShowsTheRecordsOwnFileAmongExportsOfTheSameName) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, true);
  await(centre->start());
  auto older = testing::exportJob("e-older", SessionVideoExportJobState::completed);
  older.exportFile = session_video::SessionVideoExport{.path = "/exports/a/lap.mp4", .fileName = "lap.mp4"};
  // One day older, so a search for the newest export named lap.mp4 would find the other one and
  // the first reveal would show the wrong file.
  older.finishedAt = DateTime::fromEpochMilliseconds(kNowMs - kDayMs, true);
  auto newer = testing::exportJob("e-newer", SessionVideoExportJobState::completed);
  newer.exportFile = session_video::SessionVideoExport{.path = "/exports/b/lap.mp4", .fileName = "lap.mp4"};
  actions_->jobs.publish({older, newer});
  ASSERT_TRUE(testing::runLoopUntil([&] { return centre->exportsBeingRecorded() == 0 && centre->records().size() == 2; }));
  // Both files are present, so neither request can be turned down for a missing output.
  existing_ = {"/exports/a/lap.mp4", "/exports/b/lap.mp4"};

  EXPECT_TRUE(await(centre->reveal("e-older")));
  EXPECT_TRUE(await(centre->reveal("e-newer")));
  // Without a chosen destination the rendered path is used. The full path goes along with the
  // name, and that is what tells the two apart.
  EXPECT_EQ(opened_, (std::vector<std::pair<std::string, std::string>>{{"lap.mp4", "/exports/a/lap.mp4"},
                                                                       {"lap.mp4", "/exports/b/lap.mp4"}}));
}

// Follows the three possible ends of an automatic sync and an import with a partial failure
// through to the announced records.
TEST_F(DesktopBackgroundTasksTest, ImportOutcomesAndAutomaticSyncsBecomeRecords) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  const auto& announced = announcementsOf(*centre);

  testing::HeldFootageJob job;
  auto imported = importer.enqueue(DesktopImportActivityKind::day, DesktopImportSource::folder, nullptr,
                                   {spaSession("s1"), spaSession("s2")}, job.work());
  ASSERT_TRUE(testing::runLoopUntil([&] { return job.started; }));
  job.finish.complete({.failed = 1, .imported = 1, .outcome = DesktopImportOutcomeKind::completed});
  EXPECT_TRUE(await(imported.wait()));
  ASSERT_TRUE(testing::runLoopUntil([&] { return announced.size() == 1; }));
  // Two sessions were queued as one import of a day, so there is one record with a count of 2.
  EXPECT_EQ(announced[0].sessionCount, 2);
  EXPECT_EQ(announced[0].importKind, "day");
  // One failed file does not make the import a failed one: the outcome is completed and the count
  // is kept beside it.
  EXPECT_EQ(announced[0].failedCount, 1);

  // Three sessions synced: one found nothing to search, one could not run, one found the sync.
  std::map<std::string, Completer<std::optional<desktop::DesktopImportedVideoSyncResult>>> answers;
  // Looking up the answer creates its completer, so answers.contains("a") tells that the sync of
  // that session has begun. References into a std::map stay valid while later syncs add theirs.
  desktop::DesktopImportedVideoAutoSync autoSync(
      [&](SessionRecordingSummary session, std::set<std::string>)
          -> QCoro::Task<std::optional<desktop::DesktopImportedVideoSyncResult>> {
        auto waiting = answers[session.id].future().wait();
        co_return co_await std::move(waiting);
      });
  centre->setAutoSync(&autoSync);
  autoSync.enqueue(spaSession("a"), {});
  autoSync.enqueue(spaSession("b"), {});
  autoSync.enqueue(spaSession("c"), {});
  ASSERT_TRUE(testing::runLoopUntil([&] { return answers.contains("a"); }));
  const auto syncs = centre->activeTasks();
  ASSERT_EQ(syncs.size(), 3u);
  // Syncs run one at a time in the order they were queued, so "a" is running and the others wait.
  EXPECT_FALSE(isQueued(syncs[0]));
  EXPECT_TRUE(isQueued(syncs[1]));
  EXPECT_TRUE(taskIdOf(syncs[0]).starts_with("sync-a-")) << taskIdOf(syncs[0]);
  // Nothing to search is no result worth keeping: this sync ends without a record, and the next
  // announcement belongs to "b".
  answers["a"].complete(desktop::DesktopImportedVideoSyncResult{.searched = false});
  ASSERT_TRUE(testing::runLoopUntil([&] { return answers.contains("b"); }));
  answers["b"].complete(std::nullopt);
  ASSERT_TRUE(testing::runLoopUntil([&] { return answers.contains("c"); }));
  answers["c"].complete(desktop::DesktopImportedVideoSyncResult{.searched = true, .appliedSource = "chirp"});
  // The import plus "b" and "c" make three; "a" would have made it four.
  ASSERT_TRUE(testing::runLoopUntil([&] { return announced.size() == 3; }));
  // An empty answer means the sync could not run, and unlike "a" it is kept in the history.
  EXPECT_EQ(announced[1].syncResult, "notRun");
  EXPECT_EQ(announced[2].syncResult, "found");
  EXPECT_TRUE(centre->activeTasks().empty());
  // autoSync is declared after the centre and is destroyed first, so the centre has to let go of
  // it here.
  centre->setAutoSync(nullptr);
}

// The session page syncs the footage its own Add media brought in; each such sync is a task of its own in the
// history, however many follow one another, and one the page dropped is none.
TEST_F(DesktopBackgroundTasksTest, SyncsTheSessionPageRunsItselfReachTheHistoryEachTime) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  const auto& announced = announcementsOf(*centre);
  // The callback that would run a queued sync is not used here: follow() and followed() merely
  // report a sync that somebody else carries out.
  desktop::DesktopImportedVideoAutoSync autoSync(
      [](SessionRecordingSummary, std::set<std::string>)
          -> QCoro::Task<std::optional<desktop::DesktopImportedVideoSyncResult>> { co_return std::nullopt; });
  centre->setAutoSync(&autoSync);
  testing::drainEvents();
  const std::vector<std::pair<std::string, std::string>> runs{
      {"rpm", "found"}, {"chirp", "found"}, {"goproGps", "found"}};
  for (const auto& [source, shown] : runs) {
    SCOPED_TRACE(source);
    // The ticket ties the later followed() call to this run. The session id could not do that, as
    // the same session is synced again and again.
    const auto ticket = autoSync.follow(spaSession("a"));
    ASSERT_NE(ticket, 0u);
    ASSERT_EQ(centre->activeTasks().size(), 1u) << "the page's sync shows while it runs";
    // The centre lists the sync, yet asking by session finds none; otherwise the page would take
    // its own sync for one running elsewhere.
    EXPECT_FALSE(autoSync.statusFor("a")) << "the page is not told that its own sync runs elsewhere";
    autoSync.followed(ticket, desktop::DesktopImportedVideoSyncResult{.searched = true, .appliedSource = source});
    EXPECT_TRUE(centre->activeTasks().empty());
  }
  ASSERT_EQ(announced.size(), 3u);
  // Three runs for one session must give three different ids; with a shared id, a later run could
  // be taken for one that is already in the history.
  std::set<std::string> ids;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(announced[i].kind, BackgroundTaskKind::videoAutoSync);
    EXPECT_EQ(announced[i].syncResult, runs[i].second);
    ids.insert(announced[i].id);
  }
  EXPECT_EQ(ids.size(), 3u);
  // Dropped before it ended (the page closed, footage came again): no record.
  autoSync.followed(autoSync.follow(spaSession("a")), std::nullopt);
  // An empty result drops a followed sync without a record, whereas a queued sync that ends the
  // same way is recorded as "notRun".
  EXPECT_EQ(announced.size(), 3u);
  EXPECT_TRUE(centre->activeTasks().empty());
  centre->setAutoSync(nullptr);
}

// Imports and syncs of one session tell apart by the clips they brought or aligned: each title, running and in
// the history (read back from the file too), names its clip after the session.
TEST_F(DesktopBackgroundTasksTest, ImportsAndSyncsOfOneSessionNameTheirClips) {
  // Titles show the session start in local time, so the zone is fixed to make 09:00 UTC read as
  // 09:00 on every machine.
  const testing::ScopedTimeZone zone("UTC");
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  const auto& announced = announcementsOf(*centre);
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const std::vector<std::vector<std::string>> picked{{"GX010001.MP4"}, {"GX020001.MP4", "GX030001.MP4", "ZOOM.WAV"}};
  // One file is shown by its name; of three files the first is named and the other two are
  // counted, whatever their type.
  const std::vector<std::string> names{"GX010001.MP4", "GX020001.MP4 + 2 more files"};
  for (std::size_t i = 0; i < picked.size(); ++i) {
    SCOPED_TRACE(names[i]);
    testing::HeldFootageJob job;
    auto done = importer.enqueue(DesktopImportActivityKind::pickedFiles, DesktopImportSource::folder, nullptr,
                                 {spaSession("a")}, job.work(), picked[i]);
    ASSERT_TRUE(testing::runLoopUntil([&] { return job.started; }));
    const auto running = centre->activeTasks();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_TRUE(backgroundActiveTitle(*texts, running[0]).ends_with(" · " + names[i]))
        << backgroundActiveTitle(*texts, running[0]);
    job.finish.complete({.imported = 1, .outcome = DesktopImportOutcomeKind::completed});
    EXPECT_TRUE(await(done.wait()));
    ASSERT_TRUE(testing::runLoopUntil([&] { return announced.size() == i + 1; }));
    // Goes through JSON and back, as a restart would, because a clip name kept only in memory
    // would be lost from the title.
    const auto reread = BackgroundTaskHistoryRecord::fromJson(announced[i].toJson());
    ASSERT_TRUE(reread);
    EXPECT_EQ(backgroundHistoryTitle(*texts, *reread), "Spa · May 1 09:00 · " + names[i]);
  }

  desktop::DesktopImportedVideoAutoSync autoSync(
      [](SessionRecordingSummary, std::set<std::string>)
          -> QCoro::Task<std::optional<desktop::DesktopImportedVideoSyncResult>> { co_return std::nullopt; });
  centre->setAutoSync(&autoSync);
  testing::drainEvents();
  // The clip names passed here reach the title of the running task and later that of its record.
  const auto ticket = autoSync.follow(spaSession("a"), {"GX020001.MP4"});
  ASSERT_EQ(centre->activeTasks().size(), 1u);
  EXPECT_EQ(backgroundActiveTitle(*texts, centre->activeTasks()[0]), "Spa · May 1 09:00 · GX020001.MP4");
  autoSync.followed(ticket, desktop::DesktopImportedVideoSyncResult{.searched = true, .appliedSource = "chirp"});
  // The two imports of the loop come first, so the sync is at index 2.
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(backgroundHistoryTitle(*texts, announced[2]), "Spa · May 1 09:00 · GX020001.MP4");
  centre->setAutoSync(nullptr);
}

// The same session is queued again while its first sync still runs. Matching tasks by session
// alone would merge the two or hide the second when the first ends.
TEST_F(DesktopBackgroundTasksTest, ASecondSyncOfTheSameSessionIsATaskOfItsOwn) {
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  const auto& announced = announcementsOf(*centre);
  // A deque, because adding at the end leaves the earlier elements where they are while a sync
  // still waits on one of them.
  std::deque<Completer<std::optional<desktop::DesktopImportedVideoSyncResult>>> answers;
  desktop::DesktopImportedVideoAutoSync autoSync(
      [&](SessionRecordingSummary, std::set<std::string>)
          -> QCoro::Task<std::optional<desktop::DesktopImportedVideoSyncResult>> {
        // Every run adds a completer, so the size of answers is the number of syncs started so far
        // and the index tells them apart.
        auto waiting = answers.emplace_back().future().wait();
        co_return co_await std::move(waiting);
      });
  centre->setAutoSync(&autoSync);
  autoSync.enqueue(spaSession("a"), {});
  ASSERT_TRUE(testing::runLoopUntil([&] { return answers.size() == 1; }));
  // More footage of the same session arrives while its first sync runs.
  autoSync.enqueue(spaSession("a"), {"first-group"});
  auto active = centre->activeTasks();
  ASSERT_EQ(active.size(), 2u);
  // The second request waits its turn and does not replace or restart the first.
  EXPECT_FALSE(isQueued(active[0]));
  EXPECT_TRUE(isQueued(active[1]));
  // Same session, two ids, so an id cannot be made from the session alone.
  EXPECT_NE(taskIdOf(active[0]), taskIdOf(active[1]));
  ASSERT_TRUE(autoSync.statusFor("a"));
  EXPECT_NE(autoSync.statusFor("a")->phase, desktop::DesktopImportedVideoSyncPhase::done);

  answers[0].complete(desktop::DesktopImportedVideoSyncResult{.searched = true});
  ASSERT_TRUE(testing::runLoopUntil([&] { return answers.size() == 2; }));
  active = centre->activeTasks();
  ASSERT_EQ(active.size(), 1u) << "the second sync still shows while it runs";
  // The first sync is done, but the session as a whole is not: its status has to follow the sync
  // that is running now.
  EXPECT_EQ(autoSync.statusFor("a")->phase, desktop::DesktopImportedVideoSyncPhase::syncing);
  answers[1].complete(desktop::DesktopImportedVideoSyncResult{.searched = true, .appliedSource = "chirp"});
  ASSERT_TRUE(testing::runLoopUntil([&] { return announced.size() == 2; }));
  EXPECT_NE(announced[0].id, announced[1].id);
  // Searched without an applied source means nothing was found; the second answer names a source
  // and becomes "found".
  EXPECT_EQ(announced[0].syncResult, "notFound");
  EXPECT_EQ(announced[1].syncResult, "found");
  EXPECT_TRUE(centre->activeTasks().empty());
  // Finished syncs stay listed after they have left the active tasks, one for each run, until they
  // are forgotten explicitly.
  EXPECT_EQ(autoSync.statuses().size(), 2u);
  autoSync.forgetFinished();
  EXPECT_TRUE(autoSync.statuses().empty());
  centre->setAutoSync(nullptr);
}

// A saved failure and the time it was seen are loaded, then both must be gone, so that the next
// user starts with neither.
TEST_F(DesktopBackgroundTasksTest, SignOutForgetsTheHistoryAndWhenItWasSeen) {
  BackgroundTaskHistoryStore store(dir());
  // Finished 10 ms before the clock and seen 5 ms before it, so the failure is older than the last
  // visit and does not count for attention.
  store.save({.records = {testing::taskRecord("old", BackgroundTaskKind::videoImport, BackgroundTaskOutcome::failed, kNowMs - 10)},
              .lastSeenAtMs = kNowMs - 5});
  await(store.whenIdle());
  DesktopFootageImportCoordinator importer(importCollaborators());
  auto centre = makeCentre(importer, false);
  await(centre->start());
  EXPECT_EQ(centre->attentionCount(), 0) << "seen after it finished";
  await(centre->clearForSignOut());
  EXPECT_TRUE(centre->records().empty());
  // A last-seen time left behind would belong to the person who signed out.
  EXPECT_FALSE(centre->lastSeenAtMs());
  EXPECT_EQ(logging_.recordsOf("background_tasks", "History cleared.").size(), 1u);
}

}  // namespace
}  // namespace quorvane::background_tasks
