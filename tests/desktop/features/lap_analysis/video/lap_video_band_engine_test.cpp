/*
 * Runs the whole video band against fake players, a fake resolver and a clock stepped by hand. The
 * engine takes lap entries, resolves their footage to clips, gives each shown entry a side with
 * its own player and keeps the players in step with one shared cursor. The tests set that cursor,
 * let time pass with run() and then read player positions, side state and log records. The
 * analysed lap starts at 100 s of the session and the next one at 160 s, so a side's target is its
 * lap's start plus the cursor. Faults go in through prepare, which reaches only players made after
 * it is set.
 */
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"

#include <gtest/gtest.h>

#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/support/log_fields.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::bandClip;
using testing::bandLap;
using testing::FakePlayerAdapter;
using testing::LapVideoBandRig;

TEST(LapVideoBandSyncTest, ASeekWhilePausedLandsEverySideOnItsOwnLap) {
  LapVideoBandRig rig;
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
  // Each side has its own player even though both laps can lie in the same file, since they show
  // different moments of it.
  ASSERT_EQ(rig.made.size(), 2u);

  // 20 s into each lap: 100 + 20 = 120 s for the analysed one, 160 + 20 = 180 s for the next.
  rig.clock.seekTo(20'000ms);
  rig.run(50ms);
  const auto analysed = rig.mainPlayerOf(rig.analysed);
  const auto next = rig.mainPlayerOf(rig.next);
  EXPECT_EQ(LapVideoBandRig::ms(*analysed), 120'000);
  EXPECT_EQ(LapVideoBandRig::ms(*next), 180'000);
  EXPECT_FALSE(analysed->isPlaying());
  EXPECT_FALSE(next->isPlaying());
  // The same file on the next seek: no new player.
  rig.clock.seekTo(30'000ms);
  rig.run(50ms);
  EXPECT_EQ(rig.made.size(), 2u);
  EXPECT_EQ(LapVideoBandRig::ms(*next), 190'000);
}

TEST(LapVideoBandSyncTest, PlayingSidesAreTrimmedByRateAndReLandedPastTheThreshold) {
  LapVideoBandRig rig;
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
  rig.clock.seekTo(10'000ms);
  rig.clock.play();
  rig.run(1'000ms);
  const auto next = rig.mainPlayerOf(rig.next);
  ASSERT_TRUE(next->isPlaying());
  // Subtracting the lap's start turns the player's position into a lap time, which may differ from
  // the cursor by up to 100 ms.
  EXPECT_NEAR(LapVideoBandRig::ms(*next) - 160'000, rig.cursorMs(), 100);

  // 80 ms behind its target: 6 % faster (the trim's limit), not sought.
  const auto seeksBefore = next->seeks.size();
  next->setPosition(next->position() - 80ms);
  rig.run(100ms);
  EXPECT_NEAR(next->speed, 1.06, 1e-9);
  EXPECT_EQ(next->seeks.size(), seeksBefore);
  // At 6 % extra speed 80 ms are made up in about 1.3 s, so 2 s are enough for the trim to end.
  rig.run(2'000ms);
  EXPECT_NEAR(next->speed, 1.0, 1e-9);  // caught up: back to the clock's rate

  // 700 ms behind: re-landed ahead of the cursor and started when the cursor arrives.
  next->setPosition(next->position() - 700ms);
  rig.run(100ms);
  ASSERT_GT(next->seeks.size(), seeksBefore);
  // Paused on purpose: the player waits ahead at its landing point, because one sought to the
  // cursor itself would be late again by the time the seek finished.
  EXPECT_FALSE(next->isPlaying());
  rig.run(600ms);
  EXPECT_TRUE(next->isPlaying());
  EXPECT_LE(std::llabs(LapVideoBandRig::ms(*next) - 160'000 - rig.cursorMs()), 100);
  EXPECT_EQ(rig.logged("Re-landed a lap tile ahead of the cursor."), 1u);
  EXPECT_EQ(rig.band->runStats()->resyncs, 1);
  EXPECT_GT(rig.band->runStats()->samples, 0);

  rig.clock.pause();
  rig.run(20ms);
  // Pausing ends the run. That writes its summary and empties runStats(), so the live counters had
  // to be read before the pause.
  const auto summary = rig.logging.recordsOf("desktop.lap_analysis.video", "Lap tiles playback sync summary.");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(summary[0], "resyncs"), LogValue(std::int64_t{1}));
  EXPECT_FALSE(rig.band->runStats().has_value());
}

TEST(LapVideoBandSyncTest, TheStartHoldsTheClockStartsSettledSidesTogetherAndTheLateOneAtOnce) {
  struct Case {
    const char* name;
    bool nextNeverSettles;
    std::int64_t late;
    bool timedOut;
  };
  for (const auto& c : {Case{"all settle", false, 0, false}, Case{"one keeps seeking", true, 1, true}}) {
    LapVideoBandRig rig;
    rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
    rig.clock.seekTo(10'000ms);
    rig.run(50ms);
    // From here this player takes seeks without moving, so its side does not settle on the target
    // of 12 s. Both sides had landed on 10 s before.
    if (c.nextNeverSettles) rig.mainPlayerOf(rig.next)->landOnSeek = false;
    rig.clock.seekTo(12'000ms);
    rig.clock.play();
    // Settled sides start at once; a slow one holds the start (and the clock where it was) up to 600 ms.
    EXPECT_EQ(rig.band->starting(), c.nextNeverSettles) << c.name;
    rig.run(300ms);
    if (c.nextNeverSettles) {
      EXPECT_TRUE(rig.band->starting()) << c.name;
      // The cursor must not move during a held start, or the waiting sides would be aiming at a
      // moment already past.
      EXPECT_EQ(rig.cursorMs(), 12'000) << c.name;
      EXPECT_FALSE(rig.mainPlayerOf(rig.analysed)->isPlaying()) << c.name;
    }
    // 300 + 310 ms is just past the 600 ms limit, so the start gives up waiting and the slow side
    // is played as well.
    rig.run(310ms);
    EXPECT_FALSE(rig.band->starting()) << c.name;
    EXPECT_TRUE(rig.mainPlayerOf(rig.analysed)->isPlaying()) << c.name;
    EXPECT_TRUE(rig.mainPlayerOf(rig.next)->isPlaying()) << c.name;
    EXPECT_GT(rig.clock.livePosition(), 12'000ms) << c.name;  // the clock runs on
    const auto started = rig.logging.recordsOf("desktop.lap_analysis.video", "Lap tiles started together.");
    ASSERT_EQ(started.size(), 1u) << c.name;
    EXPECT_EQ(testing::logFieldOf(started[0], "late"), LogValue(c.late)) << c.name;
    EXPECT_EQ(testing::logFieldOf(started[0], "timedOut"), LogValue(c.timedOut)) << c.name;
    // Sides that settled count as started and the others as late; the two add up to both sides.
    EXPECT_EQ(testing::logFieldOf(started[0], "started"), LogValue(std::int64_t{2 - c.late})) << c.name;
    const auto waitedField = testing::logFieldOf(started[0], "waitedMs");
    // An absent or differently typed field reads as -1, which the timed-out case rejects.
    const auto waited = waitedField.getIf<std::int64_t>() ? *waitedField.getIf<std::int64_t>() : -1;
    if (c.timedOut) {
      EXPECT_GE(waited, 600) << c.name;
      EXPECT_LT(waited, 650) << c.name;
    } else {
      EXPECT_LT(waited, 20) << c.name;
    }
  }
}

TEST(LapVideoBandSyncTest, PausingDuringTheStartPlaysNothingAndReleasesTheClock) {
  LapVideoBandRig rig;
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
  rig.clock.seekTo(10'000ms);
  rig.run(50ms);
  rig.mainPlayerOf(rig.next)->landOnSeek = false;
  rig.clock.seekTo(12'000ms);
  rig.clock.play();
  rig.run(300ms);
  ASSERT_TRUE(rig.band->starting());
  rig.clock.pause();
  // Runs well beyond the 600 ms limit, to show that the abandoned start does not go off later and
  // play the tiles of a paused clock.
  rig.run(1'000ms);
  EXPECT_FALSE(rig.band->starting());
  EXPECT_FALSE(rig.mainPlayerOf(rig.analysed)->isPlaying());
  EXPECT_FALSE(rig.mainPlayerOf(rig.next)->isPlaying());
  // The landing itself was still carried out: 100 s + 12 s, with no playback after it.
  EXPECT_EQ(LapVideoBandRig::ms(*rig.mainPlayerOf(rig.analysed)), 112'000);
  EXPECT_EQ(rig.logged("Lap tiles started together."), 0u);
  // Playing again is not held back by the abandoned start.
  rig.mainPlayerOf(rig.next)->landOnSeek = true;
  rig.clock.play();
  rig.run(500ms);
  EXPECT_TRUE(rig.mainPlayerOf(rig.analysed)->isPlaying());
  EXPECT_GT(rig.cursorMs(), 10'000);
}

TEST(LapVideoBandSyncTest, AnUnresponsiveSideIsReopenedOnceThenGivenUpHoldingNoPlayer) {
  LapVideoBandRig rig;
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
  rig.clock.seekTo(5'000ms);
  rig.clock.play();
  rig.run(1'000ms);
  // From now on every player of lap 4 ignores its seeks.
  rig.prepare = [](FakePlayerAdapter& player) { player.landOnSeek = false; };
  const auto first = rig.mainPlayerOf(rig.next);
  // prepare does not reach players that already exist, so the current one has to be switched by
  // hand.
  first->landOnSeek = false;
  // A second behind is too far for the rate trim, so the engine has to seek, and that seek is
  // ignored.
  first->setPosition(first->position() - 1'000ms);
  rig.run(2'000ms);  // one ignored landing, then trimmed through the cooldown
  EXPECT_EQ(rig.sideOf(rig.next)->player, first);
  // One ignored landing is a strike and not yet a reason to reopen; the same player stays and gets
  // another try after the cooldown.
  EXPECT_EQ(rig.sideOf(rig.next)->unresponsiveStrikes, 1);
  rig.run(2'500ms);  // the second: reopened on a new player
  EXPECT_EQ(rig.logged("A lap tile's player stopped answering seeks; reopening its footage on a new player."), 1u);
  const auto second = rig.mainPlayerOf(rig.next);
  ASSERT_NE(second, first);
  EXPECT_TRUE(first->disposed);

  rig.run(8'000ms);  // the new player ignores two landings as well
  EXPECT_EQ(rig.logged("A lap tile's new player stopped answering seeks too; no longer re-landing it."), 1u);
  const auto side = rig.sideOf(rig.next);
  // A given-up side must hold neither a player nor a standby. Its failedClip stops it from opening
  // the footage again, and the stage shows the failure.
  EXPECT_EQ(side->player, nullptr);
  EXPECT_EQ(side->standbyPlayer, nullptr);
  EXPECT_TRUE(second->disposed);
  EXPECT_TRUE(side->failedClip.has_value());
  EXPECT_TRUE(side->stage->openFailed());
  // The analysed lap plays on, and the given-up tile opens no player until its retry.
  const auto players = rig.made.size();
  rig.run(1'000ms);
  EXPECT_TRUE(rig.mainPlayerOf(rig.analysed)->isPlaying());
  EXPECT_EQ(rig.made.size(), players);
  // Cleared before the retry, since the player that the retry makes would otherwise ignore its
  // seeks too.
  rig.prepare = {};
  rig.band->retry(lap_analysis::lapVideoEntryIdOf(rig.next));
  rig.run(1'000ms);
  ASSERT_NE(rig.mainPlayerOf(rig.next), nullptr);
  EXPECT_TRUE(rig.mainPlayerOf(rig.next)->isPlaying());
}

TEST(LapVideoBandFootageTest, MissingOrBrokenFootageNeverStallsTheClock) {
  struct Case {
    const char* name;
    std::vector<SessionVideoClip> clips;
    bool errorOnOpen;
    bool covered;
    bool failed;
  };
  // The first clip ends at 50 s, before the lap starts at 100 s, so the side is not covered but
  // has not failed either. The second covers the lap and cannot be opened, so both flags are set:
  // coverage comes from the clips, failure from the player.
  const std::vector<Case> cases{
      {"no clip covers the lap", {bandClip("early.mp4", "G", 0, 0, 50'000, 0)}, false, false, false},
      {"the file does not open", {bandClip("a.mp4", "G", 0, 0, 3'600'000, 0)}, true, true, true},
  };
  for (const auto& c : cases) {
    LapVideoBandRig rig;
    rig.resolver->answers = {testing::bandResolution(c.clips)};
    if (c.errorOnOpen) rig.prepare = [](FakePlayerAdapter& player) { player.errorOnOpen = true; };
    rig.start({rig.entryOf(rig.analysed)});
    rig.clock.play();
    rig.run(1'000ms);
    const auto side = rig.sideOf(rig.analysed);
    EXPECT_EQ(side->covered, c.covered) << c.name;
    EXPECT_EQ(side->failedClip.has_value(), c.failed) << c.name;
    EXPECT_EQ(side->player == nullptr || !side->player->isPlaying(), true) << c.name;
    EXPECT_FALSE(rig.band->starting()) << c.name;
    // The cursor has covered nearly the whole second, so a side without a picture did not hold the
    // start.
    EXPECT_GE(rig.cursorMs(), 900) << c.name;
  }

  // A failing resolution is reported and shows the load error; nothing plays.
  LapVideoBandRig failing;
  failing.resolver->failNext = true;
  failing.start({failing.entryOf(failing.analysed)});
  // Failure and loading are separate flags, and a failed resolution has to clear the second or the
  // band would look busy for good.
  EXPECT_TRUE(failing.band->loadFailed());
  EXPECT_FALSE(failing.band->loading());
  EXPECT_TRUE(failing.made.empty());
}

// A clip lies where its sync put it: its stored start and end are its camera's clock. The analysed lap runs
// from 100 s to 160 s.
TEST(LapVideoBandFootageTest, ALapIsCoveredWhereTheSyncPutTheClipNotWhereItsCameraClockSays) {
  struct Case {
    const char* name;
    SessionVideoClip clip;
    bool covered;
  };
  // The last number is added to a session time to get the file position. With -90'000 the file
  // begins at 90 s and its length of 90 s takes it to 180 s. With -500'000 a length of 300 s
  // covers 500 to 800 s, although the stored times of 100 to 400 s would include the lap.
  const std::vector<Case> cases{
      // Stored 0–90 s, synced to 90–180 s.
      {"synced onto the lap", bandClip("onto.mp4", "G", 0, 0, 90'000, -90'000), true},
      // Stored 100–400 s, synced to 500–800 s.
      {"synced away from the lap", bandClip("away.mp4", "G", 0, 100'000, 400'000, -500'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LapVideoBandRig rig;
    rig.resolver->answers = {testing::bandResolution({c.clip})};
    rig.start({rig.entryOf(rig.analysed)});
    rig.run(500ms);
    // The band's own answer about a lap and the coverage of its side must agree, as both depend on
    // the synced place.
    EXPECT_EQ(rig.band->lapHasAnyFootage(rig.analysed), c.covered);
    const auto side = rig.sideOf(rig.analysed);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->covered, c.covered);
    if (c.covered) {
      // At the lap's start the file shows 100 s − 90 s.
      const auto player = rig.mainPlayerOf(rig.analysed);
      ASSERT_NE(player, nullptr);
      EXPECT_NEAR(static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(player->position()).count()),
                  10'000.0, 100.0);
    }
  }
}

TEST(LapVideoBandFootageTest, OnlyTheFirstSixEntriesGetSidesAndOffStageNothingOpens) {
  LapVideoBandRig rig;
  std::vector<lap_analysis::LapVideoEntry> entries;
  // Eight laps of 60 s, back to back and numbered 3 to 10, two more than get a side.
  for (int i = 0; i < 8; ++i) entries.push_back(rig.entryOf(bandLap(3 + i, 100'000 + i * 60'000, 60'000)));
  // The last argument starts the band off stage: the clips are resolved, but no player is made
  // yet.
  rig.band = std::make_unique<LapVideoBandEngine>(rig.inputs(entries), rig.services(), false);
  EXPECT_EQ(rig.band->shown().size(), 6u);
  EXPECT_EQ(rig.band->side(entries[6].id()), nullptr);
  EXPECT_EQ(rig.band->clips().size(), 1u);
  EXPECT_TRUE(rig.made.empty());
  rig.band->setOnStage(true);
  // Going on stage opens all six at once, without the event loop running in between.
  EXPECT_EQ(rig.made.size(), 6u);
  rig.clock.play();
  rig.run(500ms);
  rig.band->setOnStage(false);
  for (const auto& player : rig.made) EXPECT_FALSE(player->isPlaying());
}

TEST(LapVideoBandSoundTest, ExactlyOneTileIsHeard) {
  LapVideoBandRig rig;
  auto optimal = rig.entryOf(bandLap(0, 100'000, 60'000));
  // The comparison key becomes the entry's id, which listenTo() and side() take below. Plain laps
  // are known by number and start, such as "3:100000".
  optimal.comparisonKey = "optimal/S";
  optimal.videoPlan = std::make_shared<session_video::OptimalLapVideoPlan>(
      session_video::OptimalLapVideoPlan::fromSections({{0, 3, std::nullopt, 100'000, 160'000}}));
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next), optimal});
  // Collects each unmuted tile instead of stopping at the first, so two tiles heard together would
  // fail the comparison.
  const auto heard = [&] {
    std::vector<std::string> ids;
    for (const auto& entry : rig.band->shown()) {
      if (!rig.band->side(entry.id())->muted) ids.push_back(entry.id());
    }
    return ids;
  };
  // Before anything is chosen the analysed lap is the one heard.
  EXPECT_EQ(heard(), std::vector<std::string>{"3:100000"});
  EXPECT_DOUBLE_EQ(rig.mainPlayerOf(rig.analysed)->volume, 1.0);
  EXPECT_DOUBLE_EQ(rig.mainPlayerOf(rig.next)->volume, 0.0);

  rig.band->listenTo("4:160000");
  rig.run(10ms);
  EXPECT_EQ(heard(), std::vector<std::string>{"4:160000"});
  EXPECT_DOUBLE_EQ(rig.mainPlayerOf(rig.analysed)->volume, 0.0);
  // Both volumes are checked, because choosing a tile has to silence the old one as well as raise
  // the new one.
  EXPECT_DOUBLE_EQ(rig.mainPlayerOf(rig.next)->volume, 1.0);

  rig.band->listenTo("optimal/S");
  rig.run(10ms);
  EXPECT_EQ(heard(), std::vector<std::string>{"optimal/S"});
  EXPECT_DOUBLE_EQ(rig.mainPlayerOf(rig.next)->volume, 0.0);

  // The chosen tile leaves the band: the analysed lap is heard again.
  rig.band->update(rig.inputs({rig.entryOf(rig.analysed), rig.entryOf(rig.next)}));
  // The choice named a tile that is gone, and without a fallback the band would be silent.
  EXPECT_EQ(heard(), std::vector<std::string>{"3:100000"});
}

// The optimal lap of this session cuts from lap 3 (recording "G") to lap 5 (recording "H") 30 s in.
struct OptimalCutRig : LapVideoBandRig {
  lap_analysis::LapVideoEntry optimal;
  std::vector<std::int64_t> standbyMadeAt;

  OptimalCutRig() {
    // h.mp4 begins at 200 s of the session, so the section from lap 5, which starts at 250 s,
    // starts 50 s into that file.
    resolver->answers = {testing::bandResolution(
        {bandClip("a.mp4", "G", 0, 0, 200'000, 0), bandClip("h.mp4", "H", 0, 200'000, 400'000, -200'000)})};
    optimal = entryOf(bandLap(0, 100'000, 60'000));
    optimal.comparisonKey = "optimal/S";
    optimal.videoPlan = std::make_shared<session_video::OptimalLapVideoPlan>(
        session_video::OptimalLapVideoPlan::fromSections(
            {{0, 3, std::nullopt, 100'000, 130'000}, {1, 5, std::nullopt, 250'000, 280'000}}));
    // Clip sounds are keyed by recording and chapter. A level of 0.5 differs from the plain 1.0,
    // so hearing it proves that this clip's setting was applied.
    sounds["H/0"] = session_audio::SessionClipSound{0.5, session_audio::SessionAudioChannelMix::identity()};
  }
};

TEST(LapVideoBandSoundTest, TheHeardOptimalTileTakesTheClipSoundReadAheadOfTheCut) {
  OptimalCutRig rig;
  // Set before the start so that it sees each player. The cursor at the moment the h.mp4 player is
  // made tells how far ahead of the cut the standby was prepared.
  rig.prepare = [&rig](FakePlayerAdapter& player) {
    if (player.media() == "h.mp4") rig.standbyMadeAt.push_back(rig.cursorMs());
  };
  rig.start({rig.entryOf(rig.analysed), rig.optimal});
  rig.band->listenTo("optimal/S");
  rig.clock.seekTo(20'000ms);
  rig.clock.play();
  // Ends at about 29 s, one second before the cut: the standby must exist by now and not yet be in
  // use.
  rig.run(9'000ms);
  const auto side = rig.band->side("optimal/S");
  ASSERT_EQ(rig.standbyMadeAt.size(), 1u);
  // Prepared no earlier than 5 s before the cut at 30 s.
  EXPECT_LE(30'000 - rig.standbyMadeAt[0], 5'000);
  EXPECT_GT(30'000 - rig.standbyMadeAt[0], 4'700);
  ASSERT_TRUE(side->standbyClip.has_value());
  EXPECT_EQ(side->standbyClip->file, "h.mp4");
  // The sound of "H" is already read before the cut, so the swap does not have to wait for it.
  EXPECT_EQ(rig.soundReads, (std::vector<std::string>{"G/0", "H/0"}));
  const auto prepared = side->standbyPlayer;

  rig.run(2'000ms);  // past the cut
  // The very same player object moved from standby to the stage.
  EXPECT_EQ(side->player, prepared);
  EXPECT_EQ(side->clip->file, "h.mp4");
  EXPECT_EQ(rig.standbyMadeAt.size(), 1u);  // taken from standby, not reopened
  EXPECT_EQ(rig.soundReads.size(), 2u);     // the sound read ahead, used once
  const auto player = std::dynamic_pointer_cast<FakePlayerAdapter>(side->player);
  EXPECT_DOUBLE_EQ(player->volume, 0.5);
  EXPECT_TRUE(player->isPlaying());
  // Time since the cut is added to the section's start and taken back to file time: with the
  // cursor at 31 s that is 250 + 1 - 200 = 51 s.
  EXPECT_NEAR(LapVideoBandRig::ms(*player), 250'000 + (rig.cursorMs() - 30'000) - 200'000, 100);
  EXPECT_EQ(rig.logged("Lap tile plays its clip's sound settings."), 1u);
}

TEST(LapVideoBandPrewarmTest, OnlyTheNextChapterOfTheSameRecordingIsPrepared) {
  struct Case {
    const char* name;
    std::vector<SessionVideoClip> clips;
    bool prepared;
  };
  // Both cases hold the same three clips in a different order. Two clips start at 130 s, and the
  // one listed first plays next: x.mp4 in the first case, a1.mp4 in the second. A standby is
  // prepared only in the second, where the coming clip belongs to recording "G" like the one
  // playing.
  const std::vector<Case> cases{
      {"next chapter",
       {bandClip("a0.mp4", "G", 0, 0, 130'000, 0), bandClip("x.mp4", "X", 1, 130'000, 400'000, -130'000),
        bandClip("a1.mp4", "G", 1, 130'000, 400'000, -130'000)},
       false},
      {"another recording first",
       {bandClip("a0.mp4", "G", 0, 0, 130'000, 0), bandClip("a1.mp4", "G", 1, 130'000, 400'000, -130'000),
        bandClip("x.mp4", "X", 1, 130'000, 400'000, -130'000)},
       true},
  };
  for (const auto& c : cases) {
    LapVideoBandRig rig;
    rig.resolver->answers = {testing::bandResolution(c.clips)};
    std::vector<std::string> opened;
    rig.prepare = [&](FakePlayerAdapter& player) { opened.push_back(player.media()); };
    rig.start({rig.entryOf(rig.analysed)});
    rig.clock.seekTo(20'000ms);
    rig.clock.play();
    // The cursor is now at about 28 s, two seconds before the change, when a standby that is going
    // to be made must be there.
    rig.run(8'000ms);  // the chapter ends 30 s into the lap
    const auto side = rig.sideOf(rig.analysed);
    EXPECT_EQ(side->standbyClip.has_value(), c.prepared) << c.name;
    rig.run(3'000ms);
    const auto expected = c.prepared ? "a1.mp4" : "x.mp4";
    EXPECT_EQ(side->clip->file, expected) << c.name;
    // One open for either clip: a prepared player is used and not made again, and an unprepared
    // one is opened once at the change.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), expected), 1) << c.name;
    EXPECT_TRUE(side->player->isPlaying()) << c.name;
  }
}

TEST(LapVideoBandDecoderTest, TheBandsStagesShareOneCompanionDecoderBudget) {
  LapVideoBandRig rig;
  rig.start({rig.entryOf(rig.analysed), rig.entryOf(rig.next)});
  const auto request = [](std::string key) {
    return session_video::SessionVideoDecoderRequest{std::move(key), std::nullopt, std::nullopt, 640, 360, true};
  };
  // Two ledgers from two stages. They are separate objects to their callers but draw on one
  // budget.
  auto& first = rig.sideOf(rig.analysed)->stage->companions()->ledger();
  auto& second = rig.sideOf(rig.next)->stage->companions()->ledger();
  // Three grants on the first stage use up what the band has, so the single request on the second
  // is declined although that stage holds nothing.
  const auto granted = testing::await(first.admit(session_video::SessionVideoDecoderOwner::tiles,
                                                  {request("c1"), request("c2"), request("c3")}));
  for (const auto& grant : granted.grants) EXPECT_TRUE(grant.granted()) << grant.key;
  const auto declined =
      testing::await(second.admit(session_video::SessionVideoDecoderOwner::tiles, {request("d1")}));
  ASSERT_EQ(declined.grants.size(), 1u);
  EXPECT_FALSE(declined.grants[0].granted());
  // Giving back one grant on the first stage makes room on the second, where the request is then
  // made again and succeeds.
  first.release(session_video::SessionVideoDecoderOwner::tiles, "c1");
  const auto freed = testing::await(second.admit(session_video::SessionVideoDecoderOwner::tiles, {request("d1")}));
  EXPECT_TRUE(freed.grants[0].granted());
}

// Laps show the session's stage framing; an optimal lap only when every cut shows the stage's recording "G"
// (the optimal lap's cut into lap 5 lies in recording "H"); a day's optimal lap never.
TEST(LapVideoBandPictureTest, WhichClipsTakeTheStageFramingAndHowTheyAreTurned) {
  using lap_analysis::LapVideoClip;
  using lap_analysis::LapVideoFraming;
  using lap_analysis::LapVideoPicture;
  using lap_analysis::LapVideoTransform;
  const LapVideoFraming framed{0.25, -0.1, 2.5};
  lap_analysis::LapVideoComposition composition;
  composition.stageGroupId = "G";
  composition.framing = framed;
  // Mirrored with one quarter turn. The clips below carry three turns, so the result shows which
  // of the two sources was used.
  composition.transforms = {{"G", LapVideoTransform{true, 1}}};
  composition.mirrorImage = true;

  const auto optimalOf = [](std::string key, std::vector<session_video::OptimalLapVideoSection> sections) {
    auto entry = testing::bandEntry(bandLap(0, 100'000, 60'000));
    entry.comparisonKey = std::move(key);
    entry.videoPlan = std::make_shared<session_video::OptimalLapVideoPlan>(
        session_video::OptimalLapVideoPlan::fromSections(std::move(sections)));
    return entry;
  };
  // Both sections come from lap 3 and lie in "G", while the second section of the next plan starts
  // at 250 s, inside "H".
  auto fromStage = optimalOf("optimal/stage", {{0, 3, std::nullopt, 100'000, 130'000}, {1, 3, std::nullopt, 130'000, 160'000}});
  auto crossing = optimalOf("optimal/cut", {{0, 3, std::nullopt, 100'000, 130'000}, {1, 5, std::nullopt, 250'000, 280'000}});
  // A copy of the entry that does qualify, so the day flag alone costs it the framing.
  auto day = fromStage;
  day.comparisonKey = "optimal/day";
  day.isDayPlan = true;

  LapVideoClip clipG;
  clipG.groupId = "G";
  clipG.quarterTurns = 3;
  LapVideoClip clipH = clipG;
  clipH.groupId = "H";
  clipH.mirror = true;

  struct Case {
    const char* what;
    bool withComposition;
    std::string entryId;
    std::optional<LapVideoClip> clip;
    LapVideoPicture picture;
  };
  // A lap takes its recording's transform from the composition, or the clip's own mirror and turns
  // if there is none. An optimal lap keeps the clip's turns, and its mirror is flipped by the
  // layout's: clipG's false becomes true, clipH's true becomes false. Framing is decided
  // separately, and without a composition the clip's own values stand.
  const std::vector<Case> cases{
      {"a lap: the stage's framing and its recording's transform", true, "3:100000", clipG,
       {framed, {true, 1}}},
      {"a lap in a recording without a transform: the clip's own", true, "3:100000", clipH, {framed, {true, 3}}},
      {"a lap without a composition", false, "3:100000", clipG, {{}, {false, 3}}},
      {"no clip", true, "3:100000", std::nullopt, {}},
      {"an optimal lap cut only from the stage's recording", true, "optimal/stage", clipG, {framed, {true, 3}}},
      {"an optimal lap with a cut from another recording", true, "optimal/cut", clipG, {{}, {true, 3}}},
      {"its mirrored clip against the layout's mirror", true, "optimal/cut", clipH, {{}, {false, 3}}},
      {"a day's optimal lap", true, "optimal/day", clipG, {{}, {true, 3}}},
      {"an optimal lap without a composition", false, "optimal/stage", clipG, {{}, {false, 3}}},
  };
  // The composition belongs to the band's inputs, so one band is built for each setting and the
  // cases for the other are skipped.
  for (const bool withComposition : {true, false}) {
    LapVideoBandRig rig;
    rig.resolver->answers = {testing::bandResolution(
        {bandClip("a.mp4", "G", 0, 0, 200'000, 0), bandClip("h.mp4", "H", 0, 200'000, 400'000, -200'000)})};
    auto in = rig.inputs({rig.entryOf(rig.analysed), fromStage, crossing, day});
    if (withComposition) in.composition = composition;
    rig.band = std::make_unique<LapVideoBandEngine>(std::move(in), rig.services());
    // The plans name laps and times but no recordings, so the resolved clips must have arrived
    // before the band can tell which recording a cut shows.
    testing::drainEvents();
    for (const auto& c : cases) {
      if (c.withComposition != withComposition) continue;
      SCOPED_TRACE(c.what);
      EXPECT_EQ(rig.band->pictureOf(c.entryId, c.clip), c.picture);
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
