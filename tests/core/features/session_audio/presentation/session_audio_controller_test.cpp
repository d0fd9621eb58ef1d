/*
 * Drives the session audio controller over a real repository and envelope store in a temporary
 * directory, with a fake decoder and fake preview players in place of the media parts. A test
 * writes small files, tells the fake decoder which streams and samples they hold, imports them,
 * and then builds the controller, whose results are read back from the repository, the decoder's
 * request log or the players. The controller takes its loaders, library and tier search when it is
 * built, so these must be set before `makeController`. Asynchronous calls are run to their end
 * with `await`, except where a test needs two to overlap. Later fixtures and helpers add synthetic
 * recordings with a known offset and a library shared with an earlier session.
 */
#include "core/features/session_audio/presentation/session_audio_controller.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>

#include "core/platform/async/worker_pool.h"
#include "core/platform/async/completer.h"
#include "core/platform/json/json_text.h"
#include "core/features/session_audio/data/session_audio_recording_library.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/sync_slate_audio.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using session_audio::SessionAudioFailure;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using testing::await;

constexpr std::int64_t kMinuteUs = 60'000'000;

// The open session is "s1", 30 minutes from 10:00 to 10:30 UTC. The offsets expected in the tests
// follow from these two times unless a test sets its own. An offset is the session start minus the
// recording start, so a recorder that started early has a positive one.
class SessionAudioControllerTest : public ::testing::Test {
 protected:
  SessionAudioControllerTest() {
    summary.id = "s1";
    summary.startedAt = DateTime::utc(2026, 5, 2, 10, 0);
    summary.stoppedAt = DateTime::utc(2026, 5, 2, 10, 30);
    repository = openRepository(root / "audio");
    // The count follows this first repository only; one that a test opens later in its place is
    // not connected to it.
    QObject::connect(repository.get(), &session_audio::SessionAudioRepository::changed, [this] { ++saves; });
  }

  // Opens the session's audio in `directory`; a directory not used before gives a session without
  // tracks, which the tests with several cases use to keep one case from seeing another's. The
  // decoder and the hashing pool are shared by the repositories opened here.
  std::shared_ptr<session_audio::SessionAudioRepository> openRepository(const fs::path& directory) {
    return std::make_shared<session_audio::SessionAudioRepository>(session_audio::SessionAudioRepositoryOptions{
        .directory = directory,
        .owner = "local",
        .session = "s1",
        .decoder = decoder,
        .isOwnerCurrent = [] { return true; },
        .currentRecordingPath = {},
        .resolveAvailablePath = {},
        .files = nullptr,
        .isCopyInUse = {},
        .fingerprints = std::make_shared<session_audio::SessionAudioFingerprints>(pool)});
  }

  // The session and the import defaults are read through lambdas, so changing `summary` or
  // `defaults` reaches a controller that already exists. The repository, loaders, library and tier
  // search are handed over here, and a later change to those fields needs a new controller. The
  // envelope store is passed as a plain pointer and must outlive the controller.
  std::unique_ptr<SessionAudioController> makeController() {
    auto controller = std::make_unique<SessionAudioController>(SessionAudioControllerInputs{
        .envelopes = envelopes.get(),
        .importDefaults = [this] { return defaults; },
        .library = library,
        .loadGpsSamples = {},
        .loadObdSamples = loadObdSamples,
        .loadSegments = loadSegments,
        .previewPlayerFactory =
            [this](const session_video::SessionVideoFileIdentity&) {
              auto player = std::make_shared<testing::FakePlayerAdapter>("preview");
              // Looked at when a player is made: setting `pauseFails` later changes the next
              // player and not those already in `players`.
              if (pauseFails) player->failingCommands.insert("pause");
              players.push_back(player);
              return player;
            },
        .repository = repository,
        .decoder = decoder,
        .session = [this] { return summary; },
        .videoAlignment = {},
        .tierSearch = tierSearch});
    // Waits for the initial load, so tracks and suggestions can be read as soon as this returns.
    await(controller->initialize());
    return controller;
  }

  // A recording file of `durationUs` playing `pattern`, imported as one track.
  SessionAudioTrack addRecording(const std::string& name, std::int64_t durationUs, std::vector<float> pattern = {}) {
    // The file holds nothing but its own name, which makes the content of two recordings differ.
    // What counts as its audio is what the fake decoder is told about the path, and that must come
    // before the import: a file without streams is refused.
    const fs::path file = root / "in" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << name;
    decoder->giveStreams(file.string(), {{.index = 0, .durationUs = durationUs, .channels = 2}});
    if (!pattern.empty()) decoder->play(file.string(), std::move(pattern));
    // One stream was given, so the import yields one track.
    return await(repository->importFile(file, false, {}, name))[0];
  }

  // Stereo pink-ish noise with the left channel `leftDb` and the right `rightDb` (a silent side: nullopt).
  static std::vector<float> noise(std::optional<double> leftDb, std::optional<double> rightDb) {
    // One second at 48 kHz, two floats per frame. Both channels carry the same noise value, so
    // their levels differ by exactly the difference between the two gains.
    std::vector<float> pattern(2 * 48'000);
    std::uint32_t state = 12345;
    // Decibels of amplitude, hence the division by 20: -20 dB gives a factor of 0.1.
    const double left = leftDb ? std::pow(10.0, *leftDb / 20) : 0.0;
    const double right = rightDb ? std::pow(10.0, *rightDb / 20) : 0.0;
    for (std::size_t i = 0; i < 48'000; ++i) {
      // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise in every
      // run. The top 24 bits of the state, divided by 2^24, lie in [0, 1) and are stretched to
      // [-1, 1) below.
      state = state * 1664525u + 1013904223u;
      const double v = (double(state >> 8) / double(1u << 24)) * 2 - 1;
      pattern[2 * i] = float(0.3 * v * left);
      pattern[2 * i + 1] = float(0.3 * v * right);
    }
    return pattern;
  }

  // First of the fields, so it is destroyed last: the repository and the envelope store work
  // inside this directory and are gone before it is removed.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  WorkerPool pool{"test-hashing", 1};
  std::shared_ptr<testing::FakeSessionAudioDecoder> decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  std::shared_ptr<session_audio::SessionAudioRepository> repository;
  // Held by pointer so a test can put a new store over the same directory, which starts with
  // nothing in memory and has to read the files. No controller may still hold the old one at that
  // moment.
  std::unique_ptr<video_sync::RecordingEnvelopeStore> envelopes = std::make_unique<video_sync::RecordingEnvelopeStore>(root / "envelopes");
  SessionRecordingSummary summary;
  media_import::MediaImportDefaults defaults;
  std::vector<std::shared_ptr<testing::FakePlayerAdapter>> players;
  bool pauseFails = false;
  int saves = 0;
  // Empty unless a test sets it, and read by `makeController`, as is `loadSegments`.
  std::function<QCoro::Task<samples::TelemetrySampleListPtr>()> loadObdSamples;
  std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>()> loadSegments;
  std::shared_ptr<session_audio::SessionAudioRecordingLibrary> library;
  // Empty by default. The clock, loudness and sound match tests run without it; the chirp and
  // engine test fills it in.
  RecordingTierSearch tierSearch;
};

// A mono signal as the interleaved stereo pattern the fake decoder plays.
std::vector<float> stereoOf(const std::vector<float>& mono) {
  // Each mono sample is written twice, left and right, so the result has twice as many floats for
  // the same time.
  std::vector<float> pattern(2 * mono.size());
  for (std::size_t i = 0; i < mono.size(); ++i) pattern[2 * i] = pattern[2 * i + 1] = mono[i];
  return pattern;
}

// The recorder ran `offsetMs` ahead of the session; it heard an engine whose revolutions wander at random
// (harmonics 1, 2, 3, 4, 6 and 8, at 8 kHz) while the OBD log sampled them every 100 ms by session time.
struct RecordedEngine {
  std::vector<float> sound;
  samples::TelemetrySampleListPtr obd;

  // `offsetMs` must not be negative, since it is added to the session time to index `rpmAtMs`,
  // which counts milliseconds of the recorder's time.
  RecordedEngine(std::int64_t offsetMs, std::int64_t recordingMs, std::int64_t sessionMs) {
    constexpr int kRate = 8'000;
    std::mt19937 random(42);
    std::normal_distribution<double> step(0, 60);
    // Long enough for both readers: with 12,345, 300,000 and 280,000 the larger of 292,345 and
    // 300,000 is taken, plus 1,000 spare entries.
    std::vector<double> rpmAtMs(std::size_t(std::max(sessionMs + offsetMs, recordingMs) + 1'000));
    double rpm = 4'000;
    for (std::size_t t = 0; t < rpmAtMs.size(); ++t) {
      // The speed takes a random step every 100 ms and holds in between. The clamp keeps it from
      // 2,000 to 7,000 rpm, so the eighth harmonic stays below 934 Hz, far under the 4 kHz that 8
      // kHz sampling can carry.
      if (t % 100 == 0) rpm = std::clamp(rpm + step(random), 2'000.0, 7'000.0);
      rpmAtMs[t] = rpm;
    }
    std::vector<float> mono(std::size_t(recordingMs * kRate / 1'000));
    std::normal_distribution<float> hiss(0, 0.02f);
    double phase = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      // The phase counts revolutions and is summed sample by sample, so a change of speed bends
      // the wave without a jump. At 4,000 rpm that is 66.7 revolutions a second, or about 0.0083
      // per sample.
      phase += rpmAtMs[i * 1'000 / kRate] / 60.0 / kRate;
      double v = 0;
      for (const int h : {1, 2, 3, 4, 6, 8}) v += 0.1 * std::sin(2 * std::numbers::pi * h * phase);
      mono[i] = float(v) + hiss(random);
    }
    sound = stereoOf(mono);
    std::vector<samples::SessionTelemetrySample> rows;
    for (std::int64_t t = 0; t <= sessionMs; t += 100) {
      // The log's time t is the recorder's t + `offsetMs`: the row at 0 takes the speed at 12,345
      // ms of the recording, which makes 12,345 the offset to be found.
      rows.emplace_back(samples::TelemetrySampleFields{.elapsedMs = t, .rpm = std::llround(rpmAtMs[std::size_t(t + offsetMs)])});
    }
    obd = samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(rows));
  }
};

TEST_F(SessionAudioControllerTest, ActionsRunOneAfterAnotherAndEachAnswersItsOwnOutcome) {
  auto controller = makeController();
  std::vector<int> pending;
  // Keeps a count only when it differs from the last one, because `changed` is also sent for other
  // reasons.
  QObject::connect(controller.get(), &SessionAudioPanelModel::changed,
                   [&] { if (pending.empty() || pending.back() != controller->pendingActions()) pending.push_back(controller->pendingActions()); });
  // Holds the first action open, so the second is queued behind it while the test looks at the
  // controller.
  Completer<void> gate;
  std::optional<SessionAudioActivity> secondSaw;
  auto first = controller->run([&]() -> QCoro::Task<void> { co_await gate.future().wait(); });
  auto second = controller->run(
      [&]() -> QCoro::Task<void> {
        secondSaw = controller->activity();
        throw std::runtime_error("plain");
        // Never reached, but it makes the lambda a coroutine; without it the exception would leave
        // the call itself and not the task.
        co_return;
      },
      SessionAudioActivity::importing);
  EXPECT_TRUE(controller->busy());
  EXPECT_EQ(controller->activity(), SessionAudioActivity::importing);  // labelled at once
  gate.complete();
  EXPECT_TRUE(await(std::move(first)));
  // A failing save reads as a failure even though the next action will clear `failure`.
  EXPECT_FALSE(await(std::move(second)));
  EXPECT_EQ(secondSaw, SessionAudioActivity::importing);
  // An exception the controller has no special failure for is shown as `unavailable`.
  EXPECT_EQ(controller->failure(), SessionAudioFailure::unavailable);
  EXPECT_FALSE(controller->busy());
  // One action, two with the queued one, one after the gate opened, and none at the end.
  EXPECT_EQ(pending, (std::vector<int>{1, 2, 1, 0}));
  // A later action that succeeds clears the failure left by the one before.
  EXPECT_TRUE(await(controller->run([]() -> QCoro::Task<void> { co_return; })));
  EXPECT_FALSE(controller->failure());

  // After disposal an action is answered with false and its body is not started.
  controller->dispose();
  bool ran = false;
  EXPECT_FALSE(await(controller->run([&]() -> QCoro::Task<void> {
    ran = true;
    co_return;
  })));
  EXPECT_FALSE(ran);
}

TEST_F(SessionAudioControllerTest, ProgressDropsStepsUnderOneHundredth) {
  auto controller = makeController();
  int notified = 0;
  QObject::connect(controller.get(), &SessionAudioPanelModel::changed, [&] { ++notified; });
  struct Step {
    double value;
    bool force;
    double stored;
    int notifications;
  };
  // Forced, so the starting point is exactly 0.3, and its own notification is taken out of the
  // count.
  controller->reportProgress(0.3, true);
  notified = 0;
  // The notification counts add up from row to row. 0.303 is 0.003 away and dropped, 0.32 is 0.02
  // away and kept; 1.7 is held at 1.0, so the 1.0 after it changes nothing. 0.995 is only 0.005
  // away but forced, and -2 is held at 0.
  for (const Step& step : {Step{0.303, false, 0.3, 0}, Step{0.32, false, 0.32, 1}, Step{1.7, false, 1.0, 2},
                           Step{1.0, false, 1.0, 2}, Step{0.995, true, 0.995, 3}, Step{-2, false, 0.0, 4}}) {
    controller->reportProgress(step.value, step.force);
    EXPECT_DOUBLE_EQ(controller->progress(), step.stored) << step.value;
    EXPECT_EQ(notified, step.notifications) << step.value;
  }
}

TEST_F(SessionAudioControllerTest, ClockOffsetsAndLongRecordings) {
  auto controller = makeController();
  const std::int64_t s = summary.startedAtUtc().millisecondsSinceEpoch();
  const std::int64_t e = summary.stoppedAtUtc().millisecondsSinceEpoch();
  struct Case {
    const char* name;
    std::int64_t startMs;
    std::int64_t lengthMs;
    std::optional<std::int64_t> offset;
  };
  // A recording from 90 s before the start gives +90,000 ms, one from 60 s after it gives -60,000
  // ms. One that only touches the session, ending at its start or starting at its stop, does not
  // overlap it and gives none, just as one from another month.
  const Case cases[] = {
      {"started 90 s before", s - 90'000, 3'600'000, 90'000},
      {"started inside", s + 60'000, 60'000, -60'000},
      {"ends at the session start", s - 60'000, 60'000, std::nullopt},
      {"starts at the session stop", e, 60'000, std::nullopt},
      {"30 days before", s - 30LL * 86'400'000, 3'600'000, std::nullopt},
  };
  for (const Case& c : cases) {
    SessionAudioTrack track = SessionAudioTrack::checked(
        {.id = "r", .label = "r", .fingerprint = "f", .durationUs = c.lengthMs * 1000, .recordingStartedAtMs = c.startMs});
    EXPECT_EQ(controller->clockOffsetMs(track), c.offset) << c.name;
  }
  // Without a start from a recorder clock there is nothing to compute an offset from.
  SessionAudioTrack track = SessionAudioTrack::checked({.id = "r", .label = "r", .fingerprint = "f", .durationUs = 1});
  EXPECT_FALSE(controller->clockOffsetMs(track));
  track.durationUs = 32 * kMinuteUs;
  EXPECT_FALSE(controller->isLongRecording(track));  // exactly 120 s longer than the 30 min session
  // One microsecond past the limit is enough: 32 min is not long, 32 min and 1 µs is.
  track.durationUs += 1;
  EXPECT_TRUE(controller->isLongRecording(track));
  // The length rule is for recordings; a video track of the same length is not a long recording.
  // The four methods counted below are those for the track as a video one.
  track.kind = SessionAudioKind::video;
  EXPECT_FALSE(controller->isLongRecording(track));
  EXPECT_EQ(controller->availableAutoSyncMethods(track).size(), 4u);
}

TEST_F(SessionAudioControllerTest, TheRecorderClockIsReadOnceInTheMachinesZone) {
  testing::MediaClips clips;
  // The time reference counts samples since midnight: 686,400,000 / 8,000 is 85,800 s, which is
  // 23:50:00 and agrees with the origination time. The file carries no zone, so the time has to be
  // taken as the machine's local time.
  const QStringList clock{"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "1", "-write_bext", "1",
                          "-metadata", "time_reference=686400000", "-metadata", "origination_date=2026-05-01",
                          "-metadata", "origination_time=23:50:00", "-c:a", "pcm_s16le"};
  const fs::path bwf = clips.make("clock.wav", clock);
  // Works on a copy of the list, as `<<` would otherwise append the RF64 options to `clock`
  // itself.
  const fs::path rf64 = clips.make("clock.rf64", QStringList(clock) << "-rf64" << "always" << "-f" << "wav");
  struct Case {
    const char* name;
    fs::path file;
    std::int64_t lengthUs;
    std::optional<std::int64_t> offsetMs;
  };
  // The session starts at 00:10, 20 min after 23:50, hence 1,200,000 ms. With a length of exactly
  // 20 min the recording ends as the session starts, and the offset is refused as outside the
  // session.
  const Case cases[] = {
      {"BWF started 23:50 the day before", bwf, 120 * kMinuteUs, 1'200'000},
      {"RF64 started 23:50 the day before", rf64, 120 * kMinuteUs, 1'200'000},
      {"ending at the session start", bwf, 20 * kMinuteUs, std::nullopt},
  };
  int run = 0;
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    testing::ScopedTimeZone scoped(zone);
    // Set inside the loop, since `DateTime::local` depends on the zone that was just put in force.
    summary.startedAt = DateTime::local(2026, 5, 2, 0, 10);
    summary.stoppedAt = DateTime::local(2026, 5, 2, 1, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + ": " + c.name);
      // A fresh session each time: a stored start is never read again.
      repository = openRepository(root / ("audio" + std::to_string(++run)));
      // The length comes from the fake decoder, not from the one-second file, whose header is read
      // just for the clock.
      decoder->giveStreams(c.file.string(), {{.index = 0, .durationUs = c.lengthUs, .channels = 1}});
      const SessionAudioTrack track = await(repository->importFile(c.file, false, {}, "clock"))[0];
      auto controller = makeController();
      std::vector<video_sync::VideoAutoSyncMethod> reported;
      const auto breakdown = await(controller->detectAutoSync(
          track, video_sync::VideoAutoSyncMode::onDemand,
          [&](video_sync::VideoAutoSyncMethod method, std::optional<video_sync::VideoAutoSyncMethodOutcome>) { reported.push_back(method); },
          video_sync::VideoAutoSyncMethod::recordingClock));
      ASSERT_TRUE(breakdown);
      ASSERT_EQ(breakdown->outcomes.size(), 1u);
      const video_sync::VideoAutoSyncMethodOutcome& outcome = breakdown->outcomes[0];
      EXPECT_EQ(outcome.offsetMs, c.offsetMs);
      EXPECT_EQ(outcome.found, c.offsetMs.has_value());
      if (!c.offsetMs) EXPECT_EQ(outcome.unavailableReason, video_sync::VideoAutoSyncUnavailableReason::timecodeOutsideSession);
      // The run's result is the clock's estimate, but a single method's run saves nothing.
      EXPECT_EQ(breakdown->applied.has_value(), c.offsetMs.has_value());
      // The method is reported twice: as it begins, without an outcome, and again when it has one.
      EXPECT_EQ(reported, (std::vector<video_sync::VideoAutoSyncMethod>{video_sync::VideoAutoSyncMethod::recordingClock,
                                                            video_sync::VideoAutoSyncMethod::recordingClock}));
      // The start read from the file is stored even in the case where it yields no offset, while
      // the track stays unplaced in all of them.
      const auto stored = controller->tracks().front();
      EXPECT_EQ(stored.recordingStartedAtMs,
                DateTime::local(2026, 5, 1, 23, 50).millisecondsSinceEpoch());
      EXPECT_FALSE(stored.syncSource);
    }
  }
}

TEST_F(SessionAudioControllerTest, AChainFollowsTheMemberThatWasPlacedAndNothingIsSavedTwice) {
  std::vector<SessionAudioTrack> chain;
  for (int i = 0; i < 3; ++i) {
    SessionAudioTrack track = addRecording("chunk" + std::to_string(i) + ".wav", 10 * kMinuteUs);
    track.chainId = "chain";
    // The chunks lie end to end, 0, 10 and 20 minutes into the chain.
    track.chainPositionUs = i * 600'000'000LL;
    await(repository->update(track));
    chain.push_back(track);
  }
  auto controller = makeController();
  // Places the middle chunk at 10 s. A member's offset is the placed offset plus the placed
  // chunk's position minus its own: 10 + 600 - 0 = 610 s for the first and 10 + 600 - 1,200 = -590
  // s for the last.
  EXPECT_TRUE(await(controller->applyAutoSync(chain[1], 10'000, "chirp")));
  std::map<std::string, SessionAudioTrack> byId;
  for (const auto& track : controller->tracks()) byId.emplace(track.id, track);
  EXPECT_EQ(byId.at(chain[0].id).mapping.offsetUs, 610'000'000);
  EXPECT_EQ(byId.at(chain[2].id).mapping.offsetUs, -590'000'000);
  EXPECT_EQ(byId.at(chain[0].id).syncSource, "chirp");
  EXPECT_EQ(byId.at(chain[2].id).syncSource, "chirp");
  EXPECT_FALSE(byId.at(chain[0].id).autoSyncSource);  // the members keep their own automatic result

  saves = 0;
  // The members are already where this would put them, so no track is written.
  await(controller->alignChainWith(chain[1].id));
  EXPECT_EQ(saves, 0);
  // An edit that keeps offset and source leaves the chain alone: one save, the track's own.
  SessionAudioTrack renamed = byId.at(chain[1].id);
  renamed.gainDb = -3;
  EXPECT_TRUE(await(controller->update(renamed)));
  EXPECT_EQ(saves, 1);
}

TEST_F(SessionAudioControllerTest, ImportedChunksChainAndAreEstimatedFromTheirStarts) {
  auto controller = makeController();
  // One minute before the session, so the first file's estimate is +60 s.
  const DateTime start = summary.startedAtUtc().plusMilliseconds(-60'000);
  const fs::path folder = root / "rec";
  fs::create_directories(folder);
  const std::string a = (folder / "a.m4a").string();
  const std::string b = (folder / "b.m4a").string();
  const std::string shortOne = (folder / "c.m4a").string();
  // Each file holds its own path, which keeps the three from being the same recording by content.
  for (const auto& path : {a, b, shortOne}) std::ofstream(path) << path;
  decoder->giveStreams(a, {{.index = 0, .durationUs = 20 * kMinuteUs, .channels = 2}});
  decoder->giveStreams(b, {{.index = 0, .durationUs = 20 * kMinuteUs, .channels = 2}});
  decoder->giveStreams(shortOne, {{.index = 0, .durationUs = 9'000'000, .channels = 2}});
  defaults.recordingRumbleCut = true;
  // The last argument gives a start time per path. The second file begins 2 s after the first one
  // ends, close enough to chain; the third begins 39 min 2 s into a session of 30 min.
  const std::vector<std::string> refused = await(controller->importFiles(
      {a, b, shortOne}, false, {},
      {{a, start},
       {b, start.plusMilliseconds(20 * 60'000 + 2'000)},
       {shortOne, start.plusMilliseconds(40 * 60'000 + 2'000)}}));
  EXPECT_TRUE(refused.empty());
  std::map<std::string, SessionAudioTrack> byLabel;
  for (const auto& track : controller->tracks()) byLabel.emplace(track.label, track);
  ASSERT_EQ(byLabel.size(), 3u);
  const SessionAudioTrack& first = byLabel.at("a.m4a");
  const SessionAudioTrack& second = byLabel.at("b.m4a");
  // The chain is named after its first track, which is a member of it too.
  EXPECT_EQ(first.chainId, first.id);
  EXPECT_EQ(second.chainId, first.id);
  // The position is the length of the chunk before it. The 2 s between the two start times are not
  // counted.
  EXPECT_EQ(second.chainPositionUs, 20 * kMinuteUs);
  EXPECT_FALSE(byLabel.at("c.m4a").chainId);  // 9 s without recorder clocks does not chain
  EXPECT_TRUE(first.leftRumbleCut && first.rightRumbleCut);
  // No slate, engine or sound match: the estimate stands as a placement by the recording's clock.
  EXPECT_EQ(first.syncSource, "recordingClock");
  EXPECT_EQ(first.mapping.offsetUs, 60'000'000);
  // The second chunk moved with the first: its own estimate was 2 s later.
  EXPECT_EQ(second.mapping.offsetUs, 60'000'000 - 20 * kMinuteUs);
  EXPECT_EQ(second.syncSource, "recordingClock");
  EXPECT_FALSE(byLabel.at("c.m4a").syncSource);  // it starts after the session: no estimate

  // Importing the same file again gives the existing track; nothing new is placed.
  saves = 0;
  EXPECT_TRUE(await(controller->importFiles({a}, false, {}, {})).empty());
  EXPECT_EQ(controller->tracks().size(), 3u);
}

TEST_F(SessionAudioControllerTest, ARefusedFileIsReportedAndTheOthersGoOn) {
  auto controller = makeController();
  const fs::path noSound = root / "in" / "notes.txt.m4a";
  fs::create_directories(noSound.parent_path());
  std::ofstream(noSound) << "x";
  SessionAudioTrack kept = addRecording("kept.m4a", kMinuteUs);
  kept.syncSource = "manual";  // placed already: no alignment action follows the import
  await(repository->update(kept));
  const std::string keptPath = *repository->pathFor(kept.id);
  // The first file was given no streams and is refused; the second is the stored file of a track
  // the session already has. Both go through in one call, and the success of the second does not
  // clear the failure left by the first.
  const auto refused = await(controller->importFiles({noSound.string(), keptPath}, false, {}, {}));
  EXPECT_EQ(refused, std::vector<std::string>{noSound.string()});
  EXPECT_EQ(controller->failure(), SessionAudioFailure::unsupported);
}

TEST_F(SessionAudioControllerTest, BalanceLowersTheLouderChannelOfEverySibling) {
  struct Case {
    const char* name;
    std::optional<double> leftDb;
    std::optional<double> rightDb;
    bool balanced;
    double leftGain;
    double rightGain;
  };
  // Only the louder side is lowered, by whole decibels: a difference of 6.4 dB gives -6, and 0.4
  // dB gives 0 but still counts as balanced. With one side silent there is no level to match, so
  // nothing changes and the answer is false.
  const Case cases[] = {
      {"left 6.4 dB louder", 0.0, -6.4, true, -6, 0},
      {"0.4 dB apart", 0.0, -0.4, true, 0, 0},
      {"right silent", 0.0, std::nullopt, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionAudioTrack track = addRecording(std::string(c.name) + ".wav", 2'500'000, noise(c.leftDb, c.rightDb));
    auto controller = makeController();
    EXPECT_EQ(await(controller->autoBalanceChannels(track)), c.balanced);
    SessionAudioTrack stored;
    for (const auto& each : controller->tracks()) {
      if (each.id == track.id) stored = each;
    }
    EXPECT_EQ(stored.leftGainDb, c.leftGain);
    EXPECT_EQ(stored.rightGainDb, c.rightGain);
    EXPECT_EQ(stored.channelLevelsAuto, c.balanced);
    // A 2.5 s track is read whole by every probe.
    for (const auto& request : decoder->requests) {
      // The request log runs on over all cases, so it is narrowed to the file of this case's
      // track.
      if (request.path == *repository->pathFor(track.id)) {
        EXPECT_EQ(request.startUs, 0);
        EXPECT_EQ(request.durationUs, 2'500'000);
      }
    }
  }
}

TEST_F(SessionAudioControllerTest, AReadStartingBeforeTheFileIsSilentUntilItsStart) {
  // One second of stereo at 8 kHz. No file is needed on disk, because only the fake decoder is
  // asked about this path.
  decoder->play("clip.mp4", std::vector<float>(2 * 8000, 0.5f));
  auto controller = makeController();
  // Starts 2 s before the clip and runs for 12 s, which at 8 kHz in one channel is 96,000 samples.
  // The first 16,000 are the 2 s before the file begins.
  const auto samples = await(controller->readClipSound("clip.mp4", 1, -2'000, 12'000));
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), 96'000u);
  EXPECT_EQ((*samples)[15'999], 0.0f);
  EXPECT_EQ((*samples)[16'000], 0.5f);
  EXPECT_EQ(samples->back(), 0.5f);
  // The 10 s that lie inside the file are read in pieces: 8 s from its start, then the remaining 2
  // s. The silent part asks the decoder for nothing.
  ASSERT_EQ(decoder->requests.size(), 2u);
  EXPECT_EQ(decoder->requests[0].startUs, 0);
  EXPECT_EQ(decoder->requests[0].durationUs, 8'000'000);
  EXPECT_EQ(decoder->requests[0].streamIndex, 1);
  // Once a stop was asked for, a read gives no result instead of a partial one.
  controller->requestStop();
  EXPECT_FALSE(await(controller->readClipSound("clip.mp4", 1, 0, 1'000)));
}

TEST_F(SessionAudioControllerTest, OverviewPointsTakeTheLoudestBinOfEachSlice) {
  // Fewer bins than the 240 point limit, so each bin is a point of its own; -30 dB comes out as
  // 0.5.
  video_sync::RecordingLoudnessEnvelope small{.binMs = 100, .levelsDb = std::vector<float>(100, -30.0f)};
  const auto points = SessionAudioController::overviewPoints(small);
  ASSERT_EQ(points.size(), 100u);
  EXPECT_DOUBLE_EQ(points[0], 0.5);
  // 10,000 bins make 240 slices of about 41.7 bins. The single loud bin, number 5, falls in the
  // first slice and sets it alone, which an average would have hidden. 6 dB is held at 1.0, and
  // -100 dB at 0.0.
  video_sync::RecordingLoudnessEnvelope large{.binMs = 100, .levelsDb = std::vector<float>(10'000, -100.0f)};
  large.levelsDb[5] = 6.0f;
  const auto many = SessionAudioController::overviewPoints(large);
  ASSERT_EQ(many.size(), 240u);
  EXPECT_DOUBLE_EQ(many[0], 1.0);
  EXPECT_DOUBLE_EQ(many[1], 0.0);
  EXPECT_TRUE(SessionAudioController::overviewPoints({}).empty());
}

TEST_F(SessionAudioControllerTest, ASecondEnvelopeRequestReadsTheCachedFileWithoutDecoding) {
  const SessionAudioTrack track = addRecording("long.m4a", 3 * kMinuteUs, noise(-10.0, -10.0));
  {
    auto controller = makeController();
    // Two callers at once share one build.
    auto first = controller->recordingEnvelope(track, std::nullopt, true);
    auto second = controller->recordingEnvelope(track, std::nullopt, false);
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(decoder->requests.size(), 18u);  // 3 min in 10 s pieces, once
  }
  // The first controller is gone by the end of the block above, so its store can be replaced and
  // the log then shows only what the new one reads.
  decoder->requests.clear();
  envelopes = std::make_unique<video_sync::RecordingEnvelopeStore>(root / "envelopes");  // nothing in memory: the file
  auto controller = makeController();
  EXPECT_TRUE(await(controller->recordingEnvelope(track, std::nullopt, true)));
  EXPECT_TRUE(decoder->requests.empty());
  // Same id and content as the recording whose envelope is stored, yet a video track gets none.
  SessionAudioTrack video = track;
  video.kind = SessionAudioKind::video;
  EXPECT_FALSE(await(controller->recordingEnvelope(video, std::nullopt, true)));
}

TEST_F(SessionAudioControllerTest, WaveformOfACompressedTrackProbesFortyEightWindows) {
  const SessionAudioTrack track = addRecording("clip.m4a", 2'000'000, noise(-6.0, -6.0));
  auto controller = makeController();
  decoder->requests.clear();
  EXPECT_TRUE(await(controller->loadWaveform(track)));
  ASSERT_EQ(controller->waveforms().at(track.id).size(), 48u);
  ASSERT_EQ(decoder->requests.size(), 48u);
  // The windows start at multiples of 2,000,000 / 48 µs: number 46 at 1,916,666 and number 47 at
  // 1,958,333. Neither may pass the end of the track, which leaves 83,334 and 41,667 µs. Window 46
  // therefore reaches over the start of window 47.
  EXPECT_EQ(decoder->requests[46].durationUs, 83'334);
  EXPECT_EQ(decoder->requests[47].durationUs, 41'667);
  EXPECT_GT(controller->waveforms().at(track.id)[0], 0.0);
  // Removing the track drops its waveform too, so no entry stays behind for an id that is gone.
  EXPECT_TRUE(await(controller->remove(track.id)));
  EXPECT_FALSE(controller->waveforms().contains(track.id));
}

TEST_F(SessionAudioControllerTest, PreviewTogglesOnePlayerAndARemovalStopsItEvenWhenThePauseFails) {
  const SessionAudioTrack first = addRecording("one.m4a", kMinuteUs);
  const SessionAudioTrack second = addRecording("two.m4a", kMinuteUs);
  auto controller = makeController();
  EXPECT_EQ(controller->previewDuration(), session_video::StageDuration(1));
  // The player is made on the first preview, not with the controller.
  await(controller->togglePreview(first));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_TRUE(controller->previewPlaying());
  await(controller->togglePreview(first));
  EXPECT_FALSE(controller->previewPlaying());
  // The paused player is used again for the same track; the count stays at one.
  await(controller->startPreview(first));
  EXPECT_TRUE(controller->previewPlaying());
  EXPECT_EQ(players.size(), 1u);

  // Must be set before the next preview, since the factory reads it as it makes the second player.
  // Previewing another track disposes the first player and does not reuse it.
  pauseFails = true;
  await(controller->togglePreview(second));
  EXPECT_TRUE(players[0]->disposed);
  ASSERT_EQ(players.size(), 2u);
  players[1]->failingCommands.insert("pause");
  // The failing pause neither stops the removal nor shows up as a failure of it, and the player is
  // still disposed.
  EXPECT_TRUE(await(controller->remove(second.id)));
  EXPECT_FALSE(controller->previewTrackId());
  EXPECT_TRUE(players[1]->disposed);
  EXPECT_FALSE(controller->failure());
}

// Deleted outright, the controller's queued stop never runs on it and its preview player still closes; retired
// while an action runs, it stays until that action and its caller are done, then goes.
TEST_F(SessionAudioControllerTest, ADeletedOrRetiredControllerClosesItsPreviewAndNoQueuedWorkReachesItAfterwards) {
  const SessionAudioTrack track = addRecording("one.m4a", kMinuteUs);
  for (const bool retired : {false, true}) {
    SCOPED_TRACE(retired ? "retired" : "deleted");
    players.clear();
    auto controller = makeController();
    await(controller->togglePreview(track));
    ASSERT_EQ(players.size(), 1u);
    // Turns null when the controller is destroyed, which is how the test sees the end of an object
    // it no longer owns.
    QPointer<SessionAudioController> alive(controller.get());
    if (!retired) {
      controller.reset();
      // The player is closed by work that goes on after the destructor, so the event loop has to
      // run for it.
      ASSERT_TRUE(testing::runLoopUntil([&] { return players[0]->disposed; }));
      continue;
    }
    Completer<int> gate;
    std::optional<bool> succeeded;
    // Takes the gate by value, whose copies share one state, and reaches the controller only
    // through the guarded pointer. It can therefore still ask about the controller once the test
    // has given up its ownership.
    auto running = controller->run([gate, &alive]() -> QCoro::Task<void> {
      co_await gate.future().wait();
      // The action goes on using its controller after the owner let go of it.
      EXPECT_TRUE(alive);
      if (alive) EXPECT_TRUE(alive->disposed());
    });
    // Waits for the action in a task of its own, as `await` here would block on a gate that is
    // still closed. Task and target are parameters, not captures, so they live in the coroutine's
    // own frame.
    const auto collect = [](QCoro::Task<bool> task, std::optional<bool>* out) -> QCoro::Task<void> {
      *out = co_await std::move(task);
    };
    auto collecting = collect(std::move(running), &succeeded);
    // Lets the action start and reach the gate before the controller is retired.
    testing::drainEvents();
    // Ownership passes to the controller's own clean-up. It is disposed now, but not destroyed
    // while the action is still waiting.
    SessionAudioController::retire(std::move(controller));
    testing::drainEvents();
    EXPECT_TRUE(alive) << "retired while its action still runs";
    gate.complete(1);
    ASSERT_TRUE(testing::runLoopUntil([&] { return !alive; }));
    // The action ran to its end, but on a disposed controller, so its caller is told false. An
    // empty value would mean that the caller never got an answer.
    EXPECT_EQ(succeeded, false);
    EXPECT_TRUE(players[0]->disposed);
  }
}

}  // namespace
}  // namespace quorvane::session_audio

namespace quorvane::session_audio {
namespace {

// The chirp and engine-sound tiers run through the media sync resolver over the recording's own stream: a
// recorder started before the session places itself by the session's slates it heard, or by the engine the OBD
// log saw, and the found offset is saved as the track's automatic result.
TEST_F(SessionAudioControllerTest, TheResolverTiersHearTheRecordingAndPlaceIt) {
  // Set before the controllers are made, as they take the search over when built.
  tierSearch = resolverRecordingTierSearch();
  const DateTime start = summary.startedAtUtc();

  // Slates at 15 s and 75 s of the session, heard 5 s later on a recorder that started 5 s early (16 kHz).
  summary.audioSlates = {{"start", start.plusMilliseconds(15'000)}, {"stop", start.plusMilliseconds(75'000)}};
  // Two minutes of quiet noise; the slates are added on top at samples 320,000 and 1,280,000,
  // which is 20 s and 80 s. Heard at 20 s and due at 15 s gives an offset of 5,000 ms, and the
  // second slate agrees with it.
  std::vector<float> heard = testing::whiteNoise(16'000, 120, 0.05f);
  testing::addSyncSlate(heard, 16'000, 20 * 16'000, "start");
  testing::addSyncSlate(heard, 16'000, 80 * 16'000, "stop");
  const SessionAudioTrack slated = addRecording("slated.wav", 120'000'000, stereoOf(heard));

  // An engine heard by a recorder that started 12.345 s early; the session has no slates for this one.
  const RecordedEngine engine(12'345, 300'000, 280'000);
  // The lambda keeps its own hold on the sample list, so it can be called whenever the controller
  // asks.
  loadObdSamples = [obd = engine.obd]() -> QCoro::Task<samples::TelemetrySampleListPtr> { co_return obd; };
  const SessionAudioTrack revving = addRecording("engine.wav", 300'000'000, engine.sound);

  struct Case {
    const char* name;
    SessionAudioTrack track;
    std::vector<SessionAudioSlate> slates;
    std::string source;
    std::int64_t offsetMs;
    std::int64_t toleranceMs;
  };
  // The slates have to be met within 2 ms, the engine within 30 ms, as its log has only one row
  // every 100 ms.
  const Case cases[] = {
      {"slates", slated, summary.audioSlates, "chirp", 5'000, 2},
      {"engine", revving, {}, "rpm", 12'345, 30},
  };
  for (const Case& c : cases) {
    // The session's slates are swapped for each case. Without any, the second recording can be
    // placed by its engine alone.
    summary.audioSlates = c.slates;
    auto controller = makeController();
    std::vector<std::string> reported;
    const auto breakdown = await(controller->detectAutoSync(
        c.track, video_sync::VideoAutoSyncMode::automatic,
        [&](video_sync::VideoAutoSyncMethod method, std::optional<video_sync::VideoAutoSyncMethodOutcome> outcome) {
          // A report without an outcome marks the beginning of a method, one with an outcome its
          // end.
          reported.push_back(std::string(videoAutoSyncMethodName(method)) + (outcome ? ":done" : ""));
        },
        std::nullopt));
    ASSERT_TRUE(breakdown) << c.name;
    ASSERT_TRUE(breakdown->applied) << c.name;
    EXPECT_EQ(breakdown->applied->source, c.source) << c.name;
    EXPECT_LE(std::llabs(breakdown->applied->offsetMs - c.offsetMs), c.toleranceMs) << c.name;
    // Only the recording's own methods are reported; the GoPro GPS tier of the resolver is not one of them.
    for (const std::string& entry : reported) EXPECT_EQ(entry.find("goproGps"), std::string::npos) << c.name;
    SessionAudioTrack saved;
    for (const auto& track : controller->tracks()) {
      if (track.id == c.track.id) saved = track;
    }
    // Unlike a run of a single method, the automatic mode writes its result to the track, both as
    // the placement in force and as the automatic one. The result is in milliseconds and the
    // mapping in microseconds, hence the factor of 1,000.
    EXPECT_EQ(saved.syncSource, c.source) << c.name;
    EXPECT_EQ(saved.autoSyncSource, c.source) << c.name;
    EXPECT_EQ(saved.mapping.offsetUs, breakdown->applied->offsetMs * 1000) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::session_audio

namespace quorvane::session_audio {
namespace {

// A clip of three chapter files, each with two audio streams, and another clip whose one chapter has no sound:
// the chapters' streams become six tracks in chapter and stream order, the soundless clip none. While the mix
// follows the clips, the background clip's first stream of each chapter plays; once the mix was set up by hand,
// nothing new plays until the user switches it on.
TEST_F(SessionAudioControllerTest, AClipsChaptersAndStreamsBecomeTracksAndOnlyTheBackgroundFirstStreamsPlay) {
  defaults.clipSoundAutoBalance = false;
  for (const bool explicitMix : {false, true}) {
    const std::string name = explicitMix ? "explicit" : "automatic";
    repository = openRepository(root / ("audio-" + name));
    if (explicitMix) {
      // Editing the gain of a recording is what turns the mix into one set up by hand, before the
      // clips are added. The recording stays in the session and is left out of the lists below by
      // its kind.
      SessionAudioTrack recording = addRecording(name + ".wav", kMinuteUs);
      recording.gainDb = -2;
      await(repository->update(recording));
      ASSERT_TRUE(repository->explicitMix());
    }
    std::vector<session_video::SessionVideoSegment> segments;
    // Chapters of 10 min each, end to end: the third covers 1,200,000 to 1,800,000 ms and ends
    // with the 30 min session.
    for (int chapter = 1; chapter <= 3; ++chapter) {
      const fs::path file = root / name / ("GX0" + std::to_string(chapter) + "0001.MP4");
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "chapter";
      decoder->giveStreams(file.string(), {{.index = 0, .durationUs = 10 * kMinuteUs, .channels = 2},
                                           {.index = 1, .durationUs = 10 * kMinuteUs, .channels = 2}});
      segments.push_back({.localPath = file.string(),
                          .sourceId = "gopro",
                          .groupId = "g1",
                          .chapterIndex = chapter,
                          .sessionStartMs = (chapter - 1) * 600'000,
                          .sessionEndMs = chapter * 600'000});
    }
    const fs::path silent = root / name / "GX010002.MP4";
    std::ofstream(silent) << "no sound";
    // No streams are given for this file. On an import that would be a refusal, but here the clip
    // merely adds no track, and the controller reports no failure.
    segments.push_back({.localPath = silent.string(),
                        .sourceId = "gopro",
                        .groupId = "g2",
                        .chapterIndex = 1,
                        .sessionStartMs = 0,
                        .sessionEndMs = 600'000});

    auto controller = makeController();
    // The second argument names the background clip's group.
    await(controller->addVideoSources(segments, std::string("g1")));
    EXPECT_FALSE(controller->failure()) << name;
    std::vector<std::string> ids;
    std::vector<std::string> playing;
    for (const SessionAudioTrack& track : controller->tracks()) {
      if (track.kind != SessionAudioKind::video) continue;
      ids.push_back(track.id);
      if (track.enabled) playing.push_back(track.id);
    }
    // An id is made of group, chapter and stream index, and the list compares in track order.
    EXPECT_EQ(ids, (std::vector<std::string>{"video-g1-1-0", "video-g1-1-1", "video-g1-2-0", "video-g1-2-1",
                                             "video-g1-3-0", "video-g1-3-1"}))
        << name;
    const std::vector<std::string> firstStreams{"video-g1-1-0", "video-g1-2-0", "video-g1-3-0"};
    EXPECT_EQ(playing, explicitMix ? std::vector<std::string>() : firstStreams) << name;
    // The clip's sound is found as its first chapter's first stream, whether that track is
    // switched on or not; in the second pass nothing is enabled.
    const auto sound = await(controller->clipSoundTrack(segments, std::string("g1"), "g1"));
    ASSERT_TRUE(sound) << name;
    EXPECT_EQ(sound->id, "video-g1-1-0") << name;
    EXPECT_FALSE(await(controller->clipSoundTrack(segments, std::string("g1"), "g2"))) << name;
  }
}

// Two cameras with sound, the Background "g1" and "g2", and "g3" without sound. A clip the driver never switched on
// is only not enabled; switched on and off again in Manage, its own sound is marked as switched off, in the saved
// document, until it is switched on again or its sound leaves the session. A clip without sound is never marked.
TEST_F(SessionAudioControllerTest, AClipSwitchedOffIsMarkedSoApartFromOneNeverSwitchedOn) {
  defaults.clipSoundAutoBalance = false;
  std::vector<session_video::SessionVideoSegment> segments;
  for (const std::string group : {"g1", "g2", "g3"}) {
    const fs::path file = root / "in" / ("GX01" + group + ".MP4");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << group;
    // The one stream has index 1, so a stream's number is not its place in the list. "g3" gets
    // none and so has no sound.
    if (group != "g3") decoder->giveStreams(file.string(), {{.index = 1, .durationUs = 10 * kMinuteUs, .channels = 2}});
    segments.push_back({.localPath = file.string(), .sourceId = group, .groupId = group, .chapterIndex = 1,
                        .sessionStartMs = 0, .sessionEndMs = 600'000});
  }
  auto controller = makeController();
  const auto heard = [&](const std::string& group) {
    const auto tracks = controller->tracks();
    return std::any_of(tracks.begin(), tracks.end(), [&](const SessionAudioTrack& track) {
      return track.videoGroupId == group && track.enabled;
    });
  };
  // Reads the marks from the document on disk, so that what the repository holds in memory and
  // what was saved are checked separately.
  const auto storedMarks = [&] {
    std::ifstream in(root / "audio" / "audio.json");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return sessionAudioClipSoundSwitchedOff(jsonMemberOrNull(*parseJsonText(text), "document"));
  };
  using Groups = std::set<std::string>;

  await(controller->addVideoSources(segments, std::string("g1")));
  ASSERT_TRUE(heard("g1"));
  EXPECT_FALSE(heard("g2"));
  EXPECT_EQ(repository->clipSoundSwitchedOff(), Groups{}) << "a clip left off is not one switched off";

  struct Step {
    const char* what;
    std::string group;
    bool on;
    bool heard;
    Groups marked;
  };
  // The steps build on each other, each starting from the marks the last one left. Switching "g2"
  // off a second time changes nothing, and "g3" has no track that could carry a mark, so the set
  // stays as it was.
  for (const Step& step : {Step{"g2 switched on", "g2", true, true, {}},
                           Step{"g2 switched off", "g2", false, false, {"g2"}},
                           Step{"the Background switched off", "g1", false, false, {"g1", "g2"}},
                           Step{"g2 switched off again", "g2", false, false, {"g1", "g2"}},
                           Step{"the Background switched on", "g1", true, true, {"g2"}},
                           Step{"the clip without sound switched off", "g3", false, false, {"g2"}}}) {
    SCOPED_TRACE(step.what);
    // The background clip stays "g1" throughout; the last argument is the clip being switched.
    await(controller->setClipEnabled(segments, std::string("g1"), step.on, step.group));
    EXPECT_FALSE(controller->failure());
    EXPECT_EQ(heard(step.group), step.heard);
    EXPECT_EQ(repository->clipSoundSwitchedOff(), step.marked);
    EXPECT_EQ(storedMarks(), step.marked);
  }
  // Switching clips by hand has also made the mix one set up by hand.
  EXPECT_TRUE(repository->explicitMix());

  // Switched on again, or its sound taken out of the session, the clip carries no mark.
  await(controller->setClipEnabled(segments, std::string("g1"), true, "g2"));
  EXPECT_EQ(storedMarks(), Groups{});
  await(controller->setClipEnabled(segments, std::string("g1"), false, "g2"));
  ASSERT_EQ(storedMarks(), Groups{"g2"});
  // Taking the clip's sound out removes its mark as well.
  EXPECT_TRUE(await(controller->removeClipAudio("g2")));
  EXPECT_EQ(storedMarks(), Groups{});
}

}  // namespace
}  // namespace quorvane::session_audio

namespace quorvane::session_audio {
namespace {

// A recorder that ran for three hours at 8 kHz (unsigned 8-bit WAV) and was silent but for the session, during
// which its loudness followed the engine: -20 dB at 4,000 rpm, 1 dB more or less per 200 rpm. The OBD log has
// the rpm every second of the 30 min session; the session starts `offsetMs` into the recording.
struct LoudSectionRecording {
  static constexpr int kRate = 8'000;
  // Seconds, not milliseconds. At one byte per sample the sound takes 10,800 × 8,000 = 86,400,000
  // bytes.
  static constexpr std::int64_t kLengthS = 3 * 3'600;
  samples::TelemetrySampleListPtr obd;

  LoudSectionRecording(const fs::path& file, std::int64_t offsetMs, std::int64_t sessionMs) {
    std::mt19937 random(5);
    std::normal_distribution<double> step(0, 250);
    std::vector<double> rpm;
    double value = 4'000;
    std::vector<samples::SessionTelemetrySample> rows;
    for (std::int64_t t = 0; t < sessionMs; t += 1'000) {
      // The clamp bounds the level too: 1,000 rpm is -35 dB and 7,000 rpm is -5 dB.
      value = std::clamp(value + step(random), 1'000.0, 7'000.0);
      rpm.push_back(value);
      rows.emplace_back(samples::TelemetrySampleFields{.elapsedMs = t, .rpm = std::llround(value)});
    }
    obd = samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(rows));

    const std::uint32_t dataBytes = std::uint32_t(kLengthS * kRate);
    std::ofstream out(file, std::ios::binary);
    // Writes the number in the machine's own byte order, which is the one WAV expects on a
    // little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size field leaves out its own 8 leading bytes, so of the 44 header bytes 36 are counted,
    // plus the sound.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // The format block in its fixed order: 16 bytes long, PCM, one channel, then sample rate and
    // bytes per second, which are equal because a frame is a single byte, then the frame size and
    // 8 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate);
    u16(1);
    u16(8);
    out.write("data", 4);
    u32(dataBytes);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<char> second(kRate);
    for (std::int64_t s = 0; s < kLengthS; ++s) {
      // The division rounds towards zero, so a second that begins less than 1,000 ms before the
      // session would come out as 0 as well. That is why the next line also compares the time
      // itself with `offsetMs`, and only then is the result used as an index.
      const std::int64_t sessionS = (s * 1'000 - offsetMs) / 1'000;
      const bool inSession = s * 1'000 >= offsetMs && sessionS < std::int64_t(rpm.size());
      // Uniform noise from -1 to 1 has an RMS of 1/√3, so the factor √3 makes the RMS equal the
      // wanted level: at 4,000 rpm the amplitude is 0.173 and the RMS 0.1, which is -20 dB. The
      // loudest case, -5 dB, needs 0.974 and stays under the cap of 1.
      const double amplitude =
          inSession ? std::min(1.0, std::sqrt(3.0) * std::pow(10.0, (-20 + (rpm[std::size_t(sessionS)] - 4'000) / 200) / 20))
                    : 0.0;
      // Unsigned 8-bit sound is centred on 128, so silence is a run of 128 and not of 0. With 127
      // as the largest swing the values stay between 1 and 255.
      for (int i = 0; i < kRate; ++i) second[std::size_t(i)] = char(128 + std::lround(127 * amplitude * noise(random)));
      out.write(second.data(), kRate);
    }
  }
};

// A three-hour recording is located by its loudness (only that method asked): the session is found where the
// recorder heard it, and a second search reads the stored envelope rather than the recording.
TEST_F(SessionAudioControllerTest, ALongRecordingsLoudSectionLocatesTheSession) {
  const fs::path file = root / "in" / "day.wav";
  fs::create_directories(file.parent_path());
  // The session begins 4,321 s, a little over 72 minutes, into the recording.
  const std::int64_t offsetMs = 4'321'000;
  const LoudSectionRecording day(file, offsetMs, 30 * 60'000);
  loadObdSamples = [obd = day.obd]() -> QCoro::Task<samples::TelemetrySampleListPtr> { co_return obd; };
  decoder->giveStreams(file.string(),
                       {{.index = 0, .durationUs = LoudSectionRecording::kLengthS * 1'000'000, .channels = 1}});
  const SessionAudioTrack track = await(repository->importFile(file, false, {}, "day.wav"))[0];

  // Makes a new controller for every search, so nothing kept in an earlier controller can help the
  // next. The answer is the loudness outcome, or none if it was not among the results.
  auto locate = [&] {
    auto controller = makeController();
    EXPECT_TRUE(controller->isLongRecording(track));
    const auto breakdown =
        await(controller->detectAutoSync(track, video_sync::VideoAutoSyncMode::onDemand, {}, video_sync::VideoAutoSyncMethod::loudness));
    // An ASSERT cannot be used in a lambda that returns a value, so the loop below copes with a
    // missing breakdown by going over an empty list.
    EXPECT_TRUE(breakdown);
    std::optional<video_sync::VideoAutoSyncMethodOutcome> loudness;
    for (const auto& outcome : breakdown ? breakdown->outcomes : std::vector<video_sync::VideoAutoSyncMethodOutcome>{}) {
      if (outcome.method == video_sync::VideoAutoSyncMethod::loudness) loudness = outcome;
    }
    return loudness;
  };
  const auto first = locate();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ran && first->found);
  EXPECT_EQ(first->confidence, video_sync::VideoAutoSyncConfidence::medium);
  ASSERT_TRUE(first->offsetMs);
  // The log has one row a second, and the place is accepted within one second of the true one.
  EXPECT_NEAR(double(*first->offsetMs), double(offsetMs), 1'000.0);
  // Asked for one method, nothing is saved.
  for (const SessionAudioTrack& stored : repository->tracks()) {
    if (stored.id == track.id) EXPECT_FALSE(stored.syncSource);
  }

  // The recording is gone from its place (a stub in its stead): the stored envelope still answers, unread.
  std::ofstream(file, std::ios::trunc) << "moved away";
  // The new store has nothing in memory, and the recording can no longer be measured, so an answer
  // can come only from the file the first search saved.
  envelopes = std::make_unique<video_sync::RecordingEnvelopeStore>(root / "envelopes");
  decoder->requests.clear();
  const auto second = locate();
  ASSERT_TRUE(second);
  // Exactly equal, not merely near, as both searches work on the same envelope.
  EXPECT_EQ(second->offsetMs, first->offsetMs);
  EXPECT_TRUE(decoder->requests.empty());
}

}  // namespace
}  // namespace quorvane::session_audio

namespace quorvane::session_audio {
namespace {

// Which placed sources another recording is matched against by its sound: recordings placed by a measured
// method or by hand, never by an estimate or an earlier match nor a chunk of the same chain; clip groups
// placed by a measurement or by hand, not by their capture window. A source covering less than two minutes
// of the session is never read.
TEST_F(SessionAudioControllerTest, OnlyTrustedPlacementsServeAsSoundMatchReferences) {
  // `runs` tells whether the method found a source it may compare with, `otherRead` whether the
  // second recording's sound was decoded. They differ where a source is well placed but too short.
  struct Case {
    const char* what;
    const char* other;  // a second recording placed so ("" not placed); none without one
    std::int64_t otherUs;
    bool sameChain;
    std::optional<std::string> clipSource;  // a clip group placed so
    bool runs;
    bool otherRead;
  };
  constexpr std::int64_t five = 5 * kMinuteUs;
  // At 120,000,000 µs the source is read. At 119,999,000 µs its placement still counts, so the
  // method runs, but the file is not opened. In the clip cases there is no second recording, so
  // `otherRead` is false even where the method runs.
  const std::vector<Case> cases{
      {"nothing else in the session", nullptr, five, false, std::nullopt, false, false},
      {"placed by an earlier sound match", "soundMatch", five, false, std::nullopt, false, false},
      {"placed by its own clock", "recordingClock", five, false, std::nullopt, false, false},
      {"placed by its loud section", "loudness", five, false, std::nullopt, false, false},
      {"not placed", "", five, false, std::nullopt, false, false},
      {"placed by its slate", "chirp", five, false, std::nullopt, true, true},
      {"placed by its engine", "rpm", five, false, std::nullopt, true, true},
      {"placed by hand", "manual", five, false, std::nullopt, true, true},
      {"placed by hand, but a chunk of the same chain", "manual", five, true, std::nullopt, false, false},
      {"covering exactly two minutes", "manual", 120'000'000, false, std::nullopt, true, true},
      {"covering a millisecond less", "manual", 119'999'000, false, std::nullopt, true, false},
      {"a clip placed by its capture window", nullptr, five, false, "captureWindow", false, false},
      {"a clip nudged by hand", nullptr, five, false, "manual", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    repository = openRepository(root / ("audio-" + std::to_string(n)));
    // Emptied for each case, so the checks at the end see only the reads this case caused.
    decoder->requests.clear();
    SessionAudioTrack target = addRecording("target-" + std::to_string(n) + ".m4a", 3 * kMinuteUs, noise(-20, -20));
    std::string otherPath;
    if (c.other != nullptr) {
      const std::string name = "other-" + std::to_string(n) + ".m4a";
      SessionAudioTrack other = addRecording(name, c.otherUs, noise(-20, -20));
      otherPath = (root / "in" / name).string();
      // An empty name stands for a recording that is in the session but not placed, while a null
      // pointer above means that there is no second recording.
      if (*c.other != 0) other.syncSource = c.other;
      // Both tracks must carry the same chain id for the rule on chunks to apply, so the target is
      // saved again here too.
      if (c.sameChain) {
        other.chainId = "chain";
        other.chainPositionUs = 0;
        target.chainId = "chain";
        target.chainPositionUs = 5 * kMinuteUs;
        await(repository->update(target));
      }
      await(repository->update(other));
    }
    // Cleared for each case, so a clip set up by one case is not offered to the next.
    loadSegments = {};
    if (c.clipSource) {
      const fs::path clip = root / "in" / ("GX01000" + std::to_string(n) + ".MP4");
      std::ofstream(clip) << "clip";
      decoder->giveStreams(clip.string(), {{.index = 1, .durationUs = 10 * kMinuteUs, .channels = 2}});
      decoder->play(clip.string(), noise(-20, -20));
      session_video::SessionVideoSegment segment;
      segment.localPath = clip.string();
      segment.groupId = "cam";
      segment.chapterIndex = 1;
      segment.sourceId = "gopro";
      segment.sessionEndMs = 600'000;
      segment.durationMs = 600'000;
      segment.syncSource = c.clipSource;
      segment.syncOffsetMs = 0;
      loadSegments = [segment]() -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
        co_return std::vector<session_video::SessionVideoSegment>{segment};
      };
    }
    auto controller = makeController();
    // Read back after the updates, so detection gets the track as it was saved, chain included.
    // The list has a name because the search runs over it and needs both ends from the same list.
    const auto listed = repository->tracks();
    const auto stored = *std::find_if(listed.begin(), listed.end(),
                                      [&](const SessionAudioTrack& t) { return t.id == target.id; });
    const auto breakdown = await(controller->detectAutoSync(stored, video_sync::VideoAutoSyncMode::onDemand, {},
                                                            video_sync::VideoAutoSyncMethod::soundMatch));
    ASSERT_TRUE(breakdown);
    const auto outcome = std::find_if(breakdown->outcomes.begin(), breakdown->outcomes.end(),
                                      [](const auto& o) { return o.method == video_sync::VideoAutoSyncMethod::soundMatch; });
    ASSERT_NE(outcome, breakdown->outcomes.end());
    EXPECT_EQ(outcome->ran, c.runs);
    // Having no source fit for comparison is reported as `noSyncedClip`, even when the source left
    // out is a recording.
    EXPECT_EQ(outcome->unavailableReason,
              c.runs ? std::nullopt : std::optional(video_sync::VideoAutoSyncUnavailableReason::noSyncedClip));
    const auto after = repository->tracks();
    const auto kept = *std::find_if(after.begin(), after.end(), [&](const auto& t) { return t.id == target.id; });
    EXPECT_EQ(kept.syncSource, stored.syncSource) << "a single method is measured, not applied";
    EXPECT_EQ(kept.mapping.offsetUs, stored.mapping.offsetUs);
    const bool otherRead = std::any_of(decoder->requests.begin(), decoder->requests.end(),
                                       [&](const auto& r) { return !otherPath.empty() && r.path == otherPath; });
    EXPECT_EQ(otherRead, c.otherRead);
    if (c.clipSource && c.runs) {
      EXPECT_TRUE(std::any_of(decoder->requests.begin(), decoder->requests.end(),
                              [](const auto& r) { return r.path.find("GX01000") != std::string::npos; }))
          << "the nudged clip's sound is read";
    }
  }
}

}  // namespace
}  // namespace quorvane::session_audio

namespace quorvane::session_audio {
namespace {

// The owner's recording library with recordings that an earlier session of the day imported: a recorder whose
// own clock gave its start, one placed by an estimate, and two the open session already knows (one still
// among its tracks, one the driver removed from it).
class RecordingSuggestionsTest : public SessionAudioControllerTest {
 protected:
  // Runs after the base fixture's constructor, so `root` is ready, and before any
  // `makeController`, which hands the library to the controller. The morning session lasts from
  // 9:00 to 9:20, 40 minutes before the open one.
  RecordingSuggestionsTest() {
    morning.id = "s0";
    morning.startedAt = DateTime::utc(2026, 5, 2, 9, 0);
    morning.stoppedAt = DateTime::utc(2026, 5, 2, 9, 20);
    library = std::make_shared<session_audio::SessionAudioRecordingLibrary>(
        root / "library" / "library.json",
        session_audio::SessionAudioRecordingLibraryHooks{.isOwnerCurrent = [] { return true; }});
  }

  // A two-hour recording noted for the morning session; `offsetUs` and `syncSource` place it there,
  // `timecode` is the start its own clock gave.
  void noteRecording(const std::string& name, const std::string& fingerprint, std::optional<std::string> syncSource,
                     std::int64_t offsetUs, std::optional<DateTime> timecode) {
    // The file has to exist with its content before it is noted, since a recording that has
    // changed since then is dropped when it is added.
    const fs::path file = root / "day" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "recorder " << name;
    decoder->giveStreams(file.string(), {{.index = 0, .durationUs = 120 * kMinuteUs, .channels = 2}});
    SessionAudioTrack track;
    // The fingerprint is the name passed in and not one computed from the content. An import that
    // hashed the file again would give another value, and a later test relies on that.
    track.id = fingerprint + "-0";
    track.fingerprint = fingerprint;
    track.label = name;
    track.durationUs = 120 * kMinuteUs;
    track.syncSource = std::move(syncSource);
    track.mapping.offsetUs = offsetUs;
    if (timecode) track.recordingStartedAtMs = timecode->millisecondsSinceEpoch();
    await(library->noteTrack(false, file.string(), morning, track));
  }
  // The suggestions of the open session, by label.
  static std::vector<std::string> labels(const SessionAudioController& controller) {
    std::vector<std::string> out;
    for (const auto& suggestion : controller.suggestions()) out.push_back(suggestion.entry.label);
    return out;
  }
  // Returns a reference into the controller's list, so it holds only as long as the list stays the
  // same; a caller that changes the list and reads on takes a copy. A label that is not offered
  // throws and fails the test.
  const session_audio::RecordingSuggestion& suggestion(const SessionAudioController& controller,
                                                       const std::string& label) {
    for (const auto& each : controller.suggestions()) {
      if (each.entry.label == label) return each;
    }
    throw std::runtime_error("no suggestion " + label);
  }
  std::optional<SessionAudioTrack> trackLabelled(const std::string& label) const {
    for (const auto& track : repository->tracks()) {
      if (track.label == label) return track;
    }
    return std::nullopt;
  }

  // Known to the open session: one of its tracks, and one the driver removed.
  void addKnownRecordings() {
    // Both were imported into the open session and are noted with the morning's start. Two hours
    // from 9:00 reach over the session at 10:00, so it is not their time that keeps them off the
    // list but being known already, even after a removal.
    const SessionAudioTrack kept = addRecording("kept.m4a", 120 * kMinuteUs);
    const SessionAudioTrack removed = addRecording("removed.m4a", 120 * kMinuteUs);
    await(repository->remove(removed.id));
    for (const auto& known : {kept, removed}) {
      SessionAudioTrack track = known;
      track.recordingStartedAtMs = morning.startedAt.millisecondsSinceEpoch();
      await(library->noteTrack(false, (root / "in" / known.label).string(), morning, track));
    }
  }

  SessionRecordingSummary morning;
};

TEST_F(RecordingSuggestionsTest, OpeningOffersTheDaysRecordingsTheSessionDoesNotHaveAndDismissingLasts) {
  noteRecording("Recorder clock", "fp-clock", std::nullopt, 0, DateTime::utc(2026, 5, 2, 9, 0));
  // Placed in the morning by an estimate that it started half an hour after that session.
  noteRecording("Recorder estimate", "fp-estimate", "recordingClock", -30 * kMinuteUs, std::nullopt);
  addKnownRecordings();

  auto controller = makeController();
  EXPECT_EQ(labels(*controller), (std::vector<std::string>{"Recorder clock", "Recorder estimate"}));
  // The session begins an hour into the first and half an hour into the second.
  EXPECT_EQ(suggestion(*controller, "Recorder clock").sessionOffsetMs, 3'600'000);
  // An offset of -30 min in the morning session puts the recording's start at 9:30. From there to
  // 10:00 are 1,800,000 ms, so a placement in one session carries over to another through the
  // clock time.
  EXPECT_EQ(suggestion(*controller, "Recorder estimate").sessionOffsetMs, 1'800'000);

  // Dismissed: gone from the list at once, and still gone when the session's audio opens again.
  int notified = 0;
  QObject::connect(controller.get(), &SessionAudioController::changed, [&] { ++notified; });
  controller->dismissSuggestion(suggestion(*controller, "Recorder estimate"));
  EXPECT_EQ(labels(*controller), std::vector<std::string>{"Recorder clock"});
  EXPECT_GE(notified, 1);
  // Lets the dismissal be written to the library before the controller is disposed; the reopened
  // one reads it from there.
  testing::drainEvents();
  controller->dispose();
  auto reopened = makeController();
  EXPECT_EQ(labels(*reopened), std::vector<std::string>{"Recorder clock"});
  // The morning session is still offered the recording: a dismissal is for one session only.
  bool morningOffered = false;
  for (const auto& entry : await(library->entries())) {
    // Dismissals are kept per session under its storage key, so the entry itself stays in the
    // library.
    if (entry.label == "Recorder estimate") morningOffered = !entry.dismissed.contains(morning.storageKey());
  }
  EXPECT_TRUE(morningOffered);
}

TEST_F(RecordingSuggestionsTest, AddingASuggestionImportsItWithItsStartAndRumbleCutThenPlacesItByTheSuggestion) {
  struct Case {
    const char* label;
    bool rumbleCut;
    std::optional<std::int64_t> startedAtMs;  // the track's recorder start afterwards
    std::int64_t offsetMs;
    const char* startSource;
  };
  const std::int64_t nine = DateTime::utc(2026, 5, 2, 9, 0).millisecondsSinceEpoch();
  // Only the recording with a clock of its own gets a stored start. The other one's start is
  // worked out from its placement, so it is logged as estimated and not saved as if the recorder
  // had given it.
  const std::vector<Case> cases{
      {"Recorder clock", true, nine, 3'600'000, "timecode"},
      {"Recorder estimate", false, std::nullopt, 1'800'000, "estimated"},
  };
  noteRecording("Recorder clock", "fp-clock", std::nullopt, 0, DateTime::utc(2026, 5, 2, 9, 0));
  noteRecording("Recorder estimate", "fp-estimate", "recordingClock", -30 * kMinuteUs, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // New for each case, so the single log record expected below belongs to this case alone.
    testing::ScopedAppLogging logging;
    defaults.recordingRumbleCut = c.rumbleCut;
    auto controller = makeController();
    // A copy, as the suggestion leaves the controller's list when it is added and its fingerprint
    // is still compared afterwards.
    const auto offered = suggestion(*controller, c.label);
    await(controller->addSuggestedRecording(offered, std::nullopt, {}));
    EXPECT_FALSE(controller->failure());
    const auto added = trackLabelled(c.label);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->fingerprint, offered.entry.fingerprint) << "the known fingerprint, not hashed again";
    EXPECT_EQ(added->leftRumbleCut, c.rumbleCut);
    EXPECT_EQ(added->rightRumbleCut, c.rumbleCut);
    EXPECT_EQ(added->recordingStartedAtMs, c.startedAtMs);
    // No method measures it here: the alignment keeps the suggested place, as an estimate.
    EXPECT_EQ(added->mapping.offsetUs, c.offsetMs * 1000);
    EXPECT_EQ(added->syncSource, "recordingClock");
    for (const auto& left : controller->suggestions()) EXPECT_NE(left.entry.label, c.label);
    const auto lines = logging.recordsOf("session_audio", "Suggested recording added");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].fields->find("startSource"), LogValue(c.startSource));
    controller->dispose();
    // Bound to this session now: not offered to it again.
    auto reopened = makeController();
    for (const auto& left : reopened->suggestions()) EXPECT_NE(left.entry.label, c.label);
    reopened->dispose();
  }
}

// A recording whose file went, or is no longer the file the library knew (another size), since the list was
// made: adding it drops the suggestion and fails with the missing file; nothing is added.
TEST_F(RecordingSuggestionsTest, ASuggestionWhoseFileWentOrChangedIsDroppedWhenAdded) {
  // In both passes the list is made while the file is still as it was noted, and the file changes
  // only after that. The check therefore has to happen on adding.
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "grown");
    const std::string name = deleted ? "Recorder deleted" : "Recorder grown";
    noteRecording(name, deleted ? "fp-deleted" : "fp-grown", std::nullopt, 0, DateTime::utc(2026, 5, 2, 9, 0));
    auto controller = makeController();
    const auto offered = suggestion(*controller, name);
    if (deleted) {
      fs::remove(offered.entry.path);
    } else {
      // Appending makes the file larger but leaves it in place, so finding a file at the path is
      // not enough to pass.
      std::ofstream(offered.entry.path, std::ios::app) << " and more";
    }
    await(controller->addSuggestedRecording(offered, std::nullopt, {}));
    // A file that changed is reported as missing too: the recording the library knew is no longer
    // there.
    EXPECT_EQ(controller->failure(), SessionAudioFailure::missingFile);
    for (const auto& left : controller->suggestions()) EXPECT_NE(left.entry.label, name);
    EXPECT_FALSE(trackLabelled(name));
    controller->dispose();
  }
}

}  // namespace
}  // namespace quorvane::session_audio
