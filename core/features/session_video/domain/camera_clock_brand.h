#pragma once

#include <optional>
#include <string_view>

#include "core/features/session_video/domain/camera_device_type.h"

namespace quorvane::session_video {

// The camera makers whose clocks are assessed when footage is matched to a session. Stored by
// name ("goPro", "dji", "insta360", "other").
enum class CameraClockBrand { goPro, dji, insta360, other };

constexpr std::string_view nameOf(CameraClockBrand brand) {
  switch (brand) {
    case CameraClockBrand::goPro: return "goPro";
    case CameraClockBrand::dji: return "dji";
    case CameraClockBrand::insta360: return "insta360";
    case CameraClockBrand::other: return "other";
  }
  return "other";
}

// The brand whose name equals the text exactly; none for anything else.
constexpr std::optional<CameraClockBrand> cameraClockBrandFromName(std::string_view name) {
  for (auto brand : {CameraClockBrand::goPro, CameraClockBrand::dji, CameraClockBrand::insta360,
                     CameraClockBrand::other}) {
    if (nameOf(brand) == name) return brand;
  }
  return std::nullopt;
}

// The maker's device type; `other` has none.
constexpr std::optional<session_video::CameraDeviceType> deviceTypeOf(CameraClockBrand brand) {
  switch (brand) {
    case CameraClockBrand::goPro: return session_video::CameraDeviceType::goPro;
    case CameraClockBrand::dji: return session_video::CameraDeviceType::djiOsmoAction;
    case CameraClockBrand::insta360: return session_video::CameraDeviceType::insta360;
    case CameraClockBrand::other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorvane::session_video
