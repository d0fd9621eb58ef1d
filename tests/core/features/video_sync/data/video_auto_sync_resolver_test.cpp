/*
 * Tests how the resolver runs its sync methods in the order chirp, GoPro GPS, RPM, and which
 * result it applies. Each test builds a request with loaders, anchors and a mode, awaits the run,
 * then checks the outcomes, the listener calls and the log records. The first fixture names clips
 * that do not exist, so its results come from the request and the fake GPS data. The second
 * fixture generates a clip with slates at known positions and decodes it. Log records and call
 * counters pile up within a test, so the order of checks matters.
 */
#include "core/features/video_sync/data/video_auto_sync_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/features/video_sync/data/reusing_video_audio_extractor.h"
#include "tests/support/ffmpeg_clip_audio.h"
#include "tests/support/gopro_gps_loop.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/sync_slate_audio.h"

namespace quorvane::video_sync {
namespace {

using quorvane::testing::await;
using M = VideoAutoSyncMethod;
using Reason = VideoAutoSyncUnavailableReason;

const DateTime kSessionStart = DateTime::fromEpochMilliseconds(1'760'000'000'000, true);

SessionAudioSlate slateAt(std::string kind, std::int64_t sessionMs) {
  return {std::move(kind), kSessionStart.plusMilliseconds(sessionMs)};
}

SessionRecordingSummary sessionWith(std::vector<SessionAudioSlate> slates) {
  SessionRecordingSummary session;
  session.id = "session-1";
  session.startedAt = kSessionStart;
  session.audioSlates = std::move(slates);
  return session;
}

// Clip audio decoded with the ffmpeg command line; answers nothing for files it cannot read. Counts decodes.
class FfmpegClipAudio final : public VideoAudioExtractor {
 public:
  // The path is taken by value, so the coroutine owns its copy however long the task runs.
  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) override {
    // Counted before the file check, so a count of 0 means that no audio was asked for at all, not
    // merely that nothing could be read.
    ++decodes;
    if (!std::filesystem::exists(path)) co_return std::nullopt;
    // A negative start is moved to 0 while the duration stays as asked: -3,000 for 14,000 ms reads
    // 0 to 14,000. The window returned below must carry the same clamped start, or positions found
    // in it would be shifted.
    auto samples =
        quorvane::testing::decodeMonoStretchOfWholeFile(path, std::max<std::int64_t>(startMs, 0), durationMs, rate);
    if (samples.empty()) co_return std::nullopt;
    co_return VideoAudioWindow{std::move(samples), rate, std::max<std::int64_t>(startMs, 0)};
  }
  int decodes = 0;
};

// The session's GPS: the loop of the camera's track, each fix delivered `lagMs` late.
VideoAutoSyncRequest::GpsLoader loopGps(std::int64_t lagMs) {
  // The coroutine reads lagMs through the lambda object, so the loader has to outlive the task it
  // returned.
  return [lagMs]() -> QCoro::Task<samples::GpsSampleListPtr> {
    co_return samples::StoredSampleList<samples::SessionGpsSample>::of(
        quorvane::testing::sessionLoop(kSessionStart, lagMs));
  };
}

// A GoPro GPS detector reading a camera track of the loop that started 7 s into the session.
std::shared_ptr<const GoProGpsSyncDetector> goProLoopAtSevenSeconds() {
  // The track reader ignores the path, so a test may name a clip that does not exist.
  return std::make_shared<GoProGpsSyncDetector>(
      [](const std::string&) { return quorvane::testing::cameraLoop(7'000, kSessionStart); });
}

// Offset, confidence and the found and applied flags keep their defaults; a method that ran
// without a match differs by having ran set and no reason.
VideoAutoSyncMethodOutcome unavailable(M method, Reason reason) {
  return {.method = method, .ran = false, .unavailableReason = reason};
}

// Every call of onMethod, "<method>" for a start and "<method>:done" for an outcome.
struct MethodCalls {
  std::vector<std::string> seen;
  VideoAutoSyncRequest::OnMethod listener() {
    // The listener holds a pointer to this object, which must therefore stay in place until the
    // run has ended.
    return [this](M method, const std::optional<VideoAutoSyncMethodOutcome>& outcome) {
      seen.push_back(std::string(videoAutoSyncMethodName(method)) + (outcome ? ":done" : ""));
    };
  }
};

// An empty list makes the RPM method report noEngineRevs when it gets as far as loading. Pass a
// counter to prove whether the loader was reached; it must outlive the request.
VideoAutoSyncRequest::ObdLoader noEngineSamples(int* calls = nullptr) {
  return [calls]() -> QCoro::Task<std::vector<samples::SessionTelemetrySample>> {
    if (calls != nullptr) ++*calls;
    co_return std::vector<samples::SessionTelemetrySample>{};
  };
}

class VideoAutoSyncResolverTest : public ::testing::Test {
 protected:
  // At Trace no record is held back by its level, so the record counts in the tests do not depend
  // on the default verbosity.
  void SetUp() override { await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace)); }
  std::vector<DiagnosticLogEntry> records(std::string_view message) { return logging_.recordsOf("audio_slate", message); }

  static ClipGpsFacts clipGps(bool has) {
    // The first function says whether the clip holds GPS; the second answers with no time for
    // every clip.
    return {[has](const std::string&) { return has; }, [](const std::string&) { return std::optional<DateTime>(); }};
  }
  VideoAutoSyncBreakdown resolve(const VideoAutoSyncResolver& resolver, VideoAutoSyncRequest request) {
    return await(resolver.resolveDetailed({}, std::move(request)));
  }

  std::shared_ptr<FfmpegClipAudio> host_ = std::make_shared<FfmpegClipAudio>();
  // Members are initialised in the order they are declared, so host_ has to stay above this one.
  std::shared_ptr<const SlateSyncDetector> slates_ =
      std::make_shared<SlateSyncDetector>(std::make_shared<ReusingVideoAudioExtractor>(host_));
  std::shared_ptr<const GoProGpsSyncDetector> gopro_ = std::make_shared<GoProGpsSyncDetector>();
  quorvane::testing::ScopedAppLogging logging_;
};

TEST_F(VideoAutoSyncResolverTest, MethodsThatCannotRunSayWhy) {
  const auto twoSlates = sessionWith({slateAt("start", 15'000), slateAt("stop", 75'000)});
  const auto noGps = [](int* calls) -> VideoAutoSyncRequest::GpsLoader {
    return [calls]() -> QCoro::Task<samples::GpsSampleListPtr> {
      ++*calls;
      co_return samples::StoredSampleList<samples::SessionGpsSample>::of({});
    };
  };
  // The loaders in the table point at this counter, so it is declared before them and reset for
  // each case. The field of the same name in Case is the expected count.
  int gpsLoads = 0;
  struct Case {
    const char* name;
    bool slateDetector;
    bool clipHasGps;
    VideoAutoSyncRequest request;
    std::vector<VideoAutoSyncMethodOutcome> outcomes;
    int gpsLoads;
  };
  // The GPS method checks before it loads: a clip without GPS leaves the loader uncalled, while a
  // clip with GPS calls it once and finds an empty list. The last case has no loader and reports
  // noSessionGps although the clip has no GPS either, so the missing loader is noticed first.
  const Case cases[] = {
      {"no slate detector, clip without GPS",
       false, false,
       {.clipDurationMs = 60'000, .clipPath = "/v/none.MP4", .anchor = kSessionStart, .loadObdSamples = noEngineSamples(),
        .session = twoSlates, .loadGpsSamples = noGps(&gpsLoads)},
       {unavailable(M::chirp, Reason::unsupported), unavailable(M::goproGps, Reason::noEmbeddedGps),
        unavailable(M::rpm, Reason::unsupported)},
       0},
      {"neither anchor nor length; clip with GPS but no session GPS",
       true, true,
       {.clipPath = "/v/none.MP4", .loadObdSamples = noEngineSamples(), .session = twoSlates,
        .loadGpsSamples = noGps(&gpsLoads)},
       {unavailable(M::chirp, Reason::noAnchor), unavailable(M::goproGps, Reason::noSessionGps),
        unavailable(M::rpm, Reason::noAnchor)},
       1},
      {"no slates, no GPS loader, no engine samples",
       true, false,
       {.clipDurationMs = 60'000, .clipPath = "/v/none.MP4", .anchor = kSessionStart, .loadObdSamples = noEngineSamples(),
        .session = sessionWith({})},
       {unavailable(M::chirp, Reason::noSlates), unavailable(M::goproGps, Reason::noSessionGps),
        unavailable(M::rpm, Reason::noEngineRevs)},
       0},
  };
  for (const auto& c : cases) {
    gpsLoads = 0;
    VideoAutoSyncResolver resolver(c.slateDetector ? slates_ : nullptr, gopro_, clipGps(c.clipHasGps));
    // The RPM detector exists just when a slate detector was passed in, which is why both methods
    // are unsupported in the first case.
    EXPECT_EQ(resolver.hasRpmDetector(), c.slateDetector) << c.name;
    EXPECT_EQ(resolver.rpmSyncDetector() != nullptr, c.slateDetector) << c.name;
    const auto breakdown = resolve(resolver, c.request);
    EXPECT_EQ(breakdown.outcomes, c.outcomes) << c.name;
    EXPECT_FALSE(breakdown.applied.has_value()) << c.name;
    EXPECT_EQ(gpsLoads, c.gpsLoads) << c.name;
  }
  EXPECT_EQ(records("Chirp tier skipped: no wall-clock anchor and clip duration is unavailable").size(), 1u);
  EXPECT_EQ(records("RPM tier skipped: no wall-clock anchor and clip duration is unavailable").size(), 1u);
  // These records cover all three cases. Two cases end in noSessionGps but one such record is
  // expected, so one of them logs nothing under this message.
  const auto skipped = records("GoPro GPS tier skipped");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(*skipped[0].fields->find("reason")->asString(), "noEmbeddedGps");
  EXPECT_EQ(*skipped[1].fields->find("reason")->asString(), "noSessionGps");
}

TEST_F(VideoAutoSyncResolverTest, SkippedMethodsLeaveNoTraceAndFailedTiersLetTheCascadeGoOn) {
  VideoAutoSyncResolver resolver(slates_, gopro_, clipGps(true));
  MethodCalls calls;
  int engineLoads = 0;
  // A skipped method differs from an unavailable one: it gets no outcome and no listener call, and
  // its loader is not touched. GPS is still tried and reports the missing loader.
  const auto onlyGps = resolve(resolver, {.clipDurationMs = 60'000,
                                          .clipPath = "/v/none.MP4",
                                          .anchor = kSessionStart,
                                          .loadObdSamples = noEngineSamples(&engineLoads),
                                          .onMethod = calls.listener(),
                                          .session = sessionWith({slateAt("start", 1'000)}),
                                          .skippedMethods = {M::chirp, M::rpm}});
  EXPECT_EQ(onlyGps.outcomes, (std::vector{unavailable(M::goproGps, Reason::noSessionGps)}));
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"goproGps", "goproGps:done"}));
  EXPECT_EQ(engineLoads, 0);
  const auto leaves = records("Auto-sync run leaves methods out");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(*leaves[0].fields->find("skipped")->asString(), "chirp,rpm");

  // The GPS and engine loaders fail: both tiers count as run without a result, each with its warning.
  calls.seen.clear();
  const auto failing = resolve(
      resolver, {.clipDurationMs = 60'000,
                 .clipPath = "/v/none.MP4",
                 .anchor = kSessionStart,
                 .loadObdSamples = []() -> QCoro::Task<std::vector<samples::SessionTelemetrySample>> {
                   // The co_return after the throw is never reached, but it makes the lambda a
                   // coroutine. The exception then surfaces when the task is awaited, not at the
                   // call that creates it.
                   throw std::runtime_error("engine table unreadable");
                   co_return std::vector<samples::SessionTelemetrySample>{};
                 },
                 .onMethod = calls.listener(),
                 .session = sessionWith({}),
                 .loadGpsSamples = []() -> QCoro::Task<samples::GpsSampleListPtr> {
                   throw std::runtime_error("GPS table unreadable");
                   co_return samples::GpsSampleListPtr{};
                 }});
  // A loader that throws still leaves ran set, with no reason, unlike the chirp method, which had
  // no slates and did not start.
  EXPECT_EQ(failing.outcomes, (std::vector<VideoAutoSyncMethodOutcome>{
                                  unavailable(M::chirp, Reason::noSlates),
                                  {.method = M::goproGps, .ran = true},
                                  {.method = M::rpm, .ran = true}}));
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"chirp", "chirp:done", "goproGps", "goproGps:done", "rpm", "rpm:done"}));
  const auto gpsFailed = records("GoPro GPS tier failed; continuing the auto-sync cascade");
  ASSERT_EQ(gpsFailed.size(), 1u);
  EXPECT_EQ(*gpsFailed[0].fields->find("error")->asString(), "GPS table unreadable");
  EXPECT_EQ(records("RPM tier failed; continuing the auto-sync cascade").size(), 1u);
  const auto summary = records("Auto-sync cascade found no match");
  // The first run of this test logged a summary too, so the failing run is the second record. Its
  // list names the methods that ran and leaves out chirp.
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(*summary[1].fields->find("methodsRun")->asString(), "goproGps,rpm");
}

TEST_F(VideoAutoSyncResolverTest, AHighGpsMatchAppliesWithTheDeliveryLagAndEndsAnAutomaticRun) {
  VideoAutoSyncResolver resolver(slates_, goProLoopAtSevenSeconds(), clipGps(true));
  int engineLoads = 0;
  // No anchor is given, and the GPS method still finds its match. Automatic mode ends there, so
  // the RPM method has neither an outcome nor an engine load.
  const auto breakdown = resolve(resolver, {.clipDurationMs = 120'000,
                                            .clipPath = "/v/GX010042.MP4",
                                            .loadObdSamples = noEngineSamples(&engineLoads),
                                            .mode = VideoAutoSyncMode::automatic,
                                            .session = sessionWith({}),
                                            .loadGpsSamples = loopGps(250)});
  ASSERT_EQ(breakdown.outcomes.size(), 2u);
  EXPECT_EQ(breakdown.outcomes[0], unavailable(M::chirp, Reason::noSlates));
  const auto& gps = breakdown.outcomes[1];
  EXPECT_TRUE(gps.ran && gps.found && gps.applied);
  EXPECT_EQ(gps.confidence, VideoAutoSyncConfidence::high);
  ASSERT_TRUE(breakdown.applied.has_value());
  EXPECT_EQ(breakdown.applied->source, "goproGps");
  EXPECT_NEAR(double(breakdown.applied->offsetMs), 7'250, 20);  // the detector's 7,000 plus the 250 ms lag
  // The reported outcome must include the lag as well, not the detector's bare offset.
  EXPECT_EQ(gps.offsetMs, breakdown.applied->offsetMs);
  EXPECT_EQ(engineLoads, 0);
  const auto applied = records("GoPro GPS match auto-applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(*applied[0].fields->find("gpsDeliveryLagMs")->getIf<std::int64_t>(), 250);
}

TEST_F(VideoAutoSyncResolverTest, FallbacksMoreThanTwentySecondsAwayAreSearchedUnlessTheFirstAnchorWasAbsent) {
  VideoAutoSyncResolver resolver(slates_, gopro_, clipGps(false));
  const auto anchor = kSessionStart.plusMilliseconds(-5'000);
  struct Case {
    const char* name;
    std::optional<DateTime> anchor;
    std::optional<DateTime> fallback;
    int chirpPasses;
  };
  // The limit is exclusive and holds in both directions: 20,000 ms later is not searched, 20,001
  // ms earlier is. Without a first anchor the fallback takes its place, so there is one pass and
  // not two.
  const Case cases[] = {
      {"20,000 ms apart", anchor, anchor.plusMilliseconds(20'000), 1},
      {"20,001 ms apart", anchor, anchor.plusMilliseconds(-20'001), 2},
      {"first anchor absent", std::nullopt, anchor, 1},
  };
  for (const auto& c : cases) {
    MethodCalls calls;
    // Records of earlier cases remain in the log, so each case is judged by how many it adds.
    const auto searchedBefore = records("Auto-sync found nothing around the first anchor; searching around the fallback");
    // The clip does not exist, so the chirp method finds nothing and the fallback comes into play.
    // The other methods are skipped and the unanchored scan gets no time, leaving the anchored
    // passes to be counted.
    resolve(resolver, {.clipDurationMs = 60'000,
                       .clipPath = "/v/silent.MP4",
                       .anchor = c.anchor,
                       .loadObdSamples = noEngineSamples(),
                       .onMethod = calls.listener(),
                       .session = sessionWith({slateAt("start", 15'000), slateAt("stop", 45'000)}),
                       .skippedMethods = {M::goproGps, M::rpm},
                       .fallbackClipStartWallClock = c.fallback,
                       .unanchoredScanBudget = std::chrono::milliseconds(0)});
    // Only the exact start entry is counted; "chirp:done" is a different string.
    EXPECT_EQ(std::count(calls.seen.begin(), calls.seen.end(), "chirp"), c.chirpPasses) << c.name;
    const auto searched = records("Auto-sync found nothing around the first anchor; searching around the fallback");
    EXPECT_EQ(searched.size(), searchedBefore.size() + std::size_t(c.chirpPasses - 1)) << c.name;
  }
  const auto searched = records("Auto-sync found nothing around the first anchor; searching around the fallback");
  ASSERT_FALSE(searched.empty());
  // The last case adds no record, so the newest one belongs to the 20,001 ms case. The distance is
  // logged without a sign, although that fallback lies before the anchor.
  EXPECT_EQ(*searched.back().fields->find("anchorsApartMs")->getIf<std::int64_t>(), 20'001);
}

// The 120 s clip of the slate searches: slates played at session 15 s (start) and 75 s (stop) heard at 20 s and
// 80 s, so the clip's offset is 5,000 ms.
class VideoAutoSyncResolverClipTest : public quorvane::testing::MediaClipsTest {
 protected:
  void SetUp() override { await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace)); }
  std::vector<DiagnosticLogEntry> records(std::string_view message) { return logging_.recordsOf("audio_slate", message); }

  static std::string slateClip() {
    // The expression sits in single quotes inside the filter graph, where a bare comma would end
    // the filter. White noise is mixed in, and normalize=0 keeps amix from scaling the inputs
    // down.
    const auto expression = QString::fromStdString(quorvane::testing::aevalsrcSlates({{20, "start"}, {80, "stop"}}, 0.4));
    return clips()
        .make("resolver_slates.wav", {"-filter_complex",
                                      "aevalsrc='" + expression +
                                          "':s=16000:d=120[s];anoisesrc=c=white:a=0.05:r=16000:d=120[n];[s][n]amix="
                                          "inputs=2:normalize=0",
                                      "-ac", "1"})
        .string();
  }

  // Requests made in one test share calls_ and engineLoads_, so check these before the next run.
  // No GPS loader is set; a test that needs one adds it to the returned request.
  VideoAutoSyncRequest requestFor(VideoAutoSyncMode mode, std::vector<SessionAudioSlate> slates,
                                  std::optional<DateTime> anchor, bool approximate) {
    return {.anchorIsApproximate = approximate,
            .clipDurationMs = 120'000,
            .clipPath = slateClip(),
            .anchor = anchor,
            .loadObdSamples = noEngineSamples(&engineLoads_),
            .mode = mode,
            .onMethod = calls_.listener(),
            .session = sessionWith(std::move(slates))};
  }

  std::shared_ptr<FfmpegClipAudio> host_ = std::make_shared<FfmpegClipAudio>();
  // Built from host_, which must be declared first. Tests read host_->decodes to see whether a run
  // asked for audio.
  VideoAutoSyncResolver resolver_{
      std::make_shared<SlateSyncDetector>(std::make_shared<ReusingVideoAudioExtractor>(host_)),
      std::make_shared<GoProGpsSyncDetector>()};
  MethodCalls calls_;
  int engineLoads_ = 0;
  quorvane::testing::ScopedAppLogging logging_;
};

TEST_F(VideoAutoSyncResolverClipTest, AgreeingSlatesApplyTheChirpOffset) {
  // The clip starts 5 s before the session, so a slate played at session 15 s is heard at 20 s.
  // This anchor matches the true offset of 5,000 ms.
  const auto exact = kSessionStart.plusMilliseconds(-5'000);
  const auto automatic = await(resolver_.resolveDetailed(
      {}, requestFor(VideoAutoSyncMode::automatic, {slateAt("start", 15'000), slateAt("stop", 75'000)}, exact, false)));
  // Chirp is first in line and was applied, so the automatic run ends with one outcome and the
  // later methods are not reported at all.
  ASSERT_EQ(automatic.outcomes.size(), 1u);
  const auto& chirp = automatic.outcomes[0];
  EXPECT_EQ(chirp.method, M::chirp);
  EXPECT_TRUE(chirp.ran && chirp.found && chirp.applied);
  EXPECT_EQ(chirp.confidence, VideoAutoSyncConfidence::high);
  ASSERT_TRUE(automatic.applied.has_value());
  EXPECT_EQ(automatic.applied->source, "chirp");
  EXPECT_NEAR(double(automatic.applied->offsetMs), 5'000, 2);
  EXPECT_EQ(chirp.offsetMs, automatic.applied->offsetMs);
  const auto appliedLog = records("Chirp match auto-applied");
  ASSERT_EQ(appliedLog.size(), 1u);
  EXPECT_EQ(*appliedLog[0].fields->find("agreementCount")->getIf<std::int64_t>(), 2);
  const auto stopped = records("Automatic auto-sync stopped at the first applied method");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(*stopped[0].fields->find("source")->asString(), "chirp");
  EXPECT_EQ(calls_.seen, (std::vector<std::string>{"chirp", "chirp:done"}));
  EXPECT_EQ(engineLoads_, 0);
  // The run read the clip inside one reuse scope.
  EXPECT_EQ(records("Clip audio reused across the auto-sync run").size(), 1u);

  // On demand without a GPS loader: the GPS method has no session GPS, the chirp offset stays applied.
  const auto onDemand = await(resolver_.resolveDetailed(
      {}, requestFor(VideoAutoSyncMode::onDemand, {slateAt("start", 15'000), slateAt("stop", 75'000)}, exact, false)));
  // On demand the run goes on after an applied match, so all three methods report.
  ASSERT_EQ(onDemand.outcomes.size(), 3u);
  EXPECT_TRUE(onDemand.outcomes[0].applied);
  EXPECT_EQ(onDemand.outcomes[1], unavailable(M::goproGps, Reason::noSessionGps));
  EXPECT_EQ(onDemand.outcomes[2], unavailable(M::rpm, Reason::noEngineRevs));
  ASSERT_TRUE(onDemand.applied.has_value());
  EXPECT_EQ(onDemand.applied->source, "chirp");
  EXPECT_NEAR(double(onDemand.applied->offsetMs), 5'000, 2);

  // A high GPS match after an applied chirp is reported, outranked, and the chirp offset stays.
  VideoAutoSyncResolver withGps(resolver_.slateSyncDetector(), goProLoopAtSevenSeconds(),
                                {[](const std::string&) { return true; }, [](const std::string&) { return std::nullopt; }});
  auto request = requestFor(VideoAutoSyncMode::onDemand, {slateAt("start", 15'000), slateAt("stop", 75'000)}, exact, false);
  request.loadGpsSamples = loopGps(0);
  const auto outranked = await(withGps.resolveDetailed({}, std::move(request)));
  ASSERT_EQ(outranked.outcomes.size(), 3u);
  EXPECT_TRUE(outranked.outcomes[1].found);
  EXPECT_FALSE(outranked.outcomes[1].applied);
  EXPECT_EQ(outranked.outcomes[1].confidence, VideoAutoSyncConfidence::high);
  EXPECT_EQ(outranked.applied->source, "chirp");
  const auto notApplied = records("GoPro GPS match not auto-applied");
  ASSERT_EQ(notApplied.size(), 1u);
  EXPECT_EQ(*notApplied[0].fields->find("outranked")->getIf<bool>(), true);
}

TEST_F(VideoAutoSyncResolverClipTest, AnApproximateAnchorWithOneSlateIsOnlyReported) {
  // The anchor is 3 s off: it puts the slate at 23 s in the clip, while it is heard at 20 s.
  const auto approximate = kSessionStart.plusMilliseconds(-8'000);
  const auto automatic = await(resolver_.resolveDetailed(
      {}, requestFor(VideoAutoSyncMode::automatic, {slateAt("start", 15'000)}, approximate, true)));
  // The chirp method leaves no outcome here, not even an unavailable one. With an approximate
  // anchor an automatic run wants two slates, and it gives up before any audio is read.
  for (const auto& outcome : automatic.outcomes) EXPECT_NE(outcome.method, M::chirp);
  EXPECT_FALSE(automatic.applied.has_value());
  EXPECT_EQ(records("Chirp tier skipped: corroboration requires two persisted slates").size(), 1u);
  EXPECT_EQ(host_->decodes, 0);

  const auto onDemand = await(resolver_.resolveDetailed(
      {}, requestFor(VideoAutoSyncMode::onDemand, {slateAt("start", 15'000)}, approximate, true)));
  ASSERT_FALSE(onDemand.outcomes.empty());
  const auto& chirp = onDemand.outcomes[0];
  EXPECT_EQ(chirp.method, M::chirp);
  // On demand the single slate is searched for and its offset shown, but with one event to support
  // it the offset is not applied.
  EXPECT_TRUE(chirp.found);
  EXPECT_FALSE(chirp.applied);
  ASSERT_TRUE(chirp.offsetMs.has_value());
  // The offset is measured from the audio; the anchor alone would have given 8,000.
  EXPECT_NEAR(double(*chirp.offsetMs), 5'000, 2);
  EXPECT_FALSE(onDemand.applied.has_value());
  EXPECT_EQ(records("Chirp match did not have two agreeing acoustic events; not auto-applied").size(), 1u);
}

}  // namespace
}  // namespace quorvane::video_sync
