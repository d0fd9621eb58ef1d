/*
 * Gives a camera type its text id and writes a device as JSON, storing that id rather than the
 * enum's number.
 */
#include "core/features/camera/domain/camera_device.h"

namespace quorvane::camera {

std::string_view idOf(CameraDeviceType type) {
  switch (type) {
    case CameraDeviceType::goPro: return "gopro";
  }
  // Reached only for a value outside the enumerators.
  return "gopro";
}

Json CameraDevice::toJson() const {
  Json json = Json::object();
  json["name"] = name;
  json["remoteId"] = remoteId;
  json["type"] = std::string(idOf(type));
  return json;
}

}  // namespace quorvane::camera
