#pragma once

#include <QVariantMap>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Reduced, video-only copies (proxies) of camera files, written in 60 s chunks that survive a cancel or a
// crash and are joined without re-encoding once all exist.
namespace quorvane::exportkit {

class TrackVideoProxyTranscoder {
 public:
  // A failed or cancelled transcode: a short kebab-case code ("source-missing", "source-unreadable",
  // "source-cut-short", "no-video-track", "export-unsupported", "export-failed", "cancelled") and one English
  // sentence.
  struct Failure : std::exception {
    std::string code;
    std::string message;
    Failure(std::string code, std::string message) : code(std::move(code)), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
  };

  struct Request {
    std::filesystem::path sourcePath;
    std::filesystem::path outputPath;
    std::int64_t maxEdge = 960;       // selects the size preset
    std::int64_t maxFrameRate = 0;    // below 1: no cap
    std::optional<std::int64_t> trimStartMs;
    std::optional<std::int64_t> trimEndMs;
    // Both may be called from several threads at once.
    std::function<bool()> isCancelled;
    std::function<void(double)> progress;  // overall fraction of the chunk encoding, 0…1
  };

  static constexpr double kChunkSeconds = 60.0;
  static constexpr int kWatchdogPollMs = 200;
  static constexpr int kProgressSampleMs = 250;

  // Writes the proxy and answers "outputPath", "sizeBytes", "width", "height", "durationMs" and "offsetMs".
  // Runs on the calling thread; throws Failure.
  static QVariantMap transcode(const Request& request);

  // The size preset of a longest edge: ≤ 640, ≤ 960, ≤ 1280, above.
  static const char* presetFor(std::int64_t maxEdge);

  // "<output>.proxywork" beside the output.
  static std::filesystem::path workDirectory(const std::filesystem::path& outputPath);

  // How many 60 s chunks a span of seconds takes: a tail under a quarter second joins the chunk before it.
  static int chunkCount(double spanSeconds);

  TrackVideoProxyTranscoder() = delete;
};

}  // namespace quorvane::exportkit
