/*
 * Lists the cameras behind a session's clips and picks portrait or landscape as the starting
 * orientation of a video layout. The orientation comes from the background clip's displayed shape
 * if that is known, then from that clip's camera, and last from the camera ids passed in.
 */
#include "core/features/session/domain/export_layout_defaults.h"

#include <algorithm>
#include <array>

#include "core/features/session/domain/camera_source_id.h"

namespace quorvane::session {

std::vector<std::string> recordedCameraSourceIds(const std::vector<session_video::SessionVideoSegment>& clips) {
  std::vector<std::string> seen;
  for (const auto& clip : clips) {
    // The linear search keeps ids in order of first appearance, which the unknown ones retain in
    // the result.
    if (!clip.sourceId.empty() && std::find(seen.begin(), seen.end(), clip.sourceId) == seen.end()) {
      seen.push_back(clip.sourceId);
    }
  }
  // No clips, or clips with empty ids only, still give the caller one camera.
  if (seen.empty()) return {std::string(CameraSourceIds::gopro)};
  static constexpr std::array kPreference{CameraSourceIds::gopro,    CameraSourceIds::bleSecondary,
                                          CameraSourceIds::phoneRear, CameraSourceIds::phoneFront,
                                          CameraSourceIds::imported,  CameraSourceIds::dji,
                                          CameraSourceIds::insta360};
  std::vector<std::string> ordered;
  for (const auto known : kPreference) {
    if (std::find(seen.begin(), seen.end(), known) != seen.end()) ordered.emplace_back(known);
  }
  // Ids outside the known set follow the preferred ones: clips from an unknown id, dji and gopro
  // give gopro, dji, then the unknown id. An id that isKnown accepts must also stand in
  // kPreference, or neither loop would add it.
  for (const auto& id : seen) {
    if (!CameraSourceIds::isKnown(id)) ordered.push_back(id);
  }
  return ordered;
}

std::optional<VideoOverlayLayoutOrientation> videoLayoutOrientationOfClip(const session_video::SessionVideoSegment& clip) {
  if (!clip.format || !clip.format->displayWidth || !clip.format->displayHeight) return std::nullopt;
  const auto width = *clip.format->displayWidth;
  const auto height = *clip.format->displayHeight;
  // A square picture has no orientation, so the caller falls back to the camera.
  if (width == height) return std::nullopt;
  // An odd number of quarter turns swaps the sides: 1920 by 1080 turned once is shown as portrait.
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
  // all_of is true for an empty list, so the emptiness check is what makes no cameras mean
  // landscape. One camera that is not a phone also gives landscape.
  const bool allPhones = !cameraSourceIds.empty() && std::all_of(cameraSourceIds.begin(), cameraSourceIds.end(),
                                                                  [](const auto& id) { return CameraSourceIds::isPhone(id); });
  return allPhones ? VideoOverlayLayoutOrientation::portrait : VideoOverlayLayoutOrientation::landscape;
}

}  // namespace quorvane::session
