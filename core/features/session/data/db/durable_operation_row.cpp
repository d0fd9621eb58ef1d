/*
 * Ties the members of DurableOperationRow to the columns of durable_operations and builds the
 * value set for a new operation. The row's text, JSON and hash forms all go through the one
 * declaration returned by table(), while its equality compares the members directly. A member
 * added to the struct therefore counts in equality at once, but the declaration knows it only
 * after it gets a column entry here.
 */
#include "core/features/session/data/db/durable_operation_row.h"

namespace quorvane::session {

const db::Table<DurableOperationRow>& DurableOperationRow::table() {
  // Built on the first call and then shared: a function-local static is initialized once even when
  // threads race for it, and the returned reference stays valid until static destruction at
  // program exit. Four columns carry a default of 0: revision, attempt_count, requires_resolution
  // and recovery_attempt_count. The keys name columns by their SQL names, so renaming a column
  // means changing its key entry too. The last key is the pair of kind and deduplication_key taken
  // together, so two kinds can use the same deduplication key without meeting in it.
  static const db::Table<DurableOperationRow> declaration(
      "durable_operations", "DurableOperationRow",
      {
          db::column("id", "id", &DurableOperationRow::id),
          db::column("kind", "kind", &DurableOperationRow::kind),
          db::column("deduplication_key", "deduplicationKey", &DurableOperationRow::deduplicationKey),
          db::column("payload_version", "payloadVersion", &DurableOperationRow::payloadVersion),
          db::column("payload_json", "payloadJson", &DurableOperationRow::payloadJson),
          db::column("phase", "phase", &DurableOperationRow::phase),
          db::column("revision", "revision", &DurableOperationRow::revision).withDefault("0"),
          db::column("attempt_count", "attemptCount", &DurableOperationRow::attemptCount).withDefault("0"),
          db::column("created_at_ms", "createdAtMs", &DurableOperationRow::createdAtMs),
          db::column("updated_at_ms", "updatedAtMs", &DurableOperationRow::updatedAtMs),
          db::column("last_attempt_at_ms", "lastAttemptAtMs", &DurableOperationRow::lastAttemptAtMs),
          db::column("next_attempt_at_ms", "nextAttemptAtMs", &DurableOperationRow::nextAttemptAtMs),
          db::column("scheduling_disposition", "schedulingDisposition", &DurableOperationRow::schedulingDisposition),
          db::column("last_error_code", "lastErrorCode", &DurableOperationRow::lastErrorCode),
          db::column("dead_lettered_at_ms", "deadLetteredAtMs", &DurableOperationRow::deadLetteredAtMs),
          db::column("requires_resolution", "requiresResolution", &DurableOperationRow::requiresResolution)
              .withDefault("0"),
          db::column("recovery_attempt_count", "recoveryAttemptCount", &DurableOperationRow::recoveryAttemptCount)
              .withDefault("0"),
          db::column("recovery_exhausted_at_ms", "recoveryExhaustedAtMs", &DurableOperationRow::recoveryExhaustedAtMs),
          db::column("recovery_last_error_code", "recoveryLastErrorCode", &DurableOperationRow::recoveryLastErrorCode),
          db::column("recovery_claim_token", "recoveryClaimToken", &DurableOperationRow::recoveryClaimToken),
          db::column("recovery_claim_expires_at_ms", "recoveryClaimExpiresAtMs",
                     &DurableOperationRow::recoveryClaimExpiresAtMs),
      },
      {"id"}, {{"kind", "deduplication_key"}});
  return declaration;
}

DurableOperationsCompanion DurableOperationsCompanion::insert(std::string id, std::string kind,
                                                              std::string deduplicationKey, std::int64_t payloadVersion,
                                                              std::string payloadJson, std::string phase,
                                                              std::int64_t createdAtMs, std::int64_t updatedAtMs) {
  DurableOperationsCompanion values;
  // Member pointers choose the slots, so the order of the calls carries no meaning. The strings
  // were taken by value and are moved on, which leaves the parameters unusable afterwards. An
  // operation inserted with these values starts at revision 0 with 0 attempts, not dead-lettered
  // and with no recovery claim.
  values.set(&DurableOperationRow::id, std::move(id))
      .set(&DurableOperationRow::kind, std::move(kind))
      .set(&DurableOperationRow::deduplicationKey, std::move(deduplicationKey))
      .set(&DurableOperationRow::payloadVersion, payloadVersion)
      .set(&DurableOperationRow::payloadJson, std::move(payloadJson))
      .set(&DurableOperationRow::phase, std::move(phase))
      .set(&DurableOperationRow::createdAtMs, createdAtMs)
      .set(&DurableOperationRow::updatedAtMs, updatedAtMs);
  return values;
}

}  // namespace quorvane::session
