/*
 * Runs the real audio repository and controller over a temporary folder, with decoding and preview
 * playback faked. The constructor builds the repository, then the controller that uses it, and
 * waits for initialisation, so a test starts with a ready controller. Tests add tracks through the
 * repository and reach the preview players the controller asked for in the order they were made.
 */
#pragma once

// A session's audio controller over a repository in a temporary folder, the fake decoder and fake preview
// players, for screens that show and edit a session's audio tracks.

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/features/session_audio/data/session_audio_fingerprints.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/platform/async/worker_pool.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"

namespace quorvane::testing {

class SessionAudioRig {
 public:
  // `tierSearch`: the chirp and engine-sound tiers the controller asks; none by default.
  explicit SessionAudioRig(session_audio::RecordingTierSearch tierSearch = {}) {
    // The same id goes to the repository below. The session lasts 30 minutes, 10:00 to 10:30 UTC.
    summary.id = "s1";
    summary.startedAt = DateTime::utc(2026, 5, 2, 10, 0);
    summary.stoppedAt = DateTime::utc(2026, 5, 2, 10, 30);
    repository = std::make_shared<session_audio::SessionAudioRepository>(session_audio::SessionAudioRepositoryOptions{
        .directory = root / "audio",
        .owner = "local",
        .session = "s1",
        .decoder = decoder,
        .isOwnerCurrent = [] { return true; },
        .currentRecordingPath = {},
        .resolveAvailablePath = {},
        .files = nullptr,
        .isCopyInUse = {},
        .fingerprints = std::make_shared<session_audio::SessionAudioFingerprints>(pool)});
    // The controller gets a bare pointer to the envelope store and callbacks that capture this
    // rig, so both must outlive it and the rig must stay at one address.
    controller = std::make_unique<session_audio::SessionAudioController>(session_audio::SessionAudioControllerInputs{
        .envelopes = envelopes.get(),
        .importDefaults = {},
        .library = nullptr,
        .loadGpsSamples = {},
        .loadObdSamples = {},
        .loadSegments = {},
        .previewPlayerFactory =
            [this](const session_video::SessionVideoFileIdentity&) {
              auto player = std::make_shared<FakePlayerAdapter>("preview");
              players.push_back(player);
              return player;
            },
        .repository = repository,
        .decoder = decoder,
        .session = [this] { return summary; },
        .videoAlignment = {},
        .tierSearch = std::move(tierSearch)});
    await(controller->initialize());
  }
  // Lets the controller's running work end, and the preview stop its disposal queues, before it goes.
  ~SessionAudioRig() {
    runLoopUntil([this] { return !controller->busy(); });
    controller->dispose();
    // Several rounds, because an event handled in one can queue work for the next.
    for (int i = 0; i < 5; ++i) drainEvents();
  }
  SessionAudioRig(const SessionAudioRig&) = delete;
  SessionAudioRig& operator=(const SessionAudioRig&) = delete;

  // A recording file of `durationUs` with `channels` channels playing `pattern`, imported as one track.
  session_audio::SessionAudioTrack addRecording(const std::string& name, std::int64_t durationUs,
                                                std::int64_t channels = 2, std::vector<float> pattern = {}) {
    const std::filesystem::path file = root / "in" / name;
    std::filesystem::create_directories(file.parent_path());
    // The content is only the name, not audio; what gets decoded is registered with the decoder
    // under the same path. The temporary stream closes at the end of the statement, so the bytes
    // are on disk before the import.
    std::ofstream(file) << name;
    decoder->giveStreams(file.string(), {{.index = 0, .durationUs = durationUs, .channels = channels}});
    if (!pattern.empty()) decoder->play(file.string(), std::move(pattern));
    return await(repository->importFile(file, false, {}, name))[0];
  }

  // Stereo noise with one channel silent.
  static std::vector<float> oneSilentChannel() {
    // Interleaved stereo, 48,000 frames: even indexes get noise, odd ones keep the zero they were
    // created with. The fixed seed gives the same samples on each run.
    std::vector<float> pattern(2 * 48'000);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < 48'000; ++i) {
      state = state * 1664525u + 1013904223u;
      // The upper 24 bits of the state become a fraction in [0, 1), then a sample in [-0.3, 0.3);
      // a fraction of 0.75 gives 0.15.
      pattern[2 * i] = float(0.3 * ((double(state >> 8) / double(1u << 24)) * 2 - 1));
    }
    return pattern;
  }

  // Members are destroyed in reverse order, so the folder goes last, after everything that keeps
  // files in it. The root path is read from it and must stay below it.
  QTemporaryDir dir;
  std::filesystem::path root = dir.path().toStdString();
  WorkerPool pool{"test-hashing", 1};
  std::shared_ptr<FakeSessionAudioDecoder> decoder = std::make_shared<FakeSessionAudioDecoder>();
  std::shared_ptr<session_audio::SessionAudioRepository> repository;
  std::unique_ptr<video_sync::RecordingEnvelopeStore> envelopes =
      std::make_unique<video_sync::RecordingEnvelopeStore>(root / "envelopes");
  SessionRecordingSummary summary;
  std::vector<std::shared_ptr<FakePlayerAdapter>> players;
  // Declared last so that it is destroyed first, while the envelope store, players and summary it
  // can reach still exist.
  std::unique_ptr<session_audio::SessionAudioController> controller;
};

}  // namespace quorvane::testing
