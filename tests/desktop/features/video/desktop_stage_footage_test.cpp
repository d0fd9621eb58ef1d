// The footage frame's shape: the fallback until the player knows a usable size, the turned footage's ratio
// after it, and each distinct shape told to the owner once, after the frame that shows it.

#include "desktop/features/video/desktop_stage_footage.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

constexpr double kFallback = 16.0 / 9.0;

TEST(DesktopFootageFrameTest, TheShapeFollowsTheLastUsableSizeTurnedOrTheFallbackBeforeIt) {
  struct Step {
    std::optional<QSize> size;
    int quarterTurns;
    bool changes;
    double ratio;
    bool measured;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"nothing known yet", {{std::nullopt, 0, false, kFallback, false}}},
      {"a 0x0 size is no size", {{QSize(0, 0), 0, false, kFallback, false}}},
      {"a size with one side zero is no size", {{QSize(1920, 0), 1, false, kFallback, false}}},
      {"portrait footage", {{QSize(1080, 1920), 0, true, 1080.0 / 1920.0, true}}},
      {"portrait footage turned a quarter", {{QSize(1080, 1920), 1, true, 1920.0 / 1080.0, true}}},
      {"three quarters turn like one", {{QSize(400, 300), 3, true, 300.0 / 400.0, true}}},
      {"a half turn keeps the shape", {{QSize(400, 300), 2, true, 400.0 / 300.0, true}}},
      {"a player that loses its size keeps the frame",
       {{QSize(640, 480), 0, true, 640.0 / 480.0, true},
        {QSize(0, 0), 0, false, 640.0 / 480.0, true},
        {std::nullopt, 0, false, 640.0 / 480.0, true}}},
      {"the same size again is no change",
       {{QSize(640, 480), 0, true, 640.0 / 480.0, true}, {QSize(640, 480), 0, false, 640.0 / 480.0, true}}},
      {"a new size replaces the old",
       {{QSize(640, 480), 0, true, 640.0 / 480.0, true}, {QSize(1280, 540), 0, true, 1280.0 / 540.0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopFootageFrameState frame(kFallback, {});
    for (const auto& step : c.steps) {
      frame.setQuarterTurns(step.quarterTurns);
      EXPECT_EQ(frame.measure(step.size), step.changes);
      EXPECT_DOUBLE_EQ(frame.aspectRatio(), step.ratio);
      EXPECT_EQ(frame.size().has_value(), step.measured);
    }
  }
}

TEST(DesktopFootageFrameTest, EachShapeIsReportedOnceAfterTheFrameAndOnlyTheLastOfOneFrame) {
  std::vector<std::pair<double, bool>> told;
  DesktopFootageFrameState frame(kFallback, [&](double ratio, bool measured) { told.emplace_back(ratio, measured); });

  // The fallback, laid out twice: told once, and only after the frame.
  frame.report();
  frame.report();
  EXPECT_TRUE(told.empty()) << "never during the frame";
  testing::drainEvents();
  EXPECT_EQ(told, (std::vector<std::pair<double, bool>>{{kFallback, false}}));

  // Two sizes within one frame: only the second reaches the owner.
  frame.measure(QSize(640, 480));
  frame.report();
  frame.measure(QSize(1920, 1080));
  frame.report();
  testing::drainEvents();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told.back(), (std::pair<double, bool>{1920.0 / 1080.0, true}));

  // A measured shape equal to the fallback's ratio is still a new shape; the same one again is not.
  DesktopFootageFrameState wide(kFallback, [&](double ratio, bool measured) { told.emplace_back(ratio, measured); });
  told.clear();
  wide.report();
  testing::drainEvents();
  wide.measure(QSize(1920, 1080));
  wide.report();
  testing::drainEvents();
  wide.measure(QSize(0, 0));
  wide.report();
  testing::drainEvents();
  EXPECT_EQ(told, (std::vector<std::pair<double, bool>>{{kFallback, false}, {1920.0 / 1080.0, true}}));

  // Turned and back within one frame: the turned shape never reaches the owner, only the last one.
  wide.setQuarterTurns(1);
  wide.report();
  wide.setQuarterTurns(0);
  wide.report();
  testing::drainEvents();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told.back(), (std::pair<double, bool>{1920.0 / 1080.0, true}));
  // Turned across a frame: told.
  wide.setQuarterTurns(1);
  wide.report();
  testing::drainEvents();
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told.back(), (std::pair<double, bool>{1080.0 / 1920.0, true}));
}

// Owned by a frame that goes before its frame ends: nothing is told.
TEST(DesktopFootageFrameTest, AFrameGoneBeforeItsFrameEndsTellsNothing) {
  int told = 0;
  auto frame = std::make_unique<DesktopFootageFrameState>(kFallback, [&](double, bool) { ++told; });
  frame->report();
  frame.reset();
  testing::drainEvents();
  EXPECT_EQ(told, 0);
}

TEST(DesktopFootageFrameTest, TheStageFootageFitsTheTurnedFootageInsideItsArea) {
  struct Case {
    const char* what;
    std::optional<QSize> size;
    int quarterTurns;
    QSizeF area;
    QSizeF fitted;
  };
  const std::vector<Case> cases{
      {"no size: the whole area", std::nullopt, 0, {800, 600}, {800, 600}},
      {"0x0: the whole area", QSize(0, 0), 1, {800, 600}, {800, 600}},
      {"wide footage in a tall area", QSize(1920, 1080), 0, {400, 900}, {400, 225}},
      {"turned wide footage in a tall area", QSize(1920, 1080), 1, {400, 900}, {400, 400 * 1920.0 / 1080.0}},
      {"portrait footage in a wide area", QSize(1080, 1920), 0, {1600, 900}, {900 * 1080.0 / 1920.0, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QSizeF fitted = desktopStageFootageSize(c.size, c.quarterTurns, c.area);
    EXPECT_NEAR(fitted.width(), c.fitted.width(), 1e-9);
    EXPECT_NEAR(fitted.height(), c.fitted.height(), 1e-9);
  }
}

}  // namespace
}  // namespace quorvane::desktop
