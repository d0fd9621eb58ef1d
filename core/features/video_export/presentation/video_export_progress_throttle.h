#pragma once

// Keeps a preparation's progress from reaching the export queue more than once per window within one phase:
// a phase change, a progress without fraction and a fraction of 1 or more go through at once; within a phase the
// last value of a window follows at the window's end. Closing drops what is pending. Main loop only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/time/clock.h"

namespace quorvane::video_export {

class VideoExportProgressThrottle {
 public:
  using Publish = std::function<void(const session_video::SessionVideoExportProgress&)>;
  static constexpr std::chrono::milliseconds kWindow{200};

  VideoExportProgressThrottle(Publish publish, std::shared_ptr<Clock> clock, std::chrono::milliseconds window = kWindow);
  VideoExportProgressThrottle(const VideoExportProgressThrottle&) = delete;
  VideoExportProgressThrottle& operator=(const VideoExportProgressThrottle&) = delete;

  void add(const session_video::SessionVideoExportProgress& progress);
  void close();

 private:
  void publish(const session_video::SessionVideoExportProgress& progress);
  void windowEnded();

  Publish publish_;
  std::shared_ptr<Clock> clock_;
  std::chrono::milliseconds window_;
  std::unique_ptr<ClockTimer> timer_;
  std::optional<session_video::SessionVideoExportProgress> pending_;
  std::optional<session_video::SessionVideoExportProgressPhase> lastPhase_;
  bool closed_ = false;
};

}  // namespace quorvane::video_export
