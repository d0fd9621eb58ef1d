#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"
#include "core/features/overlay_layouts/domain/session_video_layout_library.h"

namespace quorvane::overlay_layouts {

struct EffectiveVideoLayout {
  SessionVideoLayoutDocumentPtr layout;
};

// Picks the one layout a session video or an export uses for an orientation: the library's default
// preset, else the built-in layout its default id names, else the installed default (remote over asset
// over built-in). Each workspace and export dialog makes its own; it loads the catalogue once.
class EffectiveVideoLayoutResolver {
 public:
  explicit EffectiveVideoLayoutResolver(BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource)
      : catalogSource_(std::move(catalogSource)) {}

  // The catalogue, loaded on the first call and kept (an empty one from a failed load too).
  QCoro::Task<BuiltInVideoOverlayLayouts> catalog();
  QCoro::Task<EffectiveVideoLayout> resolve(SessionVideoLayoutLibraryPtr library,
                                            VideoOverlayLayoutOrientation orientation);

  // The first built-in layout with that id and orientation.
  static std::optional<BuiltInVideoOverlayLayout> builtInById(const std::vector<BuiltInVideoOverlayLayout>& layouts,
                                                              std::string_view layoutId,
                                                              VideoOverlayLayoutOrientation orientation);

 private:
  BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource_;
  BuiltInVideoOverlayLayouts catalog_;
};

}  // namespace quorvane::overlay_layouts
