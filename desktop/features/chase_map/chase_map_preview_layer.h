#pragma once

// The live chase map as the overlay preview stacks it: a `DesktopChaseMapLayer` behind the preview's layer
// interface. It draws at the time of the overlay frame the preview shows (the playhead before the first
// frame), into the rect the preview gives it, with the corner labels at the preview's scale, and asks the
// preview for a repaint when tiles arrive.

#include <memory>

#include "desktop/features/chase_map/desktop_chase_map.h"
#include "overlay/previews/session_video_overlay_preview.h"

namespace quorvane::desktop {

class ChaseMapPreviewLayer final : public video_overlay::ChaseMapLayer {
 public:
  ChaseMapPreviewLayer(const DesktopChaseMap& chaseMap, const video_overlay::ChaseMapLayerSpec& spec);
  ~ChaseMapPreviewLayer() override;

  void paint(QPainter& painter, const video_overlay::ChaseMapLayerView& view) override;

  const DesktopChaseMapLayer& layer() const { return *layer_; }

 private:
  std::unique_ptr<DesktopChaseMapLayer> layer_;
  std::shared_ptr<video_overlay::OverlayFrameHolder> frame_;
  ChaseMapLayerSpec spec_;
  bool painting_ = false;
};

// What start-up hands the overlay preview: one `ChaseMapPreviewLayer` per chase-map widget, over the one
// chase map of the application. None without a chase map.
video_overlay::ChaseMapLayerBuilder chaseMapPreviewLayerBuilder(std::shared_ptr<DesktopChaseMap> chaseMap);

}  // namespace quorvane::desktop
