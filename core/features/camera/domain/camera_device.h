#pragma once

#include <string>
#include <string_view>

#include "core/platform/json/json_value.h"

namespace quorvane::camera {

// The kinds of camera an import can address.
enum class CameraDeviceType { goPro };

// "gopro".
std::string_view idOf(CameraDeviceType type);

// The camera an import addresses.
struct CameraDevice {
  std::string name;
  std::string remoteId;
  CameraDeviceType type = CameraDeviceType::goPro;

  // A device whose remote id begins with "SIMULATOR-" stands for no real camera.
  bool isSimulator() const { return remoteId.starts_with("SIMULATOR-"); }
  // {"name", "remoteId", "type"}.
  Json toJson() const;

  bool operator==(const CameraDevice&) const = default;
};

}  // namespace quorvane::camera
