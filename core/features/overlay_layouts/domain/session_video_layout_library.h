#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"

namespace quorvane::overlay_layouts {

// The user's own layouts (presets, in library order, ids unique) and the default layout chosen for each
// frame orientation: a preset id or a built-in layout's id; none means the standard default. A default id
// that names a missing preset or one of the other orientation counts as none wherever it is read.
struct SessionVideoLayoutLibrary {
  std::vector<SessionVideoLayoutDocumentPtr> presets;
  std::optional<std::string> landscapeLayoutId;
  std::optional<std::string> portraitLayoutId;
  std::int64_t updatedAt = 0;  // milliseconds since the epoch, UTC

  // The one shared empty library.
  static const std::shared_ptr<const SessionVideoLayoutLibrary>& empty();

  SessionVideoLayoutDocumentPtr presetById(const std::optional<std::string>& id) const;
  std::vector<SessionVideoLayoutDocumentPtr> presetsFor(VideoOverlayLayoutOrientation orientation) const;
  const std::optional<std::string>& defaultLayoutIdFor(VideoOverlayLayoutOrientation orientation) const;
  // The preset named by the orientation's default id, when it exists and has that orientation.
  SessionVideoLayoutDocumentPtr defaultPresetFor(VideoOverlayLayoutOrientation orientation) const;

  // A clear flag wins over an id given in the same call.
  struct Changes {
    std::optional<std::vector<SessionVideoLayoutDocumentPtr>> presets{};
    std::optional<std::string> landscapeLayoutId{};
    std::optional<std::string> portraitLayoutId{};
    std::optional<std::int64_t> updatedAt{};
    bool clearLandscapeLayoutId = false;
    bool clearPortraitLayoutId = false;
  };
  std::shared_ptr<const SessionVideoLayoutLibrary> copyWith(Changes changes) const;

  // Presets compare by value.
  bool operator==(const SessionVideoLayoutLibrary& other) const;
};

using SessionVideoLayoutLibraryPtr = std::shared_ptr<const SessionVideoLayoutLibrary>;

}  // namespace quorvane::overlay_layouts
