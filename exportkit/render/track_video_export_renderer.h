#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/channels/channel_value.h"
#include "exportkit/models/track_video_export_diagnostics.h"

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

// The renderer of a build without the export engine: every render fails with "video-export-failed",
// after the request was read (a broken request fails with its own message).
class UnavailableTrackVideoExportRenderer final : public TrackVideoExportRenderer {
 public:
  QCoro::Task<channels::ChannelMap> render(channels::ChannelMap arguments, Progress progress) override;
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
