// The sync details of one audio track over a real session audio controller (fake decoder, no tiers): when a
// run starts, how often, what Restore hands back, and the playback mark beside the audio controls.

#include "desktop/features/session_video/session_audio_auto_sync_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "core/features/session_audio/data/session_audio_playback_status_value.h"
#include "core/platform/async/completer.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_rig.h"

namespace quorvane::desktop {
namespace {

using session_audio::SessionAudioTrack;
using testing::runLoopUntil;

class SessionAudioAutoSyncDialogTest : public ::testing::Test {
 protected:
  // The order matters. An open dialog is closed first, for instance after an assertion ended a
  // test early, then the window goes while the controller still exists. Last, the loop runs until
  // the controller is idle, so that no run is still under way when the rig is destroyed.
  void TearDown() override {
    if (auto* dialog = shownDialog()) dialog->close();
    testing::drainEvents();
    window_.reset();
    runLoopUntil([&] { return !rig.controller->busy(); });
    testing::drainEvents();
  }

  // A recording of ten minutes with the given placement.
  SessionAudioTrack recording(std::optional<std::string> syncSource, std::int64_t offsetUs = 0,
                              std::optional<std::int64_t> autoOffsetUs = std::nullopt,
                              std::optional<std::string> autoSource = std::nullopt) {
    // The counter keeps file names distinct within a test. The length is in microseconds:
    // 600'000'000 is ten minutes.
    SessionAudioTrack track = rig.addRecording("mic-" + std::to_string(++made_) + ".m4a", 600'000'000);
    track.syncSource = std::move(syncSource);
    track.mapping.offsetUs = offsetUs;
    track.autoOffsetUs = autoOffsetUs;
    track.autoSyncSource = std::move(autoSource);
    // The dialog is given only a track id, so the placement has to be in the repository before the
    // dialog opens.
    testing::await(rig.repository->update(track));
    return track;
  }
  // Hands back a copy of the track as it is now, or nothing once it has been removed; callers look
  // it up again to see a change.
  std::optional<SessionAudioTrack> stored(const std::string& id) const {
    for (const auto& track : rig.repository->tracks()) {
      if (track.id == id) return track;
    }
    return std::nullopt;
  }

  // Counts the cascades run for the track: each one marks the track as being aligned while it runs.
  void countRuns(const std::string& id) {
    QObject::connect(rig.controller.get(), &session_audio::SessionAudioController::changed, [this, id] {
      const bool aligning = rig.controller->aligningTrackId() == id;
      // Counts only the step from not aligning to aligning. changed() can fire several times
      // within one run: the states no, yes, yes, no count as one.
      if (aligning && !aligning_) ++runs;
      aligning_ = aligning;
    });
  }

  // The function that shows the dialog does not return it, so it is found by name among the
  // visible top-level windows. The first match is taken, which suits tests that have one dialog
  // open at a time.
  static QDialog* shownDialog() {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("sync-details-dialog") && widget->isVisible()) {
        return qobject_cast<QDialog*>(widget);
      }
    }
    return nullptr;
  }
  // An empty string covers a missing dialog, a missing label and a label without text alike.
  QString notice() const {
    auto* dialog = shownDialog();
    auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("sync-log-notice")) : nullptr;
    return label ? label->text() : QString();
  }
  // Both conditions are needed: the controller can be busy with something other than aligning a
  // track.
  bool idle() const { return !rig.controller->aligningTrackId() && !rig.controller->busy(); }

  // While set, the engine-sound and slate tiers wait for it: a run stays running until it completes.
  std::shared_ptr<Completer<void>> held_;
  testing::SessionAudioRig rig{[this](session_audio::RecordingTierSearchRequest, session_audio::RecordingTierReport)
                                   -> QCoro::Task<video_sync::VideoAutoSyncBreakdown> {
    // The local copy keeps the completer alive across the wait, so a test may reset held_ right
    // after completing it.
    if (auto held = held_) co_await held->future().wait();
    co_return video_sync::VideoAutoSyncBreakdown{};
  }};
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
  int runs = 0;
  bool aligning_ = false;
  int made_ = 0;
};

TEST_F(SessionAudioAutoSyncDialogTest, RunOnOpenRunsOnceAfterTheDialogShowsAndOnlyForATrackNotYetPlaced) {
  struct Case {
    const char* what;
    std::optional<std::string> syncSource;
    bool runOnOpen;
    int runs;
  };
  const std::vector<Case> cases{
      {"not placed, asked to run", std::nullopt, true, 1},
      {"placed by hand, asked to run", "manual", true, 0},
      {"placed by its clock, asked to run", "recordingClock", true, 0},
      {"not placed, not asked", std::nullopt, false, 0},
  };
  window_->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto track = recording(c.syncSource);
    runs = 0;
    aligning_ = false;
    // Drops the counter of the previous case. Left connected, it would see a track that is not its
    // own, set the shared aligning_ back to false, and let the new counter count the same run
    // again. This happens before the dialog opens, so connections the dialog makes are not
    // touched.
    QObject::disconnect(rig.controller.get(), &session_audio::SessionAudioController::changed, nullptr, nullptr);
    countRuns(track.id);
    std::exception_ptr error;
    bool closed = false;
    // The dialog's task ends only when the dialog closes, so its end and any error are noted on
    // the side while the test goes on working with the open dialog.
    auto showing = testing::detail::collectVoid(
        showSessionAudioAutoSyncDialog(window_.get(), rig.controller.get(), track.id, c.runOnOpen), &error, &closed);
    ASSERT_NE(shownDialog(), nullptr);
    EXPECT_EQ(runs, 0) << "nothing runs before the dialog's first frame";
    // Gives a run that was put off until after opening its chance to start. Without it the wait
    // below could find the controller idle before anything had begun.
    testing::drainEvents();
    ASSERT_TRUE(runLoopUntil([&] { return idle(); }));
    testing::drainEvents();
    EXPECT_EQ(runs, c.runs);
    // The rig's tiers find nothing, so a finished run leaves the "no match" notice; where no run
    // took place the notice stays empty.
    EXPECT_EQ(notice(), c.runs ? QStringLiteral("No automatic sync match found in this clip.") : QString());
    shownDialog()->findChild<QPushButton*>(QStringLiteral("sync-details-close"))->click();
    ASSERT_TRUE(runLoopUntil([&] { return closed; }));
    EXPECT_FALSE(error);
    testing::await(rig.repository->remove(track.id));
  }
}

TEST_F(SessionAudioAutoSyncDialogTest, RunPressedTwiceInARowStartsOneRun) {
  window_->show();
  const auto track = recording(std::nullopt);
  countRuns(track.id);
  auto showing = showSessionAudioAutoSyncDialog(window_.get(), rig.controller.get(), track.id);
  ASSERT_NE(shownDialog(), nullptr);
  // Set before the click, so that the first run stops in the tier search and is still going when
  // the second click comes.
  held_ = std::make_shared<Completer<void>>();
  // A QPointer turns null if the dialog deletes the button while redrawing, which the check
  // further down relies on.
  QPointer<QPushButton> run = shownDialog()->findChild<QPushButton*>(QStringLiteral("sync-detect-auto"));
  ASSERT_TRUE(run);
  run->click();
  ASSERT_EQ(runs, 1);
  // Pressed again while the first run still searches: the same button if it is still there, else the one
  // the dialog drew in its place (disabled while running, pressed all the same).
  if (!run) run = shownDialog()->findChild<QPushButton*>(QStringLiteral("sync-detect-auto"));
  ASSERT_TRUE(run);
  // click() does nothing on a disabled button. Enabling it by force lets the second press through,
  // so the test covers the guard against a second run and not just the greyed-out button.
  run->setEnabled(true);
  run->click();
  testing::drainEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(rig.controller->aligningTrackId()) << "the first run still searches";
  held_->complete();
  held_.reset();
  ASSERT_TRUE(runLoopUntil([&] { return idle(); }));
  testing::drainEvents();
  EXPECT_EQ(runs, 1);
  shownDialog()->close();
  testing::await(std::move(showing));
}

// Restore puts the track back on its automatic placement, in whole milliseconds cut toward zero, and closes.
TEST_F(SessionAudioAutoSyncDialogTest, RestoreHandsTheAutomaticOffsetOnInWholeMillisecondsAndCloses) {
  struct Case {
    std::int64_t autoOffsetUs;
    std::int64_t storedUs;
  };
  window_->show();
  // Cutting toward zero differs from the other roundings here: -1500 us becomes -1000, where
  // rounding down would give -2000, and 1999 us becomes 1000, where rounding to nearest would give
  // 2000.
  for (const Case& c : {Case{-1'500, -1'000}, Case{1'999, 1'000}, Case{-250'000'700, -250'000'000}}) {
    SCOPED_TRACE(c.autoOffsetUs);
    // Starts on a manual offset of 5 s, so both the offset and the sync source have to change for
    // the checks to pass.
    const auto track = recording("manual", 5'000'000, c.autoOffsetUs, "chirp");
    auto showing = showSessionAudioAutoSyncDialog(window_.get(), rig.controller.get(), track.id);
    ASSERT_NE(shownDialog(), nullptr);
    auto* restore = shownDialog()->findChild<QPushButton*>(QStringLiteral("sync-restore-auto"));
    ASSERT_NE(restore, nullptr);
    restore->click();
    testing::await(std::move(showing));
    EXPECT_EQ(shownDialog(), nullptr);
    // The dialog may close before the new placement is stored, so the stored value is waited for.
    ASSERT_TRUE(runLoopUntil([&] { return stored(track.id)->mapping.offsetUs == c.storedUs && idle(); }))
        << stored(track.id)->mapping.offsetUs;
    EXPECT_EQ(stored(track.id)->syncSource, "chirp");
    testing::await(rig.repository->remove(track.id));
  }
}

// A track that goes while its dialog is open: Restore only closes.
TEST_F(SessionAudioAutoSyncDialogTest, ATrackRemovedWhileItsDialogIsOpenMakesRestoreOnlyClose) {
  window_->show();
  const auto track = recording("manual", 5'000'000, 2'000'000, "chirp");
  auto showing = showSessionAudioAutoSyncDialog(window_.get(), rig.controller.get(), track.id);
  ASSERT_NE(shownDialog(), nullptr);
  auto* restore = shownDialog()->findChild<QPushButton*>(QStringLiteral("sync-restore-auto"));
  ASSERT_NE(restore, nullptr);
  // The removal is complete before the click, so Restore meets an id that no longer has a track.
  testing::await(rig.repository->remove(track.id));
  restore->click();
  testing::await(std::move(showing));
  EXPECT_EQ(shownDialog(), nullptr);
  // Restore must not write the removed track back.
  EXPECT_TRUE(rig.repository->tracks().empty());
}

TEST(SessionAudioPlaybackIndicatorTest, EachStatusShowsItsOwnMarkAndTheMarkFollowsTheStatus) {
  using S = session_audio::SessionAudioPlaybackStatus;
  struct Case {
    S status;
    bool shown;
    QString tooltip;
  };
  // One indicator goes through the whole list, so the order counts: shown to shown swaps the
  // tooltip, shown to hidden takes the mark away, and preparing again at the end shows that the
  // mark returns after another state.
  const std::vector<Case> cases{
      {S::preparing, true, "Preparing"},
      {S::incomplete, true, "File unavailable on this device"},
      {S::ready, false, {}},
      {S::limited, true,
       "Some tracks can't play in the preview on this device. Exported videos still include them."},
      {S::legacy, false, {}},
      {S::failed, true, "Audio could not be processed. Check the file and try again."},
      {S::preparing, true, "Preparing"},
  };
  auto window = testing::windowIn("en");
  session_audio::SessionAudioPlaybackStatusValue status;
  auto* indicator = new SessionAudioPlaybackIndicator(&status, window.get());
  window->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    status.set(c.status);
    // Carries out pending deferred deletions. A mark given up through deleteLater() would
    // otherwise still be among the children and be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(indicator->isVisible(), c.shown);
    const auto marks = indicator->findChildren<QWidget*>(QStringLiteral("session-audio-playback-mark"));
    // A status without a mark means that no mark widget exists, not that one is hidden.
    ASSERT_EQ(marks.size(), c.shown ? 1 : 0) << "one mark at a time";
    if (c.shown) EXPECT_EQ(marks.front()->toolTip(), c.tooltip);
  }
}

}  // namespace
}  // namespace quorvane::desktop
