#pragma once

#include <string_view>

namespace quorvane::session_video {

// The kind of a camera device. Sessions and camera references keep its id as plain text.
enum class CameraDeviceType { goPro, djiOsmoAction, insta360 };

constexpr std::string_view idOf(CameraDeviceType type) {
  switch (type) {
    case CameraDeviceType::goPro: return "gopro";
    case CameraDeviceType::djiOsmoAction: return "dji_osmo_action";
    case CameraDeviceType::insta360: return "insta360";
  }
  return "gopro";
}

constexpr std::string_view labelOf(CameraDeviceType type) {
  switch (type) {
    case CameraDeviceType::goPro: return "GoPro";
    case CameraDeviceType::djiOsmoAction: return "DJI Osmo Action";
    case CameraDeviceType::insta360: return "Insta360";
  }
  return "GoPro";
}

}  // namespace quorvane::session_video
