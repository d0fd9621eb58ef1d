/*
 * Tests the slate alignment code from the scan plan to the chosen offset, on hand-made hits and
 * slates, so no media is decoded. The scan tests cover cutting a clip into chunks, tiles and
 * slices, and merging neighbouring hits. The alignment tests pair hits, placed by clip position,
 * with slates, placed by session time; a pair's offset is position minus session time. An
 * exhaustive search is the reference for the pruned one on random cases. The last test covers
 * clusters of candidates that agree on an offset.
 */
#include "core/features/video_sync/data/slate_timeline_alignment.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/features/video_sync/data/slate_sync_detector.h"
#include "core/features/video_sync/data/slate_unanchored_scan.h"

namespace quorvane::video_sync {
namespace {

const DateTime kSessionStart = DateTime::fromEpochMilliseconds(1'760'000'000'000, true);
constexpr std::int64_t kSlateMs = 1'600;

SessionAudioSlate slateAt(std::string kind, std::int64_t sessionMs) {
  return {std::move(kind), kSessionStart.plusMilliseconds(sessionMs)};
}

// The offset is derived here, so a test states where a slate was heard and when it was played:
// heard at 105,020 and played at 100,000 gives 5,020.
UnanchoredHypothesis hypothesis(int hit, int slate, std::int64_t positionMs, std::int64_t sessionMs) {
  return {hit, slate, SlateSyncCandidate{"start", positionMs - sessionMs, positionMs, 10, true, false}};
}

const AppLogger& log() { return AppLog::of("audio_slate"); }

TEST(SlateUnanchoredScanTest, ChunkStartsTilesAndSlicesOfASixtySecondClip) {
  // Chunks step by length minus overlap, 14,000 - 2,600 = 11,400 ms. The overlap exceeds a slate's
  // length, so a slate cut off by one chunk's end lies whole in the next chunk. The extra start,
  // 46,000, makes a full chunk end exactly at the clip's end.
  const auto starts = unanchoredChunkStarts(14'000, 60'000, kSlateMs + 1'000);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 46'000, 11'400, 57'000, 22'800, 45'600, 34'200}));
  EXPECT_EQ(unanchoredTiles(starts, 14'000, 60'000), (std::vector<UnanchoredTile>{{0, 60'000, starts}}));

  // Ten minutes: the first and last two minutes alternate first, the middle comes after; tiles hold ≤ 120 s.
  const auto long_ = unanchoredChunkStarts(14'000, 600'000, 2'600);
  // From the tail come 600,000 - 14,000 = 586,000, the last full chunk, and 52 x 11,400 = 592,800,
  // the last step inside the clip.
  EXPECT_EQ(std::vector<std::int64_t>(long_.begin(), long_.begin() + 4),
            (std::vector<std::int64_t>{0, 586'000, 11'400, 592'800}));
  const auto tiles = unanchoredTiles(long_, 14'000, 600'000);
  size_t chunks = 0;
  for (const auto& tile : tiles) {
    EXPECT_LE(tile.endMs - tile.startMs, 120'000);
    chunks += tile.chunkStarts.size();
  }
  // The sum would differ if grouping dropped a start or put it into two tiles.
  EXPECT_EQ(chunks, long_.size());
  EXPECT_EQ(tiles[0].startMs, 0);
  EXPECT_EQ(tiles[1].endMs, 600'000);  // the tail's tile is decoded second

  VideoAudioWindow window{std::vector<float>(16'000 * 60), 16'000, 1'000};
  EXPECT_EQ(sliceTile(window, {{0, 14'000}}, kSlateMs), std::nullopt);  // starts before the window
  // The window begins at 1,000 ms, so sample indexes count from there: (57,000 - 1,000) x 16 =
  // 896,000. The last chunk has 1,500 ms, less than the 1,600 of a slate, and keeps its place with
  // length 0.
  const auto slices = sliceTile(window, {{1'000, 14'000}, {57'000, 3'000}, {59'500, 1'500}}, kSlateMs);
  ASSERT_TRUE(slices);
  EXPECT_EQ(*slices, (std::vector<UnanchoredSlice>{{0, 224'000, 1'000}, {896'000, 48'000, 57'000},
                                                   {936'000, 0, 59'500}}));  // too short to hold a slate
}

TEST(SlateUnanchoredScanTest, MergingHitsReconcilesNeighboursAndKeepsOrder) {
  using Hits = std::vector<UnanchoredHit>;
  // The cases sit on the limits: 50 ms still counts as the same place, and exactly 1,600 ms is
  // already a separate slate. When two codes disagree, a lead of 1 in strength is too small to
  // keep either code, while a lead of 2.5 is enough.
  struct Case {
    const char* name;
    Hits before;
    UnanchoredHit added;
    Hits after;
  } cases[] = {
      {"within 50 ms: replaced in place, not re-sorted",
       {{1'000, 9, std::nullopt}, {5'000, 9, std::nullopt}},
       {5'050, 12, std::nullopt},
       {{1'000, 9, std::nullopt}, {5'050, 12, std::nullopt}}},
      {"51 ms and closer than a slate: merged and re-sorted",
       {{1'000, 9, std::nullopt}, {5'000, 9, std::nullopt}},
       {949, 12, std::nullopt},
       {{949, 12, std::nullopt}, {5'000, 9, std::nullopt}}},
      {"a slate apart: kept separate",
       {{1'000, 9, std::nullopt}},
       {2'600, 8, std::nullopt},
       {{1'000, 9, std::nullopt}, {2'600, 8, std::nullopt}}},
      {"start 10 and stop 11: an unidentified hit at the stronger",
       {{1'000, 10, "start"}},
       {1'030, 11, "stop"},
       {{1'030, 11, std::nullopt}}},
      {"start 10 and stop 12.5: the stop survives",
       {{1'000, 10, "start"}},
       {1'030, 12.5, "stop"},
       {{1'030, 12.5, "stop"}}},
      {"a coded hit beats an uncoded one",
       {{1'000, 20, std::nullopt}},
       {1'010, 9, "arm"},
       {{1'010, 9, "arm"}}},
  };
  for (auto& c : cases) {
    auto hits = c.before;
    mergeUnanchoredHit(hits, c.added, kSlateMs);
    EXPECT_EQ(hits, c.after) << c.name;
  }
}

TEST(SlateTimelineAlignmentTest, DriftLimitOverTwentySeconds) {
  // The offsets drift by 200 or 500 ppm. With slope 1.0002 the three pairs give 5,020, 5,022 and
  // 5,024 ms, which fits; with 1.0005 they give 5,050, 5,055 and 5,060, which is refused.
  for (const auto& [slope, fits] : {std::pair{1.0002, true}, std::pair{1.0005, false}}) {
    std::vector<UnanchoredHypothesis> hypotheses;
    for (int k = 0; k < 3; ++k) {
      const std::int64_t x = 100'000 + k * 10'000;
      hypotheses.push_back(hypothesis(k, k, std::llround(slope * static_cast<double>(x)) + 5'000, x));
    }
    const auto fit = fitUnanchoredAlignment(hypotheses, {});
    EXPECT_EQ(fit.has_value(), fits) << slope;
    if (fit) {
      EXPECT_NEAR(fit->clockDriftPpm, 200, 1);
      // The key lists hit:slate index pairs in order.
      EXPECT_EQ(fit->assignmentKey(), "0:0,1:1,2:2");
    }
  }
}

TEST(SlateTimelineAlignmentTest, SingleHitsTiesAndTooManyHits) {
  const auto one = alignUnanchoredHits("/c/a.MP4", {{20'000, 12, "start"}}, kSessionStart,
                                       {slateAt("start", 15'000)}, {}, log());
  EXPECT_EQ(one.result.confidence, SlateSyncConfidence::medium);
  EXPECT_EQ(one.result.offsetMs, 5'000);
  EXPECT_EQ(one.result.agreementCount, 1);

  // Without a code the hit fits both slates equally well, at 5,000 or -55,000 ms. A tie yields no
  // offset, yet the agreement of 1 is still reported.
  const auto tied = alignUnanchoredHits("/c/a.MP4", {{20'000, 12, std::nullopt}}, kSessionStart,
                                        {slateAt("start", 15'000), slateAt("stop", 75'000)}, {}, log());
  EXPECT_FALSE(tied.result.found());
  EXPECT_EQ(tied.bestAgreement, 1);

  // 25 hits: 3 coded ones (two agreeing on 5 s) decide; without agreeing coded hits nothing is aligned.
  std::vector<SessionAudioSlate> slates{slateAt("start", 15'000), slateAt("stop", 75'000)};
  std::vector<UnanchoredHit> hits;
  for (int k = 0; k < 22; ++k) hits.push_back({100'000 + k * 2'000, 9, std::nullopt});
  hits.push_back({20'000, 12, "start"});
  hits.push_back({80'000, 12, "stop"});
  hits.push_back({90'000, 12, "arm"});
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.positionMs < b.positionMs; });
  const auto coded = combineUnanchored("/c/a.MP4", hits, kSessionStart, slates, {}, log());
  EXPECT_EQ(coded.confidence, SlateSyncConfidence::high);
  EXPECT_EQ(coded.offsetMs, 5'000);
  EXPECT_EQ(coded.agreementCount, 2);

  // Swapping the stop hit for an uncoded one keeps the count at 25, so the coded hits still
  // decide. The start hit now stands alone, and that is not enough here, although a single hit was
  // accepted above.
  hits.erase(std::find_if(hits.begin(), hits.end(), [](const auto& h) { return h.slateKind == "stop"; }));
  hits.push_back({200'000, 9, std::nullopt});
  EXPECT_FALSE(combineUnanchored("/c/a.MP4", hits, kSessionStart, slates, {}, log()).found());
}

// Every order-keeping matching fitted, without pruning: what the alignment must agree with.
UnanchoredAlignmentOutcome bruteForce(const std::vector<UnanchoredHit>& hits, std::vector<SessionAudioSlate> slates) {
  std::stable_sort(slates.begin(), slates.end(),
                   [](const auto& a, const auto& b) { return a.emittedAt.isBefore(b.emittedAt); });
  std::vector<UnanchoredAlignment> fits;
  std::vector<UnanchoredHypothesis> path;
  // Both indexes rise on each recursion, so hits and slates are never crossed or used twice. Two
  // uncoded hits and two slates give five matchings: four single pairs and 0:0 with 1:1.
  std::function<void(int, int)> walk = [&](int firstHit, int firstSlate) {
    for (int i = firstHit; i < static_cast<int>(hits.size()); ++i) {
      for (int j = firstSlate; j < static_cast<int>(slates.size()); ++j) {
        if (hits[i].slateKind && *hits[i].slateKind != slates[j].kind) continue;
        const auto sessionMs = slateSessionTimeMs(slates[j], kSessionStart);
        path.push_back({i, j, SlateSyncCandidate{slates[j].kind, hits[i].positionMs - sessionMs, hits[i].positionMs,
                                                 hits[i].pslr, hits[i].slateKind == slates[j].kind, false}});
        // The walk goes deeper even when this path has no fit, since nothing may be pruned in the
        // reference.
        if (auto fit = fitUnanchoredAlignment(path, {})) fits.push_back(*fit);
        walk(i + 1, j + 1);
        path.pop_back();
      }
    }
  };
  walk(0, 0);
  if (fits.empty()) return {};
  size_t size = 0;
  for (const auto& fit : fits) size = std::max(size, fit.hypotheses.size());
  double bestResidual = 1e9;
  for (const auto& fit : fits) {
    if (fit.hypotheses.size() == size) bestResidual = std::min(bestResidual, fit.maxResidualMs);
  }
  std::vector<const UnanchoredAlignment*> tied;
  for (const auto& fit : fits) {
    // Among the largest matchings, those within 0.5 ms of the smallest residual count as equally
    // good. More than one means the offset is ambiguous, so just the size is returned.
    if (fit.hypotheses.size() == size && fit.maxResidualMs <= bestResidual + 0.5) tied.push_back(&fit);
  }
  if (tied.size() != 1) return {static_cast<int>(size), {}};
  return {static_cast<int>(size),
          {size >= 2 ? SlateSyncConfidence::high : SlateSyncConfidence::medium, std::llround(tied[0]->offsetMs), {},
           static_cast<int>(size)}};
}

TEST(SlateTimelineAlignmentTest, PrunedAlignmentEqualsBruteForceOnRandomSmallCases) {
  // The fixed seed lets a failing round be repeated.
  std::mt19937 random(98);
  const char* kinds[] = {"start", "stop", "arm"};
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<SessionAudioSlate> slates;
    const int slateCount = 1 + static_cast<int>(random() % 5);
    for (int k = 0; k < slateCount; ++k) {
      slates.push_back(slateAt(kinds[random() % 3], static_cast<std::int64_t>(random() % 60'000)));
    }
    // Hits near true positions under one offset and a little drift, plus strays.
    const std::int64_t offset = static_cast<std::int64_t>(random() % 20'000) - 10'000;
    std::vector<UnanchoredHit> hits;
    for (const auto& slate : slates) {
      if (random() % 4 == 0) continue;
      const auto sessionMs = slateSessionTimeMs(slate, kSessionStart);
      const auto jitter = static_cast<std::int64_t>(random() % 120) - 60;
      std::optional<std::string> kind;
      if (random() % 2 == 0) kind = slate.kind;
      hits.push_back({sessionMs + offset + jitter, 8.0 + static_cast<double>(random() % 10), kind});
    }
    if (random() % 2 == 0) hits.push_back({static_cast<std::int64_t>(random() % 70'000), 9, std::nullopt});
    // Both searches pair hits with slates in time order, so the hits must be ascending by
    // position.
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.positionMs < b.positionMs; });

    const auto pruned = alignUnanchoredHits("/c/r.MP4", hits, kSessionStart, slates, {}, log());
    const auto expected = bruteForce(hits, slates);
    ASSERT_EQ(pruned.bestAgreement, expected.bestAgreement) << round;
    ASSERT_EQ(pruned.result.confidence, expected.result.confidence) << round;
    ASSERT_EQ(pruned.result.offsetMs, expected.result.offsetMs) << round;
    found += pruned.result.found() ? 1 : 0;
  }
  EXPECT_GT(found, 50);  // the cases exercise accepted fits, not only empty ones
}

TEST(SlateSyncClusterTest, OneMemberPerSlateEventAndTiesToTheStrongerSeed) {
  const auto key = [](const SlateSyncCandidate& c) { return slateEventKey(c); };
  const auto offset = [](const SlateSyncCandidate& c) { return c.offsetMs; };
  // Strongest first: the same start slate twice within 50 ms counts once.
  const std::vector<SlateSyncCandidate> same{{"start", 5'000, 20'000, 12, true, false},
                                             {"start", 5'030, 20'030, 9, true, false}};
  EXPECT_EQ(largestAgreeingCluster(same, key, offset).size(), 1u);
  // The key is the kind and the session time, 20,000 - 5,000 = 15,000. The second candidate gives
  // 20,030 - 5,030, the same event, so it adds no vote.
  EXPECT_EQ(slateEventKey(same[0]), "start:15000");

  // Two different events whose offsets differ by 40 ms do agree.
  const std::vector<SlateSyncCandidate> two{{"start", 5'000, 20'000, 12, true, false},
                                            {"stop", 5'040, 80'040, 9, true, false}};
  EXPECT_EQ(largestAgreeingCluster(two, key, offset).size(), 2u);

  // Offsets 4,000 ms apart form two clusters of one. The first seed wins the tie, which is why
  // candidates must come strongest first.
  const std::vector<SlateSyncCandidate> tie{{"start", 5'000, 20'000, 12, true, false},
                                            {"stop", 9'000, 84'000, 11, true, false}};
  const auto cluster = largestAgreeingCluster(tie, key, offset);
  ASSERT_EQ(cluster.size(), 1u);
  EXPECT_EQ(cluster[0].slateKind, "start");

  EXPECT_EQ(SlateSyncDetector::detectionWorkersFor(2), 1);
  // From here the count stops growing: 5 and 64 both give 4 workers.
  EXPECT_EQ(SlateSyncDetector::detectionWorkersFor(5), 4);
  EXPECT_EQ(SlateSyncDetector::detectionWorkersFor(64), 4);
}

}  // namespace
}  // namespace quorvane::video_sync
