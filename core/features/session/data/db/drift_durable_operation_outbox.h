#pragma once

#include <memory>

#include "core/features/session/data/db/session_database.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"

namespace quorvane::session {

// The durable operations of sessions.db (table durable_operations). Created once with the session
// database; the processor, the coordinators and the syncing repositories share the instance. Every
// statement runs on the database's worker with its values bound; a change that names a stale revision
// changes nothing and reports so. Enqueue, and each claim, renewal and recovery change with its read-back,
// run in one transaction.
class DriftDurableOperationOutbox final : public durable::DurableOperationOutbox {
 public:
  static constexpr const char* kTable = "durable_operations";

  explicit DriftDurableOperationOutbox(std::shared_ptr<SessionDatabase> database);

  QCoro::Task<durable::DurableOperation> enqueue(std::string kind, std::string deduplicationKey, std::string id,
                                                 std::string phase, Json payload, std::int64_t payloadVersion,
                                                 std::int64_t now) override;
  QCoro::Task<std::optional<durable::DurableOperation>> get(std::string id) override;
  QCoro::Task<std::vector<durable::DurableOperation>> ready(durable::DurableOperationKinds kinds, std::int64_t limit,
                                                            std::int64_t now) override;
  QCoro::Task<std::vector<durable::DurableOperation>> pending(durable::DurableOperationKinds kinds) override;
  QCoro::Task<std::vector<durable::DurableOperation>> outstanding(durable::DurableOperationKinds kinds) override;
  QCoro::Task<bool> containsOutstanding(std::string kind, std::string deduplicationKey) override;
  QCoro::Task<std::optional<std::int64_t>> nextDueAt(durable::DurableOperationKinds kinds) override;

  QCoro::Task<bool> defer(std::string id, std::int64_t revision, std::int64_t nextAttemptAt, std::int64_t now,
                          std::string reason) override;
  QCoro::Task<bool> recordFailure(std::string id, std::int64_t revision, std::int64_t now, std::string errorCode,
                                  std::int64_t nextAttemptAt) override;
  QCoro::Task<bool> recordTerminalFailure(std::string id, std::int64_t revision, std::int64_t now,
                                          std::string errorCode, bool requiresResolution) override;
  QCoro::Task<bool> remove(std::string id, std::int64_t revision) override;
  QCoro::Task<std::optional<durable::DurableOperation>> checkpoint(std::string id, std::int64_t revision,
                                                                   std::int64_t now, std::string phase) override;

  QCoro::Task<std::vector<durable::DurableOperation>> deadLetters(durable::DurableOperationKinds kinds) override;
  QCoro::Task<std::optional<durable::DurableOperation>> claimRecovery(std::string id, std::int64_t revision,
                                                                      std::string claimToken, std::int64_t expiresAt,
                                                                      std::int64_t now) override;
  QCoro::Task<std::optional<durable::DurableOperation>> renewRecoveryClaim(std::string id, std::int64_t revision,
                                                                           std::string claimToken,
                                                                           std::int64_t expiresAt,
                                                                           std::int64_t now) override;
  QCoro::Task<bool> releaseRecoveryClaim(std::string id, std::int64_t revision, std::string claimToken,
                                         std::int64_t now) override;
  QCoro::Task<bool> removeClaimedRecovery(std::string id, std::int64_t revision, std::string claimToken,
                                          std::int64_t now) override;
  QCoro::Task<std::optional<durable::DurableOperation>> recordRecoveryFailure(
      std::string id, std::int64_t revision, std::string claimToken, std::int64_t now, std::string errorCode,
      std::int64_t maxRecoveryAttempts) override;
  QCoro::Task<std::optional<durable::DurableOperation>> requireManualRecovery(std::string id, std::int64_t revision,
                                                                              std::string claimToken, std::int64_t now,
                                                                              std::string errorCode) override;

  // A stored row as an operation: an unreadable payload gives the empty object and its payloadError, an
  // unknown scheduling disposition reads as none.
  static durable::DurableOperation decode(const DurableOperationRow& row);

 private:
  std::shared_ptr<SessionDatabase> database_;
};

}  // namespace quorvane::session
