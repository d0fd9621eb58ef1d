#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"

namespace quorvane::desktop {
namespace {

// The page hands its drawn laps to the band's engine, which resolves the footage but opens no player while
// the band has no view.
TEST(LapVideoBandPageTest, ThePageFeedsTheDrawnLapsToTheBandKeptOffStage) {
  testing::LapPageWorld world;
  testing::LapVideoBandRig rig;
  auto in = world.inputs(1);
  in.clipResolver = rig.resolver;
  in.videoServices = [&rig] { return rig.services(); };
  in.clock = rig.time;
  auto page = std::make_unique<DesktopLapAnalysisPage>(std::move(in));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !page->viewModel()->isLoading(); }));
  testing::drainEvents();

  auto* band = page->videoBand();
  ASSERT_NE(band, nullptr);
  EXPECT_FALSE(band->onStage());
  EXPECT_EQ(band->clips().size(), 1u);
  auto* vm = page->viewModel();
  for (const auto& lap : vm->comparisonLaps()) {
    if (lap.lap() == testing::lapPageTimedLap(2) && !vm->isShown(lap)) vm->toggleShownLap(lap);
  }
  testing::drainEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  std::vector<std::string> drawn;
  for (const auto& lap : page->drawnLaps()) drawn.push_back(lap_analysis::lapVideoEntryIdOf(lap.lap.lap()));
  std::vector<std::string> shown;
  for (const auto& entry : band->shown()) shown.push_back(entry.id());
  EXPECT_EQ(shown, drawn);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), lap_analysis::lapVideoEntryIdOf(testing::lapPageTimedLap(1)));

  // The distance alignment places a time of the analysed lap on the compared lap, within that lap.
  const auto& analysed = testing::lapPageTimedLap(1);
  const auto& compared = testing::lapPageTimedLap(2);
  const auto entries = band->shown();
  const auto other = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.id() == lap_analysis::lapVideoEntryIdOf(compared); });
  ASSERT_NE(other, entries.end());
  const auto aligned = band->inputs().alignTelemetryMs(*other, analysed.startedAtMs + analysed.durationMs / 2);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_GT(*aligned, compared.startedAtMs);
  EXPECT_LT(*aligned, compared.endedAtMs);

  page->clock()->play();
  rig.run(std::chrono::milliseconds(500));
  EXPECT_TRUE(rig.made.empty());
  page.reset();
}

}  // namespace
}  // namespace quorvane::desktop
