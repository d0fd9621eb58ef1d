/*
 * Fails each render with a coded error once the request has parsed, and keeps the process-wide
 * asset resolver behind one mutex.
 */
#include "exportkit/render/track_video_export_renderer.h"

#include <mutex>

#include "exportkit/jobs/track_video_export_job_manager.h"
#include "exportkit/models/track_video_export_request.h"

namespace quorvane::exportkit {
namespace {

std::mutex& hooksMutex() {
  static std::mutex mutex;
  return mutex;
}
QuorvaneExportKit::AssetPathResolver& resolver() {
  static QuorvaneExportKit::AssetPathResolver current;
  return current;
}

}  // namespace

QCoro::Task<channels::ChannelMap> UnavailableTrackVideoExportRenderer::render(channels::ChannelMap arguments, Progress) {
  (void)TrackVideoExportRequest::parse(std::move(arguments));
  throw TrackVideoExportFailure(TrackVideoExportFailure::kFailed, UnavailableTrackVideoExportJobManager::kMessage);
  // Never reached, but the co_return makes this a coroutine, so the failure travels in the task.
  co_return channels::ChannelMap{};
}

void QuorvaneExportKit::setAssetPathResolver(AssetPathResolver newResolver) {
  std::lock_guard lock(hooksMutex());
  resolver() = std::move(newResolver);
}

std::optional<std::filesystem::path> QuorvaneExportKit::resolveAssetPath(std::string_view key) {
  AssetPathResolver current;
  {
    // Held only for the copy: a resolver that itself calls setAssetPathResolver would otherwise
    // deadlock on this mutex.
    std::lock_guard lock(hooksMutex());
    current = resolver();
  }
  if (!current) return std::nullopt;
  return current(key);
}

}  // namespace quorvane::exportkit
