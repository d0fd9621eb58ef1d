#include "exportkit/render/track_video_export_renderer.h"

#include <mutex>

#include "exportkit/jobs/track_video_export_job_manager.h"

namespace quorvane::exportkit {
namespace {

std::mutex& hooksMutex() {
  static std::mutex mutex;
  return mutex;
}
TrackVideoExportDiagnostics::Sink& sink() {
  static TrackVideoExportDiagnostics::Sink current;
  return current;
}
QuorvaneExportKit::AssetPathResolver& resolver() {
  static QuorvaneExportKit::AssetPathResolver current;
  return current;
}

}  // namespace

QCoro::Task<channels::ChannelMap> UnavailableTrackVideoExportRenderer::render(channels::ChannelMap, Progress) {
  throw TrackVideoExportFailure("video-export-failed", UnavailableTrackVideoExportJobManager::kMessage);
  co_return channels::ChannelMap{};
}

void TrackVideoExportDiagnostics::setSink(Sink newSink) {
  std::lock_guard lock(hooksMutex());
  sink() = std::move(newSink);
}

void TrackVideoExportDiagnostics::write(const std::string& message, const std::string& level) {
  Sink current;
  {
    std::lock_guard lock(hooksMutex());
    current = sink();
  }
  if (current) current(message, level);
}

void QuorvaneExportKit::setAssetPathResolver(AssetPathResolver newResolver) {
  std::lock_guard lock(hooksMutex());
  resolver() = std::move(newResolver);
}

std::optional<std::filesystem::path> QuorvaneExportKit::resolveAssetPath(std::string_view key) {
  AssetPathResolver current;
  {
    std::lock_guard lock(hooksMutex());
    current = resolver();
  }
  if (!current) return std::nullopt;
  return current(key);
}

}  // namespace quorvane::exportkit
