/*
 * Checks the two objects behind one lap tile, using fake players and a virtual clock. LapTileStage
 * publishes what the tile shows: its phase, player epoch, playhead and sound. LapVideoSide owns
 * the players: it opens a clip, parks the previous player as a standby, swaps it back in and
 * disposes of it. The stage is handed players that are already initialized, while the side makes
 * its own through a factory that records each one, so tests can tell reuse from reopening.
 */
#include "desktop/features/lap_analysis/video/lap_tile_stage.h"

#include <gtest/gtest.h>

#include "desktop/features/lap_analysis/video/lap_video_side.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using lap_analysis::LapVideoClip;
using session_video::SessionVideoStagePhase;
using testing::FakePlayerAdapter;

// The defaults put every clip in chapter 0 of recording "G". The session end of 600'000 matches
// the 600 s of the fake players, and the decoder request's duration is checked against it.
LapVideoClip clipOf(std::string file, std::string group = "G", std::int64_t chapter = 0) {
  LapVideoClip clip;
  clip.file = std::move(file);
  clip.groupId = std::move(group);
  clip.chapterIndex = chapter;
  clip.sessionEndMs = 600'000;
  return clip;
}

std::shared_ptr<LapTileStage> stageOf(const std::shared_ptr<testing::VirtualClock>& time) {
  return LapTileStage::create(
      "lap-3", [](const session_video::SessionVideoFileIdentity&) { return nullptr; },
      []() -> QCoro::Task<session_video::SessionVideoDecoderFacts> { co_return session_video::SessionVideoDecoderFacts{4}; },
      time);
}

// Initialization is awaited here, so any waiting phase a stage shows later comes from the stage
// itself and not from a player still opening.
std::shared_ptr<FakePlayerAdapter> readyPlayer(const std::string& file) {
  auto player = std::make_shared<FakePlayerAdapter>(file, 600s);
  testing::await(player->initialize());
  return player;
}

// Adds one second in spite of its name, so a playhead that skipped the mapping would show a
// different number.
const auto kIdentity = [](std::int64_t filePositionMs) { return filePositionMs + 1'000; };

TEST(LapTileStageTest, PhasesPlayheadAndPlayerEpochFollowTheSidesPlayer) {
  auto time = std::make_shared<testing::VirtualClock>();
  auto stage = stageOf(time);
  EXPECT_EQ(stage->lifecycle().value().phase, SessionVideoStagePhase::idle);
  auto player = readyPlayer("a.mp4");
  stage->attachPlayer(player);
  // A ready player is not enough: the phase stays at initializing until a clip is shown as well.
  EXPECT_EQ(stage->lifecycle().value().phase, SessionVideoStagePhase::initializing);
  EXPECT_EQ(stage->lifecycle().value().playerEpoch, 1);
  stage->attachPlayer(player);
  // The epoch counts changes of player, so attaching the same one again must not raise it.
  EXPECT_EQ(stage->lifecycle().value().playerEpoch, 1);
  stage->showClip(clipOf("a.mp4"), kIdentity);
  EXPECT_EQ(stage->lifecycle().value().phase, SessionVideoStagePhase::ready);
  EXPECT_NE(stage->lifecycle().value().renderSurface, nullptr);
  // The failure flag takes the stage out of ready without detaching the player, and it is cleared
  // again before the playhead checks.
  stage->setOpenFailed(true);
  EXPECT_EQ(stage->lifecycle().value().phase, SessionVideoStagePhase::initializing);
  stage->setOpenFailed(false);

  // Paused: the playhead shows the aim, not the player's position; playing it follows the player.
  player->setPosition(5'000ms);
  stage->aim(42'000);
  EXPECT_EQ(stage->playhead().value().telemetry, 42'000ms);
  testing::await(player->play());
  player->setPosition(6'000ms);
  EXPECT_TRUE(stage->lifecycle().value().isPlaying);
  // The player's 6'000 goes through the mapping, which adds 1'000; the earlier aim of 42'000 no
  // longer counts.
  EXPECT_EQ(stage->playhead().value().telemetry, 7'000ms);

  auto other = readyPlayer("b.mp4");
  // A cut swaps player and clip in one call, so the epoch rises and the playhead's entry key names
  // the new chapter together.
  stage->cutTo(other, clipOf("b.mp4", "G", 1), kIdentity);
  EXPECT_EQ(stage->lifecycle().value().playerEpoch, 2);
  EXPECT_EQ(stage->playhead().value().entryKey, (session_video::SessionVideoMappingEntryKey{"G", 1}));
  EXPECT_EQ(stage->stageDecoderRequest()->durationMs, 600'000);
  testing::await(stage->close());
}

TEST(LapTileStageTest, SoundFollowsHearingAndAFailedVolumeCallIsSentAgain) {
  auto time = std::make_shared<testing::VirtualClock>();
  auto stage = stageOf(time);
  auto player = readyPlayer("a.mp4");
  stage->attachPlayer(player);
  stage->showClip(clipOf("a.mp4"), kIdentity);
  EXPECT_DOUBLE_EQ(player->volume, 0.0);  // not heard

  testing::await(stage->setAudible(true, nullptr, SessionRecordingSummary{}));
  EXPECT_DOUBLE_EQ(player->volume, 1.0);
  EXPECT_EQ(player->mix, session_audio::SessionAudioChannelMix::identity());
  EXPECT_FALSE(stage->hasAudioBinding());  // no session audio runtime

  testing::await(stage->setExternalAudioEnabled(true));  // session audio takes over at level 0
  EXPECT_DOUBLE_EQ(player->volume, 0.0);
  // The fake now refuses volume calls, so neither 1.7 nor 0.5 reaches it and its volume stays at
  // 0.
  player->failingCommands.insert("setVolume");
  testing::await(stage->setStageAudioVolume(1.7));  // held to 1; the player refuses it
  EXPECT_DOUBLE_EQ(player->volume, 0.0);
  testing::await(stage->setStageAudioVolume(0.5));
  player->failingCommands.clear();
  const auto mix = session_audio::SessionAudioChannelMix::identityWithRumbleCut();
  // Only the mix is set here, yet the volume arrives too. The stage has to remember that the
  // player did not accept 0.5 and send it again with the next change.
  testing::await(stage->setStageAudioChannelMix(mix));
  EXPECT_DOUBLE_EQ(player->volume, 0.5);
  EXPECT_EQ(player->mix, mix);

  testing::await(stage->setAudible(false, nullptr, SessionRecordingSummary{}));
  EXPECT_DOUBLE_EQ(player->volume, 0.0);
  EXPECT_EQ(player->mix, mix);  // a silenced tile keeps its mix

  testing::await(stage->close());
  // Closing twice must be harmless, and after it the setters may not touch the player: its call
  // count stays the same.
  testing::await(stage->close());
  const auto calls = player->calls.size();
  testing::await(stage->setAudible(true, nullptr, SessionRecordingSummary{}));
  testing::await(stage->setStageAudioVolume(0.2));
  EXPECT_EQ(player->calls.size(), calls);
  EXPECT_EQ(stage->lifecycle().value().phase, SessionVideoStagePhase::closing);
}

// Builds a side whose factory runs prepare on each new player and then stores it in made, in order
// of creation. The lambda captures this, so a rig must stay where it was built.
struct SideRig {
  // Declared before side because the side's initializer uses it.
  std::shared_ptr<testing::VirtualClock> time = std::make_shared<testing::VirtualClock>();
  std::vector<std::shared_ptr<FakePlayerAdapter>> made;
  std::function<void(FakePlayerAdapter&)> prepare;
  std::shared_ptr<LapVideoSide> side = std::make_shared<LapVideoSide>(
      "optimal", nullptr,
      [this](const LapVideoClip& clip) {
        auto player = std::make_shared<FakePlayerAdapter>(clip.file, 600s);
        if (prepare) prepare(*player);
        made.push_back(player);
        return player;
      },
      nullptr, time);

  bool open(const LapVideoClip& clip, bool fresh = false) { return testing::await(side->open(clip, fresh, {})); }
};

TEST(LapVideoSideTest, OpeningParksReusesOrRetiresThePreviousPlayer) {
  SideRig rig;
  // With the side unmuted, a volume of 0 on the parked player can be put down to the parking.
  rig.side->muted = false;
  ASSERT_TRUE(rig.open(clipOf("a0.mp4")));
  ASSERT_TRUE(rig.open(clipOf("a0.mp4")));  // the same file: the same player
  EXPECT_EQ(rig.made.size(), 1u);

  ASSERT_TRUE(rig.open(clipOf("a1.mp4", "G", 1)));  // another chapter: the old player parks, silent and paused
  EXPECT_EQ(rig.side->standbyPlayer, rig.made[0]);
  EXPECT_EQ(rig.side->standbyClip->file, "a0.mp4");
  EXPECT_DOUBLE_EQ(rig.made[0]->volume, 0.0);
  EXPECT_FALSE(rig.made[0]->isPlaying());

  ASSERT_TRUE(rig.open(clipOf("a1.mp4", "G", 1), true));  // a fresh player retires the old one
  EXPECT_TRUE(rig.made[1]->disposed);
  // The retired player is disposed of and does not replace the standby, which still holds a0.mp4.
  EXPECT_EQ(rig.side->standbyPlayer, rig.made[0]);

  // The parked file comes back through the standby; a wrong clip is refused and changes nothing.
  EXPECT_FALSE(rig.side->takeStandby(clipOf("zz.mp4"), {}));
  EXPECT_EQ(rig.side->player, rig.made[2]);
  testing::await(rig.side->setRate(1.0));
  ASSERT_TRUE(rig.side->takeStandby(clipOf("a0.mp4"), {}));
  EXPECT_EQ(rig.side->player, rig.made[0]);
  testing::await(rig.side->setRate(1.0));  // the same rate still reaches the new player
  // The side skips a rate it has already sent, but that memory belongs to one player: after the
  // swap 1.0 must be sent once more, to the player that came from standby.
  EXPECT_EQ(std::count(rig.made[0]->calls.begin(), rig.made[0]->calls.end(), "setPlaybackSpeed 1.000000"), 1);
  testing::await(rig.side->setRate(1.004));  // under 0.005: not sent
  EXPECT_DOUBLE_EQ(rig.made[0]->speed, 1.0);
}

TEST(LapVideoSideTest, FailedOpensRetriesAndDisposalDuringAnOpen) {
  SideRig rig;
  rig.prepare = [](FakePlayerAdapter& player) { player.failInitialize = true; };
  EXPECT_FALSE(rig.open(clipOf("bad.mp4")));
  // A failed open leaves its clip in failedClip and clip empty. retry() clears that mark; the next
  // open makes the player.
  EXPECT_EQ(rig.side->failedClip->file, "bad.mp4");
  EXPECT_FALSE(rig.side->clip.has_value());
  rig.side->retry();
  EXPECT_FALSE(rig.side->failedClip.has_value());
  rig.prepare = {};
  EXPECT_TRUE(rig.open(clipOf("bad.mp4")));  // a new player: the failed one cannot open again

  // Copies of the completer share one state, so completing this one releases the player that holds
  // a copy.
  Completer<void> gate;
  rig.prepare = [gate](FakePlayerAdapter& player) { player.initializeGate = gate; };
  bool result = true;
  bool done = false;
  // Everything comes in as a parameter because this lambda object is gone after the statement,
  // while its coroutine is still suspended; captures would dangle. The shared_ptr keeps the side
  // alive across the wait.
  auto opening = [](std::shared_ptr<LapVideoSide> side, bool* out, bool* finished) -> QCoro::Task<void> {
    *out = co_await side->open(clipOf("slow.mp4"), false, {});
    *finished = true;
  }(rig.side, &result, &done);
  EXPECT_TRUE(rig.side->opening);
  // Disposal comes while the open waits at the gate. Once released, the open must notice this,
  // report false and leave no player or clip behind.
  rig.side->disposePlayback();
  gate.complete();
  testing::runLoopUntil([&] { return done; });
  EXPECT_FALSE(result);
  EXPECT_EQ(rig.side->player, nullptr);
  EXPECT_FALSE(rig.side->clip.has_value());
  for (const auto& player : rig.made) EXPECT_TRUE(player->disposed || player->disposeCount > 0);
}

TEST(LapVideoSideTest, WaitsEndOnTheClockOrWhenCancelled) {
  SideRig rig;
  bool first = false;
  bool second = false;
  auto waitFor = [](std::shared_ptr<LapVideoSide> side, std::chrono::milliseconds d, bool* out) -> QCoro::Task<void> {
    co_await side->wait(d);
    *out = true;
  };
  auto a = waitFor(rig.side, 100ms, &first);
  auto b = waitFor(rig.side, 100ms, &second);  // a new wait ends the pending one at once
  // Already true although the clock has not moved: starting the second wait resumed the first.
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  rig.time->advance(99ms);
  EXPECT_FALSE(second);
  rig.time->advance(1ms);
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace quorvane::desktop
