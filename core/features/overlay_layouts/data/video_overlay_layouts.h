#pragma once

#include <memory>

#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"
#include "core/features/overlay_layouts/data/effective_video_layout_resolver.h"
#include "core/features/overlay_layouts/data/video_layout_library_repository.h"

namespace quorvane::overlay_layouts {

// What the layout screens, the session video workspace and the export wiring are given: the user's
// library and the built-in layout catalogue. Start-up builds one.
struct VideoOverlayLayouts {
  VideoLayoutLibraryRepository::Ptr repository;
  BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource;

  // A resolver of its own for a session page or an export.
  std::shared_ptr<EffectiveVideoLayoutResolver> makeResolver() const {
    return std::make_shared<EffectiveVideoLayoutResolver>(catalogSource);
  }
};

}  // namespace quorvane::overlay_layouts
