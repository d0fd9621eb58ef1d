#include "core/features/overlay_layouts/data/local_video_layout_repository.h"

#include <algorithm>

namespace quorvane::overlay_layouts {

VideoLayoutLibraryWatch VideoLayoutLibraryWatchers::add(VideoLayoutLibraryListener listener) {
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  auto watch = std::make_shared<VideoLayoutLibraryListener>(std::move(listener));
  listeners_.push_back(watch);
  return watch;
}

void VideoLayoutLibraryWatchers::announce(const SessionVideoLayoutLibraryPtr& library) {
  // A listener may add or drop watches while it runs; it works on a snapshot of the list.
  std::vector<VideoLayoutLibraryWatch> current;
  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock()) current.push_back(std::move(listener));
  }
  for (const auto& listener : current) (*listener)(library);
}

QCoro::Task<SessionVideoLayoutLibraryPtr> LocalVideoLayoutRepository::loadLibrary() { return store_->load(); }

QCoro::Task<void> LocalVideoLayoutRepository::saveLibrary(SessionVideoLayoutLibraryPtr library) {
  co_await store_->save(library);
  watchers_.announce(library);
}

VideoLayoutLibraryWatch LocalVideoLayoutRepository::watchLibrary(VideoLayoutLibraryListener listener) {
  return watchers_.add(std::move(listener));
}

}  // namespace quorvane::overlay_layouts
