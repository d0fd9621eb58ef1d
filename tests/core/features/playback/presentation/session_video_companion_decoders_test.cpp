/*
 * Checks the players that show further cameras next to the stage and follow its playhead. The
 * wanted cameras go in through setDesired, the stage's position and readiness through a
 * hand-driven stage, and the results are read from snapshots, the decoder ledger, the players'
 * recorded seeks and the log. Time is a virtual clock, so seek intervals and timers run only when
 * a test advances it. Openings and file changes finish on the event loop, which is why tests drain
 * events before they look at phases or players.
 */
#include "core/features/playback/presentation/session_video_companion_decoders.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/fake_player_adapter.h"
#include "tests/support/fake_stage_host.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/session_video_stage_fixtures.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::playback {
namespace {

using namespace session_video;
using namespace std::chrono_literals;
using testing::FakePlayerAdapter;
using testing::footagePlan;
using Phase = SessionVideoCompanionPhase;

using testing::HandStage;

// One key serves the demand, its footage and its decoder request. The players' media names carry
// it with the chapter number, so the tests find the first chapter of "a" as "a-1". Chapters are
// start and end in milliseconds on the session's time.
SessionVideoCompanionDemand camera(const std::string& key,
                                   std::vector<std::pair<std::int64_t, std::int64_t>> chapters = {{0, 600'000}}) {
  return {key, {key, footagePlan(key, chapters)}, {key, std::nullopt, std::nullopt, 1'920, 1'080, true}};
}

struct CompanionRig {
  testing::ScopedAppLogging logging;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  testing::FakePlayerFactory players;
  HandStage stage;
  // Declared last so that it is destroyed first, while the stage, the players and the clock it was
  // given still exist.
  std::unique_ptr<SessionVideoCompanionDecoders> decoders;

  CompanionRig() {
    testing::await(logging.log().setVerbosity(DiagnosticLogVerbosity::Trace));
    // Matches the default chapter of 0 to 600'000 ms; tests with shorter chapters set their own
    // length.
    players.duration = 600s;
    decoders = std::make_unique<SessionVideoCompanionDecoders>(
        []() -> QCoro::Task<SessionVideoDecoderFacts> { co_return SessionVideoDecoderFacts{16}; }, players.forFiles(),
        SessionVideoCompanionDecoders::kDefaultSeekInterval, clock);
    decoders->attach(stage);
  }
  ~CompanionRig() {
    // dispose() throws unless close() has been awaited, so this order is required.
    testing::await(decoders->close());
    decoders->dispose();
  }

  // Reads the entry without checking that it exists, so the key must already be among the
  // snapshots.
  Phase phaseOf(const std::string& key) const { return decoders->snapshots().value().find(key)->phase; }
  std::shared_ptr<FakePlayerAdapter> playerOf(const std::string& media) const {
    // Searched from the newest player back, so a file that was opened again yields its latest
    // player; null when no player has that media.
    for (auto it = players.made.rbegin(); it != players.made.rend(); ++it) {
      if ((*it)->media().find(media) != std::string::npos) return *it;
    }
    return nullptr;
  }
  // The stage plays on for `by` while the first companion player ends up `behind` it.
  void tick(std::chrono::milliseconds by, std::chrono::milliseconds behind) {
    // The clock and the player's position are set before the stage moves, because the stage's
    // report is what makes the decoders compare the two. From 10 s, tick(300ms, 200ms) puts the
    // stage at 10.3 s and the player at 10.1 s. It drives the first player made, so it suits tests
    // with one camera.
    clock->advance(by);
    const auto next = stage.playhead().value().telemetry + by;
    players.made.front()->setPosition(next - behind);
    stage.at(next);
  }
};

TEST(SessionVideoCompanionDecodersTest, TheBudgetOpensThreeTilesAndTheFourthWhenOneLeaves) {
  CompanionRig rig;
  rig.stage.at(10s);
  rig.stage.ready(false);
  // The facts allow 16 decoders, yet the fourth tile is declined for decoder instances: tiles have
  // a tighter limit of their own here.
  rig.decoders->setDesired({camera("a"), camera("b"), camera("c"), camera("d")});
  testing::drainEvents();
  for (const auto* key : {"a", "b", "c"}) EXPECT_EQ(rig.phaseOf(key), Phase::ready) << key;
  const auto d = *rig.decoders->snapshots().value().find("d");
  EXPECT_EQ(d.phase, Phase::declined);
  EXPECT_EQ(d.decline, SessionVideoDecoderDecline::decoderInstances);
  EXPECT_EQ(rig.decoders->openKeys(), (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rig.playerOf("a-1")->position(), 10s) << "parked on the stage's frame";

  // Dropping "b" gives back its admission, and "d" takes it without being asked for anew, so the
  // tiles still hold three.
  rig.decoders->setDesired({camera("a"), camera("c"), camera("d")});
  testing::drainEvents();
  EXPECT_EQ(rig.phaseOf("d"), Phase::ready);
  EXPECT_TRUE(rig.playerOf("b-1")->disposed);
  EXPECT_EQ(rig.decoders->ledger().heldBy(SessionVideoDecoderOwner::tiles), 3u);

  const auto budget = rig.logging.recordsOf("session_video_companions", "Companion decoder budget evaluated");
  ASSERT_FALSE(budget.empty());
  EXPECT_EQ(*budget.front().fields->find("declinedInstances"), LogValue(1));
  EXPECT_EQ(*budget.front().fields->find("maxDecoders"), LogValue(16));

  // Companions live only while the stage is ready.
  rig.stage.idle();
  testing::drainEvents();
  EXPECT_TRUE(rig.decoders->openKeys().empty());
  EXPECT_EQ(rig.decoders->ledger().heldBy(SessionVideoDecoderOwner::tiles), 0u);
  // The camera is still wanted, so it goes back to waiting for the stage instead of vanishing from
  // the snapshots.
  EXPECT_EQ(rig.phaseOf("a"), Phase::waiting);
}

TEST(SessionVideoCompanionDecodersTest, ParkedCompanionsSeekSparingly) {
  CompanionRig rig;
  rig.stage.at(10s);
  rig.stage.ready(false);
  rig.decoders->setDesired({camera("a")});
  testing::drainEvents();
  auto player = rig.playerOf("a-1");
  const auto opened = player->seeks.size();
  // Moves past the 400 ms interval since the opening seek, so that the next checks depend on
  // distance alone.
  rig.clock->advance(1s);
  rig.stage.at(10s + 30ms);
  EXPECT_EQ(player->seeks.size(), opened) << "30 ms off is close enough";
  rig.stage.at(10s + 60ms);
  EXPECT_EQ(player->seeks.size(), opened + 1);
  rig.clock->advance(100ms);
  rig.stage.at(10s + 200ms);
  rig.stage.at(10s + 300ms);
  EXPECT_EQ(player->seeks.size(), opened + 1) << "at most one seek per 400 ms";
  // Makes 100 + 300 = 400 ms since the last seek. The timer fires without a new stage report and
  // aims at the latest position, 10.3 s, skipping the 10.2 s in between.
  rig.clock->advance(300ms);
  EXPECT_EQ(player->seeks.size(), opened + 2) << "the retry timer catches up";
  EXPECT_EQ(player->position(), 10s + 300ms);
}

TEST(SessionVideoCompanionDecodersTest, SilentCompanionsArePacedAndAudibleOnesSought) {
  CompanionRig rig;
  rig.stage.at(10s);
  rig.stage.ready(true);
  rig.decoders->setDesired({camera("a")});
  testing::drainEvents();
  auto player = rig.playerOf("a-1");
  ASSERT_TRUE(player->isPlaying());
  // Its first seek lands while it is 200 ms behind the stage: paced at 1.12 × the stage rate.
  rig.tick(300ms, 200ms);
  // A silent player catches up by running faster instead of jumping: at 1.12 it gains 120 ms each
  // second, so 200 ms are made good in about 1.7 s.
  EXPECT_DOUBLE_EQ(player->speed, 1.12);

  // Audible: back to the stage speed and never paced; 150 ms behind is left alone, 200 ms is sought.
  testing::await(rig.decoders->setVolume("a", 0.8));
  EXPECT_DOUBLE_EQ(player->speed, 1.0);
  // Counted after the volume change, so the comparison below covers just the two ticks that
  // follow.
  const auto seeks = player->seeks.size();
  rig.tick(500ms, 150ms);
  EXPECT_EQ(player->seeks.size(), seeks);
  EXPECT_DOUBLE_EQ(player->speed, 1.0);
  rig.tick(500ms, 200ms);
  ASSERT_EQ(player->seeks.size(), seeks + 1);
  EXPECT_EQ(player->seeks.back(), rig.stage.playhead().value().telemetry);
}

TEST(SessionVideoCompanionDecodersTest, ALandingBehindTeachesTheLead) {
  CompanionRig rig;
  rig.stage.at(10s);
  rig.stage.ready(true);
  rig.decoders->setDesired({camera("a")});
  testing::drainEvents();
  testing::await(rig.decoders->setVolume("a", 1.0));
  auto player = rig.playerOf("a-1");
  // From here a seek is recorded but does not move the player, so tick alone decides where each
  // seek seems to have landed.
  player->landOnSeek = false;
  rig.tick(100ms, 0ms);  // the opening seek lands on time
  rig.tick(500ms, 300ms);
  EXPECT_EQ(player->seeks.back(), rig.stage.playhead().value().telemetry) << "no lead learnt yet";
  rig.tick(300ms, 100ms);  // the seek lands 100 ms behind
  // The stage is now at 10 + 0.1 + 0.5 + 0.3 + 0.4 = 11.3 s, and the seek goes to 11.4 s, ahead by
  // what the previous landing fell short.
  rig.tick(400ms, 300ms);
  EXPECT_EQ(player->seeks.back(), rig.stage.playhead().value().telemetry + 100ms) << "aimed 100 ms ahead";

  rig.stage.ready(false);
  rig.clock->advance(3s);
  const auto summaries = rig.logging.recordsOf("session_video_companions", "Companion decoder follow summary");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(*summaries.back().fields->find("runningLeadMs"), LogValue(100));
  // The opening seek and the two that the 300 ms lags caused.
  EXPECT_EQ(*summaries.back().fields->find("seeks"), LogValue(3));
}

TEST(SessionVideoCompanionDecodersTest, ChapterChangesAndGapsFollowThePlayhead) {
  CompanionRig rig;
  rig.players.duration = 60s;
  rig.stage.at(30s);
  rig.stage.ready(false);
  // The first two chapters touch at 60 s, while nothing was recorded between 100 s and 110 s.
  rig.decoders->setDesired({camera("a", {{0, 60'000}, {60'000, 100'000}, {110'000, 170'000}})});
  testing::drainEvents();
  const auto firstEpoch = rig.decoders->snapshots().value().find("a")->playerEpoch;
  rig.clock->advance(1s);
  // One second into the second chapter: another file, so the player is replaced and starts at 1 s
  // of its own time.
  rig.stage.at(61s);
  testing::drainEvents();
  EXPECT_TRUE(rig.playerOf("a-1")->disposed);
  EXPECT_EQ(rig.playerOf("a-2")->position(), 1s);
  EXPECT_GT(rig.decoders->snapshots().value().find("a")->playerEpoch, firstEpoch);

  rig.clock->advance(1s);
  rig.stage.at(105s);
  const auto gap = *rig.decoders->snapshots().value().find("a");
  EXPECT_TRUE(gap.outsideClip);
  EXPECT_EQ(gap.resumesAt, 110s);
  EXPECT_EQ(rig.logging.recordsOf("session_video_companions", "Companion decoder outside its clip; held").size(), 1u);
}

TEST(SessionVideoCompanionDecodersTest, AnAbandonedFileChangeFreesItsAdmission) {
  CompanionRig rig;
  rig.players.duration = 60s;
  rig.stage.at(30s);
  rig.stage.ready(false);
  const auto chaptered = camera("a", {{0, 60'000}, {60'000, 120'000}});
  rig.decoders->setDesired({chaptered});
  testing::drainEvents();
  auto old = rig.playerOf("a-1");
  // Holds the old player's disposal open until the test completes it, which creates the moment in
  // which the wishes can change.
  old->disposeGate.emplace();
  // The playhead moves into the next chapter; while the old player is still going away the wanted keys
  // change, which abandons the file change.
  rig.clock->advance(1s);
  rig.stage.at(61s);
  rig.decoders->setDesired({chaptered, camera("b")});
  testing::drainEvents();
  old->disposeGate->complete();
  testing::drainEvents();
  EXPECT_EQ(rig.phaseOf("a"), Phase::ready) << "the camera is opened again rather than left blank";
  EXPECT_EQ(rig.phaseOf("b"), Phase::ready);
  ASSERT_TRUE(rig.playerOf("a-2"));
  EXPECT_EQ(rig.playerOf("a-2")->position(), 1s);
  // Two cameras, two admissions. One left behind by the abandoned file change would make it three.
  EXPECT_EQ(rig.decoders->ledger().heldBy(SessionVideoDecoderOwner::tiles), 2u);
}

TEST(SessionVideoCompanionDecodersTest, UnchangedWishesAreNotAdmittedAgainAndRememberedLevelsApplyOnOpening) {
  CompanionRig rig;
  // Set before the camera is wanted or open: the level is remembered by key and applied once "b"
  // opens, while "a" starts silent.
  testing::await(rig.decoders->setVolume("b", 0.5));
  rig.stage.at(10s);
  rig.stage.ready(false);
  rig.decoders->setDesired({camera("a"), camera("b")});
  testing::drainEvents();
  EXPECT_EQ(rig.playerOf("b-1")->volume, 0.5);
  EXPECT_EQ(rig.playerOf("a-1")->volume, 0.0);
  const auto evaluated = [&rig] {
    return rig.logging.recordsOf("session_video_companions", "Companion decoder budget evaluated").size();
  };
  const auto before = evaluated();
  // The demands are built afresh with equal content, so they must be compared by value for the
  // budget not to be evaluated again.
  rig.decoders->setDesired({camera("a"), camera("b")});
  testing::drainEvents();
  EXPECT_EQ(evaluated(), before);
  EXPECT_EQ(rig.players.made.size(), 2u);
}

TEST(SessionVideoCompanionDecodersTest, OpeningFailuresAndLifecycleErrors) {
  CompanionRig rig;
  rig.players.prepare = [](FakePlayerAdapter& player) { player.failInitialize = true; };
  rig.stage.at(10s);
  rig.stage.ready(false);
  rig.decoders->setDesired({camera("a")});
  testing::drainEvents();
  EXPECT_EQ(rig.phaseOf("a"), Phase::failed);
  // A failed opening gives its admission back, yet the key still counts among the open ones.
  EXPECT_EQ(rig.decoders->ledger().heldBy(SessionVideoDecoderOwner::tiles), 0u);
  EXPECT_EQ(rig.decoders->openKeys(), (std::set<std::string>{"a"}));
  EXPECT_EQ(rig.logging.recordsOf("session_video_companions", "Companion decoder failed to open").size(), 1u);

  // A separate object with no stage attached, so that the order of close() and dispose() can be
  // tested apart from the rig, whose destructor closes properly.
  SessionVideoCompanionDecoders unclosed([]() -> QCoro::Task<SessionVideoDecoderFacts> { co_return SessionVideoDecoderFacts{}; },
                                         rig.players.forFiles());
  try {
    unclosed.dispose();
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Await close() before disposing companion decoders.");
  }
  testing::await(unclosed.close());
  // Closing twice is allowed, and the second call completes as well.
  testing::await(unclosed.close());
  unclosed.dispose();
}

}  // namespace
}  // namespace quorvane::playback
