// Pictures of the lap analysis page over a generated recording of the test circuit with OBD: three laps
// drawn and the charts zoomed, the add-a-lap dialog and a lap's colour menu, in English and Arabic. It runs
// only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LapAnalysisPageScreenshot*'

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Widgets handed to deleteLater go only in the event loop proper; a test's loop sends them on by hand.
void settle(std::chrono::milliseconds time) {
  testing::runLoopUntil([] { return false; }, time);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

QPixmap grab(QWidget& window) {
  QPixmap shot = window.screen()->grabWindow(window.winId());
  return shot.isNull() ? window.grab() : shot;
}

TEST(LapAnalysisPageScreenshot, ThreeLapsZoomedTheDialogAndTheColourMenu) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);

  for (const char* language : {"en", "ar"}) {
    const QString suffix = QString::fromLatin1(language);
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    testing::LapPageWorld world;
    auto in = world.inputs(0);
    // Another session of the same day on the circuit, offered by the dialog.
    auto other = in.session;
    other.id = "lap-page-earlier";
    other.startedAt = other.startedAt.plusMilliseconds(-3'600'000);
    other.stoppedAt = other.stoppedAt.plusMilliseconds(-3'600'000);
    for (auto& lap : other.laps) lap.isBest = false;
    AddComparisonLapSources sources;
    sources.loadLibrarySessions = [other, session = in.session]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
      co_return std::vector<SessionRecordingSummary>{session, other};
    };
    sources.playbackDataSource = world.source;
    in.addSources = sources;
    in.onBack = [] {};

    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new DesktopLapAnalysisPage(std::move(in), &window);
    column->addWidget(page);
    window.resize(1560, 960);
    window.show();
    testing::runLoopUntil([page] { return !page->viewModel()->isLoading(); });
    auto ready = page->viewModel()->sectorsReady();
    testing::await(ready.wait());
    testing::drainEvents();

    // Three laps drawn, the charts zoomed on the second quarter and the cursor inside it.
    auto* vm = page->viewModel();
    for (const auto& lap : vm->comparisonLaps()) {
      if (page->drawnLaps().size() >= 3) break;
      if (!vm->isShown(lap) && lap.lap().type == SessionLapType::timed) vm->toggleShownLap(lap);
    }
    page->charts()->setWindow(LapChartWindow{0.25, 0.5});
    page->clock()->seekFraction(0.35);
    settle(std::chrono::milliseconds(400));
    ASSERT_TRUE(grab(window).save(folder + QStringLiteral("/lap_analysis_page_%1.png").arg(suffix)));

    // A narrow window: the inspector below the content, the map above the charts.
    window.resize(820, 960);
    settle(std::chrono::milliseconds(300));
    ASSERT_TRUE(grab(window).save(folder + QStringLiteral("/lap_analysis_page_narrow_%1.png").arg(suffix)));
    window.resize(1560, 960);
    settle(std::chrono::milliseconds(300));

    // The add-a-lap dialog, opened by the inspector's button, with the other session chosen.
    ASSERT_NE(page->inspector()->addLapButton(), nullptr);
    page->inspector()->addLapButton()->click();
    settle(std::chrono::milliseconds(100));
    auto* dialog = page->findChild<AddComparisonLapDialog*>();
    ASSERT_NE(dialog, nullptr);
    settle(std::chrono::milliseconds(300));
    if (auto* tile = dialog->leftPane()->findChild<QAbstractButton*>(QStringLiteral("add-lap-session-lap-page-earlier"))) {
      tile->click();
    }
    settle(std::chrono::milliseconds(300));
    ASSERT_TRUE(grab(*dialog).save(folder + QStringLiteral("/lap_analysis_add_lap_%1.png").arg(suffix)));
    dialog->close();
    settle(std::chrono::milliseconds(100));

    // A drawn lap's colour menu at its row.
    auto* row = page->inspector()->rows().front();
    std::unique_ptr<QMenu> menu(row->makeColourMenu(&window));
    menu->popup(row->mapToGlobal(QPoint(row->width() / 2, row->height())));
    settle(std::chrono::milliseconds(300));
    QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/lap_analysis_colour_menu_%1.png").arg(suffix)));
    menu->close();
  }
}

}  // namespace
}  // namespace quorvane::desktop
