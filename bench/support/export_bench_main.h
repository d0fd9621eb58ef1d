#pragma once

// The main of the export benchmarks: a Qt application without a display, the overlay faces the drawing core
// ships as the export's font assets, then Google Benchmark.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "exportkit/render/track_video_export_renderer.h"

namespace quorvane::bench {

inline int runExportBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  exportkit::QuorvaneExportKit::setAssetPathResolver([](std::string_view key) {
    return std::optional(std::filesystem::path(":/overlay") / std::string(key));
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvane::bench
