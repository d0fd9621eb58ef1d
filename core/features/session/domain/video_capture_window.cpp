/*
 * Compares capture windows and finds the clock error that is the only one measured across all
 * cameras.
 */
#include "core/features/session/domain/video_capture_window.h"

namespace quorvane {

std::optional<std::int64_t> VideoCaptureWindow::soleCameraClockErrorMs() const {
  std::vector<std::int64_t> measured;
  if (cameraClockErrorMs) measured.push_back(*cameraClockErrorMs);
  for (const SessionCameraCapture& other : otherCameras) {
    if (other.window.cameraClockErrorMs) measured.push_back(*other.window.cameraClockErrorMs);
  }
  // Two measurements give none even when they are equal.
  if (measured.size() != 1) return std::nullopt;
  return measured.front();
}

// Compared field by field, so a new field must be added here too. otherCameras compares through
// SessionCameraCapture, whose windows come back to this operator.
bool VideoCaptureWindow::operator==(const VideoCaptureWindow& other) const {
  return startCommandAt == other.startCommandAt && startAcknowledgedAt == other.startAcknowledgedAt &&
         stopCommandAt == other.stopCommandAt && stopAcknowledgedAt == other.stopAcknowledgedAt &&
         cameraClockErrorMs == other.cameraClockErrorMs && otherCameras == other.otherCameras;
}

}  // namespace quorvane
