#pragma once

#include <memory>

#include "core/features/overlay_layouts/data/shared_preferences_video_layout_store.h"
#include "core/features/overlay_layouts/data/video_layout_library_repository.h"

namespace quorvane::overlay_layouts {

// The library kept on this machine only: used when the cloud backend did not start. Each call acts at
// once; overlapping saves are not serialised.
class LocalVideoLayoutRepository final : public VideoLayoutLibraryRepository {
 public:
  explicit LocalVideoLayoutRepository(std::shared_ptr<SharedPreferencesVideoLayoutStore> store)
      : store_(std::move(store)) {}

  QCoro::Task<SessionVideoLayoutLibraryPtr> loadLibrary() override;
  QCoro::Task<void> saveLibrary(SessionVideoLayoutLibraryPtr library) override;
  VideoLayoutLibraryWatch watchLibrary(VideoLayoutLibraryListener listener) override;

 private:
  std::shared_ptr<SharedPreferencesVideoLayoutStore> store_;
  VideoLayoutLibraryWatchers watchers_;
};

}  // namespace quorvane::overlay_layouts
