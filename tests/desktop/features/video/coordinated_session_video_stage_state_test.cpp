#include "desktop/features/video/coordinated_session_video_stage_state.h"

#include <QVBoxLayout>

#include "desktop/features/video/coordinated_session_video_stage.h"

#include <gtest/gtest.h>

#include "core/platform/media/video_media_resource_arbiter.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using Phase = session_video::SessionVideoStagePhase;
using session_video::msDuration;
using session_video::SessionVideoFileIdentity;
using testing::await;
using testing::runLoopUntil;

// Chapters of one recording, one minute each, laid end to end from the session start.
std::shared_ptr<const std::vector<SessionVideoClip>> chapters(const std::string& group, int count,
                                                              std::int64_t firstStartMs = 0) {
  auto clips = std::make_shared<std::vector<SessionVideoClip>>();
  for (int i = 0; i < count; ++i) {
    SessionVideoClip clip;
    clip.groupId = group;
    clip.chapterIndex = i + 1;
    clip.file = "/footage/" + group + "-" + std::to_string(i + 1) + ".mp4";
    clip.sessionStartMs = firstStartMs + i * 60'000;
    clip.sessionEndMs = clip.sessionStartMs + 60'000;
    clip.durationMs = 60'000;
    clip.anchorStartMs = firstStartMs;
    clip.sessionFootageStartMs = firstStartMs;
    clips->push_back(clip);
  }
  return clips;
}

struct StageRig {
  testing::ScopedAppLogging logging;
  FifoVideoMediaResourceArbiter arbiter;
  testing::FakePlayerFactory players;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  SessionVideoPanelController controller;
  std::set<std::string> unreadable;
  std::shared_ptr<CoordinatedSessionVideoStageState> state;

  CoordinatedStageConfig config(std::shared_ptr<const std::vector<SessionVideoClip>> clips) {
    CoordinatedStageConfig c;
    c.summary.id = "s1";
    c.clips = std::move(clips);
    c.playerFactory = players.forFiles();
    c.compositionPlayerFactory = players.forCompositions();
    c.companionPlayerFactory = players.forFiles();
    c.identityResolver = [this](std::string path) -> QCoro::Task<std::optional<SessionVideoFileIdentity>> {
      if (unreadable.contains(path)) co_return std::nullopt;
      co_return SessionVideoFileIdentity{path, 1000, 1};
    };
    c.arbiter = &arbiter;
    c.hooks.frameBarrier = [](std::function<void()> work) { work(); };
    c.hooks.clock = clock;
    c.controller = &controller;
    return c;
  }
  void start(CoordinatedStageConfig c) {
    state = CoordinatedSessionVideoStageState::create(std::move(c));
    runLoopUntil([&] { return !state->resolving(); }, std::chrono::seconds(5));
    testing::drainEvents();
  }
  Phase phase() const { return state->coordinator().lifecycle().value().phase; }
  bool waitFor(Phase wanted) {
    return runLoopUntil([&] { return phase() == wanted; }, std::chrono::seconds(10));
  }
  int records(std::string_view scope, std::string_view message) {
    return static_cast<int>(logging.recordsOf(scope, message).size());
  }
  ~StageRig() {
    if (!state) return;
    state->dispose();
    runLoopUntil([&] { return state.use_count() == 1; }, std::chrono::seconds(5));
  }
};

TEST(CoordinatedSessionVideoStageStateTest, OneChapterOpensPausedAsItsOwnFile) {
  StageRig rig;
  rig.start(rig.config(chapters("cam", 1)));
  ASSERT_TRUE(rig.waitFor(Phase::ready));
  EXPECT_FALSE(rig.state->hasComposition());
  EXPECT_FALSE(rig.state->timeline().has_value());
  EXPECT_TRUE(rig.state->activated());
  EXPECT_FALSE(rig.state->playWhenReady());
  ASSERT_EQ(rig.players.made.size(), 1u);
  EXPECT_EQ(rig.players.made[0]->media(), "/footage/cam-1.mp4");
  EXPECT_EQ(rig.state->sourceKey(), "desktop-session-s1-cam");
  EXPECT_EQ(rig.records("desktop.video.coordinated_stage", "Opening the session video stage paused on load."), 1);
  // The controller hears the stage.
  testing::drainEvents();
  EXPECT_EQ(rig.controller.lifecycle().value().phase, Phase::ready);
}

TEST(CoordinatedSessionVideoStageStateTest, TheGivenClipTransformOutranksTheClipsOwnAndFollowsEachUpdate) {
  StageRig rig;
  auto clips = std::make_shared<std::vector<SessionVideoClip>>(*chapters("cam", 1));
  clips->front().mirrorImage = true;
  clips->front().rotationQuarterTurns = 1;
  std::shared_ptr<const std::vector<SessionVideoClip>> shared = clips;
  rig.start(rig.config(shared));
  ASSERT_TRUE(rig.waitFor(Phase::ready));
  EXPECT_EQ(rig.state->currentTransform(), (SessionVideoClipTransform{true, 1}));  // nobody says otherwise

  std::optional<SessionVideoClipTransform> given = SessionVideoClipTransform{false, 2};
  std::vector<std::string> asked;
  auto config = rig.config(shared);
  config.clipTransformFor = [&](const SessionVideoClip& clip) {
    asked.push_back(clip.groupId);
    return given;
  };
  rig.state->update(config);
  EXPECT_EQ(rig.state->currentTransform(), (SessionVideoClipTransform{false, 2}));
  EXPECT_EQ(asked.back(), "cam");
  // The same function read again after a change of what it answers: the stage shows the new transform.
  given = SessionVideoClipTransform{true, 3};
  rig.state->update(config);
  EXPECT_EQ(rig.state->currentTransform(), (SessionVideoClipTransform{true, 3}));
  given.reset();
  EXPECT_EQ(rig.state->currentTransform(), (SessionVideoClipTransform{true, 1}));
}

TEST(CoordinatedSessionVideoStageStateTest, ThreeChaptersPlayAsOneCompositionAndFallBackToFilesWhenItFails) {
  StageRig rig;
  rig.players.prepare = [](testing::FakePlayerAdapter& player) {
    if (player.media().starts_with("quorvane-composition:")) player.errorOnOpen = true;
  };
  rig.start(rig.config(chapters("cam", 3)));
  ASSERT_TRUE(runLoopUntil([&] { return rig.players.made.size() >= 2 && rig.phase() == Phase::ready; },
                           std::chrono::seconds(10)));
  EXPECT_TRUE(rig.players.made[0]->media().starts_with("quorvane-composition:"));
  EXPECT_EQ(rig.players.made.back()->media(), "/footage/cam-1.mp4");
  EXPECT_EQ(rig.state->chapterFileGroups(), (std::set<std::string>{"cam"}));
  EXPECT_FALSE(rig.state->hasComposition());
  EXPECT_EQ(rig.records("desktop.video.coordinated_stage",
                        "A chaptered recording could not play as one video; playing its chapters file by file."),
            1);
  // A composition failure before it was ever ready is not reported as an open failure.
  EXPECT_FALSE(rig.state->failedChapterIndex().has_value());

  // An offset change keeps the recording file by file, without a spinner.
  auto next = rig.config(rig.state->config().clips);
  next.referenceOffsetMs = 500;
  rig.state->update(next);
  EXPECT_FALSE(rig.state->resolving());
  testing::drainEvents();
  EXPECT_FALSE(rig.state->hasComposition());
}

TEST(CoordinatedSessionVideoStageStateTest, ACompositionShorterThanItsChaptersFallsBackToFiles) {
  StageRig rig;  // the fake composition plays 60 s where its three chapters say 180 s
  rig.start(rig.config(chapters("cam", 3)));
  ASSERT_TRUE(runLoopUntil([&] { return rig.state->chapterFileGroups().contains("cam"); }, std::chrono::seconds(10)));
  ASSERT_TRUE(runLoopUntil([&] { return rig.phase() == Phase::ready && !rig.state->hasComposition(); },
                           std::chrono::seconds(10)));
  EXPECT_EQ(rig.players.last()->media(), "/footage/cam-1.mp4");
  EXPECT_FALSE(rig.state->failedChapterIndex().has_value());
}

TEST(CoordinatedSessionVideoStageStateTest, AFailedOpenIsMarkedOnItsChapterAndReportedOncePerDemand) {
  testing::RecordingObservability observed;
  StageRig rig;
  rig.players.prepare = [](testing::FakePlayerAdapter& player) { player.errorOnOpen = true; };
  rig.start(rig.config(chapters("cam", 1)));
  ASSERT_TRUE(rig.waitFor(Phase::error));
  testing::drainEvents();
  EXPECT_EQ(rig.state->failedChapterIndex(), 0u);
  ASSERT_TRUE(runLoopUntil([&] { return !observed.reasons().empty(); }, std::chrono::seconds(5)));
  testing::drainEvents();
  EXPECT_EQ(observed.reasons(), (std::vector<std::string>{"session_video_open_failed"}));
  // The space bar does nothing on a failed chapter.
  const auto made = rig.players.made.size();
  await(rig.state->playFromKeyboard());
  EXPECT_EQ(rig.players.made.size(), made);
  // Nor does hiding it, which a closing window does: nothing is open, so there is nothing to pause.
  rig.state->setShown(false);
  testing::drainEvents();
  EXPECT_EQ(rig.players.made.size(), made);
}

// The stage's recording failed while its player was still being set up, and the driver puts another recording
// on the stage before that player is gone: the other one opens unmarked (no Retry over its picture), however
// late the failed player finishes.
TEST(CoordinatedSessionVideoStageStateTest, AnotherRecordingPutOnTheStageBeforeTheFailedPlayerIsGoneOpensUnmarked) {
  StageRig rig;
  auto clips = std::make_shared<std::vector<SessionVideoClip>>(*chapters("front", 1));
  clips->push_back(chapters("rear", 1)->front());
  rig.players.prepare = [](testing::FakePlayerAdapter& player) {
    if (!player.media().starts_with("/footage/front")) return;
    player.errorOnOpen = true;
    player.volumeGate.emplace();
  };
  auto config = rig.config(clips);
  config.stageGroupId = "front";
  rig.start(config);
  ASSERT_TRUE(runLoopUntil([&] { return rig.state->failedChapterIndex().has_value(); }, std::chrono::seconds(10)));
  ASSERT_EQ(rig.players.made.size(), 1u);
  auto broken = rig.players.made[0];
  ASSERT_FALSE(broken->disposed);

  config.stageGroupId = "rear";
  rig.state->update(config);
  const auto& lifecycle = rig.state->coordinator().lifecycle();
  ASSERT_TRUE(runLoopUntil([&] { return lifecycle.value().sourceKey == std::optional<std::string>("desktop-session-s1-rear"); },
                           std::chrono::seconds(10)));
  broken->volumeGate->complete();
  ASSERT_TRUE(runLoopUntil([&] { return rig.phase() == Phase::ready && rig.players.made.size() == 2; },
                           std::chrono::seconds(10)));
  testing::drainEvents();
  EXPECT_TRUE(broken->disposed);
  EXPECT_EQ(rig.players.last()->media(), "/footage/rear-1.mp4");
  EXPECT_EQ(lifecycle.value().sourceKey, std::optional<std::string>("desktop-session-s1-rear"));
  EXPECT_FALSE(rig.state->failedChapterIndex().has_value()) << "the other recording took the failed player's failure";
}

TEST(CoordinatedSessionVideoStageStateTest, UnservableRecordingsShowTheLoadError) {
  struct Case {
    const char* name;
    std::optional<std::string> stageGroup;
    std::set<std::string> unreadable;
  };
  const std::vector<Case> cases{{"a stage recording without clips", "other", {}},
                                {"a chapter without an identity", std::nullopt, {"/footage/cam-2.mp4"}}};
  for (const auto& c : cases) {
    StageRig rig;
    rig.unreadable = c.unreadable;
    auto config = rig.config(chapters("cam", 2));
    config.stageGroupId = c.stageGroup;
    rig.start(config);
    EXPECT_TRUE(rig.state->failed()) << c.name;
    EXPECT_FALSE(rig.state->sourcePlan().has_value()) << c.name;
    EXPECT_TRUE(rig.players.made.empty()) << c.name;
  }
}

TEST(CoordinatedSessionVideoStageStateTest, APreRollChapterOpensAtTheSessionStart) {
  StageRig rig;
  auto config = rig.config(chapters("cam", 1, -3000));
  config.referenceStartMs = 0;  // the session starts 3 s into the chapter
  rig.start(config);
  ASSERT_TRUE(rig.waitFor(Phase::ready));
  const auto records =
      rig.logging.recordsOf("desktop.video.coordinated_stage", "Opening the session video at the session start, past pre-roll.");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records.front().fields->find("preRollMs"), LogValue(3000));
  EXPECT_EQ(rig.state->coordinator().playhead().value().telemetry, StageDuration{0});
}

// A stage that shows its own time (a sound file picked on Sync): the moment sought stays the stage's time when
// another recording comes on, and a moment that recording does not film is told as such until playback moves
// on. B films 0–120 s, A 0–60 s.
TEST(CoordinatedSessionVideoStageStateTest, AStageThatShowsItsOwnTimeKeepsTheMomentSoughtAndSaysWhenNothingFilmsIt) {
  StageRig rig;
  auto clips = std::make_shared<std::vector<SessionVideoClip>>(*chapters("A", 1));
  const auto b = chapters("B", 2);
  clips->insert(clips->end(), b->begin(), b->end());
  auto config = rig.config(clips);
  config.stageGroupId = "B";
  config.showsUncoveredTime = true;
  rig.start(config);
  ASSERT_TRUE(rig.waitFor(Phase::ready));
  await(rig.state->seekTelemetryForAlignment(msDuration(90'000)));
  EXPECT_EQ(rig.state->soughtTelemetry(), msDuration(90'000));
  EXPECT_EQ(rig.state->uncoveredTelemetry(), std::nullopt) << "B films 90 s";

  config.stageGroupId = "A";
  rig.state->update(config);
  const auto serves = [&](const std::string& group) {
    return runLoopUntil([&] {
      return !rig.state->resolving() && !rig.state->entries().empty() &&
             rig.state->entries().front().segment.groupId == group && rig.phase() == Phase::ready;
    });
  };
  ASSERT_TRUE(serves("A"));
  EXPECT_EQ(rig.state->uncoveredTelemetry(), msDuration(90'000)) << "A ends at 60 s";

  // Back on B, it opens at the moment sought, not at where A could stop.
  config.stageGroupId = "B";
  rig.state->update(config);
  ASSERT_TRUE(serves("B"));
  EXPECT_TRUE(runLoopUntil([&] { return rig.state->coordinator().playhead().value().telemetry == msDuration(90'000); }))
      << session_video::wholeMs(rig.state->coordinator().playhead().value().telemetry) << " ms";
  EXPECT_EQ(rig.state->uncoveredTelemetry(), std::nullopt);

  // Told on the recording it is on: the same recording no longer showing its own time says nothing, and is
  // drawn again to take the notice away.
  config.stageGroupId = "A";
  rig.state->update(config);
  ASSERT_TRUE(serves("A"));
  ASSERT_TRUE(rig.state->uncoveredTelemetry());
  int redraws = 0;
  const auto counting =
      QObject::connect(rig.state.get(), &CoordinatedSessionVideoStageState::changed, [&] { ++redraws; });
  config.showsUncoveredTime = false;
  rig.state->update(config);
  QObject::disconnect(counting);
  EXPECT_EQ(rig.state->uncoveredTelemetry(), std::nullopt);
  EXPECT_GE(redraws, 1);
  config.showsUncoveredTime = true;
  rig.state->update(config);

  // A stage that does not show its own time never says so; playback forgets the moment.
  config.stageGroupId = "B";
  rig.state->update(config);
  ASSERT_TRUE(serves("B"));
  config.stageGroupId = "A";
  config.showsUncoveredTime = false;
  rig.state->update(config);
  ASSERT_TRUE(serves("A"));
  EXPECT_EQ(rig.state->uncoveredTelemetry(), std::nullopt);
  await(rig.state->play());
  EXPECT_EQ(rig.state->soughtTelemetry(), std::nullopt);
}

TEST(CoordinatedSessionVideoStageStateTest, ReleaseHoldsTheStageUntilTheNextLoadAndLetsASecondStageOpen) {
  StageRig first;
  first.start(first.config(chapters("cam", 1)));
  ASSERT_TRUE(first.waitFor(Phase::ready));
  await(first.state->release());
  EXPECT_FALSE(first.state->activated());

  // A second stage on the same arbiter gets the lease.
  auto second = CoordinatedSessionVideoStageState::create(first.config(chapters("other", 1)));
  ASSERT_TRUE(runLoopUntil([&] { return second->coordinator().lifecycle().value().phase == Phase::ready; },
                           std::chrono::seconds(10)));
  second->dispose();
  runLoopUntil([&] { return second.use_count() == 1; }, std::chrono::seconds(5));

  // Hidden and shown again after a release: no opening paused until the hold is lifted.
  first.state->setShown(false);
  first.state->setShown(true);
  testing::drainEvents();
  EXPECT_FALSE(first.state->activated());
}

// The session page moves its stage from one layout into the next as its data arrives: hidden there for a moment,
// shown again at once. A player opening meanwhile goes on; only a stage that stays hidden lets it go.
TEST(CoordinatedSessionVideoStageTest, AStageMovedIntoTheNextLayoutKeepsThePlayerItIsOpening) {
  StageRig rig;
  rig.players.prepare = [](testing::FakePlayerAdapter& player) { player.initializeGate.emplace(); };
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* first = new QWidget;
  auto* next = new QWidget;
  column->addWidget(first);
  column->addWidget(next);
  new QVBoxLayout(first);
  new QVBoxLayout(next);
  auto* stage = new CoordinatedSessionVideoStage(rig.config(chapters("cam", 1)));
  first->layout()->addWidget(stage);
  window.resize(640, 480);
  window.show();
  const auto phase = [&] { return stage->state().coordinator().lifecycle().value().phase; };
  ASSERT_TRUE(runLoopUntil([&] { return phase() == Phase::initializing; }, std::chrono::seconds(10)));

  next->layout()->addWidget(stage);  // hides it while it changes parents
  EXPECT_FALSE(stage->isVisible());
  stage->show();
  testing::drainEvents();
  EXPECT_EQ(rig.records("desktop.video.coordinated_stage", "Released a session video stage hidden while it was opening."), 0);
  for (auto& player : rig.players.made) {
    if (player->initializeGate) player->initializeGate->complete();
  }
  ASSERT_TRUE(runLoopUntil([&] { return phase() == Phase::ready; }, std::chrono::seconds(10)));
  EXPECT_EQ(rig.players.made.size(), 1u);
}

TEST(CoordinatedSessionVideoStageStateTest, ReleaseDuringAHiddenStagesSuspensionWaitsForIt) {
  StageRig rig;
  rig.players.prepare = [](testing::FakePlayerAdapter& player) { player.initializeGate.emplace(); };
  rig.start(rig.config(chapters("cam", 1)));
  ASSERT_TRUE(rig.waitFor(Phase::initializing));
  rig.state->setShown(false);  // suspends while opening
  auto releasing = rig.state->release();
  for (auto& player : rig.players.made) {
    if (player->initializeGate) player->initializeGate->complete();
  }
  await(std::move(releasing));  // completes instead of failing on the running suspension
  EXPECT_FALSE(rig.state->activated());
}

TEST(CoordinatedSessionVideoStageStateTest, ACompositionPlayheadMapsBackIntoItsChapterFile) {
  StageRig rig;
  rig.players.duration = std::chrono::seconds(180);  // the composition plays as long as its chapters say
  rig.start(rig.config(chapters("cam", 3)));
  ASSERT_TRUE(rig.waitFor(Phase::ready));
  ASSERT_TRUE(rig.state->playsInstalledComposition());
  rig.clock->advance(std::chrono::milliseconds(200));  // past the playhead's publication interval
  rig.players.last()->setPosition(msDuration(125'000));
  ASSERT_TRUE(runLoopUntil([&] { return rig.state->chapterIndex() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(rig.state->playheadFilePosition(), msDuration(5'000));
}

TEST(CoordinatedSessionVideoStageStateTest, TileDemandsSkipTheStageRecording) {
  StageRig rig;
  auto clips = std::make_shared<std::vector<SessionVideoClip>>(*chapters("cam", 1));
  const auto tile = chapters("tile", 1);
  clips->push_back(tile->front());
  auto config = rig.config(clips);
  config.cameraTileGroupIds = {"cam", "tile"};
  rig.start(config);
  ASSERT_TRUE(runLoopUntil(
      [&] { return rig.records("desktop.video.coordinated_stage", "Camera tile decoders requested") == 1; },
      std::chrono::seconds(5)));
  const auto records = rig.logging.recordsOf("desktop.video.coordinated_stage", "Camera tile decoders requested");
  ASSERT_TRUE(records.front().fields.has_value());
  EXPECT_EQ(*records.front().fields->find("requested"), LogValue(1));
}

TEST(CoordinatedSessionVideoStageStateTest, FrameShapeIsLoggedWithThreeDecimals) {
  StageRig rig;
  std::optional<double> told;
  auto config = rig.config(chapters("cam", 1));
  config.onFrameAspectRatio = [&](double ratio) { told = ratio; };
  rig.start(config);
  rig.state->noteFrameShape(1.7777, true);
  const auto records = rig.logging.recordsOf("desktop.video.coordinated_stage", "Stage frame shape");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records.front().fields.has_value());
  EXPECT_EQ(*records.front().fields->find("aspectRatio"), LogValue(std::string("1.778")));
  EXPECT_EQ(told, 1.7777);
}

}  // namespace
}  // namespace quorvane::desktop
