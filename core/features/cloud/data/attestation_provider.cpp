/*
 * Hands out attestation tokens from the embedded backend once activated; a call before activation
 * throws without using up a scripted failure.
 */
#include "core/features/cloud/data/attestation_provider.h"

#include "core/features/cloud/data/embedded_callables.h"

namespace quorvane::cloud {

QCoro::Task<void> EmbeddedAttestationProvider::activate() {
  active_ = true;
  co_return;
}

QCoro::Task<AttestationToken> EmbeddedAttestationProvider::token() {
  if (!active_) throw CloudException(kAttestationClient, "failed-precondition", "The provider was not activated.");
  if (failures_ > 0) {
    --failures_;
    throw CloudException(kAttestationClient, failure_, "Scripted attestation failure.");
  }
  const auto [token, expiresMicros] = backend_->mintAttestationToken(EmbeddedCallables::kAppId);
  // The expiry arrives in microseconds and is truncated to milliseconds, so 1999999 becomes 1999.
  co_return AttestationToken{token, expiresMicros / 1000};
}

}  // namespace quorvane::cloud
