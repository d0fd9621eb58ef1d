#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/attestation_provider.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/firestore_stream_restarter.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

// One probe of the attestation provider.
struct DesktopAttestation {
  bool attested = false;
  std::optional<std::string> failureCause;  // none when attested
};

inline constexpr std::chrono::milliseconds kAttestationProbeLimit{10'000};

// Asks the provider for a token within 10 s, logs and publishes the result as
// the error reports' attestation status. Never fails.
QCoro::Task<DesktopAttestation> probeDesktopAttestation(std::shared_ptr<AttestationProvider> provider,
                                                        std::shared_ptr<Clock> clock = nullptr);

// Activates the provider, restarts the document store's watches when the
// attestation status recovers, and probes now and whenever the error reports
// refresh it. Its own failures are recorded, never thrown. Gives the restarter;
// the caller keeps it and the provider alive (the hooks hold them weakly).
QCoro::Task<std::shared_ptr<FirestoreStreamRestarter>> installDesktopAppCheck(
    std::shared_ptr<AttestationProvider> provider, std::shared_ptr<CloudDocumentStore> documents,
    std::shared_ptr<Clock> clock = nullptr);

}  // namespace quorvane::cloud
