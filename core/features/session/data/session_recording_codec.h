#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session {

// The JSON form of a session summary: the cloud session document, the legacy per-folder
// manifest.json and the database's JSON columns all hold exactly this. Encoding never fails.
// Decoding is lenient: an optional key that is missing or of the wrong kind falls back to its
// default and an unreadable list item is dropped; only a missing or malformed identity, name,
// start/stop time, phase or sample count makes the object no session at all.
class SessionRecordingCodec {
 public:
  static Json encodeSession(const SessionRecordingSummary& summary);
  static std::optional<SessionRecordingSummary> decodeSession(const Json& object);

  // How the CAN-bus device names are written when unknown: the database column writes every
  // device key, while the JSON record gained these two later and leaves them out.
  enum class AbsentCanBusNames { null, omitted };

  // The field groups the JSON record and the database's JSON columns hold alike, written into
  // (or read from) the given object, keys in their stored order. Reading is lenient as above.
  // Device identity: the camera, GPS (with its mount), OBD, CAN-bus and heart-rate devices.
  static void encodeDeviceIdentity(const SessionRecordingSummary& summary, Json& object,
                                   AbsentCanBusNames canBusNames);
  static void decodeDeviceIdentity(const Json& object, SessionRecordingSummary& summary);
  // The OBD, GPS and GPS device-status files. The JSON record carries gpsSampleRateResolved
  // (only when true) among the GPS file keys; the database keeps it in a column of its own.
  static void encodeTelemetryFiles(const SessionRecordingSummary& summary, Json& object,
                                   bool withSampleRateResolved);
  static void decodeTelemetryFiles(const Json& object, SessionRecordingSummary& summary);

  // The parts the database keeps in JSON columns.
  static Json encodeAudioSlates(const std::vector<SessionAudioSlate>& slates);
  static std::vector<SessionAudioSlate> decodeAudioSlates(const Json& value);
  static Json encodeCameras(const std::vector<SessionCameraRef>& cameras);
  // The cameras of "cameras" with the primary camera (from the separate primary fields) first.
  static std::vector<SessionCameraRef> decodeCameras(const Json& value,
                                                     const std::optional<std::string>& primaryDeviceType,
                                                     const std::optional<std::string>& primaryName,
                                                     const std::optional<std::string>& primaryRemoteId);
  static Json encodeVideoCaptureWindow(const VideoCaptureWindow& window);
  static VideoCaptureWindow decodeVideoCaptureWindow(const Json& value);

  static Json encodeLap(const SessionLapSummary& lap);
  static std::optional<SessionLapSummary> decodeLap(const Json& value);
  static Json encodeTelemetryStream(const SessionTelemetryStreamSummary& stream);
  static std::optional<SessionTelemetryStreamSummary> decodeTelemetryStream(const Json& value);
};

// The integer items of an array value (other items dropped); none for any other value.
std::optional<std::vector<std::int64_t>> decodeMissedSectorIndexes(const Json& value);

// Car unless the value is the text of another vehicle type.
VehicleType vehicleTypeFromJson(const Json& value);
std::optional<SessionGearSource> sessionGearSourceFromJson(const Json& value);
std::optional<SessionCaptureClock> sessionCaptureClockFromJson(const Json& value);

// A date-time text in ISO 8601 form, or none when the value is no such text.
std::optional<DateTime> dateTimeFromJson(const Json& value);

}  // namespace quorvane::session
