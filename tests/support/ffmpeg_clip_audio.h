#pragma once

#include <QProcess>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::testing {

// `durationMs` of the file's sound from `startMs`, mono at `rate`, decoded with the ffmpeg command line.
inline std::vector<float> decodeMonoWithFfmpeg(const std::string& path, std::int64_t startMs, std::int64_t durationMs,
                                               std::int64_t rate) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(startMs / 1000.0, 'f', 3), "-t",
                          QString::number(durationMs / 1000.0, 'f', 3), "-i", QString::fromStdString(path), "-ac", "1",
                          "-ar", QString::number(rate), "-f", "f32le", "-"});
  if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) throw std::runtime_error("ffmpeg failed");
  const auto bytes = ffmpeg.readAllStandardOutput();
  std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace quorvane::testing
