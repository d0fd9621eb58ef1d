#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/channels/channel_value.h"

namespace quorvane::exportkit {

// Renders one export request outside the job manager (no job, no snapshots) and answers the result map
// {path, fileName, mimeType, fileSizeBytes, savedToPhotos}. Progress maps may arrive on any thread.
// Throws TrackVideoExportFailure or another error.
class TrackVideoExportRenderer {
 public:
  using Progress = std::function<void(channels::ChannelMap progress)>;

  virtual ~TrackVideoExportRenderer() = default;
  virtual QCoro::Task<channels::ChannelMap> render(channels::ChannelMap arguments, Progress progress) = 0;
};

// The renderer of a build without the export engine: every render fails with "video-export-failed".
class UnavailableTrackVideoExportRenderer final : public TrackVideoExportRenderer {
 public:
  QCoro::Task<channels::ChannelMap> render(channels::ChannelMap arguments, Progress progress) override;
};

// Where the export engine's diagnostic lines go besides the log: one sink, replaceable, called on the
// thread that wrote the line.
class TrackVideoExportDiagnostics {
 public:
  using Sink = std::function<void(const std::string& message, const std::string& level)>;

  static void setSink(Sink sink);
  // Passes the line to the sink, if one is set.
  static void write(const std::string& message, const std::string& level = "debug");
};

// How the native overlay painter finds the files the application carries ("fonts/<file>.ttf"): one
// process-wide resolver, replaced by whoever installs the next one; none without a resolver.
class QuorvaneExportKit {
 public:
  using AssetPathResolver = std::function<std::optional<std::filesystem::path>(std::string_view key)>;

  static void setAssetPathResolver(AssetPathResolver resolver);
  static std::optional<std::filesystem::path> resolveAssetPath(std::string_view key);
};

}  // namespace quorvane::exportkit
