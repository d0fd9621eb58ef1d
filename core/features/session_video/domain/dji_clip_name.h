#pragma once

#include <optional>
#include <string_view>

#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// A dated DJI clip name, "DJI_20240310143000_0001_D.MP4": the recording's start as the camera's wall
// clock showed it (year, month, day, hour, minute, second), a sequence number and one letter or digit.
struct DjiClipName {
  DateTime recordingStartedAt{};  // zone-less: this computer's wall clock

  // The whole name, in any letter case, with ".mp4" or ".mov". None when a field is out of range, or when
  // the reading does not exist on this computer's clock (30 February, or a time that a daylight-saving
  // change skips).
  static std::optional<DjiClipName> tryParse(std::string_view fileName);

  bool operator==(const DjiClipName&) const = default;
};

}  // namespace quorvane::session_video
