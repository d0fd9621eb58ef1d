// The camera tiles over a recorded lap's tile: its stage's companions play the recordings the layout's camera
// slots show, never the one on stage, and nothing without a composition.

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/support/log_fields.h"

namespace quorvane::desktop {
namespace {

// Two cameras filmed the whole session: the stage's "G" and a second one, "B".
struct CameraTilesRig {
  testing::LapVideoBandRig rig;
  std::vector<std::string> identityReads;

  CameraTilesRig() {
    rig.resolver->answers = {testing::bandResolution({testing::bandClip("a.mp4", "G", 0, 0, 3'600'000, 0),
                                                      testing::bandClip("b.mp4", "B", 0, 0, 3'600'000, 0)})};
  }

  LapVideoBandServices services() {
    auto s = rig.services();
    s.identityResolver = [this](std::string path) -> QCoro::Task<std::optional<session_video::SessionVideoFileIdentity>> {
      identityReads.push_back(path);
      co_return session_video::SessionVideoFileIdentity{path, 1000, 1};
    };
    s.tileFrames = std::make_shared<DesktopCameraTileFrames>(
        [](std::string) -> QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> {
          co_return session_video::Mp4DisplayFrame{1920, 1080};
        });
    return s;
  }

  void start(std::optional<lap_analysis::LapVideoComposition> composition) {
    auto in = rig.inputs({rig.entryOf(rig.analysed)});
    in.composition = std::move(composition);
    rig.band = std::make_unique<LapVideoBandEngine>(std::move(in), services());
    rig.run(std::chrono::milliseconds(200));
  }

  void update(std::optional<lap_analysis::LapVideoComposition> composition) {
    auto in = rig.band->inputs();
    in.composition = std::move(composition);
    rig.band->update(std::move(in));
    rig.run(std::chrono::milliseconds(200));
  }

  std::vector<std::int64_t> requested() {
    std::vector<std::int64_t> counts;
    for (const auto& record : rig.logging.recordsOf("desktop.lap_analysis.video", "Lap tile camera decoders requested.")) {
      const auto value = testing::logFieldOf(record, "requested");
      const auto* count = value.getIf<std::int64_t>();
      counts.push_back(count ? *count : -1);
    }
    return counts;
  }
};

lap_analysis::LapVideoComposition composition(std::vector<std::string> slotGroups) {
  lap_analysis::LapVideoComposition c;
  c.stageGroupId = "G";
  c.slotGroupIds = std::move(slotGroups);
  return c;
}

TEST(LapVideoBandCameraTilesTest, TheStageCompanionsPlayTheSlotRecordingsOtherThanTheOneOnStage) {
  CameraTilesRig t;
  t.start(composition({"G", "B"}));

  // Once the stage shows its recording, one demand: that recording fills the picture and is not played twice.
  const auto asked = t.requested();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 1);
  const auto side = t.rig.sideOf(t.rig.analysed);
  ASSERT_NE(side, nullptr);
  ASSERT_NE(side->stage, nullptr);
  EXPECT_EQ(side->stage->companions()->openKeys().size(), 1u);
  EXPECT_TRUE(std::find(t.identityReads.begin(), t.identityReads.end(), "b.mp4") != t.identityReads.end());

  // The same composition again asks nothing new; a layout without camera slots lets the companion go.
  t.update(composition({"G", "B"}));
  EXPECT_EQ(t.requested().size(), asked.size());
  t.update(composition({}));
  EXPECT_TRUE(side->stage->companions()->openKeys().empty());
}

TEST(LapVideoBandCameraTilesTest, WithoutACompositionOrClipsNoStageAsksForCompanions) {
  struct Case {
    const char* name;
    bool withComposition;
    bool withClips;
  };
  for (const auto& c : {Case{"no composition", false, true}, Case{"no clips", true, false}}) {
    SCOPED_TRACE(c.name);
    CameraTilesRig t;
    if (!c.withClips) t.rig.resolver->answers = {testing::bandResolution({})};
    t.start(c.withComposition ? std::optional(composition({"G", "B"})) : std::nullopt);
    EXPECT_TRUE(t.requested().empty());
    EXPECT_TRUE(t.identityReads.empty());
    if (const auto side = t.rig.sideOf(t.rig.analysed); side && side->stage) {
      EXPECT_TRUE(side->stage->companions()->openKeys().empty());
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
