#include "desktop/widgets/window_paint_hold.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <optional>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

constexpr auto kMessage = "Window painting held past its limit: the window is shown as it stands.";

// A hold whose page never comes whole (a drive that never answers): the window paints again once the limit has
// passed on the clock, and the log says so; a hold that goes first leaves nothing behind. A window painting again
// after the limit is the next hold's to take, and the first hold going does not end the next one.
TEST(WindowPaintHold, TheWindowPaintsAgainAfterTheLimitWhenThePageNeverComesWhole) {
  testing::ScopedAppLogging logging;
  auto clock = std::make_shared<testing::VirtualClock>();
  QWidget window;
  window.setObjectName("main-window");
  window.show();
  testing::drainEvents();
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(WindowPaintHold::kLimit);
  ASSERT_GE(WindowPaintHold::kLimit, std::chrono::seconds(5)) << "a bound a realistic settle could reach";
  {
    const WindowPaintHold hold(&window, clock);
    EXPECT_FALSE(window.updatesEnabled());
    clock->advance(limit / 2);
  }
  EXPECT_TRUE(window.updatesEnabled()) << "painting again once the hold goes";
  clock->advance(limit);
  EXPECT_TRUE(window.updatesEnabled());
  EXPECT_TRUE(logging.recordsOf("desktop.window", kMessage).empty()) << "a hold that went in time";

  std::optional<WindowPaintHold> stuck(std::in_place, &window, clock);
  clock->advance(limit - std::chrono::microseconds(1));
  testing::drainEvents();
  EXPECT_FALSE(window.updatesEnabled()) << "painting before the limit";
  clock->advance(std::chrono::microseconds(1));
  EXPECT_TRUE(window.updatesEnabled()) << "the window stays frozen past the limit";
  const auto said = logging.recordsOf("desktop.window", kMessage);
  ASSERT_EQ(said.size(), 1u);

  const WindowPaintHold next(&window, clock);
  EXPECT_FALSE(window.updatesEnabled());
  stuck.reset();
  EXPECT_FALSE(window.updatesEnabled()) << "the stuck hold, going late, ended the next one";
}

}  // namespace
}  // namespace quorvane::desktop
