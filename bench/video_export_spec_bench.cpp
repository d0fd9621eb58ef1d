// The wire map of a 20-minute, 30 fps overlay export (36,000 frames, each with its 20-lap log, a
// visible sector-status widget and a comparison that changes once a lap), built and streamed to a render
// spec file as the export service stages it. Goal: at least 40,000 frames a second for build plus write.
// Counters: frames per second and the process's peak resident size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/features/session_video/data/video_export_render_spec_file.h"
#include "core/features/session_video/domain/session_video_export_spec.h"

using namespace quorvane;
using namespace quorvane::session_video;

namespace {

constexpr int kFrames = 20 * 60 * 30;
constexpr int kLaps = 20;

// Reads the kernel's high-water mark of resident memory. The text after "VmHWM:" is padding, a
// number and a unit; stol skips the padding and stops at the unit. Without such a line the result
// is -1, which marks the figure as unavailable.
long peakRssKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

SessionVideoExportSpec twentyMinuteExport() {
  std::vector<video_overlay::SessionVideoLapLogEntry> lapLog;
  // Newest lap first: the log starts with lap 20 at "1:40.25" and ends with lap 1 at "1:41.25".
  for (int lap = kLaps; lap >= 1; --lap) lapLog.push_back({std::to_string(lap), "1:4" + std::to_string(lap % 10) + ".25", "+0.31"});
  auto frames = std::make_shared<std::vector<video_overlay::SessionVideoOverlayFrame>>(kFrames);
  const int framesPerLap = kFrames / kLaps;
  for (int i = 0; i < kFrames; ++i) {
    auto& frame = (*frames)[static_cast<size_t>(i)];
    // Integer division rounds down, so frames 1, 2 and 3 fall at 33, 66 and 100 ms.
    frame.videoMs = i * 1000 / 30;
    frame.telemetryMs = frame.videoMs + 12'000;
    frame.speed = "Speed\x1f" + std::to_string(100 + i % 120) + " km/h";
    frame.speedKph = 100.0 + (i % 120) * 0.5;
    frame.revs = "RPM\x1f" + std::to_string(4000 + i % 3000);
    // The literal is split because a hex escape takes every hex digit that follows; written as one
    // piece, the 4 would become part of the escape.
    frame.gear = "Gear\x1f" "4";
    frame.brake = "Brake\x1f" "0%";
    frame.gForceX = 0.12;
    frame.gForceY = -0.8;
    frame.gForce = "G\x1f" "0.81 g";
    frame.lap = "Lap\x1f" + std::to_string(i / framesPerLap + 1);
    frame.lapTime = "Time\x1f" "1:02.45";
    frame.delta = "Delta\x1f" "+0.12";
    frame.lapIsTimed = true;
    frame.sessionBestLap = "Best\x1f" "1:40.02";
    frame.throttlePercent = 80.0;
    frame.brakePercent = 0.0;
    frame.lapLog = lapLog;
    // The sector label moves on every 1,800 frames: frame 0 gives "S1", frame 1,800 "S2", and
    // frame 5,400 is back at "S1".
    frame.sectorComparisons.sessionBestSlot = {"Sector vs best",
                                               {lap_timing::SessionVideoSectorStatus::sessionBest,
                                                lap_timing::SessionVideoSectorStatus::offTarget},
                                               "S" + std::to_string((i / framesPerLap) % 3 + 1),
                                               "+0.120",
                                               {},
                                               {}};
    frame.sectorProgress = {1, "S2", "12.345", false, std::nullopt};
  }
  SessionVideoExportSpec spec;
  spec.sourceVideoPath = "/footage/GX010042.MP4";
  spec.outputFileName = "export.mp4";
  spec.frames = std::move(frames);
  spec.layout = channels::ChannelMap{{"schemaVersion", 1},
                                     {"widgets", channels::ChannelList{channels::ChannelMap{{"type", "sectorStatus"}}}}};
  // 2,000 points 600 ms apart end at 1,199,400 ms, just inside the 1,200,000 ms of video.
  for (int i = 0; i < 2000; ++i) spec.route.push_back({i * 600, i / 2000.0, 0.5});
  return spec;
}

// The fixture is built once outside the timed loop. The map lives for one iteration, so freeing it
// is timed along with building and writing it.
void BM_BuildAndStageRenderSpec(benchmark::State& state) {
  const SessionVideoExportSpec spec = twentyMinuteExport();
  const auto file = std::filesystem::temp_directory_path() / "video_export_spec_bench.json";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const channels::ChannelMap map = spec.toPlatformMap(false, "/exports/export.mp4");
    bytes = writeVideoExportRenderSpecFile(file, map);
  }
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations() * kFrames);
  // A rate counter is divided by the measured time; at 36,000 frames an iteration, the goal of
  // 40,000 a second means 0.9 s each.
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                           benchmark::Counter::kIsRate);
  state.counters["file_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // The mark covers the whole process, fixture included, and never falls between iterations.
  state.counters["peak_rss_mib"] = static_cast<double>(peakRssKib()) / 1024.0;
}
BENCHMARK(BM_BuildAndStageRenderSpec)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
