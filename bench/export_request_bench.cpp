// Reading an export request as the host's export channel receives it: a 20-minute clip at 30 fps (36,000
// frame maps, each with the full lap log of up to 20 laps, sector progress and two channel readings), an
// hour's route and outline and a layout. One run times the channel decode of the message and the
// conversion of the decoded value into the request model; the peak-memory run does both in a child process
// and reports the peaks above its start after each step, and what the conversion adds per message byte.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

#include "bench/support/process_status.h"
#include "core/platform/channels/standard_codec.h"
#include "exportkit/models/track_video_export_request.h"

using namespace quorvane;
using namespace quorvane::channels;

namespace {

constexpr int kFrames = 20 * 60 * 30;
constexpr int kLaps = 20;
constexpr int kFrameMs = 33;

ChannelList lapLogWith(int laps) {
  ChannelList log;
  for (int lap = laps; lap >= 1; --lap) {
    log.push_back(ChannelMap{{"lap", "Lap " + std::to_string(lap)},
                             {"lapTime", "1:4" + std::to_string(lap % 10) + ".3" + std::to_string(lap % 7) + "4"},
                             {"delta", lap % 2 == 0 ? "+0.412" : "-0.108"}});
  }
  return log;
}

std::string labelled(const char* label, const std::string& value) { return std::string(label) + '\x1f' + value; }

ChannelMap frameMap(int index, const ChannelList& lapLog) {
  const std::int64_t videoMs = std::int64_t{index} * kFrameMs;
  ChannelMap frame;
  frame.appendNew("videoMs", videoMs);
  frame.appendNew("telemetryMs", videoMs + 3'600'000);
  frame.appendNew("speed", labelled("Speed", std::to_string(80 + index % 120) + " kph"));
  frame.appendNew("speedKph", 80.0 + index % 120);
  frame.appendNew("revs", labelled("RPM", std::to_string(4000 + index % 3000)));
  frame.appendNew("gear", labelled("Gear", std::to_string(2 + index % 4)));
  frame.appendNew("heartRate", labelled("Heart rate", std::to_string(140 + index % 30) + " bpm"));
  frame.appendNew("heartRateBpm", 140 + index % 30);
  frame.appendNew("throttle", labelled("Throttle", std::to_string(index % 100) + "%"));
  frame.appendNew("brake", labelled("Brake", std::to_string((index * 7) % 100) + "%"));
  frame.appendNew("gForceX", 0.01 * (index % 150));
  frame.appendNew("gForceY", -0.01 * (index % 120));
  frame.appendNew("gForce", labelled("G", "1.2"));
  frame.appendNew("lap", labelled("Lap", std::to_string(1 + index * kLaps / kFrames)));
  frame.appendNew("lapTime", labelled("Lap time", "1:" + std::to_string(10 + index % 50) + ".5"));
  frame.appendNew("delta", labelled("Delta", "+0.2" + std::to_string(index % 10)));
  frame.appendNew("lapIsTimed", true);
  frame.appendNew("sessionBestLap", labelled("Best", "1:41.204"));
  frame.appendNew("allTimeBestLap", labelled("All-time", "1:40.877"));
  frame.appendNew("throttlePercent", 1.0 * (index % 100));
  frame.appendNew("brakePercent", 1.0 * ((index * 7) % 100));
  frame.appendNew("channelValues", ChannelMap{{"oil", labelled("Oil", "98 °C")}, {"water", labelled("Water", "88 °C")}});
  frame.appendNew("lapLog", lapLog);
  frame.appendNew("sectorProgress", ChannelList{index % 3, "S" + std::to_string(1 + index % 3), "0:1" + std::to_string(index % 10), false, ChannelValue()});
  if (index % 900 == 0) {
    frame.appendNew("sectorComparisonUpdate", ChannelList{0, ChannelList{"Session best", ChannelList{2, 1, index % 4}, "S2", "+0.120"}});
  }
  return frame;
}

ChannelBytes exportRequestMessage() {
  ChannelList frames;
  frames.reserve(kFrames);
  ChannelList lapLog;
  int lapsInLog = -1;
  for (int i = 0; i < kFrames; ++i) {
    const int laps = i * kLaps / kFrames;
    if (laps != lapsInLog) {
      lapLog = lapLogWith(laps);
      lapsInLog = laps;
    }
    frames.push_back(frameMap(i, lapLog));
  }
  ChannelList route, outline;
  for (int i = 0; i < 36'000; ++i) route.push_back(ChannelMap{{"telemetryMs", i * 100}, {"x", (i % 600) / 600.0}, {"y", 0.5}});
  for (int i = 0; i < 1'000; ++i) outline.push_back(ChannelMap{{"x", i / 1000.0}, {"y", 0.25}});
  ChannelList widgets;
  for (const char* type : {"topTimingPill", "routeMap", "speedGauge", "metricStrip", "lapTimeLog", "sectorStatus", "trackDate"}) {
    widgets.push_back(ChannelMap{{"type", type}, {"visible", true}, {"background", ChannelMap{{"opacity", 0.7}}}});
  }
  ChannelMap request{{"jobId", "video-export-1"},
                     {"destination", "file"},
                     {"sourceVideoPath", "/home/driver/Videos/GX010042.MP4"},
                     {"outputPath", "/home/driver/.local/share/quorvane/exports/video-export-1/session.mp4"},
                     {"outputFileName", "session.mp4"},
                     {"clipStartMs", 0},
                     {"clipEndMs", std::int64_t{kFrames} * kFrameMs},
                     {"telemetryOffsetMs", 3'600'000},
                     {"frames", std::move(frames)},
                     {"route", std::move(route)},
                     {"outline", std::move(outline)},
                     {"layout", ChannelMap{{"schemaVersion", 1}, {"id", "race"}, {"widgets", widgets}}},
                     {"revLightsMaxRpm", 7500}};
  return codec::encodeMethodCall(MethodCall{"enqueueVideoExportJob", std::move(request)});
}

const ChannelBytes& message() {
  static const ChannelBytes bytes = exportRequestMessage();
  return bytes;
}

using quorvane::bench::statusKib;

struct PeakKib {
  long decoded = -1;    // the decoded message alone
  long converted = -1;  // the decoded message and the request model
};

// Decode and conversion in a child whose peak resident size is reset first; the peaks above its start in
// KiB, -1 when the child failed. The decoded arguments are handed over to the reader (as the export jobs do)
// or only lent to it.
PeakKib decodeAndConvertPeakKib(bool handOver) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = statusKib("VmRSS:");
    PeakKib peak;
    {
      MethodCall call = codec::decodeMethodCall(message());
      peak.decoded = statusKib("VmHWM:") - start;
      // The decoded call is this child's own to hand over.
      auto& arguments = const_cast<ChannelMap&>(*call.arguments.asMap());
      const auto request = handOver ? exportkit::TrackVideoExportRequest::parse(std::move(arguments))
                                    : exportkit::TrackVideoExportRequest::parse(std::as_const(arguments));
      benchmark::DoNotOptimize(request);
      peak.converted = statusKib("VmHWM:") - start;
    }
    [[maybe_unused]] const auto written = write(pipeFds[1], &peak, sizeof peak);
    _exit(0);
  }
  close(pipeFds[1]);
  PeakKib peak;
  if (read(pipeFds[0], &peak, sizeof peak) != sizeof peak) peak = {};
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return peak;
}

}  // namespace

static void BM_ExportRequestDecode(benchmark::State& state) {
  const ChannelBytes& bytes = message();
  for (auto _ : state) {
    auto call = codec::decodeMethodCall(bytes);
    benchmark::DoNotOptimize(call);
  }
  state.counters["message_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ExportRequestDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ExportRequestConvert(benchmark::State& state) {
  const MethodCall call = codec::decodeMethodCall(message());
  for (auto _ : state) {
    auto request = exportkit::TrackVideoExportRequest::parse(*call.arguments.asMap());
    benchmark::DoNotOptimize(request);
  }
  state.counters["frames"] = kFrames;
}
BENCHMARK(BM_ExportRequestConvert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 1: the arguments handed over to the reader; 0: lent to it.
static void BM_ExportRequestPeakMemory(benchmark::State& state) {
  const double messageMiB = static_cast<double>(message().size()) / (1 << 20);
  PeakKib peak;
  for (auto _ : state) peak = decodeAndConvertPeakKib(state.range(0) != 0);
  if (peak.converted < 0) state.SkipWithError("the child failed");
  state.counters["message_MiB"] = messageMiB;
  state.counters["decoded_peak_MiB"] = static_cast<double>(peak.decoded) / 1024;
  state.counters["peak_MiB"] = static_cast<double>(peak.converted) / 1024;
  // What the conversion adds on top of the decoded message, per message byte.
  state.counters["conversion_per_message_byte"] = static_cast<double>(peak.converted - peak.decoded) / 1024 / messageMiB;
}
BENCHMARK(BM_ExportRequestPeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// The conversion of arguments handed over, each run on a fresh decode (not timed).
static void BM_ExportRequestConvertHandedOver(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    MethodCall call = codec::decodeMethodCall(message());
    auto& arguments = const_cast<ChannelMap&>(*call.arguments.asMap());
    state.ResumeTiming();
    auto request = exportkit::TrackVideoExportRequest::parse(std::move(arguments));
    benchmark::DoNotOptimize(request);
    state.PauseTiming();
    call = MethodCall{};
    request = {};
    state.ResumeTiming();
  }
  state.counters["frames"] = kFrames;
}
BENCHMARK(BM_ExportRequestConvertHandedOver)->Unit(benchmark::kMillisecond)->Iterations(3);
