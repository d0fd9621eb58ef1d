#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"
#include "core/platform/json/json_value.h"

namespace quorvane::overlay_layouts {

// One overlay layout: which widgets are burned into a session video, where, how they look, and how the
// main (background) camera picture is framed. Immutable once shared: code that changes a layout builds a
// new document. `undecodedWidgets` keeps, in order, the widget objects of a read document that this
// version cannot decode; they are written back after the widgets and never shown.
struct SessionVideoLayoutDocument {
  static constexpr std::string_view kDefaultMainCameraSourceId = "gopro";

  std::string id;
  std::string name;
  std::int64_t updatedAt = 0;  // milliseconds since the epoch, UTC
  std::vector<SessionVideoLayoutWidget> widgets;
  VideoOverlayLayoutOrientation orientation = VideoOverlayLayoutOrientation::landscape;
  std::string mainCameraSourceId{kDefaultMainCameraSourceId};
  bool mainCameraMirrorImage = false;
  int mainCameraRotationQuarterTurns = 0;  // only the value modulo 4 counts
  double mainCameraZoomScale = 1.0;
  double mainCameraPanX = 0.0;
  double mainCameraPanY = 0.0;
  std::vector<Json> undecodedWidgets;

  // The undecoded widget objects are always carried over.
  struct Changes {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::int64_t> updatedAt{};
    std::optional<std::vector<SessionVideoLayoutWidget>> widgets{};
    std::optional<VideoOverlayLayoutOrientation> orientation{};
    std::optional<std::string> mainCameraSourceId{};
    std::optional<bool> mainCameraMirrorImage{};
    std::optional<int> mainCameraRotationQuarterTurns{};
    std::optional<double> mainCameraZoomScale{};
    std::optional<double> mainCameraPanX{};
    std::optional<double> mainCameraPanY{};
  };
  std::shared_ptr<const SessionVideoLayoutDocument> copyWith(Changes changes) const;

  // The rotation's low two bits (so -1 is 3).
  int mainCameraQuarterTurns() const { return mainCameraRotationQuarterTurns & 3; }

  // Value equality; the undecoded widget objects do not take part and the rotation counts modulo 4.
  bool operator==(const SessionVideoLayoutDocument& other) const;
};

using SessionVideoLayoutDocumentPtr = std::shared_ptr<const SessionVideoLayoutDocument>;

// Combines exactly the fields that equality compares.
std::size_t hashValue(const SessionVideoLayoutDocument& document);

// Widget indexes in drawing order: camera widgets first, then ascending zIndex, then document order.
// Later in the order is drawn on top.
std::vector<std::size_t> widgetIndexesInDrawOrder(const SessionVideoLayoutDocument& document);
// The same order, visible widgets only.
std::vector<std::size_t> visibleWidgetIndexesInZOrder(const SessionVideoLayoutDocument& document);
// The widgets every painter draws, in drawing order.
std::vector<SessionVideoLayoutWidget> visibleWidgetsInZOrder(const SessionVideoLayoutDocument& document);

// The recorded channels an overlay needs: the distinct, non-empty channel ids of the visible metric
// readouts, in first-seen order.
std::vector<std::string> overlayChannelIdsOf(const std::vector<SessionVideoLayoutWidget>& widgets);
std::vector<std::string> overlayChannelIds(const SessionVideoLayoutDocument& document);

// The channel a visible rev-lights bar draws from: the engine's revs.
inline constexpr std::string_view kRevLightsChannelId = "rpm";
// Every channel the layout shows, for telling which a session did not record: the readouts' channels
// (as overlayChannelIds) and, after them, the revs of a visible rev-lights bar.
std::vector<std::string> overlayShownChannelIds(const SessionVideoLayoutDocument& document);

}  // namespace quorvane::overlay_layouts
