/*
 * Drives the track settings widget against a controller supplied by a test rig, and checks both
 * what the widget shows and what ends up in the controller's track list. The widget tests add a
 * recording, open the settings on its id, and wait until the waveform is loaded and the controller
 * is idle, since a busy controller locks the editing controls. Most effects arrive through the
 * event loop, so a click is usually followed by runLoopUntil on the state it should lead to.
 * Controls are found by object name, and a missing name means the control is not shown. The first
 * test needs no widget and covers the text and clamping helpers.
 */
#include "desktop/features/session_video/session_audio_track_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_rig.h"

namespace quorvane::desktop {
namespace {

using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using testing::runLoopUntil;

TEST(SessionAudioTransportTextTest, TimesReadInHundredthsAndLevelsInWholeDecibels) {
  SessionAudioTransportState state;
  // 61,005,000 µs is 61.005 s, halfway between two hundredths. The expected 01:01.01 shows that
  // the half is rounded up, not cut off.
  state.total = std::chrono::microseconds(61'005'000);
  EXPECT_EQ(sessionAudioTransportTimeText(state), "00:00.00 / 01:01.01");
  EXPECT_EQ(sessionAudioLevelText(-3.6), "-4 dB");
  // The text keeps a level below the slider's range, while the slider position for the same -75 is
  // held at -60.
  EXPECT_EQ(sessionAudioLevelText(-75), "-75 dB");
  EXPECT_EQ(sessionAudioSliderLevel(-75), -60);
  EXPECT_EQ(sessionAudioSliderLevel(30), 12);
  struct Case {
    double x;
    double width;
    double fraction;
  };
  // Positions outside the waveform are clamped to its ends, so 180 of 100 gives 1, not 1.8. A
  // width of zero gives 0 in place of a division by zero.
  for (const Case& c : std::vector<Case>{{-5, 100, 0}, {50, 100, 0.5}, {180, 100, 1}, {10, 0, 0}}) {
    EXPECT_DOUBLE_EQ(sessionAudioWaveformFraction(c.x, c.width), c.fraction) << c.x << " of " << c.width;
  }
}

// An audio action that runs until `gate` opens, then notes whether it was asked to stop.
QCoro::Task<void> heldAction(session_audio::SessionAudioController* controller, SharedFuture<void> gate, bool* started,
                             bool* stopped) {
  *started = true;
  // Suspends here, which keeps the controller busy. The stop flag is read only after the gate
  // opens, so a cancel made in between is seen. The pointees of `started` and `stopped` must live
  // until the action has ended.
  co_await gate.wait();
  *stopped = controller->stopRequested();
}

class TrackSettingsTest : public ::testing::Test {
 protected:
  // The dialog goes first; the preview it stops on the way out ends before the controller does.
  void TearDown() override {
    window_.reset();
    testing::await(rig.controller->stopPreview());
    // The rig is destroyed only after TearDown returns, so work still running on the controller
    // has to finish here.
    runLoopUntil([&] { return !rig.controller->busy(); });
    testing::drainEvents();
  }
  // The window owns the returned widget as its Qt parent, so the pointer is good until window_ is
  // reset. The callbacks capture the fixture. No onDelete is set, so in tests that use this helper
  // the delete button removes the track itself.
  SessionAudioTrackSettings* open(const std::string& trackId) {
    SessionAudioTrackSettingsInputs inputs;
    inputs.controller = rig.controller.get();
    inputs.trackId = trackId;
    inputs.onClose = [this] { ++closed; };
    inputs.onAutoSync = [this](const SessionAudioTrack& track) { autoSynced.push_back(track.id); };
    window_->resize(560, 760);
    window_->show();
    auto* settings = new SessionAudioTrackSettings(std::move(inputs), window_.get());
    settings->resize(520, 700);
    settings->show();
    return settings;
  }
  // Searches all descendants by object name and returns null if none matches. Tests use that null
  // to prove that a control is absent.
  template <typename T = QWidget>
  static T* find(QWidget* root, const char* key) {
    return root->findChild<T*>(QString::fromLatin1(key));
  }
  // The waveform is loaded when the dialog opens; the controller is busy until it is.
  void waitForWaveform(const std::string& id) {
    // Both conditions are needed: the stored waveform shows that loading delivered, the idle
    // controller that the controls can unlock. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE(runLoopUntil([&] { return rig.controller->waveforms().contains(id) && !rig.controller->busy(); }));
  }

  testing::SessionAudioRig rig;
  // Fixing the language to English lets the tests compare label texts literally. Declared after
  // the rig, the window would also be destroyed before it without TearDown.
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
  int closed = 0;
  std::vector<std::string> autoSynced;
};

TEST_F(TrackSettingsTest, OneSilentChannelLeavesAutoBalanceWithNothingToDo) {
  const auto track = rig.addRecording("mic.wav", 10'000'000, 2, testing::SessionAudioRig::oneSilentChannel());
  auto* settings = open(track.id);
  waitForWaveform(track.id);
  ASSERT_TRUE(runLoopUntil([&] { return find<QAbstractButton>(settings, "session-audio-auto-balance")->isEnabled(); }));
  find<QAbstractButton>(settings, "session-audio-auto-balance")->click();
  // The flag and the label are waited for one after the other, so the label may turn up in a later
  // pass of the event loop than the result itself.
  ASSERT_TRUE(runLoopUntil([&] { return settings->balanceFoundNothing(); }));
  ASSERT_TRUE(runLoopUntil([&] { return find(settings, "session-audio-auto-balance-silent") != nullptr; }));
  EXPECT_EQ(find<QLabel>(settings, "session-audio-auto-balance-silent")->text(),
            QStringLiteral("One channel is silent, so there is nothing to balance."));
}

TEST_F(TrackSettingsTest, LevelSliderSpansTheRangeAndSavesOnRelease) {
  auto track = rig.addRecording("mic.wav", 61'005'000, 1);
  track.gainDb = -3.6;
  // Stored before the widget opens, so the slider's first position comes from the saved -3.6. An
  // integer slider can only show that as -4.
  testing::await(rig.controller->updateLevels(track));
  auto* settings = open(track.id);
  waitForWaveform(track.id);
  auto* level = find<QSlider>(settings, "session-audio-level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->minimum(), -60);
  EXPECT_EQ(level->maximum(), 12);
  // A stored level reads in whole decibels.
  EXPECT_EQ(level->value(), -4);
  EXPECT_EQ(find<QLabel>(settings, "session-audio-level-value")->text(), QStringLiteral("-4 dB"));
  // One channel: no channel section, one rumble switch for both flags.
  EXPECT_EQ(find(settings, "session-audio-channels"), nullptr);
  find<QAbstractButton>(settings, "session-audio-rumble-mono")->click();
  ASSERT_TRUE(runLoopUntil([&] { return rig.controller->tracks()[0].leftRumbleCut && rig.controller->tracks()[0].rightRumbleCut; }));
  // Fetched again after the rumble change, so the drag does not depend on a pointer from before
  // the track was updated.
  level = find<QSlider>(settings, "session-audio-level");
  // These three calls imitate a drag. Letting go with setSliderDown(false) makes Qt emit
  // sliderReleased, and the new level is expected in the controller after that.
  level->setSliderDown(true);
  level->setValue(-6);
  level->setSliderDown(false);
  ASSERT_TRUE(runLoopUntil([&] { return rig.controller->tracks()[0].gainDb == -6; }));
  EXPECT_EQ(find<QLabel>(settings, "session-audio-time")->text(), QStringLiteral("00:00.00 / 01:01.01"));
}

TEST_F(TrackSettingsTest, TappingTheWaveformStartsThePreviewAndSeeks) {
  const auto track = rig.addRecording("mic.wav", 40'000'000, 2);
  auto* settings = open(track.id);
  waitForWaveform(track.id);
  // The tap position is half the waveform's width, so the widget must be visible and laid out
  // before the press.
  ASSERT_TRUE(runLoopUntil([&] {
    auto* wave = find(settings, "session-audio-waveform");
    return wave && wave->isVisible() && wave->width() > 0;
  }));
  auto* wave = find(settings, "session-audio-waveform");
  QTest::mousePress(wave, Qt::LeftButton, {}, QPoint(wave->width() / 2, 10));
  // The press alone has to start the preview and seek; the release is sent only at the end of the
  // test.
  ASSERT_TRUE(runLoopUntil([&] { return !rig.players.empty() && !rig.players.back()->seeks.empty(); }));
  EXPECT_EQ(rig.controller->previewTrackId(), track.id);
  const auto sought = std::chrono::duration_cast<std::chrono::microseconds>(rig.players.back()->seeks.back());
  // The tapped share of the length the preview knows (its own once it plays, else the track's).
  const auto total = rig.controller->previewDuration().count() > 0 ? rig.controller->previewDuration()
                                                                   : std::chrono::microseconds(40'000'000);
  // Uses the same integer halving as the press point. At a width of 501 the press lands on 250, so
  // the expected share is 250/501 and not one half.
  const double fraction = double(wave->width() / 2) / double(wave->width());
  // The tolerance is 1,000 µs, so a position rounded to a whole millisecond still passes. Half of
  // 40 s would be 20,000,000 µs.
  EXPECT_NEAR(double(sought.count()), double(total.count()) * fraction, 1'000);
  QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(wave->width() / 2, 10));
}

TEST_F(TrackSettingsTest, BusyControllerShowsProgressAndCancelAndLocksSaving) {
  const auto track = rig.addRecording("mic.wav", 10'000'000, 2);
  auto* settings = open(track.id);
  waitForWaveform(track.id);
  Completer<void> gate;
  bool stopped = false;
  bool started = false;
  auto* controller = rig.controller.get();
  auto future = gate.future();
  // The lambda is no coroutine itself. It hands its captures to heldAction, whose frame holds its
  // own copies of the arguments, so the suspended action does not rely on the lambda staying
  // alive.
  auto running = rig.controller->run([controller, future, &started, &stopped] {
    return heldAction(controller, future, &started, &stopped);
  });
  ASSERT_TRUE(runLoopUntil([&] { return started && find(settings, "session-audio-cancel") != nullptr; }));
  EXPECT_NE(find(settings, "session-audio-progress"), nullptr);
  EXPECT_FALSE(find<QAbstractButton>(settings, "session-audio-delete")->isEnabled());
  EXPECT_FALSE(find<QWidget>(settings, "session-audio-name")->isEnabled());
  EXPECT_FALSE(find<QWidget>(settings, "session-audio-level")->isEnabled());
  // Play stays available for an available file.
  EXPECT_TRUE(find<QAbstractButton>(settings, "session-audio-play")->isEnabled());
  // Cancel is clicked before the gate opens. In the other order the action could read the stop
  // flag before it was set.
  find<QAbstractButton>(settings, "session-audio-cancel")->click();
  gate.complete();
  testing::await(std::move(running));
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(runLoopUntil([&] { return find(settings, "session-audio-cancel") == nullptr; }));
}

TEST_F(TrackSettingsTest, DeleteWithAConfirmationHandsTheTrackOverInsteadOfRemovingIt) {
  const auto track = rig.addRecording("mic.wav", 10'000'000, 2);
  std::vector<std::string> asked;
  SessionAudioTrackSettingsInputs inputs;
  inputs.controller = rig.controller.get();
  inputs.trackId = track.id;
  inputs.onClose = [this] { ++closed; };
  // With this callback present the delete button only closes the widget and passes the track on;
  // removing it is left to the receiver.
  inputs.onDelete = [&](const SessionAudioTrack& t) { asked.push_back(t.id); };
  window_->show();
  auto* settings = new SessionAudioTrackSettings(std::move(inputs), window_.get());
  settings->show();
  waitForWaveform(track.id);
  ASSERT_TRUE(runLoopUntil([&] { return find<QAbstractButton>(settings, "session-audio-delete")->isEnabled(); }));
  find<QAbstractButton>(settings, "session-audio-delete")->click();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(asked, std::vector<std::string>{track.id});
  // Gives a removal that was merely queued the chance to run, so the count below would reveal it.
  testing::drainEvents();
  EXPECT_EQ(rig.controller->tracks().size(), 1u);
}

TEST_F(TrackSettingsTest, RenameTrimsIgnoresBlanksAndDeleteClosesFirst) {
  const auto track = rig.addRecording("mic.wav", 10'000'000, 2);
  auto* settings = open(track.id);
  waitForWaveform(track.id);
  auto* name = find<QLineEdit>(settings, "session-audio-name");
  ASSERT_TRUE(runLoopUntil([&] { return name->isEnabled(); }));
  name->setText(QStringLiteral("   "));
  find<QAbstractButton>(settings, "session-audio-name-save")->click();
  runLoopUntil([] { return true; });
  EXPECT_EQ(rig.controller->tracks()[0].label, "mic.wav");
  // A blank name is not saved, yet the typed spaces stay in the field; it is not reset to the
  // stored label.
  EXPECT_EQ(find<QLineEdit>(settings, "session-audio-name")->text(), QStringLiteral("   "));
  name->setText(QStringLiteral("  Helmet  "));
  find<QAbstractButton>(settings, "session-audio-name-save")->click();
  ASSERT_TRUE(runLoopUntil([&] { return rig.controller->tracks()[0].label == "Helmet"; }));
  find<QAbstractButton>(settings, "session-audio-auto-sync")->click();
  EXPECT_EQ(autoSynced, std::vector<std::string>{track.id});
  find<QAbstractButton>(settings, "session-audio-delete")->click();
  // Closing is checked right after the click, while the removal is waited for below: the widget
  // closes without waiting for the track to go.
  EXPECT_EQ(closed, 1);
  ASSERT_TRUE(runLoopUntil([&] { return rig.controller->tracks().empty(); }));
  // Once the track is gone the content is empty.
  ASSERT_TRUE(runLoopUntil([&] { return find(settings, "session-audio-level") == nullptr; }));
}

}  // namespace
}  // namespace quorvane::desktop
