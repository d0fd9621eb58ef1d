#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/durable_operations/durable_operation.h"

namespace quorvane::durable {

using DurableOperationKinds = std::vector<std::string>;

// The store of durable operations, created once with the session database and shared by the processor,
// the coordinators and the repositories that enqueue work. Every change is a compare-and-set on the
// operation's id and revision and raises the revision by 1; a change that lost the race says so through
// its result (false or none) and is never retried here. Only storage errors fail a call. Instants are UTC
// milliseconds; lists come oldest first with the id as the last tie-break; an empty set of kinds gives an
// empty answer without touching the store.
class DurableOperationOutbox {
 public:
  virtual ~DurableOperationOutbox() = default;

  // The new operation, or the outstanding one of the same kind and key (the given id is then unused);
  // a finished dead letter of that kind and key is replaced.
  virtual QCoro::Task<DurableOperation> enqueue(std::string kind, std::string deduplicationKey, std::string id,
                                                std::string phase, Json payload, std::int64_t payloadVersion,
                                                std::int64_t now) = 0;
  virtual QCoro::Task<std::optional<DurableOperation>> get(std::string id) = 0;
  // Live operations that are due at `now`, at most `limit`.
  virtual QCoro::Task<std::vector<DurableOperation>> ready(DurableOperationKinds kinds, std::int64_t limit,
                                                           std::int64_t now) = 0;
  // Operations not dead-lettered.
  virtual QCoro::Task<std::vector<DurableOperation>> pending(DurableOperationKinds kinds) = 0;
  // Operations not dead-lettered, or dead letters still awaiting resolution.
  virtual QCoro::Task<std::vector<DurableOperation>> outstanding(DurableOperationKinds kinds) = 0;
  virtual QCoro::Task<bool> containsOutstanding(std::string kind, std::string deduplicationKey) = 0;
  // When the next live operation falls due: the creation time of one due now, else the earliest retry.
  virtual QCoro::Task<std::optional<std::int64_t>> nextDueAt(DurableOperationKinds kinds) = 0;

  virtual QCoro::Task<bool> defer(std::string id, std::int64_t revision, std::int64_t nextAttemptAt, std::int64_t now,
                                  std::string reason) = 0;
  virtual QCoro::Task<bool> recordFailure(std::string id, std::int64_t revision, std::int64_t now,
                                          std::string errorCode, std::int64_t nextAttemptAt) = 0;
  virtual QCoro::Task<bool> recordTerminalFailure(std::string id, std::int64_t revision, std::int64_t now,
                                                  std::string errorCode, bool requiresResolution) = 0;
  virtual QCoro::Task<bool> remove(std::string id, std::int64_t revision) = 0;
  // Moves the operation to `phase` with a fresh retry budget; none when the row is gone or moved on.
  virtual QCoro::Task<std::optional<DurableOperation>> checkpoint(std::string id, std::int64_t revision,
                                                                  std::int64_t now, std::string phase) = 0;

  // Dead-lettered operations, oldest dead letter first.
  virtual QCoro::Task<std::vector<DurableOperation>> deadLetters(DurableOperationKinds kinds) = 0;
  virtual QCoro::Task<std::optional<DurableOperation>> claimRecovery(std::string id, std::int64_t revision,
                                                                     std::string claimToken, std::int64_t expiresAt,
                                                                     std::int64_t now) = 0;
  virtual QCoro::Task<std::optional<DurableOperation>> renewRecoveryClaim(std::string id, std::int64_t revision,
                                                                          std::string claimToken,
                                                                          std::int64_t expiresAt, std::int64_t now) = 0;
  virtual QCoro::Task<bool> releaseRecoveryClaim(std::string id, std::int64_t revision, std::string claimToken,
                                                 std::int64_t now) = 0;
  virtual QCoro::Task<bool> removeClaimedRecovery(std::string id, std::int64_t revision, std::string claimToken,
                                                  std::int64_t now) = 0;
  virtual QCoro::Task<std::optional<DurableOperation>> recordRecoveryFailure(std::string id, std::int64_t revision,
                                                                             std::string claimToken, std::int64_t now,
                                                                             std::string errorCode,
                                                                             std::int64_t maxRecoveryAttempts) = 0;
  virtual QCoro::Task<std::optional<DurableOperation>> requireManualRecovery(std::string id, std::int64_t revision,
                                                                             std::string claimToken, std::int64_t now,
                                                                             std::string errorCode) = 0;
};

}  // namespace quorvane::durable
