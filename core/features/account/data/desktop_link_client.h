#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

#include "core/features/account/domain/desktop_link.h"
#include "core/features/cloud/data/https_callable_functions.h"

namespace quorvane::account {

// The desktop side of the device link: asks the backend for a one-time code
// and polls it until the member approves it on the phone. Keeps no state
// between calls; the caller decides on timing. Both calls are made signed
// out, so its callables client carries neither token.
class DesktopLinkClient {
 public:
  DesktopLinkClient(std::shared_ptr<cloud::HttpsCallableFunctions> functions, std::string appId,
                    bool needsSdkAppCheck = false);

  // Fails with DesktopLinkException; errors that are not callables failures pass through.
  QCoro::Task<DesktopLinkRequest> start() const;
  // Callables failures become pending or rejected results, never exceptions.
  QCoro::Task<DesktopLinkPollResult> poll(DesktopLinkRequest request) const;

 private:
  std::shared_ptr<cloud::HttpsCallableFunctions> functions_;
  std::string appId_;
  bool needsSdkAppCheck_;
};

}  // namespace quorvane::account
