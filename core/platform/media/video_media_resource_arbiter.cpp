/*
 * Hands out one lease at a time from a first-in, first-out queue. A shared core owns the queue and
 * the slot for the lease that is out; reservations and release hooks point back to it weakly, so
 * either may outlive the arbiter. Reserving, releasing and cancelling all end up in the same drain
 * step, which fills the slot when it is empty. Waiters can resume in the middle of these calls, so
 * state is updated before a waiter is told anything.
 */
#include "core/platform/media/video_media_resource_arbiter.h"

#include <algorithm>
#include <deque>
#include <functional>

#include "core/platform/async/completer.h"

namespace quorvane {

namespace video_media_arbiter {

enum class ForegroundReservationState { pending, granted, cancelled };

class FifoForegroundLease final : public ForegroundVideoLease {
 public:
  void setOnRelease(std::function<void()> onRelease) { onRelease_ = std::move(onRelease); }
  void release() override {
    if (released_) return;
    // Set before the hook runs, so a release() made from inside it returns at once.
    released_ = true;
    // The hook may drop the arbiter's hold on this lease; it runs from a local.
    const std::function<void()> hook = std::move(onRelease_);
    if (hook) hook();
  }

 private:
  std::function<void()> onRelease_;
  bool released_ = false;
};

class FifoForegroundReservation;

}  // namespace video_media_arbiter

using video_media_arbiter::FifoForegroundLease;
using video_media_arbiter::FifoForegroundReservation;
using video_media_arbiter::ForegroundReservationState;

struct FifoVideoMediaResourceArbiter::Core : std::enable_shared_from_this<FifoVideoMediaResourceArbiter::Core> {
  std::deque<std::shared_ptr<FifoForegroundReservation>> queue;
  // Null while the player is free; drain() grants nothing as long as it is set.
  std::shared_ptr<FifoForegroundLease> currentLease;

  void drain();
  void cancel(const std::shared_ptr<FifoForegroundReservation>& reservation);
};

namespace video_media_arbiter {

class FifoForegroundReservation final : public ForegroundMediaReservation,
                                        public std::enable_shared_from_this<FifoForegroundReservation> {
 public:
  FifoForegroundReservation(const void* coordinator, std::weak_ptr<FifoVideoMediaResourceArbiter::Core> arbiter)
      : coordinator_(coordinator), arbiter_(std::move(arbiter)) {}

  QCoro::Task<std::shared_ptr<ForegroundVideoLease>> lease() override { return leaseCompleter_.future().wait(); }
  void cancel() override {
    if (state == ForegroundReservationState::cancelled) return;
    // shared_from_this() needs the reservation to be owned by a shared_ptr, as reserveForeground()
    // makes it. Once the arbiter is gone, this does nothing.
    if (auto arbiter = arbiter_.lock()) arbiter->cancel(shared_from_this());
  }

  const void* coordinator() const { return coordinator_; }

  // Called by the arbiter only.
  void grant(const std::shared_ptr<FifoForegroundLease>& granted) {
    // State and lease are stored before the completer runs, because the resumed waiter may call
    // cancel(), which reads both.
    state = ForegroundReservationState::granted;
    grantedLease = granted;
    leaseCompleter_.complete(granted);
  }
  void failWaiting() {
    state = ForegroundReservationState::cancelled;
    leaseCompleter_.fail(std::make_exception_ptr(MediaReservationCancelledException()));
  }

  ForegroundReservationState state = ForegroundReservationState::pending;
  std::shared_ptr<FifoForegroundLease> grantedLease;

 private:
  const void* coordinator_;
  std::weak_ptr<FifoVideoMediaResourceArbiter::Core> arbiter_;
  Completer<std::shared_ptr<ForegroundVideoLease>> leaseCompleter_;
};

}  // namespace video_media_arbiter

// Grants at most one reservation per call. With A holding the lease and B and C waiting, a cancel
// by B leaves only C queued, and A's release then grants C.
void FifoVideoMediaResourceArbiter::Core::drain() {
  if (currentLease) return;
  while (!queue.empty()) {
    // Taken off the queue before the grant, so a nested drain() started by the waiter does not
    // meet it again.
    std::shared_ptr<FifoForegroundReservation> next = std::move(queue.front());
    queue.pop_front();
    if (next->state != ForegroundReservationState::pending) continue;
    // The hook is stored in the lease itself, so it holds the lease weakly; a strong pointer would
    // be a cycle that keeps the lease alive until its release.
    auto granted = std::make_shared<FifoForegroundLease>();
    // A stale lease (released after its reservation was cancelled, or twice) never frees the player
    // for a newer one: only the lease that is out clears the slot.
    granted->setOnRelease([weakCore = weak_from_this(), weakLease = std::weak_ptr<FifoForegroundLease>(granted)] {
      const auto core = weakCore.lock();
      if (!core) return;
      const auto lease = weakLease.lock();
      if (!lease || core->currentLease != lease) return;
      // The slot must be empty first, or drain() would return without granting.
      core->currentLease.reset();
      core->drain();
    });
    // Filled before the grant: a waiter that releases at once is recognised only if its lease is
    // already in the slot.
    currentLease = granted;
    // Last step: the waiter resumes inside grant() and may release or cancel at once.
    next->grant(granted);
    return;
  }
}

void FifoVideoMediaResourceArbiter::Core::cancel(const std::shared_ptr<FifoForegroundReservation>& reservation) {
  switch (reservation->state) {
    case ForegroundReservationState::cancelled:
      return;
    case ForegroundReservationState::pending:
      // Leaves the queue before its waiter is failed, since that waiter may resume and call back
      // into the arbiter.
      queue.erase(std::remove(queue.begin(), queue.end(), reservation), queue.end());
      reservation->failWaiting();
      drain();
      return;
    case ForegroundReservationState::granted: {
      reservation->state = ForegroundReservationState::cancelled;
      const std::shared_ptr<FifoForegroundLease> held = reservation->grantedLease;
      // Runs the release hook, which grants the next waiter before this returns. If the holder had
      // released the lease already, nothing more happens.
      if (held) held->release();
      return;
    }
  }
}

FifoVideoMediaResourceArbiter::FifoVideoMediaResourceArbiter() : core_(std::make_shared<Core>()) {}
FifoVideoMediaResourceArbiter::~FifoVideoMediaResourceArbiter() = default;

std::shared_ptr<ForegroundMediaReservation> FifoVideoMediaResourceArbiter::reserveForeground(const void* coordinator) {
  auto reservation = std::make_shared<FifoForegroundReservation>(coordinator, core_);
  core_->queue.push_back(reservation);
  // With the player free, the reservation is already granted when the caller receives it.
  core_->drain();
  return reservation;
}

bool FifoVideoMediaResourceArbiter::hasForegroundIntent() const {
  if (core_->currentLease) return true;
  return std::any_of(core_->queue.begin(), core_->queue.end(),
                     [](const auto& waiting) { return waiting->state == ForegroundReservationState::pending; });
}

VideoMediaResourceArbiter& appVideoMediaResourceArbiter() {
  static FifoVideoMediaResourceArbiter arbiter;
  return arbiter;
}

}  // namespace quorvane
