// Pictures of the manage panel (table and list) and of an audio track's settings. Runs only when
// QUORVANE_SCREENSHOT_DIR names a folder, under a real display, one language per process:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=en build/bin/desktop_tests --gtest_filter='WorkspaceControlsScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include "desktop/features/session_video/session_audio_track_settings.h"
#include "desktop/features/session_video/session_video_manage_panel.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_rig.h"

namespace quorvane::desktop {
namespace {

using session_video::SessionVideoSegment;
using Kind = SessionVideoClipAssignment::Kind;

// A list that is set but empty splits into no parts, so the test then loops over nothing and saves
// no picture. Codes are not trimmed: "en, ar" gives " ar", which the right-to-left check below
// does not match.
QStringList screenshotLanguages() {
  const QString chosen = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en,ar"));
  return chosen.split(',', Qt::SkipEmptyParts);
}

// Gives the two clip groups opposite answers in the callbacks, so one picture holds both cases:
// "a" is a managed background clip with a measured sync, "b" a camera clip set by hand whose
// linked file is unavailable.
SessionVideoManagePanelInputs panelInputs() {
  SessionVideoManagePanelInputs in;
  // The group is moved into the segment first, so the path has to read it back from there.
  // chapter("a", 1, "gopro") gives /v/a1.mp4 and GX01123.MP4, starting at 60,000 ms, just where
  // chapter 0 ends.
  auto chapter = [](std::string group, int index, std::string camera) {
    SessionVideoSegment s;
    s.groupId = std::move(group);
    s.localPath = "/v/" + s.groupId + std::to_string(index) + ".mp4";
    s.sourceFileName = "GX0" + std::to_string(10 + index) + "23.MP4";
    s.sourceId = std::move(camera);
    s.sessionStartMs = index * 60'000;
    s.durationMs = 60'000;
    return s;
  };
  in.segments = {chapter("a", 0, "gopro"), chapter("a", 1, "gopro"), chapter("b", 0, "gopro")};
  // Index 2 is the single chapter of group "b", so this depends on the order of the list above.
  in.segments[2].rotationQuarterTurns = 1;
  in.segments[2].mirrorImage = true;
  in.clipOrder = {"a", "b"};
  in.selectedGroupId = "a";
  in.cameraSlots = {2, 5};
  in.assignmentFor = [](const SessionVideoSegment& s) {
    return s.groupId == "a" ? SessionVideoClipAssignment{Kind::background, std::nullopt, true}
                            : SessionVideoClipAssignment{Kind::camera, 5, false};
  };
  in.syncStatusFor = [](const SessionVideoSegment& s) {
    return s.groupId == "a" ? session_video::SessionVideoClipSyncStatus::autoMeasured
                            : session_video::SessionVideoClipSyncStatus::manual;
  };
  in.originFor = [](const SessionVideoSegment& s) {
    return s.groupId == "a" ? SessionVideoClipOrigin::managed : SessionVideoClipOrigin::linkedUnavailable;
  };
  SessionVideoManageAudio audio;
  session_audio::SessionAudioTrack mic;
  mic.id = "r1";
  mic.label = "Helmet intercom";
  mic.enabled = true;
  mic.syncSource = "chirp";
  // Copied from the first track, so a field set on mic above this line reaches both tracks unless
  // it is overwritten below.
  session_audio::SessionAudioTrack cabin = mic;
  cabin.id = "r2";
  cabin.label = "Cabin recorder";
  cabin.enabled = false;
  cabin.syncSource = "recordingClock";
  audio.tracks = {mic, cabin};
  audio.audibleClipGroupIds = {"a"};
  audio.onOpenClipSound = [](const SessionVideoSegment&) {};
  session_audio::SessionAudioCoverage coverage;
  // The length matches group "a": two chapters of 60,000 ms. The gap from 10 s to 25 s and the
  // partial range from 30 s to 90 s both lie inside it, and the partial range is keyed by the id
  // of the cabin track.
  coverage.videoMs = 120'000;
  coverage.gaps = {{10'000, 25'000}};
  coverage.partial["r2"] = session_audio::SessionAudioCoverageRange{30'000, 90'000};
  audio.coverage = coverage;
  audio.suggestions = {{"ab12-0", "ZOOM0042.WAV"}};
  audio.activity = session_audio::SessionAudioActivity::importing;
  audio.progress = 0.42;
  in.audio = audio;
  return in;
}

TEST(WorkspaceControlsScreenshot, ManagePanelAndTrackSettings) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  for (const auto& language : screenshotLanguages()) {
    const auto code = language.toStdString();
    auto window = testing::windowIn(code.c_str());
    window->setLayoutDirection(language == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    window->setAutoFillBackground(true);
    // Changed on a copy and set back, since the widget hands out its palette read-only. The same
    // copy colours the dialog further down.
    auto palette = window->palette();
    palette.setColor(QPalette::Window, desktopTheme().colors().surface);
    window->setPalette(palette);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(16, 16, 16, 16);
    auto* panel = new SessionVideoManagePanel(panelInputs());
    column->addWidget(panel);
    // The stretch takes the spare height, so the panel keeps to the top of the window.
    column->addStretch(1);
    // One panel is resized through both forms. After the 16 px margins it has 968 px for the table
    // and 528 px for the list.
    for (const auto& [name, width] : std::vector<std::pair<QString, int>>{{"table", 1000}, {"list", 560}}) {
      window->resize(width, 520);
      window->show();
      testing::drainEvents();
      // Read after the events are drained, so the resize has reached the panel. A form that does
      // not match the name ends the test before a picture is saved under the wrong one.
      ASSERT_EQ(panel->form() == SessionVideoManageLayout::table, name == QStringLiteral("table"));
      window->grab().save(folder + QStringLiteral("/session_video_manage_%1_%2.png").arg(name, language));
    }
    window->hide();

    // Declared before the dialog and so destroyed after it: the settings widget holds a plain
    // pointer to the rig's controller.
    testing::SessionAudioRig rig;
    auto track = rig.addRecording("helmet.wav", 61'005'000, 2, testing::SessionAudioRig::oneSilentChannel());
    track.autoOffsetUs = 1'000'000;
    track.syncSource = "manual";
    // Awaited before the settings widget is built, so the widget starts from the stored offset and
    // sync source.
    testing::await(rig.controller->update(track));
    auto dialog = testing::windowIn(code.c_str());
    dialog->setLayoutDirection(window->layoutDirection());
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
    auto* dialogColumn = new QVBoxLayout(dialog.get());
    dialogColumn->setContentsMargins(24, 24, 24, 24);
    SessionAudioTrackSettingsInputs inputs;
    inputs.controller = rig.controller.get();
    inputs.trackId = track.id;
    auto* settings = new SessionAudioTrackSettings(std::move(inputs), dialog.get());
    dialogColumn->addWidget(settings);
    dialog->resize(568, 760);
    dialog->show();
    // The waveform arrives while the loop runs. A picture taken before it is there and the
    // controller is idle would show an unfinished state.
    ASSERT_TRUE(testing::runLoopUntil(
        [&] { return rig.controller->waveforms().contains(track.id) && !rig.controller->busy(); }));
    testing::drainEvents();
    dialog->grab().save(folder + QStringLiteral("/session_audio_track_settings_%1.png").arg(language));
  }
}

}  // namespace
}  // namespace quorvane::desktop
