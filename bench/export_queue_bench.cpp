// Saving the export queue as the queue does after every change of phase: the records of 20 active entries,
// each with a full descriptor (labels, texts, camera assignments, a 12-widget layout, a 20-lap sector snapshot
// and captured audio), turned into JSON text and written whole to "video_export_queue.json" through the
// temporary file and rename. Goal: at most 10 ms per save.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/support/run_to_end.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/video_export/presentation/video_export_queue_record.h"
#include "core/platform/json/json_text.h"

using namespace quorvane;
using namespace quorvane::video_export;

namespace {

constexpr int kEntries = 20;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "export_queue_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

VideoExportRequestDescriptor descriptorFor(int index) {
  VideoExportRequestDescriptor d;
  d.sessionId = "session-" + std::to_string(index);
  d.audioSnapshots[d.sessionId] = {{"version", 1}, {"owner", "bench"}, {"document", {{"tracks", Json::array()}}}};
  d.target.type = session_video::SessionVideoExportTargetType::lap;
  d.target.lapNumber = 3;
  d.target.lapStartedAtMs = 120'000;
  d.target.lapEndedAtMs = 211'000;
  d.target.lapDurationMs = 91'000;
  for (auto* label : {&d.labels.speed, &d.labels.revs, &d.labels.gear, &d.labels.heartRate, &d.labels.lapTime,
                      &d.labels.delta, &d.labels.sessionBest, &d.labels.allTimeBest, &d.labels.lapTimeLog}) {
    *label = "Label text";
  }
  d.labels.deltaByReferenceKind.set("sessionBest", "vs session best");
  d.labels.recordedChannelLabels.set("coolantTemperature", "Coolant");
  d.text.title = "Lap 3 at the Ring";
  d.text.renderingSubtitle = "Rendering";
  d.sourceAssignments.backgroundSourceId = "gopro-1";
  d.sourceAssignments.cameraSources = {{.widgetIndex = 4, .sourceId = "gopro-2"}};
  d.metadata.sessionId = d.sessionId;
  d.metadata.sessionTrackName = "Ring";
  d.metadata.lapNumber = 3;
  d.metadata.sourceAssignmentKey = "audio-0123456789abcdef:bg:gopro-1|cam:4:gopro-2";
  Json widgets = Json::array();
  for (int w = 0; w < 12; ++w) {
    widgets.push_back({{"type", "metricValue"}, {"x", 0.1 * w}, {"y", 0.05}, {"width", 0.2}, {"height", 0.1},
                       {"visible", true}, {"opacity", 0.9}, {"zIndex", w}});
  }
  d.layoutPayload = {{"schemaVersion", 1}, {"id", "layout-1"}, {"name", "Bench"}, {"widgets", std::move(widgets)}};
  Json laps = Json::object();
  for (int lap = 1; lap <= 20; ++lap) laps[std::to_string(lap)] = {30'100'000, 31'200'000, 29'900'000};
  d.sectorTimingSnapshot = session_video::SessionVideoSectorTimingSnapshot::fromJson(
      {{"sectorCount", 3}, {"laps", laps}, {"sessionBest", {30'000'000, 31'000'000, 29'800'000}},
       {"optimal", {30'000'000, 31'000'000, 29'800'000}}, {"allTimeHistoryComplete", false}});
  d.allTimeBestLapDurationMs = 90'800;
  d.hasMapOverlay = true;
  return d;
}

std::vector<VideoExportQueueRecord> twentyRecords() {
  std::vector<VideoExportQueueRecord> records;
  for (int i = 0; i < kEntries; ++i) {
    records.push_back({.entryId = "export-1-" + std::to_string(i),
                       .phase = i == 0 ? VideoExportQueuePersistedPhase::encoding : VideoExportQueuePersistedPhase::queued,
                       .nativeJobId = i == 0 ? std::optional<std::string>("video-export-1-1") : std::nullopt,
                       .descriptor = descriptorFor(i)});
  }
  return records;
}

// The save as the queue makes it: each entry's descriptor text was made once, when it was queued; a save
// writes the entries' ids, phases and job ids around those texts.
void BM_SaveTwentyQueueEntries(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  session_video::FileVideoExportQueueStore store([folder]() -> QCoro::Task<std::filesystem::path> { co_return folder; });
  const std::vector<VideoExportQueueRecord> records = twentyRecords();
  std::vector<std::string> descriptorTexts;
  for (const auto& record : records) descriptorTexts.push_back(jsonCompactText(record.descriptor.toJson()));
  for (auto _ : state) {
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      texts.push_back(videoExportQueueRecordText(records[i].entryId, records[i].phase, records[i].nativeJobId,
                                                 descriptorTexts[i]));
    }
    bench::runToEnd(store.saveTexts(std::move(texts)));
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(folder / "video_export_queue.json"));
}
BENCHMARK(BM_SaveTwentyQueueEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save with every record encoded whole each time, as the queue did before it kept the descriptor
// texts.
void BM_SaveTwentyQueueEntriesEncodingEveryRecord(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  session_video::FileVideoExportQueueStore store([folder]() -> QCoro::Task<std::filesystem::path> { co_return folder; });
  const std::vector<VideoExportQueueRecord> records = twentyRecords();
  for (auto _ : state) {
    std::vector<Json> json;
    json.reserve(records.size());
    for (const auto& record : records) json.push_back(record.toJson());
    bench::runToEnd(store.save(std::move(json)));
  }
}
BENCHMARK(BM_SaveTwentyQueueEntriesEncodingEveryRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of a save that is this process's own work, without the file: the records turned into JSON and
// into its text. The rest of a save is the write, its two flushes and the hand-overs to and from the worker.
void BM_EncodeTwentyQueueEntries(benchmark::State& state) {
  const std::vector<VideoExportQueueRecord> records = twentyRecords();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<Json> json;
    json.reserve(records.size());
    for (const auto& record : records) json.push_back(record.toJson());
    const std::string text = jsonCompactText(Json(std::move(json)));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeTwentyQueueEntries)->Unit(benchmark::kMillisecond);

}  // namespace
