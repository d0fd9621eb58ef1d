/*
 * Checks how the clips of a session turn into companion video demands for the camera tiles, and
 * how the text key that stands for those demands reacts to its inputs. Clips and file identities
 * come from small builders, and a fixture supplies a frame reader that opens no file and counts
 * its reads per path. A demand is built by resolving each chapter's identity, measuring a frame
 * through the shared frame cache and packing the chapters into a timeline mapping plan. The
 * remaining tests take the frame cache by itself: shared reads, retries and prewarming.
 */
#include "desktop/features/video/desktop_camera_tile_demands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using session_video::Mp4DisplayFrame;
using session_video::SessionVideoFileIdentity;
using session_video::SessionVideoTimelineMappingPlan;
using testing::await;

// Start and anchor get the same value and the sync offset stays unset, so a test that cares about
// one of them has to set it afterwards. Each clip lasts 60 s unless changed.
SessionVideoClip clip(std::string group, std::string file, std::int64_t chapter = 0, std::int64_t start = 1000) {
  SessionVideoClip c;
  c.groupId = std::move(group);
  c.file = std::move(file);
  c.chapterIndex = chapter;
  c.sessionStartMs = start;
  c.anchorStartMs = start;
  c.durationMs = 60'000;
  return c;
}

// Every path has an identity except those listed as unreadable.
SessionVideoIdentityResolver identities(std::set<std::string> unreadable = {}) {
  // The body never suspends, so the captured set is read before the call returns. The path is
  // taken by value and lives in the coroutine itself.
  return [unreadable](std::string path) -> QCoro::Task<std::optional<SessionVideoFileIdentity>> {
    if (unreadable.contains(path)) co_return std::nullopt;
    // The two numbers are the same for each file, so the path alone tells identities apart.
    co_return SessionVideoFileIdentity{path, 100, 1};
  };
}

TEST(DesktopCameraTileDemandKeyTest, WritesTheWantedRecordingsAndChangesOnlyWithThem) {
  const std::vector<SessionVideoClip> clips{clip("A", "/v/a1.mp4"), clip("B", "/v/b1.mp4")};
  CameraTilePlacement placement{0, std::nullopt, 2000};
  // The empty field between the first two bars is the absent placement value, and the one after
  // the @ is the clip's unset sync offset. An absent value is therefore written differently from
  // 0. Stage group A appears by name, but its clip does not, because only B is wanted.
  EXPECT_EQ(desktopCameraTileDemandKey({}, clips, placement, "A", {"B"}), "2000||0|A|B:/v/b1.mp4#0@/1000/1000;");

  const auto base = desktopCameraTileDemandKey({}, clips, placement, "A", {"B"});
  // A change in a recording that no tile wants leaves the key alone.
  auto otherA = clips;
  otherA[0].file = "/v/a2.mp4";
  EXPECT_EQ(desktopCameraTileDemandKey({}, otherA, placement, "A", {"B"}), base);

  // Each edit touches a single input. If the key ignored that input, tiles could keep demands
  // built from old values.
  struct Case {
    const char* name;
    std::function<void(std::vector<SessionVideoClip>&, CameraTilePlacement&, CameraTileSyncOffsets&, std::string&)> edit;
  };
  const std::vector<Case> cases{
      {"path", [](auto& c, auto&, auto&, auto&) { c[1].file = "/v/b2.mp4"; }},
      {"chapter", [](auto& c, auto&, auto&, auto&) { c[1].chapterIndex = 1; }},
      {"clip offset", [](auto& c, auto&, auto&, auto&) { c[1].syncOffsetMs = 5; }},
      {"anchor", [](auto& c, auto&, auto&, auto&) { c[1].anchorStartMs = 7; }},
      {"start", [](auto& c, auto&, auto&, auto&) { c[1].sessionStartMs = 7; }},
      {"tile offset", [](auto&, auto&, auto& o, auto&) { o["B"] = 40; }},
      {"stage group", [](auto&, auto&, auto&, auto& s) { s = "C"; }},
      {"reference offset", [](auto&, auto& p, auto&, auto&) { p.referenceOffsetMs = 1; }},
      {"reference start", [](auto&, auto& p, auto&, auto&) { p.referenceStartMs = 0; }},
      {"phone lag", [](auto&, auto& p, auto&, auto&) { p.phoneClockLagMs = 3; }},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case keep the edits from adding up, so a difference from the base key
    // comes from this case alone.
    auto editedClips = clips;
    auto editedPlacement = placement;
    CameraTileSyncOffsets offsets;
    std::string stage = "A";
    c.edit(editedClips, editedPlacement, offsets, stage);
    EXPECT_NE(desktopCameraTileDemandKey(offsets, editedClips, editedPlacement, stage, {"B"}), base) << c.name;
  }
}

// Five slots are asked in turn: slot 0 gives B, 1 nothing, 2 A, 3 B again and 4 nothing. The
// repeat is dropped and the first appearance sets the order, which gives B, A.
TEST(DesktopCameraTileClipGroupIdsTest, KeepsEachRecordingOnceInSlotOrder) {
  const std::map<std::int64_t, std::string> slotGroups{{0, "B"}, {2, "A"}, {3, "B"}};
  const auto groups = desktopCameraTileClipGroupIds(5, [&](std::int64_t i) -> std::optional<std::string> {
    if (auto it = slotGroups.find(i); it != slotGroups.end()) return it->second;
    return std::nullopt;
  });
  EXPECT_EQ(groups, (std::vector<std::string>{"B", "A"}));
}

class DesktopCameraTileDemandsTest : public ::testing::Test {
 protected:
  // The reader counts into reads_, which is declared after it, so it must not run before the
  // fixture is fully constructed.
  std::shared_ptr<DesktopCameraTileFrames> frames_ = std::make_shared<DesktopCameraTileFrames>(
      [this](std::string path) -> QCoro::Task<std::optional<Mp4DisplayFrame>> {
        ++reads_[path];
        if (path.ends_with("unmeasured.mp4")) co_return std::nullopt;
        co_return Mp4DisplayFrame{1920, 1080};
      });
  std::map<std::string, int> reads_;

  // Runs a build that stays current to its end, because the last callback keeps answering true.
  // Session id and log scope are overwritten here, so a test need not set them.
  std::vector<playback::SessionVideoCompanionDemand> demandsFor(CameraTileDemandRequest request,
                                                               SessionVideoIdentityResolver resolver = identities()) {
    request.sessionId = "s1";
    request.logScope = "test";
    auto out = await(desktopCameraTileDemands(std::move(request), frames_, std::move(resolver), [] { return true; }));
    EXPECT_TRUE(out.has_value());
    // A failed expectation does not stop the helper, so an absent result becomes an empty list
    // instead of being dereferenced.
    return out.value_or(std::vector<playback::SessionVideoCompanionDemand>{});
  }
};

// Three groups are wanted but one demand results: A is on the stage, and the last group has no
// clips. B's three chapters share a single demand.
TEST_F(DesktopCameraTileDemandsTest, OneDemandPerTileRecordingOverItsChapters) {
  CameraTileDemandRequest request;
  request.clips = {clip("A", "/v/a1.mp4"), clip("B", "/v/b1.mp4", 0), clip("B", "/v/b2.mp4", 1, 61'000),
                   clip("B", "/v/b3.mp4", 2, 121'000)};
  // Makes B's first chapter differ from the later 60 s ones. The 59,000 expected below shows that
  // the requested duration is the first chapter's, not the 179,000 sum.
  request.clips[1].durationMs = 59'000;
  request.stageGroupId = "A";
  request.wantedGroupIds = {"A", "B", "B-without-clips"};
  const auto demands = demandsFor(request);
  ASSERT_EQ(demands.size(), 1u);
  const auto& demand = demands.front();
  EXPECT_EQ(demand.key, "B");
  EXPECT_EQ(demand.source.sourceKey, "desktop-companion-s1-B");
  EXPECT_EQ(demand.request.durationMs, 59'000);
  EXPECT_EQ(demand.request.width, 1920);
  EXPECT_EQ(demand.request.height, 1080);
  EXPECT_TRUE(demand.request.decodesVideo);
  // The cast gives null for another kind of plan, and the assertion after it stops the test before
  // the entries are read.
  const auto* plan = dynamic_cast<const SessionVideoTimelineMappingPlan*>(demand.source.mappingPlan.get());
  ASSERT_NE(plan, nullptr);
  ASSERT_EQ(plan->entries().size(), 3u);
  EXPECT_EQ(plan->entries()[2].identity.path, "/v/b3.mp4");
  EXPECT_EQ(plan->entries()[2].segment.chapterIndex, 2);
}

// B has an entry in the tile offsets whose value is absent, and that still wins over the clip's
// 500. C has no entry, so its clip's 700 stays.
TEST_F(DesktopCameraTileDemandsTest, TileOffsetsReplaceTheClipsOwnEvenWhenAbsent) {
  CameraTileDemandRequest request;
  request.clips = {clip("B", "/v/b1.mp4"), clip("C", "/v/c1.mp4")};
  request.clips[0].syncOffsetMs = 500;
  request.clips[1].syncOffsetMs = 700;
  request.tileSyncOffsets = {{"B", std::nullopt}};
  request.wantedGroupIds = {"B", "C"};
  const auto demands = demandsFor(request);
  ASSERT_EQ(demands.size(), 2u);
  auto entryOffset = [](const playback::SessionVideoCompanionDemand& d) {
    return dynamic_cast<const SessionVideoTimelineMappingPlan&>(*d.source.mappingPlan).entries().front().syncOffsetMs;
  };
  EXPECT_EQ(entryOffset(demands[0]), std::nullopt);
  EXPECT_EQ(entryOffset(demands[1]), 700);
}

// One unresolved chapter is enough to drop the whole of B, although b1 has an identity. A missing
// frame is milder: C keeps its demand and merely lacks a width.
TEST_F(DesktopCameraTileDemandsTest, UnreadableChapterDropsItsRecordingAndAnUnmeasuredOneStaysUnpriced) {
  CameraTileDemandRequest request;
  request.clips = {clip("B", "/v/b1.mp4"), clip("B", "/v/b2.mp4", 1), clip("C", "/v/unmeasured.mp4")};
  request.wantedGroupIds = {"B", "C"};
  const auto demands = demandsFor(request, identities({"/v/b2.mp4"}));
  ASSERT_EQ(demands.size(), 1u);
  EXPECT_EQ(demands[0].key, "C");
  EXPECT_FALSE(demands[0].request.width.has_value());
}

TEST_F(DesktopCameraTileDemandsTest, SupersededBuildGivesNothing) {
  CameraTileDemandRequest request;
  request.clips = {clip("B", "/v/b1.mp4")};
  request.wantedGroupIds = {"B"};
  // The callback says the build is no longer current. The result is then no value at all, which a
  // caller can tell from an empty list of demands.
  auto out = await(desktopCameraTileDemands(request, frames_, identities(), [] { return false; }));
  EXPECT_FALSE(out.has_value());
}

TEST_F(DesktopCameraTileDemandsTest, FrameReadsOfOnePathAreSharedAndAMissingFrameIsReadAgain) {
  Completer<std::optional<Mp4DisplayFrame>> gate;
  int started = 0;
  auto frames = std::make_shared<DesktopCameraTileFrames>([&](std::string) -> QCoro::Task<std::optional<Mp4DisplayFrame>> {
    // Counts reads as they start, before the wait on the gate, so a shared read can be told from a
    // second one while the first is still pending.
    ++started;
    co_return co_await gate.future().wait();
  });
  auto first = frames->frameFor("/v/x.mp4");
  auto second = frames->frameFor("/v/x.mp4");
  EXPECT_EQ(started, 1);
  // Completing with no frame answers both waiters, yet nothing is kept for the path.
  gate.complete(std::nullopt);
  EXPECT_FALSE(await(std::move(first)).has_value());
  EXPECT_FALSE(await(std::move(second)).has_value());

  Completer<std::optional<Mp4DisplayFrame>> next;
  // The reader refers to gate itself, so the next read waits on the new completer. Without the
  // swap it would find the old one already completed.
  gate = next;
  auto third = frames->frameFor("/v/x.mp4");
  EXPECT_EQ(started, 2);
  next.complete(Mp4DisplayFrame{640, 480});
  EXPECT_EQ(await(std::move(third)), (Mp4DisplayFrame{640, 480}));
  // A frame that was found is kept: this request is answered without a third read.
  EXPECT_EQ(await(frames->frameFor("/v/x.mp4")), (Mp4DisplayFrame{640, 480}));
  EXPECT_EQ(started, 2);
}

TEST_F(DesktopCameraTileDemandsTest, PrewarmReadsTheFirstFileOfEachRecording) {
  frames_->prewarm({clip("A", "/v/a1.mp4"), clip("A", "/v/a2.mp4", 1), clip("B", "/v/b1.mp4")});
  // Prewarming hands back nothing to await, so the loop runs until both frames are cached. The
  // exact map then shows that A's second chapter was not read.
  ASSERT_TRUE(testing::runLoopUntil([&] { return frames_->cachedCount() == 2; }));
  EXPECT_EQ(reads_, (std::map<std::string, int>{{"/v/a1.mp4", 1}, {"/v/b1.mp4", 1}}));
}

TEST(DesktopCameraTileFramesProbeTest, ReadsNothingFromAFileThatIsNotAMovie) {
  // No reader is passed, so the built-in one runs. A path that does not exist must come back as no
  // frame, not as an exception.
  DesktopCameraTileFrames frames;
  EXPECT_FALSE(await(frames.frameOrNull("/nonexistent/clip.mp4")).has_value());
}

}  // namespace
}  // namespace quorvane::desktop
