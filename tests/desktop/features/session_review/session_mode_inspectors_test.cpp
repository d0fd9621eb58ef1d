// The Sync and Manage inspectors over the real session video view model and section controller: a session
// with two recordings made with the ffmpeg command line, a two-chapter action-camera recording in the
// session's own folder and a phone clip on a card (linked), over the real link and composition stores.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <map>
#include <tuple>

#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/async/completer.h"
#include "desktop/features/session_review/session_manage_inspector.h"
#include "desktop/features/session_review/session_sync_inspector.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/right_to_left_line.h"
#include "tests/support/session_audio_rig.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoSegment;
using testing::await;

// Asks isHidden rather than isVisible: a child that was not hidden itself still counts while its
// window has never been shown, where isVisible would be false for all of them. The search is
// recursive and returns the first match, or null when the name is missing or each widget carrying
// it is hidden.
template <typename T>
T* shown(QWidget& root, const QString& name) {
  for (auto* child : root.findChildren<T*>(name)) {
    if (!child->isHidden()) return child;
  }
  return nullptr;
}

// An absent label and an empty one both give an empty string, so the tests prove absence with
// shown() and use this only to compare a text.
QString valueOf(QWidget& root, const char* name) {
  auto* label = shown<DesktopElidedLabel>(root, QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// The same reading for labels that are plain QLabel; a label looked up with the wrong one of the
// two helpers may not be found at all.
QString textOf(QWidget& root, const char* name) {
  auto* label = shown<QLabel>(root, QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// Null when the button is missing or hidden, which is what the EXPECT_FALSE(button(...)) checks
// below rely on.
QPushButton* button(QWidget& root, const char* name) { return shown<QPushButton>(root, QString::fromLatin1(name)); }

// SetUp writes footage and its manifest, openSection() builds the model over them, and only then
// can an inspector be made, because both inspector helpers read the model out of state_. A test
// that wants other footage has to call writeManifest() before openSection().
class SessionModeInspectorsTest : public ::testing::Test {
 protected:
  // The clips are made once for the whole suite, since generating video is slow; each test works
  // on copies, so no test can change what the next one reads.
  static void SetUpTestSuite() {
    clips_ = new QTemporaryDir;
    const fs::path folder = clips_->path().toStdString();
    // footage() finds its source by these names, so a new recording in a test needs its file name
    // added here first.
    for (const char* name : {"GX010001.MP4", "GX020001.MP4", "PXL_0001.MP4"}) {
      testing::makeGeneratedVideoClip(folder / name, {.withAudio = false});
    }
  }
  // Deleting the QTemporaryDir also removes the generated clips from disk.
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  // The order matters: root_ has to be set before the link store is built over it, and the store
  // and session_ have to be ready before writeManifest() uses them.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString()) / "data";
    fs::create_directories(root_);
    session_.id = "session-1";
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    // The chirp lies 30 s after the start, ahead of the first timed lap at 60 s, so the sync test
    // can tell jumps sorted by time from jumps grouped by kind.
    session_.audioSlates.push_back({"chirp", session_.startedAt.plusMilliseconds(30'000)});
    // Number, type and start in milliseconds. The sync test finds its lap jumps by number and
    // start, so lap 2 at 150,000 becomes "session-sync-jump-lap-2-150000"; changing a value here
    // changes those names.
    for (const auto& [number, type, startMs] : std::vector<std::tuple<int, SessionLapType, std::int64_t>>{
             {0, SessionLapType::out, 0}, {1, SessionLapType::timed, 60'000}, {2, SessionLapType::timed, 150'000}}) {
      SessionLapSummary lap;
      lap.number = number;
      lap.type = type;
      lap.startedAtMs = startMs;
      session_.laps.push_back(lap);
    }
    // The real store over the temporary root, so the manifest goes through the same code that the
    // model later reads it with.
    linkStore_ = std::make_shared<session_video::FileSessionVideoLinkStore>(
        guard_, std::make_shared<session_video::Mp4VideoMetadataProbe>(), gate_, root_);
    // The folder is spelled from the session's localKey "k". The card folder lies beside root_,
    // not under it, and that difference is what the Manage test sees as "In Quorvane" against
    // "Linked".
    const fs::path own = root_ / "sessions" / "k" / "video";
    const fs::path card = fs::path(dir_.path().toStdString()) / "card";
    // Recording A has two chapters of 2 s, B has one file. The expected "00:04 · 2 files" and
    // "00:02 · 1 file" come from here.
    writeManifest({footage(own, "A", 1, "GX010001.MP4", "gopro"), footage(own, "A", 2, "GX020001.MP4", "gopro"),
                   footage(card, "B", 1, "PXL_0001.MP4", "phoneRear")});
  }

  // Puts a real copy of the clip on disk and returns the segment describing it; nothing reaches
  // the store until the segment is passed to writeManifest(). The format is left unset, so a
  // picture size shown later was not supplied by the test.
  SessionVideoSegment footage(const fs::path& folder, const std::string& group, std::int64_t chapter,
                              const std::string& name, const std::string& source) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    // Overwriting is needed because a test may ask again for a file that SetUp has already placed,
    // as the one without length or size does; without the option copy_file would throw.
    fs::copy_file(fs::path(clips_->path().toStdString()) / name, path, fs::copy_options::overwrite_existing);
    // Adds up per call, not per file: asking twice for the same file counts it twice. The total
    // matches a recording only while each of its files is made once, as in SetUp.
    bytes_[group] += static_cast<std::int64_t>(fs::file_size(path));
    // Chapters follow each other without a gap: chapter 1 covers 0 to 2,000 ms and chapter 2
    // covers 2,000 to 4,000 ms. Chapter numbers therefore start at 1.
    return SessionVideoSegment{.localPath = path.string(), .sourceId = source, .groupId = group,
                               .chapterIndex = chapter, .sourceFileName = name,
                               .sessionStartMs = (chapter - 1) * 2'000, .sessionEndMs = chapter * 2'000,
                               .durationMs = 2'000, .fileSizeBytes = static_cast<std::int64_t>(fs::file_size(path))};
  }

  // The save carries the token of a lease taken just before, and the lease is given back
  // afterwards so that later changes to the same session can take their own. An empty list leaves
  // the session without footage.
  void writeManifest(const std::vector<SessionVideoSegment>& segments) {
    const auto lease = await(linkStore_->beginMutationLease("k"));
    await(linkStore_->saveSegmentsWithToken(session_, segments, lease.token));
    await(linkStore_->releaseMutationLease(lease));
  }

  // Playback and units are test doubles, while the composition and link stores are the real ones
  // on root_, so edits made through the model are written to files.
  SessionVideoViewModelServices modelServices() {
    SessionVideoViewModelServices s;
    s.playbackDataSource = source_;
    s.unitPreferences = units_;
    s.compositionStore = std::make_shared<session_video::FileSessionVideoCompositionStore>(root_);
    s.linkStore = linkStore_;
    // The save reads saveGate_ when it starts running, not when the services are built. A test can
    // therefore swap in an unfinished gate at any time before it presses Save.
    s.saveVideoSyncOffset = [this](SessionRecordingSummary summary,
                                   std::optional<session_video::SessionVideoMutationToken>) -> QCoro::Task<void> {
      auto waiting = saveGate_->future().wait();
      co_await std::move(waiting);
      // Recorded after the gate, so the list holds saves that got through and not ones still
      // waiting.
      savedOffsets_.push_back(summary.videoTelemetryOffsetMs);
    };
    // Hands the summary back unchanged, so the model goes on with the same session it was given.
    s.loadSessionCopy = [](SessionRecordingSummary summary) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      co_return summary;
    };
    return s;
  }

  // The section over the view model, with the session's audio over the rig's repository when asked.
  void openSection(bool withAudio = false, bool place = true) {
    // With place set, recordings A and B must be in the manifest, since both assignments are
    // asserted. Tests that write another manifest pass false. The ASSERT macros also require this
    // function to return void.
    DesktopSessionVideoSectionServices s;
    s.viewModelFactory = [this](const SessionRecordingSummary& summary) {
      return new SessionVideoViewModel(summary, modelServices());
    };
    if (withAudio) {
      s.audioRuntime = std::make_shared<session_audio::SessionAudioRuntime>(
          [] { return std::optional<std::string>(); }, rig_.decoder, rig_.root / "runtime");
      // Only the envelopes, the repository and the decoder are replaced by the rig's; everything
      // else in the inputs stays as the section filled it. Recordings added through rig_ can so
      // turn up in this controller.
      s.makeAudioController = [this](session_audio::SessionAudioControllerInputs in) {
        in.envelopes = rig_.envelopes.get();
        in.repository = rig_.repository;
        in.decoder = rig_.decoder;
        return std::make_unique<session_audio::SessionAudioController>(std::move(in));
      };
    }
    // The section keeps the address of controller_, the same one the inspectors get, which is how
    // a selection made through state_ reaches a pane.
    state_ = std::make_unique<SessionVideoSectionState>(session_, std::move(s), &controller_,
                                                        [](DesktopSessionVideoViewModel*) {});
    // Both steps are awaited before anything is placed or shown, so the tests begin with a loaded
    // model instead of racing the load.
    await(state_->viewModel()->resolveClipsOnDisk());
    await(state_->viewModel()->load());
    // The action-camera recording fills the stage; the phone clip is left off it.
    if (place) {
      ASSERT_TRUE(await(model()->assignVideoClip(true, "A", std::nullopt)));
      ASSERT_TRUE(await(model()->assignVideoClip(false, "B", std::nullopt)));
    }
    testing::drainEvents();
    // Drops whatever opening the section may have saved, because the sync test compares the whole
    // list with its single save.
    savedOffsets_.clear();
  }

  SessionVideoViewModel* model() { return state_->viewModel(); }

  // The pane belongs to window_, so tests never delete it. Call it after openSection(), and after
  // any change of window_, since the parent is fixed here.
  SessionSyncInspector* syncInspector() {
    auto* pane = new SessionSyncInspector({session_, model(), &controller_, [this] { ++doneCalls_; }}, window_.get());
    pane->resize(360, 900);
    return pane;
  }
  SessionManageInspector* manageInspector() {
    // The align command is only noted with the group it names; nothing switches to the Sync
    // inspector in these tests.
    auto* pane = new SessionManageInspector(
        {model(), &controller_, [this](const std::string& group) { aligned_.push_back(group); }}, window_.get());
    pane->resize(360, 900);
    return pane;
  }

  // The expected name is computed by the same lookup for English labels, so the tests check which
  // recording is named and do not pin the wording of the name.
  std::string clipName(const std::string& group) {
    const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
    // One branch is a stored list and the other a temporary, so the result is a copy whose life
    // the reference extends to the end of the function; it does not point into the composition.
    const auto& order = model()->composition() ? model()->composition()->clipOrder : std::vector<std::string>{};
    return l10n::sessionVideoClipName(*texts, *model()->videoSegments(), group, order);
  }

  // Static because the suite functions run without a fixture object; null outside the suite's run.
  static inline QTemporaryDir* clips_ = nullptr;
  // Declared before the stores and the section, so it is destroyed after them and the folder
  // outlives whatever works in it.
  QTemporaryDir dir_;
  fs::path root_;
  SessionRecordingSummary session_;
  std::map<std::string, std::int64_t> bytes_;
  std::shared_ptr<session_video::SessionVideoOperationGate> gate_ =
      std::make_shared<session_video::SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<session_video::FileSessionVideoLinkStore> linkStore_;
  std::shared_ptr<testing::GatedStreamSource> source_ = std::make_shared<testing::GatedStreamSource>();
  std::shared_ptr<testing::FixedUnitPreferences> units_ = std::make_shared<testing::FixedUnitPreferences>();
  // Starts out completed, so saves pass straight through unless a test replaces it with an open
  // one.
  std::shared_ptr<Completer<void>> saveGate_ = [] {
    auto open = std::make_shared<Completer<void>>();
    open->complete();
    return open;
  }();
  std::vector<std::int64_t> savedOffsets_;
  testing::SessionAudioRig rig_;
  // Must stay above state_: members are destroyed in reverse order, and the section holds a
  // pointer to this controller.
  SessionVideoSectionController controller_;
  std::unique_ptr<SessionVideoSectionState> state_;
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
  int doneCalls_ = 0;
  std::vector<std::string> aligned_;

  // The panes go first because they hold the model and the controller, then the section is
  // disposed. Draining last lets deferred deletions and finished tasks run while the fixture's
  // members still exist. state_ is null if the section was never opened.
  void TearDown() override {
    window_.reset();
    if (state_) state_->dispose();
    testing::drainEvents();
  }
};

TEST_F(SessionModeInspectorsTest, SyncShowsTheRecordingItsMethodsOffsetAndJumpsAndFollowsAnEditToItsSave) {
  openSection();
  await(model()->selectVideoSyncGroup("A"));
  testing::drainEvents();
  auto* pane = syncInspector();
  auto& root = *pane;

  // What is aligned: the two-chapter recording, four seconds long.
  EXPECT_EQ(valueOf(root, "session-sync-title"),
            QStringLiteral("Aligning \u00B7 ") + QString::fromStdString(clipName("A")));
  // Two chapters of 2,000 ms make 4,000 ms, shown as 00:04.
  EXPECT_EQ(valueOf(root, "session-sync-subtitle"), QStringLiteral("00:04 \u00B7 2 files"));
  EXPECT_EQ(textOf(root, "session-sync-status"), QStringLiteral("Not synced"));
  // An action camera: four methods, none offered without an automatic sync cascade; Auto cannot run.
  for (const char* method : {"chirp", "goproGps", "rpm", "captureWindow"}) {
    // A missing row would read as an empty string, so this also proves that each of the four rows
    // is there.
    EXPECT_EQ(valueOf(root, (std::string("session-sync-method-") + method).c_str()), QStringLiteral("Not available"))
        << method;
  }
  // Loudness is not a method for this recording, so its row is absent rather than marked as not
  // available.
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-loudness")));
  EXPECT_FALSE(button(root, "session-sync-auto")->isEnabled());
  EXPECT_TRUE(button(root, "session-sync-details")->isEnabled());
  EXPECT_EQ(valueOf(root, "session-sync-offset"), QStringLiteral("0.00s"));
  EXPECT_FALSE(shown<QLabel>(root, QStringLiteral("session-sync-unsaved")));
  EXPECT_FALSE(button(root, "session-sync-save")->isEnabled());
  EXPECT_FALSE(button(root, "session-sync-discard")->isEnabled());
  // The chirp and the timed laps' starts, earliest first; the out lap is no jump.
  std::vector<QString> jumps;
  // Hidden rows are skipped as in shown(). The names are collected in the order of the widget
  // tree, so the comparison below checks the order of the rows as well as their presence.
  for (auto* row : pane->findChildren<QPushButton*>()) {
    if (!row->isHidden() && row->objectName().startsWith(QStringLiteral("session-sync-jump-"))) {
      jumps.push_back(row->objectName());
    }
  }
  EXPECT_EQ(jumps, (std::vector<QString>{"session-sync-jump-slate-1", "session-sync-jump-lap-1-60000",
                                         "session-sync-jump-lap-2-150000"}));
  button(root, "session-sync-jump-lap-2-150000")->click();  // no stage here: the seek has nowhere to go

  // A nudge: unsaved, amber note, Save and Discard offered; Discard puts it back.
  model()->nudgeVideoEarlier();
  testing::drainEvents();
  // One nudge is 33 ms, as the saved value further down shows, and two decimals turn 0.033 into
  // 0.03.
  EXPECT_EQ(valueOf(root, "session-sync-offset"), QStringLiteral("+0.03s"));
  EXPECT_EQ(textOf(root, "session-sync-unsaved"), QStringLiteral("Unsaved alignment"));
  EXPECT_EQ(valueOf(root, "session-sync-source"), QStringLiteral("Manual"));
  ASSERT_TRUE(button(root, "session-sync-discard")->isEnabled());
  button(root, "session-sync-discard")->click();
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-sync-offset"), QStringLiteral("0.00s"));
  EXPECT_FALSE(shown<QLabel>(root, QStringLiteral("session-sync-unsaved")));

  // While the save runs nothing else may start; once stored the offset reads as saved.
  model()->nudgeVideoEarlier();
  testing::drainEvents();
  // The open gate has to be in place before the click, otherwise the save would finish at once and
  // the busy state could not be observed.
  saveGate_ = std::make_shared<Completer<void>>();
  button(root, "session-sync-save")->click();
  // The click only starts the save, so the loop runs until the model reports it; the drain after
  // it lets the pane catch up before its buttons are read.
  ASSERT_TRUE(testing::runLoopUntil([&] { return model()->isSavingVideoSyncOffset(); }));
  testing::drainEvents();
  EXPECT_FALSE(button(root, "session-sync-save")->isEnabled());
  EXPECT_FALSE(button(root, "session-sync-discard")->isEnabled());
  EXPECT_FALSE(button(root, "session-sync-auto")->isEnabled());
  // Lets the waiting save go on to record its offset and return.
  saveGate_->complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !model()->isSavingVideoSyncOffset(); }));
  testing::drainEvents();
  // One entry of 33 proves two things: the discarded nudge was never saved, and the second nudge
  // started again from 0, as it would otherwise have reached 66.
  EXPECT_EQ(savedOffsets_, (std::vector<std::int64_t>{33}));
  EXPECT_FALSE(shown<QLabel>(root, QStringLiteral("session-sync-unsaved")));
  // The offset stays while the unsaved note goes, so the save kept the edit rather than putting
  // back the old value.
  EXPECT_EQ(valueOf(root, "session-sync-offset"), QStringLiteral("+0.03s"));

  // The phone clip: chirp and engine revs only.
  await(model()->selectVideoSyncGroup("B"));
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-sync-title"),
            QStringLiteral("Aligning \u00B7 ") + QString::fromStdString(clipName("B")));
  EXPECT_EQ(valueOf(root, "session-sync-subtitle"), QStringLiteral("00:02 \u00B7 1 file"));
  EXPECT_TRUE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-rpm")));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-goproGps")));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-captureWindow")));

  button(root, "session-sync-done")->click();
  EXPECT_EQ(doneCalls_, 1);
}

TEST_F(SessionModeInspectorsTest, SyncOfAnAudioTrackShowsItsOwnOffsetAndOnlyDone) {
  openSection(true);
  // Available because openSection(true) supplied both the audio runtime and the controller
  // factory.
  auto* audio = state_->audioController();
  ASSERT_NE(audio, nullptr);
  rig_.addRecording("mic.wav", 600'000'000);
  // The new recording reaches the controller through the event loop, so tracks()[0] may be read
  // only after this wait.
  ASSERT_TRUE(testing::runLoopUntil([&] { return audio->tracks().size() == 1; }));
  auto track = audio->tracks()[0];
  // In microseconds: -1,500,000 is -1.5 s, which the pane shows as "-1.50s".
  track.mapping.offsetUs = -1'500'000;
  ASSERT_TRUE(await(audio->update(track)));
  // Reads the controller's list again, because track is a local copy that holds the new offset
  // whether or not the update arrived.
  ASSERT_TRUE(testing::runLoopUntil([&] { return audio->tracks()[0].mapping.offsetUs == -1'500'000; }));
  auto* pane = syncInspector();
  auto& root = *pane;
  // Save is there while a recording is aligned, so its absence below comes from selecting the
  // track.
  ASSERT_TRUE(button(root, "session-sync-save"));

  // Passes the track as the controller now lists it, with the updated offset.
  state_->selectSyncAudioTrack(audio->tracks()[0]);
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-sync-title"),
            QStringLiteral("Aligning \u00B7 ") + QString::fromStdString(audio->tracks()[0].label));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-subtitle")));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-chirp")));
  EXPECT_FALSE(button(root, "session-sync-auto"));
  EXPECT_FALSE(button(root, "session-sync-save"));
  EXPECT_FALSE(button(root, "session-sync-discard"));
  EXPECT_TRUE(button(root, "session-sync-done"));
  EXPECT_EQ(valueOf(root, "session-sync-offset"), QStringLiteral("-1.50s"));
  // An unsaved edit of the recording does not show while the track is aligned.
  EXPECT_FALSE(shown<QLabel>(root, QStringLiteral("session-sync-unsaved")));

  // Back to a recording: the methods and Save come back.
  state_->selectSyncClip(model()->videoSegments()->front());
  testing::drainEvents();
  EXPECT_TRUE(shown<DesktopElidedLabel>(root, QStringLiteral("session-sync-method-chirp")));
  EXPECT_TRUE(button(root, "session-sync-save"));
}

TEST_F(SessionModeInspectorsTest, ManageShowsTheSelectedRecordingsFilesStorageAndFramingAndRunsItsCommands) {
  openSection();
  await(model()->selectVideoSyncGroup("A"));
  testing::drainEvents();
  auto* pane = manageInspector();
  auto& root = *pane;

  // The recording in the session's own storage, filling the stage.
  EXPECT_EQ(valueOf(root, "session-manage-title"), QString::fromStdString(clipName("A")));
  EXPECT_TRUE(valueOf(root, "session-manage-subtitle").contains(QStringLiteral("GX010001.MP4")));
  // The role stands on its own line at the end; the message prints the whole subtitle because the
  // part before it is not fixed here.
  EXPECT_TRUE(valueOf(root, "session-manage-subtitle").endsWith(QStringLiteral("\nRole: Background")))
      << valueOf(root, "session-manage-subtitle").toStdString();
  EXPECT_EQ(valueOf(root, "session-manage-duration"), QStringLiteral("00:04"));
  EXPECT_EQ(valueOf(root, "session-manage-format"), QStringLiteral("160×90"));
  // The size covers the whole recording: bytes_["A"] is the sum of both chapter files copied in
  // SetUp.
  EXPECT_EQ(valueOf(root, "session-manage-size"),
            QString::fromStdString(session_export::formatStorageBytes(bytes_["A"], "en")));
  EXPECT_EQ(valueOf(root, "session-manage-storage"), QStringLiteral("In Quorvane"));
  EXPECT_FALSE(button(root, "session-manage-copy"));

  // Framing: a measured stage picture at zoom 1 must be zoomed before it can move; out and Reset wait.
  EXPECT_EQ(valueOf(root, "session-manage-zoom"), QStringLiteral("1×"));
  EXPECT_EQ(textOf(root, "session-manage-framing-hint"),
            QStringLiteral("Zoom in, then drag the picture on the video to choose which part fills the frame."));
  // The zoom controls are QToolButton, which is not a QPushButton, so button() would not find
  // them.
  auto zoomButton = [&](const char* name) { return shown<QToolButton>(root, QString::fromLatin1(name)); };
  EXPECT_FALSE(zoomButton("session-manage-zoom-out")->isEnabled());
  EXPECT_TRUE(zoomButton("session-manage-zoom-in")->isEnabled());
  EXPECT_FALSE(button(root, "session-manage-framing-reset")->isEnabled());
  zoomButton("session-manage-zoom-in")->click();
  // The click changes the framing through the model, so the test waits for the model first and
  // drains afterwards for the pane to show 1.25.
  ASSERT_TRUE(testing::runLoopUntil([&] { return model()->videoClipFraming("A").zoomScale > 1; }));
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-manage-zoom"), QStringLiteral("1.25×"));
  EXPECT_EQ(textOf(root, "session-manage-framing-hint"),
            QStringLiteral("Drag the picture inside its box on the video to choose which part shows."));
  EXPECT_TRUE(zoomButton("session-manage-zoom-out")->isEnabled());
  ASSERT_TRUE(button(root, "session-manage-framing-reset")->isEnabled());
  button(root, "session-manage-framing-reset")->click();
  // Reset has to restore the default framing as a whole, position included, not just the zoom.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return model()->videoClipFraming("A") == session_video::SessionVideoClipFraming{};
  }));
  // At the largest zoom only zoom out remains.
  ASSERT_TRUE(await(model()->saveVideoClipFraming("A", {0, 0, 8})));
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-manage-zoom"), QStringLiteral("8×"));
  EXPECT_FALSE(zoomButton("session-manage-zoom-in")->isEnabled());
  EXPECT_TRUE(zoomButton("session-manage-zoom-out")->isEnabled());

  // The phone clip on a card: linked, copy offered; off the stage, so no framing at all.
  await(model()->selectVideoSyncGroup("B"));
  testing::drainEvents();
  EXPECT_EQ(valueOf(root, "session-manage-title"), QString::fromStdString(clipName("B")));
  // Its role is named as one: a bare "None" after the file's name read as if it were in the name.
  EXPECT_TRUE(valueOf(root, "session-manage-subtitle").endsWith(QStringLiteral("\nRole: None")))
      << valueOf(root, "session-manage-subtitle").toStdString();
  EXPECT_EQ(valueOf(root, "session-manage-storage"), QStringLiteral("Linked"));
  EXPECT_TRUE(button(root, "session-manage-copy"));
  // The test of absence uses the zoom value, which was shown for recording A in this same pane, so
  // the section has to disappear on a change of selection.
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-manage-zoom")));
  button(root, "session-manage-align")->click();
  EXPECT_EQ(aligned_, (std::vector<std::string>{"B"}));
}

TEST_F(SessionModeInspectorsTest, ManageWithoutARecordingShowsOnlyThePrompt) {
  // A session without footage: nothing to select, only the prompt.
  writeManifest({});
  openSection(false, false);
  auto* pane = manageInspector();
  auto& root = *pane;
  EXPECT_EQ(textOf(root, "session-manage-select"), QStringLiteral("Select a recording to see its details."));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-manage-title")));
  EXPECT_FALSE(button(root, "session-manage-remove"));
}

TEST_F(SessionModeInspectorsTest, ManageOfARecordingWhoseFileReportsNoLengthOrSize) {
  // Its format already read, empty: nothing is measured again; a dash for the duration, no size, no picture size.
  auto bare = footage(root_ / "sessions" / "k" / "video", "A", 1, "GX010001.MP4", "gopro");
  // Only the stated length is removed; sessionStartMs and sessionEndMs still span 0 to 2,000. The
  // dash expected below therefore also shows that the duration is not worked out from that span.
  bare.durationMs.reset();
  bare.fileSizeBytes.reset();
  bare.format = session_video::VideoMediaFormat{};
  writeManifest({bare});
  openSection(false, false);
  await(model()->selectVideoSyncGroup("A"));
  testing::drainEvents();
  auto* pane = manageInspector();
  auto& root = *pane;
  // Asserted first: an empty pane would pass the two checks for missing labels without proving
  // anything.
  ASSERT_EQ(valueOf(root, "session-manage-title"), QString::fromStdString(clipName("A")));
  EXPECT_EQ(valueOf(root, "session-manage-duration"), QStringLiteral("—"));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-manage-size")));
  EXPECT_FALSE(shown<DesktopElidedLabel>(root, QStringLiteral("session-manage-format")));
}

// In Arabic each figure of the file section reads left to right inside its right-to-left row: the picture size
// stays landscape, the size keeps its number before its unit and the zoom its factor before the sign.
TEST_F(SessionModeInspectorsTest, ManageInArabicKeepsItsFiguresLeftToRight) {
  // Replaced before the pane is built, since the pane takes its parent, and with it the language,
  // from window_.
  window_ = testing::windowIn("ar");
  window_->setLayoutDirection(Qt::RightToLeft);
  openSection();
  await(model()->selectVideoSyncGroup("A"));
  testing::drainEvents();
  auto* pane = manageInspector();
  auto& root = *pane;
  // The size's number and unit as the value holds them, its isolate marks aside.
  QString size = valueOf(root, "session-manage-size");
  // These are the Unicode marks that open a left-to-right isolate and close an isolate. Left in,
  // they would stick to the number or the unit when the text is split at its spaces.
  size.remove(QChar(0x2066)).remove(QChar(0x2069));
  // Each row names the part that must stand on the left and the part on the right. For the size
  // these are the first and last words, so a value such as "12 KB" gives "12" and "KB".
  const struct {
    const char* key;
    QString left;
    QString right;
  } rows[] = {
      {"session-manage-format", QStringLiteral("160"), QStringLiteral("90")},
      {"session-manage-size", size.section(QLatin1Char(' '), 0, 0), size.section(QLatin1Char(' '), -1)},
      {"session-manage-zoom", QStringLiteral("1"), QStringLiteral("×")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const QString value = valueOf(root, row.key);
    // Both parts must occur in the text before their positions on the line mean anything.
    ASSERT_TRUE(value.contains(row.left) && value.contains(row.right)) << value.toStdString();
    const auto [left, right] = testing::partLeftsOnRightToLeftLine(value, row.left, row.right);
    // Without isolation a right-to-left line would put 160×90 on screen as 90×160, and the left
    // edge of 160 would then be the larger one.
    EXPECT_LT(left, right) << value.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
