/*
 * Checks the coordinator that owns the stage's single player: it serves the newest demand, reuses
 * or replaces the player, and publishes phase and playhead. A demand goes in through activate(),
 * waits for the foreground lease that stages share through the arbiter, opens or seeks a player
 * and ends as ready, superseded, error or closed. An old player is let go only after the frame
 * barrier, and the lease stays held while a player cannot be disposed. The rig replaces players,
 * clock and barrier, so tests can stop a transition half way by holding a gate or a frame and look
 * at the state in between.
 */
#include "core/features/playback/presentation/session_video_playback_coordinator.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "tests/support/fake_player_adapter.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_video_stage_fixtures.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::playback {
namespace {

using namespace session_video;
using testing::FakePlayerAdapter;
using testing::footagePlan;
using testing::stageDemand;
using Phase = SessionVideoStagePhase;
using Result = SessionVideoActivationResult;

// One coordinator on fake players, a virtual clock and a frame barrier the test steps when it wants to.
struct StageRig {
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  testing::FakePlayerFactory players;
  std::vector<std::pair<std::string, LogFields>> events;
  // Filled by the lifecycle listener, so it holds one entry per publication, repeats of the same
  // phase included.
  std::vector<Phase> phases;
  std::vector<std::function<void()>> pendingFrames;
  bool stepFrames = false;
  // Declared last and so destroyed first: its hooks and listener refer to the members above.
  std::unique_ptr<SessionVideoPlaybackCoordinator> stage;

  explicit StageRig(VideoMediaResourceArbiter& arbiter, std::shared_ptr<SessionVideoCompanionDecoders> companions = nullptr) {
    SessionVideoPlaybackCoordinator::Hooks hooks;
    hooks.clock = clock;
    // Work runs at once by default. With stepFrames set it is queued until frame(), which keeps a
    // release waiting where a test can observe it.
    hooks.frameBarrier = [this](std::function<void()> work) {
      if (stepFrames) {
        pendingFrames.push_back(std::move(work));
      } else {
        work();
      }
    };
    hooks.diagnosticSink = [this](const std::string& event, const LogFields& fields) { events.emplace_back(event, fields); };
    stage = std::make_unique<SessionVideoPlaybackCoordinator>(std::move(companions), players.forFiles(),
                                                              players.forCompositions(), arbiter, hooks);
    stage->lifecycle().addListener([this] { phases.push_back(stage->lifecycle().value().phase); });
  }
  ~StageRig() {
    // Queued frame work is run and later work let through before closing; otherwise close() could
    // wait for a frame that no one steps.
    stepFrames = false;
    frame();
    auto closing = stage->close();
    testing::runLoopUntil([&] { return closing.isReady(); }, std::chrono::seconds(5));
  }

  void frame() {
    // Takes the queue out before running it, so work that queues more work does not change the
    // vector being walked. What is added meanwhile waits for the next call.
    auto frames = std::move(pendingFrames);
    pendingFrames.clear();
    for (auto& work : frames) work();
  }
  // Blocks until the demand is settled. Tests that hold a gate, a frame or the lease call
  // stage->activate() directly and keep the handle instead.
  Result activate(SessionVideoStageDemand demand) { return testing::await(stage->activate(std::move(demand)).wait()); }
  // A reference to the current value, so it must be read again after the stage has moved on.
  const SessionVideoStageSnapshot& snapshot() const { return stage->lifecycle().value(); }
  int count(const std::string& event) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; }));
  }
};

// Two files of 60 s that touch. Time 70'000 is therefore 10'000 into the second file, whose entry
// key is {"cam", 2}.
const auto kCam = footagePlan("cam", {{0, 60'000}, {60'000, 120'000}});

TEST(SessionVideoPlaybackCoordinatorTest, TheLastOfTwoActivationsIsServed) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  // Keeps every player from finishing its opening until the test completes its gate.
  rig.players.prepare = [](FakePlayerAdapter& player) { player.initializeGate.emplace(); };
  auto first = rig.stage->activate(stageDemand(kCam, 1'000));
  auto second = rig.stage->activate(stageDemand(kCam, 2'000, true));
  EXPECT_EQ(rig.stage->demandGeneration(), 2);
  // The older activation is settled by the newer call itself, before the event loop has run.
  ASSERT_TRUE(first.isReady());
  EXPECT_EQ(testing::await(first.wait()), Result::superseded);
  // The first player is still opening: the newer intent abandons it without waiting for its open.
  ASSERT_EQ(rig.players.made.size(), 2u);
  EXPECT_TRUE(rig.players.made[0]->disposed);
  rig.players.made[1]->initializeGate->complete();
  EXPECT_EQ(testing::await(second.wait()), Result::ready);
  EXPECT_EQ(rig.snapshot().phase, Phase::ready);
  EXPECT_TRUE(rig.snapshot().isPlaying);
  // The position of the first demand, 1'000, plays no part: the surviving player is sent to 2'000.
  EXPECT_EQ(rig.players.last()->seeks.back(), msDuration(2'000));
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(2'000));
  rig.players.made[0]->initializeGate->complete();  // finishing late changes nothing
  EXPECT_EQ(rig.snapshot().phase, Phase::ready);
}

TEST(SessionVideoPlaybackCoordinatorTest, SameFileIsReusedAndAnotherFileReplacesThePlayer) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  ASSERT_EQ(rig.activate(stageDemand(kCam, 1'000, true)), Result::ready);
  const auto epoch = rig.stage->playerEpoch();
  auto player = rig.players.last();

  // 30'000 is in the same file as 1'000, so the player stays, is moved and paused, and its epoch
  // does not change.
  EXPECT_EQ(rig.activate(stageDemand(kCam, 30'000, false)), Result::ready);
  EXPECT_EQ(rig.players.made.size(), 1u);
  EXPECT_EQ(rig.stage->playerEpoch(), epoch);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->position(), msDuration(30'000));
  EXPECT_EQ(rig.count("reuse"), 1);

  rig.phases.clear();
  // The player starts without a command from the stage. The replacement below must still pause it
  // first, so the stage has to go by the player's real state.
  player->setPlayingByItself(true);
  // Drops what the player's own start published, leaving just the phases of the next activation.
  rig.phases.clear();
  EXPECT_EQ(rig.activate(stageDemand(kCam, 70'000, true)), Result::ready);
  // The new generation is published in the current phase first; the lease stays held across the
  // replacement, so the stage never waits for media here.
  EXPECT_EQ(rig.phases, (std::vector<Phase>{Phase::ready, Phase::releasing, Phase::initializing, Phase::ready}));
  EXPECT_EQ(rig.stage->playerEpoch(), epoch + 1);
  EXPECT_TRUE(player->disposed);
  // The pause comes directly before the last call made on the old player.
  EXPECT_EQ(player->calls[player->calls.size() - 2], "pause");
  EXPECT_EQ(rig.players.last()->position(), msDuration(10'000));
  EXPECT_EQ(rig.stage->playhead().value().entryKey, (SessionVideoMappingEntryKey{"cam", 2}));
}

TEST(SessionVideoPlaybackCoordinatorTest, ReleasingWaitsForTheEndOfTheFrame) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000, true));
  auto old = rig.players.last();
  // Set after the first activation, so that opening completes and only the release of its player
  // is held back.
  rig.stepFrames = true;
  auto next = rig.stage->activate(stageDemand(kCam, 70'000));
  EXPECT_EQ(rig.snapshot().phase, Phase::releasing);
  // The surface is withdrawn from the snapshot a frame before the player goes, so whatever draws
  // it can let go first.
  EXPECT_EQ(rig.snapshot().renderSurface, nullptr);
  EXPECT_TRUE(old->isPlaying()) << "nothing is touched before the frame is done";
  rig.frame();
  EXPECT_EQ(testing::await(next.wait()), Result::ready);
  EXPECT_TRUE(old->disposed);
}

TEST(SessionVideoPlaybackCoordinatorTest, TheForegroundLeaseServesStagesOneAfterAnother) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig first(arbiter);
  StageRig second(arbiter);
  ASSERT_EQ(first.activate(stageDemand(kCam, 0)), Result::ready);
  // Not awaited: the first stage holds the lease, so waiting here would not end. No player is made
  // before the lease is granted.
  auto waiting = second.stage->activate(stageDemand(kCam, 0));
  EXPECT_EQ(second.snapshot().phase, Phase::waitingForMedia);
  EXPECT_TRUE(second.players.made.empty());

  // Suspending disposes of the hold on the lease but not of the intent: the token carries a demand
  // that asks to keep the current position and can be passed to activate() later.
  auto token = testing::await(first.stage->suspend().wait());
  ASSERT_TRUE(token);
  EXPECT_TRUE(std::holds_alternative<PreserveCurrentPosition>(token->demand.positionIntent));
  EXPECT_EQ(first.snapshot().phase, Phase::idle);
  EXPECT_EQ(testing::await(waiting.wait()), Result::ready);
  EXPECT_EQ(second.players.made.size(), 1u);

  // The first stage resumes once the second lets go.
  auto resumed = first.stage->activate(token->demand);
  EXPECT_EQ(first.snapshot().phase, Phase::waitingForMedia);
  // Closing the second stage frees the lease, which lets the first one's pending demand finish.
  testing::await(second.stage->close().wait());
  EXPECT_EQ(testing::await(resumed.wait()), Result::ready);
}

TEST(SessionVideoPlaybackCoordinatorTest, AFailedDisposalKeepsTheLeaseAndIsRetried) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  auto stuck = rig.players.last();
  // Makes disposal fail, so the stage cannot tell that the old player has let go of its media.
  stuck->failDispose = true;
  EXPECT_EQ(rig.activate(stageDemand(kCam, 70'000)), Result::error);
  EXPECT_EQ(rig.snapshot().phase, Phase::error);
  EXPECT_EQ(rig.snapshot().failureCategory, SessionVideoFailureCategory::disposal);
  // The lease is kept and no second player is made, so two players are not open at once.
  EXPECT_TRUE(arbiter.hasForegroundIntent());
  EXPECT_EQ(rig.players.made.size(), 1u);

  stuck->failDispose = false;
  EXPECT_EQ(rig.activate(stageDemand(kCam, 70'000)), Result::ready);
  // One failed attempt and one retry. The new demand disposes of the old player first and opens
  // its own after that.
  EXPECT_EQ(stuck->disposeCount, 2);
  EXPECT_EQ(rig.players.made.size(), 2u);
}

TEST(SessionVideoPlaybackCoordinatorTest, FailuresOfTheNewestDemand) {
  struct Case {
    const char* name;
    std::function<void(FakePlayerAdapter&)> prepare;
    SessionVideoFailureCategory category;
  };
  // A failing open is reported as initialization; a seek or play refused after it as command.
  const std::vector<Case> cases{
      {"open fails", [](FakePlayerAdapter& p) { p.failInitialize = true; }, SessionVideoFailureCategory::initialization},
      {"seek fails", [](FakePlayerAdapter& p) { p.failingCommands = {"seekTo"}; }, SessionVideoFailureCategory::command},
      {"play fails", [](FakePlayerAdapter& p) { p.failingCommands = {"play"}; }, SessionVideoFailureCategory::command},
  };
  for (const auto& c : cases) {
    // A fresh arbiter and rig per case, so a lease left behind by one failure cannot affect the
    // next.
    FifoVideoMediaResourceArbiter arbiter;
    StageRig rig(arbiter);
    rig.players.prepare = c.prepare;
    EXPECT_EQ(rig.activate(stageDemand(kCam, 1'000, true)), Result::error) << c.name;
    EXPECT_EQ(rig.snapshot().failureCategory, c.category) << c.name;
    // Unlike a failed disposal, these failures end with the player gone and the lease free.
    EXPECT_TRUE(rig.players.last()->disposed) << c.name;
    EXPECT_FALSE(arbiter.hasForegroundIntent()) << c.name;
  }
  // A demand whose plan cannot place it fails with mapping and frees the lease.
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  // A plan without entries has no file for any position, so the demand fails without opening a
  // player.
  auto empty = std::make_shared<SessionVideoTimelineMappingPlan>(std::vector<SessionVideoTimelineEntry>{}, 0, 0, 0);
  EXPECT_EQ(rig.activate(stageDemand(empty, 0)), Result::error);
  EXPECT_EQ(rig.snapshot().failureCategory, SessionVideoFailureCategory::mapping);
  EXPECT_FALSE(arbiter.hasForegroundIntent());
}

TEST(SessionVideoPlaybackCoordinatorTest, ChaptersAdvanceAndTheLastOneRestsPaused) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 50'000, true));
  auto first = rig.players.last();
  first->finish();
  // The next chapter is opened through the event loop after the first player ends, so the loop
  // runs until the second player is ready.
  testing::runLoopUntil([&] { return rig.players.made.size() == 2 && rig.snapshot().phase == Phase::ready; });
  EXPECT_EQ(rig.count("chapter_advance"), 1);
  auto second = rig.players.last();
  EXPECT_TRUE(second->isPlaying());
  // An advance starts the next file at its beginning and keeps playing, without a new demand.
  EXPECT_EQ(second->position(), StageDuration(0));

  // Nothing follows the second chapter, so the stage stays ready, reports that it is not playing
  // and keeps its player.
  second->finish();
  EXPECT_EQ(rig.snapshot().phase, Phase::ready);
  EXPECT_FALSE(rig.snapshot().isPlaying);
  EXPECT_EQ(rig.count("chapter_sequence_complete"), 1);
  EXPECT_EQ(rig.players.made.size(), 2u);
  // The stage is paused at the end: playing again is a new demand on the same player.
  EXPECT_EQ(std::count(second->calls.begin(), second->calls.end(), "pause"), 0);
}

TEST(SessionVideoPlaybackCoordinatorTest, AGapTargetPlaysOnIntoTheNextChapter) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  const auto gap = footagePlan("cam", {{0, 60'000}, {65'000, 125'000}});
  // The player needs a known length of 60 s for the target in the gap to be clamped to its end.
  rig.players.duration = std::chrono::seconds(60);
  // 62'000 lies between the files, after 60'000 and before 65'000.
  rig.activate(stageDemand(gap, 62'000, true));
  auto first = rig.players.last();
  EXPECT_EQ(first->position(), msDuration(60'000)) << "clamped to the end of the file before the gap";
  first->finish();
  testing::runLoopUntil([&] { return rig.players.made.size() == 2 && rig.snapshot().phase == Phase::ready; });
  // The second file starts at 65'000 on the session's time, so the playhead jumps over the five
  // seconds without footage.
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(65'000));
}

TEST(SessionVideoPlaybackCoordinatorTest, ARuntimeErrorRetiresThePlayerOnce) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000, true));
  auto broken = rig.players.last();
  // Holds back the release, so the error phase can be seen while the broken player still exists.
  rig.stepFrames = true;
  broken->reportError();
  // A second notice from a player whose error still stands must not start another recovery.
  broken->changed();
  EXPECT_EQ(rig.count("runtime_error_recovery"), 1);
  EXPECT_EQ(rig.snapshot().phase, Phase::error);
  EXPECT_EQ(rig.snapshot().failureCategory, SessionVideoFailureCategory::command);
  rig.frame();
  EXPECT_TRUE(broken->disposed);
  EXPECT_FALSE(arbiter.hasForegroundIntent());
  // Taking the player down does not clear the failure; the next demand does.
  EXPECT_EQ(rig.snapshot().phase, Phase::error);
  rig.stepFrames = false;
  EXPECT_EQ(rig.activate(stageDemand(kCam, 1'000)), Result::ready);
  EXPECT_EQ(rig.players.made.size(), 2u);
}

// Another recording demanded while the player that failed is still there: it reported its error while it was
// being set up (its volume not yet set), or it is being taken down (the frame before its release not yet done,
// or its dispose still running). The failure stays the old demand's: the new demand is never published in the
// error phase, and it is served once the old player is gone.
TEST(SessionVideoPlaybackCoordinatorTest, ADemandWhileAFailedPlayerIsStillThereIsNotPublishedAsFailed) {
  // Where the failed player is held while the new demand arrives. Each value has its own way of
  // being let go in the switch below.
  enum class Hold { setUp, frame, dispose };
  struct Case {
    const char* name;
    Hold hold;
  };
  const auto rear = footagePlan("rear", {{0, 60'000}});
  for (const auto& c : {Case{"set up", Hold::setUp}, Case{"frame", Hold::frame}, Case{"dispose", Hold::dispose}}) {
    FifoVideoMediaResourceArbiter arbiter;
    StageRig rig(arbiter);
    std::shared_ptr<FakePlayerAdapter> broken;
    if (c.hold == Hold::setUp) {
      // The player reports its error while opening and then stops at the volume command, so the
      // first activation is still running when the failure is published.
      rig.players.prepare = [](FakePlayerAdapter& player) {
        player.errorOnOpen = true;
        player.volumeGate.emplace();
      };
      auto opening = rig.stage->activate(stageDemand(kCam, 1'000));
      // Cleared so that the player for the new demand opens without error or gate.
      rig.players.prepare = nullptr;
      ASSERT_FALSE(opening.isReady()) << c.name;
      broken = rig.players.last();
    } else {
      ASSERT_EQ(rig.activate(stageDemand(kCam, 1'000)), Result::ready) << c.name;
      broken = rig.players.last();
      if (c.hold == Hold::dispose) {
        // The player still works and is ready here; the gate starts to matter when its error below
        // leads to its disposal.
        broken->disposeGate.emplace();
      } else {
        rig.stepFrames = true;
      }
      broken->reportError();
    }
    // Both conditions are the premise of the case: the failure is published and the failed player
    // has not gone yet.
    ASSERT_EQ(rig.snapshot().phase, Phase::error) << c.name;
    ASSERT_FALSE(broken->disposed) << c.name;

    // Keeps the generation with each phase, since an error is allowed under the old demand's
    // generation but not under the new one's.
    std::vector<std::pair<Phase, std::int64_t>> published;
    const auto listener = rig.stage->lifecycle().addListener([&] {
      published.emplace_back(rig.snapshot().phase, rig.snapshot().demandGeneration);
    });
    auto next = rig.stage->activate(stageDemand(rear, 0, false, "stage-rear"));
    const auto generation = rig.stage->demandGeneration();
    EXPECT_FALSE(next.isReady()) << c.name;
    ASSERT_FALSE(published.empty()) << c.name;
    // The snapshot names the new source at once, while the old player is still being held.
    EXPECT_EQ(rig.snapshot().sourceKey, std::optional<std::string>("stage-rear")) << c.name;

    switch (c.hold) {
      case Hold::setUp: broken->volumeGate->complete(); break;
      case Hold::frame:
        // Switched off before the frame is run, so that frames needed later by the new demand are
        // not queued again.
        rig.stepFrames = false;
        rig.frame();
        break;
      case Hold::dispose: broken->disposeGate->complete(); break;
    }
    EXPECT_EQ(testing::await(next.wait()), Result::ready) << c.name;
    EXPECT_TRUE(broken->disposed) << c.name;
    // The failed player and the one for the new demand; it is not opened twice.
    EXPECT_EQ(rig.players.made.size(), 2u) << c.name;
    EXPECT_EQ(rig.snapshot().phase, Phase::ready) << c.name;
    EXPECT_EQ(rig.snapshot().sourceKey, std::optional<std::string>("stage-rear")) << c.name;
    for (const auto& [phase, g] : published) {
      EXPECT_FALSE(phase == Phase::error && g == generation)
          << c.name << ": the new demand was published as failed before its player was made";
    }
    // The listener refers to locals that are destroyed before the rig, whose destructor closes the
    // stage and publishes again, so it must be removed here.
    rig.stage->lifecycle().removeListener(listener);
  }
}

TEST(SessionVideoPlaybackCoordinatorTest, ThePlayheadIsThrottledAndHeldDuringAPreview) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000, true));
  auto player = rig.players.last();
  int published = 0;
  rig.stage->playhead().addListener([&published] { ++published; });
  for (int i = 1; i <= 10; ++i) {
    // The clock moves before the player reports, so the stage judges each report by the time it
    // belongs to.
    rig.clock->advance(std::chrono::milliseconds(20));
    player->advance(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(published, 2) << "200 ms of 20 ms ticks publish every 100 ms";
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(1'200));

  // A preview shows another frame without moving the session playhead.
  rig.activate(stageDemand(kCam, std::nullopt, false));
  // Reset after the activation, which may publish on its own account; what follows counts the
  // preview alone.
  published = 0;
  testing::await(rig.stage->previewSeekFilePosition(msDuration(40'000)).wait());
  EXPECT_EQ(player->position(), msDuration(40'000));
  // Well past the 100 ms interval, so it is the preview and not the throttle that keeps the
  // playhead still.
  rig.clock->advance(std::chrono::milliseconds(500));
  player->changed();
  EXPECT_EQ(published, 0);
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(1'200));
  // Playing again goes back to where the session playhead was.
  testing::await(rig.stage->play());
  EXPECT_EQ(player->seeks.back(), msDuration(1'200));
  EXPECT_TRUE(player->isPlaying());
}

TEST(SessionVideoPlaybackCoordinatorTest, APausedPlayerPublishesWhereItsSeekLandedAtOnce) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  auto player = rig.players.last();
  ASSERT_FALSE(player->isPlaying());
  // The landing is reported without the clock moving past the playing interval.
  player->setPosition(msDuration(5'000));
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(5'000));
}

TEST(SessionVideoPlaybackCoordinatorTest, StateErrorsOfSuspendAndDispose) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  // Keeps the first suspension unfinished while the second is tried.
  rig.stepFrames = true;
  auto suspension = rig.stage->suspend();
  try {
    // Thrown by the call itself, not delivered through the returned handle.
    rig.stage->suspend();
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "A session-video suspension is already in progress.");
  }
  rig.frame();
  EXPECT_TRUE(testing::await(suspension.wait()));
  // The player is gone by now, so suspending again is allowed but yields an empty token.
  EXPECT_FALSE(testing::await(rig.stage->suspend().wait())) << "nothing left to keep";
  try {
    rig.stage->dispose();
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Await close() before disposing the coordinator.");
  }
  auto closing = rig.stage->close();
  // A repeated close() joins the one under way and returns the same handle.
  EXPECT_EQ(rig.stage->close(), closing);
  testing::await(closing.wait());
  EXPECT_EQ(rig.snapshot().phase, Phase::disposed);
  // After closing, a demand is answered with a result, not with an exception.
  EXPECT_EQ(testing::await(rig.stage->activate(stageDemand(kCam, 0)).wait()), Result::closed);
  rig.stage->dispose();
  // Disposing twice is allowed once the coordinator is closed.
  rig.stage->dispose();
}

TEST(SessionVideoPlaybackCoordinatorTest, ADemandDuringASuspensionGetsAFreshPlayer) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  auto old = rig.players.last();
  rig.stepFrames = true;
  auto suspension = rig.stage->suspend();
  // The same file as before, which would normally be reused. The suspension is already letting
  // that player go, so the demand waits and gets a new one.
  auto resumed = rig.stage->activate(stageDemand(kCam, 2'000));
  EXPECT_EQ(rig.snapshot().phase, Phase::releasing);
  EXPECT_FALSE(old->disposed);
  rig.frame();
  // The later demand does not cancel the suspension, which still hands out its token.
  ASSERT_TRUE(testing::await(suspension.wait()));
  EXPECT_EQ(testing::await(resumed.wait()), Result::ready);
  EXPECT_TRUE(old->disposed);
  ASSERT_EQ(rig.players.made.size(), 2u);
  EXPECT_EQ(rig.players.last()->position(), msDuration(2'000));
}

TEST(SessionVideoPlaybackCoordinatorTest, ASeekAfterAPreviewShowsItsTargetUntilThePlayerArrives) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  auto player = rig.players.last();
  testing::await(rig.stage->previewSeekFilePosition(msDuration(40'000)).wait());
  // Turned off after the preview has landed, so the player stays at 40'000 when it is told to go
  // to 5'000.
  player->landOnSeek = false;
  testing::await(rig.stage->seekTelemetry(msDuration(5'000)));
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(5'000)) << "the target at once";
  // Longer than the playing interval, so the player's report is not simply throttled away; it is
  // set aside because 40'000 is far from the target.
  rig.clock->advance(std::chrono::milliseconds(300));
  player->changed();
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(5'000)) << "never the preview's frame";
  rig.clock->advance(std::chrono::milliseconds(300));
  // 50 ms from the target counts as arrival, and from then on the player's own position is
  // published.
  player->setPosition(msDuration(5'050));
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(5'050)) << "arrived within 100 ms";
}

// A player answers a seek before it lands there. Sent back to the start of its file and played (a recording played
// through, replayed), the kept player still reported where it was, and the stage published that as the playhead it
// was ready at: the end it had left, kept while it played until the stage clock's next interval. The stage is now
// ready at the seek's target, and follows the player once it reports where it is; a player that has landed by then
// is taken at its word.
TEST(SessionVideoPlaybackCoordinatorTest, ASeekOnTheKeptPlayerIsReadyAtItsTargetBeforeThePlayerReportsIt) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 1'000));
  auto player = rig.players.last();
  // Puts the player close to the end of its 60 s file, as if it had been played through.
  player->setPosition(msDuration(59'000));
  ASSERT_EQ(rig.stage->playhead().value().telemetry, msDuration(59'000));
  // The seek to the start will be answered without moving the player, which goes on reporting
  // 59'000.
  player->landOnSeek = false;
  EXPECT_EQ(rig.activate(stageDemand(kCam, 0, true)), Result::ready);
  EXPECT_EQ(rig.count("reuse"), 1);
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(0)) << "the position it left";
  EXPECT_EQ(rig.stage->playhead().value().filePosition, msDuration(0));
  rig.clock->advance(std::chrono::milliseconds(300));
  player->setPosition(msDuration(80));
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(80)) << "the player's own report";

  // The other case: the player is at its target by the time the seek is answered, so target and
  // report agree on 20'000.
  player->landOnSeek = true;
  rig.clock->advance(std::chrono::milliseconds(300));
  EXPECT_EQ(rig.activate(stageDemand(kCam, 20'000, true)), Result::ready);
  EXPECT_EQ(rig.stage->playhead().value().telemetry, msDuration(20'000));
}

TEST(SessionVideoPlaybackCoordinatorTest, CloseWhileOpeningAbandonsThePlayer) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.players.prepare = [](FakePlayerAdapter& player) { player.initializeGate.emplace(); };
  auto opening = rig.stage->activate(stageDemand(kCam, 0));
  EXPECT_EQ(rig.snapshot().phase, Phase::initializing);
  testing::await(rig.stage->close().wait());
  // The pending demand ends as closed, not as superseded, because no newer demand took its place.
  EXPECT_EQ(testing::await(opening.wait()), Result::closed);
  // The gate on its opening was never completed: closing does not wait for a player to finish
  // opening.
  EXPECT_TRUE(rig.players.last()->disposed);
  EXPECT_EQ(rig.snapshot().phase, Phase::disposed);
  EXPECT_FALSE(arbiter.hasForegroundIntent());
}

TEST(SessionVideoPlaybackCoordinatorTest, AQuarantinedPlayerKeepsTheLeaseAfterClose) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 0));
  rig.players.last()->failDispose = true;
  // Closing completes even though the player cannot be disposed of.
  testing::await(rig.stage->close().wait());
  EXPECT_EQ(rig.count("media_quarantined"), 1);
  // The lease is held on purpose after the close, since the player may still have its media open;
  // other stages on this arbiter have to wait.
  EXPECT_TRUE(arbiter.hasForegroundIntent());
}

TEST(SessionVideoPlaybackCoordinatorTest, StageAudioFollowsTheBinding) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 0));
  auto player = rig.players.last();
  EXPECT_EQ(player->volume, 1.0);
  // With external audio on, the level comes from setStageAudioVolume, and until one is set the
  // stage is muted instead of staying at 1.0.
  testing::await(rig.stage->setExternalAudioEnabled(true));
  EXPECT_EQ(player->volume, 0.0) << "silent until the binding sets a level";
  testing::await(rig.stage->setStageAudioVolume(0.5));
  EXPECT_EQ(player->volume, 0.5);
  const auto mix = session_audio::SessionAudioChannelMix::fromLevels(true, false, false, false, -6, -6);
  testing::await(rig.stage->setStageAudioChannelMix(mix));
  EXPECT_EQ(player->mix, mix);
  // Turning external audio off drops both the level and the mix: back to 1.0 and the identity mix,
  // on the same player.
  testing::await(rig.stage->setExternalAudioEnabled(false));
  EXPECT_EQ(player->volume, 1.0);
  EXPECT_EQ(player->mix, session_audio::SessionAudioChannelMix::identity());
  EXPECT_EQ(rig.players.made.size(), 1u);

  // A refused mix counts as applied: it is not sent again to this player.
  player->refuseMix = true;
  testing::await(rig.stage->setExternalAudioEnabled(true));
  // Counted after the refused attempt, so a second try during the next activation would raise the
  // number.
  const auto sent = std::count(player->calls.begin(), player->calls.end(), "setChannelMix");
  rig.activate(stageDemand(kCam, 2'000));
  EXPECT_EQ(std::count(player->calls.begin(), player->calls.end(), "setChannelMix"), sent);
  // A player that refuses a mix does not put the stage into the error phase.
  EXPECT_EQ(rig.snapshot().phase, Phase::ready);
}

TEST(SessionVideoPlaybackCoordinatorTest, StageEventLinesCarryTheirFields) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  rig.activate(stageDemand(kCam, 0));
  std::vector<std::string> names;
  for (const auto& [event, fields] : rig.events) names.push_back(event);
  // Looked up by name without regard to order, so further events in between do no harm.
  for (const auto* expected : {"media_reserved", "transition", "media_acquired", "initialize_start", "initialize_ready"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  const auto ready = std::find_if(rig.events.begin(), rig.events.end(), [](const auto& e) { return e.first == "initialize_ready"; });
  const auto& fields = ready->second;
  EXPECT_EQ(fields.find("phase")->toText(), "ready");
  EXPECT_EQ(fields.find("role")->toText(), "view");
  EXPECT_EQ(fields.find("sourceKey")->toText(), "stage-cam");
  EXPECT_EQ(*fields.find("demandGeneration"), LogValue(1));
  EXPECT_EQ(*fields.find("playerEpoch"), LogValue(1));
  // The field is left out altogether when there is no failure, instead of being written empty.
  EXPECT_EQ(fields.find("failureCategory"), nullptr);
  EXPECT_EQ(*fields.find("width"), LogValue(1920));

  rig.players.last()->failingCommands = {"seekTo"};
  rig.activate(stageDemand(kCam, 5'000));
  // Searched from the end, so it is the latest failure that is examined.
  const auto failure = std::find_if(rig.events.rbegin(), rig.events.rend(), [](const auto& e) { return e.first == "failure"; });
  ASSERT_NE(failure, rig.events.rend());
  EXPECT_EQ(failure->second.find("failureCategory")->toText(), "command");
}

TEST(SessionVideoPlaybackCoordinatorTest, CompanionsLiveAndDieWithTheStagePlayer) {
  FifoVideoMediaResourceArbiter arbiter;
  // A factory of its own for the tiles, so their players are not counted among the stage's.
  testing::FakePlayerFactory tiles;
  auto companions = std::make_shared<SessionVideoCompanionDecoders>(
      []() -> QCoro::Task<SessionVideoDecoderFacts> { co_return SessionVideoDecoderFacts{16}; }, tiles.forFiles(),
      SessionVideoCompanionDecoders::kDefaultSeekInterval, std::make_shared<testing::VirtualClock>());
  StageRig rig(arbiter, companions);
  // Wanted before the stage has a player: the wish is kept and served once the stage is ready.
  companions->setDesired(
      {{"b", {"b", footagePlan("b", {{0, 120'000}})}, {"b", std::nullopt, std::nullopt, 1'920, 1'080, true}}});
  EXPECT_TRUE(companions->openKeys().empty()) << "no companion before the stage is ready";
  rig.activate(stageDemand(kCam, 1'000));
  testing::drainEvents();
  ASSERT_EQ(companions->openKeys(), (std::set<std::string>{"b"}));
  EXPECT_EQ(tiles.last()->position(), msDuration(1'000));
  // The length of the chapter being played, 60'000, not that of both chapters together.
  EXPECT_EQ(rig.stage->stageDecoderRequest()->durationMs, 60'000);

  // Another stage file: the companions go first and come back on the new playhead.
  rig.activate(stageDemand(kCam, 70'000));
  testing::drainEvents();
  // Camera "b" has a single file from 0 to 120'000, so its second player comes from the change of
  // the stage's player and not from a chapter change of its own.
  ASSERT_EQ(tiles.made.size(), 2u);
  EXPECT_TRUE(tiles.made[0]->disposed);
  EXPECT_EQ(tiles.last()->position(), msDuration(70'000));

  testing::await(rig.stage->close().wait());
  EXPECT_TRUE(tiles.last()->disposed);
  EXPECT_TRUE(companions->openKeys().empty());
}

TEST(SessionVideoPlaybackCoordinatorTest, ACompositionPlaysAsOneFile) {
  FifoVideoMediaResourceArbiter arbiter;
  StageRig rig(arbiter);
  // Joins both chapters into one file, while the plan built from it still knows the chapters of
  // kCam.
  auto composition = buildSessionVideoStageComposition({"stage-cam", kCam});
  auto plan = std::make_shared<SessionVideoCompositionMappingPlan>(
      std::make_shared<const SessionVideoStageComposition>(*composition), kCam);
  // The joined file is as long as both chapters, 60 + 60 s.
  rig.players.duration = std::chrono::seconds(120);
  EXPECT_EQ(rig.activate(stageDemand(plan, 70'000, true)), Result::ready);
  ASSERT_NE(rig.stage->servedComposition(), nullptr);
  EXPECT_EQ(rig.players.last()->media(), composition->identity().path);
  // Time 70'000 still resolves to the second chapter, although a single player plays the joined
  // file.
  EXPECT_EQ(rig.stage->playhead().value().entryKey, (SessionVideoMappingEntryKey{"cam", 2}));
  rig.players.last()->finish();
  // The end of the joined file is the end of the whole sequence, so the stage rests as it does
  // after a last chapter.
  EXPECT_EQ(rig.snapshot().phase, Phase::ready);
  EXPECT_FALSE(rig.snapshot().isPlaying);
  EXPECT_EQ(rig.count("chapter_sequence_complete"), 1);
}

}  // namespace
}  // namespace quorvane::playback
