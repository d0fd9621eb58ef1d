// Probing camera files whose moov lies behind a 4 GiB mdat (sparse files: nothing of the mdat is stored),
// and copying a 1 GiB clip into managed storage beside `cp` doing the same.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/storage/chunked_file_copy.h"
#include "tests/support/mp4_boxes.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using namespace quorvane::testing::mp4;

constexpr int kClips = 240;

// 240 clips: ftyp, a 4 GiB mdat as a hole, then a small moov.
std::vector<std::string> sparseClips(const fs::path& folder) {
  std::vector<std::string> paths;
  const std::string moov = box("moov", mvhd(mp4Seconds(1'714'557'600), 1000, 600'000) + trak(tkhd(1920, 1080)));
  const std::string head = box("ftyp", "isom") + be32(1) + "mdat" + be64((4ull << 30) + 16);
  for (int i = 0; i < kClips; ++i) {
    const fs::path file = folder / ("GX01" + std::to_string(1000 + i) + ".MP4");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, head.data(), head.size());
    const off_t moovAt = static_cast<off_t>(head.size() - 16 + (4ull << 30) + 16);
    (void)!::pwrite(fd, moov.data(), moov.size(), moovAt);
    ::close(fd);
    paths.push_back(file.string());
  }
  return paths;
}

void BM_ProbeSparseClips(benchmark::State& state) {
  QTemporaryDir dir;
  const auto clips = sparseClips(dir.path().toStdString());
  const session_video::Mp4VideoMetadataProbe probe;
  for (auto _ : state) {
    for (const auto& clip : clips) benchmark::DoNotOptimize(probe.probe(clip));
  }
  state.counters["clips"] = kClips;
}
BENCHMARK(BM_ProbeSparseClips)->Unit(benchmark::kMillisecond);

// One 1 GiB source shared by the two copy benchmarks.
const fs::path& gibSource() {
  static QTemporaryDir dir;
  static const fs::path file = [] {
    const fs::path path = fs::path(dir.path().toStdString()) / "clip.mp4";
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20, '\x5a');
    for (int i = 0; i < 1024; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.close();
    // Written back before either copy is timed, so neither pays for the other's source.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    return path;
  }();
  return file;
}

void BM_ChunkedCopyGiB(benchmark::State& state) {
  gibSource();
  QTemporaryDir dir;
  const fs::path target = fs::path(dir.path().toStdString()) / "copy.mp4";
  for (auto _ : state) {
    ChunkedFileCopy{}.copy(gibSource(), fs::path(target.string() + ".part"), target);
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}
BENCHMARK(BM_ChunkedCopyGiB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CpCopyGiB(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path target = fs::path(dir.path().toStdString()) / "copy.mp4";
  const std::string command = "cp '" + gibSource().string() + "' '" + target.string() + "' && sync '" +
                              target.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}
BENCHMARK(BM_CpCopyGiB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
