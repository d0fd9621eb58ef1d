// Pictures of the lap video band in English and Arabic: the lap analysis page with two drawn laps and their
// tiles under the session's overlay, a band with an optimal lap's tile, and a drag in progress. Players are
// scripted, so the footage stays black. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, one language per process
// (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='LapVideoBandScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QVBoxLayout>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/video/lap_video_band_view.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/mpv_player.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_set_ups.h"

namespace quorvane::desktop {
namespace {

// The condition never holds, so the loop runs for the whole time. Deferred deletes are then sent
// by name, since merely processing events may leave them waiting, and the last drain handles
// whatever those deletions posted.
void settleFor(std::chrono::milliseconds time) {
  testing::runLoopUntil([] { return false; }, time);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// Takes the pixels from the screen, so that content drawn through OpenGL is in the picture as
// displayed. Without a screen, or where the platform returns an empty grab, the widget renders
// itself instead.
QPixmap grabWindow(QWidget& window) {
  QPixmap shot = window.screen() ? window.screen()->grabWindow(window.winId()) : QPixmap();
  return shot.isNull() ? window.grab() : shot;
}

// Saves three pictures from two separate worlds: the full page in its own block, then a band
// alone, which is also used for the drag. A failed assertion ends the test, so the pictures after
// it are not written.
TEST(LapVideoBandScreenshot, ThePageWithTwoTilesAnOptimalTileAndADrag) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before any widget exists, so that a grab is less likely to catch an animation halfway.
  setDesktopPrefersReducedMotion(true);
  // Just the first language of the list counts: "ar,en" gives "ar", which also ends each file
  // name, so runs in different languages do not overwrite each other.
  const QString suffix = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
  const std::string language = suffix.toStdString();
  std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));

  // The page: the opened lap and the next one drawn, one recording covering both.
  {
    testing::LapPageWorld world;
    // Declared before the window, so it is destroyed after the page, whose `videoServices`
    // callback refers to it.
    testing::LapVideoBandRig rig;
    rig.resolver->answers = {testing::bandResolution({testing::bandClip("a.mp4", "G", 0, 0, 3'600'000, 0)})};
    auto in = world.inputs(1);
    in.clipResolver = rig.resolver;
    in.videoServices = [&rig] { return rig.services(); };
    in.clock = rig.time;
    in.onAddFootage = [] {};
    // The session's video set-up draws its overlay over the (black) footage.
    testing::LapVideoSetUps setUps;
    in.createVideoViewModel = setUps.factory(world.source);
    QWidget window;
    // Texts and direction are in place before the page is made, so it is built in the chosen
    // language from the start.
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new DesktopLapAnalysisPage(std::move(in), &window);
    column->addWidget(page);
    window.resize(1560, 960);
    window.show();
    // The comparison laps are read from the view model below, so its loading has to be over first.
    ASSERT_TRUE(testing::runLoopUntil([page] { return !page->viewModel()->isLoading(); }));
    auto* vm = page->viewModel();
    for (const auto& lap : vm->comparisonLaps()) {
      // The call toggles, so a lap that is already shown must be left alone or it would disappear
      // from the picture.
      if (lap.lap() == testing::lapPageTimedLap(2) && !vm->isShown(lap)) vm->toggleShownLap(lap);
    }
    // The overlay has a view model of its own, which may appear and load later than the page's.
    // Waiting for its playback data keeps the grab from being taken before the overlay has
    // anything to draw.
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return page->overlayViewModel() && !page->overlayViewModel()->isLoading() &&
             page->overlayViewModel()->sessionPlaybackData();
    }));
    settleFor(std::chrono::milliseconds(400));
    // Checked before saving, so a page without its tiles fails here instead of leaving a
    // misleading picture.
    ASSERT_NE(page->videoBandView(), nullptr);
    EXPECT_EQ(page->videoBandView()->state(), QStringLiteral("tiles"));
    EXPECT_GT(page->videoBandView()->height(), 0);
    ASSERT_TRUE(grabWindow(window).save(folder + QStringLiteral("/lap_video_band_page_%1.png").arg(suffix)));
  }

  // The band alone: the analysed lap, the next one and today's Video Optimal cut from both.
  testing::LapVideoBandRig rig;
  auto analysed = testing::bandEntry(rig.analysed);
  analysed.colorRgb = 0x2DD4BF;
  auto next = testing::bandEntry(rig.next);
  next.colorRgb = 0xF5A623;
  lap_analysis::LapVideoEntry optimal;
  // The length is the sum of the plan's two sections below: 30'000 + 28'700 = 58'700 ms.
  optimal.lap = testing::bandLap(0, 0, 58'700);
  optimal.colorRgb = 0xC084FC;
  optimal.comparisonKey = "video-optimal-today/S";
  optimal.sourceLabel = std::string(texts->videoOptimalUnitTitle());
  // Lap 3 supplies 100'000 to 130'000, its first 30 s. Lap 4 takes over at 190'000, which is 30 s
  // after its own start at 160'000, and runs to 218'700.
  optimal.videoPlan = std::make_shared<const session_video::OptimalLapVideoPlan>(
      session_video::OptimalLapVideoPlan::fromSections({{0, 3, std::nullopt, 100'000, 130'000},
                                                        {1, 4, std::nullopt, 190'000, 218'700}}));
  rig.start({analysed, next, optimal});
  // Declared after the rig, so the window and the view in it are destroyed before the engine the
  // view points to.
  QWidget window;
  l10n::LocalizationScope::install(&window, texts);
  window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  window.setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().surface)));
  auto* column = new QVBoxLayout(&window);
  LapVideoBandViewInputs inputs;
  inputs.bandHeight = 300;
  auto* band = new LapVideoBandView(rig.band.get(), inputs, &window);
  column->addWidget(band);
  column->addStretch(1);
  window.resize(1200, 340);
  window.show();
  settleFor(std::chrono::milliseconds(300));
  ASSERT_EQ(band->state(), QStringLiteral("tiles"));
  ASSERT_TRUE(grabWindow(window).save(folder + QStringLiteral("/lap_video_band_optimal_%1.png").arg(suffix)));

  // The last tile is picked up and held over the centre of the first slot. The drag is still open
  // when the picture is taken and is ended only after the save.
  band->startDrag(band->arrangedIds().back());
  band->dragOver(band->grid().slotRect(0).center().toPoint());
  settleFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(grabWindow(window).save(folder + QStringLiteral("/lap_video_band_drag_%1.png").arg(suffix)));
  band->endDrag(false);
}

// Two laps of one recording on real players (libmpv drawing under Xvfb), shown as the session's stage frames
// that recording: zoomed twice, panned right and down.
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='LapVideoBandScreenshot.ATile*'
TEST(LapVideoBandScreenshot, ATileFramedAsTheSessionStage) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  // Real players draw here, so a folder alone is not enough: without OpenGL there would be no
  // footage to photograph.
  if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "the stage draws through OpenGL: run under Xvfb with QT_QPA_PLATFORM=xcb";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  const QString suffix = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
  std::shared_ptr<const l10n::AppLocalizations> texts =
      l10n::lookupAppLocalizations(l10n::LocaleTag::language(suffix.toStdString()));
  testing::MediaClips clips;
  SessionVideoClip clip;
  clip.file = clips.make("track.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=20", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "15"});
  clip.groupId = "G";
  clip.sessionEndMs = 20'000;
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  resolver->answers = {testing::bandResolution({clip})};
  playback::SessionPlaybackController clock;
  clock.configureSession(std::chrono::minutes(1));
  // Both laps lie inside the one 20 s clip: 1'000 to 9'000 and 10'000 to 18'000.
  const auto lap3 = testing::bandLap(3, 1'000, 8'000);
  const auto lap4 = testing::bandLap(4, 10'000, 8'000);
  clock.selectLap(lap3);
  auto first = testing::bandEntry(lap3);
  first.colorRgb = 0x2DD4BF;
  auto second = testing::bandEntry(lap4);
  second.colorRgb = 0xF5A623;
  LapVideoBandInputs in;
  in.session.id = "S";
  in.analyzedLap = lap3;
  in.entries = {first, second};
  in.clock = &clock;
  in.clipResolver = resolver;
  in.alignTelemetryMs = [lap3](const lap_analysis::LapVideoEntry& entry, std::int64_t t) {
    return std::optional<std::int64_t>(entry.lap.startedAtMs + (t - lap3.startedAtMs));
  };
  lap_analysis::LapVideoComposition composition;
  // The same group as the clip's, which ties this framing to the recording both tiles show.
  composition.stageGroupId = "G";
  composition.framing = {0.25, 0.2, 2};
  in.composition = composition;
  const auto players = desktopSessionVideoPlayerFactory([] {
    MpvPlayerOptions options;
    options.audioOutput = "pcm";
    // Sound is written as PCM to the null device, so the players need no audio hardware.
    options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
    return std::make_unique<MpvPlayer>(options);
  });
  LapVideoBandServices services;
  services.playerFactory = [players](const lap_analysis::LapVideoClip& c) {
    // The size is read from the file itself, so the clip must already exist on disk: `file_size`
    // throws for a missing one.
    return players({c.file, static_cast<std::int64_t>(std::filesystem::file_size(c.file)), 0});
  };
  services.companionPlayerFactory = players;
  services.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
  LapVideoBandEngine band(in, services);

  QWidget window;
  l10n::LocalizationScope::install(&window, texts);
  window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  window.setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().surface)));
  auto* column = new QVBoxLayout(&window);
  LapVideoBandViewInputs inputs;
  inputs.bandHeight = 300;
  auto* view = new LapVideoBandView(&band, inputs, &window);
  column->addWidget(view);
  column->addStretch(1);
  window.resize(1000, 340);
  window.show();
  // The cursor counts from the lap's start, so lap 3 stands at 4'000 in the session and lap 4, by
  // the alignment above, at 10'000 + 3'000 = 13'000.
  clock.seekTo(std::chrono::milliseconds(3'000));
  // Real files open in their own time, so both sides must have a player that is done opening, and
  // the view must have switched to its tiles, within 30 s.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    for (const auto& lap : {lap3, lap4}) {
      const auto side = band.side(lap_analysis::lapVideoEntryIdOf(lap));
      if (!side || !side->player || side->opening) return false;
    }
    return view->state() == QStringLiteral("tiles");
  }, std::chrono::seconds(30)));
  // An opened player may not have drawn yet; this leaves time for the seek and the first pictures
  // to reach the screen.
  settleFor(std::chrono::milliseconds(1'200));
  ASSERT_TRUE(grabWindow(window).save(folder + QStringLiteral("/lap_video_band_framed_%1.png").arg(suffix)));
  // The view goes while the engine and its players are still alive, and the wait after it lets
  // deferred deletions finish before they are destroyed. Deleting the child also takes it out of
  // the window, so it is not deleted twice.
  delete view;
  settleFor(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace quorvane::desktop
