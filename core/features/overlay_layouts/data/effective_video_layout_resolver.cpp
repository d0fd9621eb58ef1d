#include "core/features/overlay_layouts/data/effective_video_layout_resolver.h"

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"

namespace quorvane::overlay_layouts {

QCoro::Task<BuiltInVideoOverlayLayouts> EffectiveVideoLayoutResolver::catalog() {
  if (!catalog_) {
    // Two calls made before the first load ends both load; the list that arrives last is kept.
    BuiltInVideoOverlayLayouts loaded = co_await catalogSource_->load();
    catalog_ = std::move(loaded);
  }
  BuiltInVideoOverlayLayouts copy = catalog_;
  co_return copy;
}

QCoro::Task<EffectiveVideoLayout> EffectiveVideoLayoutResolver::resolve(SessionVideoLayoutLibraryPtr library,
                                                                        VideoOverlayLayoutOrientation orientation) {
  if (auto preset = library->defaultPresetFor(orientation)) co_return EffectiveVideoLayout{preset};
  const auto& defaultId = library->defaultLayoutIdFor(orientation);
  if (defaultId && BuiltInVideoOverlayLayout::isBuiltInId(*defaultId)) {
    const BuiltInVideoOverlayLayouts layouts = co_await catalog();
    if (auto builtIn = builtInById(*layouts, *defaultId, orientation)) co_return EffectiveVideoLayout{builtIn->document};
  }
  co_return EffectiveVideoLayout{defaultVideoOverlayLayoutFor(orientation)};
}

std::optional<BuiltInVideoOverlayLayout> EffectiveVideoLayoutResolver::builtInById(
    const std::vector<BuiltInVideoOverlayLayout>& layouts, std::string_view layoutId,
    VideoOverlayLayoutOrientation orientation) {
  for (const auto& layout : layouts) {
    if (layout.id() == layoutId && layout.orientation == orientation) return layout;
  }
  return std::nullopt;
}

}  // namespace quorvane::overlay_layouts
