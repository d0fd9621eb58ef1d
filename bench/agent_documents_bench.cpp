// The agent documents over one hour of the synthetic circuit (10 Hz GPS, 20 Hz OBD, 45 laps): the whole
// session digest (target ≤ 3 s on 2 cores), a cached digest's sectors answered through the reader and
// dumped (≤ 5 ms), and 20 lap traces at a 2 m step with every channel, built and dumped (≤ 300 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vector>

#include "bench/support/run_to_end.h"
#include "core/features/agent_access/data/agent_session_reader.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session/data/session_stream_store.h"
#include "tests/support/synthetic_obd_rows.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using agent_access::Json;
using quorvane::bench::runToEnd;

// Times three agent document paths over one set of synthetic session data, which is built on first
// use and then shared read-only by the benchmarks. The digest and lap trace benchmarks pass that
// data straight to the document functions. The sectors benchmark goes through a reader instead,
// whose config callbacks and stream source hand out the same data, so its figure includes the
// reader's own work.
QCoreApplication& application() {
  // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "agent_documents_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct Hour {
  SessionRecordingSummary record;
  session::LoadedSession loaded;
};

const Hour& hour() {
  // The initialiser runs once, on the first call. Each benchmark triggers it before its timed
  // loop, so generating the data never counts towards a result.
  static const Hour h = [] {
    Hour made;
    const auto track = testing::SyntheticTrack::circuit();
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    // Laps are appended below, so the list is emptied first to leave exactly 45.
    options.laps.clear();
    // The factor cycles through seven values: lap 0 gets 0.970, lap 6 gets 0.976 and lap 7 is back
    // at 0.970, so neighbouring laps differ.
    for (int lap = 0; lap < 45; ++lap) options.laps.push_back({0.97 + 0.001 * (lap % 7)});
    const auto drive = testing::generateSyntheticSession(track, options);
    testing::SyntheticObdOptions obd;
    obd.rateHz = 20;
    made.record.id = "hour";
    made.record.trackId = "synthetic";
    made.record.trackName = "Synthetic Circuit";
    // Laps are computed from the same rows that are stored as the GPS stream, which keeps the
    // record and its samples in agreement.
    made.record.laps = lap_timing::recomputeRecordedLaps(drive.rows(), track.startFinishLine(), lap_timing::Micros{0});
    made.loaded.gpsRows = drive.rows();
    made.loaded.obdSamples = testing::syntheticObdRows(drive, obd);
    made.loaded.heartRateSamples = session::emptyHeartRateRows();
    return made;
  }();
  return h;
}

// Hands out the hour's lists as they are and computes over them here.
class HourSource final : public session::SessionStreamSource {
 public:
  // The requested summary is ignored here and in the other loads: whatever session is asked for,
  // the hour answers.
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    co_return hour().loaded.gpsRows;
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return hour().loaded.obdSamples;
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return hour().loaded.heartRateSamples;
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    co_return session::SessionCanBusChannelData{};
  }
};

void BM_SessionDigestOfAnHour(benchmark::State& state) {
  const auto& h = hour();
  for (auto _ : state) {
    Json digest = agent_access::sessionDigest({}, h.record, h.loaded);
    benchmark::DoNotOptimize(digest);
  }
  // Shows how many laps were found in the rows, to compare with the 45 that were driven.
  state.counters["laps"] = static_cast<double>(h.record.laps.size());
}
BENCHMARK(BM_SessionDigestOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CachedSectorsAnswer(benchmark::State& state) {
  application();
  agent_access::AgentSessionReader::Config config;
  config.currentMember = [] { return std::optional<std::string>("member"); };
  // Any key finds the record; "hour" is used below to match its id.
  config.loadSessionByStorageKey = [](std::string) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
    co_return hour().record;
  };
  config.loadSessions = []() -> QCoro::Task<std::vector<SessionRecordingSummary>> { co_return {hour().record}; };
  config.playbackDataSource = std::make_shared<HourSource>();
  config.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
  agent_access::AgentSessionReader reader(std::move(config));
  runToEnd(reader.digest("hour"));  // built once, then cached
  for (auto _ : state) {
    // The lookup is timed together with the dump, since both are part of answering a request.
    const auto digest = runToEnd(reader.digest("hour"));
    std::string text = agent_access::dumpAgentDocument(digest->at("sectors"));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CachedSectorsAnswer)->Unit(benchmark::kMillisecond);

void BM_TwentyLapTracesAtTwoMetres(benchmark::State& state) {
  const auto& h = hour();
  agent_access::LapTraceRequest request;
  for (std::int64_t lap = 1; lap <= 20; ++lap) request.laps.push_back(lap);
  request.stepMetres = 2.0;
  request.channels = agent_access::LapTraceRequest::allChannels();
  // Lap 1 is also the first of the requested laps, 1 to 20.
  request.alignToLap = 1;
  // Declared outside the loop so that the last iteration's size is still there for the counter.
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Json traces = agent_access::lapTraces(request, h.record, h.loaded);
    const std::string text = agent_access::dumpAgentDocument(traces);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TwentyLapTracesAtTwoMetres)->Unit(benchmark::kMillisecond);

}  // namespace
