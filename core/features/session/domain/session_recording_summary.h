#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/synthetic_gear_profile.h"
#include "core/features/session/domain/session_audio_slate.h"
#include "core/features/session/domain/session_camera_ref.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_telemetry_stream_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/features/session/domain/video_capture_window.h"
#include "core/platform/time/date_time.h"

namespace quorvane {

// Recording state. Stored by name; an unknown stored name reads as complete.
enum class SessionRecordingPhase { recording, complete, failed };
// Cloud save state. Stored by name; an unknown stored name reads as notSaved.
enum class SessionFirebaseSaveState { pending, saved, notSaved };
// Car or kart. Stored only for a kart ("kart").
enum class VehicleType { car, kart };

std::string_view nameOf(SessionRecordingPhase phase);
std::string_view nameOf(SessionFirebaseSaveState state);
std::string_view nameOf(VehicleType type);
SessionRecordingPhase sessionRecordingPhaseFromName(std::string_view name);
SessionFirebaseSaveState sessionFirebaseSaveStateFromName(std::string_view name);
VehicleType vehicleTypeFromName(std::string_view name);
// No value for car, "kart" for kart.
std::optional<std::string_view> storageValueOf(VehicleType type);

// A copyWith argument that can also clear its field: not given keeps the field, a given none
// clears it. Pass `cleared<T>()` to clear.
template <typename T>
using Clearable = std::optional<std::optional<T>>;
template <typename T>
Clearable<T> cleared() {
  return std::optional<T>();
}

struct SessionRecordingSummaryUpdate;

// The record of one driving session: identity, car, venue and layout, wall-clock times with the
// venue's UTC offset, laps, stream descriptions, devices, capture window and cloud state. A value:
// share it as const and change a copy (copyWith). Two summaries stand for the same session when
// their storage keys are equal.
struct SessionRecordingSummary {
  std::string id;
  std::optional<std::string> localKey;  // local only
  std::string carId;
  std::string carName;
  std::string trackId;
  std::string trackName;
  std::optional<std::string> layoutId;
  std::optional<std::string> layoutName;
  std::string weatherCondition;
  std::int64_t carMaxRpm = 8000;
  int forwardGearCount = 6;  // 1..10
  VehicleType vehicleType = VehicleType::car;
  SyntheticGearProfile syntheticGearProfile;
  CoastProfile coastProfile;
  // Wall-clock readings at the venue (zone-less); recordedUtcOffsetMinutes turns them into instants.
  DateTime startedAt = DateTime::local(1970);
  DateTime stoppedAt = DateTime::local(1970);
  std::optional<int> recordedUtcOffsetMinutes;  // local minus UTC, −840..840
  SessionRecordingPhase phase = SessionRecordingPhase::complete;
  std::int64_t telemetrySampleCount = 0;
  VideoCaptureWindow videoCaptureWindow;
  std::vector<SessionAudioSlate> audioSlates;
  std::optional<std::int64_t> lapCount;  // the recorder's count; may differ from laps.size()
  std::vector<SessionLapSummary> laps;
  std::optional<std::string> cameraName;
  std::optional<std::string> cameraRemoteId;
  std::optional<std::string> cameraDeviceType;
  std::vector<SessionCameraRef> cameras;  // primary first
  std::optional<std::string> gpsName;
  std::optional<std::string> gpsRemoteId;
  std::optional<double> gpsMountYawDegrees;
  std::optional<std::int64_t> gpsMountAxisSignFactor;
  std::optional<bool> gpsImuLongitudinalDistrusted;
  std::optional<std::string> obdName;
  std::optional<std::string> obdRemoteId;
  std::optional<std::string> canBusName;
  std::optional<std::string> canBusRemoteId;
  std::optional<std::string> heartRateName;
  std::optional<std::string> heartRateRemoteId;
  // Older sessions describe their OBD, GPS and GPS device-status streams only through these.
  std::optional<std::string> obdDataPath;
  std::optional<std::int64_t> obdFileSizeBytes;
  std::optional<std::int64_t> obdNominalSampleRateHz;
  std::optional<std::string> gpsDataPath;
  std::optional<std::int64_t> gpsFileSizeBytes;
  std::optional<std::int64_t> gpsNominalSampleRateHz;
  bool gpsSampleRateResolved = false;
  std::optional<std::string> gpsDeviceStatusDataPath;
  std::optional<std::int64_t> gpsDeviceStatusFileSizeBytes;
  std::optional<std::int64_t> gpsDeviceStatusSampleCount;
  std::vector<SessionTelemetryStreamSummary> telemetryStreams;
  std::int64_t videoTelemetryOffsetMs = 0;
  std::optional<std::string> videoAlignmentId;
  std::optional<std::string> videoAlignmentFootageId;
  bool videoAlignmentPendingPublish = false;  // local only
  std::vector<std::string> dataQualityIssues;
  SessionFirebaseSaveState firebaseSaveState = SessionFirebaseSaveState::notSaved;
  std::optional<DateTime> firebaseSavedAt;
  std::optional<std::string> errorMessage;
  std::optional<std::string> importSource;  // none for this product's own recordings
  std::optional<std::string> importFingerprint;
  bool cloudTelemetryPendingDownload = false;  // local only
  std::optional<std::string> notes;            // local only
  bool notesPendingPublish = false;            // local only
  // A local copy of a session that belongs to another account than the signed-in one; it stays
  // in the store but account-facing lists leave it out. Never stored; copyWith does not keep it.
  bool accountHidden = false;

  // `localKey` when set, else `id`.
  const std::string& storageKey() const { return localKey ? *localKey : id; }

  SessionRecordingSummary copyWith(const SessionRecordingSummaryUpdate& update) const;

  // The first timed lap (duration ≥ 1) flagged best, else the shortest such lap.
  std::optional<std::int64_t> bestLapMs() const;
  // The shortest timed lap (duration ≥ 1) without missed sectors.
  std::optional<std::int64_t> bestEligibleLapMs() const;
  // bestEligibleLapMs, never for an imported session.
  std::optional<std::int64_t> leaderboardEligibleLapMs() const;

  // telemetryStreams, or streams built from the older path fields when there are none.
  std::vector<SessionTelemetryStreamSummary> normalizedTelemetryStreams() const;
  std::optional<SessionTelemetryStreamSummary> streamById(std::string_view streamId,
                                                          bool requireStoragePath = false) const;
  std::optional<SessionGearSource> obdGearSource() const;
  std::optional<SessionCaptureClock> obdCaptureClock() const;
  bool isSyntheticGearCalibrating() const;
  bool hasUndownloadedCloudTelemetry() const;
  bool inferredLegacyCloudTelemetryPendingDownload() const;

  // The true instant of a wall-clock reading of this session, in UTC: the reading's fields less
  // recordedUtcOffsetMinutes; the machine's zone rules when the offset is unknown. A UTC value is
  // returned unchanged.
  DateTime instantOf(const DateTime& t) const;
  DateTime startedAtUtc() const { return instantOf(startedAt); }
  DateTime stoppedAtUtc() const { return instantOf(stoppedAt); }
  VideoCaptureWindow videoCaptureWindowUtc() const;

  // The capture window's clock error of the camera with that remote id.
  std::optional<std::int64_t> cameraClockErrorMsFor(std::string_view remoteId) const;

  bool isSameTrackLayout(const TrackLayoutCatalog& catalog, const std::string& trackId,
                         const std::optional<std::string>& layoutId) const;
  std::optional<std::string> displayLayoutName(const TrackLayoutCatalog& catalog) const;
};

// Named replacements for SessionRecordingSummary::copyWith, in the order the operation declares
// them. id, the capture window, the camera and device fields, the GPS mounting and the import
// fields are always carried over. A plain optional left empty keeps its field; a Clearable given
// none clears it.
struct SessionRecordingSummaryUpdate {
  std::optional<std::vector<SessionAudioSlate>> audioSlates{};
  std::optional<std::string> carId{};
  std::optional<std::int64_t> carMaxRpm{};
  std::optional<std::string> carName{};
  bool clearFirebaseSavedAt = false;  // wins over firebaseSavedAt
  std::optional<bool> cloudTelemetryPendingDownload{};
  std::optional<CoastProfile> coastProfile{};
  std::optional<std::vector<std::string>> dataQualityIssues{};
  Clearable<std::string> errorMessage{};
  std::optional<SessionFirebaseSaveState> firebaseSaveState{};
  std::optional<DateTime> firebaseSavedAt{};
  std::optional<int> forwardGearCount{};
  Clearable<std::string> gpsDataPath{};
  Clearable<std::string> gpsDeviceStatusDataPath{};
  Clearable<std::int64_t> gpsDeviceStatusFileSizeBytes{};
  Clearable<std::int64_t> gpsDeviceStatusSampleCount{};
  Clearable<std::int64_t> gpsFileSizeBytes{};
  Clearable<std::int64_t> gpsNominalSampleRateHz{};
  std::optional<bool> gpsSampleRateResolved{};
  std::optional<std::int64_t> lapCount{};
  std::optional<std::vector<SessionLapSummary>> laps{};
  Clearable<std::string> layoutId{};
  Clearable<std::string> layoutName{};
  std::optional<std::string> localKey{};
  Clearable<std::string> notes{};
  std::optional<bool> notesPendingPublish{};
  Clearable<std::string> obdDataPath{};
  Clearable<std::int64_t> obdFileSizeBytes{};
  Clearable<std::int64_t> obdNominalSampleRateHz{};
  std::optional<SessionRecordingPhase> phase{};
  std::optional<int> recordedUtcOffsetMinutes{};
  std::optional<DateTime> startedAt{};
  std::optional<DateTime> stoppedAt{};
  std::optional<SyntheticGearProfile> syntheticGearProfile{};
  std::optional<std::int64_t> telemetrySampleCount{};
  std::optional<std::vector<SessionTelemetryStreamSummary>> telemetryStreams{};
  std::optional<std::string> trackId{};
  std::optional<std::string> trackName{};
  std::optional<VehicleType> vehicleType{};
  Clearable<std::string> videoAlignmentFootageId{};
  Clearable<std::string> videoAlignmentId{};
  std::optional<bool> videoAlignmentPendingPublish{};
  std::optional<std::int64_t> videoTelemetryOffsetMs{};
  std::optional<std::string> weatherCondition{};
};

// A copy of the summary that account-facing lists leave out, with firebaseSaveState notSaved.
SessionRecordingSummary accountHiddenSessionFrom(const SessionRecordingSummary& summary);
bool isAccountHiddenSession(const SessionRecordingSummary& summary);
// The update of a listed session. A placeholder for another account's copy takes only the local fields
// (key, notes, telemetry files and paths, video offset and alignment) and stays a placeholder, not saved;
// any other summary is `copyWith`.
SessionRecordingSummary copyListedSessionWith(const SessionRecordingSummary& summary,
                                              const SessionRecordingSummaryUpdate& update);
// The list in its order without the account-hidden sessions.
std::vector<SessionRecordingSummary> accountVisibleSessions(
    const std::vector<SessionRecordingSummary>& sessions);

// The session's wall-clock reading at an instant: with an offset, the UTC fields of the instant
// moved by the offset, zone-less; without one, the machine's local reading.
DateTime sessionClockReadingAt(std::int64_t epochMilliseconds, std::optional<int> utcOffsetMinutes);

// "yyyy-MM-dd" of the value's own calendar fields.
std::string sessionRecordingCloudDateKey(const DateTime& t);

// The part of the cloud session index that one refresh covers.
struct SessionRecordingCloudRefreshScope {
  std::string dateKey;
  std::string trackId;
  std::optional<std::string> layoutId;

  // date key "|" URI-encoded track id "|" "*".
  std::string key() const;

  bool operator==(const SessionRecordingCloudRefreshScope&) const = default;
};

}  // namespace quorvane
