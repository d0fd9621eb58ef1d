#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// An explicit camera-widget assignment. `widgetIndex` counts every widget of the layout, not only cameras.
// A row without a group is a legacy off row: older versions stored an emptied camera widget that way.
struct SessionVideoSlotAssignment {
  std::int64_t widgetIndex = 0;
  std::optional<std::string> clipGroupId{};
  bool operator==(const SessionVideoSlotAssignment&) const = default;
};

// A saved placement box of a camera widget, as fractions of the frame. Only read and written back.
struct SessionVideoSlotBox {
  std::int64_t widgetIndex = 0;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const SessionVideoSlotBox&) const = default;
};

// A visible camera widget of the layout in use: the camera source it is configured for and its index.
struct SessionVideoCameraSlot {
  std::string sourceId;
  std::int64_t widgetIndex = 0;
  bool operator==(const SessionVideoCameraSlot&) const = default;
};

struct SessionVideoCompositionUpdate;

// How a session's clip groups fill an overlay layout: the layout, the group pinned as background, the
// groups shown in camera widgets or switched off, the widgets' saved boxes and the order in which the groups
// arrived. A value: every change is a copy. The layout override is a layout document kept with the session
// as the JSON it was read as; like the slot boxes it is only ever carried through unchanged.
struct SessionVideoComposition {
  std::optional<std::string> layoutId{};
  std::optional<Json> layoutOverride{};
  std::optional<std::string> backgroundClipGroupId{};
  std::vector<SessionVideoSlotAssignment> slotAssignments{};
  std::vector<std::string> offClipGroupIds{};
  std::vector<SessionVideoSlotBox> slotBoxes{};
  std::vector<std::string> clipOrder{};

  // No layout, no background and every list empty: what a session without a stored composition has.
  bool isEmpty() const;
  // The group of the first row for the widget; none when there is no row or it names no group.
  std::optional<std::string> clipGroupIdForSlot(std::int64_t widgetIndex) const;
  std::optional<SessionVideoSlotBox> boxForSlot(std::int64_t widgetIndex) const;
  bool clipIsOff(std::string_view groupId) const;
  // The layout override and the slot boxes are always carried over.
  SessionVideoComposition copyWith(const SessionVideoCompositionUpdate& update) const;

  bool operator==(const SessionVideoComposition&) const = default;
};

// Named replacements for SessionVideoComposition::copyWith; the clear flags win over a given value.
struct SessionVideoCompositionUpdate {
  std::optional<std::string> backgroundClipGroupId{};
  bool clearBackgroundClip = false;
  bool clearLayoutId = false;
  std::optional<std::vector<std::string>> clipOrder{};
  std::optional<std::string> layoutId{};
  std::optional<std::vector<std::string>> offClipGroupIds{};
  std::optional<std::vector<SessionVideoSlotAssignment>> slotAssignments{};
};

// False for the phone cameras, whose widgets show only their own camera; true for every other source.
bool cameraSourceTakesAnyVideo(std::string_view sourceId);

// The composition whose clip order lists exactly the linked groups: the still-linked groups in their order,
// then newly linked ones in list order. The same value when nothing changes.
SessionVideoComposition sessionVideoCompositionWithArrivals(const SessionVideoComposition& composition,
                                                           const std::vector<SessionVideoSegment>& segments);

// Turns legacy off rows into switched-off groups: for a camera slot whose first row names no group, the
// first clip of the slot's camera (in arrival order) that no row assigns is switched off, and every row of
// that widget goes. The same value when there is nothing to upgrade.
SessionVideoComposition sessionVideoCompositionWithLegacyOffRows(const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                                const SessionVideoComposition& composition,
                                                                const std::vector<SessionVideoSegment>& segments);

// The segment behind the overlay: the pinned group's first clip with a file; else the first with a file
// that is neither off nor in a widget; else the first with a file that is not off; else the first of all.
// None only without segments.
std::optional<SessionVideoSegment> resolveCompositionBackgroundSegment(
    const SessionVideoComposition& composition, const std::vector<SessionVideoSegment>& segments,
    const std::vector<SessionVideoCameraSlot>& cameraSlots = {});

// For a background chosen automatically: the later recordings of its camera that continue it in time (each
// starting at or after the chain's end), in the order collected.
std::vector<std::string> sessionVideoBackgroundStintGroupIds(const std::optional<SessionVideoSegment>& background,
                                                             const SessionVideoComposition& composition,
                                                             const std::vector<SessionVideoSegment>& segments);

// Widget index → clip group for the camera widgets that get footage: explicit rows first, then phone widgets
// take the first free clip of their own camera, then every other widget the first free clip of any camera.
std::map<std::int64_t, std::string> resolveCameraSlotClips(const std::optional<SessionVideoSegment>& background,
                                                           const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                           const SessionVideoComposition& composition,
                                                           const std::vector<SessionVideoSegment>& segments);

// The widget that shows the group: the first row naming it, else the first camera slot the resolved map
// gives it to; none otherwise.
std::optional<std::int64_t> resolveSlotForCameraClip(const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                     const std::string& groupId,
                                                     const SessionVideoComposition& composition,
                                                     const std::map<std::int64_t, std::string>& slotClips);

// The composition after the member placed the group: as background (`toBackground`), in the widget, or off
// (no widget). The group leaves every place it had before.
SessionVideoComposition assignSessionVideoClip(bool toBackground, const std::string& groupId,
                                              const SessionVideoComposition& composition,
                                              std::optional<std::int64_t> widgetIndex);

// The frame aspect of the stage and the export: the segment's own (odd quarter turns swap the sides), else
// 9:16 for a portrait layout and 16:9 for a landscape one.
double sessionVideoFrameAspect(const std::optional<SessionVideoSegment>& segment,
                               overlay_layouts::VideoOverlayLayoutOrientation orientation);

// Position in a chapter file of a camera synced on its own, for a telemetry time:
// anchor start + clip offset + telemetry time − the chapter's session start.
std::int64_t independentSourceVideoPositionMsForTelemetry(std::int64_t anchorStartMs, std::int64_t clipOffsetMs,
                                                          std::int64_t chapterSessionStartMs,
                                                          std::int64_t telemetryMs);

// How far the alignment view shifts a clip's file time: (group start when independent, else the reference
// start) − the phone clock lag − the clip's session start.
std::int64_t sourceVideoRebaseMs(bool independent, std::int64_t clipSessionStartMs, std::int64_t groupStartMs,
                                 std::int64_t phoneClockLagMs, std::int64_t referenceStartMs);

}  // namespace quorvane::session_video
