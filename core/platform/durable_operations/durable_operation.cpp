/*
 * Turns the enumerations of durable operations into text for logs and storage, and stored text
 * back into values. One set of overloads supplies the bare value names; the log form puts a type
 * name in front, while the stored form is the bare name itself. Payload decoding stands apart from
 * this and reports unreadable text in its result, next to an empty object.
 */
#include "core/platform/durable_operations/durable_operation.h"

#include "core/platform/json/json_text.h"

namespace quorvane::durable {

namespace {

// storedText hands out these same names, so changing one here without
// schedulingDispositionFromStored makes values stored with it read back as none.
const char* valueName(DurableOperationSchedulingDisposition value) {
  switch (value) {
    case DurableOperationSchedulingDisposition::failure:
      return "failure";
    case DurableOperationSchedulingDisposition::deferred:
      return "deferred";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "";
}

const char* valueName(DurableOperationDisposition value) {
  switch (value) {
    case DurableOperationDisposition::completed:
      return "completed";
    case DurableOperationDisposition::deferred:
      return "deferred";
  }
  return "";
}

const char* valueName(ProcessResult value) {
  switch (value) {
    case ProcessResult::completed:
      return "completed";
    case ProcessResult::deferred:
      return "deferred";
    case ProcessResult::failed:
      return "failed";
    case ProcessResult::deadLettered:
      return "deadLettered";
    case ProcessResult::superseded:
      return "superseded";
    case ProcessResult::alreadyRunning:
      return "alreadyRunning";
  }
  return "";
}

const char* valueName(DurableOperationImmediateResult value) {
  switch (value) {
    case DurableOperationImmediateResult::completed:
      return "completed";
    case DurableOperationImmediateResult::deferred:
      return "deferred";
    case DurableOperationImmediateResult::backingOff:
      return "backingOff";
    case DurableOperationImmediateResult::deadLettered:
      return "deadLettered";
    case DurableOperationImmediateResult::superseded:
      return "superseded";
    case DurableOperationImmediateResult::alreadyRunning:
      return "alreadyRunning";
    case DurableOperationImmediateResult::notFound:
      return "notFound";
  }
  return "";
}

}  // namespace

std::string toText(DurableOperationSchedulingDisposition value) {
  return std::string("DurableOperationSchedulingDisposition.") + valueName(value);
}
std::string toText(DurableOperationDisposition value) {
  return std::string("DurableOperationDisposition.") + valueName(value);
}
// The prefix has a leading underscore that the C++ type lacks: completed reads
// "_ProcessResult.completed".
std::string toText(ProcessResult value) { return std::string("_ProcessResult.") + valueName(value); }
std::string toText(DurableOperationImmediateResult value) {
  return std::string("DurableOperationImmediateResult.") + valueName(value);
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view storedText(DurableOperationSchedulingDisposition value) { return valueName(value); }

std::optional<DurableOperationSchedulingDisposition> schedulingDispositionFromStored(
    const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  if (*stored == "failure") return DurableOperationSchedulingDisposition::failure;
  if (*stored == "deferred") return DurableOperationSchedulingDisposition::deferred;
  // Unknown text, "Failure" with a capital included, gives the same answer as no text.
  return std::nullopt;
}

// Text that fails to parse gets kPayloadDecodeFailed, and valid JSON such as [1] gets
// kPayloadNotObject; both keep the default empty object as payload.
DecodedDurablePayload decodeDurablePayload(std::string_view payloadJson) {
  DecodedDurablePayload decoded;
  auto parsed = parseJsonText(payloadJson);
  if (!parsed) {
    decoded.error = std::string(kPayloadDecodeFailed);
  } else if (!parsed->is_object()) {
    decoded.error = std::string(kPayloadNotObject);
  } else {
    decoded.payload = std::move(*parsed);
  }
  return decoded;
}

}  // namespace quorvane::durable
