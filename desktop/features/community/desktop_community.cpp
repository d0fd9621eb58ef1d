/*
 * Waits for the optional attestation step and receives its failure as an outcome to inspect, so a
 * failed wait ends in a warning; without a waiter it completes at once.
 */
#include "desktop/features/community/desktop_community.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

QCoro::Task<void> DesktopCommunity::prepare() const {
  if (!attestationWaiter) co_return;
  auto waiting = settleAction(attestationWaiter);
  auto outcome = co_await std::move(waiting);
  if (outcome.failed()) {
    AppLog::of("desktop.community")
        .warning("Attestation wait failed before the first community read; continuing unattested.",
                 {{"error", db::errorTypeName(outcome.error)}});
  }
}

}  // namespace quorvane::desktop
