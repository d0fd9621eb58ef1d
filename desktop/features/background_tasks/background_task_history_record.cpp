/*
 * Turns finished-task records into JSON and back, and writes the whole history as one compact
 * text. Enum values are stored by name through tables indexed by the enum's number, and both
 * directions use the same tables. Writing leaves out unset fields and counts at their defaults,
 * and reading puts those defaults back. Reading has three levels of strictness: a bad required
 * field gives no record, a wrongly typed optional text, list or count throws, and the remaining
 * fields fall back quietly.
 */
#include "desktop/features/background_tasks/background_task_history_record.h"

#include <array>
#include <string_view>

#include "core/features/video_export/presentation/video_export_queue_record.h"
#include "core/platform/json/channel_value_json.h"

namespace quorvane::background_tasks {

namespace {

// Each table must list its names in the declaration order of its enum, because nameOf indexes by
// the enum's number and byName casts the index back. For example, "failed" is entry 1 of the
// outcomes but entry 3 of the deliveries, matching the two enums. A new enumerator needs its name
// at the same position, and renaming an entry makes records stored under the old name unreadable
// or, for a delivery, read as none.
constexpr std::array kKindNames{"videoExport", "videoImport", "videoAutoSync", "dataExport"};
constexpr std::array kOutcomeNames{"completed", "failed", "cancelled", "interrupted"};
constexpr std::array kDeliveryNames{"none", "pending", "delivered", "failed"};

// The value whose name the JSON text holds; none for another name or a value that is not text.
template <typename Enum, std::size_t N>
std::optional<Enum> byName(const std::array<const char*, N>& names, const Json* value) {
  if (value == nullptr) return std::nullopt;
  const std::string* text = jsonText(*value);
  if (text == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (*text == names[i]) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Being noreturn lets the readers below call this as their last step, or before using a value they
// have just checked, without a return of their own.
[[noreturn]] void wrongType(std::string_view key) {
  throw BackgroundTaskHistoryTypeError("background task record field of the wrong type: " + std::string(key));
}

// A missing key and an explicit null both read as unset; any other value that is not text throws.
std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (const std::string* text = jsonText(*value)) return *text;
  wrongType(key);
}

std::optional<int> optionalCount(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  const auto integer = jsonInteger(*value);
  // The range is checked before the cast to int, so 2147483648 is refused as a wrong type instead
  // of wrapping to a negative count. Negative numbers that fit in an int are accepted.
  if (!integer || *integer < INT32_MIN || *integer > INT32_MAX) wrongType(key);
  return static_cast<int>(*integer);
}

std::vector<std::string> optionalTexts(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_array()) wrongType(key);
  std::vector<std::string> texts;
  for (const Json& item : *value) {
    const std::string* text = jsonText(item);
    // One item that is not text rejects the whole list, so a list is never returned with entries
    // missing.
    if (text == nullptr) wrongType(key);
    texts.push_back(*text);
  }
  return texts;
}

// Flags are read leniently: a missing key, a null, the number 1 or the text "true" all count as
// false, and nothing throws.
bool isTrue(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

const char* nameOf(BackgroundTaskKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
const char* nameOf(BackgroundTaskOutcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }
const char* nameOf(BackgroundTaskDelivery delivery) { return kDeliveryNames[static_cast<std::size_t>(delivery)]; }

std::vector<std::string> BackgroundTaskHistoryRecord::queueIds() const {
  std::vector<std::string> ids{id};
  if (nativeJobId) ids.push_back(*nativeJobId);
  return ids;
}

// A retry settles the record whatever its outcome. Otherwise the outcome and the delivery count
// separately, so a completed export whose delivery failed still needs attention, while a cancelled
// task with no delivery does not.
bool BackgroundTaskHistoryRecord::needsAttention() const {
  if (retried) return false;
  return outcome == BackgroundTaskOutcome::failed || outcome == BackgroundTaskOutcome::interrupted ||
         delivery == BackgroundTaskDelivery::failed;
}

Json BackgroundTaskHistoryRecord::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["kind"] = nameOf(kind);
  json["outcome"] = nameOf(outcome);
  json["finishedAtMs"] = finishedAtMs;
  if (nativeJobId) json["nativeJobId"] = *nativeJobId;
  if (exportMetadata) json["exportMetadata"] = video_export::videoExportJobMetadataToJson(*exportMetadata);
  if (errorCode) json["errorCode"] = *errorCode;
  if (errorClip) json["errorClip"] = *errorClip;
  if (errorClipProblem) json["errorClipProblem"] = *errorClipProblem;
  if (renderedPath) json["renderedPath"] = *renderedPath;
  if (fileName) json["fileName"] = *fileName;
  if (destinationPath) json["destinationPath"] = *destinationPath;
  json["delivery"] = nameOf(delivery);
  if (retryDescriptor) json["retryDescriptor"] = *retryDescriptor;
  if (retried) json["retried"] = true;
  if (sessionId) json["sessionId"] = *sessionId;
  if (trackName) json["trackName"] = *trackName;
  if (sessionStartedAt) json["sessionStartedAt"] = sessionStartedAt->toIso8601String();
  // The counts are left out at the same values that fromJson falls back to: 1 here, 0 for the
  // imported and failed counts. Changing a default on one side only would alter the meaning of
  // records already stored.
  if (sessionCount != 1) json["sessionCount"] = sessionCount;
  if (importKind) json["importKind"] = *importKind;
  if (importError) json["importError"] = *importError;
  if (importedCount != 0) json["importedCount"] = importedCount;
  if (failedCount != 0) json["failedCount"] = failedCount;
  if (syncResult) json["syncResult"] = *syncResult;
  if (!clipNames.empty()) json["clipNames"] = clipNames;
  if (fastExport) json["fastExport"] = true;
  if (dataExportScope) json["dataExportScope"] = *dataExportScope;
  return json;
}

std::optional<BackgroundTaskHistoryRecord> BackgroundTaskHistoryRecord::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = jsonNonEmptyText(jsonMemberOrNull(value, "id"));
  auto kind = byName<BackgroundTaskKind>(kKindNames, jsonMember(value, "kind"));
  auto outcome = byName<BackgroundTaskOutcome>(kOutcomeNames, jsonMember(value, "outcome"));
  auto finishedAtMs = jsonInteger(jsonMemberOrNull(value, "finishedAtMs"));
  // The required fields are settled before any optional one is read, so an object with an unknown
  // kind gives no record even if it also holds a field that would have thrown.
  if (!id || !kind || !outcome || !finishedAtMs) return std::nullopt;

  BackgroundTaskHistoryRecord record;
  record.id = std::move(*id);
  record.kind = *kind;
  record.outcome = *outcome;
  record.finishedAtMs = *finishedAtMs;
  record.nativeJobId = optionalText(value, "nativeJobId");
  record.errorCode = optionalText(value, "errorCode");
  record.errorClip = optionalText(value, "errorClip");
  record.errorClipProblem = optionalText(value, "errorClipProblem");
  record.renderedPath = optionalText(value, "renderedPath");
  record.fileName = optionalText(value, "fileName");
  record.destinationPath = optionalText(value, "destinationPath");
  record.sessionId = optionalText(value, "sessionId");
  record.trackName = optionalText(value, "trackName");
  record.importKind = optionalText(value, "importKind");
  record.importError = optionalText(value, "importError");
  record.syncResult = optionalText(value, "syncResult");
  record.clipNames = optionalTexts(value, "clipNames");
  record.dataExportScope = optionalText(value, "dataExportScope");
  // Metadata that is not an object is skipped without an error, and the record is kept without it.
  // The JSON goes through a channel value because the metadata type is built from a platform map.
  if (const Json* metadata = jsonMember(value, "exportMetadata"); metadata != nullptr && metadata->is_object()) {
    const channels::ChannelValue map = channelValueOfJson(*metadata);
    if (const auto* asMap = map.asMap()) {
      record.exportMetadata = session_video::SessionVideoExportJobMetadata::fromPlatformMap(*asMap);
    }
  }
  if (const Json* descriptor = jsonMember(value, "retryDescriptor"); descriptor != nullptr && descriptor->is_object()) {
    record.retryDescriptor = *descriptor;
  }
  // An unknown or missing delivery name reads as none, unlike kind and outcome, which would
  // discard the record.
  record.delivery = byName<BackgroundTaskDelivery>(kDeliveryNames, jsonMember(value, "delivery"))
                        .value_or(BackgroundTaskDelivery::none);
  record.retried = isTrue(value, "retried");
  record.fastExport = isTrue(value, "fastExport");
  if (const Json* started = jsonMember(value, "sessionStartedAt")) {
    if (const std::string* text = jsonText(*started)) record.sessionStartedAt = DateTime::parse(*text);
  }
  // Only a missing or null count takes the default; a stored 0 stays 0.
  record.sessionCount = optionalCount(value, "sessionCount").value_or(1);
  record.importedCount = optionalCount(value, "importedCount").value_or(0);
  record.failedCount = optionalCount(value, "failedCount").value_or(0);
  return record;
}

std::string encodeBackgroundTaskHistory(const BackgroundTaskHistorySnapshot& snapshot) {
  // Record by record: the same bytes as one document, without building the whole history as one tree.
  std::string text = R"({"version":1)";
  // A history never marked as seen has no such key, so an empty one encodes as
  // {"version":1,"records":[]}.
  if (snapshot.lastSeenAtMs) text += R"(,"lastSeenAtMs":)" + std::to_string(*snapshot.lastSeenAtMs);
  text += R"(,"records":[)";
  for (std::size_t i = 0; i < snapshot.records.size(); ++i) {
    if (i > 0) text += ',';
    // An indent of -1 gives the compact form, and text outside ASCII is written as it is. The
    // replace handler substitutes invalid UTF-8, which a file name may contain; the default
    // handler would throw, and one bad name would stop the whole history from being encoded.
    text += snapshot.records[i].toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "]}";
  return text;
}

}  // namespace quorvane::background_tasks
