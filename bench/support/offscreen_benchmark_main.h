#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

namespace quorvane::bench {

// The main of a benchmark program that runs the desktop application's code: an offscreen widget application
// (unless a platform is chosen), then `prepare` (fixtures built before any timing starts), the benchmarks the
// command line selects, and `finish` (the fixtures' clean-up, while the application still runs).
inline int runBenchmarksOffscreen(int argc, char** argv, const std::function<void()>& prepare = {},
                                  const std::function<void()>& finish = {}) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (prepare) prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (finish) finish();
  return 0;
}

}  // namespace quorvane::bench
