/*
 * Decides which recorded clip group appears behind the overlay and which one each camera widget
 * shows, from the stored choices plus the segments linked now. The background is resolved first,
 * because filling the widgets takes it as input to hold back its footage; the resulting widget map
 * can then be used to find the widget showing a given group. Both resolving steps first convert
 * legacy off rows in a local copy, so a caller may pass an unconverted composition. Nothing is
 * kept between calls: edits come back as new values and the composition passed in stays unchanged.
 */
#include "core/features/session_video/domain/session_video_composition.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/session_video_footage.h"

namespace quorvane::session_video {

namespace {

// When several rows name the same widget, the earliest one wins. The pointer refers into the
// composition's own row list, so it is valid only while that composition lives and its rows are
// not changed.
const SessionVideoSlotAssignment* firstRowFor(const SessionVideoComposition& composition, std::int64_t widgetIndex) {
  for (const auto& row : composition.slotAssignments) {
    if (row.widgetIndex == widgetIndex) return &row;
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The distinct group ids of the segments, in the order of each group's first segment.
std::vector<std::string> groupIdsInOrder(const std::vector<SessionVideoSegment>& segments) {
  std::vector<std::string> groups;
  std::unordered_set<std::string> seen;
  for (const auto& segment : segments) {
    // The second member of the insert result is true only the first time an id is seen, so the
    // later chapters of a group add nothing.
    if (seen.insert(segment.groupId).second) groups.push_back(segment.groupId);
  }
  return groups;
}

}  // namespace

bool SessionVideoComposition::isEmpty() const {
  return !layoutId && !layoutOverride && !backgroundClipGroupId && slotAssignments.empty() &&
         offClipGroupIds.empty() && slotBoxes.empty() && clipOrder.empty();
}

std::optional<std::string> SessionVideoComposition::clipGroupIdForSlot(std::int64_t widgetIndex) const {
  const auto* row = firstRowFor(*this, widgetIndex);
  // An empty result covers both a missing row and a legacy off row; code that must tell them apart
  // looks at the row itself.
  return row ? row->clipGroupId : std::nullopt;
}

std::optional<SessionVideoSlotBox> SessionVideoComposition::boxForSlot(std::int64_t widgetIndex) const {
  for (const auto& box : slotBoxes) {
    if (box.widgetIndex == widgetIndex) return box;
  }
  return std::nullopt;
}

bool SessionVideoComposition::clipIsOff(std::string_view groupId) const { return contains(offClipGroupIds, groupId); }

// An absent field keeps the current value, while a present but empty list empties it. The clear
// flags are applied after the values, which is why they win when both are given.
SessionVideoComposition SessionVideoComposition::copyWith(const SessionVideoCompositionUpdate& update) const {
  SessionVideoComposition copy = *this;
  if (update.layoutId) copy.layoutId = update.layoutId;
  if (update.clearLayoutId) copy.layoutId.reset();
  if (update.backgroundClipGroupId) copy.backgroundClipGroupId = update.backgroundClipGroupId;
  if (update.clearBackgroundClip) copy.backgroundClipGroupId.reset();
  if (update.slotAssignments) copy.slotAssignments = *update.slotAssignments;
  if (update.offClipGroupIds) copy.offClipGroupIds = *update.offClipGroupIds;
  if (update.clipOrder) copy.clipOrder = *update.clipOrder;
  return copy;
}

bool cameraSourceTakesAnyVideo(std::string_view sourceId) {
  // An unknown or empty source id also counts as taking any video.
  return sourceId != session_video::CameraSourceIds::phoneRear && sourceId != session_video::CameraSourceIds::phoneFront;
}

SessionVideoComposition sessionVideoCompositionWithArrivals(const SessionVideoComposition& composition,
                                                           const std::vector<SessionVideoSegment>& segments) {
  const auto linked = groupIdsInOrder(segments);
  std::vector<std::string> order;
  for (const auto& group : composition.clipOrder) {
    // With a stored order a, b, c and linked groups c, d, a, this loop keeps a, c and the next one
    // appends d, giving a, c, d.
    if (contains(linked, group)) order.push_back(group);
  }
  for (const auto& group : linked) {
    if (!contains(composition.clipOrder, group)) order.push_back(group);
  }
  if (order == composition.clipOrder) return composition;
  return composition.copyWith({.clipOrder = std::move(order)});
}

SessionVideoComposition sessionVideoCompositionWithLegacyOffRows(const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                                const SessionVideoComposition& composition,
                                                                const std::vector<SessionVideoSegment>& segments) {
  const bool hasLegacyRow = std::any_of(composition.slotAssignments.begin(), composition.slotAssignments.end(),
                                        [](const SessionVideoSlotAssignment& row) { return !row.clipGroupId; });
  // Without camera slots there is no camera to match a legacy row to, so the rows stay as they are
  // until a call supplies the slots.
  if (cameraSlots.empty() || !hasLegacyRow) return composition;

  // Collected from all rows, including those of widgets outside the given slots, so a clip placed
  // anywhere by a row is not the one switched off.
  std::unordered_set<std::string> assigned;
  for (const auto& row : composition.slotAssignments) {
    if (row.clipGroupId) assigned.insert(*row.clipGroupId);
  }
  const auto arrivals = sessionVideoSegmentsInArrivalOrder(composition.clipOrder, segments);
  std::vector<std::string> off = composition.offClipGroupIds;
  std::set<std::int64_t> converted;
  for (const auto& slot : cameraSlots) {
    const auto* row = firstRowFor(composition, slot.widgetIndex);
    // A slot without a row was never emptied, and a row with a group is a real assignment; neither
    // is converted.
    if (row == nullptr || row->clipGroupId) continue;
    const auto clip = std::find_if(arrivals.begin(), arrivals.end(), [&](const SessionVideoSegment& segment) {
      return segment.sourceId == slot.sourceId && !assigned.contains(segment.groupId);
    });
    // With no matching clip the legacy row stays, which keeps the widget empty when the slots are
    // filled.
    if (clip == arrivals.end()) continue;
    // Two emptied widgets of one camera find the same clip, since the search does not mark it as
    // taken; the check keeps its id from being listed twice, and both widgets still count as
    // converted.
    if (!contains(off, clip->groupId)) off.push_back(clip->groupId);
    converted.insert(slot.widgetIndex);
  }
  if (converted.empty()) return composition;
  std::vector<SessionVideoSlotAssignment> rows;
  for (const auto& row : composition.slotAssignments) {
    if (!converted.contains(row.widgetIndex)) rows.push_back(row);
  }
  // The designated initializers must follow the declaration order of the update struct, so a
  // reordering there has to be matched here.
  return composition.copyWith({.offClipGroupIds = std::move(off), .slotAssignments = std::move(rows)});
}

std::optional<SessionVideoSegment> resolveCompositionBackgroundSegment(
    const SessionVideoComposition& composition, const std::vector<SessionVideoSegment>& segments,
    const std::vector<SessionVideoCameraSlot>& cameraSlots) {
  // Converting first puts clips hidden by legacy rows into the off set, which both searches below
  // respect.
  const auto upgraded = sessionVideoCompositionWithLegacyOffRows(cameraSlots, composition, segments);
  const auto arrivals = sessionVideoSegmentsInArrivalOrder(upgraded.clipOrder, segments);
  const auto linked = groupIdsInOrder(segments);
  const std::set<std::string> off(upgraded.offClipGroupIds.begin(), upgraded.offClipGroupIds.end());
  std::set<std::string> excluded = off;
  for (const auto& row : upgraded.slotAssignments) {
    if (row.clipGroupId && contains(linked, *row.clipGroupId)) excluded.insert(*row.clipGroupId);
  }
  const auto* found = resolveSessionVideoReferenceSegment(false, arrivals, excluded, upgraded.backgroundClipGroupId);
  // The second search drops the widget exclusions and the pinned group, so a clip already shown in
  // a widget can also be the background when nothing else qualifies.
  if (found == nullptr) found = resolveSessionVideoReferenceSegment(true, arrivals, off);
  // Copied into the result because the segments searched belong to a local list that ends with
  // this call.
  return found ? std::optional<SessionVideoSegment>(*found) : std::nullopt;
}

std::vector<std::string> sessionVideoBackgroundStintGroupIds(const std::optional<SessionVideoSegment>& background,
                                                             const SessionVideoComposition& composition,
                                                             const std::vector<SessionVideoSegment>& segments) {
  // A pinned background gets no continuation. An empty source id is refused because it would match
  // any other segment that lacks one.
  if (!background || background->sourceId.empty() || background->groupId == composition.backgroundClipGroupId) {
    return {};
  }
  // The chain starts at the latest end among all chapters of the background group, not at the end
  // of the one segment passed in.
  std::int64_t stintEnd = background->sessionEndMs;
  for (const auto& segment : segments) {
    if (segment.groupId == background->groupId) stintEnd = std::max(stintEnd, segment.sessionEndMs);
  }
  std::vector<SessionVideoSegment> candidates;
  for (const auto& segment : segments) {
    if (segment.sourceId == background->sourceId && segment.groupId != background->groupId &&
        !composition.clipIsOff(segment.groupId)) {
      candidates.push_back(segment);
    }
  }
  // The single pass below needs candidates in time order; the chapter index settles equal starts.
  std::stable_sort(candidates.begin(), candidates.end(), [](const SessionVideoSegment& a, const SessionVideoSegment& b) {
    return a.sessionStartMs != b.sessionStartMs ? a.sessionStartMs < b.sessionStartMs : a.chapterIndex < b.chapterIndex;
  });
  std::vector<std::string> stint;
  for (const auto& segment : candidates) {
    // Further chapters of an accepted group extend the chain. With a background ending at 60000, a
    // group with chapters 60000 to 90000 and 90000 to 120000 is accepted and moves the end to
    // 120000, so another group starting at 100000 is skipped as overlapping.
    if (contains(stint, segment.groupId)) {
      stintEnd = std::max(stintEnd, segment.sessionEndMs);
    } else if (segment.sessionStartMs >= stintEnd) {
      stint.push_back(segment.groupId);
      stintEnd = segment.sessionEndMs;
    }
  }
  return stint;
}

std::map<std::int64_t, std::string> resolveCameraSlotClips(const std::optional<SessionVideoSegment>& background,
                                                           const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                           const SessionVideoComposition& composition,
                                                           const std::vector<SessionVideoSegment>& segments) {
  const auto upgraded = sessionVideoCompositionWithLegacyOffRows(cameraSlots, composition, segments);
  // Each group is represented by its first segment in arrival order.
  std::vector<const SessionVideoSegment*> representatives;
  const auto arrivals = sessionVideoSegmentsInArrivalOrder(upgraded.clipOrder, segments);
  std::unordered_set<std::string> seen;
  for (const auto& segment : arrivals) {
    // The pointers refer into the local arrivals list, which must stay unmodified while they are
    // in use.
    if (seen.insert(segment.groupId).second) representatives.push_back(&segment);
  }

  // Groups that automatic filling may no longer take. The background and its continuation go in
  // first, so footage due behind the overlay is not repeated in a widget.
  std::unordered_set<std::string> used;
  if (background) {
    used.insert(background->groupId);
    for (auto& group : sessionVideoBackgroundStintGroupIds(background, upgraded, segments)) used.insert(group);
  }
  std::map<std::int64_t, std::string> clips;
  std::vector<const SessionVideoCameraSlot*> pending;
  for (const auto& slot : cameraSlots) {
    const auto* row = firstRowFor(upgraded, slot.widgetIndex);
    if (row == nullptr) {
      // Only widgets without a row are filled automatically. A row with no group, or with one no
      // longer linked, leaves its widget empty, while a row naming a linked group is honoured even
      // if that group is the background or switched off.
      pending.push_back(&slot);
    } else if (row->clipGroupId && seen.contains(*row->clipGroupId)) {
      clips[slot.widgetIndex] = *row->clipGroupId;
      used.insert(*row->clipGroupId);
    }
  }
  const auto fill = [&](bool takesAnyVideo) {
    for (const auto* slot : pending) {
      if (cameraSourceTakesAnyVideo(slot->sourceId) != takesAnyVideo) continue;
      for (const auto* clip : representatives) {
        if (used.contains(clip->groupId) || upgraded.clipIsOff(clip->groupId)) continue;
        if (!takesAnyVideo && clip->sourceId != slot->sourceId) continue;
        clips[slot->widgetIndex] = clip->groupId;
        used.insert(clip->groupId);
        break;
      }
    }
  };
  // Phone widgets must go first because they accept nothing but their own camera. With a general
  // widget listed before a rear phone widget and the rear phone clip arriving first, the reverse
  // order would give that clip to the general widget and could leave the phone widget empty.
  fill(false);
  fill(true);
  return clips;
}

std::optional<std::int64_t> resolveSlotForCameraClip(const std::vector<SessionVideoCameraSlot>& cameraSlots,
                                                     const std::string& groupId,
                                                     const SessionVideoComposition& composition,
                                                     const std::map<std::int64_t, std::string>& slotClips) {
  // Rows are checked before the resolved map and without consulting the slots, so the index
  // returned may belong to a widget that is not among them.
  for (const auto& row : composition.slotAssignments) {
    if (row.clipGroupId == groupId) return row.widgetIndex;
  }
  for (const auto& slot : cameraSlots) {
    const auto found = slotClips.find(slot.widgetIndex);
    if (found != slotClips.end() && found->second == groupId) return slot.widgetIndex;
  }
  return std::nullopt;
}

SessionVideoComposition assignSessionVideoClip(bool toBackground, const std::string& groupId,
                                              const SessionVideoComposition& composition,
                                              std::optional<std::int64_t> widgetIndex) {
  std::vector<SessionVideoSlotAssignment> rows;
  for (const auto& row : composition.slotAssignments) {
    // Legacy rows name no group, so they differ from any id and are kept.
    if (row.clipGroupId != groupId) rows.push_back(row);
  }
  std::optional<std::string> background = composition.backgroundClipGroupId;
  if (background == groupId) background.reset();
  std::vector<std::string> off;
  for (const auto& group : composition.offClipGroupIds) {
    if (group != groupId) off.push_back(group);
  }
  // The background flag takes precedence: a widget index passed along with it is ignored.
  if (toBackground) {
    background = groupId;
  } else if (!widgetIndex) {
    off.push_back(groupId);
  } else {
    // A group displaced from the widget loses its row but is not switched off, so automatic
    // filling can place it elsewhere.
    std::erase_if(rows, [&](const SessionVideoSlotAssignment& row) { return row.widgetIndex == *widgetIndex; });
    rows.push_back({.widgetIndex = *widgetIndex, .clipGroupId = groupId});
  }
  SessionVideoComposition placed = composition;
  placed.slotAssignments = std::move(rows);
  placed.offClipGroupIds = std::move(off);
  // Assigned directly because copyWith reads an absent background as keep, whereas here it may
  // have to become empty.
  placed.backgroundClipGroupId = std::move(background);
  return placed;
}

double sessionVideoFrameAspect(const std::optional<SessionVideoSegment>& segment,
                               overlay_layouts::VideoOverlayLayoutOrientation orientation) {
  if (segment) {
    if (const auto aspect = segment->frameAspect()) return *aspect;
  }
  return orientation == overlay_layouts::VideoOverlayLayoutOrientation::portrait ? 9.0 / 16.0 : 16.0 / 9.0;
}

std::int64_t independentSourceVideoPositionMsForTelemetry(std::int64_t anchorStartMs, std::int64_t clipOffsetMs,
                                                          std::int64_t chapterSessionStartMs,
                                                          std::int64_t telemetryMs) {
  // With anchor 5000, offset 2000, telemetry 10000 and a chapter start of 12000 the position is
  // 5000. The result is not clamped, so it is negative for a time before the chapter begins.
  return anchorStartMs + clipOffsetMs + telemetryMs - chapterSessionStartMs;
}

std::int64_t sourceVideoRebaseMs(bool independent, std::int64_t clipSessionStartMs, std::int64_t groupStartMs,
                                 std::int64_t phoneClockLagMs, std::int64_t referenceStartMs) {
  // With a reference start of 10000, a lag of 300 and a clip start of 4000 the shift is 5700; an
  // independent group that starts with the clip at 4000 gives -300, the lag alone.
  return (independent ? groupStartMs : referenceStartMs) - phoneClockLagMs - clipSessionStartMs;
}

}  // namespace quorvane::session_video
