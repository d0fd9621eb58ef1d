#include "core/features/cloud/data/desktop_attestation.h"

#include "core/features/cloud/domain/app_check_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::cloud {

namespace {

const AppLogger& attestationLog() { return AppLog::of("desktop.appcheck"); }

std::string classifyProbeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CloudException& e) {
    const AppCheckFailureClassification classified = classifyAppCheckFailure(e.message());
    return formatAppCheckFailureCause(classified.reason, e.client() + "/" + e.code(), classified.armedBy,
                                      classified.stage);
  } catch (...) {
  }
  return formatAppCheckFailureCause(db::errorTypeName(error));
}

DesktopAttestation recordAttestation(DesktopAttestation result) {
  if (result.attested) {
    attestationLog().info("App Check attested.");
    AppObservability::setAppCheckTokenStatus("available");
  } else {
    attestationLog().warning(
        "App Check attestation failed; Firebase requests will carry a placeholder token that enforcing services "
        "reject.",
        {{"cause", result.failureCause.value_or("")}});
    AppObservability::setAppCheckTokenStatus("unavailable", result.failureCause);
  }
  return result;
}

QCoro::Task<AttestationToken> askProvider(std::shared_ptr<AttestationProvider> provider) {
  co_return co_await provider->token();
}

QCoro::Task<void> activate(std::shared_ptr<AttestationProvider> provider) { co_await provider->activate(); }

}  // namespace

QCoro::Task<DesktopAttestation> probeDesktopAttestation(std::shared_ptr<AttestationProvider> provider,
                                                        std::shared_ptr<Clock> clock) {
  if (!clock) clock = Clock::currentShared();
  auto asking = settle(withinTimeLimit(askProvider(provider), kAttestationProbeLimit, clock));
  auto outcome = co_await std::move(asking);
  DesktopAttestation result;
  if (outcome.failed()) {
    result.failureCause = classifyProbeFailure(outcome.error);
  } else if (outcome.value->token.empty()) {
    result.failureCause = "empty_token";
  } else {
    result.attested = true;
  }
  co_return recordAttestation(std::move(result));
}

QCoro::Task<std::shared_ptr<FirestoreStreamRestarter>> installDesktopAppCheck(
    std::shared_ptr<AttestationProvider> provider, std::shared_ptr<CloudDocumentStore> documents,
    std::shared_ptr<Clock> clock) {
  if (!clock) clock = Clock::currentShared();
  auto activating = settle(activate(provider));
  const auto activated = co_await std::move(activating);
  if (activated.failed()) {
    AppObservability::recordNonFatal(activated.error, StackTrace{}, "app_check_activate_failed", "desktop.appcheck");
  } else {
    attestationLog().info("App Check activated.", {{"mode", "deviceCheck"}});
  }

  auto restarter = FirestoreStreamRestarter::forStore(std::move(documents), clock);
  // The hooks outlive the clients they reach (they are process-wide), so they
  // hold them weakly: the caller keeps the restarter and the provider.
  std::weak_ptr<FirestoreStreamRestarter> weakRestarter = restarter;
  AppObservability::setAppCheckRecoveryHook([weakRestarter] {
    if (auto alive = weakRestarter.lock()) alive->requestRestart();
  });
  probeDesktopAttestation(provider, clock);
  std::weak_ptr<AttestationProvider> weakProvider = provider;
  AppObservability::setAppCheckRefreshHook([weakProvider, clock]() -> QCoro::Task<void> {
    return [](std::weak_ptr<AttestationProvider> weak, std::shared_ptr<Clock> c) -> QCoro::Task<void> {
      auto alive = weak.lock();
      if (!alive) co_return;
      co_await probeDesktopAttestation(std::move(alive), std::move(c));
    }(weakProvider, clock);
  });
  co_return restarter;
}

}  // namespace quorvane::cloud
