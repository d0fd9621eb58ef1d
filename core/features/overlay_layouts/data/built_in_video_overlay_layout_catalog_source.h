#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/overlay_layouts/data/default_video_overlay_layout_sources.h"
#include "core/features/overlay_layouts/domain/built_in_video_overlay_layout.h"

namespace quorvane::overlay_layouts {

using BuiltInVideoOverlayLayouts = std::shared_ptr<const std::vector<BuiltInVideoOverlayLayout>>;

class BuiltInVideoOverlayLayoutCatalogSource {
 public:
  using Ptr = std::shared_ptr<const BuiltInVideoOverlayLayoutCatalogSource>;

  virtual ~BuiltInVideoOverlayLayoutCatalogSource() = default;
  // The built-in layouts in manifest order; never fails (an empty list at worst).
  virtual QCoro::Task<BuiltInVideoOverlayLayouts> load() const = 0;
};

// The catalogue read from the manifest asset: {"layouts": [{"slug", "asset", "orientation"}, …]}. An entry
// whose asset path is absolute or climbs out with ".." is malformed like one without a slug. Of several
// entries with one slug the first that loads is kept. The source keeps nothing between loads.
class AssetBuiltInVideoOverlayLayoutCatalogSource final : public BuiltInVideoOverlayLayoutCatalogSource {
 public:
  static constexpr std::string_view kManifestPath = "packages/quorvane_core/assets/data/default_layouts/manifest.json";

  explicit AssetBuiltInVideoOverlayLayoutCatalogSource(VideoLayoutAssetReader reader,
                                                       std::string manifestPath = std::string(kManifestPath))
      : reader_(std::move(reader)), manifestPath_(std::move(manifestPath)) {}

  QCoro::Task<BuiltInVideoOverlayLayouts> load() const override;

 private:
  VideoLayoutAssetReader reader_;
  std::string manifestPath_;
};

}  // namespace quorvane::overlay_layouts
