// The background task centre's two hot paths: saving a long history (5,000 records, one atomic write of the
// compact file), and rebuilding the Background Tasks page over 1,000 records and 20 running exports.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/platform/async/atomic_write_string.h"
#include "desktop/features/background_tasks/background_tasks_page.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "bench/support/widget_benchmark_main.h"

namespace quorvane::background_tasks {
namespace {


// Records of the last week, newest first (the centre keeps 30 days from now).
BackgroundTaskHistoryRecords makeRecords(int count) {
  // Finish times count back from the current clock in steps of ten minutes. A thousand records
  // reach back just under 7 days, five thousand almost 35.
  const std::int64_t now = Clock::current().nowMs();
  static const char* tracks[] = {"Hillside Raceway", "Bay Ring", "Old Airfield", "Northern Loop"};
  BackgroundTaskHistoryRecords records;
  for (int i = 0; i < count; ++i) {
    BackgroundTaskHistoryRecord record;
    record.id = "task-" + std::to_string(i);
    // Kind cycles by 3 and outcome by 4, so each run of 12 records holds all 12 pairings. The
    // track also cycles by 4, so a given track goes with one outcome.
    record.kind = static_cast<BackgroundTaskKind>(i % 3);
    record.outcome = static_cast<BackgroundTaskOutcome>(i % 4);
    // Widened before multiplying: from i = 3,580 on, the product no longer fits a 32-bit int.
    record.finishedAtMs = now - static_cast<std::int64_t>(i) * 600'000;
    record.trackName = tracks[i % 4];
    record.sessionId = "session-" + std::to_string(i % 50);
    // The day stays within 1 to 28, so it is valid in April.
    record.sessionStartedAt = DateTime::utc(2024, 4, 1 + i % 28, 9);
    if (record.kind == BackgroundTaskKind::videoExport) {
      session_video::SessionVideoExportJobMetadata metadata;
      // The dereferences here and below rely on the session id and track name having been set
      // above.
      metadata.sessionId = *record.sessionId;
      metadata.sessionTrackName = *record.trackName;
      metadata.sessionStartedAt = record.sessionStartedAt;
      record.exportMetadata = metadata;
      // Only the path text matters; no video is created at either place.
      record.renderedPath = "/home/driver/.cache/quorvane/exports/" + record.id + ".mp4";
      record.destinationPath = "/home/driver/Videos/" + record.id + ".mp4";
      record.delivery = BackgroundTaskDelivery::delivered;
    }
    records.push_back(std::move(record));
  }
  return records;
}

void BM_SaveFiveThousandRecords(benchmark::State& state) {
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / BackgroundTaskHistoryStore::kHistoryFileName;
  // Built once before the loop, so an iteration pays for encoding and writing but not for making
  // the records.
  const BackgroundTaskHistorySnapshot snapshot{.records = makeRecords(5000), .lastSeenAtMs = Clock::current().nowMs()};
  for (auto _ : state) writeStringAtomically(file, encodeBackgroundTaskHistory(snapshot));
}
BENCHMARK(BM_SaveFiveThousandRecords)->Unit(benchmark::kMillisecond);

// Twenty running exports as the export queue lists them.
class StaticExportJobs final : public video_export::VideoExportJobActions {
 public:
  // Public so that the benchmark can publish a list straight into it. Both overrides read from
  // this one broadcast, for listeners and for the current value alike.
  Broadcast<DisplayJobs> jobs;
  Broadcast<DisplayJobs>::Subscription watchJobs(std::function<void(const DisplayJobs&)> listener) override {
    return jobs.listen(std::move(listener));
  }
  DisplayJobs currentJobs() const override { return jobs.current(); }
};

void BM_PageRebuild(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  // Written before the store over the same folder is started, so that start-up has a history to
  // load.
  writeStringAtomically(root / BackgroundTaskHistoryStore::kHistoryFileName,
                        encodeBackgroundTaskHistory({.records = makeRecords(1000)}));
  auto actions = std::make_shared<StaticExportJobs>();
  BackgroundExportSide::DisplayJobs jobs;
  for (int i = 0; i < 20; ++i) {
    session_video::SessionVideoExportJobSnapshot job;
    job.jobId = "export-" + std::to_string(i);
    // Job 0 is running and the other 19 are queued, though all carry the same 40 % progress.
    job.state = i == 0 ? session_video::SessionVideoExportJobState::running : session_video::SessionVideoExportJobState::queued;
    job.progress = session_video::SessionVideoExportProgress{.fraction = 0.4, .estimatedRemainingSeconds = 90};
    job.metadata = session_video::SessionVideoExportJobMetadata{.sessionId = "s", .sessionTrackName = "Bay Ring"};
    jobs.push_back(job);
  }
  // Published before the view model is created and loaded, so the jobs are already there for it to
  // read.
  actions->jobs.publish(jobs);
  BackgroundExportSide side;
  side.exportJobs = std::make_shared<background_tasks::BackgroundTasksViewModel>(actions);
  side.exportJobs->load();
  DesktopBackgroundTasks tasks(nullptr, std::make_shared<BackgroundTaskHistoryStore>(root), std::move(side));
  // Every path counts as present, so the made-up export paths are treated as existing files and
  // the disk is not consulted.
  tasks.setFileExists([](const std::string&) { return true; });
  // The loop below pumps events until records appear, and it ends only because the history written
  // above is not empty. The page is built after that, so it starts with its records.
  auto starting = tasks.start();
  while (tasks.records().empty()) QCoreApplication::processEvents();
  BackgroundTasksPage page(&tasks, nullptr, nullptr);
  page.resize(1200, 800);
  // This id comes from makeRecords, where it is the second record, so the rebuild runs with a
  // selection in place.
  page.select("task-1");
  // The same filter is set on each pass, so the time stands for a rebuild only as long as
  // setFilter does its work for a value it already has.
  for (auto _ : state) page.setFilter(BackgroundTaskFilter::all);
  // Reported so that a change in time can be checked against the number of rows on the page.
  state.counters["rows"] = static_cast<double>(page.rows().size());
}
BENCHMARK(BM_PageRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::background_tasks

// The page is a widget, and widgets need a QApplication before they are created.
int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
