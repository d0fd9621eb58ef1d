#include "exportkit/jobs/track_video_export_stop_signals.h"

#include <utility>
#include <vector>

#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {

void TrackVideoExportCancellationFlag::cancel() {
  Handler taken;
  {
    std::lock_guard guard(lock_);
    if (!cancelled_) taken = handler_;
    cancelled_ = true;
  }
  if (taken) taken();
}

bool TrackVideoExportCancellationFlag::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void TrackVideoExportCancellationFlag::setCancellationHandler(Handler handler) {
  Handler previous;
  bool alreadyCancelled = false;
  {
    std::lock_guard guard(lock_);
    previous = std::exchange(handler_, handler);
    alreadyCancelled = cancelled_;
  }
  previous = nullptr;  // released outside the lock: it may hold the last reference to something that locks
  if (handler && alreadyCancelled) handler();
}

void TrackVideoExportCancellationRegistry::registerFlag(CancellationFlagPtr flag, const std::string& jobId) {
  std::lock_guard guard(lock_);
  flags_[jobId] = std::move(flag);
}

void TrackVideoExportCancellationRegistry::removeFlag(const std::string& jobId) {
  std::lock_guard guard(lock_);
  flags_.erase(jobId);
}

bool TrackVideoExportCancellationRegistry::cancel(const std::string& jobId) {
  CancellationFlagPtr flag;
  {
    std::lock_guard guard(lock_);
    const auto found = flags_.find(jobId);
    if (found != flags_.end()) flag = found->second;
  }
  if (!flag) return false;
  flag->cancel();
  return true;
}

void TrackVideoExportPauseCoordinator::registerChunkFlag(CancellationFlagPtr flag, const std::string& jobId) {
  bool pauseRequested = false;
  {
    std::lock_guard guard(lock_);
    chunkFlags_[jobId] = flag;
    pauseRequested = pauseRequestedJobIds_.contains(jobId);
  }
  if (pauseRequested && flag) flag->cancel();
}

void TrackVideoExportPauseCoordinator::requestPause(const std::string& jobId) {
  CancellationFlagPtr flag;
  {
    std::lock_guard guard(lock_);
    pauseRequestedJobIds_.insert(jobId);
    const auto found = chunkFlags_.find(jobId);
    if (found != chunkFlags_.end()) flag = found->second;
  }
  if (flag) flag->cancel();
}

bool TrackVideoExportPauseCoordinator::hasPauseRequest(const std::string& jobId) const {
  std::lock_guard guard(lock_);
  return pauseRequestedJobIds_.contains(jobId);
}

void TrackVideoExportPauseCoordinator::clearPause(const std::string& jobId) {
  std::lock_guard guard(lock_);
  pauseRequestedJobIds_.erase(jobId);
  chunkFlags_.erase(jobId);
}

void ChunkFlagFanout::insert(const CancellationFlagPtr& flag) {
  bool cancelled = false;
  {
    std::lock_guard guard(lock_);
    flags_[flag.get()] = flag;
    cancelled = cancelled_;
  }
  if (cancelled) flag->cancel();
}

void ChunkFlagFanout::remove(const CancellationFlagPtr& flag) {
  std::lock_guard guard(lock_);
  flags_.erase(flag.get());
}

void ChunkFlagFanout::cancelAll() {
  std::vector<CancellationFlagPtr> copied;
  {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    for (const auto& [key, flag] : flags_) copied.push_back(flag);
  }
  for (const auto& flag : copied) flag->cancel();
}

void ConcurrentChunkProgress::start(int index) {
  std::lock_guard guard(lock_);
  inFlight_[index] = 0.0;
}

void ConcurrentChunkProgress::update(int index, double fraction) {
  std::lock_guard guard(lock_);
  const auto found = inFlight_.find(index);
  if (found == inFlight_.end()) return;
  found->second = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
}

void ConcurrentChunkProgress::finalize(int index) {
  std::lock_guard guard(lock_);
  inFlight_.erase(index);
  finalized_.insert(index);
}

double ConcurrentChunkProgress::fraction() const {
  std::lock_guard guard(lock_);
  double done = static_cast<double>(finalized_.size());
  for (const auto& [index, fraction] : inFlight_) done += fraction;
  return done / chunkCount_;
}

int ConcurrentChunkProgress::finishedPrefix() const {
  std::lock_guard guard(lock_);
  int prefix = 0;
  while (finalized_.contains(prefix)) ++prefix;
  return prefix;
}

int ConcurrentChunkProgress::shownChunkIndex() const {
  {
    std::lock_guard guard(lock_);
    if (!inFlight_.empty()) return inFlight_.begin()->first + 1;
  }
  const int next = finishedPrefix() + 1;
  return next < chunkCount_ ? next : chunkCount_;
}

void ExportProgressMark::store(double fraction) {
  std::lock_guard guard(lock_);
  fraction_ = fraction;
}

std::optional<double> ExportProgressMark::fraction() const {
  std::lock_guard guard(lock_);
  return fraction_;
}

bool ChunkFastStartSwitch::enabled() const {
  std::lock_guard guard(lock_);
  return enabled_;
}

bool ChunkFastStartSwitch::disable() {
  std::lock_guard guard(lock_);
  return std::exchange(enabled_, false);
}

void throwIfInterrupted(const std::function<bool()>& isCancelled, const std::function<bool()>& isPauseRequested) {
  if (isCancelled && isCancelled()) throw TrackVideoExportFailure::cancelled();
  if (isPauseRequested && isPauseRequested()) throw TrackVideoExportFailure::paused();
}

}  // namespace quorvane::exportkit
