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
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_set_ups.h"

namespace quorvane::desktop {
namespace {

void settleFor(std::chrono::milliseconds time) {
  testing::runLoopUntil([] { return false; }, time);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

QPixmap grabWindow(QWidget& window) {
  QPixmap shot = window.screen() ? window.screen()->grabWindow(window.winId()) : QPixmap();
  return shot.isNull() ? window.grab() : shot;
}

TEST(LapVideoBandScreenshot, ThePageWithTwoTilesAnOptimalTileAndADrag) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  const QString suffix = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
  const std::string language = suffix.toStdString();
  std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));

  // The page: the opened lap and the next one drawn, one recording covering both.
  {
    testing::LapPageWorld world;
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
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new DesktopLapAnalysisPage(std::move(in), &window);
    column->addWidget(page);
    window.resize(1560, 960);
    window.show();
    ASSERT_TRUE(testing::runLoopUntil([page] { return !page->viewModel()->isLoading(); }));
    auto* vm = page->viewModel();
    for (const auto& lap : vm->comparisonLaps()) {
      if (lap.lap() == testing::lapPageTimedLap(2) && !vm->isShown(lap)) vm->toggleShownLap(lap);
    }
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return page->overlayViewModel() && !page->overlayViewModel()->isLoading() &&
             page->overlayViewModel()->sessionPlaybackData();
    }));
    settleFor(std::chrono::milliseconds(400));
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
  optimal.lap = testing::bandLap(0, 0, 58'700);
  optimal.colorRgb = 0xC084FC;
  optimal.comparisonKey = "video-optimal-today/S";
  optimal.sourceLabel = std::string(texts->videoOptimalUnitTitle());
  optimal.videoPlan = std::make_shared<const session_video::OptimalLapVideoPlan>(
      session_video::OptimalLapVideoPlan::fromSections({{0, 3, std::nullopt, 100'000, 130'000},
                                                        {1, 4, std::nullopt, 190'000, 218'700}}));
  rig.start({analysed, next, optimal});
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

  band->startDrag(band->arrangedIds().back());
  band->dragOver(band->grid().slotRect(0).center().toPoint());
  settleFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(grabWindow(window).save(folder + QStringLiteral("/lap_video_band_drag_%1.png").arg(suffix)));
  band->endDrag(false);
}

}  // namespace
}  // namespace quorvane::desktop
