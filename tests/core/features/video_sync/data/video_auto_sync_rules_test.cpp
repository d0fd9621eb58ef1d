/*
 * Pins the rules that decide which sync methods a clip gets and when their findings may be used.
 * The checks run from choosing methods, through the conditions for applying a chirp and correcting
 * a search anchor from the clip's GPS start, to collecting outcomes and listing the chapters to
 * search. GPS reads are counted as well as their results, because some inputs must not lead to a
 * read.
 */
#include <gtest/gtest.h>

#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using M = VideoAutoSyncMethod;

TEST(VideoAutoSyncRulesTest, MethodsOfferedAndLeftOut) {
  EXPECT_EQ(videoAutoSyncMethodsForClip("phoneRear"), (std::vector<M>{M::chirp, M::rpm}));
  EXPECT_EQ(videoAutoSyncMethodsForClip("phoneFront"), (std::vector<M>{M::chirp, M::rpm}));
  EXPECT_EQ(videoAutoSyncMethodsForClip("gopro"), (std::vector<M>{M::chirp, M::goproGps, M::rpm, M::captureWindow}));
  EXPECT_EQ(videoAutoSyncMethodsForClip("dji"), (std::vector<M>{M::chirp, M::goproGps, M::rpm, M::captureWindow}));

  // Naming one method skips the other seven. With none named, a true second argument still skips
  // goproGps and captureWindow, while the one-argument form skips nothing. These are sets, so
  // order does not count here, unlike in the vectors above.
  EXPECT_EQ(videoAutoSyncMethodsSkippedForClip(M::rpm, true),
            (std::set<M>{M::chirp, M::goproGps, M::captureWindow, M::recordingClock, M::loudness, M::soundMatch, M::phoneClock}));
  EXPECT_EQ(videoAutoSyncMethodsSkippedForClip(std::nullopt, true), (std::set<M>{M::goproGps, M::captureWindow}));
  EXPECT_TRUE(videoAutoSyncMethodsSkippedFor(std::nullopt).empty());
  EXPECT_EQ(videoAutoSyncMethodsSkippedFor(M::goproGps).size(), 7u);
}

TEST(VideoAutoSyncRulesTest, ChirpAutoApply) {
  const auto anchor = DateTime::utc(2024, 6, 1);
  // With a true first argument a count of 1 is too low and 2 is enough. With false the count can
  // be 0 as long as there is an anchor; without one, a count of 1 does not help.
  EXPECT_FALSE(canAutoApplyChirp(true, anchor, 1));
  EXPECT_TRUE(canAutoApplyChirp(true, anchor, 2));
  EXPECT_TRUE(canAutoApplyChirp(false, anchor, 0));
  EXPECT_FALSE(canAutoApplyChirp(false, std::nullopt, 1));
}

// Answers true in every GPS case below, so a read that does not happen is down to the input alone.
QCoro::Task<bool> yes() { co_return true; }

TEST(VideoAutoSyncRulesTest, GpsCorrectedAnchors) {
  testing::ScopedAppLogging logging;
  const auto anchor = DateTime::utc(2024, 6, 1, 12);
  const auto fallback = DateTime::utc(2024, 6, 1, 11);
  auto run = [&](GpsAnchorCorrectionInput input, std::optional<DateTime> gpsStart, bool throws = false) {
    int reads = 0;
    auto result = testing::await(gpsCorrectedAnchors(input, &yes, [&]() -> QCoro::Task<std::optional<DateTime>> {
      ++reads;
      if (throws) throw std::runtime_error("bad mp4");
      co_return gpsStart;
    }));
    return std::make_pair(result, reads);
  };
  // An input that leads to a GPS read: approximate anchor, no corroboration, audio tier available,
  // 60 s clip. Later cases change a copy of it.
  const GpsAnchorCorrectionInput loose{anchor, true, false, true, 60'000, fallback, "s1"};
  // 20,000 ms apart keeps the anchor; 20,001 ms moves the search to the GPS start with the anchor first among fallbacks.
  EXPECT_EQ(run(loose, anchor.plusMilliseconds(20'000)).first, (VideoAutoSyncAnchors{anchor, true, {fallback}}));
  EXPECT_EQ(run(loose, anchor.plusMilliseconds(-20'001)).first,
            (VideoAutoSyncAnchors{anchor.plusMilliseconds(-20'001), true, {anchor, fallback}}));
  // No anchor: the GPS start, with only the fallback; needs a clip duration.
  auto none = loose;
  none.anchor.reset();
  EXPECT_EQ(run(none, anchor).first, (VideoAutoSyncAnchors{anchor, true, {fallback}}));
  none.clipDurationMs = 0;
  EXPECT_EQ(run(none, anchor).second, 0);
  // A precise anchor, a corroborated run or no audio tier: the GPS is not read.
  for (const auto& change : std::vector<std::function<void(GpsAnchorCorrectionInput&)>>{
           [](auto& in) { in.anchorIsApproximate = false; }, [](auto& in) { in.corroborated = true; },
           [](auto& in) { in.audioTierCanRun = false; }}) {
    auto input = loose;
    change(input);
    EXPECT_EQ(run(input, anchor.plusMilliseconds(-60'000)).second, 0);
  }
  // A read failure keeps the anchor and says why.
  EXPECT_EQ(run(loose, std::nullopt, true).first, (VideoAutoSyncAnchors{anchor, true, {fallback}}));
  EXPECT_EQ(logging.recordsOf("audio_slate", "Could not read the clip start from its GPS; searching around the anchor given").size(), 1u);
}

TEST(VideoAutoSyncRulesTest, RunReportAndStop) {
  std::vector<M> heard;
  VideoAutoSyncRunReport report("s1", [&](M method, const VideoAutoSyncMethodOutcome&) { heard.push_back(method); });
  report.report({.method = M::chirp, .ran = true});
  report.report({.method = M::goproGps, .ran = true, .found = true, .applied = true, .offsetMs = 120});
  // Stopping adds no outcome of its own: the two reported ones stay, next to the offset and source
  // given here.
  const auto breakdown = report.stopAt({120, "goproGps"});
  EXPECT_EQ(heard, (std::vector<M>{M::chirp, M::goproGps}));
  EXPECT_EQ(breakdown.outcomes.size(), 2u);
  EXPECT_EQ(breakdown.applied, (VideoAutoSyncAppliedResult{120, "goproGps"}));
}

TEST(VideoAutoSyncRulesTest, SlateSearchChapters) {
  auto segment = [](const std::string& group, std::int64_t chapter) {
    session_video::SessionVideoSegment s;
    s.groupId = group;
    s.chapterIndex = chapter;
    s.localPath = "/v/" + group + std::to_string(chapter) + ".mp4";
    s.durationMs = 1000 * chapter;
    return s;
  };
  // Listed out of order and without a chapter 3 of g. From chapter 1 the result is sorted and ends
  // at the gap: chapters 1 and 2 at 1000 and 2000 ms, without chapter 4.
  const std::vector<session_video::SessionVideoSegment> segments{segment("g", 4), segment("g", 2), segment("h", 1),
                                                                  segment("g", 1)};
  auto resolve = [](const session_video::SessionVideoSegment& s) -> std::optional<std::string> { return s.localPath; };
  EXPECT_EQ(slateSearchChaptersFor(segments[3], "/v/g1.mp4", resolve, segments),
            (std::vector<SlateSearchChapter>{{"/v/g1.mp4", 1000}, {"/v/g2.mp4", 2000}}));
  // No chapter 3 follows chapter 2, and h has a single chapter; both give an empty list instead of
  // a list of one.
  EXPECT_TRUE(slateSearchChaptersFor(segments[1], "/v/g2.mp4", resolve, segments).empty());
  EXPECT_TRUE(slateSearchChaptersFor(segments[2], "/v/h1.mp4", resolve, segments).empty());
  auto unresolvable = [](const session_video::SessionVideoSegment& s) -> std::optional<std::string> {
    if (s.chapterIndex == 2) return std::nullopt;
    return s.localPath;
  };
  // Chapter 2 has no path, so the chain breaks after chapter 1, and chapter 4 is not used to
  // bridge it.
  EXPECT_TRUE(slateSearchChaptersFor(segments[3], "/v/g1.mp4", unresolvable, segments).empty());
}

}  // namespace
}  // namespace quorvane::video_sync
