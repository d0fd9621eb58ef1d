/*
 * Drives the playback diagnostics with scripted player properties and a virtual clock, then checks
 * the log entries that come out. A test sets counters, starts a run, moves the clock and ends the
 * run by a pause, another clip or a close. Player properties are read asynchronously, so the event
 * loop has to turn before a start counter is taken or an entry can be expected. The fixture also
 * counts reads by property name, which lets a test prove that nothing was asked.
 */
#include "desktop/features/video/desktop_playback_diagnostics.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

TEST(DesktopFrameCounterTotal, GrowthThenWholeValuesAfterSeeks) {
  using V = std::vector<std::optional<std::int64_t>>;
  // The first two samples add their growth, or the second one whole when it is the smaller; a
  // third is added whole. So 10, 14, 3 gives (14 - 10) + 3 = 7. With fewer than two samples, or an
  // unread one, there is no total rather than 0.
  const struct {
    V samples;
    std::optional<std::int64_t> total;
  } cases[] = {
      {{10, 14}, 4},                // no seek
      {{10, 14, 3}, 7},             // a seek: its sample counts whole
      {{10, 2}, 2},                 // the counter went back
      {{10}, std::nullopt},         // one sample
      {{10, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopFrameCounterTotal(c.samples), c.total);
}

// Properties the test sets; a missing one reads as absent.
class DiagnosticsTest : public ::testing::Test {
 protected:
  DiagnosticsTest()
      : diagnostics_(
            [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
              // Counted before the lookup, so reads of absent properties show up too.
              ++reads_[name];
              const auto found = properties_.find(name);
              if (found == properties_.end()) co_return std::nullopt;
              co_return std::optional<std::string>(found->second);
            },
            DesktopPlaybackRole::stage, clock_) {}

  void counters(int dropped, int decoderDropped, int delayed) {
    properties_["frame-drop-count"] = std::to_string(dropped);
    properties_["decoder-frame-drop-count"] = std::to_string(decoderDropped);
    properties_["vo-delayed-frame-count"] = std::to_string(delayed);
  }
  // The loop turns before the clock moves, so the start counters are read while the properties
  // still hold their start values. A test may change them as soon as this returns.
  void play(std::chrono::microseconds played) {
    diagnostics_.playingChanged(true);
    drainEvents();
    clock_->advance(played);
  }
  std::vector<DiagnosticLogEntry> runs() {
    return logging_.recordsOf("desktop.video.playback", "Session clip playback run ended.");
  }
  std::vector<DiagnosticLogEntry> descriptions() {
    return logging_.recordsOf("desktop.video.playback", "Session clip decoding.");
  }
  // The entry must hold the field, since the pointer is dereferenced unchecked. A value that could
  // not be read is present as an empty LogValue.
  static LogValue field(const DiagnosticLogEntry& entry, const char* name) { return *entry.fields->find(name); }

  quorvane::testing::ScopedAppLogging logging_;
  std::shared_ptr<quorvane::testing::VirtualClock> clock_ = std::make_shared<quorvane::testing::VirtualClock>();
  std::map<std::string, std::string> properties_;
  std::map<std::string, int> reads_;
  // Declared last: it is built from the clock and reads the two maps, so they must exist before it
  // and outlive it.
  DesktopPlaybackDiagnostics diagnostics_;
};

TEST_F(DiagnosticsTest, ARunIsLoggedWithItsSeeksAndTotalsAndTheClipIsDescribedOnce) {
  diagnostics_.clipOpened("abc123def456");
  counters(10, 0, 1);
  play(std::chrono::microseconds(1'500'000));
  counters(14, 0, 1);
  // Samples 14 before the seek; the values set next stand for counters that restarted. Delayed
  // frames therefore go 1, 1, 2 and total 0 + 2, although 2 is not below 1.
  await(diagnostics_.beforeSeek());
  counters(3, 0, 2);
  properties_["hwdec-current"] = " no ";
  properties_["video-format"] = "h264";
  properties_["video-params/w"] = "320";
  properties_["video-params/h"] = "180";
  properties_["container-fps"] = "29.97003";
  clock_->advance(std::chrono::microseconds(1'499'600));  // 2.9996 s in all
  diagnostics_.playingChanged(false);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return runs().size() == 1; }));
  const auto run = runs()[0];
  EXPECT_EQ(field(run, "clip"), LogValue("abc123def456"));
  EXPECT_EQ(field(run, "role"), LogValue("stage"));
  EXPECT_EQ(field(run, "trigger"), LogValue("pause"));
  // 2,999,600 µs is cut to whole milliseconds; rounding would give 3000.
  EXPECT_EQ(field(run, "playedMs"), LogValue(2999));
  EXPECT_EQ(field(run, "seeks"), LogValue(1));
  EXPECT_EQ(field(run, "droppedFrames"), LogValue(4 + 3));
  EXPECT_EQ(field(run, "decoderDroppedFrames"), LogValue(0));
  EXPECT_EQ(field(run, "delayedFrames"), LogValue(0 + 2));
  // No further wait: the description must already be logged when the run's entry appears.
  ASSERT_EQ(descriptions().size(), 1u);
  EXPECT_EQ(field(descriptions()[0], "hwdec"), LogValue("no"));
  EXPECT_EQ(field(descriptions()[0], "width"), LogValue(320));
  EXPECT_EQ(field(descriptions()[0], "fps"), LogValue(29.97));

  // The same clip again: no second description.
  play(std::chrono::microseconds(2'000'000));
  diagnostics_.playingChanged(false);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return runs().size() == 2; }));
  EXPECT_EQ(descriptions().size(), 1u);
}

TEST_F(DiagnosticsTest, ShortCleanRunsAreQuietAndAnUndescribedClipIsTriedAgain) {
  diagnostics_.clipOpened("clip-a");
  counters(5, 5, 5);
  // One microsecond under a second with unchanged counters leaves no run entry; the last test
  // plays exactly 1,000,000 µs and gets one.
  play(std::chrono::microseconds(999'999));
  diagnostics_.playingChanged(false);
  drainEvents();
  drainEvents();
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(descriptions().empty());  // nothing of the decoding could be read
  properties_["video-format"] = "hevc";
  // A run of 1 ms is enough to try the description again, and one readable property is enough to
  // write it.
  play(std::chrono::microseconds(1'000));
  diagnostics_.playingChanged(false);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return descriptions().size() == 1; }));
  EXPECT_EQ(field(descriptions()[0], "codec"), LogValue("hevc"));
  EXPECT_EQ(field(descriptions()[0], "width"), LogValue());
}

TEST_F(DiagnosticsTest, OpeningAnotherClipEndsTheRunWithoutEndCountersAndCloseIgnoresWhatFollows) {
  diagnostics_.clipOpened("clip-a");
  counters(1, 1, 1);
  properties_["video-format"] = "h264";
  play(std::chrono::microseconds(1'200'000));
  // No pause comes first. The run is still credited to the old clip, but its end counters stay
  // empty, as the player may already be on the next file.
  diagnostics_.clipOpened("clip-b");
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return runs().size() == 1; }));
  EXPECT_EQ(field(runs()[0], "trigger"), LogValue("open"));
  EXPECT_EQ(field(runs()[0], "droppedFrames"), LogValue());
  EXPECT_TRUE(descriptions().empty());

  play(std::chrono::microseconds(1'000'000));
  bool disposed = false;
  await(diagnostics_.closeBefore([&]() -> QCoro::Task<void> {
    disposed = true;
    co_return;
  }));
  EXPECT_TRUE(disposed);
  // Not awaited separately: closeBefore finishes only after the disposal has run and the entry is
  // logged.
  ASSERT_EQ(runs().size(), 2u);
  EXPECT_EQ(field(runs()[1], "trigger"), LogValue("close"));
  EXPECT_EQ(field(runs()[1], "clip"), LogValue("clip-b"));
  const int readsBefore = reads_["frame-drop-count"];
  diagnostics_.playingChanged(true);
  await(diagnostics_.beforeSeek());
  diagnostics_.playingChanged(false);
  drainEvents();
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_EQ(reads_["frame-drop-count"], readsBefore);
}

}  // namespace
}  // namespace quorvane::desktop
