/*
 * Pins the arithmetic behind an export's progress reports and the rules by which its errors are
 * judged. The first half covers the time and frame estimates and the payloads that carry them,
 * where an unusable input leads to a fallback, a missing key or no payload. The second half wraps
 * platform errors, nested or single, in exceptions and checks their text form, the retry they lead
 * to and whether they count as an interruption. Times are passed in as plain numbers, so no clock
 * is involved.
 */
#include "exportkit/render/track_video_export_progress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "exportkit/media/media_asset.h"
#include "exportkit/media/media_time.h"

namespace quorvane::exportkit {
namespace {

TEST(EstimatedRemainingSeconds, AnswersOnlyOnceTheEstimateMeansSomething) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double elapsed, start, current;
    std::optional<std::int64_t> expected;
  };
  for (const Case c : {Case{2.9, 0, 0.5, std::nullopt}, Case{12, 0, 0.25, 36}, Case{12, 0.30, 0.31, std::nullopt},
                       Case{12, 0, 0.995, std::nullopt}, Case{12, -0.5, 0.25, 36}, Case{12, 0, 1.2, std::nullopt},
                       Case{12, 0, 0, std::nullopt}, Case{12, nan, 0.5, std::nullopt}, Case{nan, 0, 0.5, std::nullopt},
                       Case{10, 0.5, 0.75, 10}, Case{3, 0, 0.99, 1}}) {
    EXPECT_EQ(estimatedRemainingSeconds(c.elapsed, c.start, c.current), c.expected)
        << c.elapsed << " " << c.start << " " << c.current;
  }
}

TEST(EstimatedFrameCount, RoundsUpAndNeverAnswersLessThanOne) {
  const MediaTime thirtieth{1, 30};
  EXPECT_EQ(estimatedFrameCount(MediaTime::milliseconds(10'000), thirtieth), 300);
  // 10.010 s at 30 frames a second is 300.3 frames, and the started frame counts; 10 s at 29.97 is
  // 299.7 and becomes 300.
  EXPECT_EQ(estimatedFrameCount(MediaTime::milliseconds(10'010), thirtieth), 301);
  EXPECT_EQ(estimatedFrameCount(MediaTime::milliseconds(10'000), MediaTime{1000, 29970}), 300);
  EXPECT_EQ(estimatedFrameCount(MediaTime::zero(), thirtieth), 1);
  EXPECT_EQ(estimatedFrameCount(MediaTime::milliseconds(10'000), MediaTime::zero()), 1);
  EXPECT_EQ(estimatedFrameCount(MediaTime::milliseconds(10'000), MediaTime::indefiniteTime()), 1);
  EXPECT_EQ(estimatedFrameCount(MediaTime::indefiniteTime(), thirtieth), 1);
}

// The rate is kept to a thousandth, as 1000 over rate * 1000. The float 29.97f lies just below
// 29.97, so cutting its exact product down instead of rounding it would give 29969.
TEST(VideoFrameDuration, FollowsTheNominalRateOrFallsBackToAThirtieth) {
  EXPECT_EQ(videoFrameDuration(29.97f).value, 1000);
  EXPECT_EQ(videoFrameDuration(29.97f).timescale, 29970);
  EXPECT_EQ(videoFrameDuration(25.0f).timescale, 25000);
  for (const float rate : {0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(videoFrameDuration(rate).value, 1) << rate;
    EXPECT_EQ(videoFrameDuration(rate).timescale, 30) << rate;
  }
}

TEST(ReportProgress, NeedsATextOperationIdAndClampsTheFraction) {
  std::vector<channels::ChannelMap> sent;
  const ExportProgressCallback collect = [&](channels::ChannelMap payload) { sent.push_back(std::move(payload)); };
  // Without a text id the report is dropped silently: first there is no id at all, then it is the
  // number 7.
  reportProgress({}, "rendering", 0.5, 1, 2, std::nullopt, collect);
  reportProgress({{"operationId", std::int64_t{7}}}, "rendering", 0.5, 1, 2, std::nullopt, collect);
  EXPECT_TRUE(sent.empty());

  reportProgress({{"operationId", "op"}}, "rendering", 1.2, std::nullopt, std::nullopt, 4, collect);
  ASSERT_EQ(sent.size(), 1u);
  // Values passed as nullopt leave their keys out, so the frame counts are absent here.
  const channels::ChannelMap expected{{"operationId", "op"},
                                      {"phase", "rendering"},
                                      {"fraction", 1.0},
                                      {"estimatedRemainingSeconds", std::int64_t{4}}};
  EXPECT_EQ(sent[0], expected);
}

TEST(ChunkProgressPayloads, SpreadEachChunkOverItsShareOfNinetyFivePercent) {
  ChunkProgressContext context{"op", 4, 100.0, 0.0, 1};
  // Chunk 1 of 4 at its half: (1 + 0.5) / 4 * 0.95 = 0.35625. The index passed in starts at zero,
  // the one sent at one.
  const auto half = sequentialChunkPayload(context, 1, {{"fraction", 0.5}}, 101.0);
  ASSERT_TRUE(half.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, value] : *half) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"operationId", "phase", "chunkCount", "fraction", "chunkIndex"}));
  EXPECT_EQ(*half->find("operationId")->asString(), "op");
  EXPECT_EQ(*half->find("phase")->asString(), "rendering");
  EXPECT_EQ(half->find("chunkCount")->as<std::int64_t>(), 4);
  EXPECT_DOUBLE_EQ(half->find("fraction")->as<double>(), 0.35625);
  EXPECT_EQ(half->find("chunkIndex")->as<std::int64_t>(), 2);

  // A fraction that is text counts as 0, which leaves the share of the three finished chunks: 3 /
  // 4 * 0.95 = 0.7125.
  const auto noFraction = sequentialChunkPayload(context, 3, {{"fraction", "most"}}, 101.0);
  EXPECT_DOUBLE_EQ(noFraction->find("fraction")->as<double>(), 0.7125);

  // Two seconds in there is no estimate whatever the fraction; later there is one.
  EXPECT_FALSE(sequentialChunkPayload(context, 3, {{"fraction", 0.9}}, 102.0)->contains("estimatedRemainingSeconds"));
  // The run started at 100.0, so 102.0 is 2 s in, too early for an estimate, and 160.0 is 60 s in.
  EXPECT_TRUE(sequentialChunkPayload(context, 3, {{"fraction", 0.9}}, 160.0)->contains("estimatedRemainingSeconds"));

  ChunkProgressContext concurrent{"op", 4, 100.0, 0.0, 3};
  // The fraction passed here already covers the whole export, so only the scaling is left: 0.4375
  // * 0.95 = 0.415625. The chunk number is sent as given, not raised by one.
  const auto combined = concurrentChunkPayload(concurrent, 0.4375, 2, 101.0);
  EXPECT_DOUBLE_EQ(combined->find("fraction")->as<double>(), 0.415625);
  EXPECT_EQ(combined->find("concurrentChunks")->as<std::int64_t>(), 3);
  EXPECT_EQ(combined->find("chunkIndex")->as<std::int64_t>(), 2);

  context.operationId.reset();
  EXPECT_FALSE(sequentialChunkPayload(context, 0, {{"fraction", 0.5}}, 101.0).has_value());
}

// An error with `depth` errors nested under it, each "level<N>".
PlatformError chain(int levels, std::int64_t codeAtLevel = 0, int matchingLevel = -1) {
  std::shared_ptr<const PlatformError> below;
  // Built from the innermost error outwards, since an error holds a pointer to the one below it.
  // Level 0 is made last, so the chain has levels + 1 errors in all.
  for (int level = levels; level >= 1; --level) {
    const bool matching = level == matchingLevel;
    below = std::make_shared<PlatformError>(PlatformError{matching ? PlatformError::kMediaDomain : "D" + std::to_string(level),
                                                          matching ? codeAtLevel : level,
                                                          "level" + std::to_string(level), below});
  }
  const bool matching = matchingLevel == 0;
  return {matching ? PlatformError::kMediaDomain : "D0", matching ? codeAtLevel : 0, "level0", below};
}

TEST(ErrorIdentity, FollowsTheChainToDepthFourWithDescriptionsOnTheFirstTwo) {
  // Seven errors go in and five come out: the text stops after D4, and the descriptions stop after
  // D1.
  const auto identity = errorIdentity(std::make_exception_ptr(MediaError(chain(6))));
  EXPECT_EQ(identity,
            "domain=D0 code=0 desc=level0 underlying=[domain=D1 code=1 desc=level1 underlying=[domain=D2 code=2 "
            "underlying=[domain=D3 code=3 underlying=[domain=D4 code=4]]]]");

  const TrackVideoExportFailure failure = TrackVideoExportFailure::fromPlatformError(
      TrackVideoExportFailure::kStorageFull, PlatformError::posix(ENOSPC, "No space left on device"));
  EXPECT_EQ(errorIdentity(std::make_exception_ptr(failure)),
            "failureCode=video-export-storage-full domain=QuorvaneExportKit.TrackVideoExportFailure code=1 "
            "desc=No space left on device underlying=[domain=POSIX code=28 desc=No space left on device]");
}

TEST(ChunkRetryPlan, RefusedTimestampsWithinFiveErrorsDropFrameTimingToo) {
  const auto planFor = [](int matchingLevel) {
    // Eight errors, levels 0 to 7, with the refused-timestamps code at one of them; -1 puts it
    // nowhere.
    return chunkRetryPlan(std::make_exception_ptr(MediaError(chain(7, kMediaTimestampsRefused, matchingLevel))));
  };
  EXPECT_EQ(planFor(0), ChunkRetryPlan::withoutFastStartAndFrameTiming);
  EXPECT_EQ(planFor(4), ChunkRetryPlan::withoutFastStartAndFrameTiming);  // the fifth error
  EXPECT_EQ(planFor(5), ChunkRetryPlan::withoutFastStart);                // the sixth
  EXPECT_EQ(planFor(-1), ChunkRetryPlan::withoutFastStart);
  // The code alone is not enough; it counts only in the media domain.
  const PlatformError otherDomain{"POSIX", kMediaTimestampsRefused, "x", nullptr};
  EXPECT_EQ(chunkRetryPlan(std::make_exception_ptr(MediaError(otherDomain))), ChunkRetryPlan::withoutFastStart);
}

TEST(IsOperationInterrupted, MatchesTheFailureCodeOrTheMediaInterruptionOnly) {
  const auto interrupted = [](const auto& error) { return isOperationInterrupted(std::make_exception_ptr(error)); };
  EXPECT_TRUE(interrupted(TrackVideoExportFailure(TrackVideoExportFailure::kInterrupted, "stopped")));
  EXPECT_FALSE(interrupted(TrackVideoExportFailure(TrackVideoExportFailure::kFailed, "stopped")));
  EXPECT_TRUE(interrupted(MediaError({PlatformError::kMediaDomain, kMediaOperationInterrupted, "stopped", nullptr})));
  EXPECT_FALSE(interrupted(MediaError({"POSIX", kMediaOperationInterrupted, "stopped", nullptr})));
  // Text that reads like a failure code does not count when it is an error's domain.
  EXPECT_FALSE(interrupted(MediaError({"video-export-interrupted", 1, "stopped", nullptr})));
}

}  // namespace
}  // namespace quorvane::exportkit
