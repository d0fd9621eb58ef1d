#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <stdexcept>

namespace quorvane {

// The right to run the foreground video player, held by one playback coordinator at a time.
class ForegroundVideoLease {
 public:
  virtual ~ForegroundVideoLease() = default;
  // Frees the player for the next coordinator waiting; only the first call counts.
  virtual void release() = 0;
};

class MediaReservationCancelledException : public std::runtime_error {
 public:
  MediaReservationCancelledException() : std::runtime_error("The media reservation was cancelled.") {}
};

// A coordinator's place in the queue for the foreground player.
class ForegroundMediaReservation {
 public:
  virtual ~ForegroundMediaReservation() = default;
  // The lease once this reservation's turn has come (at once when the player is free); fails with
  // MediaReservationCancelledException when cancelled while still waiting. Every call gives the same.
  virtual QCoro::Task<std::shared_ptr<ForegroundVideoLease>> lease() = 0;
  // Gives the reservation up, waiting or granted (a granted one releases its lease). Only the first
  // call counts.
  virtual void cancel() = 0;
};

class VideoMediaResourceArbiter {
 public:
  virtual ~VideoMediaResourceArbiter() = default;
  // `coordinator` is only kept with the reservation, to tell who asked.
  virtual std::shared_ptr<ForegroundMediaReservation> reserveForeground(const void* coordinator) = 0;
  // Whether a lease is out or a reservation waits.
  virtual bool hasForegroundIntent() const = 0;
};

// Grants the foreground in the order it was asked for, one lease at a time, with no priority, no time
// limit and no pre-emption: a holder keeps the player until it releases its lease or cancels. Grants,
// releases and cancellations take effect inside the calls; a granted waiter resumes inside them too, so
// a coordinator must not expect to run before the call that granted it returns. Main loop only.
class FifoVideoMediaResourceArbiter final : public VideoMediaResourceArbiter {
 public:
  FifoVideoMediaResourceArbiter();
  ~FifoVideoMediaResourceArbiter() override;

  std::shared_ptr<ForegroundMediaReservation> reserveForeground(const void* coordinator) override;
  bool hasForegroundIntent() const override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The application's one arbiter, made on first use and kept for the life of the process.
VideoMediaResourceArbiter& appVideoMediaResourceArbiter();

}  // namespace quorvane
