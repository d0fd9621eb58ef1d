/*
 * Checks how an export clip becomes a list of overlay frames and the timeline around it: frame
 * times, pre-roll, intro stamps, file name, audio windows and corner names. Most tests call the
 * builder's static steps directly with a frame source over generated brake rows. The
 * TimelineBuildTest tests run buildAsync as a whole, with the frame work done by a worker or by a
 * replacement passed to the constructor. Telemetry time and video time are both in milliseconds
 * and differ by the clip's offset, which is why expected lists are written in video time.
 */
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/export_footage.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;
using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using Builder = SessionVideoOverlayTimelineBuilder;

// No caption is set for brake, so tests that read brake cells look at the value part alone.
SessionVideoOverlayLabels labels() {
  SessionVideoOverlayLabels labels;
  labels.speed = "SPEED";
  labels.lap = "LAP";
  labels.lapTime = "TIME";
  labels.telemetry = "INPUTS";
  labels.heartRateShort = "HR";
  labels.dateLocaleName = "en_US";
  return labels;
}

// OBD rows every 100 ms to `untilMs` with a brake reading, and heart-rate samples as given.
playback::SessionPlaybackData::Ptr playbackData(std::int64_t untilMs, std::vector<session_video::SessionVideoSegment> segments = {},
                                      std::vector<std::pair<std::int64_t, std::int64_t>> heartRates = {}) {
  std::vector<samples::TelemetrySampleFields> rows;
  for (std::int64_t t = 0; t <= untilMs; t += 100) {
    // The brake is a sawtooth: 0, 10, up to 90 percent within each second, then back to 0.
    // Neighbouring rows differ, so a value held too long or taken from the wrong row shows up.
    rows.push_back({.elapsedMs = t, .brakePositionPercent = static_cast<double>(t % 1'000) / 10.0});
  }
  std::vector<samples::SessionHeartRateSample> beats;
  for (const auto& [t, bpm] : heartRates) beats.emplace_back(samples::HeartRateSampleFields{.elapsedMs = t, .heartRateBpm = bpm});
  playback::SessionPlaybackData::Inputs inputs;
  inputs.obdSamples = testing::obdTableOf(rows);
  // With no samples given the input is left unset, which makes a session that has no heart rate.
  if (!beats.empty()) inputs.heartRateSamples = samples::StoredSampleList<samples::SessionHeartRateSample>::of(std::move(beats));
  inputs.videoSegments = std::move(segments);
  inputs.speedUnit = SpeedUnit::kph;
  return playback::SessionPlaybackData::make(std::move(inputs));
}

// The empty summary and default target leave the source with no laps and no window, so frames
// depend on the samples alone.
SessionVideoOverlayFrameSource sourceOf(const playback::SessionPlaybackData::Ptr& data) {
  return SessionVideoOverlayFrameSource(labels(), data, SessionRecordingSummary{}, SessionVideoOverlayTarget{});
}

std::vector<std::int64_t> videoTimes(const OverlayFrameList& frames) {
  std::vector<std::int64_t> times;
  for (const auto& frame : frames) times.push_back(frame.videoMs);
  return times;
}

// The upper bound is left out, so grid(0, 1'000) runs 0, 33, up to 990. Tests append the closing
// frame themselves where they expect one.
std::vector<std::int64_t> grid(std::int64_t from, std::int64_t below, std::int64_t step = 33) {
  std::vector<std::int64_t> times;
  for (std::int64_t t = from; t < below; t += step) times.push_back(t);
  return times;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SessionVideoOverlayTimelineBuilderTest, OneFramePer33MsEndingAtTheWindowsEnd) {
  auto source = sourceOf(playbackData(10'000));
  const auto clipOf = [](std::int64_t start, std::int64_t end, std::int64_t offset) {
    video_export::VideoExportClip clip;
    clip.telemetryStartMs = start;
    clip.telemetryEndMs = end;
    clip.offsetMs = offset;
    return clip;
  };
  video_export::VideoExportClip spliced;
  // Each piece is its telemetry start, its telemetry end and the video time it begins at. The
  // second starts at 1'000 because the first is 1'000 ms long, and together they make the 1'500 ms
  // below.
  spliced.stitchedSegments = {{2'000, 3'000, 0}, {6'000, 6'500, 1'000}};
  spliced.stitchedLapDurationMs = 1'500;
  struct Case {
    const char* what;
    video_export::VideoExportClip clip;
    std::vector<std::int64_t> videoMs;
  };
  // Frames step by 33 ms from the window's start and one more is put exactly at its end. With an
  // offset of -500 the frames before video time 0 go, and the first kept is telemetry 528, shown
  // at 28. In the splice the step restarts with the second piece at 1'000, so that time appears
  // once and the closing frame comes only at 1'500.
  const Case cases[] = {
      {"a window of zero length", clipOf(5'000, 5'000, 0), {5'000}},
      {"a window that is not a multiple of 33 ms", clipOf(0, 1'000, 0), joined(grid(0, 1'000), {1'000})},
      {"frames before the video are left out", clipOf(0, 1'000, -500), joined(grid(28, 500), {500})},
      {"a window wholly before its video", clipOf(0, 1'000, -5'000), {}},
      {"a two-window splice", spliced, joined(joined(grid(0, 1'000), grid(1'000, 1'500)), {1'500})},
  };
  for (const auto& c : cases) EXPECT_EQ(videoTimes(Builder::overlayFramesFor(c.clip, source)), c.videoMs) << c.what;
}

// The value part of a labelled metric ("LABEL\x1fvalue").
std::string valueOf(const std::string& text) { return text.substr(text.find('\x1f') + 1); }

TEST(SessionVideoOverlayTimelineBuilderTest, FootagePastTheRecordedDataShowsNoReadingsAndNoHeldLastValues) {
  // Brake and heart rate recorded to 10 s; the whole-video clip's footage runs on to 27 s.
  auto source = sourceOf(playbackData(10'000, {}, {{0, 120}, {9'900, 150}, {10'000, 151}}));
  // Without an end of its own the clip may run on over the footage, which lasts until 27'000; with
  // one it stops there.
  const auto clipOf = [](std::int64_t end, std::optional<std::int64_t> clipEnd) {
    video_export::VideoExportClip clip;
    clip.telemetryStartMs = 9'000;
    clip.telemetryEndMs = end;
    clip.clipEndMs = clipEnd;
    clip.sourceVideoEndMs = 27'000;
    return clip;
  };
  struct Case {
    const char* what;
    video_export::VideoExportClip clip;
    std::int64_t lastVideoMs;
  };
  // The empty frame comes one 33 ms step after the closing one: 10'000 + 33 and 12'000 + 33. It is
  // enough for the rest of the footage, as a frame holds until the next.
  const Case cases[] = {
      {"the clip ends with the data: one empty frame after it holds for the rest", clipOf(10'000, std::nullopt),
       10'033},
      {"the session outlasts its data: the frames past it are empty", clipOf(12'000, std::nullopt), 12'033},
      {"a clip with an end of its own has no tail", clipOf(10'000, 10'000), 10'000},
  };
  for (const auto& c : cases) {
    const auto frames = Builder::overlayFramesFor(c.clip, source);
    // back() on an empty list is undefined, so the test must stop here if there are no frames.
    ASSERT_FALSE(frames.empty()) << c.what;
    EXPECT_EQ(frames.back().videoMs, c.lastVideoMs) << c.what;
    for (const auto& frame : frames) {
      // No offset: a frame's video time is its telemetry time.
      if (frame.videoMs <= 10'000) {
        // The bound is inclusive: the frame at 10'000 still shows the last reading, which was
        // recorded at that very time.
        EXPECT_NE(valueOf(frame.brake), "--") << c.what << " at " << frame.videoMs;
        EXPECT_TRUE(frame.heartRateBpm.has_value()) << c.what << " at " << frame.videoMs;
      } else {
        EXPECT_EQ(valueOf(frame.brake), "--") << c.what << " at " << frame.videoMs;
        EXPECT_EQ(frame.heartRateBpm, std::nullopt) << c.what << " at " << frame.videoMs;
        EXPECT_EQ(frame.brakePercent, std::nullopt) << c.what << " at " << frame.videoMs;
        // The heart-rate cell itself must remain, with dashes, because the session does have
        // heart-rate samples. A session with none has no such cell.
        ASSERT_TRUE(frame.heartRate.has_value());
        EXPECT_EQ(valueOf(*frame.heartRate), "--") << c.what << " at " << frame.videoMs;
      }
    }
  }
}

TEST(SessionVideoOverlayTimelineBuilderTest, IntroWindowStampsExportElapsedTime) {
  OverlayFrameList frames;
  for (const std::int64_t videoMs : {500, 1'000, 3'000, 5'999, 6'000, 9'000}) frames.push_back({.videoMs = videoMs});
  SessionVideoLayoutDocument plain;
  // Without an intro widget the frames come back unchanged, with no stamps.
  EXPECT_EQ(Builder::framesWithExportElapsed(frames, 1'000, plain), frames);

  SessionVideoLayoutWidget intro;
  intro.type = OverlayWidgetType::introTitle;
  intro.introTitleConfig.durationSeconds = 5;
  SessionVideoLayoutDocument withIntro;
  withIntro.widgets = {intro};
  std::vector<std::optional<std::int64_t>> stamped;
  for (const auto& frame : Builder::framesWithExportElapsed(frames, 1'000, withIntro)) stamped.push_back(frame.exportElapsedMs);
  // Stamps count from the clip start at 1'000. The frame at 500 lies before it and is held at 0
  // rather than going negative; 5'999 gives 4'999; and 6'000, exactly 5 s in, is already past the
  // intro and gets no stamp.
  const std::vector<std::optional<std::int64_t>> expected{0, 0, 2'000, 4'999, std::nullopt, std::nullopt};
  EXPECT_EQ(stamped, expected);
}

TEST(SessionVideoOverlayTimelineBuilderTest, PreRollReachesBackBeforeTheFirstFrame) {
  auto source = sourceOf(playbackData(12'000, {}, {{0, 120}, {100, 120}, {8'000, 121}}));
  // This stands in for the mapping from telemetry to video time. Run-up points land at negative
  // video times, 5'900 at -4'100, and the loop adds the 10'000 back.
  const auto runUp = [](std::int64_t t) { return t - 10'000; };
  struct Case {
    std::int64_t firstTelemetryMs;
    std::vector<std::int64_t> inputTimes;
  };
  // At 0 there is nothing earlier to draw. At 2'050 the run-up starts with the recording and ends
  // at 2'000, the last 100 ms step before the frame. At 10'000 it reaches back to 5'900 and stops
  // at 9'900, leaving 10'000 to the first frame itself.
  const Case cases[] = {{0, {}}, {2'050, grid(0, 2'001, 100)}, {10'000, grid(5'900, 10'000, 100)}};
  for (const auto& c : cases) {
    const auto preRoll = Builder::preRollFor(c.firstTelemetryMs, source, runUp);
    std::vector<std::int64_t> times;
    for (const auto& point : preRoll.inputs) times.push_back(point.videoMs + 10'000);
    EXPECT_EQ(times, c.inputTimes) << c.firstTelemetryMs;
  }
  std::vector<std::int64_t> beats;
  for (const auto& point : Builder::preRollFor(10'000, source, runUp).heartRate) beats.push_back(point.heartRateBpm);
  // Three samples give two points, as 120 appears once. That reading is at least 9.9 s before the
  // first frame, so the heart-rate run-up reaches further back than the input one.
  EXPECT_EQ(beats, (std::vector<std::int64_t>{120, 121}));

  // Without throttle or brake readings there is no input pre-roll.
  auto bare = sourceOf(playback::SessionPlaybackData::make({}));
  EXPECT_TRUE(Builder::preRollFor(10'000, bare, runUp).inputs.empty());
}

// Gives each test its own recording backend, so that errors reported during a build can be
// counted.
class TimelineBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Observability is global to the process; the reset before installing the backend drops
    // whatever an earlier test left there, and the one in TearDown keeps this backend from
    // receiving reports of later tests.
    AppObservability::resetForTesting();
    AppObservability::setBackend(backend_);
  }
  void TearDown() override { AppObservability::resetForTesting(); }

  static SessionVideoExportBuildRequest request(SessionVideoExportTarget target) {
    SessionRecordingSummary summary;
    // The spaces, the # and the / are there to exercise the clean-up of the output file name.
    summary.id = "  Track day #3 / run 2 ";
    summary.localKey = "local-7";
    summary.startedAt = DateTime::fromEpochMicroseconds(1'700'000'000'000'000, true);
    summary.stoppedAt = summary.startedAt.plusMilliseconds(60'000);
    // The bounds agree with those in lap1(), so a target from there names a lap the session really
    // has. Both lie within the 60 s of generated rows.
    summary.laps = {SessionLapSummary{.number = 1, .startedAtMs = 10'000, .endedAtMs = 40'000, .durationMs = 30'000}};
    SessionVideoLayoutDocument layout;
    layout.mainCameraSourceId = "gopro";
    return {.labels = labels(),
            .layoutMap = {},
            .layout = layout,
            .data = playbackData(60'000, testing::recordingOf("G1", 5'000, 30'000, 2)),
            .summary = summary,
            .target = std::move(target)};
  }

  std::shared_ptr<testing::RecordingBackend> backend_ = std::make_shared<testing::RecordingBackend>();
};

SessionVideoExportTarget lap1() {
  return {.type = SessionVideoExportTargetType::lap,
          .lapNumber = 1,
          .lapStartedAtMs = 10'000,
          .lapEndedAtMs = 40'000,
          .lapDurationMs = 30'000};
}

// A worker that fails must cost nothing but an error report: the builder computes the frames
// itself and the outcome is the same.
TEST_F(TimelineBuildTest, WorkerAndInlineFallbackGiveTheSameFrames) {
  testing::ScopedAppLogging logging;
  const auto onWorker = testing::await(Builder().buildAsync(request(lap1())));
  EXPECT_TRUE(backend_->errors.empty());

  const Builder failing([](OverlayFrameWorkerInputs) -> QCoro::Task<OverlayFrameList> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of arriving through the awaited task.
    throw std::runtime_error("worker down");
    co_return OverlayFrameList{};
  });
  const auto inline_ = testing::await(failing.buildAsync(request(lap1())));
  // The failure is reported once even though the build succeeds.
  ASSERT_EQ(backend_->errors.size(), 1u);

  EXPECT_EQ(onWorker.frameList(), inline_.frameList());
  const auto& frames = onWorker.frameList();
  ASSERT_FALSE(frames.empty());
  // The clip has 4 s on either side of the lap: 10'000 - 4'000 and 40'000 + 4'000.
  EXPECT_EQ(frames.front().telemetryMs, 6'000);
  EXPECT_EQ(frames.back().telemetryMs, 44'000);
  EXPECT_EQ(frames.front().videoMs, onWorker.clipStartMs);
  // Outer spaces are trimmed and a run of unsuitable characters becomes a single underscore, so "
  // / " gives one and not three.
  EXPECT_EQ(onWorker.outputFileName, "quorvane-Track_day_3_run_2-lap-1.mp4");
  EXPECT_EQ(onWorker.clipStartMs, 6'000);
  EXPECT_EQ(onWorker.clipEndMs, 44'000);
  ASSERT_EQ(onWorker.primaryVideoSources.size(), 2u);
  EXPECT_EQ(onWorker.primaryVideoSources[1].path, "/footage/G1-2.mp4");
  ASSERT_EQ(onWorker.audioWindows.size(), 1u);
  // The last figure is a length, not an end: 44'000 - 6'000 = 38'000. The window is keyed by the
  // session's local key, not by its id.
  EXPECT_EQ(onWorker.audioWindows[0], (SessionVideoAudioWindow{"local-7", 6'000, 38'000}));
  EXPECT_EQ(onWorker.inputTelemetryLabel, "INPUTS");
  EXPECT_FALSE(onWorker.inputPreRoll.empty());

  const auto built = logging.recordsOf("video_export", "overlay timeline built");
  // One record for each build, the fallback included.
  ASSERT_EQ(built.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *built.front().fields) keys.push_back(key);
  // The order of the leading fields is fixed here. Of the later ones the test looks at frameCount
  // alone, by name.
  const std::vector<std::string> firstKeys{"target", "timedLapsOnly", "lapNumber", "lapRangeFirst", "lapRangeLast",
                                           "lapStartedAtMs", "telemetryStartMs", "telemetryEndMs"};
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8), firstKeys);
  EXPECT_EQ(built.front().fields->find("frameCount")->toText(), std::to_string(frames.size()));
}

TEST_F(TimelineBuildTest, TargetThatCannotBeFilmedFailsBeforeAnyWorkerStarts) {
  // Atomic, so the count holds on whichever thread the callback runs.
  std::atomic<int> started = 0;
  const Builder counting([&](OverlayFrameWorkerInputs) -> QCoro::Task<OverlayFrameList> {
    ++started;
    co_return OverlayFrameList{};
  });
  auto target = lap1();
  // The lap now ends at 70'000, beyond the end of the two recorded files, so it cannot be filmed
  // completely.
  target.lapStartedAtMs = 50'000;
  target.lapEndedAtMs = 70'000;
  try {
    testing::await(counting.buildAsync(request(target)));
    // Records the failure and carries on, so the checks after the try block still run.
    ADD_FAILURE() << "built";
  } catch (const SessionVideoExportFailure& failure) {
    EXPECT_EQ(failure.reason(), SessionVideoExportFailureReason::lapVideoUnavailable);
  }
  EXPECT_EQ(started, 0);
  const auto r = request(target);
  // The same verdict can be had without starting a build, and an empty result means that the
  // target can be filmed.
  EXPECT_EQ(Builder::failureReasonForTarget("gopro", *r.data, r.summary, target),
            SessionVideoExportFailureReason::lapVideoUnavailable);
  EXPECT_EQ(Builder::failureReasonForTarget("gopro", *r.data, r.summary, lap1()), std::nullopt);
}

TEST(SessionVideoOverlayTimelineBuilderTest, CoverageOfATelemetryWindow) {
  const auto segments = testing::recordingOf("G1", 5'000, 30'000, 2);
  struct Case {
    const char* what;
    std::vector<session_video::SessionVideoSegment> segments;
    std::int64_t start, end;
    bool covered;
  };
  // A window of no length counts as not covered even where there is footage, and partial cover is
  // not enough: the one ending at 70'000 fails although it begins inside the recording.
  const Case cases[] = {
      {"no segments", {}, 10'000, 20'000, false},
      {"start at the end", segments, 20'000, 20'000, false},
      {"inside the recording", segments, 10'000, 60'000, true},
      {"past its end", segments, 10'000, 70'000, false},
  };
  for (const auto& c : cases) {
    // The window's end is passed before its start, the reverse of the order in Case.
    EXPECT_EQ(Builder::coversTelemetryWindow(0, c.end, c.start, std::nullopt, std::nullopt, c.segments, 0), c.covered)
        << c.what;
  }
}

TEST(SessionVideoOverlayTimelineBuilderTest, BackgroundMirrorAndCornerWidget) {
  auto mirrored = testing::recordingOf("G1", 0, 1'000, 1);
  mirrored[0].mirrorImage = true;
  SessionVideoLayoutDocument layout;
  // The two mirror settings cancel out: the result is true when exactly one of the layout and the
  // footage is mirrored. The four checks go through each combination.
  EXPECT_TRUE(Builder::layoutOwnBackgroundMirror(layout, mirrored));
  EXPECT_FALSE(Builder::layoutOwnBackgroundMirror(layout, {}));
  layout.mainCameraMirrorImage = true;
  EXPECT_FALSE(Builder::layoutOwnBackgroundMirror(layout, mirrored));
  EXPECT_TRUE(Builder::layoutOwnBackgroundMirror(layout, {}));

  SessionVideoLayoutWidget corner;
  corner.type = OverlayWidgetType::currentCorner;
  // Having the widget in the layout is not enough, since a hidden one does not count as shown.
  corner.visible = false;
  layout.widgets = {corner};
  EXPECT_FALSE(Builder::layoutShowsCurrentCorner(layout));
  layout.widgets[0].visible = true;
  EXPECT_TRUE(Builder::layoutShowsCurrentCorner(layout));
}

// The runtime catalogue holds one layout whose right-hander "Hairpin" lies at (47.0, 8.5); the catalogue is
// put back as it was after the test.
TEST(SessionVideoOverlayTimelineBuilderTest, ChaseMarkersTakeTheCatalogueCornerNamesOfTheSessionsLayout) {
  const auto catalog = RuntimeTrackCatalog::shared();
  // replaceTracks swaps the whole list, so the tracks already there have to be fetched first.
  const auto before = catalog->tracks();
  auto track = std::make_shared<TestTrack>();
  track->id = "ring";
  track->name = "Ring";
  track->layoutId = "full";
  TrackNamedCorner hairpin;
  hairpin.name = "Hairpin";
  hairpin.direction = "right";
  hairpin.latitude = 47.0;
  hairpin.longitude = 8.5;
  track->namedCorners = {hairpin};
  catalog->replaceTracks({track});

  // The longitude is the same for each marker, so distance from the corner depends on latitude
  // alone. A turnSign of 1 matches the direction "right", and -1 is the opposite turn.
  const auto marker = [](double latitude, double turnSign) {
    corners::CornerSpeedMarker m;
    m.latitude = latitude;
    m.longitude = 8.5;
    m.turnSign = turnSign;
    m.elapsedMs = 5'000;
    return m;
  };
  // At the corner, 0.01° (about 1 km) away, and at the corner but turning the other way.
  const std::vector<corners::CornerSpeedMarker> markers{marker(47.0, 1), marker(47.01, 1), marker(47.0, -1)};
  struct Case {
    const char* what;
    std::string trackId;
    std::optional<std::string> layoutId;
    std::vector<std::optional<std::string>> names;
  };
  // The second case keeps the layout id "full" and changes the track, so a layout id that matches
  // on its own must not bring in names.
  const Case cases[] = {
      {"the catalogued layout", "ring", "full", {"Hairpin", std::nullopt, std::nullopt}},
      {"another track", "bay", "full", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SessionRecordingSummary summary;
    summary.trackId = c.trackId;
    summary.layoutId = c.layoutId;
    const auto named = testing::await(Builder::labelExportCornerMarkers(summary, markers));
    ASSERT_EQ(named.size(), markers.size()) << c.what;
    for (std::size_t i = 0; i < named.size(); ++i) {
      // Markers come back in the order given. One that matches no corner is kept without a name,
      // and positions are not moved to the catalogued corner.
      EXPECT_EQ(named[i].name, c.names[i]) << c.what << " marker " << i;
      EXPECT_EQ(named[i].latitude, markers[i].latitude) << c.what;
    }
  }
  // No markers and a summary without a track give an empty list, not an error.
  EXPECT_TRUE(testing::await(Builder::labelExportCornerMarkers(SessionRecordingSummary{}, {})).empty());
  catalog->replaceTracks(before);
}

}  // namespace
}  // namespace quorvane::video_overlay
