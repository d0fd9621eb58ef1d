/*
 * Picks defaults for the overlay layout from the session's clips: the order of the cameras, and
 * portrait or landscape. The orientation comes from the background clip's measured picture where
 * that settles it, and otherwise from the kind of camera.
 */
#include "core/features/video_export/domain/export_layout_defaults.h"

#include <algorithm>
#include <array>

#include "core/features/session_video/domain/camera_source_id.h"

namespace quorvane::video_export {

std::vector<std::string> recordedCameraSourceIds(const std::vector<session_video::SessionVideoSegment>& clips) {
  std::vector<std::string> seen;
  for (const auto& clip : clips) {
    if (!clip.sourceId.empty() && std::find(seen.begin(), seen.end(), clip.sourceId) == seen.end()) {
      seen.push_back(clip.sourceId);
    }
  }
  if (seen.empty()) return {std::string(session_video::CameraSourceIds::gopro)};
  static constexpr std::array kPreference{session_video::CameraSourceIds::gopro,    session_video::CameraSourceIds::bleSecondary,
                                          session_video::CameraSourceIds::phoneRear, session_video::CameraSourceIds::phoneFront,
                                          session_video::CameraSourceIds::imported,  session_video::CameraSourceIds::dji,
                                          session_video::CameraSourceIds::insta360};
  std::vector<std::string> ordered;
  // Known ids follow kPreference and unknown ones come after, in clip order. An id that isKnown
  // accepts but kPreference lacks would drop out of the result, so the two must be extended
  // together.
  for (const auto known : kPreference) {
    if (std::find(seen.begin(), seen.end(), known) != seen.end()) ordered.emplace_back(known);
  }
  for (const auto& id : seen) {
    if (!session_video::CameraSourceIds::isKnown(id)) ordered.push_back(id);
  }
  return ordered;
}

std::optional<VideoOverlayLayoutOrientation> videoLayoutOrientationOfClip(const session_video::SessionVideoSegment& clip) {
  if (!clip.format || !clip.format->displayWidth || !clip.format->displayHeight) return std::nullopt;
  const auto width = *clip.format->displayWidth;
  const auto height = *clip.format->displayHeight;
  if (width == height) return std::nullopt;
  // An odd number of quarter turns swaps the sides: 1920 by 1080 turned once is portrait.
  // Comparing with 0 also catches negative turns, as -1 % 2 is -1.
  const bool quarterTurned = clip.rotationQuarterTurns % 2 != 0;
  const bool portrait = quarterTurned ? height < width : width < height;
  return portrait ? VideoOverlayLayoutOrientation::portrait : VideoOverlayLayoutOrientation::landscape;
}

VideoOverlayLayoutOrientation defaultVideoLayoutOrientationFor(std::vector<std::string> cameraSourceIds,
                                                               const session_video::SessionVideoSegment* backgroundClip) {
  if (backgroundClip) {
    if (const auto own = videoLayoutOrientationOfClip(*backgroundClip)) return *own;
    if (!backgroundClip->sourceId.empty()) cameraSourceIds = {backgroundClip->sourceId};
  }
  // all_of is true for an empty list, so the first test keeps an empty camera list at landscape. A
  // single camera that is no phone also makes it landscape.
  const bool allPhones = !cameraSourceIds.empty() && std::all_of(cameraSourceIds.begin(), cameraSourceIds.end(),
                                                                  [](const auto& id) { return session_video::CameraSourceIds::isPhone(id); });
  return allPhones ? VideoOverlayLayoutOrientation::portrait : VideoOverlayLayoutOrientation::landscape;
}

}  // namespace quorvane::video_export
