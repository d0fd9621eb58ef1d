#pragma once

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::testing {

namespace detail {

inline std::vector<float> runFfmpegMonoDecode(const QStringList& arguments) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", arguments);
  if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) throw std::runtime_error("ffmpeg failed");
  const auto bytes = ffmpeg.readAllStandardOutput();
  std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace detail

// `durationMs` of the file's sound from `startMs`, mono at `rate`, cut from one decode of the whole file with the
// ffmpeg command line that the process keeps (by path, rate, size and change time): a search that reads a clip
// window by window starts ffmpeg once per clip instead of once per window. As `ffmpeg -ss -t` would, a stretch
// starting before the file's start holds only what follows it, and one reaching past the end stops there.
inline std::vector<float> decodeMonoStretchOfWholeFile(const std::string& path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) {
  using Key = std::tuple<std::string, std::int64_t, std::uintmax_t, std::int64_t>;
  static std::mutex lock;
  static std::map<Key, std::shared_ptr<const std::vector<float>>> decoded;
  const Key key{path, rate, std::filesystem::file_size(path),
                std::filesystem::last_write_time(path).time_since_epoch().count()};
  std::shared_ptr<const std::vector<float>> whole;
  {
    std::lock_guard guard(lock);
    auto& slot = decoded[key];
    if (!slot) {
      slot = std::make_shared<const std::vector<float>>(detail::runFfmpegMonoDecode(
          {"-v", "error", "-i", QString::fromStdString(path), "-ac", "1", "-ar", QString::number(rate), "-f", "f32le",
           "-"}));
    }
    whole = slot;
  }
  const auto size = static_cast<std::int64_t>(whole->size());
  const auto first = std::llround(static_cast<double>(startMs) * static_cast<double>(rate) / 1000.0);
  const auto count = std::llround(static_cast<double>(durationMs) * static_cast<double>(rate) / 1000.0);
  const auto from = std::clamp<std::int64_t>(first, 0, size);
  const auto to = std::clamp<std::int64_t>(first + count, from, size);
  return {whole->begin() + from, whole->begin() + to};
}

}  // namespace quorvane::testing
