/*
 * Plays a session's audio tracks beside its video stage and checks the pure rules for route,
 * position, level and seeking that this playback follows. The binding tests write an audio
 * document to disk, start a binding on a stage moved by hand and push stage snapshots at it. Its
 * reactions show up in the fake players, in the settings recorded on the stage and in the
 * runtime's playback status. Work finishes asynchronously, so a test waits for a condition, or
 * drains the event loop when it expects nothing to change.
 */
#include "core/features/session_audio/presentation/session_audio_playback_binding.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_text.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session_audio::SessionAudioChannelMix;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioPlaybackStatus;
using session_audio::SessionAudioTrack;
using session_video::SessionVideoMappingEntryKey;
using session_video::StageDuration;
using Route = SessionAudioVoiceRoute;

// The fingerprint has to agree with the 4,000 bytes the fixture's file helper writes; a bound file
// of another length makes the refresh fail. A negative offset delays the track: −5'000'000 is
// first heard 5 s into the session.
SessionAudioTrack recording(std::string id, std::int64_t offsetUs = 0, std::int64_t durationUs = 60'000'000) {
  return SessionAudioTrack::checked({.id = std::move(id), .label = "mic", .fingerprint = "size:4000",
                                     .durationUs = durationUs, .enabled = true, .mapping = {offsetUs}});
}

SessionAudioTrack cameraSound(std::string id, std::string group, std::int64_t chapter, std::int64_t offsetUs,
                              std::int64_t durationUs = 10'000'000) {
  // Starts as a plain recording and is checked a second time below, because the video fields are
  // filled in after the first check.
  SessionAudioTrack track = recording(std::move(id), offsetUs, durationUs);
  track.kind = SessionAudioKind::video;
  track.videoGroupId = std::move(group);
  track.videoChapterIndex = chapter;
  return SessionAudioTrack::checked(track);
}

TEST(SessionAudioVoiceRouteTest, FirstMatchingRuleDecides) {
  const auto stageOn = [](std::string group) { return SessionVideoMappingEntryKey{std::move(group), 0}; };
  // The group is removed after the check, leaving camera sound that can be matched to no camera.
  SessionAudioTrack unlinkedCamera = cameraSound("v", "g", 0, 0);
  unlinkedCamera.videoGroupId.reset();
  struct Row {
    // The rows fix the order of the rules. The stage row would also fit the companion and
    // own-chapter rules, so the stage must be tried first; its track is chapter 3 while the stage
    // key says 0, so only the group is compared. An own chapter gets a player only while something
    // is on stage.
    const char* name;
    SessionAudioTrack track;
    std::set<std::string> companions;
    std::set<std::string> chapters;
    std::optional<SessionVideoMappingEntryKey> stage;
    Route route;
  } rows[] = {
      {"a recording plays on its voice even over camera sound", recording("r"), {"g"}, {}, stageOn("g"), Route::ownPlayer},
      {"camera sound without a recording", unlinkedCamera, {}, {}, std::nullopt, Route::ownPlayer},
      {"the stage shows its recording, any chapter", cameraSound("v", "g", 3, 0), {"g"}, {"v"}, stageOn("g"), Route::stage},
      {"a companion shows it", cameraSound("v", "g", 0, 0), {"g"}, {"v"}, stageOn("h"), Route::companion},
      {"its own chapter while the stage shows another camera", cameraSound("v", "g", 0, 0), {}, {"v"}, stageOn("h"), Route::ownPlayer},
      {"not its own chapter", cameraSound("v", "g", 0, 0), {}, {"w"}, stageOn("h"), Route::none},
      {"nothing on stage", cameraSound("v", "g", 0, 0), {}, {"v"}, std::nullopt, Route::none},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sessionAudioVoiceRoute(row.companions, row.chapters, row.stage, row.track), row.route) << row.name;
  }
}

TEST(SessionAudioVoiceRouteTest, EachCameraHasOneOwnPlayerChapterThePlayingOneElseTheNext) {
  // Chapter 1 plays 10..20 s, chapter 2 plays 25..35 s (a track is heard at −offset); camera h plays 0..50 s.
  const std::vector<SessionAudioTrack> tracks = {
      cameraSound("g2", "g", 2, -25'000'000), cameraSound("g1", "g", 1, -10'000'000),
      cameraSound("h1", "h", 0, 0, 50'000'000), recording("mic")};
  const struct {
    std::int64_t atS;
    std::set<std::string> ids;
  } rows[] = {{0, {"g1", "h1"}}, {15, {"g1", "h1"}}, {22, {"g2", "h1"}}, {30, {"g2", "h1"}}, {40, {"h1"}}, {60, {}}};
  // At 22 s chapter 1 is over and chapter 2 has not begun, so the next one, g2, is already chosen.
  // At 0 s g1 wins although g2 is listed first, so time decides and not list order. At 40 s camera
  // g has nothing left, and the recording never appears.
  for (const auto& row : rows) {
    EXPECT_EQ(sessionAudioOwnPlayerChapters(std::chrono::seconds(row.atS), tracks), row.ids) << row.atS << " s";
  }
}

TEST(SessionAudioFollowRulesTest, PositionLevelAndSeekDecision) {
  // The position in the file is stage time plus offset: 7 s − 5 s = 2 s. The end is exclusive, so
  // 25 s, which would be 20 s into a 20 s file, gives nothing.
  const SessionAudioTrack late = recording("r", -5'000'000, 20'000'000);  // heard from 5 s to 25 s
  EXPECT_EQ(sessionAudioTrackPosition(0s, late), std::nullopt) << "before the track";
  EXPECT_EQ(sessionAudioTrackPosition(7s, late), StageDuration(2s));
  EXPECT_EQ(sessionAudioTrackPosition(24s, late), StageDuration(19s));
  EXPECT_EQ(sessionAudioTrackPosition(24s, late, StageDuration(15s)), std::nullopt) << "the player's file is shorter";
  EXPECT_EQ(sessionAudioTrackPosition(24s, late, StageDuration(0)), StageDuration(19s)) << "unknown duration";
  EXPECT_EQ(sessionAudioTrackPosition(25s, late), std::nullopt) << "over";

  SessionAudioTrack loud = recording("r");
  loud.gainDb = 6.0;
  SessionAudioTrack quiet = recording("r");
  quiet.gainDb = -6.0;
  SessionAudioTrack off = recording("r");
  off.enabled = false;
  EXPECT_EQ(sessionAudioTrackVolume(false, loud), 1.0);
  // Decibels turn into a factor of 10^(gain/20): −6 dB gives about 0.5012. The +6 dB above would
  // give about 1.995 and is capped at 1.0.
  EXPECT_NEAR(sessionAudioTrackVolume(false, quiet), 0.5012, 1e-4);
  EXPECT_EQ(sessionAudioTrackVolume(true, quiet), 0.0);
  EXPECT_EQ(sessionAudioTrackVolume(false, off), 0.0);

  // The rows sit on both sides of each limit. A drift of 1001 ms is corrected 401 ms after the
  // last seek but not after 400; 300 ms has to wait until 2001; 250 ms is left alone even after
  // 5000. A voice that should play but does not is picked up after 401 ms with no drift at all.
  // The sign does not matter, as −251 shows.
  const struct {
    std::int64_t drift;
    bool playing;
    bool shouldPlay;
    std::int64_t sinceSeek;
    bool seek;
  } rows[] = {{300, true, true, 300, false},   {300, true, true, 2001, true},  {1001, true, true, 401, true},
              {1001, true, true, 400, false},  {0, false, true, 401, true},    {0, false, true, 399, false},
              {250, true, true, 5000, false},  {-251, true, true, 2001, true}, {999, true, true, 1500, false},
              {-1001, false, false, 2401, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(sessionAudioMixNeedsReconciling(row.drift, row.playing, row.shouldPlay, row.sinceSeek), row.seek)
        << row.drift << " ms drift, " << row.sinceSeek << " ms after a seek";
  }
}

// A stage the test moves by hand, with what the binding set on it.
class AudioStage final : public playback::SessionAudioPlaybackHost {
 public:
  ValueNotifier<session_video::SessionVideoStageSnapshot>& lifecycle() override { return lifecycle_; }
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>& playhead() override { return playhead_; }
  playback::SessionVideoCompanionDecoders* companions() override { return companionDecoders; }
  bool monitoringMuted() const override { return muted; }
  double playbackRate() const override { return rate; }
  std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const override { return stageRequest; }
  QCoro::Task<void> setExternalAudioEnabled(bool enabled) override {
    externalAudio = enabled;
    co_return;
  }
  QCoro::Task<void> setStageAudioVolume(double volume) override {
    stageVolume = volume;
    co_return;
  }
  QCoro::Task<void> setStageAudioChannelMix(SessionAudioChannelMix mix) override {
    stageMix = mix;
    co_return;
  }

  // The playhead is set before the lifecycle, so whoever reacts to the lifecycle change reads the
  // new position and entry together with the new playing flag. Leaving out the key means that no
  // entry is on stage.
  void show(StageDuration telemetry, bool playing, std::optional<SessionVideoMappingEntryKey> key = std::nullopt) {
    session_video::SessionVideoPlayheadSnapshot head;
    head.telemetry = telemetry;
    head.entryKey = std::move(key);
    playhead_.set(head);
    session_video::SessionVideoStageSnapshot snapshot;
    snapshot.phase = session_video::SessionVideoStagePhase::ready;
    snapshot.isPlaying = playing;
    lifecycle_.set(snapshot);
  }
  // Changes the phase alone; the playhead keeps its last value.
  void enter(session_video::SessionVideoStagePhase phase) {
    session_video::SessionVideoStageSnapshot snapshot;
    snapshot.phase = phase;
    lifecycle_.set(snapshot);
  }

  playback::SessionVideoCompanionDecoders* companionDecoders = nullptr;
  bool muted = false;
  double rate = 1.0;
  std::optional<session_video::SessionVideoDecoderRequest> stageRequest;
  bool externalAudio = false;
  // Empty until the binding sets a level, which lets a test tell "never set" from a level of 0.0.
  std::optional<double> stageVolume;
  std::optional<SessionAudioChannelMix> stageMix;

 private:
  ValueNotifier<session_video::SessionVideoStageSnapshot> lifecycle_;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot> playhead_;
};

class SessionAudioPlaybackBindingTest : public ::testing::Test {
 protected:
  SessionAudioPlaybackBindingTest() {
    summary.id = "id-k";
    summary.localKey = "k";
    // Installed before any binding starts, so that each voice is a fake player the test can
    // inspect.
    runtime.setVoicePlayerFactory(players.forFiles());
    testing::await(logging.log().setVerbosity(DiagnosticLogVerbosity::Trace));
  }
  ~SessionAudioPlaybackBindingTest() override {
    // The binding goes first, because its voices may hold places in the companions' decoder
    // ledger; only then are the companions closed and disposed. Both closes are awaited while the
    // stage and the runtime still exist.
    if (binding) testing::await(binding->close());
    if (companions) {
      testing::await(companions->close());
      companions->dispose();
    }
  }

  // A 4,000-byte file standing for a recording.
  std::string file(const std::string& name) {
    const fs::path path = root / "media" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(4000, 'a');
    return path.string();
  }
  // Writes the session's audio document for the local owner: the tracks bound to their files.
  void document(const std::vector<std::pair<SessionAudioTrack, std::string>>& tracks, bool explicitMix = true) {
    // Tracks and file bindings are two maps with the same track ids as keys, so a track finds its
    // file by id. The owner and the directory are the local ones, which the runtime uses while the
    // account is empty.
    Json stored = {{"version", 1}, {"owner", "local"}, {"explicit", explicitMix}};
    Json list = Json::object();
    Json bindings = Json::object();
    for (const auto& [track, path] : tracks) {
      list[track.id] = track.toJson();
      bindings[track.id] = {{"path", path}, {"owned", false}};
    }
    stored["document"] = {{"version", 1}, {"tracks", list}};
    stored["bindings"] = bindings;
    const fs::path directory = runtime.directoryFor(summary, "local");
    fs::create_directories(directory);
    std::ofstream(directory / "audio.json") << jsonCompactText(stored);
  }
  // The limit is read through the fixture member each time the facts are asked for, so a test can
  // change the budget later by assigning decoderCount.
  void withLedger(std::int64_t maxDecoders) {
    decoderCount = maxDecoders;
    companions = std::make_unique<playback::SessionVideoCompanionDecoders>(
        [this]() -> QCoro::Task<session_video::SessionVideoDecoderFacts> { co_return {decoderCount}; },
        players.forFiles(), playback::SessionVideoCompanionDecoders::kDefaultSeekInterval, clock);
    companions->attach(stage);
    stage.companionDecoders = companions.get();
  }
  // Document, stage and, where wanted, the ledger are set up before this call, since the binding
  // begins its first refresh from them.
  void start() {
    binding = SessionAudioPlaybackBinding::start(stage, runtime, summary, {[] { return std::int64_t{0}; }, clock});
  }
  SessionAudioPlaybackStatus status() { return runtime.playbackStatus(summary).status(); }
  // Returns false after ten seconds, so callers assert on the result.
  bool waitFor(const std::function<bool()>& done) { return testing::runLoopUntil(done, 10s); }
  // For expectations that nothing happens, where there is no condition to wait for. Several rounds
  // are needed because one finished step can queue the next.
  void settleAll() {
    for (int i = 0; i < 20; ++i) testing::drainEvents();
  }
  // The cast holds because the factory set in the constructor makes fakes. The voice must exist,
  // since the pointer is dereferenced unchecked.
  testing::FakePlayerAdapter& voice(const std::string& id) {
    return static_cast<testing::FakePlayerAdapter&>(*binding->voicePlayer(id));
  }

  testing::ScopedAppLogging logging;
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  // Read by the runtime's callback on each call, so assigning it changes the owner in the middle
  // of a test.
  std::optional<std::string> account;
  WorkerPool pool{"test-hashing", 1};
  session_audio::SessionAudioRuntime runtime{[this] { return account; },
                                             std::make_shared<testing::FakeSessionAudioDecoder>(), root,
                                             std::make_shared<session_audio::SessionAudioFingerprints>(pool)};
  SessionRecordingSummary summary;
  // Stands still until a test advances it, which keeps seek spacing and file ages exact.
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  testing::FakePlayerFactory players;
  AudioStage stage;
  std::int64_t decoderCount = 0;
  std::unique_ptr<playback::SessionVideoCompanionDecoders> companions;
  std::shared_ptr<SessionAudioPlaybackBinding> binding;
};

TEST_F(SessionAudioPlaybackBindingTest, AMixNotSetUpExplicitlyGetsNoVoicesAndStaysLegacy) {
  document({{recording("mic"), file("mic.wav")}}, /*explicitMix=*/false);
  stage.show(1s, true);
  start();
  // There is no status change to wait for here: track, file and playing stage are all present, and
  // still nothing may start.
  settleAll();
  EXPECT_TRUE(players.made.empty());
  EXPECT_TRUE(binding->voiceIds().empty());
  EXPECT_EQ(status(), SessionAudioPlaybackStatus::legacy);
  EXPECT_FALSE(stage.externalAudio);
}

TEST_F(SessionAudioPlaybackBindingTest, ARecordingVoiceWaitsForItsStartThenSeeksPlaysAndFollowsRateAndLevel) {
  SessionAudioTrack mic = recording("mic", -5'000'000, 20'000'000);  // heard from 5 s
  mic.gainDb = -6.0;
  document({{mic, file("mic.wav")}});
  stage.show(0s, true, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::ready; }));
  EXPECT_TRUE(stage.externalAudio);
  ASSERT_EQ(binding->voiceIds(), std::vector<std::string>{"mic"});
  // Shown again at the same position, so the voice that now exists gets a notification to follow.
  stage.show(0s, true, SessionVideoMappingEntryKey{"cam", 0});
  settleAll();
  auto& player = voice("mic");
  EXPECT_TRUE(player.seeks.empty()) << "outside its track the voice is not moved";
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(player.volume, 0.5012, 1e-4);
  EXPECT_EQ(stage.stageVolume, 0.0) << "no track of the camera on stage";
  EXPECT_EQ(stage.stageMix, SessionAudioChannelMix::identity());

  // One second is more than the 400 ms for which the seek rules hold a correction back.
  clock->advance(1s);
  stage.show(7s, true, SessionVideoMappingEntryKey{"cam", 0});
  ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
  // Stage time 7 s less the 5 s delay gives 2 s, and one seek is enough to get there.
  EXPECT_EQ(player.seeks, std::vector<StageDuration>{StageDuration(2s)});

  // Small drifts are left alone; the speed follows the stage only for a real change.
  const struct {
    double rate;
    double speed;
  } rates[] = {{1.003, 1.0}, {0.5, 0.5}, {0.0, 0.5}, {-1.0, 0.5}, {std::nan(""), 0.5}, {2.0, 2.0}};
  // The rows run in order and build on each other. 1.003 is too close to 1.0 to count, 0.5 is
  // taken over, and zero, a negative rate and NaN each leave that 0.5 in place until 2.0 replaces
  // it.
  for (const auto& row : rates) {
    stage.rate = row.rate;
    stage.show(7s, true, SessionVideoMappingEntryKey{"cam", 0});
    settleAll();
    EXPECT_EQ(player.speed, row.speed) << row.rate;
  }
  // Still the single seek from the start: a change of speed alone must not move the voice.
  EXPECT_EQ(player.seeks.size(), 1u);

  stage.muted = true;
  stage.show(7s, true, SessionVideoMappingEntryKey{"cam", 0});
  settleAll();
  EXPECT_EQ(player.volume, 0.0);
}

TEST_F(SessionAudioPlaybackBindingTest, CameraSoundOnStageSetsTheStageLevelFromTheLouderTrackAndNeedsNoVoice) {
  SessionAudioTrack quiet = cameraSound("quiet", "cam", 0, 0, 60'000'000);
  // Both tracks belong to the camera on stage, which has only one level to set. The louder one
  // decides: 0.5012 from −6 dB, neither the 0.251 of this track nor a sum of the two.
  quiet.gainDb = -12.0;
  SessionAudioTrack loud = cameraSound("loud", "cam", 0, 0, 60'000'000);
  loud.gainDb = -6.0;
  loud.leftGainDb = -3.0;
  document({{quiet, file("a.mp4")}, {loud, file("b.mp4")}});
  stage.show(1s, true, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::ready; }));
  // The status can turn ready before the level has been set, so the level is waited for
  // separately.
  ASSERT_TRUE(waitFor([&] { return stage.stageVolume.has_value(); }));
  EXPECT_TRUE(players.made.empty());
  EXPECT_NEAR(*stage.stageVolume, 0.5012, 1e-4);
  // The channel mix has to come from the same track as the level, here with 3 dB less on the left.
  EXPECT_EQ(stage.stageMix, sessionAudioTrackChannelMix(loud));

  stage.muted = true;
  stage.show(2s, true, SessionVideoMappingEntryKey{"cam", 0});
  settleAll();
  EXPECT_EQ(stage.stageVolume, 0.0);
}

TEST_F(SessionAudioPlaybackBindingTest, AFileWithTheWrongFingerprintFailsTheRefreshAndClosesEveryVoice) {
  const std::string mic = file("mic.wav");
  document({{recording("mic"), mic}});
  stage.show(1s, false, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::ready; }));
  // Keeps hold of the player so that its disposal can still be read once the voice has gone.
  auto first = players.last();

  // The file is replaced by one of another length and the track changes: the voice goes, the new file fails.
  std::ofstream(mic) << std::string(10, 'b');
  // Same id with another gain: storing the change is what makes the binding refresh and look at
  // the replaced file, whose 10 bytes no longer match size:4000.
  SessionAudioTrack louder = recording("mic");
  louder.gainDb = -1.0;
  auto repository = runtime.repository(summary);
  testing::await(repository->update(louder));
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::failed; }));
  EXPECT_TRUE(first->disposed);
  EXPECT_TRUE(binding->voiceIds().empty());
  // The stage has to get its own sound back when the mix cannot be prepared, or the preview would
  // stay silent.
  EXPECT_FALSE(stage.externalAudio);
  EXPECT_EQ(logging.recordsOf("session_audio", "Session audio could not be prepared").size(), 1u);
}

TEST_F(SessionAudioPlaybackBindingTest, ADeclinedCameraSoundIsLimitedUntilTheLedgerHasRoom) {
  withLedger(1);  // no room for any decoder beside the stage
  document({{cameraSound("other", "side", 0, 0, 60'000'000), file("side.mp4")}});
  stage.show(1s, true, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::limited; }));
  EXPECT_TRUE(players.made.empty());
  // A second notification while the voice is still declined, to show that the refusal is not
  // logged again.
  stage.show(2s, true, SessionVideoMappingEntryKey{"cam", 0});
  settleAll();
  const char* refusal =
      "A camera's sound was not given a player: the decoder budget refused it, so it is silent in the preview and "
      "still in the export";
  EXPECT_EQ(logging.recordsOf("session_audio", refusal).size(), 1u) << "logged once per decline";

  // Room frees up: the next revision of the ledger brings a new admission.
  decoderCount = 4;
  // Raising the budget alone tells nobody. Admitting a tile and releasing it at once leaves
  // nothing held but changes the ledger, and the binding tries again at its next notification.
  testing::await(companions->ledger().admit(session_video::SessionVideoDecoderOwner::tiles,
                                           {session_video::SessionVideoDecoderRequest{"tile", 1, 1000}}));
  companions->ledger().release(session_video::SessionVideoDecoderOwner::tiles, "tile");
  stage.show(3s, true, SessionVideoMappingEntryKey{"cam", 0});
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::ready; }));
  EXPECT_EQ(binding->voiceIds(), std::vector<std::string>{"other"});
  // The voice holds a place of its own in the ledger, under the voices' owner.
  EXPECT_EQ(companions->ledger().heldBy(session_video::SessionVideoDecoderOwner::voices), 1u);

  // The stage moves to a file that leaves no room: the held voice closes and the status turns limited.
  decoderCount = 1;
  // Shown first so that the binding has seen one stage request; the next differs from it in the
  // second value only.
  stage.stageRequest = session_video::SessionVideoDecoderRequest{"stage", 1, 1000, 1920, 1080, true};
  stage.show(4s, true, SessionVideoMappingEntryKey{"cam", 0});
  settleAll();
  // The changed request makes the held place be weighed again, now against a budget of one
  // decoder.
  stage.stageRequest = session_video::SessionVideoDecoderRequest{"stage", 2, 1000, 1920, 1080, true};
  stage.show(5s, true, SessionVideoMappingEntryKey{"cam", 0});
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::limited; }));
  EXPECT_TRUE(binding->voiceIds().empty());
  EXPECT_TRUE(players.last()->disposed);
}

TEST_F(SessionAudioPlaybackBindingTest, ClosingOnceOnStageCloseOrOwnerChangeRetiresTheStatus) {
  document({{recording("mic"), file("mic.wav")}});
  stage.show(1s, false, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return status() == SessionAudioPlaybackStatus::ready; }));
  auto player = players.last();
  // The closing phase alone makes the binding shut down; nobody calls close before this point.
  stage.enter(session_video::SessionVideoStagePhase::closing);
  ASSERT_TRUE(waitFor([&] { return player->disposed; }));
  EXPECT_TRUE(binding->isClosed());
  EXPECT_EQ(status(), SessionAudioPlaybackStatus::legacy);
  // Closing again after the stage has already closed it must do nothing, so the player is disposed
  // exactly once.
  testing::await(binding->close());
  EXPECT_EQ(player->disposeCount, 1);

  // A new binding closes at the next notification after the owner changed.
  stage.show(1s, false, SessionVideoMappingEntryKey{"cam", 0});
  start();
  ASSERT_TRUE(waitFor([&] { return binding->voiceIds().size() == 1; }));
  // The assignment notifies nobody, so the binding stays open until the stage is shown again
  // below.
  account = "uid-2";
  stage.show(2s, false, SessionVideoMappingEntryKey{"cam", 0});
  ASSERT_TRUE(waitFor([&] { return binding->isClosed() && players.last()->disposed; }));
}

TEST_F(SessionAudioPlaybackBindingTest, TheFirstRefreshSweepsLeftoverMixesSparingLinksAndYoungPartials) {
  const fs::path mixes = runtime.mixDirectoryFor(summary, "local");
  fs::create_directories(mixes);
  // Ages count back from the virtual clock, not from real time, so 599 s and 600 s fall exactly on
  // either side of the limit for partial files. The conversion is needed because file times use a
  // clock of their own.
  const auto write = [&](const std::string& name, std::chrono::seconds age) {
    std::ofstream(mixes / name) << "x";
    const auto at = std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(clock->nowMicros())) - age;
    fs::last_write_time(mixes / name, std::chrono::file_clock::from_sys(at));
  };
  write("mix-done.wav", 0s);
  write("mix-young.wav.partial", 599s);
  write("mix-stale.wav.partial", 600s);
  write("keep.wav", 0s);
  // It bears the same name prefix as the leftovers, and the link to it lies inside the swept
  // directory, so a sweep that followed links would delete it.
  const std::string outside = file("mix-outside.wav");
  fs::create_symlink(outside, mixes / "mix-link.wav");
  // No tracks and no explicit mix: the sweep has to run even when there is nothing to play.
  document({}, false);
  start();
  // A finished mix goes at any age, here 0 s. Once it has gone, the loop is drained so that the
  // other files have been dealt with too.
  ASSERT_TRUE(waitFor([&] { return !fs::exists(mixes / "mix-done.wav"); }));
  settleAll();
  EXPECT_FALSE(fs::exists(mixes / "mix-stale.wav.partial"));
  EXPECT_TRUE(fs::exists(mixes / "mix-young.wav.partial"));
  EXPECT_TRUE(fs::exists(mixes / "keep.wav"));
  EXPECT_TRUE(fs::is_symlink(mixes / "mix-link.wav"));
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace quorvane::session_audio
