#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

// The JSON form of a session summary: the cloud session document, the legacy per-folder
// manifest.json and the database's JSON columns all hold exactly this. Encoding never fails.
// Decoding is lenient: an optional key that is missing or of the wrong kind falls back to its
// default and an unreadable list item is dropped; only a missing or malformed identity, name,
// start/stop time, phase or sample count makes the object no session at all.
class SessionRecordingCodec {
 public:
  static Json encodeSession(const SessionRecordingSummary& summary);
  static std::optional<SessionRecordingSummary> decodeSession(const Json& object);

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

}  // namespace quorvane
