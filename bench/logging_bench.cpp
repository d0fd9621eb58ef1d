// Cost of logging on the main loop: a call the level gate drops (must stay
// near free, its lazy message is never built), a kept record with fields, and
// the grouping template of a long message.
#include <benchmark/benchmark.h>

#include <string>

#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/message_template.h"
#include "bench/support/qt_benchmark_main.h"

using namespace quorvane;

static void BM_DroppedTraceCall(benchmark::State& state) {
  const AppLogger& log = AppLog::of("bench");
  int frame = 0;
  for (auto _ : state) {
    log.trace([&] { return "Decoded frame " + std::to_string(frame); });
    benchmark::DoNotOptimize(++frame);
  }
}
BENCHMARK(BM_DroppedTraceCall);

static void BM_KeptInfoRecord(benchmark::State& state) {
  DiagnosticLog log;
  DiagnosticLog::setInstance(&log);
  installAppLogging();
  const AppLogger& logger = AppLog::of("bench");
  for (auto _ : state) {
    logger.info("Imported session", {{"sessions", 3}, {"format", "vbo"}, {"path", "sessions/abc/gps.csv"}});
  }
  uninstallAppLogging();
  DiagnosticLog::setInstance(nullptr);
}
BENCHMARK(BM_KeptInfoRecord);

static void BM_MessageTemplate(benchmark::State& state) {
  std::string message = "Failed to open: GX010123.MP4 at /home/driver/Videos/day one/clip.mp4 after 350 ms ";
  while (message.size() < static_cast<std::size_t>(state.range(0))) message += message;
  message.resize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(diagnosticMessageTemplate(message));
}
BENCHMARK(BM_MessageTemplate)->Arg(120)->Arg(5000);

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv); }
