#include "core/features/session/data/firestore_session_recording_cloud_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/newer_cloud_document_guard.h"
#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/compression/gzip_bytes.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/text/uri_component.h"
#include "core/platform/time/clock.h"

namespace quorvane::session {

namespace session_cloud_documents {
namespace {

const AppLogger& cloudLog() { return AppLog::of("sessions_cloud"); }

// Every key a session document of this build writes: the two document fields and the summary's own.
const std::set<std::string>& knownSessionKeys() {
  static const std::set<std::string> keys = {
      "schemaVersion", "updatedAt", "id", "carId", "carName", "trackId", "trackName", "layoutId", "layoutName",
      "bestLapMs", "bestEligibleLapMs", "weatherCondition", "carMaxRpm", "forwardGearCount", "vehicleType",
      "syntheticGearProfile", "coastProfile", "startedAt", "startedAtEpochMs", "stoppedAt", "phase",
      "telemetrySampleCount", "videoCaptureWindow", "lapCount", "laps", "cameraName", "cameraRemoteId",
      "cameraDeviceType", "cameras", "gpsName", "gpsRemoteId", "gpsMountYawDegrees", "gpsMountAxisSignFactor",
      "gpsImuLongitudinalDistrusted", "obdName", "obdRemoteId", "canBusName", "canBusRemoteId", "heartRateName",
      "heartRateRemoteId", "obdDataPath", "obdFileSizeBytes", "obdNominalSampleRateHz", "gpsDataPath",
      "gpsFileSizeBytes", "gpsNominalSampleRateHz", "gpsSampleRateResolved", "gpsDeviceStatusDataPath",
      "gpsDeviceStatusFileSizeBytes", "gpsDeviceStatusSampleCount", "telemetryStreams", "videoTelemetryOffsetMs",
      "videoAlignmentId", "videoAlignmentFootageId", "audioSlates", "dataQualityIssues", "firebaseSaveState",
      "firebaseSavedAt", "errorMessage", "importSource", "importFingerprint"};
  return keys;
}

const cloud::UnknownFieldListSpecs& streamListSpecs() {
  static const cloud::UnknownFieldListSpecs specs = {
      {"telemetryStreams",
       cloud::UnknownFieldListSpec{
           "streamId",
           {"streamId", "deviceType", "format", "schemaVersion", "localPath", "storagePath", "contentType",
            "encoding", "sampleCount", "fileSizeBytes", "storageSizeBytes", "nominalSampleRateHz", "gearSource",
            "captureClock", "gpsTimeCalibration", "checksumSha256", "uploadedAt"},
           std::nullopt,
           {"captureClock", "gpsTimeCalibration"}}}};
  return specs;
}

// The summary JSON with every object's keys sorted, as the change marker hashes it.
nlohmann::json canonicalJson(const Json& value) {
  if (value.is_object()) {
    nlohmann::json sorted = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) sorted[key] = canonicalJson(member);
    return sorted;
  }
  if (value.is_array()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : value) list.push_back(canonicalJson(element));
    return list;
  }
  return nlohmann::json(value);
}

std::string ownedPrefix(const std::string& userId) { return "users/" + encodeUriComponent(userId) + "/"; }

cloud::CloudTimestamp timestampOf(const DateTime& instant) { return {instant.microsecondsSinceEpoch()}; }

// A save from a copy that lacks a stream's capture clock or GPS time calibration never erases what the cloud
// copy holds: each stream without them takes the stored stream's of the same id.
SessionRecordingSummary withStoredStreamProvenance(SessionRecordingSummary session, const cloud::CloudMap* stored) {
  if (stored == nullptr) return session;
  const cloud::CloudValue* streams = stored->find("telemetryStreams");
  if (streams == nullptr || streams->asList() == nullptr) return session;
  std::map<std::string, SessionTelemetryStreamSummary> storedById;
  for (const auto& element : *streams->asList()) {
    const cloud::CloudMap* map = element.asMap();
    if (map == nullptr) continue;
    const cloud::CloudValue* id = map->find("streamId");
    if (id == nullptr || id->asString() == nullptr) continue;
    if (auto decoded = SessionRecordingCodec::decodeTelemetryStream(cloud::cloudValueToJson(element))) {
      storedById.emplace(*id->asString(), std::move(*decoded));
    }
  }
  if (storedById.empty()) return session;
  for (auto& stream : session.telemetryStreams) {
    auto match = storedById.find(stream.streamId);
    if (match == storedById.end()) continue;
    if (!stream.captureClock) stream.captureClock = match->second.captureClock;
    if (!stream.gpsTimeCalibration) stream.gpsTimeCalibration = match->second.gpsTimeCalibration;
  }
  return session;
}

// The stored document's video alignment replaces the session's own unless this save publishes its own.
SessionRecordingSummary withStoredAlignment(SessionRecordingSummary session, const cloud::CloudMap* stored) {
  if (stored == nullptr) return session;
  const auto decoded = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(*stored)));
  if (!decoded) return session;
  session.videoAlignmentId = decoded->videoAlignmentId;
  session.videoTelemetryOffsetMs = decoded->videoTelemetryOffsetMs;
  session.videoAlignmentFootageId = decoded->videoAlignmentFootageId;
  return session;
}

const AppLogger& telemetryLog() { return AppLog::of("session_cloud_store"); }

std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The object's bytes decoded: a gzip body inflated, anything else (or a body that is not really gzip) as it
// came. Throws GzipTooLargeError past the ceiling.
std::vector<std::uint8_t> decodedTelemetry(std::vector<std::uint8_t> body, bool& wasGzip) {
  wasGzip = false;
  if (!looksGzipped(body)) return body;
  auto inflated = gunzipBytes(body, static_cast<std::size_t>(FirestoreSessionRecordingCloudStore::kTelemetryCeilingBytes));
  if (!inflated) return body;
  wasGzip = true;
  return std::move(*inflated);
}

// A download counts only when it matches the record: the checksum when there is one, else the gzip trailer's
// length or a recorded size.
bool telemetryVerified(const SessionTelemetryStreamSummary& stream, const std::vector<std::uint8_t>& body,
                       const std::vector<std::uint8_t>& decoded, bool wasGzip) {
  if (stream.checksumSha256) return sha256Hex(decoded) == *stream.checksumSha256;
  if (wasGzip) {
    if (body.size() < 18) return false;
    const std::size_t n = body.size();
    const std::uint32_t isize = static_cast<std::uint32_t>(body[n - 4]) | (static_cast<std::uint32_t>(body[n - 3]) << 8) |
                                (static_cast<std::uint32_t>(body[n - 2]) << 16) |
                                (static_cast<std::uint32_t>(body[n - 1]) << 24);
    return isize == static_cast<std::uint32_t>(decoded.size());
  }
  std::vector<std::int64_t> recorded;
  if (stream.storageSizeBytes.value_or(0) > 0) recorded.push_back(*stream.storageSizeBytes);
  if (stream.fileSizeBytes.value_or(0) > 0) recorded.push_back(*stream.fileSizeBytes);
  if (recorded.empty()) return true;
  for (auto size : recorded) {
    if (size == static_cast<std::int64_t>(decoded.size())) return true;
  }
  return false;
}

}  // namespace
}  // namespace session_cloud_documents

using namespace session_cloud_documents;

std::string cloudSessionSummaryHash(const SessionRecordingSummary& session) {
  const std::string text = canonicalJson(SessionRecordingCodec::encodeSession(session)).dump();
  return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

cloud::CloudMap cloudSessionIndexData(const SessionRecordingSummary& session, const DateTime& updatedAt, bool deleted) {
  const std::string dateKey = sessionRecordingCloudDateKey(session.startedAt);
  const SessionRecordingCloudRefreshScope scope{dateKey, session.trackId, std::nullopt};
  cloud::CloudMap row;
  row.set("schemaVersion", FirestoreSessionRecordingCloudStore::kIndexSchemaVersion);
  row.set("id", session.id);
  row.set("updatedAt", timestampOf(updatedAt));
  row.set("scopeKey", scope.key());
  row.set("dateKey", dateKey);
  row.set("trackId", session.trackId);
  row.set("layoutId", nullptr);
  row.set("summaryHash", deleted ? cloud::CloudValue(nullptr) : cloud::CloudValue(cloudSessionSummaryHash(session)));
  row.set("deleted", deleted);
  return row;
}

FirestoreSessionRecordingCloudStore::FirestoreSessionRecordingCloudStore(
    std::shared_ptr<cloud::CloudDocumentStore> documents, std::shared_ptr<cloud::CloudObjectStorage> objects)
    : documents_(std::move(documents)), objects_(std::move(objects)) {}

std::string FirestoreSessionRecordingCloudStore::sessionPath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessions/" + sessionId;
}

std::string FirestoreSessionRecordingCloudStore::indexPath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessionIndex/" + sessionId;
}

std::string FirestoreSessionRecordingCloudStore::notePath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessionNotes/" + sessionId;
}

QCoro::Task<SessionCloudSaveResult> FirestoreSessionRecordingCloudStore::saveSession(
    bool publishVideoAlignment, SessionRecordingSummary session, DateTime savedAt, std::string userId,
    std::function<bool()> videoAlignmentPublishStillValid) {
  session.firebaseSaveState = SessionFirebaseSaveState::saved;
  session.firebaseSavedAt = savedAt;
  const std::string documentPath = sessionPath(userId, session.id);
  const std::string rowPath = indexPath(userId, session.id);
  const DateTime savedAtUtc = savedAt.toUtc();
  SessionCloudSaveResult result;
  // The body refers to this frame's locals, which outlive the transaction. It may run again on contention;
  // each run reads afresh and writes only at its end.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(documentPath);
    const cloud::CloudMap* storedMap = stored.exists ? &stored.data : nullptr;
    cloud::refuseNewerCloudDocument(cloudLog(), storedMap, kSessionSchemaVersion, "session document");
    SessionRecordingSummary written = withStoredStreamProvenance(session, storedMap);
    const bool publishes =
        publishVideoAlignment && (!videoAlignmentPublishStillValid || videoAlignmentPublishStillValid());
    if (!publishes) written = withStoredAlignment(std::move(written), storedMap);
    cloud::CloudMap document;
    document.set("schemaVersion", kSessionSchemaVersion);
    document.set("updatedAt", timestampOf(savedAtUtc));
    const cloud::CloudValue summary = cloud::cloudValueFromJson(SessionRecordingCodec::encodeSession(written));
    if (const cloud::CloudMap* fields = summary.asMap()) {
      for (const auto& [key, value] : *fields) document.set(key, value);
    }
    cloud::CloudMap merged =
        cloud::preserveUnknownFields(std::move(document), knownSessionKeys(), storedMap, streamListSpecs());
    cloud::CloudMap row = cloudSessionIndexData(written, savedAtUtc);
    result.summaryHash = *row.find("summaryHash")->asString();
    result.session = std::move(written);
    transaction.set(documentPath, std::move(merged));
    transaction.set(rowPath, std::move(row));
  };
  auto transacting = documents_->runTransaction(std::move(body));
  auto running = co_await settle(std::move(transacting));
  if (running.failed()) {
    if (cloud::isExpectedTransientCloudFailure(running.error)) {
      cloudLog().debug("Session save deferred: no usable link for the read-merge-write.",
                       {{"code", cloud::cloudFailureCode(running.error).value_or("unknown")}});
    }
    std::rethrow_exception(running.error);
  }
  co_return result;
}

QCoro::Task<std::optional<SessionRecordingSummary>> FirestoreSessionRecordingCloudStore::loadSession(
    std::string sessionId, std::string userId, bool fromServer) {
  auto reading = documents_->get(sessionPath(userId, sessionId), fromServer ? cloud::CloudDocumentStore::Source::server
                                                                            : cloud::CloudDocumentStore::Source::defaultSource);
  const cloud::DocumentSnapshot snapshot = co_await std::move(reading);
  if (!snapshot.exists) co_return std::nullopt;
  co_return SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(snapshot.data)));
}

QCoro::Task<void> FirestoreSessionRecordingCloudStore::deleteTelemetryObject(std::string path) {
  auto deleting = objects_->remove(std::move(path));
  auto removing = co_await settle(std::move(deleting));
  if (!removing.failed()) co_return;
  try {
    std::rethrow_exception(removing.error);
  } catch (const cloud::CloudException& error) {
    if (error.code() == cloud::cloud_code::objectNotFound) co_return;
    throw;
  }
}

QCoro::Task<void> FirestoreSessionRecordingCloudStore::deleteSession(std::string userId,
                                                                     SessionRecordingSummary session) {
  // Every object path is checked before anything is removed, so a session naming another account's objects
  // changes nothing at all.
  const std::string prefix = ownedPrefix(userId);
  std::vector<std::string> objectPaths;
  for (const auto& stream : session.normalizedTelemetryStreams()) {
    if (!stream.storagePath) continue;
    if (!stream.storagePath->starts_with(prefix)) {
      throw db::StateError("Telemetry stream " + stream.streamId + " is outside the active user path.");
    }
    objectPaths.push_back(*stream.storagePath);
  }
  // One object at a time; every one is tried, and the documents stay untouched when any of them failed.
  std::exception_ptr firstFailure;
  for (auto& path : objectPaths) {
    auto deleting = deleteTelemetryObject(std::move(path));
    auto removing = co_await settle(std::move(deleting));
    if (removing.failed() && !firstFailure) firstFailure = removing.error;
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  const DateTime now = DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true);
  auto committing = documents_->commit({cloud::CloudWrite::removeDocument(sessionPath(userId, session.id)),
                                        cloud::CloudWrite::setDocument(indexPath(userId, session.id),
                                                                       cloudSessionIndexData(session, now, true))});
  co_await std::move(committing);
}

QCoro::Task<void> FirestoreSessionRecordingCloudStore::deleteSessionNote(std::string userId, std::string sessionId) {
  auto removing = documents_->remove(notePath(userId, sessionId));
  co_await std::move(removing);
}

QCoro::Task<CloudSessionDeletionState> FirestoreSessionRecordingCloudStore::probeSessionDeletion(
    std::string sessionId, std::string userId) {
  auto readingRow = documents_->get(indexPath(userId, sessionId), cloud::CloudDocumentStore::Source::server);
  const cloud::DocumentSnapshot row = co_await std::move(readingRow);
  if (row.exists) {
    const cloud::CloudValue* deleted = row.data.find("deleted");
    if (deleted != nullptr && deleted->asBool() != nullptr && *deleted->asBool()) {
      co_return CloudSessionDeletionState::deleted;
    }
  }
  auto readingDocument = documents_->get(sessionPath(userId, sessionId), cloud::CloudDocumentStore::Source::server);
  const cloud::DocumentSnapshot document = co_await std::move(readingDocument);
  if (!document.exists) co_return CloudSessionDeletionState::tombstoneMissing;
  const auto session = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(document.data)));
  if (!session) throw CloudSessionFormatError();
  bool missing = false;
  for (const auto& stream : session->normalizedTelemetryStreams()) {
    if (!stream.storagePath) continue;
    if (!stream.storagePath->starts_with(ownedPrefix(userId))) {
      throw db::StateError("Telemetry stream is outside the reconciled user path.");
    }
    auto reading = objects_->metadata(*stream.storagePath);
    auto probed = co_await settle(std::move(reading));
    if (!probed.failed()) continue;
    if (cloud::cloudFailureCode(probed.error) != "object_storage/" + std::string(cloud::cloud_code::objectNotFound)) {
      std::rethrow_exception(probed.error);
    }
    missing = true;
  }
  co_return missing ? CloudSessionDeletionState::presentWithMissingTelemetry : CloudSessionDeletionState::present;
}

QCoro::Task<CloudVideoOffsetReconciliation> FirestoreSessionRecordingCloudStore::reconcileClearedVideoOffset(
    std::string userId, std::string sessionId, std::int64_t expectedOffsetMs,
    std::optional<std::string> expectedAlignmentId, DateTime now) {
  const std::string documentPath = sessionPath(userId, sessionId);
  const std::string rowPath = indexPath(userId, sessionId);
  const DateTime nowUtc = now.toUtc();
  CloudVideoOffsetReconciliation outcome = CloudVideoOffsetReconciliation::missing;
  // The body refers to this frame's locals; each run reads afresh and writes only when it clears.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(documentPath);
    if (!stored.exists) {
      outcome = CloudVideoOffsetReconciliation::missing;
      co_return;
    }
    const cloud::CloudValue* offset = stored.data.find("videoTelemetryOffsetMs");
    const std::optional<double> storedOffset = offset != nullptr ? offset->number() : std::nullopt;
    if (!storedOffset || *storedOffset == 0) {
      outcome = CloudVideoOffsetReconciliation::alreadyClear;
      co_return;
    }
    const cloud::CloudValue* alignment = stored.data.find("videoAlignmentId");
    std::optional<std::string> storedAlignment;
    if (alignment != nullptr && alignment->asString() != nullptr) storedAlignment = *alignment->asString();
    if (*storedOffset != static_cast<double>(expectedOffsetMs) || storedAlignment != expectedAlignmentId) {
      outcome = CloudVideoOffsetReconciliation::superseded;
      co_return;
    }
    auto session = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(stored.data)));
    if (!session) throw std::runtime_error("Cloud session could not be decoded to clear its video offset.");
    session->videoTelemetryOffsetMs = 0;
    transaction.update(documentPath, cloud::CloudMap{{"videoTelemetryOffsetMs", 0}, {"updatedAt", timestampOf(nowUtc)}});
    transaction.set(rowPath, cloudSessionIndexData(*session, nowUtc));
    outcome = CloudVideoOffsetReconciliation::cleared;
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  co_return outcome;
}

std::string cloudTelemetryStoragePath(const std::string& userId, const std::string& sessionId,
                                      const SessionTelemetryStreamSummary& stream) {
  const std::string extension = stream.format.empty() ? "csv" : stream.format;
  return "users/" + encodeUriComponent(userId) + "/sessions/" + encodeUriComponent(sessionId) + "/telemetry/" +
         encodeUriComponent(stream.streamId) + "." + extension + ".gz";
}

std::int64_t telemetryDownloadMaxBytes(const SessionTelemetryStreamSummary& stream,
                                       const std::optional<std::string>& contentEncoding,
                                       std::optional<std::int64_t> objectSize) {
  constexpr std::int64_t ceiling = FirestoreSessionRecordingCloudStore::kTelemetryCeilingBytes;
  std::int64_t stored = 0;
  if (stream.storageSizeBytes.value_or(0) > 0) stored = *stream.storageSizeBytes;
  else if (objectSize.value_or(0) > 0) stored = *objectSize;
  const bool gzip = contentEncoding == "gzip" || stream.encoding == "gzip";
  std::int64_t decoded = 0;
  if (stream.fileSizeBytes.value_or(0) > 0) {
    decoded = *stream.fileSizeBytes;
  } else if (gzip && stored > 0) {
    decoded = stored <= 5'592'405 ? stored * 12 : 67'108'864;
  }
  const std::int64_t b = std::max(stored, decoded);
  if (b <= 0) return 16'777'216;
  if (b >= ceiling) return ceiling;
  return std::min(b + 1'048'576, ceiling);
}

QCoro::Task<SessionTelemetryStreamSummary> FirestoreSessionRecordingCloudStore::saveTelemetryStream(
    std::string sessionId, SessionTelemetryUpload upload, DateTime uploadedAt, std::string userId) {
  const SessionTelemetryStreamSummary& stream = upload.stream;
  const std::string path = cloudTelemetryStoragePath(userId, sessionId, stream);
  std::map<std::string, std::string> metadata = {{"userId", userId},
                                                 {"sessionId", sessionId},
                                                 {"streamId", stream.streamId},
                                                 {"deviceType", stream.deviceType},
                                                 {"format", stream.format},
                                                 {"schemaVersion", std::to_string(stream.schemaVersion)},
                                                 {"checksumSha256", upload.checksumSha256}};
  if (stream.gearSource) metadata["gearSource"] = std::string(storageValueOf(*stream.gearSource));
  if (stream.sampleCount) metadata["sampleCount"] = std::to_string(*stream.sampleCount);
  if (stream.nominalSampleRateHz) metadata["nominalSampleRateHz"] = std::to_string(*stream.nominalSampleRateHz);
  const auto storageSize = static_cast<std::int64_t>(upload.bytes.size());
  auto putting = objects_->put(path, std::move(upload.bytes), "text/csv", std::move(metadata));
  co_await std::move(putting);
  SessionTelemetryStreamSummary uploaded = upload.stream;
  uploaded.storagePath = path;
  uploaded.contentType = "text/csv";
  uploaded.encoding = "gzip";
  uploaded.fileSizeBytes = upload.fileSizeBytes;
  uploaded.storageSizeBytes = storageSize;
  uploaded.checksumSha256 = upload.checksumSha256;
  uploaded.uploadedAt = uploadedAt;
  co_return uploaded;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> FirestoreSessionRecordingCloudStore::fetchTelemetryObject(
    std::string path, std::int64_t maxBytes, std::string streamId) {
  auto getting = objects_->get(path, maxBytes);
  auto fetched = co_await settle(std::move(getting));
  if (!fetched.failed()) co_return std::move(fetched).get();
  try {
    std::rethrow_exception(fetched.error);
  } catch (const cloud::CloudException& error) {
    if (error.code() != cloud::cloud_code::downloadSizeExceeded) throw;
    telemetryLog().warning("Telemetry download refused: the object exceeds the buffer.",
                           {{"stream", streamId}, {"max_bytes", maxBytes}});
  }
  co_return std::nullopt;
}

QCoro::Task<std::int64_t> FirestoreSessionRecordingCloudStore::downloadTelemetryStreamToFile(
    std::filesystem::path targetFile, SessionTelemetryStreamSummary stream, std::string userId) {
  if (!stream.storagePath) {
    throw db::StateError("Telemetry stream " + stream.streamId + " does not have a storage path.");
  }
  if (!stream.storagePath->starts_with(ownedPrefix(userId))) {
    throw db::StateError("Telemetry stream " + stream.streamId + " is outside the active user path.");
  }
  const std::int64_t maxBytes = telemetryDownloadMaxBytes(stream, std::nullopt, std::nullopt);
  auto first = fetchTelemetryObject(*stream.storagePath, maxBytes, stream.streamId);
  auto body = co_await std::move(first);
  if (!body || static_cast<std::int64_t>(body->size()) >= maxBytes) {
    if (maxBytes < kTelemetryCeilingBytes) {
      // Refused or possibly cut at the buffer: once more at the ceiling.
      auto retry = fetchTelemetryObject(*stream.storagePath, kTelemetryCeilingBytes, stream.streamId);
      body = co_await std::move(retry);
    }
  }
  const std::string ceilingError = "Telemetry stream " + stream.streamId + " does not fit the download ceiling of " +
                                   std::to_string(kTelemetryCeilingBytes) + " bytes.";
  if (!body) throw db::StateError(ceilingError);
  if (body->empty()) throw db::StateError("Telemetry stream " + stream.streamId + " is empty.");
  bool wasGzip = false;
  std::vector<std::uint8_t> decoded;
  try {
    decoded = decodedTelemetry(*body, wasGzip);
  } catch (const GzipTooLargeError&) {
    telemetryLog().warning("Telemetry stream decodes past the ceiling; not loading it.",
                           {{"stream", stream.streamId}, {"received_bytes", static_cast<std::int64_t>(body->size())}});
    throw db::StateError(ceilingError);
  }
  if (!telemetryVerified(stream, *body, decoded, wasGzip)) {
    const bool hasChecksum = stream.checksumSha256.has_value();
    telemetryLog().warning(hasChecksum ? "Telemetry checksum did not match the record." : "Telemetry download was incomplete.",
                           {{"stream", stream.streamId},
                            {"received_bytes", static_cast<std::int64_t>(body->size())},
                            {"decoded_bytes", static_cast<std::int64_t>(decoded.size())},
                            {"has_checksum", hasChecksum}});
    throw db::StateError("Telemetry stream " + stream.streamId +
                         (hasChecksum ? " checksum did not match." : " was incomplete."));
  }
  createPrivateFolders(targetFile.parent_path());
  try {
    writeStringAtomically(targetFile,
                          std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()));
  } catch (const std::exception&) {
    throw std::runtime_error("The telemetry staging file could not be written.");
  }
  co_return static_cast<std::int64_t>(decoded.size());
}

}  // namespace quorvane::session
