#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/time/date_time.h"

namespace quorvane {

struct SessionCameraCapture;

// When the session's primary camera was told to record, as session wall-clock readings, with the
// same stamps for each further camera.
struct VideoCaptureWindow {
  std::optional<DateTime> startCommandAt;
  std::optional<DateTime> startAcknowledgedAt;
  std::optional<DateTime> stopCommandAt;
  std::optional<DateTime> stopAcknowledgedAt;
  // The camera clock's error against the session clock.
  std::optional<std::int64_t> cameraClockErrorMs;
  std::vector<SessionCameraCapture> otherCameras;

  // The one measured clock error among this window and its other cameras; none with none or with
  // two or more.
  std::optional<std::int64_t> soleCameraClockErrorMs() const;

  bool operator==(const VideoCaptureWindow& other) const;
};

// A further camera's capture stamps; its window has no other cameras of its own.
struct SessionCameraCapture {
  std::string remoteId;  // not empty
  VideoCaptureWindow window;

  bool operator==(const SessionCameraCapture&) const = default;
};

}  // namespace quorvane
