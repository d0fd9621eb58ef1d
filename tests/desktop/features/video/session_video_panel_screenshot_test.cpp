// Pictures of the session video panel in its states (playing, loading, load error, missing footage, import
// queued, footage being imported under the player), for English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real
// display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots
//     build/bin/desktop_tests --gtest_filter='SessionVideoPanelScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QScreen>
#include <QTemporaryDir>

#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/session_video_panel.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_session_import.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/scripted_clip_resolver.h"

namespace quorvane::desktop {
namespace {

// The reason and the volume name are both looked up by the path, so all three entries use the same
// string.
SessionVideoResolution pictureMissingDrive() {
  SessionVideoResolution resolution;
  const std::string path = "/media/driver/TRACKDAY/GX010001.MP4";
  resolution.segmentCount = 1;
  resolution.externalCount = 1;
  resolution.unavailablePaths = {path};
  resolution.unavailableReasons = {{path, LinkedFootageUnavailableReason::volumeMissing}};
  resolution.unavailableVolumes = {{path, "TRACKDAY"}};
  return resolution;
}

// For each language one window shows six panels in a grid, saved as a single picture once the
// first panel plays. Those panels are then deleted and a turned clip is shown alone in the same
// window. Apart from the save itself, the test checks only that the stages become ready; what the
// pictures show is for a person to judge.
TEST(SessionVideoPanelScreenshot, PanelStates) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "the stage draws through OpenGL: run under Xvfb with QT_QPA_PLATFORM=xcb";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  // Lives outside the language loop: the folder is removed with this object, and both languages
  // play the one clip in it.
  QTemporaryDir clipDir;
  const auto clipFile = std::filesystem::path(clipDir.path().toStdString()) / "GX010001.MP4";
  testing::makeGeneratedVideoClip(clipFile, {.withAudio = false});

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    // The services outlive the window and its panels.
    testing::FakeSessionImport queuedImport;
    queuedImport.queuePosition = 3;
    queuedImport.activity = DesktopImportActivity{"task-1", true, {"s1"}};
    testing::FakeSessionImport idleImport;
    // Footage of the session being copied in, with a later job of the same session waiting behind it.
    testing::FakeSessionImport copyingImport;
    copyingImport.busy = true;
    copyingImport.waitingBehind = 1;
    copyingImport.activity = DesktopImportActivity{"task-2", false, {"s1"}};
    // 1.5 GiB of 4 GiB, so this file is 37.5 percent through.
    copyingImport.progress = session_video::VideoImportProgress{
        .stage = session_video::VideoImportStage::downloading, .fileIndex = 2, .fileCount = 3,
        .bytesTransferred = 1'610'612'736, .totalBytes = 4'294'967'296};
    // Panels hold plain pointers to these. The vector may grow, since that moves the unique_ptrs
    // and not the controllers. Declared before the window, it is destroyed after it, so the
    // controllers outlast panels that a failed ASSERT leaves to the window.
    std::vector<std::unique_ptr<SessionVideoPanelController>> controllers;
    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    // The panels inherit the direction and the grid mirrors with it, so in Arabic the first state
    // stands at the right.
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    // The script prepares the panel's resolver before the panel exists. A null service gives the
    // panel no import service.
    struct State {
      const char* name;
      std::function<void(testing::ScriptedResolver&)> script;
      testing::FakeSessionImport* service;
    };
    // The order matters: the first state is the one that gets played, and the index sets the place
    // in the grid. The loading state's gate is never completed, so that panel keeps loading. The
    // playing and importing states resolve the same clip and differ only in their service.
    const std::vector<State> states{
        {"playing", [&](auto& r) { r.answers = {testing::managedClipResolution(clipFile)}; }, &idleImport},
        {"loading", [](auto& r) { r.gate.emplace(); }, nullptr},
        {"error", [](auto& r) { r.failNext = true; }, nullptr},
        {"missing", [](auto& r) { r.answers = {pictureMissingDrive()}; }, &idleImport},
        {"queued", [](auto& r) { r.answers = {SessionVideoResolution{}}; }, &queuedImport},
        {"importing", [&](auto& r) { r.answers = {testing::managedClipResolution(clipFile)}; }, &copyingImport},
    };
    const auto makePanel = [&](const State& state) {
      auto resolver = std::make_shared<testing::ScriptedResolver>();
      // Run before the panel is built, so that its first load already meets the scripted answer,
      // gate or failure.
      state.script(*resolver);
      controllers.push_back(std::make_unique<SessionVideoPanelController>());
      SessionVideoPanelInputs inputs;
      inputs.model.summary.id = "s1";
      inputs.model.clipResolver = resolver;
      inputs.model.sessionImport = state.service;
      inputs.model.onDelete = [](SessionRecordingSummary) -> QCoro::Task<void> { co_return; };
      inputs.model.controller = controllers.back().get();
      inputs.frameHeight = 240;
      inputs.openBackgroundTasks = [] {};
      // Drawn through libmpv's render context, with its sound into /dev/null (no sound card here).
      inputs.stage.stagePlayerCreator = [] {
        MpvPlayerOptions options;
        options.audioOutput = "pcm";
        options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
        return std::make_unique<MpvPlayer>(options);
      };
      // The window owns the panel, but the test deletes it earlier, so that its player is gone
      // before the next one is needed.
      auto* panel = new SessionVideoPanel(std::move(inputs), &window);
      panel->setObjectName(QString::fromLatin1(state.name));
      panel->setFixedWidth(500);
      return panel;
    };
    // Returns false when the stage is not ready within 30 seconds, and the caller's ASSERT then
    // ends the test. A fatal assertion cannot stand in here, because it needs a function that
    // returns nothing.
    const auto playOnceReady = [](SessionVideoPanel* playing) {
      // stage() is null until the panel has footage to show, so it is tested before its phase is
      // read.
      const bool ready = testing::runLoopUntil(
          [&] { return playing->stage() && playing->stage()->state().coordinator().lifecycle().value().phase ==
                                                session_video::SessionVideoStagePhase::ready; },
          std::chrono::seconds(30));
      // The message gathers the body, phase, activation and failure category, since a timeout
      // alone would not tell a stage that was never made from one that failed to open.
      EXPECT_TRUE(ready)
          << "body " << static_cast<int>(playing->model().body()) << " phase "
          << (playing->stage() ? session_video::sessionVideoStagePhaseName(
                                     playing->stage()->state().coordinator().lifecycle().value().phase)
                               : "none")
          << " activated " << (playing->stage() && playing->stage()->state().activated()) << " category "
          << (playing->stage() && playing->stage()->state().coordinator().lifecycle().value().failureCategory
                  ? session_video::sessionVideoFailureCategoryName(
                        *playing->stage()->state().coordinator().lifecycle().value().failureCategory)
                  : "none");
      if (!ready) return false;
      // Held but not awaited: the loop below gives playback its time.
      auto starting = playing->stage()->state().play();
      // The condition is never true, so this is a plain wait of 900 ms with events still handled,
      // enough for pictures to move past the opening.
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(900));
      return true;
    };
    // The window's pixels within `area` (window coordinates): the OpenGL pictures are on screen, not in grab().
    const auto save = [&](const QRect& area, const QString& name) {
      QPixmap shot = window.screen()->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height());
      // A platform may refuse to read the screen. The widgets are then painted into the picture
      // instead, where the OpenGL video may be absent.
      if (shot.isNull()) shot = window.grab(area);
      // Gives session_video_panel_en.png and session_video_panel_ar.png, so the languages do not
      // overwrite each other.
      const QString path = folder + QStringLiteral("/%1_%2.png").arg(name, QString::fromLatin1(language));
      EXPECT_TRUE(shot.save(path)) << path.toStdString();
    };
    std::vector<SessionVideoPanel*> panels;
    for (std::size_t i = 0; i < states.size(); ++i) {
      panels.push_back(makePanel(states[i]));
      // Three to a row: index 4, the queued state, lands in row 1, column 1.
      grid->addWidget(panels.back(), static_cast<int>(i / 3), static_cast<int>(i % 3), Qt::AlignTop);
    }
    // Three panels of 500, two gaps and two margins of 16 need 1564 pixels, which fits this width
    // and the 1600-pixel screen of the command above. A wider panel or a fourth column needs both
    // raised.
    window.resize(1580, 900);
    window.show();
    ASSERT_TRUE(playOnceReady(panels[0]));
    save(window.rect(), QStringLiteral("session_video_panel"));
    for (auto* panel : panels) delete panel;
    // Closing goes on in later turns of the event loop, so the loop runs on before another stage
    // is made.
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    // The same footage turned a quarter clockwise by its clip's setting: an upright frame, the picture turned.
    // Alone, once the panels above have let go of the stage's lease.
    auto* turned = makePanel({"turned", [&](auto& r) { r.answers = {testing::managedClipResolution(clipFile, 1)}; }, &idleImport});
    // The first cell is free again, since a deleted widget leaves its layout.
    grid->addWidget(turned, 0, 0, Qt::AlignTop);
    ASSERT_TRUE(playOnceReady(turned));
    // The panel is a direct child of the window, so its geometry is already in window coordinates.
    // With 16 pixels added on each side, the picture is 532 wide.
    save(turned->geometry().adjusted(-16, -16, 16, 16), QStringLiteral("session_video_panel_turned"));
    delete turned;
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  }
}

// The stage's recording framed as stored (zoomed twice, panned right and down) and outlined as the recording
// selected in the manage tab, in one language per process (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='SessionVideoPanelScreenshot.AFramed*'
TEST(SessionVideoPanelScreenshot, AFramedStagePicture) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "the stage draws through OpenGL: run under Xvfb with QT_QPA_PLATFORM=xcb";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  // Only the first entry counts: "ar,en" draws Arabic.
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
  std::shared_ptr<const l10n::AppLocalizations> texts =
      l10n::lookupAppLocalizations(l10n::LocaleTag::language(language.toStdString()));
  testing::MediaClips clips;
  // Four seconds at 30 frames a second, 120 frames of a moving test pattern. Its 16:9 detail makes
  // a zoom or a shift easy to see, which a plain picture would not.
  const auto file = clips.make("pattern.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=4",
                                               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
  // The import service and the controller are declared before the window, so they still exist if a
  // failed ASSERT leaves the panel for the window to delete.
  testing::FakeSessionImport idleImport;
  SessionVideoPanelController controller;
  QWidget window;
  l10n::LocalizationScope::install(&window, texts);
  window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  auto* grid = new QGridLayout(&window);
  grid->setContentsMargins(16, 16, 16, 16);
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  resolver->answers = {testing::managedClipResolution(file)};
  SessionVideoPanelInputs inputs;
  inputs.model.summary.id = "s1";
  inputs.model.clipResolver = resolver;
  inputs.model.sessionImport = &idleImport;
  inputs.model.onDelete = [](SessionRecordingSummary) -> QCoro::Task<void> { co_return; };
  inputs.model.controller = &controller;
  inputs.frameHeight = 300;
  inputs.openBackgroundTasks = [] {};
  inputs.stage.stagePlayerCreator = [] {
    MpvPlayerOptions options;
    options.audioOutput = "pcm";
    options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
    return std::make_unique<MpvPlayer>(options);
  };
  // Asked with the clip, so the selected group is that clip's own and the outline appears whatever
  // group the resolver gave it.
  inputs.stage.clipFramingFor = [](const SessionVideoClip& clip) -> std::optional<SessionVideoStageFraming> {
    SessionVideoTileFramingEditor editor;
    editor.selectedGroupId = clip.groupId;
    // Reports success and stores nothing; the framing shown is the fixed one returned below.
    editor.saveFraming = [](std::string, overlay_layouts::CameraTileFraming) -> QCoro::Task<bool> { co_return true; };
    return SessionVideoStageFraming{.framing = {0.25, 0.2, 2}, .editor = std::move(editor)};
  };
  auto* panel = new SessionVideoPanel(std::move(inputs), &window);
  panel->setFixedWidth(620);
  grid->addWidget(panel, 0, 0, Qt::AlignTop);
  // The panel's 620 pixels and two margins of 16 take 652, so it fits without being cut.
  window.resize(700, 460);
  window.show();
  ASSERT_TRUE(testing::runLoopUntil(
      [&] { return panel->stage() && panel->stage()->state().coordinator().lifecycle().value().phase ==
                                         session_video::SessionVideoStagePhase::ready; },
      std::chrono::seconds(30)));
  // Nothing here starts playback. The wait gives the ready stage time to draw its framed picture
  // before the screen is read.
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(900));
  QPixmap shot = window.screen()->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/session_video_stage_framed_%1.png").arg(language)));
  // Deleted by hand, and followed by a short run of the event loop, so that the stage closes while
  // the window, controller and resolver still exist.
  delete panel;
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace quorvane::desktop
