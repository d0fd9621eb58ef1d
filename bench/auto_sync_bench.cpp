// The automatic sync detectors' heavy steps, each on one core as the worker runs it. Goals: anchored RPM match
// ≤ 1 s; 1 h whole-clip spectra ≤ 5 s and ranking ≤ 5 s; GoPro offset search at a 60 s radius ≤ 200 ms; pitch
// of 120 s ≤ 200 ms; locator on an 8 h recording ≤ 500 ms; sound-match scan of 2 h ≤ 30 s; envelope of 1 h of
// 48 kHz stereo 24-bit WAV ≤ 6 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "core/features/video_sync/data/clip_sound_match_detector.h"
#include "core/features/video_sync/data/engine_pitch_tracker.h"
#include "core/features/video_sync/data/gopro_gps_sync_detector.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/features/video_sync/data/recording_session_locator.h"
#include "core/features/video_sync/data/rpm_sync_detector.h"

namespace {

using namespace quorvane::video_sync;

// Times the calls behind automatic video sync on synthetic input: engine sound with its RPM,
// circular GPS laps, random levels and a silent WAV file. The input is generated before the timed
// loop, and the random generators have fixed seeds, so repeated runs measure the same work.
// Spectra, ranking and sound matching reach their long durations by reusing one chunk or block
// many times instead of holding hours of sound. Each result goes to DoNotOptimize so that the call
// is not optimised away.
constexpr std::int64_t kRate = 8'000;

// An engine's sound and its RPM every 25 ms (and every 100 ms), `seconds` long.
struct Engine {
  // All three vectors start at time zero and describe the same drive. For 120 s they hold 960,000
  // samples, 4,800 values and 1,200 values.
  std::vector<float> sound;
  std::vector<float> rpm25;
  std::vector<float> rpm100;
  explicit Engine(std::int64_t seconds) {
    std::mt19937 random(1);
    std::normal_distribution<double> step(0, 60);
    double rpm = 4000, phase = 0;
    sound.resize(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < sound.size(); ++i) {
      // 200 samples at 8 kHz are 25 ms, so the RPM takes one random step at each 25 ms mark and
      // holds it until the next.
      if (i % 200 == 0) {
        // The clamp keeps the random walk between 2,000 and 7,000 RPM however long the sound is.
        rpm = std::clamp(rpm + step(random), 2000.0, 7000.0);
        rpm25.push_back(float(rpm));
        // The size is read after the push, so the 1st, 5th, 9th value and so on are taken, one per
        // 100 ms beginning at time zero.
        if (rpm25.size() % 4 == 1) rpm100.push_back(float(rpm));
      }
      // The phase counts crankshaft turns and is accumulated, so the wave stays continuous when
      // the RPM changes. At 6,000 RPM it grows by 100 / 8,000 = 0.0125 turns a sample.
      phase += rpm / 60.0 / kRate;
      double v = 0;
      // Six harmonics of 0.1 each keep the sum within ±0.6. The highest, 8 × 7,000 / 60 ≈ 933 Hz,
      // stays well below the 4 kHz limit of this sample rate.
      for (const int h : {1, 2, 3, 4, 6, 8}) v += 0.1 * std::sin(2 * std::numbers::pi * h * phase);
      sound[i] = float(v);
    }
  }
};

void BM_AnchoredRpmMatch(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the sound is then generated once.
  static const Engine engine(220);
  RpmMatchRequest request;
  request.samples = engine.sound;
  request.rpmTrace = std::vector<float>(engine.rpm25.begin(), engine.rpm25.end());
  // The trace is as long as the sound, 220 s, but its start is set 20 s before zero, which is as
  // far as the search radius reaches.
  request.rpmTraceStartMs = -20'000;
  request.radiusMs = 20'000;
  for (auto _ : state) benchmark::DoNotOptimize(matchRpmOffset(request));
}
BENCHMARK(BM_AnchoredRpmMatch)->Unit(benchmark::kMillisecond);

void BM_WholeClipSpectraOneHour(benchmark::State& state) {
  static const Engine engine(121);
  for (auto _ : state) {
    // Each chunk covers 1,200 steps of 100 ms, or 120 s, so 30 chunks make the hour. The 121 s
    // engine leaves one second of sound beyond the chunk's end.
    for (int chunk = 0; chunk < 30; ++chunk) {
      benchmark::DoNotOptimize(coarseBandSpectrum({engine.sound, kRate, 0, 0, 1'200, 100}));
    }
  }
}
BENCHMARK(BM_WholeClipSpectraOneHour)->Unit(benchmark::kMillisecond);

void BM_WholeClipRankingOneHour(benchmark::State& state) {
  static const Engine engine(121);
  // Computed outside the timed loop, so that only the ranking is measured.
  static const CoarseSpectrum spectrum = coarseBandSpectrum({engine.sound, kRate, 0, 0, 1'200, 100});
  WholeClipRankRequest request;
  for (int chunk = 0; chunk < 30; ++chunk) {
    request.chunkSpectra.push_back(spectrum.bandPowers);
    request.energies.insert(request.energies.end(), spectrum.energies.begin(), spectrum.energies.end());
  }
  // The list ends up one entry longer than the 30 chunks supply together.
  request.energies.push_back(0);
  request.bandCount = spectrum.bandCount;
  request.lowBin = spectrum.lowBin;
  request.binWidthHz = spectrum.binWidthHz;
  // The trace is repeated in step with the spectra: 30 × 1,200 values at 100 ms are one hour. The
  // engine must supply at least 1,200 values here; 121 s give 1,210.
  for (int i = 0; i < 30; ++i) request.rpmTrace.insert(request.rpmTrace.end(), engine.rpm100.begin(), engine.rpm100.begin() + 1'200);
  for (auto _ : state) benchmark::DoNotOptimize(rankWholeClipOffsets(request));
}
BENCHMARK(BM_WholeClipRankingOneHour)->Unit(benchmark::kMillisecond);

void BM_GoProOffsetSearchSixtySeconds(benchmark::State& state) {
  GpsTrace camera, session;
  auto loop = [](double seconds, GpsTrace& trace, double timeMs) {
    // A circle of 159 m radius driven at 20 m/s, which is the 72 km/h pushed below. A lap takes
    // about 50 s, so a search of ±60 s also meets offsets one lap away from the true one.
    const double angle = seconds * 20 / 159.0;
    trace.timesMs.push_back(timeMs);
    // Metres become degrees: about 111,195 m per degree of latitude, and about 69,000 m per degree
    // of longitude at 51.5° north.
    trace.latitudes.push_back(51.5 + 159 * std::sin(angle) / 111'195.0);
    trace.longitudes.push_back(-0.1 + 159 * (1 - std::cos(angle)) / 69'000.0);
    trace.speedsKph.push_back(72);
  };
  // The camera sees two minutes of the session from its 600th second, stamped 7,000 ms later than
  // the session's clock. That 7,000 ms is the true offset, and the search range below is centred
  // on it.
  for (int i = 0; i < 300; ++i) loop(i * 0.4 + 600, camera, i * 400.0 + 7'000 + 600'000);
  for (int i = 0; i < 36'000; ++i) loop(i * 0.1, session, i * 100.0);
  for (auto _ : state) benchmark::DoNotOptimize(searchGpsOffsets(camera, session, 7'000 - 60'000, 7'000 + 60'000));
}
BENCHMARK(BM_GoProOffsetSearchSixtySeconds)->Unit(benchmark::kMillisecond);

void BM_PitchOfTwoMinutes(benchmark::State& state) {
  static const Engine engine(120);
  for (auto _ : state) benchmark::DoNotOptimize(analyzeClipAudio({engine.sound, kRate, 25}));
}
BENCHMARK(BM_PitchOfTwoMinutes)->Unit(benchmark::kMillisecond);

void BM_LocatorOnEightHours(benchmark::State& state) {
  std::mt19937 random(2);
  std::normal_distribution<float> d(-40, 6);
  RecordingLocatorRequest request;
  // Eight hours at 36,000 levels an hour, one per 100 ms, make 288,000 levels.
  request.levels.resize(8 * 36'000);
  for (auto& v : request.levels) v = d(random);
  request.sessionDurationMs = 30 * 60'000;
  for (std::int32_t t = 0; t < request.sessionDurationMs; t += 1'000) {
    request.activityMs.push_back(t);
    // Drawn independently of the levels, so no place in the recording is a planted match.
    request.activityValues.push_back(d(random));
  }
  for (auto _ : state) benchmark::DoNotOptimize(locateSessionInRecording(request));
}
BENCHMARK(BM_LocatorOnEightHours)->Unit(benchmark::kMillisecond);

void BM_SoundMatchScanOfTwoHours(benchmark::State& state) {
  std::mt19937 random(3);
  std::normal_distribution<float> d(0, 0.3f);
  std::vector<float> block(1'048'576);
  for (auto& v : block) v = d(random);
  // Both windows are 16 s cuts from the block itself, at its start and at 62.5 s, so the scan has
  // real matches to find. They are filtered here, outside the timed loop.
  const std::vector<std::vector<float>> windows{soundBandPassed({block.begin(), block.begin() + 128'000}),
                                                soundBandPassed({block.begin() + 500'000, block.begin() + 628'000})};
  // Two hours in blocks that advance by the block less one window.
  const int blocks = int(std::ceil(2 * 3600.0 * kRate / (1'048'576 - 128'000)));
  // 57,600,000 samples over an advance of 920,576 round up to 63 blocks. The same block is scanned
  // each time.
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) benchmark::DoNotOptimize(soundCorrelationPeaks(block, windows, 3, 16'000));
  }
}
BENCHMARK(BM_SoundMatchScanOfTwoHours)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EnvelopeOfOneHourWav(benchmark::State& state) {
  // A sparse file: a WAV header over one hour of 48 kHz stereo 24-bit zeros, so the disk holds almost nothing.
  const auto path = std::filesystem::temp_directory_path() / ("quorvane_auto_sync_bench_" + std::to_string(::getpid()) + ".wav");
  // Six bytes a frame, two channels of three bytes, give 1,036,800,000 bytes, which still fits the
  // header's 32-bit size fields.
  const std::uint64_t dataBytes = 3600ull * 48'000 * 6;
  {
    // Built from a list of characters, so zero bytes are kept: le16(1) is the two bytes 1 and 0.
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The stream closes at the end of this block, which puts the header in the file before it is
    // resized.
    std::ofstream out(path, std::ios::binary);
    // The RIFF size leaves out its own first 8 bytes, so a 44-byte header contributes 36.
    out << "RIFF" << le32(std::uint32_t(36 + dataBytes)) << "WAVE" << "fmt " << le32(16) << le16(1) << le16(2)
        << le32(48'000) << le32(48'000 * 6) << le16(6) << le16(24) << "data" << le32(std::uint32_t(dataBytes));
  }
  // Growing the file past the header supplies the samples, since the added range reads as zeros.
  std::filesystem::resize_file(path, 44 + dataBytes);
  const auto info = readWavFileInfo(path);
  // Never set, so the envelope runs without being cancelled.
  std::atomic<bool> cancel{false};
  for (auto _ : state) benchmark::DoNotOptimize(wavEnvelopeLevels(path, *info, cancel));
  std::filesystem::remove(path);
}
BENCHMARK(BM_EnvelopeOfOneHourWav)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
