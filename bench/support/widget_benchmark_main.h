#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::bench {

// The main of a benchmark program that paints widgets: an offscreen application (unless a platform is
// chosen) wearing the desktop theme, then the benchmarks the command line selects.
inline int runBenchmarksInWidgetApplication(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  desktop::desktopTheme().applyTo(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvane::bench
