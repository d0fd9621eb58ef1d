/*
 * Stores durable operations as rows of one table and moves them between live, dead-lettered and
 * under recovery. Each update here raises the row's revision by one and applies only to the
 * revision the caller names, so of two callers holding the same revision only one succeeds.
 * Recovery of a dead letter also needs a claim, a token with an expiry time: claim first, then
 * renew, release, remove or record a failure, each time with the latest revision. A lost race
 * comes back as false or none rather than as an exception.
 */
#include "core/features/session/data/db/drift_durable_operation_outbox.h"

#include <stdexcept>

#include "core/platform/json/json_text.h"

namespace quorvane::session {

using durable::DurableOperation;
using durable::DurableOperationKinds;

namespace {

// A read-back names the revision its change made, so that a later change of the row is never returned in its place.
constexpr const char* kByIdAndRevision = "WHERE id = ? AND revision = ?";

// "kind IN (?, ?, …)" with one placeholder per kind; the kinds travel as bound values.
std::string kindCondition(const DurableOperationKinds& kinds, std::vector<db::SqlValue>& args) {
  // Appends to `args` in placeholder order, so a caller must add values for earlier placeholders
  // before this call and values for later ones after it. An empty set would give "kind IN ()",
  // which is why the callers return early without kinds.
  std::string condition = "kind IN (";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    condition += i == 0 ? "?" : ", ?";
    args.emplace_back(kinds[i]);
  }
  return condition + ")";
}

std::optional<DurableOperationRow> firstRow(std::vector<DurableOperationRow> rows) {
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

using Database = std::shared_ptr<SessionDatabase>;

// Runs the SELECT with `rest` as everything after the column list and decodes each row, keeping
// the order that the query asked for.
QCoro::Task<std::vector<DurableOperation>> selectOperations(Database database, std::string rest,
                                                            std::vector<db::SqlValue> args) {
  const auto rows = co_await database->selectRows<DurableOperationRow>(std::move(rest), std::move(args));
  std::vector<DurableOperation> operations;
  operations.reserve(rows.size());
  for (const auto& row : rows) operations.push_back(DriftDurableOperationOutbox::decode(row));
  co_return operations;
}

QCoro::Task<std::optional<DurableOperation>> selectOperation(Database database, std::string rest,
                                                             std::vector<db::SqlValue> args) {
  auto found = co_await selectOperations(std::move(database), std::move(rest), std::move(args));
  if (found.empty()) co_return std::nullopt;
  co_return std::move(found.front());
}

// One statement that changes or deletes the row it names; true when it did.
QCoro::Task<bool> changeOne(Database database, std::string sql, std::vector<db::SqlValue> args) {
  std::vector<std::string> tables{DriftDurableOperationOutbox::kTable};
  auto task = database->customUpdate(std::move(sql), std::move(args), std::move(tables));
  const std::int64_t changed = co_await std::move(task);
  // False covers both a missing row and one that no longer meets the WHERE clause, such as a stale
  // revision; the caller cannot tell which from the result alone.
  co_return changed == 1;
}

// One UPDATE under a recovery claim and the read-back of the revision it made, in one transaction.
QCoro::Task<std::optional<DurableOperation>> changeUnderClaim(Database database, std::string sql,
                                                              std::vector<db::SqlValue> args, std::string id,
                                                              std::int64_t newRevision,
                                                              std::optional<std::string> claimTokenAfter) {
  std::function<std::optional<DurableOperationRow>(SessionDatabaseConnection&)> body =
      [sql, args, id, newRevision,
       claimTokenAfter](SessionDatabaseConnection& c) -> std::optional<DurableOperationRow> {
    // No matching row means that the revision moved on or the claim conditions failed. Nothing was
    // changed, so there is no read-back and no notification.
    if (c.execute("update", sql, args) != 1) return std::nullopt;
    // The read-back also checks the claim state the update should have left: the given token after
    // a claim or renewal, no token after a recorded failure.
    if (claimTokenAfter) {
      return firstRow(c.selectRows<DurableOperationRow>("WHERE id = ? AND revision = ? AND recovery_claim_token = ?",
                                                        {id, newRevision, *claimTokenAfter}));
    }
    return firstRow(c.selectRows<DurableOperationRow>("WHERE id = ? AND revision = ? AND recovery_claim_token IS NULL",
                                                      {id, newRevision}));
  };
  auto row = co_await database->transaction<std::optional<DurableOperationRow>>(std::move(body));
  if (!row) co_return std::nullopt;
  // Sent after the transaction has been awaited, and only when a row was changed and read back.
  database->notifyTablesUpdated({DriftDurableOperationOutbox::kTable});
  co_return DriftDurableOperationOutbox::decode(*row);
}

}  // namespace

DriftDurableOperationOutbox::DriftDurableOperationOutbox(std::shared_ptr<SessionDatabase> database)
    : database_(std::move(database)) {}

DurableOperation DriftDurableOperationOutbox::decode(const DurableOperationRow& row) {
  DurableOperation operation;
  operation.id = row.id;
  operation.kind = row.kind;
  operation.deduplicationKey = row.deduplicationKey;
  operation.payloadVersion = row.payloadVersion;
  // Decoding gives a payload and an error, and both are handed on, so a caller should look at
  // `payloadError` before it relies on `payload`.
  auto payload = durable::decodeDurablePayload(row.payloadJson);
  operation.payload = std::move(payload.payload);
  operation.payloadError = std::move(payload.error);
  operation.phase = row.phase;
  operation.revision = row.revision;
  operation.attemptCount = row.attemptCount;
  operation.recoveryAttemptCount = row.recoveryAttemptCount;
  operation.createdAt = row.createdAtMs;
  operation.nextAttemptAt = row.nextAttemptAtMs;
  operation.deadLetteredAt = row.deadLetteredAtMs;
  operation.requiresResolution = row.requiresResolution;
  operation.recoveryExhaustedAt = row.recoveryExhaustedAtMs;
  operation.schedulingDisposition = durable::schedulingDispositionFromStored(row.schedulingDisposition);
  // The expiry of a claim is copied but not its token: a reader can see until when a row is
  // claimed, while the claimant has to keep the token it passed in.
  operation.recoveryClaimExpiresAt = row.recoveryClaimExpiresAtMs;
  return operation;
}

// Adds an operation unless one with the same kind and deduplication key still stands for it. In
// that case the stored row is returned as it is, and the id, phase and payload of this call are
// dropped: enqueuing a key first as id "a" and then as id "b" returns "a" both times. Callers must
// go on with the returned id, not the one they passed.
QCoro::Task<DurableOperation> DriftDurableOperationOutbox::enqueue(std::string kind, std::string deduplicationKey,
                                                                   std::string id, std::string phase, Json payload,
                                                                   std::int64_t payloadVersion, std::int64_t now) {
  // Handlers read the payload as an object; anything else would only ever be dead-lettered, so it is
  // refused before it is stored.
  if (!payload.is_object()) throw std::invalid_argument("A durable operation's payload must be a JSON object.");
  auto database = database_;
  std::string payloadJson = jsonCompactText(payload);
  struct Enqueued {
    DurableOperationRow row;
    bool changed = false;
  };
  std::function<Enqueued(SessionDatabaseConnection&)> body = [kind, deduplicationKey, id, phase, payloadJson,
                                                              payloadVersion, now](SessionDatabaseConnection& c) {
    // Lookup, delete and insert share one transaction, so no other write can add the same kind and
    // key between the lookup and the insert.
    auto existing = firstRow(
        c.selectRows<DurableOperationRow>("WHERE kind = ? AND deduplication_key = ?", {kind, deduplicationKey}));
    Enqueued result;
    if (existing) {
      // A live operation, or a dead letter still to be resolved, stands for the same intent: keep it.
      if (!existing->deadLetteredAtMs || existing->requiresResolution) {
        result.row = std::move(*existing);
        return result;
      }
      // What is left is a dead letter that needs no resolution. It makes way for the new
      // operation, which starts afresh under its own id.
      c.deleteWhere<DurableOperationRow>("id = ?", {existing->id});
    }
    c.insert(
        DurableOperationsCompanion::insert(id, kind, deduplicationKey, payloadVersion, payloadJson, phase, now, now));
    auto inserted = firstRow(c.selectRows<DurableOperationRow>("WHERE id = ?", {id}));
    if (!inserted) throw db::StateError("The durable operation " + id + " was not found after its insert.");
    result.row = std::move(*inserted);
    result.changed = true;
    return result;
  };
  const Enqueued enqueued = co_await database->transaction<Enqueued>(std::move(body));
  // Keeping an existing row changes nothing, so that path sends no notification.
  if (enqueued.changed) database->notifyTablesUpdated({kTable});
  co_return decode(enqueued.row);
}

QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::get(std::string id) {
  auto task = selectOperation(database_, "WHERE id = ?", {id});
  co_return co_await std::move(task);
}

// Live operations that may run at `now`, oldest first, with the id settling equal creation times.
// No retry time means due at once, and a retry time equal to `now` counts as due.
QCoro::Task<std::vector<DurableOperation>> DriftDurableOperationOutbox::ready(DurableOperationKinds kinds,
                                                                              std::int64_t limit, std::int64_t now) {
  if (kinds.empty()) co_return std::vector<DurableOperation>{};
  // Values are bound in the order of the placeholders: `now`, the kinds, then the limit. With now
  // 1000, kinds a and b and limit 10, that is 1000, a, b, 10.
  std::vector<db::SqlValue> args{now};
  std::string rest =
      "WHERE dead_lettered_at_ms IS NULL AND (next_attempt_at_ms IS NULL OR next_attempt_at_ms <= ?) AND " +
      kindCondition(kinds, args) + " ORDER BY created_at_ms, id LIMIT ?";
  args.emplace_back(limit);
  auto task = selectOperations(database_, std::move(rest), std::move(args));
  co_return co_await std::move(task);
}

// Unlike ready(), this includes operations whose retry time is still to come, and it has no limit.
QCoro::Task<std::vector<DurableOperation>> DriftDurableOperationOutbox::pending(DurableOperationKinds kinds) {
  if (kinds.empty()) co_return std::vector<DurableOperation>{};
  std::vector<db::SqlValue> args;
  std::string rest =
      "WHERE dead_lettered_at_ms IS NULL AND " + kindCondition(kinds, args) + " ORDER BY created_at_ms, id";
  auto task = selectOperations(database_, std::move(rest), std::move(args));
  co_return co_await std::move(task);
}

QCoro::Task<std::vector<DurableOperation>> DriftDurableOperationOutbox::outstanding(DurableOperationKinds kinds) {
  if (kinds.empty()) co_return std::vector<DurableOperation>{};
  std::vector<db::SqlValue> args;
  // The same test by which enqueue() keeps an existing row: live, or dead-lettered and still to be
  // resolved. Keep this condition, the one in containsOutstanding() and the one in enqueue() in
  // step.
  std::string rest = "WHERE (dead_lettered_at_ms IS NULL OR requires_resolution = 1) AND " +
                     kindCondition(kinds, args) + " ORDER BY created_at_ms, id";
  auto task = selectOperations(database_, std::move(rest), std::move(args));
  co_return co_await std::move(task);
}

// True means that enqueue() with this kind and key would return the existing row, provided nothing
// changes in between. It reads only an id and stops at the first match, so no payload is decoded.
QCoro::Task<bool> DriftDurableOperationOutbox::containsOutstanding(std::string kind, std::string deduplicationKey) {
  auto database = database_;
  std::function<std::string(const db::Statement&)> readId = [](const db::Statement& s) { return s.text(0); };
  auto task = database->select<std::string>(
      "SELECT id FROM durable_operations WHERE kind = ? AND deduplication_key = ? AND "
      "(dead_lettered_at_ms IS NULL OR requires_resolution = 1) LIMIT 1",
      {kind, deduplicationKey}, std::move(readId));
  const auto ids = co_await std::move(task);
  co_return !ids.empty();
}

// Returns dead letters whether or not they need resolution, ordered by when they were
// dead-lettered rather than created.
QCoro::Task<std::vector<DurableOperation>> DriftDurableOperationOutbox::deadLetters(DurableOperationKinds kinds) {
  if (kinds.empty()) co_return std::vector<DurableOperation>{};
  std::vector<db::SqlValue> args;
  std::string rest =
      "WHERE dead_lettered_at_ms IS NOT NULL AND " + kindCondition(kinds, args) + " ORDER BY dead_lettered_at_ms, id";
  auto task = selectOperations(database_, std::move(rest), std::move(args));
  co_return co_await std::move(task);
}

// Gives the time at which work of these kinds is next due, or none when no live operation exists.
// The time may lie in the past: an operation without a retry time reports its creation time. With
// one such row created at 5000 and another to be retried at 3000, the result is 5000, because the
// first query already found a row.
QCoro::Task<std::optional<std::int64_t>> DriftDurableOperationOutbox::nextDueAt(DurableOperationKinds kinds) {
  if (kinds.empty()) co_return std::nullopt;
  auto database = database_;
  std::vector<db::SqlValue> args;
  const std::string kindsSql = kindCondition(kinds, args);
  std::function<std::int64_t(const db::Statement&)> firstInteger = [](const db::Statement& s) { return s.int64(0); };
  // An operation due now wins over any retry time, however close; both reads see one moment of the file.
  std::function<std::optional<std::int64_t>(SessionDatabaseConnection&)> body =
      [kindsSql, args, firstInteger](SessionDatabaseConnection& c) -> std::optional<std::int64_t> {
    const auto dueNow = c.select<std::int64_t>(
        "SELECT created_at_ms FROM durable_operations WHERE dead_lettered_at_ms IS NULL AND next_attempt_at_ms IS NULL "
        "AND " +
            kindsSql + " ORDER BY created_at_ms, id LIMIT 1",
        args, firstInteger);
    if (!dueNow.empty()) return dueNow.front();
    const auto retry = c.select<std::int64_t>(
        "SELECT next_attempt_at_ms FROM durable_operations WHERE dead_lettered_at_ms IS NULL AND "
        "next_attempt_at_ms IS NOT NULL AND " +
            kindsSql + " ORDER BY next_attempt_at_ms, created_at_ms, id LIMIT 1",
        args, firstInteger);
    if (!retry.empty()) return retry.front();
    return std::nullopt;
  };
  auto task = database->readTransaction<std::optional<std::int64_t>>(std::move(body));
  co_return co_await std::move(task);
}

// Postpones an operation without counting an attempt: `attempt_count` and `last_attempt_at_ms`
// stay as they are, and the reason goes into the error code column. recordFailure() is the
// counterpart for an attempt that was made.
QCoro::Task<bool> DriftDurableOperationOutbox::defer(std::string id, std::int64_t revision, std::int64_t nextAttemptAt,
                                                     std::int64_t now, std::string reason) {
  auto task = changeOne(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, next_attempt_at_ms = ?, "
      "scheduling_disposition = ?, last_error_code = ? WHERE id = ? AND revision = ?",
      {now, nextAttemptAt, std::string(durable::storedText(durable::DurableOperationSchedulingDisposition::deferred)),
       reason, id, revision});
  co_return co_await std::move(task);
}

// Counts the attempt and sets the next one in the same statement, so the count and the retry time
// cannot drift apart. The caller works out the delay; nothing here limits the number of attempts.
QCoro::Task<bool> DriftDurableOperationOutbox::recordFailure(std::string id, std::int64_t revision, std::int64_t now,
                                                             std::string errorCode, std::int64_t nextAttemptAt) {
  auto task = changeOne(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, attempt_count = attempt_count + 1, updated_at_ms = ?, "
      "last_attempt_at_ms = ?, next_attempt_at_ms = ?, scheduling_disposition = ?, last_error_code = ? WHERE id = ? "
      "AND revision = ?",
      {now, now, nextAttemptAt,
       std::string(durable::storedText(durable::DurableOperationSchedulingDisposition::failure)), errorCode, id,
       revision});
  co_return co_await std::move(task);
}

// Turns the operation into a dead letter, which ready(), pending() and nextDueAt() then leave out.
// With `requiresResolution` it stays outstanding and can be claimed for recovery; without it, the
// next enqueue() of the same key replaces it. The recovery columns are reset, so recovery starts
// at 0 attempts with no claim.
QCoro::Task<bool> DriftDurableOperationOutbox::recordTerminalFailure(std::string id, std::int64_t revision,
                                                                     std::int64_t now, std::string errorCode,
                                                                     bool requiresResolution) {
  auto task = changeOne(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, attempt_count = attempt_count + 1, updated_at_ms = ?, "
      "last_attempt_at_ms = ?, next_attempt_at_ms = NULL, scheduling_disposition = NULL, last_error_code = ?, "
      "dead_lettered_at_ms = ?, requires_resolution = ?, recovery_attempt_count = 0, recovery_exhausted_at_ms = NULL, "
      "recovery_last_error_code = NULL, recovery_claim_token = NULL, recovery_claim_expires_at_ms = NULL WHERE id = ? "
      "AND revision = ?",
      {now, now, errorCode, now, requiresResolution, id, revision});
  co_return co_await std::move(task);
}

// Deletes only the revision the caller has seen; a row changed since then stays and the result is
// false.
QCoro::Task<bool> DriftDurableOperationOutbox::remove(std::string id, std::int64_t revision) {
  auto task = changeOne(database_, "DELETE FROM durable_operations WHERE id = ? AND revision = ?", {id, revision});
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::checkpoint(std::string id,
                                                                                     std::int64_t revision,
                                                                                     std::int64_t now,
                                                                                     std::string phase) {
  // Three steps without a shared transaction: the update itself is guarded by the revision, and the
  // read-back names the revision it made, so a change landing in between shows up as none.
  auto database = database_;
  auto reading = selectOperation(database, kByIdAndRevision, {id, revision});
  auto current = co_await std::move(reading);
  // Either the row is missing or has another revision, which returns none, or it is already in
  // this phase. The latter returns the row with its revision and attempt counts untouched, so
  // repeating a checkpoint does no harm.
  if (!current || current->phase == phase) co_return current;
  // A new phase starts with a clean slate: attempts, retry time, errors, dead-letter state and
  // claim are all cleared. A dead letter moved to another phase is therefore live again and due at
  // once.
  auto updating = changeOne(
      database,
      "UPDATE durable_operations SET phase = ?, revision = revision + 1, updated_at_ms = ?, attempt_count = 0, "
      "last_attempt_at_ms = NULL, next_attempt_at_ms = NULL, scheduling_disposition = NULL, last_error_code = NULL, "
      "dead_lettered_at_ms = NULL, requires_resolution = 0, recovery_attempt_count = 0, "
      "recovery_exhausted_at_ms = NULL, recovery_last_error_code = NULL, recovery_claim_token = NULL, "
      "recovery_claim_expires_at_ms = NULL WHERE id = ? AND revision = ?",
      {phase, now, id, revision});
  const bool changed = co_await std::move(updating);
  if (!changed) co_return std::nullopt;
  // Starting from revision 4, the update makes 5 and the read asks for 5. If another change has
  // already made it 6, the result is none although the phase was stored.
  auto task = selectOperation(database, kByIdAndRevision, {id, revision + 1});
  co_return co_await std::move(task);
}

// Takes the claim on a dead letter that needs resolution and is not exhausted, if it is free or
// its claim has run out. The caller picks the token and must keep it, and must use the revision of
// the returned operation from here on, since the claim itself raised it.
QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::claimRecovery(
    std::string id, std::int64_t revision, std::string claimToken, std::int64_t expiresAt, std::int64_t now) {
  // An empty token, or a claim that would already be over, is refused without touching the
  // database.
  if (claimToken.empty() || expiresAt <= now) co_return std::nullopt;
  auto task = changeUnderClaim(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, recovery_claim_token = ?, "
      "recovery_claim_expires_at_ms = ? WHERE id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL AND "
      "requires_resolution = 1 AND recovery_exhausted_at_ms IS NULL AND (recovery_claim_token IS NULL OR "
      "recovery_claim_expires_at_ms IS NULL OR recovery_claim_expires_at_ms <= ?)",
      {now, claimToken, expiresAt, id, revision, now}, id, revision + 1, claimToken);
  co_return co_await std::move(task);
}

// Extends a claim that still holds, and only forward: an expiry equal to or earlier than the
// stored one changes nothing and returns none. Success raises the revision, so the holder must
// carry on with the returned one.
QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::renewRecoveryClaim(
    std::string id, std::int64_t revision, std::string claimToken, std::int64_t expiresAt, std::int64_t now) {
  if (claimToken.empty() || expiresAt <= now) co_return std::nullopt;
  auto task = changeUnderClaim(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, recovery_claim_expires_at_ms = ? "
      "WHERE id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL AND requires_resolution = 1 AND "
      "recovery_exhausted_at_ms IS NULL AND recovery_claim_token = ? AND recovery_claim_expires_at_ms > ? AND "
      "recovery_claim_expires_at_ms < ?",
      {now, expiresAt, id, revision, claimToken, now, expiresAt}, id, revision + 1, claimToken);
  co_return co_await std::move(task);
}

// Gives the claim back without counting a recovery attempt. The expiry is not checked, so a holder
// can still release a claim that has run out, as long as nobody has taken it over; `now` only sets
// the update time.
QCoro::Task<bool> DriftDurableOperationOutbox::releaseRecoveryClaim(std::string id, std::int64_t revision,
                                                                    std::string claimToken, std::int64_t now) {
  auto task = changeOne(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, recovery_claim_token = NULL, "
      "recovery_claim_expires_at_ms = NULL WHERE id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL AND "
      "requires_resolution = 1 AND recovery_exhausted_at_ms IS NULL AND recovery_claim_token = ?",
      {now, id, revision, claimToken});
  co_return co_await std::move(task);
}

// Ends a successful recovery by deleting the row. Unlike a release this needs a claim that has not
// run out, because after that another holder may be working on the same operation.
QCoro::Task<bool> DriftDurableOperationOutbox::removeClaimedRecovery(std::string id, std::int64_t revision,
                                                                     std::string claimToken, std::int64_t now) {
  auto task =
      changeOne(database_,
                "DELETE FROM durable_operations WHERE id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL AND "
                "requires_resolution = 1 AND recovery_exhausted_at_ms IS NULL AND recovery_claim_token = ? AND "
                "recovery_claim_expires_at_ms > ?",
                {id, revision, claimToken, now});
  co_return co_await std::move(task);
}

// Counts a failed recovery and gives up the claim in one update. While attempts remain, the row
// can be claimed again at once, as no waiting time is stored.
QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::recordRecoveryFailure(
    std::string id, std::int64_t revision, std::string claimToken, std::int64_t now, std::string errorCode,
    std::int64_t maxRecoveryAttempts) {
  if (claimToken.empty()) co_return std::nullopt;
  // The right-hand sides in an UPDATE see the old row, so `recovery_attempt_count + 1` in the CASE
  // equals the new count. With a maximum of 3, a count of 1 becomes 2 and the row stays claimable;
  // a count of 2 becomes 3 and the row is marked exhausted at `now`.
  auto task = changeUnderClaim(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, recovery_attempt_count = "
      "recovery_attempt_count + 1, recovery_exhausted_at_ms = CASE WHEN recovery_attempt_count + 1 >= ? THEN ? ELSE "
      "NULL END, recovery_last_error_code = ?, recovery_claim_token = NULL, recovery_claim_expires_at_ms = NULL WHERE "
      "id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL AND requires_resolution = 1 AND "
      "recovery_exhausted_at_ms IS NULL AND recovery_claim_token = ? AND recovery_claim_expires_at_ms > ?",
      {now, maxRecoveryAttempts, now, errorCode, id, revision, claimToken, now}, id, revision + 1, std::nullopt);
  co_return co_await std::move(task);
}

// Marks recovery as exhausted at once, whatever the count. claimRecovery() then refuses the row,
// yet it still needs resolution, so it stays in outstanding() and keeps enqueue() from replacing
// it. A checkpoint() to another phase clears the mark.
QCoro::Task<std::optional<DurableOperation>> DriftDurableOperationOutbox::requireManualRecovery(
    std::string id, std::int64_t revision, std::string claimToken, std::int64_t now, std::string errorCode) {
  if (claimToken.empty()) co_return std::nullopt;
  auto task = changeUnderClaim(
      database_,
      "UPDATE durable_operations SET revision = revision + 1, updated_at_ms = ?, recovery_attempt_count = "
      "recovery_attempt_count + 1, recovery_exhausted_at_ms = ?, recovery_last_error_code = ?, recovery_claim_token "
      "= NULL, recovery_claim_expires_at_ms = NULL WHERE id = ? AND revision = ? AND dead_lettered_at_ms IS NOT NULL "
      "AND requires_resolution = 1 AND recovery_exhausted_at_ms IS NULL AND recovery_claim_token = ? AND "
      "recovery_claim_expires_at_ms > ?",
      {now, now, errorCode, id, revision, claimToken, now}, id, revision + 1, std::nullopt);
  co_return co_await std::move(task);
}

}  // namespace quorvane::session
