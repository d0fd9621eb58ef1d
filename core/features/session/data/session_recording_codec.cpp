/*
 * Converts a session summary to and from its JSON document, with separate pairs of functions for
 * laps, streams, capture windows, cameras, slates and device fields. Encoding writes most absent
 * values as null and leaves some keys out altogether, and decoding treats both as absent. Decoding
 * is strict about a few required fields of each record and lenient about the rest: a record
 * without them is refused, and inside a list only that entry is dropped. The session functions at
 * the end call the smaller pairs, and some fields must be decoded before others that depend on
 * them.
 */
#include "core/features/session/data/session_recording_codec.h"

#include <algorithm>
#include <cmath>

#include "core/features/gps/data/coast_profile_json.h"
#include "core/features/gps/data/gps_time_calibration_json.h"
#include "core/features/gps/data/synthetic_gear_profile_json.h"
#include "core/features/session/domain/stored_car_limits.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane::session {
namespace {

// Epoch milliseconds a slate may carry: ±100,000,000 days around 1970.
constexpr std::int64_t kMaximumEpochMs = 8'640'000'000'000'000;
// 14 h × 60 = 840 minutes; both ends of the range are accepted.
constexpr int kMaximumUtcOffsetMinutes = 840;

// Keeps the key in the document with an explicit null. Fields whose key has to disappear when
// absent are guarded by an `if` at the place they are written instead.
template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json dateTimeOrNull(const std::optional<DateTime>& value) {
  return value ? Json(value->toIso8601String()) : Json(nullptr);
}

// Some decoders look members up before they check that the value is an object, so they count on
// getting a null here for anything else. The result is a reference, so no member is copied.
const Json& member(const Json& object, std::string_view key) { return jsonMemberOrNull(object, key); }

// For optional fields, where an empty text counts as absent. Required texts are read with jsonText
// and a null check instead, so an empty car name, for example, does not make a session
// undecodable.
std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  return jsonNonEmptyText(member(object, key));
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
  return jsonInteger(member(object, key));
}

// The four stamps and the clock error shared by a window and each other camera's window.
void encodeStamps(const VideoCaptureWindow& window, Json& out) {
  out["startCommandAt"] = dateTimeOrNull(window.startCommandAt);
  out["startAcknowledgedAt"] = dateTimeOrNull(window.startAcknowledgedAt);
  out["stopCommandAt"] = dateTimeOrNull(window.stopCommandAt);
  out["stopAcknowledgedAt"] = dateTimeOrNull(window.stopAcknowledgedAt);
  // Left out when unknown, while the four stamps above stay in the document as nulls.
  if (window.cameraClockErrorMs) out["cameraClockErrorMs"] = *window.cameraClockErrorMs;
}

// Each stamp stands alone: one that is missing or unreadable leaves only its own field empty and
// the others are kept.
VideoCaptureWindow decodeStamps(const Json& object) {
  VideoCaptureWindow window;
  window.startCommandAt = dateTimeFromJson(member(object, "startCommandAt"));
  window.startAcknowledgedAt = dateTimeFromJson(member(object, "startAcknowledgedAt"));
  window.stopCommandAt = dateTimeFromJson(member(object, "stopCommandAt"));
  window.stopAcknowledgedAt = dateTimeFromJson(member(object, "stopAcknowledgedAt"));
  // Accepts a fractional number and rounds it to whole milliseconds, halves away from zero: 12.5
  // becomes 13 and -12.5 becomes -13.
  if (const auto error = jsonNumber(member(object, "cameraClockErrorMs"))) {
    window.cameraClockErrorMs = roundHalfAwayFromZero(*error);
  }
  return window;
}

// The name may be empty, but the remote id may not, because decodeCameras matches cameras by it.
// The device type is optional.
std::optional<SessionCameraRef> decodeCamera(const Json& item) {
  const std::string* name = jsonText(member(item, "name"));
  const auto remoteId = optionalText(item, "remoteId");
  if (!item.is_object() || name == nullptr || !remoteId) return std::nullopt;
  return SessionCameraRef{*name, *remoteId, optionalText(item, "deviceType")};
}

// The offset that turns the zone-less start into the stored instant, when it is a whole number of
// minutes within ±14 h.
std::optional<int> recoverUtcOffsetMinutes(const DateTime& startedAt, const Json& epochMsValue) {
  const auto epochMs = jsonInteger(epochMsValue);
  // A start already in UTC has no zone offset to recover, and without the epoch value there is
  // nothing to compare the fields with.
  if (startedAt.isUtc() || !epochMs) return std::nullopt;
  const std::int64_t fieldMicros = startedAt.fieldMicroseconds();
  // Rounds down rather than toward zero, so times before 1970 land on the right millisecond: -1500
  // µs divides to -1 with a remainder of -500, and the correction makes it -2.
  const std::int64_t fieldMs = fieldMicros / 1000 - ((fieldMicros % 1000 < 0) ? 1 : 0);
  std::int64_t difference;
  // The epoch value comes from the document and can be any 64-bit number, so a plain subtraction
  // could overflow, which is undefined for signed integers.
  if (__builtin_sub_overflow(fieldMs, *epochMs, &difference)) return std::nullopt;
  // Fields reading 14:00 with a stored instant of 12:00 UTC differ by 7,200,000 ms, which gives
  // 120 minutes. A difference of 7,200,500 ms is no whole minute, so the two values do not belong
  // together as a zone offset and none is given.
  if (difference % 60'000 != 0) return std::nullopt;
  const std::int64_t minutes = difference / 60'000;
  // Checked while still 64 bits wide, so the cast below cannot cut anything off. 900 minutes, for
  // example, is refused.
  if (minutes < -kMaximumUtcOffsetMinutes || minutes > kMaximumUtcOffsetMinutes) return std::nullopt;
  return static_cast<int>(minutes);
}

// Keeps the order of the entries and skips those `decode` refuses, so one damaged entry does not
// cost the rest. A value that is not an array gives an empty list, the same as an empty array;
// callers cannot tell the two apart.
template <typename T, typename Decode>
std::vector<T> decodeList(const Json& value, Decode decode) {
  std::vector<T> out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (auto decoded = decode(item)) out.push_back(std::move(*decoded));
  }
  return out;
}

}  // namespace

std::optional<DateTime> dateTimeFromJson(const Json& value) {
  const std::string* text = jsonText(value);
  return text ? DateTime::parse(*text) : std::nullopt;
}

// A missing or non-text value means a car, so a document without the key still gets a vehicle
// type.
VehicleType vehicleTypeFromJson(const Json& value) {
  const std::string* text = jsonText(value);
  return text ? vehicleTypeFromName(*text) : VehicleType::car;
}

std::optional<SessionGearSource> sessionGearSourceFromJson(const Json& value) {
  const std::string* text = jsonText(value);
  return text ? sessionGearSourceFromStorageValue(*text) : std::nullopt;
}

std::optional<SessionCaptureClock> sessionCaptureClockFromJson(const Json& value) {
  const std::string* text = jsonText(value);
  return text ? sessionCaptureClockFromStorageValue(*text) : std::nullopt;
}

// None and an empty list mean different things here: none says the document holds no list, an
// empty list says it holds one without entries. Items that are not integers are skipped, so [1,
// "x", 3] gives 1 and 3.
std::optional<std::vector<std::int64_t>> decodeMissedSectorIndexes(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::int64_t> indexes;
  for (const Json& item : value) {
    if (const auto index = jsonInteger(item)) indexes.push_back(*index);
  }
  return indexes;
}

Json SessionRecordingCodec::encodeLap(const SessionLapSummary& lap) {
  Json json = Json::object();
  json["number"] = lap.number;
  json["startedAtMs"] = lap.startedAtMs;
  json["endedAtMs"] = lap.endedAtMs;
  json["durationMs"] = lap.durationMs;
  // A lap the logger's clock left untimed goes out as an out lap with its reason beside it: a copy read by a
  // build that knows no such kind keeps it untimed (an unknown type would read as a timed lap).
  const SessionLapDocumentType type = documentTypeOf(lap.type);
  json["type"] = std::string(type.type);
  if (type.untimedReason) json["untimedReason"] = std::string(*type.untimedReason);
  json["isBest"] = lap.isBest;
  // Null when the lap has no list, [] when the list is empty; decodeMissedSectorIndexes keeps the
  // two apart on the way back.
  json["missedSectorIndexes"] = orNull(lap.missedSectorIndexes);
  return json;
}

// The number and the three times are required, and a lap lacking one is refused. The duration is
// taken as stored and not recomputed from start and end.
std::optional<SessionLapSummary> SessionRecordingCodec::decodeLap(const Json& value) {
  const auto number = integer(value, "number");
  const auto startedAtMs = integer(value, "startedAtMs");
  const auto endedAtMs = integer(value, "endedAtMs");
  const auto durationMs = integer(value, "durationMs");
  if (!number || !startedAtMs || !endedAtMs || !durationMs) return std::nullopt;
  SessionLapSummary lap;
  lap.number = *number;
  lap.startedAtMs = *startedAtMs;
  lap.endedAtMs = *endedAtMs;
  lap.durationMs = *durationMs;
  // The type and the reason have to be read together, because an untimed lap is stored as an out
  // lap and only the reason tells it from a real one. Without a type the summary's default stays.
  if (const std::string* type = jsonText(member(value, "type"))) {
    const std::string* reason = jsonText(member(value, "untimedReason"));
    lap.type = sessionLapTypeOfDocument(*type, reason ? std::optional<std::string_view>(*reason) : std::nullopt);
  }
  lap.isBest = jsonBool(member(value, "isBest")).value_or(false);
  lap.missedSectorIndexes = decodeMissedSectorIndexes(member(value, "missedSectorIndexes"));
  return lap;
}

// Absent values are written as null, except the capture clock and the GPS time calibration, whose
// keys are left out.
Json SessionRecordingCodec::encodeTelemetryStream(const SessionTelemetryStreamSummary& stream) {
  Json json = Json::object();
  json["streamId"] = stream.streamId;
  json["deviceType"] = stream.deviceType;
  json["format"] = stream.format;
  json["schemaVersion"] = stream.schemaVersion;
  json["localPath"] = orNull(stream.localPath);
  json["storagePath"] = orNull(stream.storagePath);
  json["contentType"] = orNull(stream.contentType);
  json["encoding"] = orNull(stream.encoding);
  json["sampleCount"] = orNull(stream.sampleCount);
  json["fileSizeBytes"] = orNull(stream.fileSizeBytes);
  json["storageSizeBytes"] = orNull(stream.storageSizeBytes);
  json["nominalSampleRateHz"] = orNull(stream.nominalSampleRateHz);
  json["gearSource"] = stream.gearSource ? Json(std::string(storageValueOf(*stream.gearSource))) : Json(nullptr);
  if (stream.captureClock) json["captureClock"] = std::string(storageValueOf(*stream.captureClock));
  if (stream.gpsTimeCalibration) json["gpsTimeCalibration"] = gpsTimeCalibrationToJson(*stream.gpsTimeCalibration);
  json["checksumSha256"] = orNull(stream.checksumSha256);
  json["uploadedAt"] = dateTimeOrNull(stream.uploadedAt);
  return json;
}

// Id, device type, format and schema version are required. The version is passed on without
// comparing it to any known one, so that check is left to whoever reads the stream.
std::optional<SessionTelemetryStreamSummary> SessionRecordingCodec::decodeTelemetryStream(const Json& value) {
  const std::string* streamId = jsonText(member(value, "streamId"));
  const std::string* deviceType = jsonText(member(value, "deviceType"));
  const std::string* format = jsonText(member(value, "format"));
  const auto schemaVersion = integer(value, "schemaVersion");
  if (streamId == nullptr || deviceType == nullptr || format == nullptr || !schemaVersion) return std::nullopt;
  SessionTelemetryStreamSummary stream;
  stream.streamId = *streamId;
  stream.deviceType = *deviceType;
  stream.format = *format;
  stream.schemaVersion = *schemaVersion;
  stream.localPath = optionalText(value, "localPath");
  stream.storagePath = optionalText(value, "storagePath");
  stream.contentType = optionalText(value, "contentType");
  stream.encoding = optionalText(value, "encoding");
  stream.sampleCount = integer(value, "sampleCount");
  stream.fileSizeBytes = integer(value, "fileSizeBytes");
  stream.storageSizeBytes = integer(value, "storageSizeBytes");
  stream.nominalSampleRateHz = integer(value, "nominalSampleRateHz");
  stream.gearSource = sessionGearSourceFromJson(member(value, "gearSource"));
  stream.captureClock = sessionCaptureClockFromJson(member(value, "captureClock"));
  stream.gpsTimeCalibration = gpsTimeCalibrationFromJson(member(value, "gpsTimeCalibration"));
  stream.checksumSha256 = optionalText(value, "checksumSha256");
  stream.uploadedAt = dateTimeFromJson(member(value, "uploadedAt"));
  return stream;
}

Json SessionRecordingCodec::encodeVideoCaptureWindow(const VideoCaptureWindow& window) {
  Json json = Json::object();
  encodeStamps(window, json);
  // The key appears only when there are other cameras, so a recording with one camera has just the
  // stamps.
  if (!window.otherCameras.empty()) {
    Json others = Json::array();
    for (const SessionCameraCapture& capture : window.otherCameras) {
      Json other = Json::object();
      other["remoteId"] = capture.remoteId;
      // Writes only the stamps of the other camera's window. Cameras nested inside that window
      // would not be stored, so the format is one level deep.
      encodeStamps(capture.window, other);
      others.push_back(std::move(other));
    }
    json["otherCameras"] = std::move(others);
  }
  return json;
}

VideoCaptureWindow SessionRecordingCodec::decodeVideoCaptureWindow(const Json& value) {
  // Anything but an object, including a missing window, gives a window with nothing set rather
  // than refusing the session.
  if (!value.is_object()) return {};
  VideoCaptureWindow window = decodeStamps(value);
  const Json& others = member(value, "otherCameras");
  if (others.is_array()) {
    for (const Json& item : others) {
      const auto remoteId = optionalText(item, "remoteId");
      // Without a remote id the stamps could not be assigned to a camera, so the entry is skipped.
      if (!item.is_object() || !remoteId) continue;
      window.otherCameras.push_back({*remoteId, decodeStamps(item)});
    }
  }
  return window;
}

Json SessionRecordingCodec::encodeCameras(const std::vector<SessionCameraRef>& cameras) {
  Json json = Json::array();
  for (const SessionCameraRef& camera : cameras) {
    Json item = Json::object();
    item["name"] = camera.name;
    item["remoteId"] = camera.remoteId;
    if (camera.deviceType) item["deviceType"] = *camera.deviceType;
    json.push_back(std::move(item));
  }
  return json;
}

// Rebuilds the camera list so that the primary camera, when its remote id is known, comes first
// and appears once. The primary's own fields also stand in for a list that is missing or has no
// usable entry.
std::vector<SessionCameraRef> SessionRecordingCodec::decodeCameras(
    const Json& value, const std::optional<std::string>& primaryDeviceType,
    const std::optional<std::string>& primaryName, const std::optional<std::string>& primaryRemoteId) {
  // Dereferences the primary remote id, so it may be called only after checking that there is one.
  const auto primaryCamera = [&] {
    return SessionCameraRef{primaryName.value_or(""), *primaryRemoteId, primaryDeviceType};
  };
  std::vector<SessionCameraRef> decoded = decodeList<SessionCameraRef>(value, decodeCamera);
  if (!decoded.empty()) {
    // The list is returned as read when no primary is known or it already leads. Its entry then
    // keeps the name and device type from the list, not those of the primary fields.
    if (!primaryRemoteId || decoded.front().remoteId == *primaryRemoteId) return decoded;
    // With primary A and a stored list B, A, C the result is A, B, C. A is built from the primary
    // fields and its entry in the list is dropped, so it does not appear twice.
    std::vector<SessionCameraRef> ordered{primaryCamera()};
    for (SessionCameraRef& camera : decoded) {
      if (camera.remoteId != *primaryRemoteId) ordered.push_back(std::move(camera));
    }
    return ordered;
  }
  // The usual path for a session with a single camera, since encodeDeviceIdentity writes no list
  // for fewer than two.
  if (primaryRemoteId) return {primaryCamera()};
  return {};
}

Json SessionRecordingCodec::encodeAudioSlates(const std::vector<SessionAudioSlate>& slates) {
  Json json = Json::array();
  for (const SessionAudioSlate& slate : slates) {
    Json item = Json::object();
    item["kind"] = slate.kind;
    // Stored as an instant in epoch milliseconds, not as text, so no zone has to be recovered when
    // it is read back.
    item["emittedAtEpochMs"] = slate.emittedAt.millisecondsSinceEpoch();
    json.push_back(std::move(item));
  }
  return json;
}

std::vector<SessionAudioSlate> SessionRecordingCodec::decodeAudioSlates(const Json& value) {
  return decodeList<SessionAudioSlate>(value, [](const Json& item) -> std::optional<SessionAudioSlate> {
    const auto kind = optionalText(item, "kind");
    const auto epochMs = integer(item, "emittedAtEpochMs");
    // The range is checked before a DateTime is built from the number; a slate outside it is
    // dropped like one without a kind.
    if (!kind || !epochMs || *epochMs < -kMaximumEpochMs || *epochMs > kMaximumEpochMs) return std::nullopt;
    return SessionAudioSlate{*kind, DateTime::fromEpochMilliseconds(*epochMs, true)};
  });
}

// Writes the device fields in the layout the caller picks: `canBusNames` decides whether absent
// CAN bus fields become nulls or are left out. The other absent names and ids are nulls in both
// layouts.
void SessionRecordingCodec::encodeDeviceIdentity(const SessionRecordingSummary& s, Json& json,
                                                 AbsentCanBusNames canBusNames) {
  json["cameraName"] = orNull(s.cameraName);
  json["cameraRemoteId"] = orNull(s.cameraRemoteId);
  if (s.cameraDeviceType) json["cameraDeviceType"] = *s.cameraDeviceType;
  // One camera is already described by the three primary fields above, from which decodeCameras
  // restores the list.
  if (s.cameras.size() >= 2) json["cameras"] = encodeCameras(s.cameras);
  json["gpsName"] = orNull(s.gpsName);
  json["gpsRemoteId"] = orNull(s.gpsRemoteId);
  json["gpsMountYawDegrees"] = orNull(s.gpsMountYawDegrees);
  json["gpsMountAxisSignFactor"] = orNull(s.gpsMountAxisSignFactor);
  json["gpsImuLongitudinalDistrusted"] = orNull(s.gpsImuLongitudinalDistrusted);
  json["obdName"] = orNull(s.obdName);
  json["obdRemoteId"] = orNull(s.obdRemoteId);
  if (s.canBusName || canBusNames == AbsentCanBusNames::null) json["canBusName"] = orNull(s.canBusName);
  if (s.canBusRemoteId || canBusNames == AbsentCanBusNames::null) json["canBusRemoteId"] = orNull(s.canBusRemoteId);
  json["heartRateName"] = orNull(s.heartRateName);
  json["heartRateRemoteId"] = orNull(s.heartRateRemoteId);
}

void SessionRecordingCodec::decodeDeviceIdentity(const Json& o, SessionRecordingSummary& s) {
  s.cameraName = optionalText(o, "cameraName");
  s.cameraRemoteId = optionalText(o, "cameraRemoteId");
  s.cameraDeviceType = optionalText(o, "cameraDeviceType");
  // Must come after the three camera fields above, which it uses to order the list or replace it.
  s.cameras = decodeCameras(member(o, "cameras"), s.cameraDeviceType, s.cameraName, s.cameraRemoteId);
  s.gpsName = optionalText(o, "gpsName");
  s.gpsRemoteId = optionalText(o, "gpsRemoteId");
  s.gpsMountYawDegrees = jsonNumber(member(o, "gpsMountYawDegrees"));
  s.gpsMountAxisSignFactor = integer(o, "gpsMountAxisSignFactor");
  s.gpsImuLongitudinalDistrusted = jsonBool(member(o, "gpsImuLongitudinalDistrusted"));
  s.obdName = optionalText(o, "obdName");
  s.obdRemoteId = optionalText(o, "obdRemoteId");
  s.canBusName = optionalText(o, "canBusName");
  s.canBusRemoteId = optionalText(o, "canBusRemoteId");
  s.heartRateName = optionalText(o, "heartRateName");
  s.heartRateRemoteId = optionalText(o, "heartRateRemoteId");
}

void SessionRecordingCodec::encodeTelemetryFiles(const SessionRecordingSummary& s, Json& json,
                                                 bool withSampleRateResolved) {
  json["obdDataPath"] = orNull(s.obdDataPath);
  json["obdFileSizeBytes"] = orNull(s.obdFileSizeBytes);
  json["obdNominalSampleRateHz"] = orNull(s.obdNominalSampleRateHz);
  json["gpsDataPath"] = orNull(s.gpsDataPath);
  json["gpsFileSizeBytes"] = orNull(s.gpsFileSizeBytes);
  json["gpsNominalSampleRateHz"] = orNull(s.gpsNominalSampleRateHz);
  // Written only as true, and only when the caller asks for it; a missing key reads as false.
  // decodeTelemetryFiles does not read it, so decodeSession does that itself.
  if (withSampleRateResolved && s.gpsSampleRateResolved) json["gpsSampleRateResolved"] = true;
  json["gpsDeviceStatusDataPath"] = orNull(s.gpsDeviceStatusDataPath);
  json["gpsDeviceStatusFileSizeBytes"] = orNull(s.gpsDeviceStatusFileSizeBytes);
  json["gpsDeviceStatusSampleCount"] = orNull(s.gpsDeviceStatusSampleCount);
}

void SessionRecordingCodec::decodeTelemetryFiles(const Json& o, SessionRecordingSummary& s) {
  s.obdDataPath = optionalText(o, "obdDataPath");
  s.obdFileSizeBytes = integer(o, "obdFileSizeBytes");
  s.obdNominalSampleRateHz = integer(o, "obdNominalSampleRateHz");
  s.gpsDataPath = optionalText(o, "gpsDataPath");
  s.gpsFileSizeBytes = integer(o, "gpsFileSizeBytes");
  s.gpsNominalSampleRateHz = integer(o, "gpsNominalSampleRateHz");
  s.gpsDeviceStatusDataPath = optionalText(o, "gpsDeviceStatusDataPath");
  s.gpsDeviceStatusFileSizeBytes = integer(o, "gpsDeviceStatusFileSizeBytes");
  s.gpsDeviceStatusSampleCount = integer(o, "gpsDeviceStatusSampleCount");
}

// Builds the whole document from the summary. A field added here needs its counterpart in
// decodeSession, or it is lost on the next read and write.
Json SessionRecordingCodec::encodeSession(const SessionRecordingSummary& s) {
  Json json = Json::object();
  json["id"] = s.id;
  json["carId"] = s.carId;
  json["carName"] = s.carName;
  json["trackId"] = s.trackId;
  json["trackName"] = s.trackName;
  json["layoutId"] = orNull(s.layoutId);
  json["layoutName"] = orNull(s.layoutName);
  // This and the eligible lap time below are computed from the session for readers of the
  // document. decodeSession ignores both, so editing them in a document changes nothing in the
  // decoded session.
  json["bestLapMs"] = orNull(s.bestLapMs());
  json["bestEligibleLapMs"] = orNull(s.leaderboardEligibleLapMs());
  json["weatherCondition"] = s.weatherCondition;
  json["carMaxRpm"] = s.carMaxRpm;
  json["forwardGearCount"] = s.forwardGearCount;
  if (const auto vehicle = storageValueOf(s.vehicleType)) json["vehicleType"] = std::string(*vehicle);
  json["syntheticGearProfile"] = syntheticGearProfileToJson(s.syntheticGearProfile);
  json["coastProfile"] = coastProfileToJson(s.coastProfile);
  json["startedAt"] = s.startedAt.toIso8601String();
  // Stored beside the start text so that decoding can recover the recording's zone offset: a start
  // without a zone says what the clock showed, and this says which instant it was.
  json["startedAtEpochMs"] = s.startedAtUtc().millisecondsSinceEpoch();
  json["stoppedAt"] = s.stoppedAt.toIso8601String();
  json["phase"] = std::string(nameOf(s.phase));
  json["telemetrySampleCount"] = s.telemetrySampleCount;
  json["videoCaptureWindow"] = encodeVideoCaptureWindow(s.videoCaptureWindow);
  json["lapCount"] = orNull(s.lapCount);
  Json laps = Json::array();
  for (const SessionLapSummary& lap : s.laps) laps.push_back(encodeLap(lap));
  json["laps"] = std::move(laps);
  encodeDeviceIdentity(s, json, AbsentCanBusNames::omitted);
  encodeTelemetryFiles(s, json, /*withSampleRateResolved=*/true);
  Json streams = Json::array();
  // Writes the normalised list, not the telemetryStreams field as it stands, so a decoded session
  // may hold other streams than the field did before encoding.
  for (const auto& stream : s.normalizedTelemetryStreams()) streams.push_back(encodeTelemetryStream(stream));
  json["telemetryStreams"] = std::move(streams);
  json["videoTelemetryOffsetMs"] = s.videoTelemetryOffsetMs;
  if (s.videoAlignmentId) json["videoAlignmentId"] = *s.videoAlignmentId;
  if (s.videoAlignmentFootageId) json["videoAlignmentFootageId"] = *s.videoAlignmentFootageId;
  if (!s.audioSlates.empty()) json["audioSlates"] = encodeAudioSlates(s.audioSlates);
  json["dataQualityIssues"] = s.dataQualityIssues;
  json["firebaseSaveState"] = std::string(nameOf(s.firebaseSaveState));
  json["firebaseSavedAt"] = dateTimeOrNull(s.firebaseSavedAt);
  json["errorMessage"] = orNull(s.errorMessage);
  if (s.importSource) json["importSource"] = *s.importSource;
  if (s.importFingerprint) json["importFingerprint"] = *s.importFingerprint;
  return json;
}

// Refuses the session only when one of the ten fields checked below is missing or of the wrong
// kind. Everything after that check falls back to a default or to absent.
std::optional<SessionRecordingSummary> SessionRecordingCodec::decodeSession(const Json& o) {
  const std::string* id = jsonText(member(o, "id"));
  const std::string* carId = jsonText(member(o, "carId"));
  const std::string* carName = jsonText(member(o, "carName"));
  const std::string* trackId = jsonText(member(o, "trackId"));
  const std::string* trackName = jsonText(member(o, "trackName"));
  const std::string* weatherCondition = jsonText(member(o, "weatherCondition"));
  const auto startedAt = dateTimeFromJson(member(o, "startedAt"));
  const auto stoppedAt = dateTimeFromJson(member(o, "stoppedAt"));
  const std::string* phase = jsonText(member(o, "phase"));
  const auto telemetrySampleCount = integer(o, "telemetrySampleCount");
  if (id == nullptr || carId == nullptr || carName == nullptr || trackId == nullptr || trackName == nullptr ||
      weatherCondition == nullptr || !startedAt || !stoppedAt || phase == nullptr || !telemetrySampleCount) {
    return std::nullopt;
  }

  SessionRecordingSummary s;
  s.id = *id;
  s.carId = *carId;
  s.carName = *carName;
  s.trackId = *trackId;
  s.trackName = *trackName;
  s.layoutId = optionalText(o, "layoutId");
  s.layoutName = optionalText(o, "layoutName");
  s.weatherCondition = *weatherCondition;
  // A missing limit takes the default, and both stored and default values pass through
  // storedCarMaxRpm. The gear count below is handled the same way, with 6 as its default.
  s.carMaxRpm = session::storedCarMaxRpm(integer(o, "carMaxRpm").value_or(session::kDefaultCarMaxRpm));
  s.forwardGearCount = session::storedForwardGearCount(integer(o, "forwardGearCount").value_or(6));
  s.vehicleType = vehicleTypeFromJson(member(o, "vehicleType"));
  // Needs the gear count, so that has to be set first.
  s.syntheticGearProfile = syntheticGearProfileFromJson(member(o, "syntheticGearProfile"), s.forwardGearCount);
  s.coastProfile = coastProfileFromJson(member(o, "coastProfile"), /*acceptLegacy=*/true);
  s.startedAt = *startedAt;
  s.stoppedAt = *stoppedAt;
  // Stays empty for a UTC start or a document without a matching epoch value; the session decodes
  // all the same.
  s.recordedUtcOffsetMinutes = recoverUtcOffsetMinutes(*startedAt, member(o, "startedAtEpochMs"));
  s.phase = sessionRecordingPhaseFromName(*phase);
  s.telemetrySampleCount = *telemetrySampleCount;
  s.videoCaptureWindow = decodeVideoCaptureWindow(member(o, "videoCaptureWindow"));
  s.audioSlates = decodeAudioSlates(member(o, "audioSlates"));
  // Taken from the document, not counted from the laps, so the two can differ, for instance when
  // decodeLap refuses an entry.
  s.lapCount = integer(o, "lapCount");
  s.laps = decodeList<SessionLapSummary>(member(o, "laps"), decodeLap);
  decodeDeviceIdentity(o, s);
  decodeTelemetryFiles(o, s);
  s.gpsSampleRateResolved = jsonBool(member(o, "gpsSampleRateResolved")).value_or(false);
  s.telemetryStreams = decodeList<SessionTelemetryStreamSummary>(member(o, "telemetryStreams"), decodeTelemetryStream);
  // No stored offset means 0, the same value as an explicit zero.
  s.videoTelemetryOffsetMs = integer(o, "videoTelemetryOffsetMs").value_or(0);
  s.videoAlignmentId = optionalText(o, "videoAlignmentId");
  s.videoAlignmentFootageId = optionalText(o, "videoAlignmentFootageId");
  if (const Json& issues = member(o, "dataQualityIssues"); issues.is_array()) {
    for (const Json& item : issues) {
      if (auto issue = jsonNonEmptyText(item)) s.dataQualityIssues.push_back(std::move(*issue));
    }
  }
  // Without a stored state the summary keeps its default one.
  if (const std::string* state = jsonText(member(o, "firebaseSaveState"))) {
    s.firebaseSaveState = sessionFirebaseSaveStateFromName(*state);
  }
  s.firebaseSavedAt = dateTimeFromJson(member(o, "firebaseSavedAt"));
  s.errorMessage = optionalText(o, "errorMessage");
  s.importSource = optionalText(o, "importSource");
  s.importFingerprint = optionalText(o, "importFingerprint");
  return s;
}

}  // namespace quorvane::session
