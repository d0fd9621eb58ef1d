// Footage import from a card or folder: probing the headers of 240 camera clips whose media data claims 4 GiB
// each (sparse files, so only the boxes are ever read), and copying a 1 GiB clip through the folder storage
// against `cp` of the same file in the same run (goal: at least 1/1.3 of its speed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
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

fs::path benchFolder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "quorvane_footage_import_bench";
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
  }();
  return folder;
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
    std::ofstream out(file, std::ios::binary);
    std::string block(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) >> 3);
    for (std::uint64_t written = 0; written < kCopyBytes; written += block.size()) out << block;
    return file;
  }();
  return path;
}

void BM_CopyOneGibibyteThroughTheFolderStorage(benchmark::State& state) {
  int argc = 1;
  char name[] = "footage_import_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  session_video::FolderVolumeStorage storage(std::make_shared<InMemoryPreferencesStore>(),
                                             []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; });
  const fs::path destination = benchFolder() / "copied.MP4";
  for (auto _ : state) {
    fs::remove(destination);
    QCoro::waitFor(storage.copyLocalFile(gibibyteClip().string(), destination.string(), [] { return false; }, {}));
  }
  fs::remove(destination);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}
BENCHMARK(BM_CopyOneGibibyteThroughTheFolderStorage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The storage's copy ends with the file flushed to the disk, so `cp` is timed alone and followed by `sync` of
// the copy.
void BM_CopyOneGibibyteWithCp(benchmark::State& state, bool flushed) {
  const fs::path destination = benchFolder() / "copied_by_cp.MP4";
  std::string command = "cp '" + gibibyteClip().string() + "' '" + destination.string() + "'";
  if (flushed) command += " && sync '" + destination.string() + "'";
  for (auto _ : state) {
    fs::remove(destination);
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  fs::remove(destination);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}
BENCHMARK_CAPTURE(BM_CopyOneGibibyteWithCp, alone, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CopyOneGibibyteWithCp, thenSync, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
