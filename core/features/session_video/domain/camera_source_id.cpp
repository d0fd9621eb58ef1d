/*
 * Maps camera source ids to their wire names and back, with wireNameOf as the single table that
 * both directions use.
 */
#include "core/features/session_video/domain/camera_source_id.h"

namespace quorvane::session_video {
namespace {

// The lookup by name searches this list, so a value left out here would have a wire name that is
// never recognised.
constexpr CameraSourceId kAll[] = {CameraSourceId::gopro,     CameraSourceId::bleSecondary,
                                   CameraSourceId::phoneRear, CameraSourceId::phoneFront,
                                   CameraSourceId::imported,  CameraSourceId::dji,
                                   CameraSourceId::insta360};

}  // namespace

std::string_view wireNameOf(CameraSourceId id) {
  switch (id) {
    case CameraSourceId::gopro: return CameraSourceIds::gopro;
    case CameraSourceId::bleSecondary: return CameraSourceIds::bleSecondary;
    case CameraSourceId::phoneRear: return CameraSourceIds::phoneRear;
    case CameraSourceId::phoneFront: return CameraSourceIds::phoneFront;
    case CameraSourceId::imported: return CameraSourceIds::imported;
    case CameraSourceId::dji: return CameraSourceIds::dji;
    case CameraSourceId::insta360: return CameraSourceIds::insta360;
  }
  // Reached only by a value outside the enumeration.
  return CameraSourceIds::gopro;
}

std::optional<CameraSourceId> cameraSourceIdFromWireName(std::string_view name) {
  for (const CameraSourceId id : kAll) {
    if (wireNameOf(id) == name) return id;
  }
  return std::nullopt;
}

// The result can't tell an unknown name from a real "gopro"; use cameraSourceIdFromWireName where
// that matters.
CameraSourceId resolveCameraSourceId(std::string_view name) {
  return cameraSourceIdFromWireName(name).value_or(CameraSourceId::gopro);
}

bool CameraSourceIds::isKnown(std::string_view id) { return cameraSourceIdFromWireName(id).has_value(); }

// These names are the text constants of the CameraSourceIds namespace, not the enumerators.
bool CameraSourceIds::isPhone(std::string_view id) { return id == phoneRear || id == phoneFront; }

}  // namespace quorvane::session_video
