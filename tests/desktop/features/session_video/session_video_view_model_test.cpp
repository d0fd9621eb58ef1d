/*
 * Drives the session video view model, and the section state built on top of it, against real link
 * and composition stores in a temporary folder, with telemetry, summary saves and layouts scripted
 * around them. The base fixture writes a manifest of clips, wires a model through services() and
 * loads it; the section and auto-sync fixtures derive from it and add a controller or a probe that
 * can be held. Tests read three things back: the model's public state, what stored() finds in the
 * links, and the log records and events in observed_, which often are the one sign of which branch
 * ran. Work runs in coroutines, so await finishes a task in hand, while runLoopUntil turns the
 * event loop for work that no awaited task covers. services() copies the shared pointers as they
 * are at that moment, so resolver_ and layouts_ have to be set before a model is built, and the
 * source's tables before it loads.
 */
#include "desktop/features/session_video/session_video_view_model.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <cmath>
#include <filesystem>
#include <future>

#include "core/features/video_sync/data/slate_sync_detector.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "desktop/features/session_page/session_detail_page_state.h"
#include "desktop/features/session_video/session_video_view_model_factory.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/session_video/imported_video_auto_sync_queue.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "core/platform/async/completer.h"
#include "desktop/features/session_video/desktop_sector_timing.h"
#include "tests/support/fixed_video_probe.h"
#include "tests/support/localized_window.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "tests/support/sample_tables.h"
#include "tests/support/session_lap.h"
#include "desktop/features/session_review/session_review_model.h"
#include "tests/support/session_audio_rig.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoSegment;
using std::chrono::milliseconds;
using testing::await;
using testing::readFileText;
using testing::writeFileText;

// The log scope that most of the record lookups pass; the ribbon and picked-media tests ask under
// their own scopes instead, so a lookup that finds nothing may simply be asking in the wrong
// scope.
constexpr const char* kScope = "desktop_session_video";


// Gives nullopt both when the record carries no fields and when the key is absent. Comparing the
// result directly with a LogValue therefore fails as an ordinary mismatch when the field is
// missing, since an empty optional equals no value.
std::optional<LogValue> fieldOf(const LogRecord& record, std::string_view key) {
  if (!record.payload || !record.payload->fields) return std::nullopt;
  if (const auto* value = record.payload->fields->find(key)) return *value;
  return std::nullopt;
}

// One session with three camera recordings (A with two chapters, B, C) whose files exist, over the real link
// and composition stores in a temporary folder; the library's two calls are scripted.
class SessionVideoViewModelTest : public ::testing::Test {
 protected:
  // The order is needed: the folder has to be valid before root_ is derived from it, root_ has to
  // be set before the link store is built on it, and writeManifest at the end uses both the store
  // and the filled session_. Derived fixtures call this first and then change session_ or the
  // services.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString()) / "data";
    fs::create_directories(root_);
    session_.id = "session-1";
    // The key is also the folder name: the tests spell out paths such as
    // sessions/k/video_links.json, clip() writes below sessions/k/video, and the mutation leases
    // are taken for "k". Changing it here means changing all of those together.
    session_.localKey = "k";
    // The session runs for exactly one hour from 10:00:00 UTC. The auto-sync tests work out their
    // offsets from this start, so a camera start at 10:00:30 is 30,000 ms into the session.
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    // Built here and not in the member's initialiser, because root_ has no value until the
    // temporary folder exists. Every clip is measured by the fixed probe, so no real video is
    // needed and files holding the word "video" are enough.
    linkStore_ = std::make_shared<session_video::FileSessionVideoLinkStore>(
        guard_, std::make_shared<testing::FixedVideoProbe>(), gate_, root_);
    // Four segments in three groups. This is why the tests expect 4 from videoSegments() and 3
    // from videoSyncClips(): the first counts chapters, the second counts groups.
    writeManifest({clip("A", 1, "GX010001.MP4"), clip("A", 2, "GX020001.MP4"), clip("B", 1, "B.MP4"),
                   clip("C", 1, "C.MP4")});
  }

  // Besides building the segment it writes the media file, so the clip can be resolved on disk
  // even before it is listed in a manifest, and calling it again restores a deleted file. Times
  // follow from the chapter number at one minute each: chapter 1 spans 0 to 60,000 ms and chapter
  // 2 spans 60,000 to 120,000 ms. Two groups built this way therefore overlap from the session
  // start.
  SessionVideoSegment clip(const std::string& group, std::int64_t chapter, const std::string& name) {
    const fs::path path = root_ / "sessions" / "k" / "video" / name;
    writeFileText(path, "video");
    return SessionVideoSegment{.localPath = path.string(), .sourceId = "gopro", .groupId = group,
                               .chapterIndex = chapter, .sourceFileName = name,
                               .sessionStartMs = (chapter - 1) * 60'000, .sessionEndMs = chapter * 60'000};
  }

  // Replaces the complete list of links: a group left out of the argument is gone afterwards. The
  // save takes the token of a mutation lease, and the lease is given back so that later writers,
  // the model included, can take their turn. A model that has already loaded is not told; tests
  // call refreshVideoSegments() when it has to pick the change up.
  void writeManifest(const std::vector<SessionVideoSegment>& segments) {
    const auto lease = await(linkStore_->beginMutationLease("k"));
    await(linkStore_->saveSegmentsWithToken(session_, segments, lease.token));
    await(linkStore_->releaseMutationLease(lease));
  }
  // Reads through the link store and not through a model, so an assertion on it checks what was
  // saved and not what a model holds in memory.
  std::vector<SessionVideoSegment> stored() { return await(linkStore_->loadManifestSegments(session_)); }
  // The group has to be in the list, because the search result is dereferenced as it is. With
  // several chapters the first one in list order is returned. The result is a copy, so passing the
  // temporary from stored() is fine.
  static SessionVideoSegment storedClip(const std::vector<SessionVideoSegment>& list, const std::string& group) {
    return *std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.groupId == group; });
  }

  // Each call gives a fresh set of services over the same stores and folder, so two models built
  // from two calls work on one session's files, as the concurrent-save test needs. The callbacks
  // capture the fixture, so a model must not outlive it. Without further setup the auto-sync
  // resolver and the layouts are null.
  SessionVideoViewModelServices services() {
    SessionVideoViewModelServices s;
    s.playbackDataSource = source_;
    s.unitPreferences = units_;
    s.compositionStore = std::make_shared<session_video::FileSessionVideoCompositionStore>(root_);
    s.linkStore = linkStore_;
    s.autoSyncResolver = resolver_;
    s.overlayLayouts = layouts_;
    // Stands in for the library's save of the summary. Since the body is a coroutine, the
    // exception for a pending deletion travels through the task to whoever awaits it. The throw
    // comes before the push, so a refused save leaves savedSummaries_ untouched, and an empty
    // savedSummaries_ elsewhere means that no summary was written.
    s.saveVideoSyncOffset = [this](SessionRecordingSummary summary,
                                   std::optional<session_video::SessionVideoMutationToken>) -> QCoro::Task<void> {
      if (deletionPending_) throw session_video::SessionVideoDeletionPending();
      savedSummaries_.push_back(summary);
      co_return;
    };
    // Returns the summary it was given with a fixed alignment id stamped on. That is where the
    // "align-1" comes from that the tests later expect on the model's session and on the reference
    // clip's sidecar copy.
    s.loadSessionCopy = [this](SessionRecordingSummary summary) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      // Another writer (an import) replaces the links while a manifest edit is between its read and its save.
      if (linkStore_->manifestEdits().busySessionCount() > 0) {
        // The exchange empties the member before the first suspension, so the competing save
        // happens once, however often this callback runs during the edit. A test can then check
        // that the member is empty to know that the other writer had its turn.
        if (auto links = std::exchange(savedDuringAnEdit_, std::nullopt)) {
          const auto lease = co_await linkStore_->beginMutationLease("k");
          co_await linkStore_->saveSegmentsWithToken(session_, *links, lease.token);
          co_await linkStore_->releaseMutationLease(lease);
        }
      }
      summary.videoAlignmentId = "align-1";
      co_return summary;
    };
    return s;
  }

  // Builds a model that has neither resolved its clips nor loaded, for tests that need to watch or
  // interrupt the load itself.
  std::unique_ptr<SessionVideoViewModel> model(SessionRecordingSummary summary) {
    return std::make_unique<SessionVideoViewModel>(std::move(summary), services());
  }
  // A model with every clip found on disk, loaded.
  std::unique_ptr<SessionVideoViewModel> loaded(SessionRecordingSummary summary) {
    auto m = model(std::move(summary));
    // Clips are resolved before the load, so that the load already knows which files can be played
    // when it settles the background and the selected video.
    await(m->resolveClipsOnDisk());
    await(m->load());
    return m;
  }

  // Members are destroyed in reverse order, so the recorder, declared first, outlives the stores
  // and the folder, and anything they log while being torn down still has somewhere to go. For the
  // same reason the folder outlives the link store that works in it.
  testing::RecordingObservability observed_;
  QTemporaryDir dir_;
  fs::path root_;
  SessionRecordingSummary session_;
  std::shared_ptr<session_video::SessionVideoOperationGate> gate_ =
      std::make_shared<session_video::SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<session_video::FileSessionVideoLinkStore> linkStore_;
  // Telemetry source that lets loads straight through until hold() is called. After that, loads
  // queue up in it, waiting() counts them, and releaseNext() or releaseAll() lets them go on,
  // which is how the tests make loads overlap in a known order.
  std::shared_ptr<testing::GatedStreamSource> source_ = std::make_shared<testing::GatedStreamSource>();
  std::shared_ptr<testing::FixedUnitPreferences> units_ = std::make_shared<testing::FixedUnitPreferences>();
  std::vector<SessionRecordingSummary> savedSummaries_;
  // Links that another writer saves in the middle of the model's next manifest edit; empty means
  // that nobody interferes. See loadSessionCopy in services().
  std::optional<std::vector<SessionVideoSegment>> savedDuringAnEdit_;
  bool deletionPending_ = false;
  std::shared_ptr<video_sync::VideoAutoSyncResolver> resolver_;
  std::shared_ptr<overlay_layouts::VideoOverlayLayouts> layouts_;
};

// Two loads wait in the source together. The older one is let through first and has to drop its
// result with the reason "superseded", leaving the loading flag up because the newer one is still
// on its way. The newer load then publishes all four segments and ends the loading.
TEST_F(SessionVideoViewModelTest, ALoadOvertakenByANewerOneIsDroppedAndOnlyTheNewestEndsLoading) {
  auto m = model(session_);
  source_->hold();
  auto first = m->load();
  auto second = m->load();
  // Both loads must have reached the source before the first is released. Otherwise the release
  // might come while one load waits, and the test would no longer show an overtaken load.
  ASSERT_TRUE(testing::runLoopUntil([&] { return source_->waiting() == 2; }));
  source_->releaseNext();
  await(std::move(first));
  const auto dropped = observed_.recordsOf(kScope, "Dropped a telemetry load that no longer applies.");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(fieldOf(dropped[0], "reason")->toText(), "superseded");
  EXPECT_TRUE(m->isLoading());
  EXPECT_FALSE(m->compositionLoaded());

  source_->releaseAll();
  await(std::move(second));
  EXPECT_FALSE(m->isLoading());
  EXPECT_TRUE(m->compositionLoaded());
  EXPECT_EQ(m->videoSegments()->size(), 4u);
  // One record for two loads: the dropped one must not also report itself as loaded.
  EXPECT_EQ(observed_.recordsOf(kScope, "Session telemetry loaded.").size(), 1u);
}

// The model settles once its load has ended and the sector timing asked for has its answer, whatever it is:
// the load's end, told before the timing starts, is not enough; a timing with nothing to time, or one that
// fails, answers too, and the model tells its listeners so.
TEST_F(SessionVideoViewModelTest, SettlesOnceItsLoadHasEndedAndTheSectorTimingAskedForIsAnswered) {
  // The three ways in which the timing can answer. Only the first leaves a snapshot for
  // sectorTiming(), but each has to bring the model to settled().
  enum class Timing { timed, nothingToTime, fails };
  for (const auto timing : {Timing::timed, Timing::nothingToTime, Timing::fails}) {
    SCOPED_TRACE(static_cast<int>(timing));
    const auto row = [](std::int64_t ms) {
      return samples::GpsSampleFields{.elapsedMs = ms, .timestamp = DateTime::utc(2024, 5, 1, 10).plusMilliseconds(ms),
                                      .latitude = 51.0, .longitude = 7.0};
    };
    source_->gps = testing::gpsTableOf({row(0), row(1000), row(2000)});
    // The timing waits for the catalogue, which answers when the test says so.
    Completer<void> catalog;
    auto s = services();
    // The completer is captured by value, yet complete() on the local one further down ends this
    // wait, because copies share one state. The list returned is empty, and build ignores its
    // request, so the timing's answer depends on the case alone.
    s.sectorTimingEnvironment.loadCatalog = [catalog]() -> QCoro::Task<std::vector<TestTrackPtr>> {
      auto waiting = catalog.future().wait();
      co_await std::move(waiting);
      co_return std::vector<TestTrackPtr>{};
    };
    // One case throws, one returns a result without a snapshot and one returns a result with it.
    // The model has to count the exception as an answer too; if it did not, settled() would stay
    // false and the wait further down would run out.
    s.sectorTimingEnvironment.build = [timing](const SectorTimingRequest&) {
      if (timing == Timing::fails) throw std::runtime_error("timing failed");
      SectorTimingResult result;
      if (timing == Timing::timed) {
        result.snapshot = session_video::SessionVideoSectorTimingSnapshot(
            3, {{1, {10'000'000, 20'000'000, 30'000'000}}}, {10'000'000, 20'000'000, 30'000'000},
            {10'000'000, 20'000'000, 30'000'000});
      }
      return result;
    };
    SessionVideoViewModel m(session_, std::move(s));
    EXPECT_FALSE(m.settled()) << "settled before any load";
    bool answered = false;
    int toldSettledEarly = 0;
    int toldAfterTheAnswer = 0;
    // Counts notices on both sides of the answer. A notice that finds the model settled before the
    // catalogue has answered is an error; at least one notice afterwards is required, since a
    // listener that waits for settled() looks again when it is told of a change.
    QObject::connect(&m, &SessionReviewSource::changed, [&] {
      if (!answered && m.settled()) ++toldSettledEarly;
      if (answered) ++toldAfterTheAnswer;
    });
    // Asked for before the load, so the request has to be remembered until there is telemetry to
    // time. The load can then end while the timing is still open, and that is the state examined
    // next.
    m.requestSectorTiming();
    await(m.load());
    EXPECT_FALSE(m.isLoading());
    EXPECT_FALSE(m.settled()) << "settled with its sector timing still to come";
    // Set before complete(), so that a notice sent from inside that call is already counted as
    // coming after the answer.
    answered = true;
    catalog.complete();
    ASSERT_TRUE(testing::runLoopUntil([&] { return m.settled(); }));
    EXPECT_EQ(toldSettledEarly, 0);
    EXPECT_GT(toldAfterTheAnswer, 0) << "the answer was not told";
    EXPECT_EQ(m.sectorTiming() != nullptr, timing == Timing::timed);
  }
}

// The load begins while the links name four segments and is held in the source. Meanwhile the
// manifest shrinks to one segment and a refresh publishes it. When the load goes on, its older
// list must not replace the newer one: the count stays at 1, and the log shows that the load
// dropped its own metadata.
TEST_F(SessionVideoViewModelTest, ARefreshPublishedDuringALoadIsKeptOverTheLoadsOlderRead) {
  auto m = model(session_);
  source_->hold();
  auto loading = m->load();
  ASSERT_TRUE(testing::runLoopUntil([&] { return source_->waiting() == 1; }));
  writeManifest({clip("A", 1, "GX010001.MP4")});
  await(m->refreshVideoSegments());
  EXPECT_EQ(m->videoSegments()->size(), 1u);
  source_->releaseAll();
  await(std::move(loading));
  EXPECT_EQ(m->videoSegments()->size(), 1u);
  EXPECT_EQ(observed_.recordsOf(kScope, "Dropped stale initial video metadata after a newer publication.").size(), 1u);
}

TEST_F(SessionVideoViewModelTest, ADisposedModelDropsItsLoadSilentlyAndIgnoresNewOnes) {
  auto m = model(session_);
  int notifications = 0;
  source_->hold();
  auto loading = m->load();
  ASSERT_TRUE(testing::runLoopUntil([&] { return source_->waiting() == 1; }));
  // Connected after the load has begun, so notices of its start are not counted. From here on any
  // notice would come from a disposed model, and none is allowed.
  QObject::connect(m.get(), &SessionReviewSource::changed, [&] { ++notifications; });
  m->dispose();
  source_->releaseAll();
  await(std::move(loading));
  EXPECT_EQ(fieldOf(observed_.recordsOf(kScope, "Dropped a telemetry load").at(0), "reason")->toText(), "disposed");
  await(m->load());
  EXPECT_EQ(observed_.recordsOf(kScope, "Ignored a load on a disposed model.").size(), 1u);
  EXPECT_EQ(notifications, 0);
  // The flag stays as it was when the model was disposed: the dropped load does not lower it,
  // because a disposed model no longer changes its state.
  EXPECT_TRUE(m->isLoading());
}

// A failed read still ends the load. The loading flag drops and the error is set, while
// compositionLoaded() stays false, so callers cannot take the end of loading as a sign that there
// is a composition.
TEST_F(SessionVideoViewModelTest, AFailedTelemetryReadLeavesAnUnknownErrorAndNoComposition) {
  source_->failGps = true;
  auto m = model(session_);
  await(m->load());
  EXPECT_EQ(m->loadError(), "unknown");
  EXPECT_FALSE(m->compositionLoaded());
  EXPECT_FALSE(m->isLoading());
}

TEST_F(SessionVideoViewModelTest, AMalformedManifestLoadsAsNoFootageAndIsNotOverwritten) {
  const fs::path linkFile = root_ / "sessions" / "k" / "video_links.json";
  // JSON cut off in the middle of the array. The model treats it as no footage but must leave the
  // file byte for byte as it was, since writing an empty list over it would destroy links that
  // might still be recovered.
  writeFileText(linkFile, "{\"segments\": [");
  auto m = loaded(session_);
  EXPECT_TRUE(m->compositionLoaded());
  EXPECT_TRUE(m->videoSegments()->empty());
  EXPECT_FALSE(m->selectedVideoPath());
  EXPECT_EQ(readFileText(linkFile), "{\"segments\": [");
}

// A load decides on a background in memory and must not save that decision. First there is no
// composition file and none may appear. Then the stored file names a group "gone" that the links
// lack: the model falls back to A for itself, and the file keeps naming "gone", so the stored
// choice survives the load.
TEST_F(SessionVideoViewModelTest, ALoadWritesNoCompositionOverOneItCannotPlaceOrOneThatIsMissing) {
  const fs::path file = root_ / "sessions" / "k" / "video_composition.json";
  auto empty = loaded(session_);
  EXPECT_TRUE(empty->compositionLoaded());
  EXPECT_FALSE(fs::exists(file));

  session_video::FileSessionVideoCompositionStore store(root_);
  await(store.save(session_, {.backgroundClipGroupId = "gone", .clipOrder = {"gone", "A"}}));
  const std::string before = readFileText(file);
  auto m = loaded(session_);
  EXPECT_EQ(m->backgroundVideoClipGroupId(), "A");
  EXPECT_EQ(readFileText(file), before);
  EXPECT_EQ(observed_.recordsOf(kScope, "Video composition names clip groups the video links lack").size(), 1u);
}

TEST_F(SessionVideoViewModelTest, AClipAddedAtTheSessionStartLeavesTheSyncedCardRecordingAsBackground) {
  // The day's import linked the card recording half a minute into the session and synced it; no composition
  // was ever stored. A picked file whose clock is off lands at the session start, ahead of it by start.
  auto card = clip("CARD", 1, "GX010007.MP4");
  // The card recording covers 30 to 90 s and the picked clip later covers 0 to 20 s. If the
  // background simply went to the earliest start, the picked clip would take it and the sync
  // reference would move away from the clip that carries the 1,250 ms alignment.
  card.sessionStartMs = 30'000;
  card.sessionEndMs = 90'000;
  card.syncOffsetMs = 1250;
  card.syncSource = "gps";
  writeManifest({card});
  auto summary = session_;
  summary.videoTelemetryOffsetMs = 1250;
  summary.videoAlignmentId = "align-1";
  auto m = loaded(summary);
  ASSERT_EQ(m->backgroundVideoClipGroupId(), "CARD");
  const fs::path compositionFile = root_ / "sessions" / "k" / "video_composition.json";
  // With one group there is no order worth recording, so nothing is stored until the second clip
  // arrives.
  EXPECT_FALSE(fs::exists(compositionFile));

  auto picked = clip("picked", 1, "picked.mp4");
  picked.sessionStartMs = 0;
  picked.sessionEndMs = 20'000;
  // The model is told of the files before the links change, so that the picked clip is already
  // playable when the refresh brings it in. The manifest is then written with the card as stored
  // and not with the local copy, which keeps whatever the load has added to it.
  m->updateResolvedVideoClips({{1, "CARD", card.localPath}, {1, "picked", picked.localPath}});
  writeManifest({storedClip(stored(), "CARD"), picked});
  await(m->refreshVideoSegments());
  // Waits for the file itself, because the composition may be saved after the awaited refresh has
  // returned.
  ASSERT_TRUE(testing::runLoopUntil([&] { return fs::exists(compositionFile); }));

  EXPECT_EQ(m->backgroundVideoClipGroupId(), "CARD");
  EXPECT_EQ(m->referenceSegment()->groupId, "CARD");
  // The card is recorded first although it starts later. This stored order is what lets the next
  // model choose the same background without having seen the import.
  EXPECT_EQ(m->composition()->clipOrder, (std::vector<std::string>{"CARD", "picked"}));
  EXPECT_TRUE(observed_.recordsOf(kScope, "Desktop video reference changed").empty());
  const auto list = stored();
  EXPECT_EQ(storedClip(list, "CARD").syncOffsetMs, 1250);
  EXPECT_FALSE(storedClip(list, "picked").syncOffsetMs);
  // A new model reads the recorded order and keeps the card as background.
  EXPECT_EQ(loaded(summary)->backgroundVideoClipGroupId(), "CARD");
}

// Each model holds its own copy of the links. The two saves are started before either is awaited,
// so they overlap; if each wrote back the list it had read earlier, the later save would wipe out
// the other's offset. Both offsets in the file, and the log in the order B, C, show that the edits
// ran one after the other on fresh reads.
TEST_F(SessionVideoViewModelTest, TwoModelsOfOneSessionSavingAtOnceMakeTwoOrderedEditsNeitherLost) {
  auto first = loaded(session_);
  auto second = loaded(session_);
  ASSERT_EQ(await(first->selectVideoSyncGroup("B")), video_sync::SessionVideoSyncSelectionResult::selected);
  ASSERT_EQ(await(second->selectVideoSyncGroup("C")), video_sync::SessionVideoSyncSelectionResult::selected);
  first->setVideoSyncOffset(milliseconds(300));
  second->setVideoSyncOffset(milliseconds(500));
  EXPECT_TRUE(first->hasUnsavedVideoSyncOffset());

  auto savingFirst = first->saveVideoSyncOffset();
  auto savingSecond = second->saveVideoSyncOffset();
  EXPECT_TRUE(await(std::move(savingFirst)));
  EXPECT_TRUE(await(std::move(savingSecond)));

  const auto list = stored();
  EXPECT_EQ(storedClip(list, "B").syncOffsetMs, 300);
  EXPECT_EQ(storedClip(list, "B").syncSource, "manual");
  EXPECT_EQ(storedClip(list, "C").syncOffsetMs, 500);
  const auto saves = observed_.recordsOf(kScope, "Desktop video group sync offset saved.");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(fieldOf(saves[0], "group")->toText(), "B");
  EXPECT_EQ(fieldOf(saves[1], "group")->toText(), "C");
  // Neither B nor C is the reference group, so their offsets live in the links alone. This is also
  // why savedSummaries_ stays empty.
  EXPECT_EQ(fieldOf(saves[1], "carriedBy")->toText(), "sidecar");
  EXPECT_FALSE(first->hasUnsavedVideoSyncOffset());
  EXPECT_TRUE(savedSummaries_.empty());
  // No edit may be left registered after both saves, or later edits of this session would queue
  // behind one that has already ended.
  EXPECT_EQ(linkStore_->manifestEdits().busySessionCount(), 0u);
}

// Saving the reference group's offset touches two places. The summary is saved through the
// library's callback, which gives it the alignment id, and the id is then written with the offset
// onto each chapter of A as a marked copy. That needs the summary first, since the id comes from
// it.
TEST_F(SessionVideoViewModelTest, AReferenceSaveTheSummaryMayCarryWritesTheSummaryThenTheSidecarCopy) {
  auto m = loaded(session_);
  ASSERT_TRUE(m->isReferenceVideoSelected());
  m->setVideoSyncOffset(milliseconds(800));
  EXPECT_TRUE(await(m->saveVideoSyncOffset()));

  ASSERT_EQ(savedSummaries_.size(), 1u);
  EXPECT_EQ(savedSummaries_[0].videoTelemetryOffsetMs, 800);
  // The footage id is the lower-case file name of the group's first chapter, here GX010001.MP4.
  // Later saves compare against it to see whether the summary's alignment belongs to this footage.
  EXPECT_EQ(savedSummaries_[0].videoAlignmentFootageId, "gx010001.mp4");
  EXPECT_EQ(m->session().videoTelemetryOffsetMs, 800);
  EXPECT_EQ(m->session().videoAlignmentId, "align-1");
  for (const auto& segment : stored()) {
    if (segment.groupId != "A") {
      EXPECT_FALSE(segment.syncOffsetMs);
      continue;
    }
    EXPECT_EQ(segment.syncOffsetMs, 800);
    EXPECT_EQ(segment.summaryAlignmentId, "align-1");
  }
  const auto saves = observed_.recordsOf(kScope, "Desktop video group sync offset saved.");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(fieldOf(saves[0], "carriedBy")->toText(), "summary");
  EXPECT_FALSE(m->hasUnsavedVideoSyncOffset());
  EXPECT_EQ(m->savedReferenceVideoSyncOffset(), milliseconds(800));
}

TEST_F(SessionVideoViewModelTest, AReferenceSaveKeepsToTheSidecarWhenTheSummaryCalibratesOtherFootage) {
  auto summary = session_;
  // The summary already belongs to other footage, so it must not be overwritten by A's offset. The
  // save falls back to the links: 800 ms on A without an alignment id, which marks it as the
  // clip's own value and not a copy, while the session's offset stays 0.
  summary.videoAlignmentFootageId = "other.mp4";
  auto m = loaded(summary);
  m->setVideoSyncOffset(milliseconds(800));
  EXPECT_TRUE(await(m->saveVideoSyncOffset()));
  EXPECT_TRUE(savedSummaries_.empty());
  EXPECT_EQ(m->session().videoTelemetryOffsetMs, 0);
  const auto a = storedClip(stored(), "A");
  EXPECT_EQ(a.syncOffsetMs, 800);
  EXPECT_FALSE(a.summaryAlignmentId);
  EXPECT_EQ(
      observed_.recordsOf(kScope, "Reference alignment kept on the sidecar: the summary calibrates other footage.")
          .size(),
      1u);
}

TEST_F(SessionVideoViewModelTest, ASaveWhileADeletionIsPendingFailsAndWritesNoOffsetBack) {
  auto m = loaded(session_);
  m->setVideoSyncOffset(milliseconds(800));
  // Set after the load, so that the save is the first call to meet it. The callback throws before
  // anything is written to the links, and the edit has to stay in the model so that the user can
  // try again.
  deletionPending_ = true;
  EXPECT_FALSE(await(m->saveVideoSyncOffset()));
  EXPECT_TRUE(m->videoSyncSaveFailed());
  EXPECT_TRUE(m->hasUnsavedVideoSyncOffset());
  EXPECT_FALSE(m->isSavingVideoSyncOffset());
  EXPECT_FALSE(storedClip(stored(), "A").syncOffsetMs);
  // The failure event is checked through the event loop, because it may be reported after the save
  // has already answered false.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto& events = observed_.events();
    return std::any_of(events.begin(), events.end(),
                       [](const auto& event) { return event.name == "session_video_sync_save_failed"; });
  }));
  // The next edit clears the failure.
  m->nudgeVideoEarlier();
  // The failed save kept the edit at 800 ms, and one nudge adds 33 ms, which makes the 833
  // expected below.
  EXPECT_FALSE(m->videoSyncSaveFailed());
  EXPECT_EQ(m->videoSyncOffset(), milliseconds(833));
}

TEST_F(SessionVideoViewModelTest, TheReferenceCopyFollowsTheSummaryOnLoadAndOnAForcedUpdate) {
  // own and copy are what the clip holds before the load: its offset, and the alignment id that
  // marks the offset as copied from the summary. An offset without an id is the clip's own.
  // refreshed tells whether the load had to write.
  struct Case {
    const char* name;
    std::int64_t summaryOffset;
    std::optional<std::int64_t> own;
    std::optional<std::string> copy;
    std::optional<std::int64_t> ownAfter;
    std::optional<std::string> copyAfter;
    bool refreshed;
  };
  // With the summary at "align-1" and 800 ms: a clip without an offset receives a copy; an offset
  // copied from "align-0" is cleared once the summary holds 0; an own 500 without an id stays; and
  // a copy that already matches causes no write. The first two count as a refresh, the last two do
  // not.
  const Case cases[] = {
      {"copy made", 800, std::nullopt, std::nullopt, 800, "align-1", true},
      {"stale copy cleared", 0, 800, "align-0", std::nullopt, std::nullopt, true},
      {"own offset kept", 800, 500, std::nullopt, 500, std::nullopt, false},
      {"already matching", 800, 800, "align-1", 800, "align-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refresh count is per case, so the records of earlier cases have to go first.
    observed_.clear();
    auto a1 = clip("A", 1, "GX010001.MP4");
    auto a2 = clip("A", 2, "GX020001.MP4");
    // Both chapters get the same values, because the offset belongs to the group; the check after
    // the load likewise looks at each chapter of A.
    for (auto* a : {&a1, &a2}) {
      a->syncOffsetMs = c.own;
      a->summaryAlignmentId = c.copy;
    }
    writeManifest({a1, a2, clip("B", 1, "B.MP4")});
    auto summary = session_;
    summary.videoTelemetryOffsetMs = c.summaryOffset;
    summary.videoAlignmentId = "align-1";
    auto m = loaded(summary);
    for (const auto& segment : stored()) {
      if (segment.groupId != "A") continue;
      EXPECT_EQ(segment.syncOffsetMs, c.ownAfter);
      EXPECT_EQ(segment.summaryAlignmentId, c.copyAfter);
    }
    const auto refreshed = observed_.recordsOf(kScope, "Refreshed the reference clip's copy of the summary alignment.");
    EXPECT_EQ(refreshed.size(), c.refreshed ? 1u : 0u);
  }

  // A new calibration from elsewhere wins over the clip's own offset.
  auto a1 = clip("A", 1, "GX010001.MP4");
  a1.syncOffsetMs = 500;
  writeManifest({a1, clip("B", 1, "B.MP4")});
  // This load repeats the third row of the table: the clip's own 500 ms stays beside the summary's
  // 800. It is the starting point for the forced update that follows.
  auto m = loaded([&] {
    auto summary = session_;
    summary.videoTelemetryOffsetMs = 800;
    summary.videoAlignmentId = "align-1";
    return summary;
  }());
  observed_.clear();
  auto newer = m->session();
  // Both the offset and the alignment id change, which makes this a new calibration and not a
  // repeat of the known one. It is stronger than the clip's own 500 ms: the clip ends at 900 with
  // "align-2", and the log says that an own value was replaced.
  newer.videoTelemetryOffsetMs = 900;
  newer.videoAlignmentId = "align-2";
  await(m->updateSession(newer));
  const auto a = storedClip(stored(), "A");
  EXPECT_EQ(a.syncOffsetMs, 900);
  EXPECT_EQ(a.summaryAlignmentId, "align-2");
  const auto refreshed = observed_.recordsOf(kScope, "Refreshed the reference clip's copy of the summary alignment.");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(fieldOf(refreshed[0], "replacedOwnValue")->toText(), "true");
  EXPECT_EQ(m->savedReferenceVideoSyncOffset(), milliseconds(900));
}

TEST_F(SessionVideoViewModelTest, ANewBackgroundTakesOverWhileTheOutgoingReferenceKeepsItsOwnCopy) {
  // B is pinned as the background but reaches the links only after the load.
  writeManifest({clip("A", 1, "GX010001.MP4"), clip("C", 1, "C.MP4")});
  session_video::FileSessionVideoCompositionStore store(root_);
  // The composition pins a group that the links do not know yet, so the load falls back to A and
  // makes A the reference. Once B's links arrive, the stored choice applies and the reference
  // moves.
  await(store.save(session_, {.backgroundClipGroupId = "B"}));
  auto summary = session_;
  summary.videoTelemetryOffsetMs = 1250;
  summary.videoAlignmentId = "align-1";
  auto m = loaded(summary);
  ASSERT_EQ(m->referenceSegment()->groupId, "A");
  EXPECT_EQ(storedClip(stored(), "A").syncOffsetMs, 1250);  // the load made A's copy of the summary's offset

  const auto b = clip("B", 1, "B.MP4");
  // The files are made known before the refresh, so that B is playable when its links appear. The
  // chapter number comes first in each entry, then the group, then the path.
  m->updateResolvedVideoClips({{1, "A", storedClip(stored(), "A").localPath}, {1, "B", b.localPath},
                               {1, "C", storedClip(stored(), "C").localPath}});
  writeManifest({storedClip(stored(), "A"), b, storedClip(stored(), "C")});
  await(m->refreshVideoSegments());

  EXPECT_EQ(m->referenceSegment()->groupId, "B");
  const auto kept = observed_.recordsOf(kScope, "Desktop video reference changed; the outgoing clip keeps what it");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fieldOf(kept[0], "from")->toText(), "A");
  EXPECT_EQ(fieldOf(kept[0], "to")->toText(), "B");
  const auto list = stored();
  // A was aligned while it was the reference and keeps that offset as its own record. B must not
  // inherit 1,250 ms, since the value was measured on A's footage.
  EXPECT_EQ(storedClip(list, "A").syncOffsetMs, 1250);
  EXPECT_FALSE(storedClip(list, "B").syncOffsetMs);
}

// updateSession compares ids and drops a summary of another session entirely. Taking just the
// offset from it would shift this session's video by 400 ms.
TEST_F(SessionVideoViewModelTest, ASummaryOfAnotherSessionIsIgnored) {
  auto m = loaded(session_);
  auto other = session_;
  other.id = "session-2";
  other.videoTelemetryOffsetMs = 400;
  await(m->updateSession(other));
  EXPECT_EQ(m->session().id, "session-1");
  EXPECT_EQ(m->videoSyncOffset(), milliseconds(0));
}

// The lap table's coverage reads the clips where the alignment in use places them, a nudge not saved yet
// included, not where their cameras' clocks put them. A (0–60 s, 60–120 s), B and C (0–60 s) follow the
// reference; the laps run 0–60 s, 60–130 s and 130–200 s.
TEST_F(SessionVideoViewModelTest, TheLapsCoverageFollowsTheAlignmentInUse) {
  using session::SessionLapFootageCoverage;
  // The last argument is the lap's duration, not its end, so the second lap runs from 60,000 to
  // 130,000 ms and the third from 130,000 to 200,000 ms.
  session_.laps = {testing::sessionLap(1, 0, 60'000), testing::sessionLap(2, 60'000, 70'000),
                   testing::sessionLap(3, 130'000, 70'000)};
  auto m = loaded(session_);
  SessionReviewModel review(session_, std::nullopt, false);
  review.attach(m.get());
  const auto coverage = [&] {
    std::vector<SessionLapFootageCoverage> out;
    for (const auto& row : review.rows()) out.push_back(row.coverage);
    return out;
  };
  using enum SessionLapFootageCoverage;
  // A covers 0 to 120 s with its two chapters. Lap 1 ends at 60 s and is covered in full; lap 2
  // ends at 130 s and lacks its last ten seconds; lap 3 starts after the footage has ended.
  EXPECT_EQ(coverage(), (std::vector{full, partial, none}));

  // The reference 20 s later: every clip that follows it moves too, before the offset is saved and after.
  m->setVideoSyncOffset(milliseconds(-20'000));
  // A negative offset places footage later, so at -20,000 ms A runs from 20 to 140 s. Lap 1 now
  // lacks its first twenty seconds, lap 2 (60 to 130 s) lies wholly inside, and lap 3 has footage
  // for its first ten seconds, which gives the partial, full, partial below.
  ASSERT_TRUE(m->hasUnsavedVideoSyncOffset());
  const auto placed = m->telemetryVideoSegments();
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(storedClip(placed, "B").sessionStartMs, 20'000);
  EXPECT_EQ(coverage(), (std::vector{partial, full, partial}));
  ASSERT_TRUE(await(m->saveVideoSyncOffset()));
  EXPECT_EQ(coverage(), (std::vector{partial, full, partial}));
  EXPECT_EQ(storedClip(stored(), "A").sessionStartMs, 0) << "the camera's clock is kept as stored";

  // B picked on Sync and moved to 50 s, not saved: B alone moves.
  await(m->selectVideoSyncGroup("B"));
  m->setVideoSyncOffset(milliseconds(-50'000));
  ASSERT_TRUE(m->hasUnsavedVideoSyncOffset());
  const auto moved = m->telemetryVideoSegments();
  // With B selected the edit belongs to B and puts its start at 50 s. C still follows the saved
  // reference offset and stays at 20 s, which shows that an unsaved edit moves the group it is
  // made on and not the others.
  EXPECT_EQ(storedClip(moved, "B").sessionStartMs, 50'000);
  EXPECT_EQ(storedClip(moved, "C").sessionStartMs, 20'000);
  review.dispose();
}

TEST_F(SessionVideoViewModelTest, PlacementAndPathsFollowTheResolvedClips) {
  auto m = loaded(session_);
  EXPECT_EQ(m->backgroundVideoClipGroupId(), "A");
  EXPECT_EQ(m->playableVideoSegments().size(), 4u);
  EXPECT_EQ(m->videoFilePathForSource("B"), storedClip(stored(), "B").localPath);
  EXPECT_EQ(&m->placement(), &m->placement());  // cached while its inputs stay the same objects
  EXPECT_EQ(m->videoSyncClips().size(), 3u);
  EXPECT_TRUE(m->isSelectedVideoAvailable());

  // Only A's first chapter still plays: B and C have no file, so their tiles and paths are gone.
  m->updateResolvedVideoClips({{1, "A", storedClip(stored(), "A").localPath}});
  EXPECT_EQ(m->playableVideoSegments().size(), 1u);
  EXPECT_FALSE(m->videoFilePathForSource("B"));
  EXPECT_EQ(m->videoSyncClips().size(), 1u);
  EXPECT_FALSE(m->cameraClipGroupIdForSlot(10'000));
}

TEST_F(SessionVideoViewModelTest, ThePageHoldsTheFactorysModelAndItsReviewModelReadsTheSegments) {
  SessionDetailPageState state([] {});
  SessionDetailPageInputs in;
  in.session = std::make_shared<const SessionRecordingSummary>(session_);
  // Guarded pointers, so that the test holds no dangling address if the page deletes a model.
  std::vector<QPointer<SessionVideoViewModel>> made;
  in.createVideoViewModel = [&](const SessionRecordingSummary& s) -> DesktopSessionVideoViewModel* {
    auto* m = new SessionVideoViewModel(s, services());
    made.emplace_back(m);
    startSessionVideoViewModel(m);
    return m;
  };
  state.start(std::move(in));
  auto* review = state.reviewModel("k");
  // The review model needs a video model to read from, so asking for the first has already created
  // the second. The factory ran once, and the page's own accessor hands out that same instance.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(state.videoViewModel("k"), made[0].data());
  ASSERT_TRUE(testing::runLoopUntil([&] { return review->hasFootage(); }));
  EXPECT_TRUE(state.videoViewModel("k")->selectedVideoPath());
  state.end();
}

// ---- Framing, mirror, rotation and the layout's main-camera mirror

bool reported(const testing::RecordingObservability& observed, const std::string& name) {
  const auto& events = observed.events();
  return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.name == name; });
}

// Starts from the application's default layout of the given orientation and changes the id, the
// orientation and the mirror flag, so the default's widgets stay in it. Each call makes a new
// document; tests that compare a layout pointer therefore check for that very document and not for
// one with equal content.
overlay_layouts::SessionVideoLayoutDocumentPtr layoutWith(std::string id, bool mirrored,
                                                          overlay_layouts::VideoOverlayLayoutOrientation orientation) {
  return overlay_layouts::defaultVideoOverlayLayoutFor(orientation)->copyWith(
      {.id = std::move(id), .orientation = orientation, .mainCameraMirrorImage = mirrored});
}

TEST_F(SessionVideoViewModelTest, FramingReadsClampTheZoomAndEditsReachEveryChapterOfTheGroup) {
  // Zoom is held between 1 and 8 when it is read: 0.5 becomes 1, 12 becomes 8 and 2.5 stays. The
  // values are put on A's first chapter alone, so the framing read for the group comes from that
  // chapter.
  const struct {
    double stored;
    double read;
  } zooms[] = {{0.5, 1.0}, {12.0, 8.0}, {2.5, 2.5}};
  for (const auto& z : zooms) {
    SCOPED_TRACE(z.stored);
    auto a1 = clip("A", 1, "GX010001.MP4");
    a1.zoomScale = z.stored;
    a1.panX = 0.1;
    writeManifest({a1, clip("A", 2, "GX020001.MP4"), clip("B", 1, "B.MP4")});
    auto m = loaded(session_);
    EXPECT_EQ(m->videoClipFraming("A"), (session_video::SessionVideoClipFraming{0.1, 0.0, z.read}));
  }
  writeManifest({clip("A", 1, "GX010001.MP4"), clip("A", 2, "GX020001.MP4"), clip("B", 1, "B.MP4")});
  auto m = loaded(session_);
  EXPECT_EQ(m->videoClipFraming("nobody"), session_video::SessionVideoClipFraming{});

  // The zoom of 10 is held to 8 before it is stored, and it reaches both chapters of A, so the
  // picture does not jump where one chapter follows the other. B keeps the neutral 1.0 without a
  // pan.
  ASSERT_TRUE(await(m->saveVideoClipFraming("A", {.panX = 0.25, .panY = -0.125, .zoomScale = 10.0})));
  for (const auto& segment : stored()) {
    SCOPED_TRACE(segment.groupId + std::to_string(segment.chapterIndex));
    EXPECT_EQ(segment.zoomScale, segment.groupId == "A" ? 8.0 : 1.0);
    EXPECT_EQ(segment.panX, segment.groupId == "A" ? 0.25 : 0.0);
    EXPECT_EQ(segment.panY, segment.groupId == "A" ? -0.125 : 0.0);
  }
  EXPECT_EQ(m->videoClipFraming("A").zoomScale, 8.0);
  const auto changed = observed_.recordsOf(kScope, "Desktop video clip transform changed.");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(fieldOf(changed[0], "value")->toText(), "zoom 8.00 pan 0.250,-0.125");

  // Zoom steps asked for back to back apply in order, each on the one before.
  auto first = m->updateVideoClipFraming("A", [](auto f) { return f.zoomScale = 1.5, f; });
  auto second = m->updateVideoClipFraming("A", [](auto f) { return f.zoomScale += 0.5, f; });
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));
  EXPECT_EQ(storedClip(stored(), "A").zoomScale, 2.0);
  // The counter of running edits has to come back to zero once both are done, since a leftover
  // would show the model as busy for good.
  EXPECT_EQ(m->manageMutationsRunning(), 0);
}

TEST_F(SessionVideoViewModelTest, RotationWrapsAndTheStageMirrorCombinesOnlyTheBackgroundWithTheLayout) {
  auto a1 = clip("A", 1, "GX010001.MP4");
  // Five quarter turns are one full turn and one quarter, so the value is read as 1. Two rotations
  // make it 3, and a third wraps it to 0 in the stored links of both chapters.
  a1.rotationQuarterTurns = 5;
  auto a2 = clip("A", 2, "GX020001.MP4");
  a2.rotationQuarterTurns = 5;
  writeManifest({a1, a2, clip("B", 1, "B.MP4")});
  auto m = loaded(session_);
  EXPECT_EQ(m->videoClipRotationQuarterTurns("A"), 1);
  ASSERT_TRUE(await(m->rotateVideoClip("A")));
  ASSERT_TRUE(await(m->rotateVideoClip("A")));
  EXPECT_EQ(m->videoClipRotationQuarterTurns("A"), 3);
  ASSERT_TRUE(await(m->rotateVideoClip("A")));
  for (const auto& segment : stored()) EXPECT_EQ(segment.rotationQuarterTurns, 0) << segment.groupId;

  // The layout's mirror applies to the background clip and combines with the clip's own mirror as
  // an exclusive or. A is mirrored by the layout alone at first; after its own mirror is switched
  // on the two cancel out on the stage. With the second argument true the layout's part is left
  // out, and B, which is not the background, follows its own flag alone.
  await(m->chooseLayout(layoutWith("mirrored", true, overlay_layouts::VideoOverlayLayoutOrientation::landscape)));
  ASSERT_EQ(m->backgroundVideoClipGroupId(), "A");
  using T = SessionVideoViewModel::StageClipTransform;
  EXPECT_EQ(m->stageClipTransform("A", false), (T{true, 0}));
  EXPECT_EQ(m->stageClipTransform("A", true), (T{false, 0}));
  EXPECT_EQ(m->stageClipTransform("B", false), (T{false, 0}));
  ASSERT_TRUE(await(m->toggleVideoClipMirror("A")));
  for (const auto& segment : stored()) EXPECT_EQ(segment.mirrorImage, segment.groupId == "A") << segment.groupId;
  EXPECT_EQ(m->stageClipTransform("A", false), (T{false, 0}));
  EXPECT_EQ(m->stageClipTransform("A", true), (T{true, 0}));
  ASSERT_TRUE(await(m->toggleVideoClipMirror("B")));
  EXPECT_EQ(m->stageClipTransform("B", false), (T{true, 0}));
}

TEST_F(SessionVideoViewModelTest, StageFramingIsNeutralInTheSyncViewAndTheFrameFollowsTheClipOrTheLayout) {
  auto a1 = clip("A", 1, "GX010001.MP4");
  a1.zoomScale = 2.0;
  writeManifest({a1, clip("B", 1, "B.MP4")});
  auto m = loaded(session_);
  // The same clip is framed at zoom 2 on the normal stage and neutrally in the sync view, so that
  // the alignment is judged on the whole picture. The stored zoom is not changed by this.
  EXPECT_EQ(m->stageClipFraming(false).zoomScale, 2.0);
  EXPECT_EQ(m->stageClipFraming(true), session_video::SessionVideoClipFraming{});
  // The link store measured every clip as 1920 x 1080; a quarter turn stands it upright.
  EXPECT_TRUE(m->frameIsMeasured());
  EXPECT_DOUBLE_EQ(m->frameAspectRatio(), 16.0 / 9.0);
  ASSERT_TRUE(await(m->rotateVideoClip("A")));
  // A quarter turn swaps width and height: 1080 / 1920 = 0.5625.
  EXPECT_DOUBLE_EQ(m->frameAspectRatio(), 0.5625);

  // Without footage there is nothing to measure, so the frame takes the shape of the layout's
  // orientation: 16:9 at first and 9:16 once a portrait layout is chosen. frameIsMeasured() tells
  // the two sources apart.
  writeManifest({});
  auto empty = loaded(session_);
  EXPECT_FALSE(empty->frameIsMeasured());
  EXPECT_DOUBLE_EQ(empty->frameAspectRatio(), 16.0 / 9.0);
  await(empty->chooseLayout(layoutWith("upright", false, overlay_layouts::VideoOverlayLayoutOrientation::portrait)));
  EXPECT_DOUBLE_EQ(empty->frameAspectRatio(), 0.5625);
}

TEST_F(SessionVideoViewModelTest, AnEditOfAGroupGoneFromTheManifestWritesNothing) {
  auto m = loaded(session_);
  // The model still lists A from its load, but the manifest no longer does. The edit works on a
  // fresh read of the links and finds nothing to change, so it answers false and must not bring A
  // back by writing the model's older list.
  writeManifest({clip("B", 1, "B.MP4")});
  const auto before = stored();
  EXPECT_FALSE(await(m->toggleVideoClipMirror("A")));
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(observed_.recordsOf(kScope, "Desktop video clip transform skipped: the clip is no longer in the manifest.")
                .size(),
            1u);
  m->dispose();
  EXPECT_FALSE(await(m->rotateVideoClip("B")));
}

// A composition store whose saves fail until told otherwise; loads read the real store.
class FlakyCompositionStore final : public session_video::SessionVideoCompositionStore {
 public:
  explicit FlakyCompositionStore(fs::path root) : real_(std::move(root)) {}
  QCoro::Task<session_video::SessionVideoComposition> load(SessionRecordingSummary session) override {
    return real_.load(std::move(session));
  }
  QCoro::Task<void> save(SessionRecordingSummary session, session_video::SessionVideoComposition composition) override {
    // save is a plain function and not a coroutine, so this exception leaves the call itself,
    // before there is a task to await. Code that catches a failed save needs the call inside its
    // try block, not just the await.
    if (failing) throw std::runtime_error("disk full");
    return real_.save(std::move(session), std::move(composition));
  }
  bool failing = false;

 private:
  session_video::FileSessionVideoCompositionStore real_;
};

TEST_F(SessionVideoViewModelTest, AChosenLayoutIsSavedAfterTheSyncEditAndStaysInEffectWhenItsSaveFails) {
  auto services = this->services();
  auto store = std::make_shared<FlakyCompositionStore>(root_);
  // Replaced before the model is built. The test keeps its own pointer to the same store, so it
  // can switch the failure on and off while the model is using it.
  services.compositionStore = store;
  SessionVideoViewModel m(session_, services);
  await(m.resolveClipsOnDisk());
  const auto tooEarly = layoutWith("early", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  // Before the composition has loaded there is nothing to put the choice into; saving at this
  // point could overwrite a stored composition that has not been read yet. The choice is dropped
  // with a log line.
  await(m.chooseLayout(tooEarly));
  EXPECT_EQ(observed_.recordsOf(kScope, "Layout change ignored before the composition loaded.").size(), 1u);
  await(m.load());

  m.nudgeVideoEarlier();
  ASSERT_TRUE(m.hasUnsavedVideoSyncOffset());
  // The pending nudge of 33 ms is saved as part of choosing the layout, because a new layout may
  // change which clip is the reference. Afterwards both are in place: the offset on A in the links
  // and the layout id in the composition.
  await(m.chooseLayout(layoutWith("builtin:track-day", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape)));
  EXPECT_FALSE(m.hasUnsavedVideoSyncOffset());
  EXPECT_EQ(storedClip(stored(), "A").syncOffsetMs, 33);
  EXPECT_EQ(await(store->load(session_)).layoutId, "builtin:track-day");

  store->failing = true;
  const auto chosen = layoutWith("mine", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  await(m.chooseLayout(chosen));
  EXPECT_TRUE(m.layoutChoiceSaveFailed());
  // The choice stays on screen and in the composition in memory although the save failed; the flag
  // is what tells the user that it is not stored.
  EXPECT_EQ(m.layout(), chosen);
  EXPECT_EQ(m.composition()->layoutId, "mine");
  EXPECT_TRUE(testing::runLoopUntil([&] { return reported(observed_, "session_layout_choice_save_failed"); }));

  // Choosing the application's default clears the session's own choice; the next choice clears the failure.
  store->failing = false;
  // The id "default" is stored as no id at all, so the session goes back to following the general
  // default instead of pinning a layout of that name.
  await(m.chooseLayout(layoutWith("default", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape)));
  EXPECT_FALSE(m.layoutChoiceSaveFailed());
  EXPECT_FALSE(await(store->load(session_)).layoutId);
}

// ---- Placing and removing clip groups

TEST_F(SessionVideoViewModelTest, PlacingAGroupStoresTheCompositionOnceAndOffTakesTheBackgroundAway) {
  auto m = loaded(session_);
  // A second store over the same folder, so that the checks read the saved file and not the
  // model's memory.
  const auto compositionStore = std::make_shared<session_video::FileSessionVideoCompositionStore>(root_);
  ASSERT_FALSE(m->isBackgroundVideoClip("B"));
  // A is the effective background by fallback, without having been placed. After B has been
  // placed, both questions answer true for B.
  EXPECT_TRUE(m->isEffectiveBackgroundVideoClip("A"));

  EXPECT_TRUE(await(m->assignVideoClip(true, "B", std::nullopt)));
  EXPECT_TRUE(m->isBackgroundVideoClip("B"));
  EXPECT_TRUE(m->isEffectiveBackgroundVideoClip("B"));
  EXPECT_EQ(await(compositionStore->load(session_)).backgroundClipGroupId, "B");
  const auto placed = [&] { return observed_.recordsOf(kScope, "Desktop video clip placement changed.").size(); };
  ASSERT_EQ(placed(), 1u);

  // Where it already is: nothing saved, still true.
  EXPECT_TRUE(await(m->assignVideoClip(true, "B", std::nullopt)));
  EXPECT_EQ(placed(), 1u);

  // Taking B off does two things in the stored composition: it clears the background and marks B
  // as off. The mark keeps the fallback from picking B again straight away.
  EXPECT_TRUE(await(m->assignVideoClip(false, "B", std::nullopt)));
  const auto stored = await(compositionStore->load(session_));
  EXPECT_FALSE(stored.backgroundClipGroupId);
  EXPECT_TRUE(stored.clipIsOff("B"));
  EXPECT_FALSE(m->isEffectiveBackgroundVideoClip("B"));
  EXPECT_EQ(fieldOf(observed_.recordsOf(kScope, "Desktop video clip placement changed.").back(), "placement"),
            LogValue("off"));

  m->dispose();
  EXPECT_FALSE(await(m->assignVideoClip(true, "C", std::nullopt)));
}

TEST_F(SessionVideoViewModelTest, RemovingAGroupDeletesOnlyItsManagedCopiesAndNeverTheLastGroup) {
  const fs::path external = fs::path(dir_.path().toStdString()) / "card" / "C.MP4";
  writeFileText(external, "video");
  auto c = clip("C", 1, "C.MP4");
  // The path now points outside the session's folder, which is what makes C external. The file
  // that clip() wrote inside the folder plays no part any more, since no link names it.
  c.localPath = external.string();
  writeManifest({clip("A", 1, "GX010001.MP4"), clip("B", 1, "B.MP4"), c});
  auto m = loaded(session_);
  EXPECT_FALSE(m->isEntirelyExternalVideoGroup("B"));
  EXPECT_TRUE(m->isEntirelyExternalVideoGroup("C"));
  EXPECT_TRUE(m->hasExternalVideoSegmentInGroup("C"));
  // A group without any segments is not called external, although "each of its segments is
  // external" would hold for an empty list.
  EXPECT_FALSE(m->isEntirelyExternalVideoGroup("Z"));

  const fs::path managedB = root_ / "sessions" / "k" / "video" / "B.MP4";
  EXPECT_TRUE(await(m->removeVideoClipGroup("B")));
  EXPECT_FALSE(fs::exists(managedB));
  EXPECT_TRUE(await(m->removeVideoClipGroup("C")));
  EXPECT_TRUE(fs::exists(external));  // linked footage stays where it is
  const auto removedLogs = observed_.recordsOf(kScope, "Desktop video clip group removed.");
  ASSERT_EQ(removedLogs.size(), 2u);
  // The count covers files inside the session's folder: one for B and none for C, whose link goes
  // while the footage stays on the card. Both removals are otherwise alike.
  EXPECT_EQ(fieldOf(removedLogs[0], "managedFiles"), LogValue(std::int64_t{1}));
  EXPECT_EQ(fieldOf(removedLogs[1], "managedFiles"), LogValue(std::int64_t{0}));
  EXPECT_EQ(fieldOf(removedLogs[1], "remainingGroups"), LogValue(std::int64_t{1}));
  ASSERT_EQ(m->videoSegments()->size(), 1u);
  EXPECT_EQ(m->videoSegments()->front().groupId, "A");

  // The only group left is never removed this way: nothing changes.
  const auto before = stored();
  // The model refuses to empty the session in this way. Deleting the last group goes through the
  // section, which hands it over as a deletion of the session's whole video.
  EXPECT_FALSE(await(m->removeVideoClipGroup("A")));
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(fs::exists(root_ / "sessions" / "k" / "video" / "GX010001.MP4"));
}

TEST_F(SessionVideoViewModelTest, AFailedCompositionSaveRestoresTheClipListAndAnswersFalse) {
  auto services = this->services();
  auto store = std::make_shared<FlakyCompositionStore>(root_);
  services.compositionStore = store;
  SessionVideoViewModel m(session_, services);
  await(m.resolveClipsOnDisk());
  await(m.load());
  const auto before = stored();
  store->failing = true;
  // Removal changes the links and the composition. The composition save fails here, so the links
  // have to be put back as they were. The media file is still there as well: it may go only after
  // both saves have succeeded, because a deleted file could not be restored by the rollback.
  EXPECT_FALSE(await(m.removeVideoClipGroup("B")));
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(fs::exists(root_ / "sessions" / "k" / "video" / "B.MP4"));
  EXPECT_EQ(m.videoSegments()->size(), 4u);
  EXPECT_TRUE(testing::runLoopUntil([&] { return reported(observed_, "desktop_video_clip_group_remove_failed"); }));
  EXPECT_FALSE(reported(observed_, "desktop_video_clip_group_remove_rollback_failed"));

  // A placement whose save fails keeps the old composition and tells through the layout flag.
  EXPECT_FALSE(await(m.assignVideoClip(true, "C", std::nullopt)));
  EXPECT_TRUE(m.layoutChoiceSaveFailed());
  EXPECT_FALSE(m.isBackgroundVideoClip("C"));
  EXPECT_TRUE(testing::runLoopUntil([&] { return reported(observed_, "desktop_video_clip_assignment_failed"); }));
}

// ---- The session video section: controller, state, deleting and adding media

class RecordingAutoSyncQueue final : public ImportedVideoAutoSyncQueue {
 public:
  // Keeps the request and answers at once without a result, so a test can see what was handed to
  // the queue while no sync runs and the links stay untouched.
  QCoro::Task<std::optional<ImportAutoSyncResult>> enqueue(ImportedVideoAutoSyncRequest request) override {
    requests.push_back(std::move(request));
    co_return std::nullopt;
  }
  void setProgressListener(ProgressListener) override {}
  std::vector<ImportedVideoAutoSyncRequest> requests;
};

// Adds what the section state needs around a model: a controller, a queue that just records, and
// scripted answers to the delete dialog. Inherited members such as writeManifest() and source_
// still decide what the section's model finds.
class SessionVideoSectionTest : public SessionVideoViewModelTest {
 protected:
  // The basic set has no file picker, importer, clip resolver or audio controller; tests that need
  // one add it to the returned value before they build the section.
  DesktopSessionVideoSectionServices sectionServices() {
    DesktopSessionVideoSectionServices s;
    s.viewModelFactory = [this](const SessionRecordingSummary& summary) {
      return new SessionVideoViewModel(summary, services());
    };
    s.importedVideoAutoSync = queue_;
    // Records the texts and answers with the value that answer_ holds when the question is asked,
    // so a test can change the reply between two deletions. An empty optional stands for a dialog
    // closed without a choice.
    s.confirmDelete = [this](QPointer<QWidget>, SessionVideoDeleteDialogTexts texts) -> QCoro::Task<std::optional<bool>> {
      asked_.push_back(texts);
      co_return std::optional<bool>(answer_);
    };
    // The section calls this for the whole session's video and not for a single group, so the
    // counter tells the two kinds of deletion apart.
    s.deleteVideo = [this](SessionRecordingSummary) -> QCoro::Task<void> {
      ++deletedAll_;
      co_return;
    };
    return s;
  }
  // A state whose model found every clip on disk and loaded.
  std::unique_ptr<SessionVideoSectionState> section(DesktopSessionVideoSectionServices s) {
    // The last argument collects each model that the state announces, with a null pointer when it
    // withdraws one. The test drives resolving and loading itself, so the state is ready when the
    // helper returns.
    auto state = std::make_unique<SessionVideoSectionState>(session_, std::move(s), &controller_,
                                                            [this](DesktopSessionVideoViewModel* m) { published_.push_back(m); });
    await(state->viewModel()->resolveClipsOnDisk());
    await(state->viewModel()->load());
    return state;
  }

  // The states keep a pointer to this controller. They are locals of the test bodies and so are
  // gone before the fixture's members are destroyed.
  SessionVideoSectionController controller_;
  std::shared_ptr<RecordingAutoSyncQueue> queue_ = std::make_shared<RecordingAutoSyncQueue>();
  std::vector<SessionVideoDeleteDialogTexts> asked_;
  std::optional<bool> answer_ = true;
  int deletedAll_ = 0;
  std::vector<DesktopSessionVideoViewModel*> published_;
};

TEST_F(SessionVideoSectionTest, WithoutASectionSyncIsRefusedAndEveryOperationAnswersNeutrally) {
  // No section is attached, so the controller must cope alone. Sync is refused and the mode stays
  // at view; manage needs no video and is accepted. The requests that follow have nobody to carry
  // them out and must pass quietly.
  SessionVideoSectionController lone;
  EXPECT_FALSE(lone.selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  EXPECT_EQ(lone.mode(), SessionVideoWorkspaceTab::view);
  EXPECT_TRUE(lone.selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  EXPECT_EQ(lone.mode(), SessionVideoWorkspaceTab::manage);
  lone.seekTelemetry(5'000, true);
  lone.addMedia();
  lone.alignClip("A");
  EXPECT_FALSE(await(lone.saveSyncOffset()));
  EXPECT_FALSE(lone.syncStatus());
  EXPECT_FALSE(lone.footageResolved());
  EXPECT_FALSE(lone.canImport());
}

TEST_F(SessionVideoSectionTest, SyncNeedsASelectedVideoAndDisposalGoesInOrderAndWithdrawsTheModel) {
  auto state = section(sectionServices());
  EXPECT_TRUE(controller_.hasVideoSection());
  // A selected video is what the sync tab asks for; the empty controller of the test before lacks
  // one and is refused.
  ASSERT_TRUE(state->viewModel()->selectedVideoPath());
  EXPECT_TRUE(controller_.selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  EXPECT_EQ(controller_.syncStatus(), SessionVideoSyncStatus::unsynced);

  // A nudge from the sync tab's keys is one frame in the model, unsaved until saved.
  state->viewModel()->nudgeVideoEarlier();
  // The status follows the edit in the model and not the stored links: it reads manual before the
  // save.
  EXPECT_EQ(controller_.syncStatus(), SessionVideoSyncStatus::manual);
  EXPECT_TRUE(await(controller_.saveSyncOffset()));
  EXPECT_EQ(storedClip(stored(), "A").syncOffsetMs, 33);

  // A guarded pointer, because disposing the state may delete the model. The check afterwards
  // accepts either a deleted model or one that is disposed but still allocated.
  QPointer<SessionVideoViewModel> model(state->viewModel());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !published_.empty(); }));
  EXPECT_EQ(published_.front(), model.data());
  state->dispose();
  EXPECT_FALSE(controller_.hasVideoSection());
  EXPECT_TRUE(!model || model->isDisposed());
  // Listeners receive a null pointer as the last announcement, so none of them goes on using the
  // model that was withdrawn.
  EXPECT_EQ(published_.back(), nullptr);
  EXPECT_TRUE(state->panelController().isDisposed());
  EXPECT_EQ(observed_.recordsOf(kScope, "Session video section disposed.").size(), 1u);
  EXPECT_FALSE(controller_.selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
}

// The panel's clips read again and found to be none, as none were published while they were read: the page's
// listeners hear the controller, whose clips are now resolved (a page waiting for its session to settle waited
// on for good when they did not).
TEST_F(SessionVideoSectionTest, ClipsResolvedToNoneAfterNoneWhileReadingAreANoticeOfTheController) {
  writeManifest({});
  auto state = section(sectionServices());
  auto& panel = state->panelController();
  // The flag tells whether the clips have been resolved. Both publications carry the same empty
  // list and differ in the flag alone, so comparing the lists would miss the change that the
  // listeners wait for.
  panel.publishResolvedClips({}, false);
  ASSERT_FALSE(controller_.footageResolved());
  int notices = 0;
  QObject::connect(&controller_, &DesktopSessionVideoSectionController::changed, [&] { ++notices; });
  panel.publishResolvedClips({}, true);
  EXPECT_TRUE(controller_.footageResolved());
  EXPECT_FALSE(controller_.hasFootage());
  EXPECT_GE(notices, 1) << "resolved without a notice";
  notices = 0;
  panel.publishResolvedClips({}, true);
  EXPECT_EQ(notices, 0) << "an equal republication";
}

TEST_F(SessionVideoSectionTest, TheFactoryKeepsOneStatePerShownSessionAndDisposesItForAnother) {
  auto factory = makeDesktopSessionVideoSectionFactory([&] {
    auto s = sectionServices();
    // The factory's sections resolve their clips themselves, through the same link store and
    // folder as the fixture, since this test does not go through section().
    s.clipResolver = std::make_shared<LinkStoreSessionVideoClipResolver>(LinkStoreSessionVideoClipResolver::localCollaborators(linkStore_, root_));
    return s;
  }());
  ASSERT_TRUE(factory);
  SessionVideoSectionInputs in;
  in.session = &session_;
  in.controller = &controller_;
  in.identity = 1;
  std::unique_ptr<QWidget> first(factory(in));
  auto* state = controller_.attachedState();
  ASSERT_TRUE(state);
  QPointer<SessionVideoViewModel> model(state->viewModel());
  // The same identity is asked for while the first widget still exists, as happens when the
  // surrounding page is rebuilt. The state must be reused, or the rebuild would start the load
  // over and lose unsaved edits.
  std::unique_ptr<QWidget> again(factory(in));
  EXPECT_EQ(controller_.attachedState(), state);  // a rebuild borrows the same state and panel
  first.reset();
  // The session pointer stays the same; it is the identity that makes the factory end the old
  // state and build another.
  in.identity = 2;
  std::unique_ptr<QWidget> other(factory(in));
  EXPECT_NE(controller_.attachedState(), nullptr);
  EXPECT_TRUE(!model || model->isDisposed());
}

TEST_F(SessionVideoSectionTest, DeletingAGroupAsksWithTheRightTextsAndTheLastGroupGoesAsAllVideo) {
  const fs::path external = fs::path(dir_.path().toStdString()) / "card" / "C.MP4";
  writeFileText(external, "video");
  auto c = clip("C", 1, "C.MP4");
  // C lies outside the session's folder, so deleting it removes a link. A is a managed copy, so
  // deleting it removes a file. The dialog's texts have to differ accordingly.
  c.localPath = external.string();
  writeManifest({clip("A", 1, "GX010001.MP4"), c});
  auto state = section(sectionServices());

  // No answer counts as no consent: both segments are still there afterwards.
  answer_ = std::nullopt;  // the dialog closed without an answer
  await(state->deleteVideoGroup("C"));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].title, QStringLiteral("Remove video link?"));
  EXPECT_EQ(asked_[0].confirm, QStringLiteral("Remove link"));
  EXPECT_EQ(state->viewModel()->videoSegments()->size(), 2u);

  answer_ = true;
  await(state->deleteVideoGroup("C"));
  EXPECT_TRUE(fs::exists(external));
  EXPECT_EQ(state->viewModel()->videoSegments()->size(), 1u);
  EXPECT_EQ(deletedAll_, 0);

  // C is gone, so A is the last group. The model would refuse to remove it as a group, and the
  // section therefore calls deleteVideo, which the counter shows, instead of
  // removeVideoClipGroup().
  await(state->deleteVideoGroup("A"));
  EXPECT_EQ(asked_.back().title, QStringLiteral("Delete video?"));
  EXPECT_EQ(asked_.back().content, QStringLiteral("This will delete the video from this device. Are you sure?"));
  EXPECT_EQ(deletedAll_, 1);  // the only group left: all of the session's video
}

TEST_F(SessionVideoSectionTest, PickedFilesAreSplitCopiedAndArmTheSyncOrGoToTheQueueWhenThePageWent) {
  std::vector<std::vector<std::string>> copies;
  // Holds the copy open until the test completes it. The import callback reaches it through a
  // captured reference, so the new completer assigned for the second half is the one that the
  // second copy waits on.
  auto copyDone = std::make_shared<Completer<bool>>();
  auto s = sectionServices();
  s.pickFiles = [](QPointer<QWidget>, QStringList extensions) -> QCoro::Task<std::vector<QUrl>> {
    EXPECT_EQ(extensions, (QStringList{"mp4", "mov", "m4v"}));  // no audio controller: video only
    // One usable video among three entries that must not reach the copy: an audio file with no
    // audio controller to take it, a file of another type, and a URL that is not a local file.
    co_return std::vector<QUrl>{QUrl::fromLocalFile("/card/D.MP4"), QUrl::fromLocalFile("/card/sound.wav"),
                                QUrl::fromLocalFile("/card/readme.txt"), QUrl("https://example.invalid/E.mp4")};
  };
  s.importPickedFiles = [&](std::vector<std::string> paths, SessionRecordingSummary) -> QCoro::Task<bool> {
    copies.push_back(paths);
    auto waiting = copyDone->future().wait();
    co_return co_await std::move(waiting);
  };
  auto state = section(s);
  auto adding = state->addMediaFiles();
  // The copy has to be running before the state is examined. Until the importer is called, the
  // claim on adding video would still be held.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !copies.empty(); }));
  EXPECT_EQ(copies[0], (std::vector<std::string>{"/card/D.MP4"}));
  const auto routed = observed_.recordsOf("desktop.import", "Picked media routed by type.");
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(fieldOf(routed[0], "video"), LogValue(std::int64_t{1}));
  EXPECT_EQ(fieldOf(routed[0], "audio"), LogValue(std::int64_t{0}));
  EXPECT_FALSE(state->addingVideo());  // the claim goes once the copy is queued
  copyDone->complete(true);
  await(std::move(adding));
  EXPECT_EQ(observed_.recordsOf(kScope, "Automatic sync of imported video armed.").size(), 1u);
  EXPECT_TRUE(queue_->requests.empty());

  // The page goes while the copy runs: the new footage is synced by the queue.
  copies.clear();
  copyDone = std::make_shared<Completer<bool>>();
  auto again = state->addMediaFiles();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !copies.empty(); }));
  // The page goes between the start and the end of the copy. A disposed model can no longer run
  // the sync, so the finished import has to hand it to the queue instead.
  state->dispose();
  copyDone->complete(true);
  await(std::move(again));
  ASSERT_EQ(queue_->requests.size(), 1u);
  // The groups that existed before the import, so the queue can leave them alone and work on what
  // is new.
  EXPECT_EQ(queue_->requests[0].groupsBefore, (std::set<std::string>{"A", "B", "C"}));
  EXPECT_EQ(queue_->requests[0].session.id, session_.id);
}

TEST_F(SessionVideoSectionTest, ARibbonDragCommitsOnceCancelsBackAndSnapsToTheAutomaticOffset) {
  auto state = section(sectionServices());
  auto* model = state->viewModel();
  auto* drag = state->drag();
  drag->start(SessionVideoAlignmentBand::video);
  await(drag->preview(480));
  EXPECT_EQ(drag->draggedOffsetMs(), 480);
  EXPECT_EQ(model->videoSyncOffset().count(), 0);  // a preview changes nothing yet
  // The commit takes the offset into the model as an unsaved edit and ends the drag; storing it
  // still needs a save. The preview before it showed 480 in the drag alone.
  await(drag->commit(480));
  EXPECT_EQ(model->videoSyncOffset().count(), 480);
  EXPECT_TRUE(model->hasUnsavedVideoSyncOffset());
  EXPECT_FALSE(drag->draggedOffsetMs());
  const auto commits = observed_.recordsOf("desktop.video.sync", "Alignment ribbon commit.");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(fieldOf(commits[0], "band"), LogValue("video"));
  EXPECT_EQ(fieldOf(commits[0], "offsetMs"), LogValue(std::int64_t{480}));

  drag->start(SessionVideoAlignmentBand::telemetry);
  await(drag->preview(900));
  EXPECT_FALSE(drag->alignmentPlayhead());  // no stage: no frame to hold the telemetry under
  // Cancelling returns to the 480 committed before and not to zero. The commit count stays at one,
  // as a cancelled drag must not be logged as a commit.
  drag->cancel();
  EXPECT_EQ(model->videoSyncOffset().count(), 480);
  EXPECT_EQ(observed_.recordsOf("desktop.video.sync", "Alignment ribbon drag cancelled.").size(), 1u);
  EXPECT_EQ(observed_.recordsOf("desktop.video.sync", "Alignment ribbon commit.").size(), 1u);

  // The reference group selected: the stage gets (offset, none); another group: (reference, offset).
  EXPECT_EQ(drag->alignmentOffsets(700), (std::pair<std::int64_t, std::optional<std::int64_t>>{700, std::nullopt}));
  // At 40 ms a pixel a distance of 400 ms, ten pixels, still snaps on either side of the automatic
  // offset, while 401 ms does not. At 5 ms a pixel 100 ms are twenty pixels, so that offset stays
  // where it was dropped. Without an automatic offset there is nothing to snap to.
  const struct {
    std::int64_t offset;
    std::optional<std::int64_t> automatic;
    double msPerPixel;
    std::int64_t snapped;
  } snaps[] = {{1'400, 1'000, 40, 1'000}, {1'401, 1'000, 40, 1'401}, {600, 1'000, 40, 1'000},
               {1'005, std::nullopt, 40, 1'005}, {1'100, 1'000, 5, 1'100}};
  for (const auto& c : snaps) {
    EXPECT_EQ(snapAlignmentOffsetMs(c.offset, c.automatic, c.msPerPixel), c.snapped) << c.offset;
  }
}

TEST_F(SessionVideoSectionTest, TheStageTakesEachClipsTransformFromTheModelAndFollowsItsEdits) {
  auto state = section(sectionServices());
  auto* model = state->viewModel();
  // The resolved clip still carries what the links said when it was resolved; the model's edits win.
  SessionVideoClip a;
  a.groupId = "A";
  a.chapterIndex = 1;
  // Set to values that the model does not hold, so an answer of "not mirrored, no turn" can come
  // from the model alone.
  a.mirrorImage = true;
  a.rotationQuarterTurns = 3;
  auto stageTransform = [&] {
    const auto transform = state->stageInputs().clipTransformFor(a);
    // When the section gives no transform, the rotation of -1 stands in. It matches none of the
    // expected values, so a missing answer cannot pass for a neutral one.
    return transform.value_or(SessionVideoClipTransform{false, -1});
  };
  EXPECT_EQ(stageTransform(), (SessionVideoClipTransform{false, 0}));
  ASSERT_TRUE(await(model->toggleVideoClipMirror("A")));
  EXPECT_EQ(stageTransform(), (SessionVideoClipTransform{true, 0}));
  ASSERT_TRUE(await(model->rotateVideoClip("A")));
  EXPECT_EQ(stageTransform(), (SessionVideoClipTransform{true, 1}));
  // Another group's clip is not touched by A's edits.
  a.groupId = "B";
  EXPECT_EQ(stageTransform(), (SessionVideoClipTransform{false, 0}));
}

TEST_F(SessionVideoSectionTest, TheSyncTabShowsTheRouteMapBesideTheStageWithTheCarAtTheAlignedPosition) {
  const auto lapOf = [](std::int64_t number, SessionLapType type, std::int64_t start, std::int64_t end, bool best) {
    return SessionLapSummary{.number = number, .startedAtMs = start, .endedAtMs = end, .durationMs = end - start,
                             .type = type, .isBest = best};
  };
  // A lap has to be a timed one to be outlined: in the first row the in lap is marked as best and
  // is still passed over. The best timed lap comes first, then the first timed lap. In the last
  // row the best lap starts and ends at 9,000 ms, so it has no length to draw and lap 2 is taken.
  const struct {
    const char* name;
    std::vector<SessionLapSummary> laps;
    std::optional<std::int64_t> outlined;
  } laps[] = {
      {"out and in laps only", {lapOf(0, SessionLapType::out, 0, 60'000, false),
                                lapOf(1, SessionLapType::inLap, 60'000, 120'000, true)}, std::nullopt},
      {"the best timed lap", {lapOf(1, SessionLapType::timed, 0, 60'000, false),
                              lapOf(2, SessionLapType::timed, 60'000, 118'000, true)}, 2},
      {"no best: the first timed lap", {lapOf(0, SessionLapType::out, 0, 50'000, false),
                                        lapOf(1, SessionLapType::timed, 50'000, 110'000, false),
                                        lapOf(2, SessionLapType::timed, 110'000, 170'000, false)}, 1},
      {"a best lap that ends before it starts is skipped", {lapOf(1, SessionLapType::timed, 9'000, 9'000, true),
                                                            lapOf(2, SessionLapType::timed, 9'000, 70'000, false)}, 2},
  };
  for (const auto& c : laps) {
    const auto outlined = SessionVideoSectionState::outlineLap(c.laps);
    EXPECT_EQ(outlined ? std::optional<std::int64_t>(outlined->number) : std::nullopt, c.outlined) << c.name;
  }

  // Two minutes round a circle of about 150 m, starting at its east end.
  std::vector<samples::GpsSampleFields> route;
  for (int i = 0; i < 120; ++i) {
    // Each sample is a second and three degrees further round. At i = 0 the sine is 0 and the
    // cosine 1, which gives latitude 48.0 and longitude 11.002, the values expected for the car
    // below. A degree of longitude is shorter at this latitude, so 0.002 of it and 0.00135 of
    // latitude both come to about 150 m.
    const double turn = 2 * M_PI * i / 120.0;
    route.push_back({.elapsedMs = i * 1'000, .latitude = 48.0 + 0.00135 * std::sin(turn),
                     .longitude = 11.0 + 0.002 * std::cos(turn)});
  }
  source_->gps = testing::gpsTableOf(route);
  auto s = sectionServices();
  s.clipResolver = std::make_shared<LinkStoreSessionVideoClipResolver>(
      LinkStoreSessionVideoClipResolver::localCollaborators(linkStore_, root_));
  auto state = section(s);
  ASSERT_TRUE(state->viewModel()->sessionPlaybackData());
  int carMoves = 0;
  // Connected before the sync tab opens, so that the first placing of the car is counted as well.
  QObject::connect(&controller_, &DesktopSessionVideoSectionController::carPositionChanged, [&] { ++carMoves; });
  auto* panel = state->panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->sidePanel(), nullptr);  // review: the page's own map sits under the panel

  ASSERT_TRUE(controller_.selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  auto* map = state->syncMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(panel->sidePanel(), map);
  EXPECT_EQ(map->objectName(), QStringLiteral("desktop-video-sync-map"));
  EXPECT_FALSE(map->showsNoRouteNotice());
  // The car stands at the GPS sample under the telemetry position, here the session start.
  ASSERT_TRUE(controller_.carPosition());
  EXPECT_DOUBLE_EQ(*controller_.carPosition()->latitude(), 48.0);
  EXPECT_GE(carMoves, 1);
  // The map follows the car through a value of its own; its longitude is that of the first sample,
  // 11.0 + 0.002.
  ASSERT_TRUE(map->ownFollow().value());
  EXPECT_DOUBLE_EQ(map->ownFollow().value()->longitude, 11.002);

  // The map goes with the sync tab.
  ASSERT_TRUE(controller_.selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  EXPECT_EQ(panel->sidePanel(), nullptr);
  // Carries out pending deleteLater() calls, which would otherwise wait for the event loop.
  // Afterwards syncMap() has to answer null and not the address of the deleted widget.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(state->syncMap(), nullptr);
  state->dispose();
}

TEST_F(SessionVideoSectionTest, ARecordingIsAlignedWithoutSaveOrNudgesAndItsDraggedOffsetGoesOnceStored) {
  // Declared before the section state, so it is destroyed after it. The audio controller borrows
  // the rig's envelopes as a plain pointer and would be left with a dangling one in the other
  // order.
  testing::SessionAudioRig rig;
  const auto recording = rig.addRecording("lap.wav", 600'000'000);
  auto s = sectionServices();
  s.audioRuntime = std::make_shared<session_audio::SessionAudioRuntime>(
      [] { return std::optional<std::string>(); }, rig.decoder, rig.root / "runtime");
  // The section fills in its own part of the inputs, and the rig replaces the parts that would
  // touch real audio. Each preview player is also kept in the rig, which shares its ownership.
  s.makeAudioController = [&rig](session_audio::SessionAudioControllerInputs in) {
    in.envelopes = rig.envelopes.get();
    in.repository = rig.repository;
    in.decoder = rig.decoder;
    in.previewPlayerFactory = [&rig](const session_video::SessionVideoFileIdentity&) {
      auto player = std::make_shared<testing::FakePlayerAdapter>("preview");
      rig.players.push_back(player);
      return player;
    };
    return std::make_unique<session_audio::SessionAudioController>(std::move(in));
  };
  auto state = section(s);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  // The recordings are read in the background. Selecting a track needs the list to be there, so
  // the test waits for both conditions.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !audio->busy() && !audio->tracks().empty(); }));
  ASSERT_TRUE(controller_.selectWorkspaceTab(SessionVideoWorkspaceTab::sync));

  // The clip form first: Save, Cancel and the nudges are offered, the ribbon zooms to 40 ms a pixel.
  auto clipControls = state->syncControlsInputs();
  // The callbacks are tested as true or false: an empty one means that the control is not offered.
  // The same test below finds them empty for a recording.
  EXPECT_TRUE(clipControls.onDiscard && clipControls.onNudgeEarlier && clipControls.onSave);
  EXPECT_EQ(state->ribbonInputs().maxMsPerPx, kAlignmentClipMaxMsPerPx);

  state->selectSyncAudioTrack(audio->tracks().front());
  ASSERT_TRUE(state->syncAudioTrack());
  auto controls = state->syncControlsInputs();
  EXPECT_FALSE(controls.onDiscard);
  EXPECT_FALSE(controls.onNudgeEarlier || controls.onNudgeLater);
  EXPECT_FALSE(controls.hasUnsavedChanges);
  EXPECT_TRUE(controls.onAutoSync);
  EXPECT_FALSE(controls.isAutoSyncRunning);
  // Recordings store their offset in microseconds and the controls show milliseconds, hence the
  // division by 1,000.
  EXPECT_EQ(controls.offset.count(), recording.mapping.offsetUs / 1000);
  auto ribbon = state->ribbonInputs();
  EXPECT_EQ(ribbon.maxMsPerPx, kAlignmentAudioMaxMsPerPx);

  // A drag shows its trial offset in the bar and the ribbon; cancelling it brings the stored one back.
  ribbon.callbacks.onOffsetPreview(-1'500);
  EXPECT_EQ(state->pendingAudioOffsetMs(), -1'500);
  EXPECT_EQ(state->syncControlsInputs().offset.count(), -1'500);
  EXPECT_EQ(state->ribbonInputs().offsetMs, -1'500);
  EXPECT_FALSE(state->viewModel()->hasUnsavedVideoSyncOffset());  // the clip's offset is not touched
  ribbon.callbacks.onDragCancelled();
  EXPECT_FALSE(state->pendingAudioOffsetMs());
  EXPECT_EQ(state->syncControlsInputs().offset.count(), recording.mapping.offsetUs / 1000);

  // A commit stores a manual placement, and the pending offset goes once it is stored.
  ribbon.callbacks.onOffsetPreview(-1'500);
  // The trial value goes once the stored one has taken its place; dropping it sooner would make
  // the bar jump back to the old offset for a moment. -1,500 ms is stored as -1,500,000
  // microseconds.
  EXPECT_TRUE(await(state->commitAudioOffset(recording.id, -1'500)));
  EXPECT_FALSE(state->pendingAudioOffsetMs());
  const auto stored = state->syncAudioTrack();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->mapping.offsetUs, -1'500'000);
  EXPECT_EQ(stored->syncSource, std::optional<std::string>("manual"));
  EXPECT_EQ(state->syncControlsInputs().status, SessionVideoSyncStatus::manual);

  // Going back to a clip drops a dragged recording offset.
  state->ribbonInputs().callbacks.onOffsetPreview(900);
  state->selectSyncClip(*state->viewModel()->selectedVideoSegment());
  EXPECT_FALSE(state->syncAudioTrack());
  EXPECT_FALSE(state->pendingAudioOffsetMs());
  state->dispose();
}

// ---- Automatic sync in the workspace and of imported video

// A session without sync tones, GPS or engine data says for each method why it cannot run.
TEST_F(SessionVideoViewModelTest, AMethodThatCannotRunSaysWhy) {
  using M = video_sync::VideoAutoSyncMethod;
  using Reason = video_sync::VideoAutoSyncUnavailableReason;
  // Set before loaded(), because services() copies the pointer while the model is being built. A
  // resolver is needed here at all because without one there would be nobody to give the reasons.
  resolver_ = std::make_shared<video_sync::VideoAutoSyncResolver>(std::make_shared<video_sync::SlateSyncDetector>(nullptr),
                                                               nullptr);
  auto m = loaded(session_);
  ASSERT_TRUE(m->selectedVideoSegment());
  // An empty result covers two cases, a method without an outcome and one that did run, so a match
  // with a reason also proves that the method was considered and held back. No run is started: the
  // load alone has to supply the reasons.
  const auto reasonOf = [&](M method) -> std::optional<Reason> {
    const auto outcome = m->videoAutoSyncController().outcomeOf(method);
    if (!outcome || outcome->ran) return std::nullopt;
    return outcome->unavailableReason;
  };
  EXPECT_EQ(reasonOf(M::chirp), Reason::noSlates);
  EXPECT_EQ(reasonOf(M::goproGps), Reason::noSessionGps);
  EXPECT_EQ(reasonOf(M::rpm), Reason::noEngineRevs);
  EXPECT_FALSE(m->videoAutoSyncController().canRun());
}

// A resolver without signal detectors, so that the camera-timer method is the one that finds an offset and the
// GoPro GPS method is offered but never finds anything. The clips' embedded-GPS probe may be held.
class SessionVideoAutoSyncTest : public SessionVideoViewModelTest {
 protected:
  // The base setup has to come first: it fills session_ and builds the stores, and the capture
  // window is then added to that session. Tests copy session_ and change the window in the copy.
  void SetUp() override {
    SessionVideoViewModelTest::SetUp();
    resolver_ = resolverBehind(probeGate_);
    source_->gps = testing::gpsTableOf({gpsRow(0), gpsRow(1000), gpsRow(2000)});
    // The app started the camera 30 s into the session and stopped it two minutes later.
    session_.cameraDeviceType = "gopro";
    // Thirty seconds after the session's start, so the recording's beginning belongs at 30,000 ms.
    // Since a negative offset places footage later, the camera-timer method answers -30,000. The
    // window lasts two minutes, the length of recording A's two chapters.
    session_.videoCaptureWindow.startAcknowledgedAt = DateTime::utc(2024, 5, 1, 10, 0, 30);
    session_.videoCaptureWindow.stopAcknowledgedAt = DateTime::utc(2024, 5, 1, 10, 2, 30);
    releaseProbes();
  }
  // A test that ends early may leave a probe waiting on the gate; opening it lets that wait
  // finish.
  void TearDown() override { releaseProbes(); }

  // Every clip has an embedded GPS track, told once the gate opens.
  static std::shared_ptr<video_sync::VideoAutoSyncResolver> resolverBehind(std::shared_future<void> gate) {
    // The gate is captured as a copy, so a resolver keeps waiting on the gate it was made with
    // even after holdProbes() has put another in the member. The wait blocks its thread, while the
    // tests keep turning the main loop, so the probe has to run off the main thread.
    return std::make_shared<video_sync::VideoAutoSyncResolver>(nullptr, nullptr,
                                                            video_sync::ClipGpsFacts{[gate](const std::string&) {
                                                                                    gate.wait();
                                                                                    return true;
                                                                                  },
                                                                                  nullptr});
  }

  static samples::GpsSampleFields gpsRow(std::int64_t ms) {
    return {.elapsedMs = ms, .timestamp = DateTime::utc(2024, 5, 1, 10).plusMilliseconds(ms), .latitude = 51.0,
            .longitude = 7.0};
  }
  // Recording A: two one-minute chapters, the capture the app started.
  SessionVideoSegment timed(const std::string& group, std::int64_t chapter, const std::string& name) {
    auto segment = clip(group, chapter, name);
    // One minute, matching the span that clip() gives a chapter, so the two chapters together fill
    // the capture window.
    segment.durationMs = 60'000;
    return segment;
  }
  std::vector<SessionVideoSegment> recordingA() { return {timed("A", 1, "GX010001.MP4"), timed("A", 2, "GX020001.MP4")}; }

  // A promise can be fulfilled just once, so every hold needs a new one, then a gate from it, then
  // a resolver on that gate. Models built earlier keep the old resolver, so this has to come
  // before the model is made.
  void holdProbes() {
    probeRelease_ = std::promise<void>();
    probeGate_ = probeRelease_.get_future().share();
    resolver_ = resolverBehind(probeGate_);
    probesHeld_ = true;
  }
  void releaseProbes() {
    // The flag makes a second release harmless. Without it, the release in TearDown() after one in
    // the test would set the promise twice and throw.
    if (probesHeld_) probeRelease_.set_value();
    probesHeld_ = false;
  }
  static bool offers(SessionVideoViewModel& m, video_sync::VideoAutoSyncMethod method) {
    return m.videoAutoSyncController().availableMethods().contains(method);
  }
  // Waits until the probe of the selected clip told the controller that GoPro GPS can be searched.
  static void awaitProbe(SessionVideoViewModel& m) {
    // A failed assertion leaves this helper and not the test that called it, but the failure is
    // still recorded. GoPro GPS is offered once the clips' probe has answered, so its appearance
    // marks the point at which the choice of methods is complete.
    ASSERT_TRUE(testing::runLoopUntil([&] { return offers(m, video_sync::VideoAutoSyncMethod::goproGps); }));
  }
  std::vector<LogRecord> finished() { return observed_.recordsOf(kScope, "Automatic sync of imported video finished."); }
  // A session without footage imports recording A; its run waits for the held embedded-GPS probe.
  std::unique_ptr<SessionVideoViewModel> importRunWaitingForItsProbe() {
    // The order makes the run start and then hang. The probes are held before the model is built,
    // the import is armed while the session is empty so that A counts as new, and the links and
    // files arrive last. Callers then wait for isAutoSyncInProgress() and call releaseProbes()
    // when they want the search to end.
    holdProbes();
    writeManifest({});
    auto m = loaded(session_);
    m->autoSyncImportedVideo({});
    writeManifest(recordingA());
    await(m->refreshVideoSegments());
    await(m->resolveClipsOnDisk());
    return m;
  }

  std::promise<void> probeRelease_;
  // Open from the start, so tests that do not care about the probe never wait. The value lives in
  // the state shared with the future and outlasts the local promise.
  std::shared_future<void> probeGate_ = [] {
    std::promise<void> open;
    open.set_value();
    return open.get_future().share();
  }();
  bool probesHeld_ = false;
};

TEST(ImportAutoSyncOutcomeTest, TheFirstAppliedSourceAndWhetherAnyGroupWasSearched) {
  // Each text is what became of one group. The source is the first entry that names a method, so
  // {"superseded", "rpm", "goproGps"} gives "rpm". The second value tells whether any group was
  // searched: "none" counts as a search without a find, whereas aligned, skipped, unavailable and
  // unselected groups alone do not count.
  const struct {
    std::vector<std::string> outcomes;
    ImportAutoSyncResult result;
  } cases[] = {{{"aligned", "chirp", "none"}, {"chirp", true}},
               {{"aligned", "skipped"}, {std::nullopt, false}},
               {{"none"}, {std::nullopt, true}},
               {{"superseded", "rpm", "goproGps"}, {"rpm", true}},
               {{"unavailable", "unselected"}, {std::nullopt, false}},
               {{}, {std::nullopt, false}}};
  for (const auto& c : cases) {
    EXPECT_EQ(SessionVideoViewModel::importAutoSyncOutcomeOf(c.outcomes), c.result) << c.outcomes.size();
  }
}

TEST_F(SessionVideoAutoSyncTest, TheAnchorFollowsWhatTheCaptureWindowAndTheClipsClockTell) {
  auto withClock = recordingA();
  for (auto& chapter : withClock) chapter.captureStartedAt = DateTime::utc(2024, 5, 1, 10, 0, 31);
  // Without the window the clips' own clock is next in line. The last case also knows that the
  // camera's clock is an hour off, so its time is corrected before use and the anchor is named
  // differently. With neither window nor clock the anchor is "none".
  auto noWindow = session_;
  noWindow.videoCaptureWindow = {};
  auto clockError = noWindow;
  clockError.videoCaptureWindow.cameraClockErrorMs = 3'600'000;
  const struct {
    const char* anchor;
    SessionRecordingSummary session;
    std::vector<SessionVideoSegment> clips;
  } cases[] = {{"captureWindow", session_, recordingA()},
               {"none", noWindow, recordingA()},
               {"creationTime", noWindow, withClock},
               {"creationTimeLessClockError", clockError, withClock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    observed_.clear();
    writeManifest(c.clips);
    auto m = loaded(c.session);
    // Run after the probe has answered, so that the run knows its full set of methods and logs its
    // anchor once.
    awaitProbe(*m);
    await(m->runVideoAutoSync());
    const auto chosen = observed_.recordsOf(kScope, "Auto-sync anchor chosen");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(fieldOf(chosen[0], "anchor")->toText(), c.anchor);
  }
}

TEST_F(SessionVideoAutoSyncTest, ACompleteRunStoresTheSeedAndASingleMethodRunWaitsForTheUser) {
  writeManifest(recordingA());
  using M = video_sync::VideoAutoSyncMethod;
  using R = video_sync::SessionVideoAutoSyncRunResult;
  {
    auto m = loaded(session_);
    awaitProbe(*m);
    EXPECT_TRUE(offers(*m, M::captureWindow));
    // Running one method by name answers "found" and stores nothing; the offset waits until the
    // user takes it with useVideoAutoSyncMethod(). A run without a named method applies its result
    // itself and answers "applied".
    EXPECT_EQ(await(m->runVideoAutoSync(M::captureWindow)), R::found);
    EXPECT_FALSE(storedClip(stored(), "A").syncSource);
    const auto found = m->videoAutoSyncController().outcomeOf(M::captureWindow);
    ASSERT_TRUE(found && found->offsetMs);
    EXPECT_EQ(*found->offsetMs, -30'000);
    ASSERT_TRUE(await(m->useVideoAutoSyncMethod(*found)));
    EXPECT_EQ(storedClip(stored(), "A").syncSource, "captureWindow");
  }
  // Takes the alignment of the first half off the links again, so the complete run starts from
  // footage that is not aligned.
  writeManifest(recordingA());
  observed_.clear();
  auto m = loaded(session_);
  awaitProbe(*m);
  EXPECT_EQ(await(m->runVideoAutoSync()), R::applied);
  for (const auto& segment : stored()) {
    EXPECT_EQ(segment.syncSource, "captureWindow");
    EXPECT_EQ(segment.autoSyncOffsetMs, -30'000);
  }
  EXPECT_EQ(m->videoSyncOffset(), milliseconds(-30'000));
  EXPECT_EQ(observed_.recordsOf(kScope, "Desktop video automatic sync applied.").size(), 1u);

  // A nudge shows as manual before any save; going back restores the automatic offset.
  m->nudgeVideoEarlier();
  // The stored clip passed in still carries the automatic offset. The status reads manual all the
  // same, because the model judges by the offset in use, nudge included.
  EXPECT_EQ(m->videoSyncClipStatusFor(storedClip(stored(), "A")), session_video::SessionVideoClipSyncStatus::manual);
  m->restoreVideoAutoSyncOffset();
  EXPECT_EQ(m->videoSyncOffset(), milliseconds(-30'000));
}

TEST_F(SessionVideoAutoSyncTest, ACaptureStartAcknowledgedOutsideTheSessionSeedsNothing) {
  writeManifest(recordingA());
  // The session runs from 10:00 to 11:00. A camera start at 9:00 or at 13:00 lies outside it and
  // must not seed an offset, while 10:00:30 lies inside.
  const struct {
    const char* name;
    DateTime start;
    bool offered;
  } cases[] = {{"30 s in", DateTime::utc(2024, 5, 1, 10, 0, 30), true},
               {"before the start", DateTime::utc(2024, 5, 1, 9, 0, 0), false},
               {"after the stop", DateTime::utc(2024, 5, 1, 13, 0, 0), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = session_;
    summary.videoCaptureWindow.startAcknowledgedAt = c.start;
    // The two minutes between start and stop are kept in each case, so the place of the window is
    // all that differs.
    summary.videoCaptureWindow.stopAcknowledgedAt = c.start.plusMilliseconds(120'000);
    auto m = loaded(summary);
    awaitProbe(*m);
    EXPECT_EQ(offers(*m, video_sync::VideoAutoSyncMethod::captureWindow), c.offered);
    await(m->runVideoAutoSync());
    EXPECT_EQ(storedClip(stored(), "A").syncSource == "captureWindow", c.offered);
    // The first case stores an alignment on A. Writing the links afresh keeps it from showing up
    // in the cases that expect none.
    writeManifest(recordingA());
  }
}

// Without a capture window, the camera's own clock (the container's creation time) is the camera-timer
// estimate: a recording it puts inside the session is placed there, one it puts hours away is not.
TEST_F(SessionVideoAutoSyncTest, WithoutACaptureWindowTheClipsOwnClockPlacesIt) {
  auto noWindow = session_;
  noWindow.videoCaptureWindow = {};
  // The offset is the negated start. At 10 s in, it is -10,000. A start 90 s before the session
  // leaves the last 30 s of the two minutes inside it, so it is accepted with +90,000. A start 150
  // s before ends 30 s too early, and eight hours lie far beyond the one-hour session, so neither
  // gives an offset.
  const struct {
    const char* name;
    std::int64_t startAfterSessionMs;
    std::optional<std::int64_t> offsetMs;
  } cases[] = {{"10 s in", 10'000, -10'000},
               {"began before the session and runs into it", -90'000, 90'000},
               {"ended before the session", -150'000, std::nullopt},
               {"eight hours off", 8 * 3'600'000, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clips = recordingA();
    clips[0].captureStartedAt = DateTime::utc(2024, 5, 1, 10).plusMilliseconds(c.startAfterSessionMs);
    clips[1].captureStartedAt = clips[0].captureStartedAt->plusMilliseconds(60'000);
    writeManifest(clips);
    auto m = loaded(noWindow);
    awaitProbe(*m);
    EXPECT_EQ(offers(*m, video_sync::VideoAutoSyncMethod::captureWindow), c.offsetMs.has_value());
    await(m->runVideoAutoSync());
    const auto estimate = m->videoAutoSyncController().outcomeOf(video_sync::VideoAutoSyncMethod::captureWindow);
    // There is an outcome in the refused cases too; it is the ran flag that tells whether the
    // estimate could be used.
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->ran, c.offsetMs.has_value());
    if (c.offsetMs) {
      EXPECT_EQ(estimate->offsetMs, c.offsetMs);
      EXPECT_EQ(storedClip(stored(), "A").syncSource, "captureWindow");
      EXPECT_EQ(storedClip(stored(), "A").syncOffsetMs, c.offsetMs);
      EXPECT_EQ(m->videoSyncOffset(), milliseconds(*c.offsetMs));
    } else {
      EXPECT_FALSE(storedClip(stored(), "A").syncSource);
    }
  }

  // Imported footage is placed by its clock without anyone pressing anything.
  auto clips = recordingA();
  clips[0].captureStartedAt = DateTime::utc(2024, 5, 1, 10, 0, 10);
  clips[1].captureStartedAt = DateTime::utc(2024, 5, 1, 10, 1, 10);
  writeManifest({});
  observed_.clear();
  auto m = loaded(noWindow);
  // Taken before the links change, so that the groups found afterwards can be told from those that
  // were there already.
  const auto before = await(m->beginVideoImport(true));
  writeManifest(clips);
  m->autoSyncImportedVideo(before);
  await(m->refreshVideoSegments());
  await(m->resolveClipsOnDisk());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
  EXPECT_EQ(m->importAutoSyncResult(), (ImportAutoSyncResult{"captureWindow", true}));
  EXPECT_EQ(storedClip(stored(), "A").syncOffsetMs, -10'000);
}

TEST_F(SessionVideoAutoSyncTest, ImportedFootageIsSynchronisedOnceItIsResolvedAndLoaded) {
  writeManifest({});
  auto m = loaded(session_);
  const auto before = await(m->beginVideoImport(true));
  EXPECT_TRUE(before.empty());
  writeManifest(recordingA());
  m->autoSyncImportedVideo(before);
  await(m->refreshVideoSegments());
  // The links are known, but the files are not resolved yet, so the run must not have finished. It
  // needs both, and the resolving that follows is what lets it go.
  EXPECT_TRUE(finished().empty());
  await(m->resolveClipsOnDisk());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
  EXPECT_EQ(fieldOf(finished()[0], "outcome")->toText(), "completed");
  EXPECT_EQ(m->importAutoSyncResult(), (ImportAutoSyncResult{"captureWindow", true}));
  EXPECT_EQ(storedClip(stored(), "A").syncSource, "captureWindow");
  EXPECT_FALSE(m->isAutoSyncInProgress());
}

// Footage saved by another import while the imported clip's sync result is being stored stays as that import
// saved it: the result, worked out on the older links, is dropped instead of putting them back.
TEST_F(SessionVideoAutoSyncTest, LinksSavedWhileTheImportedClipsResultIsStoredAreNotOverwrittenByIt) {
  writeManifest({});
  auto m = loaded(session_);
  const auto before = await(m->beginVideoImport(true));
  writeManifest(recordingA());
  auto withB = recordingA();
  withB.push_back(clip("B", 1, "B.MP4"));
  // Set after the last writeManifest(), so the hook in loadSessionCopy saves this list, A and B
  // together, while the model is storing A's result. The model must notice the change and drop its
  // result, as writing its older list would lose B.
  savedDuringAnEdit_ = withB;
  observed_.clear();
  m->autoSyncImportedVideo(before);
  await(m->refreshVideoSegments());
  await(m->resolveClipsOnDisk());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
  // Shows that the interference really took place. Had the other save not run, the checks below
  // would prove nothing.
  EXPECT_FALSE(savedDuringAnEdit_) << "the other import never saved";
  std::vector<std::string> paths;
  for (const auto& segment : stored()) paths.push_back(segment.localPath);
  std::vector<std::string> savedByTheImport{withB[0].localPath, withB[1].localPath, withB[2].localPath};
  // Sorted on both sides, since the test is about which clips are linked and not about their
  // order.
  std::sort(paths.begin(), paths.end());
  std::sort(savedByTheImport.begin(), savedByTheImport.end());
  EXPECT_EQ(paths, savedByTheImport);
  EXPECT_FALSE(storedClip(stored(), "A").syncSource);
  EXPECT_EQ(observed_.recordsOf(kScope, "Automatic sync result dropped: the session's footage changed while it was saved.")
                .size(),
            1u);
  EXPECT_TRUE(observed_.recordsOf(kScope, "Desktop video automatic sync applied.").empty());
  EXPECT_FALSE(m->isAutoSyncInProgress());
}

TEST_F(SessionVideoAutoSyncTest, ASecondImportCarriesTheFirstOnesGroupsIntoItsRun) {
  writeManifest({});
  auto m = loaded(session_);
  m->autoSyncImportedVideo({});
  writeManifest(recordingA());
  // The second import began after the first had written its clips.
  m->autoSyncImportedVideo({"A"});
  const auto armed = observed_.recordsOf(kScope, "Automatic sync of imported video armed.");
  ASSERT_EQ(armed.size(), 2u);
  EXPECT_EQ(fieldOf(armed[1], "carriedFromSuperseded")->toText(), "true");
  const auto superseded = observed_.recordsOf(kScope, "Automatic sync of imported video superseded.");
  ASSERT_EQ(superseded.size(), 1u);
  EXPECT_EQ(fieldOf(superseded[0], "reason")->toText(), "newImport");

  await(m->refreshVideoSegments());
  await(m->resolveClipsOnDisk());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
  EXPECT_EQ(m->importAutoSyncResult(), (ImportAutoSyncResult{"captureWindow", true}));
}

TEST_F(SessionVideoAutoSyncTest, ANudgeDuringARunSupersedesItAndAGroupAlignedMeanwhileKeepsItsAlignment) {
  {
    SCOPED_TRACE("manual edit");
    auto m = importRunWaitingForItsProbe();
    ASSERT_TRUE(testing::runLoopUntil([&] { return m->isAutoSyncInProgress(); }));
    // The user's edit arrives while the search hangs on its probe. When the probe lets it go on,
    // the run has to end as superseded and store nothing, or it would overwrite what the user has
    // just done by hand.
    m->nudgeVideoEarlier();
    releaseProbes();
    ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
    const auto superseded = observed_.recordsOf(kScope, "Automatic sync of imported video superseded.");
    ASSERT_EQ(superseded.size(), 1u);
    EXPECT_EQ(fieldOf(superseded[0], "reason")->toText(), "manualEdit");
    EXPECT_EQ(fieldOf(finished()[0], "outcome")->toText(), "superseded");
    EXPECT_FALSE(storedClip(stored(), "A").syncSource);
  }
  {
    SCOPED_TRACE("aligned by the summary while the run searched");
    observed_.clear();
    auto m = importRunWaitingForItsProbe();
    ASSERT_TRUE(testing::runLoopUntil([&] { return m->isAutoSyncInProgress(); }));
    // The summary gains an alignment for this very footage, as the lower-case file name shows. The
    // search itself is not cancelled; its result is dropped at the end, because the group has
    // become aligned in the meantime.
    auto aligned = session_;
    aligned.videoTelemetryOffsetMs = 1'500;
    aligned.videoAlignmentFootageId = "gx010001.mp4";
    aligned.videoAlignmentId = "align-7";
    await(m->updateSession(aligned));
    releaseProbes();
    ASSERT_TRUE(testing::runLoopUntil([&] { return !finished().empty(); }));
    const auto dropped = observed_.recordsOf(kScope, "Automatic sync result for imported video dropped.");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(fieldOf(dropped[0], "reason")->toText(), "alreadyAligned");
    EXPECT_NE(storedClip(stored(), "A").syncSource, "captureWindow");
  }
}

TEST_F(SessionVideoAutoSyncTest, TheQueueSynchronisesASessionWithoutAPageAndDisposesItsModel) {
  writeManifest(recordingA());
  SerialImportedVideoAutoSyncQueue queue(
      [this](const SessionRecordingSummary& summary) { return new SessionVideoViewModel(summary, services()); });
  std::vector<std::pair<std::string, bool>> progress;
  queue.setProgressListener([&](const std::string& id, bool syncing) { progress.emplace_back(id, syncing); });
  std::vector<SessionVideoResolvedClip> clips;
  // The request carries the resolved files, so the queue's model does not depend on a page to find
  // them. The empty set of earlier groups in the request makes A count as new.
  for (const auto& segment : stored()) clips.push_back({segment.chapterIndex, segment.groupId, segment.localPath});
  const auto result = await(queue.enqueue({session_, clips, {}}));
  EXPECT_EQ(result, (ImportAutoSyncResult{"captureWindow", true}));
  EXPECT_EQ(storedClip(stored(), "A").syncSource, "captureWindow");
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, bool>>{{"session-1", true}, {"session-1", false}}));
}

// ---- Layouts that follow the library and the footage

// The user's library in memory: saving announces it to the watchers, as the stored repositories do.
class MemoryLayoutRepository final : public overlay_layouts::VideoLayoutLibraryRepository {
 public:
  QCoro::Task<overlay_layouts::SessionVideoLayoutLibraryPtr> loadLibrary() override {
    auto copy = library;
    co_return copy;
  }
  QCoro::Task<void> saveLibrary(overlay_layouts::SessionVideoLayoutLibraryPtr next) override {
    // The member is replaced before the announcement, so a watcher that answers by loading the
    // library again reads the new one.
    library = next;
    watchers_.announce(next);
    co_return;
  }
  overlay_layouts::VideoLayoutLibraryWatch watchLibrary(overlay_layouts::VideoLayoutLibraryListener listener) override {
    return watchers_.add(std::move(listener));
  }
  overlay_layouts::SessionVideoLayoutLibraryPtr library = overlay_layouts::SessionVideoLayoutLibrary::empty();

 private:
  overlay_layouts::VideoLayoutLibraryWatchers watchers_;
};

class FixedLayoutCatalog final : public overlay_layouts::BuiltInVideoOverlayLayoutCatalogSource {
 public:
  explicit FixedLayoutCatalog(std::vector<overlay_layouts::BuiltInVideoOverlayLayout> layouts)
      : layouts_(std::make_shared<const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>>(std::move(layouts))) {}
  QCoro::Task<overlay_layouts::BuiltInVideoOverlayLayouts> load() const override {
    auto copy = layouts_;
    co_return copy;
  }

 private:
  overlay_layouts::BuiltInVideoOverlayLayouts layouts_;
};

TEST_F(SessionVideoViewModelTest, LayoutsFollowTheLibraryAndTheFootageOrientation) {
  using O = overlay_layouts::VideoOverlayLayoutOrientation;
  const auto minimal = layoutWith("builtin:minimal", false, O::landscape);
  const auto vertical = layoutWith("builtin:vertical", false, O::portrait);
  const auto mine = layoutWith("mine", false, O::landscape);
  const auto other = layoutWith("other", false, O::landscape);
  auto repository = std::make_shared<MemoryLayoutRepository>();
  // "mine" is marked as the landscape default, so a session without a choice of its own uses it
  // ahead of the built-in layouts. The choices are sorted by orientation as well: the portrait one
  // is missing from the landscape lists.
  repository->library = overlay_layouts::SessionVideoLayoutLibrary::empty()->copyWith(
      {.presets = std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{mine, other},
       .landscapeLayoutId = "mine"});
  layouts_ = std::make_shared<overlay_layouts::VideoOverlayLayouts>();
  layouts_->repository = repository;
  layouts_->catalogSource = std::make_shared<const FixedLayoutCatalog>(std::vector<overlay_layouts::BuiltInVideoOverlayLayout>{
      {"minimal", O::landscape, minimal}, {"vertical", O::portrait, vertical}});

  auto m = loaded(session_);
  EXPECT_EQ(m->layout(), mine);
  EXPECT_EQ(m->defaultLayout(), mine);
  EXPECT_EQ(m->builtInLayoutChoices(), std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{minimal});
  EXPECT_EQ(m->libraryLayoutChoices(), (std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{mine, other}));

  await(repository->saveLibrary(repository->library->copyWith({.landscapeLayoutId = "other"})));
  ASSERT_TRUE(testing::runLoopUntil([&] { return m->layout() == other; }));
  EXPECT_EQ(observed_.recordsOf(kScope, "Session layout followed a library change.").size(), 1u);

  // Only the update time of the layout in use changed: the same document stays.
  const auto touched = other->copyWith({.updatedAt = other->updatedAt + 5});
  await(repository->saveLibrary(repository->library->copyWith(
      {.presets = std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{mine, touched}})));
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return !observed_.recordsOf(kScope, "Layout library change left this session's layout as it was.").empty();
  }));
  EXPECT_EQ(m->layout(), other);
  EXPECT_EQ(m->libraryLayoutChoices().back(), touched);

  // The reset of an account switch is ignored.
  await(repository->saveLibrary(overlay_layouts::SessionVideoLayoutLibrary::empty()));
  EXPECT_EQ(observed_.recordsOf(kScope, "Layout library reset ignored by the open session.").size(), 1u);
  EXPECT_EQ(m->layout(), other);

  // Upright phone footage (the probe's 1920 x 1080 picture turned a quarter) turns to the portrait layouts.
  auto phone = clip("phone-phoneRear", 1, "phoneRear-1714557600000.mp4");
  phone.sourceId = "phoneRear";
  // 1920 x 1080 turned by one quarter stands upright, and that selects the portrait layouts. The
  // library is empty after the reset above, so the built-in portrait layout is the one choice
  // left.
  phone.rotationQuarterTurns = 1;
  writeManifest({phone});
  auto upright = loaded(session_);
  EXPECT_EQ(upright->defaultLayout()->orientation, O::portrait);
  EXPECT_EQ(upright->builtInLayoutChoices(), std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{vertical});
  EXPECT_TRUE(upright->libraryLayoutChoices().empty());
}

// A library change whose layout puts the background clip into a camera tile moves the sync reference to
// another clip: while the reference offset has an unsaved edit it is held, the edit kept, and it lands once
// the edit is saved or discarded. A change that leaves the background where it is lands at once.
TEST_F(SessionVideoViewModelTest, ALibraryChangeThatMovesTheReferenceWaitsForTheUnsavedOffset) {
  using O = overlay_layouts::VideoOverlayLayoutOrientation;
  const auto plain = layoutWith("plain", false, O::landscape);
  const auto plainToo = layoutWith("plain-too", false, O::landscape);
  // A camera tile of the GoPro after the plain layout's widgets: an older session row names that tile
  // without a clip, so the GoPro's first recording (A) plays in it and the background goes to B.
  auto widgets = plain->widgets;
  overlay_layouts::SessionVideoLayoutWidget tile;
  tile.type = overlay_layouts::OverlayWidgetType::camera;
  widgets.push_back(tile);
  const auto tiled = layoutWith("tiled", false, O::landscape)->copyWith({.widgets = widgets});
  // The tile is appended last, so its index is one past the plain layout's final widget. An
  // assignment stored for that index means nothing under "plain" and takes effect once "tiled" is
  // used.
  const std::int64_t tileIndex = static_cast<std::int64_t>(widgets.size()) - 1;

  struct Case {
    const char* what;
    overlay_layouts::SessionVideoLayoutDocumentPtr next;
    bool held;
    bool save;  // how the edit ends: saved, else discarded
  };
  const std::vector<Case> cases{
      {"moves the reference, the edit saved", tiled, true, true},
      {"moves the reference, the edit discarded", tiled, true, false},
      {"leaves the reference", plainToo, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    observed_.clear();
    auto repository = std::make_shared<MemoryLayoutRepository>();
    repository->library = overlay_layouts::SessionVideoLayoutLibrary::empty()->copyWith(
        {.presets = std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{plain, plainToo, tiled},
         .landscapeLayoutId = "plain"});
    layouts_ = std::make_shared<overlay_layouts::VideoOverlayLayouts>();
    layouts_->repository = repository;
    layouts_->catalogSource =
        std::make_shared<const FixedLayoutCatalog>(std::vector<overlay_layouts::BuiltInVideoOverlayLayout>{});
    session_video::SessionVideoComposition composition;
    // The slot is named without a clip and saved before the model loads. Under "plain" A stays the
    // background; under "tiled" A moves into the tile, and B becomes both background and
    // reference.
    composition.slotAssignments = {{tileIndex, std::nullopt}};
    await(session_video::FileSessionVideoCompositionStore(root_).save(session_, composition));

    auto m = loaded(session_);
    ASSERT_EQ(m->layout(), plain);
    ASSERT_EQ(m->referenceSegment()->groupId, "A");
    ASSERT_TRUE(m->isReferenceVideoSelected());
    m->setVideoSyncOffset(milliseconds(800));
    ASSERT_TRUE(m->hasUnsavedVideoSyncOffset());

    // Changes the library's default and not the session's choice. This session has no choice of
    // its own, so it follows.
    await(repository->saveLibrary(repository->library->copyWith({.landscapeLayoutId = c.next->id})));
    if (c.held) {
      ASSERT_TRUE(testing::runLoopUntil([&] {
        return !observed_.recordsOf(kScope, "Layout library change held until the alignment edit is saved.").empty();
      }));
      const auto held = observed_.recordsOf(kScope, "Layout library change held until the alignment edit is saved.");
      EXPECT_EQ(fieldOf(held[0], "layout")->toText(), "tiled");
      // Lets queued work run before the checks, so that a change applied late would be caught and
      // not missed.
      testing::drainEvents();
      EXPECT_EQ(m->layout(), plain) << "held";
      EXPECT_EQ(m->referenceSegment()->groupId, "A");
      EXPECT_TRUE(m->hasUnsavedVideoSyncOffset()) << "the edit is kept";
      EXPECT_EQ(m->videoSyncOffset(), milliseconds(800));
      // Either ending has to release the held layout. Saving stores the 800 ms on A, which is
      // still the reference then; discarding drops them. In the case that is not held, the edit is
      // still open after the change and is discarded further down.
      if (c.save) {
        EXPECT_TRUE(await(m->saveVideoSyncOffset()));
      } else {
        m->discardVideoSyncOffset();
      }
    }
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return !observed_.recordsOf(kScope, "Session layout followed a library change.").empty();
    }));
    EXPECT_EQ(m->layout(), c.next);
    const auto followed = observed_.recordsOf(kScope, "Session layout followed a library change.");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(fieldOf(followed[0], "referenceMoved"), LogValue(c.held));
    // The reference has moved exactly in the cases that were held, which is also what the log
    // field states.
    EXPECT_EQ(m->referenceSegment()->groupId, c.held ? "B" : "A");
    if (!c.held) {
      EXPECT_TRUE(m->hasUnsavedVideoSyncOffset()) << "a change that keeps the reference leaves the edit alone";
      m->discardVideoSyncOffset();
    }
    // Ends this case's model and lets its last work run, so that its records do not fall into the
    // next case after the log has been cleared.
    m->dispose();
    testing::drainEvents();
  }
}

TEST_F(SessionVideoViewModelTest, TheDropdownWaitsForTheLoadAndChoosesByLayoutId) {
  auto window = testing::windowIn("en");
  auto m = model(session_);
  auto* row = new DesktopVideoLayoutPickerRow(m.get(), window.get());
  auto* dropdown = row->dropdown();
  EXPECT_EQ(dropdown->objectName(), "desktop-session-layout-picker");
  EXPECT_EQ(dropdown->width(), DesktopVideoLayoutDropdown::kWidth);
  EXPECT_FALSE(dropdown->isEnabled());
  // There is one entry although no library is set up: the default can be shown before anything has
  // loaded, but it cannot be changed until the composition is there.
  ASSERT_EQ(dropdown->count(), 1);
  EXPECT_EQ(dropdown->currentText(), "Default");

  await(m->resolveClipsOnDisk());
  await(m->load());
  EXPECT_TRUE(dropdown->isEnabled());
  // An id that is not among the entries changes neither the composition nor the selection.
  dropdown->chooseId("nobody");
  EXPECT_FALSE(m->composition()->layoutId);
  EXPECT_EQ(dropdown->currentIndex(), 0);
}

// A minute of GPS fixes without any other channel: a phone's logger.
samples::GpsSampleListPtr gpsOnlyRows() {
  std::vector<samples::GpsSampleFields> rows;
  // The end is included: 601 rows, 100 ms apart, from 0 to 60,000 ms.
  for (int i = 0; i <= 600; ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = i * 100;
    row.timestamp = DateTime::utc(2024, 5, 1, 10).plusMilliseconds(i * 100);
    row.latitude = 51.5 + i * 1e-5;
    row.longitude = -0.1;
    row.speedKph = 40;
    rows.push_back(row);
  }
  return testing::gpsTableOf(rows);
}

// A layout with readouts of the given channels and, when asked, a rev-lights bar.
overlay_layouts::SessionVideoLayoutDocumentPtr layoutShowing(const overlay_layouts::SessionVideoLayoutDocumentPtr& base,
                                                             const std::vector<std::string>& channels, bool revLights) {
  // Works on a copy of the widgets and adds to it, so the base document keeps its own. What the
  // base already shows still counts when channels are checked, in addition to the ones named here.
  auto widgets = base->widgets;
  for (const auto& id : channels) {
    overlay_layouts::SessionVideoLayoutWidget readout;
    readout.type = overlay_layouts::OverlayWidgetType::metricValue;
    readout.channelId = id;
    widgets.push_back(readout);
  }
  if (revLights) {
    overlay_layouts::SessionVideoLayoutWidget bar;
    bar.type = overlay_layouts::OverlayWidgetType::revLights;
    widgets.push_back(bar);
  }
  return base->copyWith({.widgets = widgets});
}

TEST_F(SessionVideoViewModelTest, TheFrameSourceComesWithGpsAndIsMadeAnewWhenItsInputsChange) {
  // Without a GPS sample there is nothing to draw: no frame source, and so no channel is missing.
  auto bare = loaded(session_);
  // Asks for a channel that was not recorded. The list of missing channels must still be empty,
  // since without GPS no overlay is drawn that could have a gap.
  await(bare->chooseLayout(layoutShowing(bare->layout(), {"recorded.batteryVoltage"}, true)));
  EXPECT_EQ(bare->frameSource(), nullptr);
  EXPECT_TRUE(bare->unrecordedOverlayChannelIds().empty());

  source_->gps = gpsOnlyRows();
  auto m = loaded(session_);
  const auto first = m->frameSource();
  ASSERT_NE(first, nullptr);
  // Asked twice with nothing changed, the model gives the same source, so the overlay can compare
  // pointers to see whether it has to draw anew.
  EXPECT_EQ(m->frameSource(), first);
  // Other words, another layout: a new source each time, never the old one changed.
  auto labels = std::make_shared<video_overlay::SessionVideoOverlayLabels>(*m->overlayLabels());
  labels->speed = "VITESSE";
  m->setOverlayLabels(labels);
  const auto relabelled = m->frameSource();
  ASSERT_NE(relabelled, nullptr);
  EXPECT_NE(relabelled, first);
  await(m->chooseLayout(layoutShowing(m->layout(), {"recorded.altitude"}, false)));
  EXPECT_NE(m->frameSource(), relabelled);
  EXPECT_NE(m->frameSource(), nullptr);
}

TEST_F(SessionVideoViewModelTest, AGpsOnlySessionIsWarnedOfItsEmptyRevLightsAndTheLogNamesTheChannels) {
  source_->gps = gpsOnlyRows();
  auto m = loaded(session_);
  await(m->chooseLayout(layoutShowing(m->layout(), {"recorded.oilTemperature"}, true)));
  // The missing channels come in the order in which the layout shows them. The rev lights have no
  // channel id in the layout; they are reported as the "rpm" they need.
  EXPECT_EQ(m->unrecordedOverlayChannelIds(), (std::vector<std::string>{"recorded.oilTemperature", "rpm"}));
  const auto lines = observed_.recordsOf(kScope, "Layout shows channels this session did not record.");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(fieldOf(lines.back(), "channels")->toText(), "recorded.oilTemperature,rpm");
  // The last record is the one to read: the load has already logged its own, with the reason
  // "loaded".
  EXPECT_EQ(fieldOf(lines.back(), "reason")->toText(), "chosen");

  // The notice names the revs beside the layout picker.
  auto window = testing::windowIn("en");
  auto* row = new DesktopVideoLayoutPickerRow(m.get(), window.get());
  auto* button = row->findChild<QAbstractButton*>(QStringLiteral("unrecorded-overlay-channels-button"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->toolTip().endsWith(QStringLiteral("\nEngine RPM"))) << button->toolTip().toStdString();
}

// The load's log of unrecorded channels reads the channels alone: no frame source is made for it, and the one made
// later, when the overlay asks, answers the same.
TEST_F(SessionVideoViewModelTest, TheLoadLogsTheUnrecordedChannelsWithoutMakingAFrameSource) {
  source_->gps = gpsOnlyRows();
  // One row with a coolant temperature and no revs. Having engine rows is therefore not enough; it
  // is each channel's own values that decide whether it was recorded.
  source_->obd = testing::obdTableOf({{.elapsedMs = 1'000, .coolantTemperatureCelsius = 90}});
  auto m = loaded(session_);
  const auto lines = observed_.recordsOf(kScope, "Layout shows channels this session did not record.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(fieldOf(lines.back(), "reason")->toText(), "loaded");
  EXPECT_EQ(fieldOf(lines.back(), "channels")->toText(), "rpm") << "OBD rows without revs";
  EXPECT_FALSE(m->holdsFrameSource());

  await(m->chooseLayout(layoutShowing(m->layout(), {"recorded.coolantTemperature", "recorded.oilTemperature"}, true)));
  const std::vector<std::string> expected{"recorded.oilTemperature", "rpm"};
  // The coolant channel is shown and recorded, so it is absent from the list; the oil temperature
  // and the revs are missing. Asking for this must not build a frame source, and the one built
  // afterwards has to agree with it.
  EXPECT_EQ(m->unrecordedOverlayChannelIds(), expected);
  EXPECT_FALSE(m->holdsFrameSource());
  const auto source = m->frameSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->unrecordedOverlayChannelIds(overlay_layouts::overlayShownChannelIds(*m->layout())), expected);
}

TEST_F(SessionVideoViewModelTest, TheLayoutChoiceWarnsOfTheChannelsTheSessionDidNotRecord) {
  auto window = testing::windowIn("en");
  // GPS and the engine's revs (which the default layout's rev lights show), nothing else.
  source_->gps = gpsOnlyRows();
  // With revs recorded, the default layout has nothing missing, so the row starts without a notice
  // and any notice that appears comes from the layout chosen below.
  source_->obd = testing::obdTableOf({{.elapsedMs = 1'000, .rpm = 3'000}, {.elapsedMs = 2'000, .rpm = 3'200}});
  auto m = loaded(session_);
  auto* row = new DesktopVideoLayoutPickerRow(m.get(), window.get());
  EXPECT_EQ(row->notice(), nullptr);

  auto base = layoutWith("channels", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  auto widgets = base->widgets;
  // The battery voltage is shown twice and has to be named once, at its first place in the order.
  // The second channel is one from a logger, and its name in the notice is made from its id: "oil
  // pressure".
  for (const char* id : {"recorded.batteryVoltage", "logger.oil_pressure", "recorded.batteryVoltage"}) {
    overlay_layouts::SessionVideoLayoutWidget readout;
    readout.type = overlay_layouts::OverlayWidgetType::metricValue;
    readout.channelId = id;
    widgets.push_back(readout);
  }
  await(m->chooseLayout(base->copyWith({.widgets = widgets})));
  EXPECT_EQ(m->unrecordedOverlayChannelIds(), (std::vector<std::string>{"recorded.batteryVoltage", "logger.oil_pressure"}));
  ASSERT_NE(row->notice(), nullptr);
  auto* button = row->findChild<QAbstractButton*>(QStringLiteral("unrecorded-overlay-channels-button"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(),
            QStringLiteral("These metrics stay blank because this session did not record their channels:\n"
                           "Battery voltage\noil pressure"));
  // Beside the dropdown.
  row->resize(row->sizeHint());
  row->layout()->activate();
  EXPECT_GE(button->mapTo(row, QPoint(0, 0)).x(), row->dropdown()->geometry().right());

  // Back on a layout whose channels were all recorded, the notice has to go again without the row
  // being rebuilt.
  await(m->chooseLayout(layoutWith("default", false, overlay_layouts::VideoOverlayLayoutOrientation::landscape)));
  EXPECT_EQ(row->notice(), nullptr);
}

}  // namespace
}  // namespace quorvane::desktop
