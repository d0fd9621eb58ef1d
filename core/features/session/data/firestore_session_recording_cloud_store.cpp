/*
 * Stores session summaries, index rows, notes and telemetry objects in the cloud. A session's
 * document and its index row change together, in one transaction or commit, so the row's hash and
 * time follow the document; notes live in documents of their own. Telemetry travels apart from
 * these: an upload returns a stream summary for the caller to save, and a download goes to a
 * temporary file first, then through memory if that file did not appear. Transaction bodies may
 * run more than once, so they read first and write last. Large decodes and the sweep of leftovers
 * are coordinated through process-wide state.
 */
#include "core/features/session/data/firestore_session_recording_cloud_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <exception>
#include <signal.h>
#include <unistd.h>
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
#include "core/features/session/domain/session_notes.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/features/session/data/telemetry_object_decoding.h"
#include "core/platform/async/completer.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/text/number_text.h"
#include "core/platform/text/uri_component.h"
#include "core/platform/time/clock.h"

namespace quorvane::session {

namespace session_cloud_documents {
namespace {

const AppLogger& cloudLog() { return AppLog::of("sessions_cloud"); }

// Every key a session document of this build writes: the two document fields and the summary's own.
const std::set<std::string>& knownSessionKeys() {
  // saveSession hands this set to preserveUnknownFields, so a key added to the session encoding
  // has to be added here too.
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
  // The same rule one level down: a field added to the encoding of a stream belongs in this list.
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
  // nlohmann::json keeps object members ordered by key, so copying into one does the sorting, at
  // every depth: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
  if (value.is_object()) {
    nlohmann::json sorted = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) sorted[key] = canonicalJson(member);
    return sorted;
  }
  if (value.is_array()) {
    // List order carries meaning and is kept; the same laps in another order give another hash.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : value) list.push_back(canonicalJson(element));
    return list;
  }
  return nlohmann::json(value);
}

// The closing slash is part of the check: without it the prefix of user "ab" would also match
// paths of user "abc". The id is encoded here, while document paths carry it as given.
std::string ownedPrefix(const std::string& userId) { return "users/" + encodeUriComponent(userId) + "/"; }

cloud::CloudTimestamp timestampOf(const DateTime& instant) { return {instant.microsecondsSinceEpoch()}; }

// A save from a copy that lacks a stream's capture clock or GPS time calibration never erases what the cloud
// copy holds: each stream without them takes the stored stream's of the same id.
SessionRecordingSummary withStoredStreamProvenance(SessionRecordingSummary session, const cloud::CloudMap* stored) {
  if (stored == nullptr) return session;
  const cloud::CloudValue* streams = stored->find("telemetryStreams");
  if (streams == nullptr || streams->asList() == nullptr) return session;
  std::map<std::string, SessionTelemetryStreamSummary> storedById;
  // Elements that are not maps, have no string id or do not decode are passed over, so a damaged
  // stored stream only loses its own chance to fill in values.
  for (const auto& element : *streams->asList()) {
    const cloud::CloudMap* map = element.asMap();
    if (map == nullptr) continue;
    const cloud::CloudValue* id = map->find("streamId");
    if (id == nullptr || id->asString() == nullptr) continue;
    if (auto decoded = SessionRecordingCodec::decodeTelemetryStream(cloud::cloudValueToJson(element))) {
      // emplace keeps the first entry, so with duplicate ids the earlier stream is the one that
      // fills in.
      storedById.emplace(*id->asString(), std::move(*decoded));
    }
  }
  if (storedById.empty()) return session;
  for (auto& stream : session.telemetryStreams) {
    auto match = storedById.find(stream.streamId);
    if (match == storedById.end()) continue;
    // The two fields are filled independently, and a value the session brings itself wins over the
    // stored one.
    if (!stream.captureClock) stream.captureClock = match->second.captureClock;
    if (!stream.gpsTimeCalibration) stream.gpsTimeCalibration = match->second.gpsTimeCalibration;
  }
  return session;
}

const AppLogger& telemetryLog() { return AppLog::of("session_cloud_store"); }

// The state every store of the process shares: the tail of the queue of large decodes, the sweeps of the
// temporary download folders, and whether the missing-file warning was given.
struct TelemetryDownloadState {
  // Completes when the decode queued last has ended; empty until the first large one arrives.
  std::optional<SharedFuture<void>> largeDownloadGate;
  std::map<std::string, SharedFuture<std::int64_t>> sweeps;
  bool warnedMissingFile = false;
};

TelemetryDownloadState& downloadState() {
  static TelemetryDownloadState state;
  return state;
}

constexpr std::int64_t kLargeDecodeBytes = 33'554'432;

// Decodes that may need more than 32 MiB run one at a time, in the order they came; a failing one does not
// stop the next.
template <typename T>
QCoro::Task<T> throughLargeDownloadGate(std::int64_t sizeHint, std::function<QCoro::Task<T>()> action) {
  // Only the hint decides, not the real size, and a hint of exactly 32 MiB does not queue.
  if (sizeHint <= kLargeDecodeBytes) {
    auto running = action();
    co_return co_await std::move(running);
  }
  auto& state = downloadState();
  // The old tail is read and replaced with no await in between, so two coroutines taking turns on
  // a thread cannot pick the same predecessor. With decodes A, B and C, B waits for A's future and
  // C for B's.
  std::optional<SharedFuture<void>> previous = state.largeDownloadGate;
  Completer<void> mine;
  state.largeDownloadGate = mine.future();
  if (previous) {
    auto waiting = previous->wait();
    co_await std::move(waiting);
  }
  // The outcome is held back until the gate is open: if a failure left from here directly,
  // mine.complete() would be skipped and later large decodes would be left waiting on it.
  auto running = settleAction(action);
  auto outcome = co_await std::move(running);
  mine.complete();
  co_return std::move(outcome).get();
}

// Both recorded sizes go to the verification, stored size first; zero and negative values count as
// unrecorded, so the list may be empty.
std::vector<std::int64_t> recordedObjectSizes(const SessionTelemetryStreamSummary& stream) {
  std::vector<std::int64_t> sizes;
  if (stream.storageSizeBytes.value_or(0) > 0) sizes.push_back(*stream.storageSizeBytes);
  if (stream.fileSizeBytes.value_or(0) > 0) sizes.push_back(*stream.fileSizeBytes);
  return sizes;
}

std::int64_t recordedOrMinusOne(const std::optional<std::int64_t>& size) { return size.value_or(-1); }

std::string ceilingErrorText(const SessionTelemetryStreamSummary& stream) {
  return "Telemetry stream " + stream.streamId + " does not fit the download ceiling of " +
         std::to_string(kTelemetryDecodeCeilingBytes) + " bytes.";
}

[[noreturn]] void throwTelemetryTooLarge(const SessionTelemetryStreamSummary& stream, std::int64_t receivedBytes) {
  telemetryLog().warning("Telemetry stream decodes past the ceiling; not loading it.",
                         {{"stream", stream.streamId},
                          {"received_bytes", receivedBytes},
                          {"limit_bytes", kTelemetryDecodeCeilingBytes},
                          {"recorded_storage_bytes", recordedOrMinusOne(stream.storageSizeBytes)},
                          {"recorded_file_bytes", recordedOrMinusOne(stream.fileSizeBytes)}});
  throw db::StateError(ceilingErrorText(stream));
}

[[noreturn]] void throwFileUnverified(const SessionTelemetryStreamSummary& stream, std::int64_t decodedBytes,
                                      std::int64_t receivedBytes) {
  const bool hasChecksum = stream.checksumSha256.has_value();
  telemetryLog().warning(hasChecksum ? "Telemetry checksum did not match the record." : "Telemetry download was incomplete.",
                         {{"stream", stream.streamId},
                          {"transport", "file"},
                          {"received_bytes", receivedBytes},
                          {"decoded_bytes", decodedBytes},
                          {"recorded_file_bytes", recordedOrMinusOne(stream.fileSizeBytes)},
                          {"inflated", receivedBytes != decodedBytes},
                          {"has_checksum", hasChecksum}});
  throw db::StateError("Telemetry stream " + stream.streamId +
                       (hasChecksum ? " checksum did not match." : " was incomplete."));
}

void logTelemetryDownloaded(const SessionTelemetryStreamSummary& stream, const char* transport,
                            std::int64_t receivedBytes, std::int64_t decodedBytes) {
  telemetryLog().trace("Telemetry downloaded off the main isolate.", {{"stream", stream.streamId},
                                                                     {"transport", transport},
                                                                     {"received_bytes", receivedBytes},
                                                                     {"decoded_bytes", decodedBytes}});
}

void reportMissingDownload(const SessionTelemetryStreamSummary& stream) {
  const char* message = "Telemetry download reported success but wrote no file; retrying through getData.";
  const LogFields fields{{"stream", stream.streamId}, {"platform", "macOS"}};
  auto& state = downloadState();
  // One warning per process, whatever the stream; repeats go to trace, so a run in which many
  // downloads lose their file does not flood the log.
  if (state.warnedMissingFile) {
    telemetryLog().trace(message, fields);
    return;
  }
  state.warnedMissingFile = true;
  telemetryLog().warning(message, fields);
}

// A storage path this account may read: under "users/<encoded uid>/", with no empty, "." or ".." segment.
bool isOwnedTelemetryPath(const std::string& path, const std::string& userId) {
  const std::string prefix = ownedPrefix(userId);
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
  std::size_t start = 0;
  // start may equal the size, so a trailing slash is seen as a final empty segment: "users/u/a/"
  // has length 10, start reaches 10 and the empty segment is refused. For "users/u/a", of length
  // 9, start ends at 10 and the loop stops.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// The stream's object path, checked before anything is transferred.
std::string ownedTelemetryPath(const SessionTelemetryStreamSummary& stream, const std::string& userId) {
  if (!stream.storagePath) {
    throw db::StateError("Telemetry stream " + stream.streamId + " does not have a storage path.");
  }
  if (!isOwnedTelemetryPath(*stream.storagePath, userId)) {
    throw db::StateError("Telemetry stream " + stream.streamId + " is outside the active user path.");
  }
  return *stream.storagePath;
}

// "download-<pid>-…": the process that made it.
std::string downloadFolderPrefix() { return "download-" + std::to_string(::getpid()) + "-"; }

// Decides which folders a sweep leaves alone, by the process number in the name:
// "download-412-Ab3xYz" gives 412. Names of another shape count as leftovers. So does this
// process's own number, because its sweep of the folder ends before its first download there.
bool isLiveDownloadOfAnotherProcess(const std::string& name) {
  static const std::string prefix = "download-";
  if (!name.starts_with(prefix)) return false;
  const std::size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos) return false;
  const auto pid = parseDecimalInteger(std::string_view(name).substr(prefix.size(), dash - prefix.size()));
  // kill treats 0 and negative numbers as process groups, so they must not get through.
  if (!pid || *pid <= 0 || *pid == ::getpid()) return false;
  // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does but
  // may not be signalled by this user.
  return ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM;
}

std::filesystem::path telemetryDownloadDirectory() {
  return std::filesystem::path(QDir::tempPath().toStdString()) / "quorvane-telemetry";
}

// Callers that arrive during or after the sweep wait on the same stored future, so their downloads
// start only once it has ended, and each gets the count of that one sweep.
QCoro::Task<std::int64_t> sweepTelemetryDownloadsOnce(std::filesystem::path folder) {
  auto& sweeps = downloadState().sweeps;
  const std::string key = folder.string();
  auto known = sweeps.find(key);
  if (known == sweeps.end()) {
    Completer<std::int64_t> sweeping;
    // The future is registered before the first await; otherwise a second caller arriving
    // meanwhile would start another sweep, which could delete a fresh download. Map iterators
    // survive inserts, so known can still be used afterwards.
    known = sweeps.emplace(key, sweeping.future()).first;
    auto running = sweepTelemetryDownloadDirectory(folder);
    // Settled, so that the outcome of a failing sweep is passed to the waiters as well instead of
    // leaving them waiting.
    auto swept = co_await settle(std::move(running));
    sweeping.resolve(std::move(swept));
  }
  auto waiting = known->second.wait();
  co_return co_await std::move(waiting);
}

}  // namespace
}  // namespace session_cloud_documents

using namespace session_cloud_documents;

// The change marker in index rows: SHA-256 in lowercase hex over the key-sorted JSON, so equal
// summaries match whatever order their members were encoded in. dump throws on text that is not
// valid UTF-8, which fails the caller's write.
std::string cloudSessionSummaryHash(const SessionRecordingSummary& session) {
  const std::string text = canonicalJson(SessionRecordingCodec::encodeSession(session)).dump();
  return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Builds a complete row from the summary alone. With deleted set it is a tombstone: id, date and
// track remain, but the hash is null, so a reader finds nothing to compare with.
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
    std::shared_ptr<cloud::CloudDocumentStore> documents, std::shared_ptr<cloud::CloudObjectStorage> objects,
    TelemetryObjectWriter telemetryObjectWriter)
    : documents_(std::move(documents)), objects_(std::move(objects)), telemetryObjectWriter_(std::move(telemetryObjectWriter)) {
  if (!telemetryObjectWriter_) {
    // Captures objects_ because the parameter objects was moved from in the initialiser list. The
    // lambda is a coroutine that reads its capture from the closure held in this member, so the
    // store has to outlive a write in progress.
    telemetryObjectWriter_ = [objects = objects_](std::string path, std::filesystem::path file) -> QCoro::Task<void> {
      auto writing = objects->writeToFile(std::move(path), std::move(file));
      co_await std::move(writing);
    };
  }
}

// Ids go into document paths unencoded, unlike in object paths. The session, its index row and its
// note all use the session id as last segment, so one id leads to all three.
std::string FirestoreSessionRecordingCloudStore::sessionPath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessions/" + sessionId;
}

std::string FirestoreSessionRecordingCloudStore::indexPath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessionIndex/" + sessionId;
}

std::string FirestoreSessionRecordingCloudStore::notePath(const std::string& userId, const std::string& sessionId) {
  return "users/" + userId + "/sessionNotes/" + sessionId;
}

// One read-merge-write: the stored document contributes stream provenance, the video alignment
// unless this save publishes its own, and fields this build does not know. The result holds the
// summary as written, which can differ from the one passed in.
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
    // Refused before anything is merged, since a merge would rewrite a newer document in the older
    // shape.
    cloud::refuseNewerCloudDocument(cloudLog(), storedMap, kSessionSchemaVersion, "session document");
    // session goes in as a copy: a rerun starts from the caller's summary again and not from the
    // outcome of an earlier run.
    SessionRecordingSummary written = withStoredStreamProvenance(session, storedMap);
    // Asked inside the body, after the read, so each run that wants to publish gets a current
    // answer. Without a callback the publish counts as valid.
    const bool publishes =
        publishVideoAlignment && (!videoAlignmentPublishStillValid || videoAlignmentPublishStillValid());
    written = healVideoAlignmentFromRaw(std::move(written), storedMap, publishes);
    cloud::CloudMap document;
    document.set("schemaVersion", kSessionSchemaVersion);
    document.set("updatedAt", timestampOf(savedAtUtc));
    const cloud::CloudValue summary = cloud::cloudValueFromJson(SessionRecordingCodec::encodeSession(written));
    if (const cloud::CloudMap* fields = summary.asMap()) {
      for (const auto& [key, value] : *fields) document.set(key, value);
    }
    cloud::CloudMap merged =
        cloud::preserveUnknownFields(std::move(document), knownSessionKeys(), storedMap, streamListSpecs());
    // Hashed from the summary and not from the merged map, so carried-over unknown fields do not
    // affect the marker.
    cloud::CloudMap row = cloudSessionIndexData(written, savedAtUtc);
    // The pointers cannot be null here: a row that is not a tombstone carries its hash as a
    // string.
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

// An absent document gives nullopt, and so does one the codec yields no session for; a caller that
// must tell them apart has to ask elsewhere, as probeSessionDeletion does.
QCoro::Task<std::optional<SessionRecordingSummary>> FirestoreSessionRecordingCloudStore::loadSession(
    std::string sessionId, std::string userId, bool fromServer) {
  auto reading = documents_->get(sessionPath(userId, sessionId), fromServer ? cloud::CloudDocumentStore::Source::server
                                                                            : cloud::CloudDocumentStore::Source::defaultSource);
  const cloud::DocumentSnapshot snapshot = co_await std::move(reading);
  if (!snapshot.exists) co_return std::nullopt;
  co_return SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(snapshot.data)));
}

// A row needs a string id and a readable time; hash and deleted fall back to nullopt and false. A
// tombstone's null hash is not a string and therefore also ends as nullopt.
std::optional<CloudSessionReference> decodeCloudSessionReference(const cloud::CloudMap& row) {
  const cloud::CloudValue* id = row.find("id");
  if (id == nullptr || id->asString() == nullptr) return std::nullopt;
  const cloud::CloudValue* updated = row.find("updatedAt");
  if (updated == nullptr) return std::nullopt;
  std::optional<DateTime> updatedAt;
  // Both stored forms of the time are accepted and end in UTC; text that does not parse leaves
  // updatedAt empty and the row is dropped.
  if (const cloud::CloudTimestamp* stamp = updated->asTimestamp()) {
    updatedAt = DateTime::fromEpochMicroseconds(stamp->micros, true);
  } else if (const std::string* text = updated->asString()) {
    if (auto parsed = DateTime::parse(*text)) updatedAt = parsed->toUtc();
  }
  if (!updatedAt) return std::nullopt;
  CloudSessionReference reference{*id->asString(), *updatedAt, std::nullopt, false};
  if (const cloud::CloudValue* hash = row.find("summaryHash"); hash != nullptr && hash->asString() != nullptr) {
    reference.summaryHash = *hash->asString();
  }
  if (const cloud::CloudValue* deleted = row.find("deleted"); deleted != nullptr && deleted->asBool() != nullptr) {
    reference.deleted = *deleted->asBool();
  }
  return reference;
}

QCoro::Task<std::optional<CloudSessionReference>> FirestoreSessionRecordingCloudStore::loadSessionReference(
    std::string sessionId, std::string userId) {
  auto reading = documents_->get(indexPath(userId, sessionId));
  const cloud::DocumentSnapshot snapshot = co_await std::move(reading);
  if (!snapshot.exists) co_return std::nullopt;
  co_return decodeCloudSessionReference(snapshot.data);
}

// Fetches the whole index in one read, tombstones included; the caller has to look at deleted.
QCoro::Task<std::vector<CloudSessionReference>> FirestoreSessionRecordingCloudStore::loadSessionReferences(
    std::string userId, bool fromServer) {
  auto reading = documents_->getCollection("users/" + userId + "/sessionIndex",
                                           fromServer ? cloud::CloudDocumentStore::Source::server
                                                      : cloud::CloudDocumentStore::Source::defaultSource);
  const cloud::QuerySnapshot snapshot = co_await std::move(reading);
  std::vector<CloudSessionReference> references;
  references.reserve(snapshot.documents.size());
  // A row that does not decode is left out without a word: the next read plans it again.
  for (const auto& document : snapshot.documents) {
    if (auto reference = decodeCloudSessionReference(document.data)) references.push_back(std::move(*reference));
  }
  co_return references;
}

// An object that is already gone counts as deleted, which lets deleteSession be repeated after it
// stopped halfway.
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

// Objects go first and documents last, because the session document is where the cloud keeps the
// object paths: after a failure they can still be found and tried again. The note is left alone;
// deleteSessionNote removes it.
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
  // One commit swaps the document for a tombstone, so a reader does not find the session gone
  // without the mark that explains it.
  auto committing = documents_->commit({cloud::CloudWrite::removeDocument(sessionPath(userId, session.id)),
                                        cloud::CloudWrite::setDocument(indexPath(userId, session.id),
                                                                       cloudSessionIndexData(session, now, true))});
  co_await std::move(committing);
}

QCoro::Task<void> FirestoreSessionRecordingCloudStore::deleteSessionNote(std::string userId, std::string sessionId) {
  auto removing = documents_->remove(notePath(userId, sessionId));
  co_await std::move(removing);
}

// The time has to be a real timestamp here; text is not accepted as it is for index rows. A
// document without notes is still returned, with notes empty, because that is how a cleared note
// looks.
std::optional<CloudSessionNote> decodeCloudSessionNote(const std::string& documentId, const cloud::CloudMap& data) {
  const cloud::CloudValue* updated = data.find("updatedAt");
  if (updated == nullptr || updated->asTimestamp() == nullptr) return std::nullopt;
  CloudSessionNote note{documentId, std::nullopt, DateTime::fromEpochMicroseconds(updated->asTimestamp()->micros, true)};
  if (const cloud::CloudValue* notes = data.find("notes"); notes != nullptr && notes->asString() != nullptr) {
    note.notes = normalizeSessionNotes(*notes->asString());
  }
  return note;
}

// Checks the session document first, so a note is not written for a session that has no document.
// Comparing normalised texts avoids a write that would only move updatedAt and make
// loadSessionNotesChangedSince return an unchanged note.
QCoro::Task<SessionNoteWriteOutcome> FirestoreSessionRecordingCloudStore::saveSessionNote(
    std::optional<std::string> notes, std::string sessionId, std::string userId) {
  const std::optional<std::string> normalized = normalizeSessionNotes(notes);
  const std::string documentPath = sessionPath(userId, sessionId);
  const std::string notesPath = notePath(userId, sessionId);
  SessionNoteWriteOutcome outcome = SessionNoteWriteOutcome::sessionMissing;
  // The body refers to this frame's locals; each run reads afresh and writes only at its end.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot session = co_await transaction.get(documentPath);
    if (!session.exists) {
      outcome = SessionNoteWriteOutcome::sessionMissing;
      co_return;
    }
    const cloud::DocumentSnapshot stored = co_await transaction.get(notesPath);
    std::optional<std::string> storedNotes;
    if (stored.exists) {
      if (const cloud::CloudValue* value = stored.data.find("notes"); value != nullptr && value->asString() != nullptr) {
        storedNotes = normalizeSessionNotes(*value->asString());
      }
    }
    // Two empty optionals are equal as well: clearing a note that was never stored writes nothing.
    if (storedNotes == normalized) {
      outcome = SessionNoteWriteOutcome::unchanged;
      co_return;
    }
    cloud::CloudMap document;
    document.set("schemaVersion", std::int64_t{1});
    document.set("sessionId", sessionId);
    // Clearing stores a document without the notes field instead of removing it, so the new
    // updatedAt carries the clearing to other readers.
    if (normalized) document.set("notes", *normalized);
    // The server's clock stamps the notes, so writers whose own clocks differ still fit into one
    // order.
    document.set("updatedAt", cloud::CloudValue::serverTime());
    transaction.set(notesPath, std::move(document));
    outcome = SessionNoteWriteOutcome::written;
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  co_return outcome;
}

// Pages through the notes from the oldest change to the newest. Without since the whole collection
// is read; with it only strictly later notes, so one stamped exactly at since is not returned
// again.
QCoro::Task<std::vector<CloudSessionNote>> FirestoreSessionRecordingCloudStore::loadSessionNotesChangedSince(
    std::optional<DateTime> since, std::string userId) {
  std::vector<CloudSessionNote> notes;
  std::optional<cloud::DocumentSnapshot> last;
  for (;;) {
    cloud::CloudQuery query;
    query.collection = "users/" + userId + "/sessionNotes";
    if (since) query.where("updatedAt", cloud::CloudQuery::Op::greaterThan, timestampOf(since->toUtc()));
    query.order("updatedAt").take(kNotesPageSize);
    // Continues after the last document itself and not after its time, which keeps notes with an
    // equal updatedAt from being lost at a page border.
    if (last) query.after(*last);
    auto reading = documents_->query(std::move(query));
    cloud::QuerySnapshot page = co_await std::move(reading);
    for (const auto& document : page.documents) {
      if (auto note = decodeCloudSessionNote(document.id, document.data)) notes.push_back(std::move(*note));
    }
    // A page of exactly the page size may have more behind it: only a shorter one ends the read.
    if (page.documents.size() < kNotesPageSize) break;
    last = std::move(page.documents.back());
  }
  co_return notes;
}

// Edits the raw stored map, so fields this build does not know survive. A missing id removes its
// key, so an older id cannot stay behind beside the new offset.
cloud::CloudMap patchVideoAlignmentDocument(cloud::CloudMap document, const DateTime& at,
                                            const std::optional<std::string>& footageId,
                                            const std::optional<std::string>& alignmentId, std::int64_t offsetMs) {
  document.set("updatedAt", timestampOf(at.toUtc()));
  document.set("videoTelemetryOffsetMs", offsetMs);
  if (alignmentId) document.set("videoAlignmentId", *alignmentId);
  else document.erase("videoAlignmentId");
  if (footageId) document.set("videoAlignmentFootageId", *footageId);
  else document.erase("videoAlignmentFootageId");
  return document;
}

// Prepares the summary the index row is made from, so that its hash describes the alignment
// patched into the document.
SessionRecordingSummary videoAlignmentIndexSession(SessionRecordingSummary session, const cloud::CloudMap& document,
                                                   const DateTime& at, const std::optional<std::string>& footageId,
                                                   const std::optional<std::string>& alignmentId,
                                                   std::int64_t offsetMs) {
  session.videoAlignmentId = alignmentId;
  session.videoTelemetryOffsetMs = offsetMs;
  session.videoAlignmentFootageId = footageId;
  session.firebaseSaveState = SessionFirebaseSaveState::saved;
  session.firebaseSavedAt = at;
  const cloud::CloudValue* epoch = document.find("startedAtEpochMs");
  // The row's dateKey is taken from startedAt. Without a recorded UTC offset the stored epoch
  // milliseconds decide it, as a UTC time.
  if (!session.recordedUtcOffsetMinutes && epoch != nullptr && epoch->asInt() != nullptr) {
    session.startedAt = DateTime::fromEpochMilliseconds(*epoch->asInt(), true);
  }
  return session;
}

// Only an exact version match counts; a missing, older or newer version makes
// publishVideoAlignment build the row anew.
bool indexRowIsCurrent(const cloud::CloudMap& row) {
  const cloud::CloudValue* version = row.find("schemaVersion");
  return version != nullptr && version->asInt() != nullptr &&
         *version->asInt() == FirestoreSessionRecordingCloudStore::kIndexSchemaVersion;
}

// Alignment id, offset and footage id are taken over together, absent values included, so they
// stay one consistent set. For example, a stored offset of 250 replaces a session's 0. A stored
// document that does not decode leaves the session as it is.
SessionRecordingSummary healVideoAlignmentFromRaw(SessionRecordingSummary session, const cloud::CloudMap* stored,
                                                  bool publishes) {
  if (stored == nullptr || publishes) return session;
  const auto decoded = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(*stored)));
  if (!decoded) return session;
  session.videoAlignmentId = decoded->videoAlignmentId;
  session.videoTelemetryOffsetMs = decoded->videoTelemetryOffsetMs;
  session.videoAlignmentFootageId = decoded->videoAlignmentFootageId;
  return session;
}

// Changes only the alignment of a stored session, without needing the caller's summary. The result
// is nullopt, and nothing is written, when the document is absent, stillValid says no or the
// document does not decode.
QCoro::Task<std::optional<SessionCloudSaveResult>> FirestoreSessionRecordingCloudStore::publishVideoAlignment(
    std::string sessionId, std::function<bool()> stillValid, DateTime publishedAt, std::string userId,
    std::optional<std::string> footageId, std::optional<std::string> alignmentId, std::int64_t offsetMs) {
  const std::string documentPath = sessionPath(userId, sessionId);
  const std::string rowPath = indexPath(userId, sessionId);
  const DateTime at = publishedAt.toUtc();
  std::optional<SessionCloudSaveResult> result;
  // The body refers to this frame's locals; each run reads everything afresh before it writes.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    // An earlier run may have filled result before it had to be repeated; this run may end early
    // and must then report nothing.
    result.reset();
    const cloud::DocumentSnapshot stored = co_await transaction.get(documentPath);
    if (!stored.exists) co_return;
    cloud::refuseNewerCloudDocument(cloudLog(), &stored.data, kSessionSchemaVersion, "session document");
    // Asked anew on each run, so an edit made while the transaction is being repeated can still
    // stop the publish.
    if (stillValid && !stillValid()) co_return;
    const auto decoded = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(stored.data)));
    if (!decoded) co_return;
    cloud::CloudMap patched = patchVideoAlignmentDocument(stored.data, at, footageId, alignmentId, offsetMs);
    SessionRecordingSummary indexed =
        videoAlignmentIndexSession(*decoded, stored.data, at, footageId, alignmentId, offsetMs);
    // Read before any write, because Firestore transactions demand all reads first.
    const cloud::DocumentSnapshot storedRow = co_await transaction.get(rowPath);
    cloud::CloudMap row;
    // A row that is missing or of another version is rebuilt whole; a current one keeps its other
    // fields and only gets a new time and hash.
    if (!storedRow.exists || !indexRowIsCurrent(storedRow.data)) {
      row = cloudSessionIndexData(indexed, at);
    } else {
      row = storedRow.data;
      row.set("updatedAt", timestampOf(at));
      row.set("summaryHash", cloudSessionSummaryHash(indexed));
    }
    const cloud::CloudValue* hash = row.find("summaryHash");
    result = SessionCloudSaveResult{hash != nullptr && hash->asString() != nullptr ? *hash->asString() : std::string(),
                                    std::move(indexed)};
    transaction.set(documentPath, std::move(patched));
    transaction.set(rowPath, std::move(row));
  };
  auto transacting = documents_->runTransaction(std::move(body));
  auto running = co_await settle(std::move(transacting));
  if (running.failed()) {
    if (cloud::isExpectedTransientCloudFailure(running.error)) {
      cloudLog().debug("Video alignment publish deferred: no usable link for the read-merge-write.",
                       {{"code", cloud::cloudFailureCode(running.error).value_or("unknown")}});
    }
    std::rethrow_exception(running.error);
  }
  co_return result;
}

// Tells how far a deletion got. Reads come from the server, since a cached copy could show a state
// that has passed. A tombstone settles it at once; without one, an absent document means
// tombstoneMissing, and a document that is still there has its telemetry objects looked up one by
// one.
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
    // Checked before the lookup, so no metadata is requested for a path of another account.
    if (!stream.storagePath->starts_with(ownedPrefix(userId))) {
      throw db::StateError("Telemetry stream is outside the reconciled user path.");
    }
    auto reading = objects_->metadata(*stream.storagePath);
    auto probed = co_await settle(std::move(reading));
    if (!probed.failed()) continue;
    // Only "not found" proves the object is gone; any other failure, such as a lost connection, is
    // thrown and not mistaken for a deletion.
    if (cloud::cloudFailureCode(probed.error) != "object_storage/" + std::string(cloud::cloud_code::objectNotFound)) {
      std::rethrow_exception(probed.error);
    }
    missing = true;
  }
  co_return missing ? CloudSessionDeletionState::presentWithMissingTelemetry : CloudSessionDeletionState::present;
}

// Clears a video offset only if the cloud still holds the value and alignment the caller expects.
// With 250 expected, a stored 250 is cleared, a stored 0 or none is alreadyClear and a stored 300
// is superseded; the last two write nothing.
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
    // An absent alignment id matches only an expected id that is absent too.
    if (*storedOffset != static_cast<double>(expectedOffsetMs) || storedAlignment != expectedAlignmentId) {
      outcome = CloudVideoOffsetReconciliation::superseded;
      co_return;
    }
    auto session = SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(cloud::CloudValue(stored.data)));
    // The row is rebuilt from the decoded session, so without one nothing is cleared: the throw
    // ends the body before either write.
    if (!session) throw std::runtime_error("Cloud session could not be decoded to clear its video offset.");
    session->videoTelemetryOffsetMs = 0;
    // update names these two fields and leaves the rest of the document, the alignment id
    // included. The row is built from the summary with offset 0, so its hash changes along with
    // the document.
    transaction.update(documentPath, cloud::CloudMap{{"videoTelemetryOffsetMs", 0}, {"updatedAt", timestampOf(nowUtc)}});
    transaction.set(rowPath, cloudSessionIndexData(*session, nowUtc));
    outcome = CloudVideoOffsetReconciliation::cleared;
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  co_return outcome;
}

// Ids are encoded so that a slash in one cannot add a path segment, and the result begins with the
// prefix ownedPrefix gives. User "u1", session "s1" and stream "gps" without a format give
// "users/u1/sessions/s1/telemetry/gps.csv.gz".
std::string cloudTelemetryStoragePath(const std::string& userId, const std::string& sessionId,
                                      const SessionTelemetryStreamSummary& stream) {
  const std::string extension = stream.format.empty() ? "csv" : stream.format;
  return "users/" + encodeUriComponent(userId) + "/sessions/" + encodeUriComponent(sessionId) + "/telemetry/" +
         encodeUriComponent(stream.streamId) + "." + extension + ".gz";
}

// Sizes the buffer for a download: the larger of stored and decoded size plus 1 MiB, capped at the
// ceiling. A gzip stream recorded with 1,000,000 stored bytes and no file size is taken as
// 12,000,000 decoded, which gives 13,048,576 unless the ceiling is lower.
std::int64_t telemetryDownloadMaxBytes(const SessionTelemetryStreamSummary& stream,
                                       const std::optional<std::string>& contentEncoding,
                                       std::optional<std::int64_t> objectSize) {
  constexpr std::int64_t ceiling = FirestoreSessionRecordingCloudStore::kTelemetryCeilingBytes;
  std::int64_t stored = 0;
  if (stream.storageSizeBytes.value_or(0) > 0) stored = *stream.storageSizeBytes;
  else if (objectSize.value_or(0) > 0) stored = *objectSize;
  const bool gzip = telemetryEffectiveEncoding(contentEncoding, stream.encoding) == "gzip";
  std::int64_t decoded = 0;
  if (stream.fileSizeBytes.value_or(0) > 0) {
    decoded = *stream.fileSizeBytes;
  } else if (gzip && stored > 0) {
    // The estimate of twelve times stops at 64 MiB: 5,592,405 times 12 is 67,108,860, and one
    // stored byte more would pass 67,108,864. The comparison comes before the product, so a huge
    // stored size cannot overflow it.
    decoded = stored <= 5'592'405 ? stored * 12 : 67'108'864;
  }
  const std::int64_t b = std::max(stored, decoded);
  // Nothing is known about the size, so 16 MiB is the first guess; downloadTelemetryThroughGetData
  // can still go up to the ceiling.
  if (b <= 0) return 16'777'216;
  // Returning here first also keeps the addition below from overflowing.
  if (b >= ceiling) return ceiling;
  return std::min(b + 1'048'576, ceiling);
}

// Writes only the object. The returned summary carries its path, sizes and checksum, and has to be
// saved with the session before the object can be found through the document.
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
  // Taken before the bytes are moved into put.
  const auto storageSize = static_cast<std::int64_t>(upload.bytes.size());
  auto putting = objects_->put(path, std::move(upload.bytes), "text/csv", std::move(metadata));
  co_await std::move(putting);
  // Reached only after the upload went through, so a failed one yields no summary that points at a
  // missing object.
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

// Failure codes are compared as "<client>/<code>", so a size refusal reported under another
// client's name does not match.
bool isTelemetryDownloadSizeExceeded(const std::exception_ptr& error) {
  return cloud::cloudFailureCode(error) ==
         std::string(cloud::kObjectStorageClient) + "/" + cloud::cloud_code::downloadSizeExceeded;
}

// Either side saying gzip is enough. Otherwise only the record's value is returned: metadata "br"
// with no recorded encoding gives an empty text.
std::string telemetryEffectiveEncoding(const std::optional<std::string>& metadataEncoding,
                                       const std::optional<std::string>& recordEncoding) {
  if (metadataEncoding == "gzip" || recordEncoding == "gzip") return "gzip";
  return recordEncoding.value_or("");
}

// Must run before this process makes downloads in the folder, because folders with its own process
// number are removed too; sweepTelemetryDownloadsOnce sees to that order. A missing folder or a
// failed listing gives 0, so neither stops a download.
QCoro::Task<std::int64_t> sweepTelemetryDownloadDirectory(std::filesystem::path folder) {
  std::error_code missing;
  if (!std::filesystem::exists(folder, missing)) co_return 0;
  std::int64_t removed = 0;
  std::error_code listing;
  std::filesystem::directory_iterator entries(folder, listing);
  if (listing) {
    telemetryLog().debug("Could not sweep the telemetry download directory.", {{"type", listing.category().name()}});
    co_return 0;
  }
  for (const auto& entry : entries) {
    // Another running instance's download is not a leftover (two installs may share the temporary folder).
    if (isLiveDownloadOfAnotherProcess(entry.path().filename().string())) continue;
    std::error_code failure;
    // remove_all takes a link away as a link; its target stays.
    std::filesystem::remove_all(entry.path(), failure);
    if (failure) {
      telemetryLog().debug("Could not remove a leftover telemetry download.", {{"type", failure.category().name()}});
      continue;
    }
    ++removed;
  }
  if (removed > 0) telemetryLog().info("Removed telemetry downloads left by an earlier run.", {{"count", removed}});
  co_return removed;
}

// Fetches the object into a folder of its own, runs step on the file and removes the folder again
// whether step succeeds or fails. nullopt has one meaning: the writer reported success but left no
// file, and the caller goes on to the memory route. step must be done with the file when its task
// ends.
template <typename T>
QCoro::Task<std::optional<T>> FirestoreSessionRecordingCloudStore::withDownloadedTelemetryObject(
    std::string path, SessionTelemetryStreamSummary stream,
    std::function<QCoro::Task<T>(std::filesystem::path file, std::int64_t length)> step) {
  const std::filesystem::path folder = telemetryDownloadDirectory();
  auto sweeping = sweepTelemetryDownloadsOnce(folder);
  co_await std::move(sweeping);
  createPrivateFolders(folder);
  // The process number in the name is what lets a sweep by another instance leave this folder
  // alone; Qt replaces the X characters with a unique ending.
  QTemporaryDir download(QString::fromStdString((folder / (downloadFolderPrefix() + "XXXXXX")).string()));
  if (!download.isValid()) throw std::runtime_error("A telemetry download folder could not be made.");
  // Removal is left to tidy, which can log when it fails.
  download.setAutoRemove(false);
  // Only the name is fixed here. The file is not created, so the check for its existence below
  // shows whether the writer made one.
  const std::filesystem::path file = std::filesystem::path(download.path().toStdString()) / "object";
  const auto tidy = [&download, &stream] {
    if (!download.remove()) {
      telemetryLog().debug("Could not delete a telemetry download file.", {{"stream", stream.streamId}, {"type", "filesystem"}});
    }
  };
  auto writing = telemetryObjectWriter_(path, file);
  // Settled so the folder is removed before the failure goes on. A failed transfer is thrown and
  // does not lead to the memory route.
  auto written = co_await settle(std::move(writing));
  if (written.failed()) {
    tidy();
    std::rethrow_exception(written.error);
  }
  std::error_code absent;
  if (!std::filesystem::exists(file, absent)) {
    reportMissingDownload(stream);
    tidy();
    co_return std::nullopt;
  }
  const auto length = static_cast<std::int64_t>(std::filesystem::file_size(file));
  // The same order for step: its outcome is kept, the folder removed, and only then is the result
  // or failure handed on.
  auto stepping = settleAction([&] { return step(file, length); });
  auto stepped = co_await std::move(stepping);
  tidy();
  co_return std::move(stepped).get();
}

// One fetch into memory under a byte limit. nullopt means the object exceeded the limit; an
// unverified body comes back as an attempt with its flags, so the caller can choose between a
// retry and an error. Other failures are thrown.
QCoro::Task<std::optional<FirestoreSessionRecordingCloudStore::TelemetryDownloadAttempt>>
FirestoreSessionRecordingCloudStore::tryTelemetryDownload(TelemetryDecode decode, std::int64_t maxBytes,
                                                          std::string path, SessionTelemetryStreamSummary stream) {
  auto getting = objects_->get(path, maxBytes);
  auto fetched = co_await settle(std::move(getting));
  if (fetched.failed()) {
    if (!isTelemetryDownloadSizeExceeded(fetched.error)) std::rethrow_exception(fetched.error);
    telemetryLog().warning("Telemetry download refused: the object exceeds the buffer.",
                           {{"stream", stream.streamId},
                            {"max_bytes", maxBytes},
                            {"recorded_storage_bytes", recordedOrMinusOne(stream.storageSizeBytes)},
                            {"recorded_file_bytes", recordedOrMinusOne(stream.fileSizeBytes)}});
    co_return std::nullopt;
  }
  std::vector<std::uint8_t> body = std::move(fetched).get();
  if (body.empty()) throw db::StateError("Telemetry stream " + stream.streamId + " is empty.");
  const auto received = static_cast<std::int64_t>(body.size());
  auto decoding = settle(decode(std::move(body), maxBytes));
  auto decoded = co_await std::move(decoding);
  if (decoded.failed()) {
    try {
      std::rethrow_exception(decoded.error);
    } catch (const TelemetryTooLargeException&) {
      throwTelemetryTooLarge(stream, received);
    }
  }
  TelemetryDownloadAttempt attempt = std::move(decoded).get();
  // The decode callbacks leave these two unset; the caller needs them for its logs and errors.
  attempt.receivedBytes = received;
  attempt.maxBytes = maxBytes;
  co_return attempt;
}

// The memory route: one try at an estimated limit, and a second at the ceiling if the first ran
// out of room. It returns only a verified attempt; every other end is an exception.
QCoro::Task<FirestoreSessionRecordingCloudStore::TelemetryDownloadAttempt>
FirestoreSessionRecordingCloudStore::downloadTelemetryThroughGetData(TelemetryDecode decode, std::string path,
                                                                     SessionTelemetryStreamSummary stream) {
  std::optional<std::int64_t> objectSize;
  // Metadata costs another request and is needed only when the record holds neither size. If it
  // fails, telemetryDownloadMaxBytes gets no size at all and answers 16 MiB.
  if (stream.storageSizeBytes.value_or(0) <= 0 && stream.fileSizeBytes.value_or(0) <= 0) {
    auto reading = objects_->metadata(path);
    auto metadata = co_await settle(std::move(reading));
    if (metadata.failed()) {
      telemetryLog().debug("Telemetry object metadata unavailable; sizing from the record.",
                           {{"stream", stream.streamId}, {"type", db::errorTypeName(metadata.error)}});
    } else {
      objectSize = std::move(metadata).get().size;
    }
  }
  const std::int64_t maxBytes = telemetryDownloadMaxBytes(stream, std::nullopt, objectSize);
  // Everything is captured by value, because the gate may start the try much later. The whole
  // fetch runs inside the gate, not just the decode, since the body already takes memory while it
  // arrives.
  std::function<QCoro::Task<std::optional<TelemetryDownloadAttempt>>()> first = [=, this] {
    return tryTelemetryDownload(decode, maxBytes, path, stream);
  };
  auto firstTry = throughLargeDownloadGate(maxBytes, first);
  std::optional<TelemetryDownloadAttempt> attempt = co_await std::move(firstTry);
  if (attempt && attempt->verified) co_return std::move(*attempt);
  // More room helps only when the object was refused or filled its buffer. A body that ended short
  // of the limit and failed to verify has no use for it, and at the ceiling there is nothing
  // larger to try.
  if ((!attempt || attempt->filledBuffer) && maxBytes < kTelemetryCeilingBytes) {
    telemetryLog().debug("Telemetry object did not fit its buffer; retrying at the ceiling.",
                         {{"stream", stream.streamId},
                          {"max_bytes", maxBytes},
                          {"retry_max_bytes", kTelemetryCeilingBytes},
                          {"refused", !attempt.has_value()},
                          {"recorded_storage_bytes", recordedOrMinusOne(stream.storageSizeBytes)},
                          {"recorded_file_bytes", recordedOrMinusOne(stream.fileSizeBytes)}});
    std::function<QCoro::Task<std::optional<TelemetryDownloadAttempt>>()> retry = [=, this] {
      return tryTelemetryDownload(decode, kTelemetryCeilingBytes, path, stream);
    };
    auto retrying = throughLargeDownloadGate(kTelemetryCeilingBytes, retry);
    // Replaces the first attempt, so the errors below describe the last try.
    attempt = co_await std::move(retrying);
    if (attempt && attempt->verified) co_return std::move(*attempt);
  }
  if (!attempt) throw db::StateError(ceilingErrorText(stream));
  const bool hasChecksum = stream.checksumSha256.has_value();
  // Truncation is named first, because a cut body fails its checksum as well and the mismatch
  // would hide the cause.
  const char* warning = attempt->filledBuffer ? "Telemetry download was truncated at its buffer."
                        : hasChecksum         ? "Telemetry checksum did not match the record."
                                              : "Telemetry download was incomplete.";
  telemetryLog().warning(warning, {{"stream", stream.streamId},
                                   {"max_bytes", attempt->maxBytes},
                                   {"received_bytes", attempt->receivedBytes},
                                   {"decoded_bytes", attempt->decodedBytes},
                                   {"recorded_file_bytes", recordedOrMinusOne(stream.fileSizeBytes)},
                                   {"inflated", attempt->receivedBytes != attempt->decodedBytes},
                                   {"has_checksum", hasChecksum}});
  if (attempt->filledBuffer) {
    throw db::StateError("Telemetry stream " + stream.streamId + " was truncated at the download ceiling of " +
                         std::to_string(attempt->maxBytes) + " bytes.");
  }
  throw db::StateError("Telemetry stream " + stream.streamId +
                       (hasChecksum ? " checksum did not match." : " was incomplete."));
}

// Returns the decoded bytes in memory. The path is checked against the account before any
// transfer, then the file route runs, and the memory route only if that one yields no file.
QCoro::Task<std::vector<std::uint8_t>> FirestoreSessionRecordingCloudStore::loadTelemetryStream(
    SessionTelemetryStreamSummary stream, std::string userId) {
  const std::string path = ownedTelemetryPath(stream, userId);
  const auto recorded = recordedObjectSizes(stream);
  const auto checksum = stream.checksumSha256;
  // A coroutine lambda reads its captures from the closure, so the function object has to live
  // until the task ends; withDownloadedTelemetryObject holds its own copy in its frame.
  std::function<QCoro::Task<std::vector<std::uint8_t>>(std::filesystem::path, std::int64_t)> step =
      [stream, recorded, checksum](std::filesystem::path file, std::int64_t length) -> QCoro::Task<std::vector<std::uint8_t>> {
    const std::int64_t hint = telemetryFileDecodedSizeHint(file);
    std::function<QCoro::Task<TelemetryFileDecoding>()> decode = [checksum, file, recorded] {
      return decodeAndVerifyTelemetryStorageFile(checksum, file, recorded);
    };
    // Only the decode queues here. The object already lies on disk, so a waiting download holds no
    // body in memory.
    auto gated = settle(throughLargeDownloadGate(hint, decode));
    auto decoded = co_await std::move(gated);
    if (decoded.failed()) {
      try {
        std::rethrow_exception(decoded.error);
      } catch (const TelemetryTooLargeException&) {
        throwTelemetryTooLarge(stream, length);
      }
    }
    TelemetryFileDecoding result = std::move(decoded).get();
    const auto decodedLength = static_cast<std::int64_t>(result.bytes.size());
    // Thrown, not returned as nullopt, so an unverified file is not fetched again through memory.
    if (!result.verified) throwFileUnverified(stream, decodedLength, length);
    logTelemetryDownloaded(stream, "file", length, decodedLength);
    co_return std::move(result.bytes);
  };
  auto viaFile = withDownloadedTelemetryObject<std::vector<std::uint8_t>>(path, stream, step);
  auto fromFile = co_await std::move(viaFile);
  if (fromFile) co_return std::move(*fromFile);
  TelemetryDecode decode = [checksum, recorded](std::vector<std::uint8_t> bytes,
                                                std::int64_t maxBytes) -> QCoro::Task<TelemetryDownloadAttempt> {
    auto decoding = decodeAndVerifyTelemetryStorageBytes(checksum, maxBytes, std::move(bytes), recorded);
    TelemetryBytesDecoding result = co_await std::move(decoding);
    TelemetryDownloadAttempt attempt;
    attempt.decodedBytes = static_cast<std::int64_t>(result.bytes.size());
    attempt.bytes = std::move(result.bytes);
    attempt.filledBuffer = result.filledBuffer;
    attempt.verified = result.verified;
    co_return attempt;
  };
  auto viaMemory = downloadTelemetryThroughGetData(decode, path, stream);
  TelemetryDownloadAttempt attempt = co_await std::move(viaMemory);
  logTelemetryDownloaded(stream, "get_data", attempt.receivedBytes, attempt.decodedBytes);
  co_return std::move(attempt.bytes);
}

// Any failure removes targetFile, even one that comes before the first written byte, such as a
// refused path. The target should therefore be a temporary name and not a file worth keeping. The
// length returned is that of the decoded data.
QCoro::Task<std::int64_t> FirestoreSessionRecordingCloudStore::downloadTelemetryStreamToFile(
    std::filesystem::path targetFile, SessionTelemetryStreamSummary stream, std::string userId) {
  auto downloading = settle(decodeTelemetryStreamIntoFile(targetFile, std::move(stream), std::move(userId)));
  auto downloaded = co_await std::move(downloading);
  if (downloaded.failed()) {
    // The decode writes as it goes: whatever did not verify leaves nothing behind.
    std::error_code ignored;
    std::filesystem::remove(targetFile, ignored);
    std::rethrow_exception(downloaded.error);
  }
  co_return std::move(downloaded).get();
}

// The counterpart of loadTelemetryStream with the same two routes, but the decoded bytes go to
// targetFile and only their length is returned.
QCoro::Task<std::int64_t> FirestoreSessionRecordingCloudStore::decodeTelemetryStreamIntoFile(
    std::filesystem::path targetFile, SessionTelemetryStreamSummary stream, std::string userId) {
  const std::string path = ownedTelemetryPath(stream, userId);
  const auto recorded = recordedObjectSizes(stream);
  const auto checksum = stream.checksumSha256;
  // Decoding into a file streams through a small buffer: it needs no place in the queue of large decodes.
  std::function<QCoro::Task<std::int64_t>(std::filesystem::path, std::int64_t)> step =
      [stream, recorded, checksum, targetFile](std::filesystem::path file, std::int64_t length) -> QCoro::Task<std::int64_t> {
    auto decoding = settle(decodeAndVerifyTelemetryStorageFileTo(targetFile, checksum, file, recorded));
    auto decoded = co_await std::move(decoding);
    if (decoded.failed()) {
      try {
        std::rethrow_exception(decoded.error);
      } catch (const TelemetryTooLargeException&) {
        throwTelemetryTooLarge(stream, length);
      }
    }
    const TelemetryFileToFileDecoding result = std::move(decoded).get();
    // By now the target may already hold the unverified data; the throw makes
    // downloadTelemetryStreamToFile remove it.
    if (!result.verified) throwFileUnverified(stream, result.length, length);
    logTelemetryDownloaded(stream, "file", length, result.length);
    co_return result.length;
  };
  auto viaFile = withDownloadedTelemetryObject<std::int64_t>(path, stream, step);
  auto fromFile = co_await std::move(viaFile);
  // Tests for a value, not for a number above zero, so a verified stream of 0 bytes counts as
  // done.
  if (fromFile) co_return *fromFile;
  // attempt.bytes stays empty, as the data goes to targetFile. Both tries of the memory route are
  // given that same file.
  TelemetryDecode decode = [checksum, recorded, targetFile](std::vector<std::uint8_t> bytes,
                                                            std::int64_t maxBytes) -> QCoro::Task<TelemetryDownloadAttempt> {
    auto decoding = decodeAndVerifyTelemetryStorageBytesToFile(targetFile, checksum, maxBytes, std::move(bytes), recorded);
    const TelemetryBytesToFileDecoding result = co_await std::move(decoding);
    TelemetryDownloadAttempt attempt;
    attempt.decodedBytes = result.length;
    attempt.filledBuffer = result.filledBuffer;
    attempt.verified = result.verified;
    co_return attempt;
  };
  auto viaMemory = downloadTelemetryThroughGetData(decode, path, stream);
  const TelemetryDownloadAttempt attempt = co_await std::move(viaMemory);
  logTelemetryDownloaded(stream, "get_data", attempt.receivedBytes, attempt.decodedBytes);
  co_return attempt.decodedBytes;
}

}  // namespace quorvane::session
