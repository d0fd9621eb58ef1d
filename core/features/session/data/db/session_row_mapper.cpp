/*
 * Converts a session summary into column values for three tables and builds the summary again from
 * stored rows. toRowSet gives laps and streams ordinals from their list positions; toSummary
 * relies on the caller passing the rows back in that order. Nested data travels as compact JSON
 * text, parsed through a SessionRowJsonReader that can be shared between rows. Damaged JSON leads
 * to defaults, whereas a timestamp out of range throws SessionRowOutOfRange and ends the whole
 * read. Steps of toSummary depend on each other: the UTC offset comes before the clock times, the
 * gear count before the gear profile.
 */
#include "core/features/session/data/db/session_row_mapper.h"

#include <cmath>

#include "core/features/gps/data/coast_profile_json.h"
#include "core/features/gps/data/gps_time_calibration_json.h"
#include "core/features/gps/data/synthetic_gear_profile_json.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/domain/stored_car_limits.h"
#include "core/platform/json/json_text.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session {
namespace session_row_mapper {
namespace {

// DateTime keeps milliseconds within this bound; a stored value beyond it is damage, not a time.
constexpr std::int64_t kMaxEpochMs = 8'640'000'000'000'000;

// JSON has no form for NaN or the infinities; they are written as null and read back as absent.
void nullNonFinite(Json& value) {
  if (value.is_number_float()) {
    if (!std::isfinite(value.get<double>())) value = nullptr;
  } else if (value.is_structured()) {
    // Objects and arrays are walked by reference, so a nested value is replaced in place:
    // {"a":[1.5, NaN]} becomes {"a":[1.5, null]}.
    for (auto& item : value) nullNonFinite(item);
  }
}

std::string storedJsonText(Json value) {
  nullNonFinite(value);
  return jsonCompactText(value);
}

// Absent, empty and malformed text all give nullopt, so callers need just one test before
// decoding.
std::optional<Json> decodeJson(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return parseJsonText(*text);
}

// The static fallback lets a reference be returned for a null pointer or a non-object such as an
// array; the codec then sees an object without members.
const Json& jsonObjectOrEmpty(const Json* value) {
  static const Json empty = Json::object();
  return value && value->is_object() ? *value : empty;
}

// The column name serves only the exception. Both bounds are inclusive: 8640000000000000 is
// accepted and 8640000000000001 throws.
DateTime utcAt(const std::string& column, std::int64_t ms) {
  if (ms > kMaxEpochMs || ms < -kMaxEpochMs) throw SessionRowOutOfRange(column, ms);
  return DateTime::fromEpochMilliseconds(ms, true);
}

DateTime clockAt(const std::string& column, std::int64_t ms, std::optional<int> offset) {
  if (ms > kMaxEpochMs || ms < -kMaxEpochMs) throw SessionRowOutOfRange(column, ms);
  return sessionClockReadingAt(ms, offset);
}

std::string deviceIdentityText(const SessionRecordingSummary& s) {
  Json identity = Json::object();
  SessionRecordingCodec::encodeDeviceIdentity(s, identity, SessionRecordingCodec::AbsentCanBusNames::null);
  return storedJsonText(std::move(identity));
}

// The sample-rate flag is left out of this JSON because it has a column of its own,
// gps_sample_rate_resolved.
std::string telemetryFilesText(const SessionRecordingSummary& s) {
  Json files = Json::object();
  SessionRecordingCodec::encodeTelemetryFiles(s, files, /*withSampleRateResolved=*/false);
  return storedJsonText(std::move(files));
}

// Sets the optional columns even when the stream has no value, so an absent one is written as null
// rather than left out of the write.
TelemetryStreamsCompanion streamValues(const SessionTelemetryStreamSummary& st, const std::string& localKey,
                                          std::int64_t ordinal) {
  using R = TelemetryStreamRow;
  TelemetryStreamsCompanion c;
  c.set(&R::localKey, localKey);
  c.set(&R::streamId, st.streamId);
  c.set(&R::ordinal, ordinal);
  c.set(&R::deviceType, st.deviceType);
  c.set(&R::format, st.format);
  c.set(&R::schemaVersion, st.schemaVersion);
  c.set(&R::localPath, st.localPath);
  c.set(&R::storagePath, st.storagePath);
  c.set(&R::contentType, st.contentType);
  c.set(&R::encoding, st.encoding);
  c.set(&R::sampleCount, st.sampleCount);
  c.set(&R::fileSizeBytes, st.fileSizeBytes);
  c.set(&R::storageSizeBytes, st.storageSizeBytes);
  c.set(&R::nominalSampleRateHz, st.nominalSampleRateHz);
  c.set(&R::gearSource, st.gearSource ? std::optional<std::string>(std::string(storageValueOf(*st.gearSource)))
                                      : std::nullopt);
  c.set(&R::captureClock, st.captureClock
                              ? std::optional<std::string>(std::string(storageValueOf(*st.captureClock)))
                              : std::nullopt);
  c.set(&R::gpsTimeCalibration,
        st.gpsTimeCalibration
            ? std::optional<std::string>(storedJsonText(gpsTimeCalibrationToJson(*st.gpsTimeCalibration)))
            : std::nullopt);
  c.set(&R::checksumSha256, st.checksumSha256);
  c.set(&R::uploadedAtMs,
        st.uploadedAt ? std::optional<std::int64_t>(st.uploadedAt->millisecondsSinceEpoch()) : std::nullopt);
  return c;
}

// Reverses streamValues. The local key and ordinal are not carried over, as the position in the
// summary's list stands for the ordinal.
SessionTelemetryStreamSummary decodeStream(const TelemetryStreamRow& row) {
  SessionTelemetryStreamSummary st;
  st.streamId = row.streamId;
  st.deviceType = row.deviceType;
  st.format = row.format;
  st.schemaVersion = row.schemaVersion;
  st.localPath = row.localPath;
  st.storagePath = row.storagePath;
  st.contentType = row.contentType;
  st.encoding = row.encoding;
  st.sampleCount = row.sampleCount;
  st.fileSizeBytes = row.fileSizeBytes;
  st.storageSizeBytes = row.storageSizeBytes;
  st.nominalSampleRateHz = row.nominalSampleRateHz;
  if (row.gearSource) st.gearSource = sessionGearSourceFromStorageValue(*row.gearSource);
  if (row.captureClock) st.captureClock = sessionCaptureClockFromStorageValue(*row.captureClock);
  if (auto json = decodeJson(row.gpsTimeCalibration)) st.gpsTimeCalibration = gpsTimeCalibrationFromJson(*json);
  st.checksumSha256 = row.checksumSha256;
  if (row.uploadedAtMs) st.uploadedAt = utcAt("uploaded_at_ms", *row.uploadedAtMs);
  return st;
}

}  // namespace
}  // namespace session_row_mapper

// The message is built before column is moved from, because a base class is initialised ahead of
// the members; column_ then takes the string over.
SessionRowOutOfRange::SessionRowOutOfRange(std::string column, std::int64_t value)
    : std::runtime_error("The stored value " + std::to_string(value) + " of " + column +
                         " is outside the range of a date."),
      column_(std::move(column)) {}

// A column that is not set stays out of the write. The owner, sync and pending-download columns
// are therefore set just when the caller supplies them, while absent summary fields such as notes
// are set to null explicitly.
SessionRowSet SessionRowMapper::toRowSet(const SessionRecordingSummary& s,
                                         std::optional<bool> cloudTelemetryPendingDownload,
                                         const std::string& localKey, const SessionRowSyncSlots& sync) {
  using namespace session_row_mapper;
  using R = SessionRow;
  SessionRowSet set;
  SessionsCompanion& c = set.session;
  c.set(&R::localKey, localKey);
  c.set(&R::sessionId, s.id);
  // Two levels of optional: an absent outer one leaves the column out, while a present outer one
  // holding nothing writes null.
  if (sync.ownerUid) c.set(&R::ownerUid, *sync.ownerUid);
  c.set(&R::carId, s.carId);
  c.set(&R::trackId, s.trackId);
  c.set(&R::layoutId, s.layoutId);
  // Stored as UTC instants; the offset goes in its own column so the local clock reading can be
  // rebuilt.
  c.set(&R::startedAtMs, s.startedAtUtc().millisecondsSinceEpoch());
  c.set(&R::stoppedAtMs, s.stoppedAtUtc().millisecondsSinceEpoch());
  c.set(&R::recordedUtcOffsetMinutes, s.recordedUtcOffsetMinutes
                                          ? std::optional<std::int64_t>(*s.recordedUtcOffsetMinutes)
                                          : std::nullopt);
  c.set(&R::phase, std::string(nameOf(s.phase)));
  c.set(&R::bestLapMs, s.bestLapMs());
  c.set(&R::bestEligibleLapMs, s.bestEligibleLapMs());
  std::int64_t timedLaps = 0;
  for (const auto& lap : s.laps)
    if (lap.type == SessionLapType::timed) ++timedLaps;
  // Out laps are not counted: one out lap and two timed laps give 2. Without laps the summary's
  // own count is kept, so a summary that was loaded without its laps does not reset the column to
  // 0.
  c.set(&R::lapCount, s.laps.empty() ? s.lapCount : std::optional<std::int64_t>(timedLaps));
  c.set(&R::firebaseSaveState, std::string(nameOf(s.firebaseSaveState)));
  c.set(&R::firebaseSavedAtMs, s.firebaseSavedAt
                                   ? std::optional<std::int64_t>(s.firebaseSavedAt->millisecondsSinceEpoch())
                                   : std::nullopt);
  c.set(&R::carName, s.carName);
  c.set(&R::trackName, s.trackName);
  c.set(&R::layoutName, s.layoutName);
  c.set(&R::weatherCondition, s.weatherCondition);
  c.set(&R::carMaxRpm, s.carMaxRpm);
  c.set(&R::forwardGearCount, static_cast<std::int64_t>(s.forwardGearCount));
  c.set(&R::telemetrySampleCount, s.telemetrySampleCount);
  c.set(&R::videoTelemetryOffsetMs, s.videoTelemetryOffsetMs);
  c.set(&R::videoAlignmentId, s.videoAlignmentId);
  c.set(&R::videoAlignmentPendingPublish, s.videoAlignmentPendingPublish);
  c.set(&R::videoAlignmentFootageId, s.videoAlignmentFootageId);
  c.set(&R::errorMessage, s.errorMessage);
  c.set(&R::importSource, s.importSource);
  c.set(&R::importFingerprint, s.importFingerprint);
  const auto vehicle = storageValueOf(s.vehicleType);
  c.set(&R::vehicleType, vehicle ? std::optional<std::string>(std::string(*vehicle)) : std::nullopt);
  c.set(&R::videoCaptureWindowJson,
        std::optional<std::string>(storedJsonText(SessionRecordingCodec::encodeVideoCaptureWindow(s.videoCaptureWindow))));
  c.set(&R::audioSlatesJson,
        s.audioSlates.empty()
            ? std::nullopt
            : std::optional<std::string>(storedJsonText(SessionRecordingCodec::encodeAudioSlates(s.audioSlates))));
  c.set(&R::syntheticGearProfileJson,
        std::optional<std::string>(storedJsonText(syntheticGearProfileToJson(s.syntheticGearProfile))));
  c.set(&R::coastProfileJson, std::optional<std::string>(storedJsonText(coastProfileToJson(s.coastProfile))));
  // Started as an array so that no issues give [] and not null, which a default JSON value would.
  Json issues = Json::array();
  for (const auto& issue : s.dataQualityIssues) issues.push_back(issue);
  c.set(&R::dataQualityIssuesJson, storedJsonText(std::move(issues)));
  c.set(&R::deviceIdentityJson, std::optional<std::string>(deviceIdentityText(s)));
  c.set(&R::telemetryFilesJson, std::optional<std::string>(telemetryFilesText(s)));
  c.set(&R::gpsSampleRateResolved, std::optional<bool>(s.gpsSampleRateResolved));
  if (cloudTelemetryPendingDownload) c.set(&R::cloudTelemetryPendingDownload, std::optional<bool>(*cloudTelemetryPendingDownload));
  if (sync.syncRevision) c.set(&R::syncRevision, *sync.syncRevision);
  if (sync.syncPending) c.set(&R::syncPending, *sync.syncPending);
  if (sync.syncCloudHash) c.set(&R::syncCloudHash, *sync.syncCloudHash);
  c.set(&R::notes, s.notes);
  c.set(&R::notesPendingPublish, std::optional<bool>(s.notesPendingPublish));

  std::int64_t ordinal = 0;
  for (const auto& lap : s.laps) {
    using L = SessionLapRow;
    SessionLapsCompanion l;
    l.set(&L::localKey, localKey);
    l.set(&L::ordinal, ordinal++);
    l.set(&L::number, lap.number);
    l.set(&L::startedAtMs, lap.startedAtMs);
    l.set(&L::endedAtMs, lap.endedAtMs);
    l.set(&L::durationMs, lap.durationMs);
    l.set(&L::type, std::string(nameOf(lap.type)));
    // Keeps an absent list apart from an empty one: no list is stored as null, an empty list as
    // [].
    std::optional<std::string> missed;
    if (lap.missedSectorIndexes) {
      Json list = Json::array();
      for (auto index : *lap.missedSectorIndexes) list.push_back(index);
      missed = storedJsonText(std::move(list));
    }
    l.set(&L::missedSectorsJson, missed);
    set.laps.push_back(std::move(l));
  }
  // Restarts the count, so streams have ordinals of their own from 0.
  ordinal = 0;
  for (const auto& stream : s.telemetryStreams) set.streams.push_back(streamValues(stream, localKey, ordinal++));
  return set;
}

// Works in two passes: the first finds the index of the best row, the second builds the laps and
// flags that index. With no qualifying row, no lap is flagged.
std::vector<SessionLapSummary> SessionRowMapper::decodeLaps(const std::vector<SessionLapRow>& rows) {
  using namespace session_row_mapper;
  // A lap of no time is a timing fault, never a best lap; and lap numbers repeat (every out
  // lap is 0), so the best is one row, not a number.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].type != "timed" || rows[i].durationMs < 1) continue;
    // The strict comparison keeps the first of equals: timed laps of 0, 91500 and 91500 ms skip
    // the first and give index 1.
    if (!best || rows[i].durationMs < rows[*best].durationMs) best = i;
  }
  std::vector<SessionLapSummary> laps;
  laps.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SessionLapSummary lap;
    lap.number = row.number;
    lap.startedAtMs = row.startedAtMs;
    lap.endedAtMs = row.endedAtMs;
    lap.durationMs = row.durationMs;
    // An unknown type reads as timed, yet such a lap cannot be best, since the first pass compares
    // the stored text.
    lap.type = sessionLapTypeFromName(row.type).value_or(SessionLapType::timed);
    lap.isBest = best && *best == i;
    if (auto json = decodeJson(row.missedSectorsJson)) lap.missedSectorIndexes = decodeMissedSectorIndexes(*json);
    laps.push_back(std::move(lap));
  }
  return laps;
}

// Compares the text with the one last parsed for this column and parses only on a difference.
// Absent or empty text returns early and leaves the slot alone, so a row without the value does
// not discard the cached one.
const Json* SessionRowJsonReader::read(Column column, const std::optional<std::string>& text) {
  if (!text || text->empty()) return nullptr;
  Slot& slot = slots_[static_cast<std::size_t>(column)];
  if (!slot.filled || slot.text != *text) {
    // A failed parse is remembered too: the slot then holds the text with no value, so the same
    // malformed text is not parsed again.
    slot.value = parseJsonText(*text);
    slot.text = *text;
    slot.filled = true;
  }
  return slot.value ? &*slot.value : nullptr;
}

SessionRecordingSummary SessionRowMapper::toSummary(const SessionRow& row, const std::vector<SessionLapRow>& laps,
                                                    const std::vector<TelemetryStreamRow>& streams) {
  SessionRowJsonReader json;
  return toSummary(row, laps, streams, json);
}

SessionRecordingSummary SessionRowMapper::toSummary(const SessionRow& row, const std::vector<SessionLapRow>& laps,
                                                    const std::vector<TelemetryStreamRow>& streams,
                                                    SessionRowJsonReader& json) {
  using namespace session_row_mapper;
  using Column = SessionRowJsonReader::Column;
  SessionRecordingSummary s;
  s.id = row.sessionId;
  s.localKey = row.localKey;
  s.carId = row.carId;
  s.carName = row.carName;
  s.trackId = row.trackId;
  s.trackName = row.trackName;
  s.layoutId = row.layoutId;
  s.layoutName = row.layoutName;
  s.weatherCondition = row.weatherCondition;
  s.carMaxRpm = storedCarMaxRpm(row.carMaxRpm);
  s.forwardGearCount = storedForwardGearCount(row.forwardGearCount);
  s.vehicleType = row.vehicleType ? vehicleTypeFromName(*row.vehicleType) : VehicleType::car;
  if (row.recordedUtcOffsetMinutes) {
    // An offset out of range becomes absent and is logged, so one bad value costs the time zone
    // but not the session.
    s.recordedUtcOffsetMinutes = storedUtcOffsetMinutes(*row.recordedUtcOffsetMinutes);
    if (!s.recordedUtcOffsetMinutes) {
      AppLog::of("session_db").warning("A stored UTC offset is out of range; the session reads without one.",
                                       {{"session", row.sessionId}, {"minutes", *row.recordedUtcOffsetMinutes}});
    }
  }
  // Needs the checked offset from the step above, not the raw column, which may hold a rejected
  // value.
  s.startedAt = clockAt("started_at_ms", row.startedAtMs, s.recordedUtcOffsetMinutes);
  s.stoppedAt = clockAt("stopped_at_ms", row.stoppedAtMs, s.recordedUtcOffsetMinutes);
  s.phase = sessionRecordingPhaseFromName(row.phase);
  s.telemetrySampleCount = row.telemetrySampleCount;
  // Stands in for a missing or unreadable profile, letting the profile decoders choose their own
  // result for JSON null.
  static const Json none(nullptr);
  if (const Json* window = json.read(Column::videoCaptureWindow, row.videoCaptureWindowJson))
    s.videoCaptureWindow = SessionRecordingCodec::decodeVideoCaptureWindow(*window);
  if (const Json* slates = json.read(Column::audioSlates, row.audioSlatesJson))
    s.audioSlates = SessionRecordingCodec::decodeAudioSlates(*slates);
  const Json* gearProfile = json.read(Column::syntheticGearProfile, row.syntheticGearProfileJson);
  // The gear count passed here is the one storedForwardGearCount returned, so it must be set
  // before this line.
  s.syntheticGearProfile = syntheticGearProfileFromJson(gearProfile ? *gearProfile : none, s.forwardGearCount);
  const Json* coastProfile = json.read(Column::coastProfile, row.coastProfileJson);
  s.coastProfile = coastProfileFromJson(coastProfile ? *coastProfile : none, true);
  // Taken from the column and not from the lap rows, so the count is still there when the caller
  // passes no laps.
  s.lapCount = row.lapCount;
  s.laps = decodeLaps(laps);

  SessionRecordingCodec::decodeDeviceIdentity(
      jsonObjectOrEmpty(json.read(Column::deviceIdentity, row.deviceIdentityJson)), s);
  SessionRecordingCodec::decodeTelemetryFiles(
      jsonObjectOrEmpty(json.read(Column::telemetryFiles, row.telemetryFilesJson)), s);
  // Set after decodeTelemetryFiles, so the column has the last word on this flag; null reads as
  // false.
  s.gpsSampleRateResolved = row.gpsSampleRateResolved.value_or(false);

  for (const auto& stream : streams) s.telemetryStreams.push_back(decodeStream(stream));
  s.videoTelemetryOffsetMs = row.videoTelemetryOffsetMs;
  s.videoAlignmentId = row.videoAlignmentId;
  s.videoAlignmentFootageId = row.videoAlignmentFootageId;
  s.videoAlignmentPendingPublish = row.videoAlignmentPendingPublish;
  // The plain string becomes a temporary optional here; the reader keeps its own copy of the text,
  // so the returned pointer outlives that temporary.
  if (const Json* issues = json.read(Column::dataQualityIssues, row.dataQualityIssuesJson);
      issues && issues->is_array()) {
    for (const auto& item : *issues)
      if (auto text = jsonNonEmptyText(item)) s.dataQualityIssues.push_back(*text);
  }
  s.firebaseSaveState = sessionFirebaseSaveStateFromName(row.firebaseSaveState);
  if (row.firebaseSavedAtMs) s.firebaseSavedAt = utcAt("firebase_saved_at_ms", *row.firebaseSavedAtMs);
  s.errorMessage = row.errorMessage;
  s.importSource = row.importSource;
  s.importFingerprint = row.importFingerprint;
  s.cloudTelemetryPendingDownload = row.cloudTelemetryPendingDownload.value_or(false);
  s.notes = row.notes;
  s.notesPendingPublish = row.notesPendingPublish.value_or(false);
  return s;
}

}  // namespace quorvane::session
