#include "desktop/features/video/session_video_playback_controls.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using session_video::SessionVideoMappingEntryKey;
using session_video::SessionVideoPlayheadSnapshot;
using session_video::SessionVideoRecordingTimeline;
using session_video::SessionVideoStagePhase;
using session_video::SessionVideoStageSnapshot;
using session_video::StageDuration;

StageDuration ms(std::int64_t value) { return std::chrono::milliseconds(value); }

TEST(PlaybackClockTest, MinutesBelowAnHourAndHoursFromOne) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "0:00"}, {247'999, "4:07"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {3'727'500, "1:02:07"},
               {-5'000, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(sessionVideoPlaybackClockText(ms(c.ms)), QString::fromLatin1(c.text));
}

struct Transport {
  ValueNotifier<SessionVideoStageSnapshot> stage;
  ValueNotifier<SessionVideoPlayheadSnapshot> playhead;
  std::vector<std::string> calls;
  std::unique_ptr<SessionVideoPlaybackControls> bar;

  explicit Transport(std::optional<SessionVideoRecordingTimeline> timeline = std::nullopt) {
    stage.set({.phase = SessionVideoStagePhase::ready});
    SessionVideoPlaybackControlsInputs in;
    in.stage = &stage;
    in.playhead = &playhead;
    in.play = [this] { calls.push_back("play"); };
    in.pause = [this] { calls.push_back("pause"); };
    in.seekFilePosition = [this](StageDuration d) {
      calls.push_back("seek " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
    };
    in.timeline = std::move(timeline);
    in.seekChapterPosition = [this](SessionVideoMappingEntryKey key, StageDuration d) {
      calls.push_back("chapter " + std::to_string(key.chapterIndex) + " " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
    };
    bar = std::make_unique<SessionVideoPlaybackControls>(std::move(in));
  }
  QSlider* scrubber() const { return bar->findChild<QSlider*>(QStringLiteral("session-video-scrubber")); }
  QToolButton* playPause() const { return bar->findChild<QToolButton*>(QStringLiteral("session-video-play-pause")); }
  QString clock() const { return bar->findChild<QLabel*>(QStringLiteral("session-video-clock"))->text(); }
};

SessionVideoMappingEntryKey chapter(std::int64_t index) { return {.clipKey = "rec", .chapterIndex = index}; }

TEST(PlaybackControlsTest, AnEmptyRecordingShowsZeroAndCannotBeScrubbed) {
  Transport t;
  EXPECT_EQ(t.clock(), QStringLiteral("0:00 / 0:00"));
  EXPECT_FALSE(t.scrubber()->isEnabled());
  t.playhead.set({.filePosition = ms(61'500), .fileDuration = ms(3'600'000)});
  EXPECT_EQ(t.clock(), QStringLiteral("1:01 / 1:00:00"));
  EXPECT_TRUE(t.scrubber()->isEnabled());
  EXPECT_EQ(t.scrubber()->value(), 61'500);
}

TEST(PlaybackControlsTest, PlayAndScrubFollowThePhaseAndAChapterTimelineKeepsTheScrubberInError) {
  const SessionVideoRecordingTimeline timeline({{chapter(1), ms(60'000)}, {chapter(2), ms(60'000)}});
  const struct {
    SessionVideoStagePhase phase;
    bool withTimeline;
    bool play;
    bool scrub;
  } cases[] = {
      {SessionVideoStagePhase::ready, false, true, true},
      {SessionVideoStagePhase::initializing, false, false, false},
      {SessionVideoStagePhase::error, false, false, false},
      {SessionVideoStagePhase::error, true, false, true},
  };
  for (const auto& c : cases) {
    Transport t(c.withTimeline ? std::optional(timeline) : std::nullopt);
    t.playhead.set({.filePosition = ms(1'000), .fileDuration = ms(60'000), .entryKey = chapter(1)});
    t.stage.set({.phase = c.phase});
    EXPECT_EQ(t.playPause()->isEnabled(), c.play);
    EXPECT_EQ(t.scrubber()->isEnabled(), c.scrub);
  }
  Transport t;
  t.playhead.set({.fileDuration = ms(10'000)});
  t.playPause()->click();
  t.stage.set({.phase = SessionVideoStagePhase::ready, .isPlaying = true});
  EXPECT_EQ(t.playPause()->toolTip(), QStringLiteral("Pause"));
  t.playPause()->click();
  EXPECT_EQ(t.calls, (std::vector<std::string>{"play", "pause"}));
  // A drag that started while ready keeps working when the stage leaves ready.
  t.bar->dragStart(2'000);
  t.stage.set({.phase = SessionVideoStagePhase::initializing});
  EXPECT_TRUE(t.scrubber()->isEnabled());
  t.bar->dragUpdate(3'000);
  t.bar->dragEnd();
  EXPECT_FALSE(t.scrubber()->isEnabled());
  EXPECT_EQ(t.calls.back(), "seek 3000");
}

TEST(PlaybackControlsTest, ACrossChapterScrubSeeksOnceOnReleaseAndAReturnSeeksAtOnce) {
  Transport t(SessionVideoRecordingTimeline({{chapter(1), ms(60'000)}, {chapter(2), ms(60'000)}, {chapter(3), ms(0)}}));
  t.playhead.set({.filePosition = ms(30'000), .fileDuration = ms(60'000), .entryKey = chapter(1)});
  EXPECT_EQ(t.clock(), QStringLiteral("0:30 / 3:00"));  // the unknown third chapter counts as the average
  t.bar->dragStart(30'000);
  t.bar->dragUpdate(40'000);             // same chapter: at once
  t.bar->dragUpdate(70'000);             // into chapter 2: held back
  t.bar->dragUpdate(95'000);
  EXPECT_EQ(t.clock(), QStringLiteral("1:35 / 3:00"));
  EXPECT_EQ(t.bar->pendingSeekMs(), 95'000);
  t.bar->dragEnd();
  EXPECT_EQ(t.calls, (std::vector<std::string>{"chapter 1 40000", "chapter 2 35000"}));

  t.calls.clear();
  t.bar->dragStart(30'000);
  t.bar->dragUpdate(130'000);            // chapter 3: held back
  t.bar->dragUpdate(10'000);             // back into the playing chapter: at once, the held one forgotten
  EXPECT_EQ(t.bar->pendingSeekMs(), std::nullopt);
  t.bar->dragEnd();
  EXPECT_EQ(t.calls, (std::vector<std::string>{"chapter 1 10000"}));
}

// The bar's x for `ms` of a 60 s clip, from the style's own groove.
int scrubberXFor(QSlider* slider, std::int64_t ms) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const int span = groove.width() - handle.width();
  return groove.x() + handle.width() / 2 +
         static_cast<int>(span * static_cast<double>(ms) / static_cast<double>(slider->maximum()));
}

TEST(PlaybackControlsTest, AClickOnTheBarSeeksToTheClickedPlaceAndAPressOnTheHandleDoesNotSeek) {
  Transport t;
  t.playhead.set({.filePosition = ms(6'000), .fileDuration = ms(60'000)});
  t.bar->resize(600, 40);
  t.bar->show();
  testing::drainEvents();
  auto* slider = t.scrubber();
  const int y = slider->height() / 2;
  // Not one page step from 6 s: the place under the pointer, about 45 s.
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(scrubberXFor(slider, 45'000), y));
  ASSERT_EQ(t.calls.size(), 1u);
  const auto sought = std::stoll(t.calls.front().substr(5));
  EXPECT_NEAR(static_cast<double>(sought), 45'000, 1'500) << t.calls.front();

  // Pressing the handle where it already stands starts a drag and seeks nothing until it moves.
  t.calls.clear();
  t.playhead.set({.filePosition = ms(sought), .fileDuration = ms(60'000)});
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(scrubberXFor(slider, sought), y));
  EXPECT_TRUE(t.calls.empty()) << t.calls.front();
}

}  // namespace
}  // namespace quorvane::desktop
