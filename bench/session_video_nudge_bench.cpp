// The session video view model's work for one nudge of the reference offset: the sync controllers' edit,
// the republished state and the placement the page reads back, over a session of 4 camera recordings of 10
// chapters each. Nothing is written before Save: the bench reports the link file's size and time after the
// run as counters that must equal those before it ("linkFileChanged" 0).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "tests/support/fixed_video_probe.h"

namespace quorvane::bench {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoSegment;

// Gives the model a session without any telemetry rows, so loading it brings no samples into the
// measured work.
class EmptyStreams final : public session::SessionStreamSource {
 public:
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    co_return session::emptyGpsRows();
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return session::emptyObdRows();
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return session::emptyHeartRateRows();
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    co_return session::SessionCanBusChannelData{};
  }
};

class KphUnits final : public settings::UnitPreferences {
 public:
  QCoro::Task<SpeedUnit> loadSpeedUnit() override { co_return SpeedUnit::kph; }
  QCoro::Task<TemperatureUnit> loadTemperatureUnit() override { co_return TemperatureUnit::celsius; }
  QCoro::Task<PressureUnit> loadPressureUnit() override { co_return PressureUnit::kpa; }
};

constexpr int kGroups = 4;
constexpr int kChapters = 10;
// An even number, so each iteration makes 25 nudges earlier and 25 later.
constexpr int kNudges = 50;

// The benchmark library may call this several times while it settles the iteration count; each
// call builds its own folder, link file and model, so no offset carries over. The folder is
// declared first and therefore outlives the stores and the model that use it.
void BM_ReferenceNudges(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path root = fs::path(dir.path().toStdString());
  SessionRecordingSummary session;
  session.id = "bench-session";
  session.localKey = "bench";
  auto linkStore = std::make_shared<session_video::FileSessionVideoLinkStore>(
      std::make_shared<session_media::SessionVideoCleanupExportGuard>(), std::make_shared<testing::FixedVideoProbe>(),
      std::make_shared<session_video::SessionVideoOperationGate>(), root);
  std::vector<SessionVideoSegment> segments;
  for (int g = 0; g < kGroups; ++g) {
    for (int c = 1; c <= kChapters; ++c) {
      const fs::path file = root / "sessions" / "bench" / "video" / ("g" + std::to_string(g) + "c" + std::to_string(c) + ".mp4");
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the file is complete on disk
      // before the clips are resolved. Its content is only a placeholder, and the link store is
      // given a fixed probe.
      std::ofstream(file) << "video";
      // Chapters follow each other minute by minute: chapter 1 covers 0 to 60,000 ms and chapter
      // 10 covers 540,000 to 600,000 ms. The group does not enter the times, so the four
      // recordings run side by side over the same ten minutes.
      segments.push_back({.localPath = file.string(), .sourceId = "gopro", .groupId = "group-" + std::to_string(g),
                          .chapterIndex = c, .sourceFileName = file.filename().string(),
                          .sessionStartMs = (c - 1) * 60'000, .sessionEndMs = c * 60'000});
    }
  }
  // The save below takes this lease's token, so the lease is obtained first and given back before
  // the model is made.
  const auto lease = runToEnd(linkStore->beginMutationLease("bench"));
  runToEnd(linkStore->saveSegmentsWithToken(session, segments, lease.token));
  runToEnd(linkStore->releaseMutationLease(lease));

  desktop::SessionVideoViewModelServices services;
  services.playbackDataSource = std::make_shared<EmptyStreams>();
  services.unitPreferences = std::make_shared<KphUnits>();
  services.compositionStore = std::make_shared<session_video::FileSessionVideoCompositionStore>(root);
  services.linkStore = linkStore;
  // Does nothing, so an offset handed to this service reaches no file.
  services.saveVideoSyncOffset = [](SessionRecordingSummary, auto) -> QCoro::Task<void> { co_return; };
  services.loadSessionCopy = [](SessionRecordingSummary s) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
    co_return s;
  };
  desktop::SessionVideoViewModel model(session, services);
  runToEnd(model.resolveClipsOnDisk());
  runToEnd(model.load());
  // Delivers events still queued from loading, so they are neither timed nor counted as rebuilds
  // below.
  QCoreApplication::processEvents();

  const fs::path linkFile = root / "sessions" / "bench" / "video_links.json";
  // Taken after the load, so that only writes made from here on count as a change. The link file
  // must already exist, as file_size throws for a missing one.
  const auto sizeBefore = fs::file_size(linkFile);
  const auto timeBefore = fs::last_write_time(linkFile);
  int rebuilds = 0;
  // Without a receiver object the handler runs directly within the signal, so reading back is part
  // of a nudge's time whenever the nudge emits the change itself.
  QObject::connect(&model, &desktop::SessionReviewSource::changed, [&] {
    // What a page rebuild reads back after each change.
    benchmark::DoNotOptimize(model.placement());
    benchmark::DoNotOptimize(model.cameraTileSyncOffsets());
    ++rebuilds;
  });
  for (auto _ : state) {
    for (int i = 0; i < kNudges; ++i) {
      // Alternating the direction keeps the offset from drifting further with every iteration.
      if (i % 2 == 0) {
        model.nudgeVideoEarlier();
      } else {
        model.nudgeVideoLater();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kNudges);
  // Rate and invert together give seconds per nudge: 1,000 nudges in 0.02 s are 50,000 a second,
  // shown as 20 µs each.
  state.counters["perNudge"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kNudges), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
  // The write time is compared as well because a rewrite of the same length would leave the size
  // unchanged.
  const bool changed = fs::file_size(linkFile) != sizeBefore || fs::last_write_time(linkFile) != timeBefore;
  state.counters["linkFileChanged"] = changed ? 1 : 0;
  state.counters["unsaved"] = model.hasUnsavedVideoSyncOffset() ? 1 : 0;
  // Divided as doubles to keep fractions: 75 changes over 50 nudges give 1.5.
  state.counters["rebuildsPerNudge"] = static_cast<double>(rebuilds) / static_cast<double>(state.iterations() * kNudges);
}
BENCHMARK(BM_ReferenceNudges)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv); }
