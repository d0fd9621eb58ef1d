// Importing an audio file with a copy: one pass that hashes (SHA-256) and copies a 512 MiB file, against the
// `sha256sum` and `cp` command-line tools doing the same work one after the other on the same file in the
// same run. Goal: the single pass reaches at least 0.8× the tools' throughput ("bytes_per_second").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/features/session_audio/data/session_audio_fingerprints.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = std::size_t(512) << 20;

// Removes the source file when the program ends.
struct BenchFileRemover {
  fs::path file;
  ~BenchFileRemover() {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
};

// The source file, written once per run with varied bytes.
const fs::path& sourceFile() {
  static const fs::path file = [] {
    const fs::path path = fs::temp_directory_path() / "quorvane_session_audio_hash_bench.wav";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint32_t state = 12345;
    for (char& c : block) {
      state = state * 1664525u + 1013904223u;
      c = char(state >> 24);
    }
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
      block[0] = char(written >> 20);
      out.write(block.data(), std::streamsize(block.size()));
    }
    return path;
  }();
  static const BenchFileRemover remover{file};
  return file;
}

fs::path copyFile() { return fs::temp_directory_path() / "quorvane_session_audio_hash_bench.copy"; }

void BM_HashAndCopyInOnePass(benchmark::State& state) {
  const std::string source = sourceFile().string();
  const std::string copy = copyFile().string();
  for (auto _ : state) {
    const auto outcome = quorvane::session_audio::hashSessionAudioFile(source, copy, {}, {});
    if (!outcome.digest) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(outcome);
  }
  fs::remove(copy);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileBytes));
}
BENCHMARK(BM_HashAndCopyInOnePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sha256sumThenCp(benchmark::State& state) {
  const std::string command = "sha256sum '" + sourceFile().string() + "' > /dev/null && cp '" +
                              sourceFile().string() + "' '" + copyFile().string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum or cp failed");
  }
  fs::remove(copyFile());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileBytes));
}
BENCHMARK(BM_Sha256sumThenCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
