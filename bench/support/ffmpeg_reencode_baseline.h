#pragma once

// The export benchmarks' yardstick: a plain ffmpeg re-encode of a clip made here with testsrc2, timed once.
// An export step's goal is written as a fraction of the re-encode's time per frame.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::bench {

struct FfmpegTestClip {
  int width = 1920;
  int height = 1080;
  int rate = 60;
  int seconds = 10;

  int frames() const { return rate * seconds; }
  std::string name() const {
    return std::to_string(width) + "x" + std::to_string(height) + "p" + std::to_string(rate) + "_" +
           std::to_string(seconds) + "s";
  }
};

// The clip in the temporary folder, made once (lossless-fast x264) and kept for later runs; none when
// ffmpeg fails.
inline std::optional<std::filesystem::path> ffmpegTestClip(const FfmpegTestClip& clip) {
  const auto file = std::filesystem::temp_directory_path() / ("quorvane_bench_testsrc2_" + clip.name() + ".mp4");
  if (std::filesystem::exists(file)) return file;
  const std::string command = "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=" +
                              std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                              ":rate=" + std::to_string(clip.rate) + ":duration=" + std::to_string(clip.seconds) +
                              " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return file;
}

// Wall seconds of one re-encode of the clip with libx264 at the preset (and any further output options), audio
// left out; none when it fails.
inline std::optional<double> ffmpegReencodeSeconds(const std::filesystem::path& source, const std::string& preset,
                                                   const std::string& outputOptions = {}) {
  const auto out = std::filesystem::temp_directory_path() / "quorvane_bench_reencode_out.mp4";
  const std::string command = "ffmpeg -y -nostdin -loglevel error -i '" + source.string() +
                              "' -an -c:v libx264 -preset " + preset +
                              (outputOptions.empty() ? std::string() : " " + outputOptions) + " '" + out.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(out);
  if (status != 0) return std::nullopt;
  return seconds;
}

}  // namespace quorvane::bench
