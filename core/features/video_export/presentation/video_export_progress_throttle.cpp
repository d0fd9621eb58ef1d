#include "core/features/video_export/presentation/video_export_progress_throttle.h"

#include <cmath>

namespace quorvane::video_export {

VideoExportProgressThrottle::VideoExportProgressThrottle(Publish publish, std::shared_ptr<Clock> clock,
                                                         std::chrono::milliseconds window)
    : publish_(std::move(publish)), clock_(clock ? std::move(clock) : Clock::currentShared()), window_(window) {}

void VideoExportProgressThrottle::add(const session_video::SessionVideoExportProgress& progress) {
  if (closed_) return;
  // NaN compares false with everything, so it counts as "below 1" and is held like any partial value.
  const bool partial = progress.fraction && !(*progress.fraction >= 1.0);
  if (timer_ && lastPhase_ == progress.phase && partial) {
    pending_ = progress;
    return;
  }
  pending_.reset();
  publish(progress);
}

void VideoExportProgressThrottle::close() {
  closed_ = true;
  timer_.reset();
  pending_.reset();
}

void VideoExportProgressThrottle::publish(const session_video::SessionVideoExportProgress& progress) {
  lastPhase_ = progress.phase;
  timer_.reset();
  timer_ = clock_->startTimer(window_, [this] { windowEnded(); });
  publish_(progress);
}

void VideoExportProgressThrottle::windowEnded() {
  timer_.reset();  // clock timers may be dropped from inside their own action
  if (!pending_ || closed_) return;
  const auto next = *std::exchange(pending_, std::nullopt);
  publish(next);
}

}  // namespace quorvane::video_export
