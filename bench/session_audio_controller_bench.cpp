// The session audio controller's long-file work on one-hour recordings made with the ffmpeg command line:
// the loudness envelope of a WAV read straight from its samples (goal under 3 s), the envelope of a compressed
// file through the FFmpeg decoder in 10 s pieces (goal under 20 s), and the channel balance and the waveform
// overview of the compressed file (goal under 2 s each). The controller runs on a Qt event loop with the
// app's FFmpeg decoder behind its decoder interface.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/platform/async/worker_pool.h"
#include "exportkit/audio/session_audio_pcm.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

// A one-hour recording, made once per run: 8 kHz pink noise with a loud middle stretch.
const fs::path& hourLong(const std::string& extension) {
  // Keyed by extension. References into a std::map survive later insertions, so a returned path
  // stays valid when the other format is made.
  static std::map<std::string, fs::path> made;
  auto& path = made[extension];
  if (path.empty()) {
    path = fs::temp_directory_path() / ("quorvane_audio_controller_bench_1h." + extension);
    // A file left in the temporary directory by an earlier run is reused. After changing the
    // ffmpeg command, delete the old file or the change has no effect.
    if (!fs::exists(path)) {
      const std::string codec = extension == "wav" ? "-c:a pcm_s16le" : "-c:a aac -b:a 64k";
      // The noise is 3,600 s long and eight times louder from 1,500 to 2,100 s. The inner single
      // quotes must reach ffmpeg, because they keep the commas of between() from being read as
      // filter separators; hence the double quotes around the whole filter.
      const std::string command =
          "ffmpeg -y -nostdin -loglevel error -f lavfi -i 'anoisesrc=color=pink:r=8000:a=0.05:d=3600' "
          "-af \"volume=enable='between(t,1500,2100)':volume=8\" -ac 2 " + codec + " '" + path.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
  }
  return path;
}

// The app's FFmpeg session-audio calls, answered on the calling thread.
class FfmpegDecoder final : public session_audio::SessionAudioDecoder {
 public:
  QCoro::Task<std::vector<session_audio::AudioStreamInfo>> probe(std::string path) override {
    std::vector<session_audio::AudioStreamInfo> streams;
    for (const auto& entry : exportkit::SessionAudioPcm::probe(path)) {
      streams.push_back({.index = entry.index, .durationUs = entry.durationUs, .channels = entry.channels});
    }
    co_return streams;
  }
  // The returned window carries the start and rate of the request, not values reported by the
  // decoder.
  QCoro::Task<session_audio::AudioPcmWindow> decode(session_audio::AudioDecodeRequest request) override {
    auto samples = exportkit::SessionAudioPcm::decode(
        {request.path, request.streamIndex, request.startUs, request.durationUs, request.sampleRate});
    co_return session_audio::AudioPcmWindow{std::move(samples), request.startUs, request.sampleRate};
  }
  // Completes at once and writes nothing, so a caller finds no mix file afterwards.
  QCoro::Task<void> encodeMix(std::string, std::string) override { co_return; }
};

// Blocks the caller while a nested Qt event loop runs until the task finishes, then returns its
// result. It needs a QCoreApplication, which Fixture creates.
template <typename T>
T runToEnd(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// A repository and a controller over an emptied directory. Fixtures share one path and each
// constructor wipes it, so two must not be alive at the same time.
struct Fixture {
  Fixture() {
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static. The application is created once and stays for later fixtures.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    root = fs::temp_directory_path() / "quorvane_audio_controller_bench";
    // Clears what an earlier fixture stored, so an envelope saved by one iteration cannot be
    // picked up by the next.
    fs::remove_all(root);
    fs::create_directories(root);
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
    // The id matches the repository's session. The session lasts 30 minutes, half the length of
    // the recordings.
    summary.id = "s1";
    summary.startedAt = DateTime::utc(2026, 5, 2, 10, 0);
    summary.stoppedAt = DateTime::utc(2026, 5, 2, 10, 30);
    envelopes = std::make_unique<video_sync::RecordingEnvelopeStore>(root / "envelopes");
    // The controller gets a plain pointer to the envelope store, which the fixture still owns, and
    // a callback that captures this. The fixture must therefore stay where it was constructed.
    controller = std::make_unique<session_audio::SessionAudioController>(session_audio::SessionAudioControllerInputs{
        .envelopes = envelopes.get(),
        .repository = repository,
        .decoder = decoder,
        .session = [this] { return summary; }});
    // Initialization runs to its end here, so benchmarks start with a ready controller.
    runToEnd(controller->initialize());
  }

  // Takes the first imported track without checking for an empty result, so the file must yield at
  // least one.
  session_audio::SessionAudioTrack import(const fs::path& file) {
    return runToEnd(repository->importFile(file, false, {}, file.filename().string()))[0];
  }

  fs::path root;
  // Members are destroyed in reverse order: the controller goes before the envelope store it
  // points to, and the repository before this pool. Keep that order when adding members.
  WorkerPool pool{"bench-hashing", 1};
  std::shared_ptr<FfmpegDecoder> decoder = std::make_shared<FfmpegDecoder>();
  std::shared_ptr<session_audio::SessionAudioRepository> repository;
  SessionRecordingSummary summary;
  std::unique_ptr<video_sync::RecordingEnvelopeStore> envelopes;
  std::unique_ptr<session_audio::SessionAudioController> controller;
};

void BM_EnvelopeOfAnHourLongWav(benchmark::State& state) {
  const fs::path& wav = hourLong("wav");
  for (auto _ : state) {
    state.PauseTiming();
    // A new fixture for each iteration means the envelope is computed again each time. Creating it
    // and importing the file happen while the timer is paused.
    Fixture fixture;
    const auto track = fixture.import(wav);
    state.ResumeTiming();
    auto envelope = runToEnd(fixture.controller->recordingEnvelope(track, wav.string(), true));
    // One level per 0.1 s: 3,600 s give 36,000 levels. Any other count marks the run as failed, so
    // a partial envelope cannot pass as a fast one.
    if (!envelope || envelope->levelsDb.size() != 36'000) state.SkipWithError("no envelope");
  }
}
// Wall time is used because the CPU time of the calling thread would leave out work done on other
// threads.
BENCHMARK(BM_EnvelopeOfAnHourLongWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_EnvelopeOfAnHourLongM4aThroughTheDecoder(benchmark::State& state) {
  const fs::path& m4a = hourLong("m4a");
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fixture;
    const auto track = fixture.import(m4a);
    state.ResumeTiming();
    auto envelope = runToEnd(fixture.controller->recordingEnvelope(track, m4a.string(), true));
    if (!envelope) {
      state.SkipWithError("no envelope");
      // Leaves before the counters below, which dereference the envelope.
      return;
    }
    state.counters["bins"] = static_cast<double>(envelope->levelsDb.size());
    // Counts the levels above -100 dB. Compared with "bins", it shows how much of the hour
    // produced audible sound.
    state.counters["heard_bins"] = static_cast<double>(
        std::count_if(envelope->levelsDb.begin(), envelope->levelsDb.end(), [](float db) { return db > -100.0f; }));
  }
}
BENCHMARK(BM_EnvelopeOfAnHourLongM4aThroughTheDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BalanceOfAnHourLongM4a(benchmark::State& state) {
  const fs::path& m4a = hourLong("m4a");
  // Made once, outside the loop, unlike in the envelope benchmarks: all three iterations use the
  // same controller and track, and the import is not timed.
  Fixture fixture;
  const auto track = fixture.import(m4a);
  for (auto _ : state) {
    benchmark::DoNotOptimize(runToEnd(fixture.controller->autoBalanceChannels(track)));
  }
}
BENCHMARK(BM_BalanceOfAnHourLongM4a)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WaveformOfAnHourLongM4a(benchmark::State& state) {
  const fs::path& m4a = hourLong("m4a");
  Fixture fixture;
  const auto track = fixture.import(m4a);
  for (auto _ : state) {
    // A false result marks the run as failed, so a load that gives up early is not reported as a
    // good time.
    if (!runToEnd(fixture.controller->loadWaveform(track))) state.SkipWithError("no waveform");
  }
}
BENCHMARK(BM_WaveformOfAnHourLongM4a)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
