#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

// Turns the document store's network off and on so that every open watch
// reconnects with the attestation token that just became available again. At
// most one restart starts per cooldown; a failed re-enable is retried each
// cooldown (enable only) and only the first failure of a series is reported.
// Lives on the main loop for the life of the application.
class FirestoreStreamRestarter : public std::enable_shared_from_this<FirestoreStreamRestarter> {
 public:
  using Operation = std::function<QCoro::Task<void>()>;

  static constexpr std::chrono::milliseconds kDefaultCooldown{60'000};
  static constexpr std::chrono::milliseconds kOperationLimit{10'000};

  FirestoreStreamRestarter(Operation disable, Operation enable, std::shared_ptr<Clock> clock,
                           std::chrono::milliseconds cooldown = kDefaultCooldown);
  // Over the store's network switches.
  static std::shared_ptr<FirestoreStreamRestarter> forStore(std::shared_ptr<CloudDocumentStore> store,
                                                            std::shared_ptr<Clock> clock);

  // Asks for a restart; returns at once and never throws.
  void requestRestart();

 private:
  void restartIfDue();
  QCoro::Task<void> restart();
  void reportEnableFailure(std::exception_ptr error);

  Operation disable_;
  Operation enable_;
  std::shared_ptr<Clock> clock_;
  std::chrono::milliseconds cooldown_;
  bool restarting_ = false;
  bool restartRequested_ = false;
  bool networkDisabled_ = false;
  bool enableFailureReported_ = false;
  std::unique_ptr<ClockTimer> cooldownTimer_;
};

}  // namespace quorvane::cloud
