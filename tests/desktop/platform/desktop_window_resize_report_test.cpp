/*
 * Checks that a run of window resizes is reported once, with the first new size and the size
 * before it, and that the per-role player counts balance. A real child widget is resized while a
 * virtual clock moves on, so the quiet time between two drags passes without waiting. The report
 * under test hears the widget it is attached to, and the tests read its events back from a
 * recording.
 */
#include "desktop/platform/desktop_window_resize_report.h"

#include <gtest/gtest.h>

#include <QResizeEvent>
#include <QWidget>

#include "desktop/platform/live_media_players.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;

// A window inside a shown frame, so that each resize reaches the report at
// once.
class ResizedWindow {
 public:
  // The size is set and the frame shown before attach(), so 800 by 600 is where the report starts
  // and the set-up itself is not reported.
  explicit ResizedWindow(const testing::RecordingObservability& recording) : recording_(recording) {
    frame_.resize(2000, 1400);
    window_->setGeometry(0, 0, 800, 600);
    frame_.show();
    report_.attach(*window_);
  }

  // Resizes every 16 ms for `duration`, growing by a pixel each time.
  void drag(std::chrono::milliseconds duration) {
    // Every step advances the clock after its resize. A 200 ms drag makes 13 steps, from 0 to 192
    // ms, and moves the clock by 208 ms.
    for (auto spent = 0ms; spent < duration; spent += 16ms) {
      window_->resize(window_->width() + 1, window_->height() + 1);
      clock_->advance(16ms);
    }
  }
  std::vector<LogFields> events() const {
    std::vector<LogFields> found;
    for (const auto& event : recording_.events()) {
      if (event.name == "window_resize_started") found.push_back(event.parameters);
    }
    return found;
  }

  const testing::RecordingObservability& recording_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  QWidget frame_;
  // Owned by `frame_` as its Qt parent, so it is not deleted here.
  QWidget* window_ = new QWidget(&frame_);
  // Declared last: it needs `clock_` at construction and is destroyed before the widget it is
  // attached to.
  DesktopWindowResizeReport report_{clock_};
};

class DesktopWindowResizeReportTest : public ::testing::Test, protected ResizedWindow {
 protected:
  // The base class is built before `recording`, so its constructor may bind the reference but not
  // use it.
  DesktopWindowResizeReportTest() : ResizedWindow(recording) {}
  testing::RecordingObservability recording;
};

// The drag lasts longer than the one-second quiet time, yet its steps are 16 ms apart, so it stays
// a single event.
TEST_F(DesktopWindowResizeReportTest, ADragIsOneEventWithItsFirstSizeAndTheSizeBefore) {
  drag(3s);

  const auto reported = events();
  ASSERT_EQ(reported.size(), 1u);
  const LogFields expected{{"width", 801}, {"height", 601}, {"previousWidth", 800}, {"previousHeight", 600}};
  EXPECT_EQ(reported[0], expected);
  const auto records = recording.recordsOf("desktop_window", "Window resize started");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Debug);
  EXPECT_EQ(records[0].payload->fields, expected);
}

TEST_F(DesktopWindowResizeReportTest, DragsCountSeparatelyOnlyAfterASecondOfQuiet) {
  const struct {
    std::chrono::milliseconds pause;
    std::size_t events;
  } cases[] = {{2000ms, 2}, {1000ms, 2}, {500ms, 1}};
  for (const auto& c : cases) {
    ResizedWindow fresh(recording);
    // All windows write to the same recording, so a case counts only what it added.
    const std::size_t before = fresh.events().size();
    fresh.drag(200ms);
    // For 1000 ms the clock moves 984 ms here, and with the 16 ms before that makes exactly one
    // second, which already separates two drags.
    fresh.clock_->advance(c.pause - 16ms);  // the drag's last step already waited 16 ms
    fresh.drag(200ms);
    EXPECT_EQ(fresh.events().size() - before, c.events) << c.pause.count();
  }
}

TEST_F(DesktopWindowResizeReportTest, MetricsThatKeepTheLogicalSizeReportNothing) {
  // A move to a screen of another pixel ratio: Qt keeps the logical size.
  report_.metricsChanged();
  // Sent by hand with equal old and new sizes, since resizing a widget to the size it has brings
  // no event.
  QResizeEvent same(window_->size(), window_->size());
  QCoreApplication::sendEvent(window_, &same);
  EXPECT_TRUE(events().empty());
}

TEST_F(DesktopWindowResizeReportTest, ADetachedReportHearsNothing) {
  report_.detach();
  drag(100ms);
  EXPECT_TRUE(events().empty());
}

// The counts are static and shared by the whole process, so the end is compared with the start and
// not with an empty map. A role whose count falls to zero loses its entry.
TEST(LiveMediaPlayers, CountsPlayersInAndOutPerRole) {
  const auto before = LiveMediaPlayers::byRole();
  LiveMediaPlayers::opened("companion");
  EXPECT_EQ(LiveMediaPlayers::byRole().at("companion"), 1);
  LiveMediaPlayers::opened("companion");
  LiveMediaPlayers::closed("companion");
  EXPECT_EQ(LiveMediaPlayers::byRole().at("companion"), 1);
  LiveMediaPlayers::closed("companion");
  EXPECT_FALSE(LiveMediaPlayers::byRole().contains("companion"));
  LiveMediaPlayers::closed("companion");  // no entry: nothing changes, nothing goes negative
  LiveMediaPlayers::closed("never-opened");
  EXPECT_EQ(LiveMediaPlayers::byRole(), before);
}

}  // namespace
}  // namespace quorvane::desktop
