#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/json/json_value.h"

namespace quorvane::durable {

// Why an operation waits: its last attempt failed and it backs off, or it was put off without failing.
enum class DurableOperationSchedulingDisposition { failure, deferred };

// What a handler reports: the work is done (the operation is removed), or it cannot run now.
enum class DurableOperationDisposition { completed, deferred };

// The outcome of one run by the processor.
enum class ProcessResult { completed, deferred, failed, deadLettered, superseded, alreadyRunning };

// The outcome of running one operation at once.
enum class DurableOperationImmediateResult {
  completed,
  deferred,
  backingOff,
  deadLettered,
  superseded,
  alreadyRunning,
  notFound
};

// "<Enum>.<value>", the form these values take in logs and texts.
std::string toText(DurableOperationSchedulingDisposition value);
std::string toText(DurableOperationDisposition value);
std::string toText(ProcessResult value);
std::string toText(DurableOperationImmediateResult value);

// The stored text of a scheduling disposition, and back; any other stored text reads as none.
std::string_view storedText(DurableOperationSchedulingDisposition value);
std::optional<DurableOperationSchedulingDisposition> schedulingDispositionFromStored(
    const std::optional<std::string>& stored);

inline constexpr std::string_view kPayloadDecodeFailed = "durable_payload_decode_failed";
inline constexpr std::string_view kPayloadNotObject = "durable_payload_not_object";

// A stored payload as an object, or the empty object with the reason it could not be read.
struct DecodedDurablePayload {
  Json payload = Json::object();
  std::optional<std::string> error;
};
DecodedDurablePayload decodeDurablePayload(std::string_view payloadJson);

// One stored operation as the outbox read it: an immutable snapshot. Every change of the row makes a
// new snapshot with a higher revision; holders replace theirs with the one the outbox returns.
// Instants are UTC milliseconds since the epoch.
struct DurableOperation {
  std::string id;
  std::string kind;
  std::string deduplicationKey;
  std::int64_t payloadVersion = 0;
  Json payload = Json::object();  // always an object; empty when payloadError is set
  std::string phase;
  std::int64_t revision = 0;
  std::int64_t attemptCount = 0;  // failed attempts in the current phase
  std::int64_t recoveryAttemptCount = 0;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> nextAttemptAt;  // none: due now
  std::optional<std::int64_t> deadLetteredAt;
  bool requiresResolution = false;
  std::optional<std::int64_t> recoveryExhaustedAt;
  std::optional<DurableOperationSchedulingDisposition> schedulingDisposition;
  std::optional<std::int64_t> recoveryClaimExpiresAt;
  std::optional<std::string> payloadError;

  bool operator==(const DurableOperation&) const = default;
};

// One batch of the processor: how many runs ended in each outcome (runs that found the operation
// already running are not counted).
struct DurableOperationProcessReport {
  std::int64_t completed = 0;
  std::int64_t deferred = 0;
  std::int64_t failed = 0;
  std::int64_t deadLettered = 0;
  std::int64_t superseded = 0;

  bool anyAboveZero() const {
    return completed > 0 || deferred > 0 || failed > 0 || deadLettered > 0 || superseded > 0;
  }
  bool operator==(const DurableOperationProcessReport&) const = default;
};

// A failure that retrying cannot fix: the operation is dead-lettered at once with `code`.
class DurableOperationPermanentFailure : public std::runtime_error {
 public:
  DurableOperationPermanentFailure(std::string code, bool requiresResolution)
      : std::runtime_error(code), code_(std::move(code)), requiresResolution_(requiresResolution) {}
  const std::string& code() const { return code_; }
  bool requiresResolution() const { return requiresResolution_; }

 private:
  std::string code_;
  bool requiresResolution_;
};

// The handler cannot run the operation now; it is put off for an hour with `reason`.
class DurableOperationDeferred : public std::runtime_error {
 public:
  explicit DurableOperationDeferred(std::string reason) : std::runtime_error(reason), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The row changed underneath a running operation; the run stops without touching it.
class DurableOperationSuperseded : public std::runtime_error {
 public:
  DurableOperationSuperseded() : std::runtime_error("The durable operation changed underneath its run.") {}
};

// A recovery attempt whose claim is gone ends with this.
class DurableOperationRecoveryClaimLost : public std::runtime_error {
 public:
  DurableOperationRecoveryClaimLost() : std::runtime_error("The recovery claim of the durable operation was lost.") {}
};

}  // namespace quorvane::durable
