#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <functional>

namespace quorvane::bench {

// The main of a benchmark program whose code needs a Qt application (an event loop for worker results and
// timers): the application, then `prepare` (fixtures built before any timing starts), then the benchmarks the
// command line selects.
inline int runBenchmarksInQtApplication(int argc, char** argv, const std::function<void()>& prepare = {}) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (prepare) prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvane::bench
