// Sector timing for the overlays of a one-hour session (the synthetic circuit at 25 Hz GPS, OBD at 10 Hz,
// about 48 laps): with the catalogue's curated split lines, and with lines the session analysis estimates.
// Goals: under 1 s curated and under 3 s estimated, on the worker thread the view model starts for sessions
// of this size; `mainThreadMs` is the time the resolution keeps the calling (UI) thread busy, which should
// stay near the catalogue lookup's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <time.h>

#include <vector>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "desktop/features/session_video/desktop_sector_timing.h"
#include "tests/support/synthetic_obd_rows.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;

struct Hour {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  testing::SyntheticSession session;
  desktop::SectorTimingRequest request;
};

const Hour& oneHour() {
  static const Hour hour = [] {
    Hour h;
    testing::SyntheticSessionOptions options;
    for (int i = 0; i < 48; ++i) options.laps.emplace_back(1.0 - 0.002 * (i % 7));
    h.session = testing::generateSyntheticSession(h.track, options);
    h.request.session.id = "bench";
    h.request.session.laps =
        lap_timing::recomputeRecordedLaps(h.session.rows(), h.track.startFinishLine(), lap_timing::Micros{0});
    h.request.gpsSamples = h.session.rows();
    h.request.obdSamples = testing::syntheticObdRows(h.session);
    return h;
  }();
  return hour;
}

void timeBuild(benchmark::State& state, bool curated) {
  const Hour& hour = oneHour();
  desktop::SectorTimingRequest request = hour.request;
  if (curated) request.curatedSplitLines = hour.track.sectorLines();
  std::size_t sectors = 0;
  for (auto _ : state) {
    const auto result = desktop::buildSectorTiming(request);
    sectors = result.snapshot ? static_cast<std::size_t>(result.snapshot->sectorCount()) : 0;
    benchmark::DoNotOptimize(sectors);
  }
  state.counters["gpsRows"] = static_cast<double>(request.gpsSamples->size());
  state.counters["laps"] = static_cast<double>(request.session.laps.size());
  state.counters["sectors"] = static_cast<double>(sectors);
}

void BM_SectorTimingCuratedOneHour(benchmark::State& state) { timeBuild(state, true); }
BENCHMARK(BM_SectorTimingCuratedOneHour)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SectorTimingEstimatedOneHour(benchmark::State& state) { timeBuild(state, false); }
BENCHMARK(BM_SectorTimingEstimatedOneHour)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The whole resolution on the event loop, the timing on its worker: wall time, and the CPU time the main
// thread itself spent (waiting for events costs none).
void BM_SectorTimingResolvedOffTheMainThread(benchmark::State& state) {
  const Hour& hour = oneHour();
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = hour.session.rows();
  inputs.obdSamples = std::const_pointer_cast<samples::TelemetrySampleList>(hour.request.obdSamples);
  const auto playback = playback::SessionPlaybackData::make(std::move(inputs));
  desktop::SectorTimingEnvironment environment;
  environment.loadCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
  double mainThreadMs = 0;
  for (auto _ : state) {
    bool done = false;
    const double cpuBefore = threadCpuMs();
    auto running = [&]() -> QCoro::Task<void> {
      auto resolving = desktop::resolveDesktopSectorTimingSnapshot("bench", playback, hour.request.session, false,
                                                                   environment);
      auto timing = co_await std::move(resolving);
      benchmark::DoNotOptimize(timing.snapshot);
      done = true;
    }();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    mainThreadMs = threadCpuMs() - cpuBefore;
  }
  state.counters["mainThreadMs"] = mainThreadMs;
}
BENCHMARK(BM_SectorTimingResolvedOffTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
