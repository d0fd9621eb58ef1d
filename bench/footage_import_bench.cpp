// Footage import from a card or folder: probing the headers of 240 camera clips whose media data claims 4 GiB
// each (sparse files, so only the boxes are ever read), and copying a 1 GiB clip through the folder storage
// against `cp` followed by `sync` of the copy in the same run (goal: at least 0.8 of its speed; the storage
// flushes every copy before it counts as imported, so `cp` alone is shown beside it but is not the yardstick).
// The source clip is written once, before any copy is timed, into the temporary folder ($TMPDIR), and the
// folder is removed when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/features/session_video/data/folder_volume_storage.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/mp4_boxes.h"

namespace fs = std::filesystem;
using namespace quorvane;
using namespace quorvane::testing::mp4;

namespace {

constexpr int kClips = 240;
constexpr std::uint64_t kMediaBytes = std::uint64_t{4} << 30;
constexpr std::uint64_t kCopyBytes = std::uint64_t{1} << 30;

// Made afresh at the first use and removed with everything in it when the program ends.
struct BenchFolder {
  fs::path path = fs::temp_directory_path() / "quorvane_footage_import_bench";
  BenchFolder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& benchFolder() {
  static const BenchFolder folder;
  return folder.path;
}

// ftyp, a 64-bit mdat header whose payload is a hole of 4 GiB, then the movie box.
std::vector<std::string> sparseClips() {
  std::vector<std::string> paths;
  const std::string ftyp = box("ftyp", "mp41" + be32(0));
  const std::string mdatHeader = be32(1) + "mdat" + be64(kMediaBytes + 16);
  const std::string moov = box("moov", mvhd(mp4Seconds(1'700'000'000), 1000, 600'000) + trak(tkhd(3840, 2160)));
  for (int i = 0; i < kClips; ++i) {
    const fs::path path = benchFolder() / ("GX01" + std::to_string(1000 + i) + ".MP4");
    {
      std::ofstream out(path, std::ios::binary);
      out << ftyp << mdatHeader;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    const off_t moovAt = static_cast<off_t>(ftyp.size() + mdatHeader.size() + kMediaBytes);
    [[maybe_unused]] const auto written = ::pwrite(fd, moov.data(), moov.size(), moovAt);
    ::close(fd);
    paths.push_back(path.string());
  }
  return paths;
}

void BM_ProbeSparseCameraClips(benchmark::State& state) {
  const std::vector<std::string> paths = sparseClips();
  const session_video::Mp4VideoMetadataProbe probe;
  std::int64_t probed = 0;
  for (auto _ : state) {
    for (const auto& path : paths) {
      const auto metadata = probe.probe(path);
      if (metadata.durationUs) ++probed;
      benchmark::DoNotOptimize(metadata);
    }
  }
  for (const auto& path : paths) fs::remove(path);
  if (probed != static_cast<std::int64_t>(state.iterations()) * kClips) state.SkipWithError("a clip did not probe");
  state.counters["clips"] = kClips;
}
BENCHMARK(BM_ProbeSparseCameraClips)->Unit(benchmark::kMillisecond);

const fs::path& gibibyteClip() {
  static const fs::path path = [] {
    const fs::path file = benchFolder() / "GX011999.MP4";
    {
      std::ofstream out(file, std::ios::binary);
      std::string block(std::size_t{1} << 20, '\0');
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) >> 3);
      for (std::uint64_t written = 0; written < kCopyBytes; written += block.size()) out << block;
    }
    // On the disk before any copy is timed, so no copy pays for writing the source back.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    return file;
  }();
  return path;
}

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "footage_import_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

session_video::FolderVolumeStorage& folderStorage() {
  application();
  static session_video::FolderVolumeStorage storage(
      std::make_shared<InMemoryPreferencesStore>(),
      []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; });
  return storage;
}

constexpr int kCopies = 4;

double secondsOf(const auto& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

bool copyThroughTheStorage(const fs::path& destination) {
  fs::remove(destination);
  QCoro::waitFor(folderStorage().copyLocalFile(gibibyteClip().string(), destination.string(), [] { return false; }, {}));
  return fs::file_size(destination) == kCopyBytes;
}

bool copyWithCp(const fs::path& destination, bool flushed) {
  fs::remove(destination);
  std::string command = "cp '" + gibibyteClip().string() + "' '" + destination.string() + "'";
  if (flushed) command += " && sync '" + destination.string() + "'";
  return std::system(command.c_str()) == 0;
}

void BM_CopyOneGibibyteThroughTheFolderStorage(benchmark::State& state) {
  gibibyteClip();
  const fs::path destination = benchFolder() / "copied.MP4";
  for (auto _ : state) {
    if (!copyThroughTheStorage(destination)) state.SkipWithError("the copy is short");
  }
  fs::remove(destination);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}
BENCHMARK(BM_CopyOneGibibyteThroughTheFolderStorage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kCopies);

// The storage's copy ends with the file flushed to the disk, so `cp` is timed alone and followed by `sync` of
// the copy.
void BM_CopyOneGibibyteWithCp(benchmark::State& state, bool flushed) {
  gibibyteClip();
  const fs::path destination = benchFolder() / "copied_by_cp.MP4";
  for (auto _ : state) {
    if (!copyWithCp(destination, flushed)) state.SkipWithError("cp failed");
  }
  fs::remove(destination);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}
BENCHMARK_CAPTURE(BM_CopyOneGibibyteWithCp, alone, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kCopies);
BENCHMARK_CAPTURE(BM_CopyOneGibibyteWithCp, thenSync, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kCopies);

// The storage's copy and `cp` + `sync` taken in turns, so both meet the same load: the time is the storage's,
// `speed_vs_cp_sync` the summed time of `cp` + `sync` over the storage's (goal at least 0.8).
void BM_CopyOneGibibyteAgainstCpAndSyncInTurns(benchmark::State& state) {
  gibibyteClip();
  const fs::path destination = benchFolder() / "copied.MP4";
  const fs::path yardstick = benchFolder() / "copied_by_cp.MP4";
  double storageSeconds = 0;
  double cpSeconds = 0;
  for (auto _ : state) {
    bool copied = false;
    const double storage = secondsOf([&] { copied = copyThroughTheStorage(destination); });
    fs::remove(destination);
    bool cp = false;
    cpSeconds += secondsOf([&] { cp = copyWithCp(yardstick, true); });
    fs::remove(yardstick);
    if (!copied || !cp) state.SkipWithError("a copy failed");
    storageSeconds += storage;
    state.SetIterationTime(storage);
  }
  state.counters["cp_sync_ms"] = 1000 * cpSeconds / static_cast<double>(state.iterations());
  state.counters["speed_vs_cp_sync"] = storageSeconds > 0 ? cpSeconds / storageSeconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}
BENCHMARK(BM_CopyOneGibibyteAgainstCpAndSyncInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kCopies);

}  // namespace
