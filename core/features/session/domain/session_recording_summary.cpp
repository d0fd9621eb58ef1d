/*
 * Implements the session summary's derived values and its copying with changes. Best laps,
 * telemetry streams, UTC instants and layout names are worked out from the stored fields on each
 * call, and stream questions go through one normalized list that also covers summaries holding
 * only separate data paths. Updates go through copyWith, which drops the account-hidden mark;
 * copyListedSessionWith wraps it to keep that mark and to let only some fields of a hidden session
 * change. The free functions at the end convert clock readings and build cloud keys.
 */
#include "core/features/session/domain/session_recording_summary.h"

#include <algorithm>
#include <cstdio>

#include "core/platform/text/uri_component.h"

namespace quorvane {
namespace {

template <typename T>
void replace(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

// Serves fields that are themselves optional. It can set such a field but not empty it, since an
// update without a value means no change.
template <typename T>
void replace(std::optional<T>& field, const std::optional<T>& value) {
  if (value) field = value;
}

// An absent update leaves the field alone; a present one is assigned as it is, so it can also
// empty the field.
template <typename T>
void replaceClearable(std::optional<T>& field, const Clearable<T>& value) {
  if (value) field = *value;
}

// A timed lap of zero or negative length is no candidate, even when it is flagged as best.
bool countsForBestLap(const SessionLapSummary& lap) {
  return lap.type == SessionLapType::timed && lap.durationMs >= 1;
}

// Describes a data file known only by its path field as a CSV stream of schema version 1. It sets
// no storage path, so such a stream counts as local only; callers add the sample rate or count.
SessionTelemetryStreamSummary olderStream(std::string streamId, std::string deviceType, std::string localPath,
                                          std::optional<std::int64_t> fileSizeBytes) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = std::move(streamId);
  stream.deviceType = std::move(deviceType);
  stream.format = "csv";
  stream.schemaVersion = 1;
  stream.localPath = std::move(localPath);
  stream.contentType = "text/csv";
  stream.fileSizeBytes = fileSizeBytes;
  return stream;
}

}  // namespace

std::string_view nameOf(SessionRecordingPhase phase) {
  switch (phase) {
    case SessionRecordingPhase::recording: return "recording";
    case SessionRecordingPhase::complete: return "complete";
    case SessionRecordingPhase::failed: return "failed";
  }
  // Reached only by a value outside the enum; it matches what an unknown name reads as below.
  return "complete";
}

std::string_view nameOf(SessionFirebaseSaveState state) {
  switch (state) {
    case SessionFirebaseSaveState::pending: return "pending";
    case SessionFirebaseSaveState::saved: return "saved";
    case SessionFirebaseSaveState::notSaved: return "notSaved";
  }
  return "notSaved";
}

std::string_view nameOf(VehicleType type) { return type == VehicleType::kart ? "kart" : "car"; }

// An unknown name reads as complete, so it does not make a session look as if it were still
// recording.
SessionRecordingPhase sessionRecordingPhaseFromName(std::string_view name) {
  for (const auto phase : {SessionRecordingPhase::recording, SessionRecordingPhase::complete,
                           SessionRecordingPhase::failed}) {
    if (nameOf(phase) == name) return phase;
  }
  return SessionRecordingPhase::complete;
}

// An unknown name reads as notSaved, and the cloud download checks below then answer no.
SessionFirebaseSaveState sessionFirebaseSaveStateFromName(std::string_view name) {
  for (const auto state : {SessionFirebaseSaveState::pending, SessionFirebaseSaveState::saved,
                           SessionFirebaseSaveState::notSaved}) {
    if (nameOf(state) == name) return state;
  }
  return SessionFirebaseSaveState::notSaved;
}

VehicleType vehicleTypeFromName(std::string_view name) {
  return name == "kart" ? VehicleType::kart : VehicleType::car;
}

// Only a kart has a text to store; a car is expressed by the absence of a value.
std::optional<std::string_view> storageValueOf(VehicleType type) {
  if (type == VehicleType::car) return std::nullopt;
  return nameOf(type);
}

// Starts from a full copy, so whatever the update does not carry stays as it was. A new updatable
// field needs its own line here, or changes to it are silently lost. Fields passed to replace keep
// their value when the update has none; those passed to replaceClearable can also be emptied.
SessionRecordingSummary SessionRecordingSummary::copyWith(const SessionRecordingSummaryUpdate& u) const {
  SessionRecordingSummary copy = *this;
  // The mark is dropped even by an empty update, so a session that may be hidden has to be changed
  // through copyListedSessionWith.
  copy.accountHidden = false;
  replace(copy.audioSlates, u.audioSlates);
  replace(copy.carId, u.carId);
  replace(copy.carMaxRpm, u.carMaxRpm);
  replace(copy.carName, u.carName);
  replace(copy.cloudTelemetryPendingDownload, u.cloudTelemetryPendingDownload);
  replace(copy.coastProfile, u.coastProfile);
  replace(copy.dataQualityIssues, u.dataQualityIssues);
  replaceClearable(copy.errorMessage, u.errorMessage);
  replace(copy.firebaseSaveState, u.firebaseSaveState);
  // The clear flag wins over a new time given in the same update.
  if (u.clearFirebaseSavedAt) {
    copy.firebaseSavedAt.reset();
  } else {
    replace(copy.firebaseSavedAt, u.firebaseSavedAt);
  }
  replace(copy.forwardGearCount, u.forwardGearCount);
  replaceClearable(copy.gpsDataPath, u.gpsDataPath);
  replaceClearable(copy.gpsDeviceStatusDataPath, u.gpsDeviceStatusDataPath);
  replaceClearable(copy.gpsDeviceStatusFileSizeBytes, u.gpsDeviceStatusFileSizeBytes);
  replaceClearable(copy.gpsDeviceStatusSampleCount, u.gpsDeviceStatusSampleCount);
  replaceClearable(copy.gpsFileSizeBytes, u.gpsFileSizeBytes);
  replaceClearable(copy.gpsNominalSampleRateHz, u.gpsNominalSampleRateHz);
  replace(copy.gpsSampleRateResolved, u.gpsSampleRateResolved);
  replace(copy.lapCount, u.lapCount);
  replace(copy.laps, u.laps);
  replaceClearable(copy.layoutId, u.layoutId);
  replaceClearable(copy.layoutName, u.layoutName);
  replace(copy.localKey, u.localKey);
  replaceClearable(copy.notes, u.notes);
  replace(copy.notesPendingPublish, u.notesPendingPublish);
  replaceClearable(copy.obdDataPath, u.obdDataPath);
  replaceClearable(copy.obdFileSizeBytes, u.obdFileSizeBytes);
  replaceClearable(copy.obdNominalSampleRateHz, u.obdNominalSampleRateHz);
  replace(copy.phase, u.phase);
  replace(copy.recordedUtcOffsetMinutes, u.recordedUtcOffsetMinutes);
  replace(copy.startedAt, u.startedAt);
  replace(copy.stoppedAt, u.stoppedAt);
  replace(copy.syntheticGearProfile, u.syntheticGearProfile);
  replace(copy.telemetrySampleCount, u.telemetrySampleCount);
  replace(copy.telemetryStreams, u.telemetryStreams);
  replace(copy.trackId, u.trackId);
  replace(copy.trackName, u.trackName);
  replace(copy.vehicleType, u.vehicleType);
  replaceClearable(copy.videoAlignmentFootageId, u.videoAlignmentFootageId);
  replaceClearable(copy.videoAlignmentId, u.videoAlignmentId);
  replace(copy.videoAlignmentPendingPublish, u.videoAlignmentPendingPublish);
  replace(copy.videoTelemetryOffsetMs, u.videoTelemetryOffsetMs);
  replace(copy.weatherCondition, u.weatherCondition);
  return copy;
}

// The first countable lap flagged as best decides at once, even if another is shorter; the
// shortest counts only when none is flagged. With 61,000 ms flagged and 60,500 ms not, the result
// is 61,000. Without a countable lap there is none.
std::optional<std::int64_t> SessionRecordingSummary::bestLapMs() const {
  std::optional<std::int64_t> shortest;
  for (const SessionLapSummary& lap : laps) {
    if (!countsForBestLap(lap)) continue;
    if (lap.isBest) return lap.durationMs;
    if (!shortest || lap.durationMs < *shortest) shortest = lap.durationMs;
  }
  return shortest;
}

// Ignores the best flag and skips laps with missed sectors, so it can differ from bestLapMs: of an
// unflagged 60,000 ms lap with a missed sector and a complete 62,000 ms lap, this gives 62,000 and
// bestLapMs gives 60,000.
std::optional<std::int64_t> SessionRecordingSummary::bestEligibleLapMs() const {
  std::optional<std::int64_t> shortest;
  for (const SessionLapSummary& lap : laps) {
    if (!countsForBestLap(lap) || lap.hasMissedSectors()) continue;
    if (!shortest || lap.durationMs < *shortest) shortest = lap.durationMs;
  }
  return shortest;
}

// An imported session has no eligible lap, however complete its laps are.
std::optional<std::int64_t> SessionRecordingSummary::leaderboardEligibleLapMs() const {
  if (importSource) return std::nullopt;
  return bestEligibleLapMs();
}

std::vector<SessionTelemetryStreamSummary> SessionRecordingSummary::normalizedTelemetryStreams() const {
  // A stored stream list is taken whole. The separate path fields are not merged into it, so they
  // count only while the list is empty.
  if (!telemetryStreams.empty()) return telemetryStreams;
  std::vector<SessionTelemetryStreamSummary> streams;
  if (obdDataPath) {
    auto stream = olderStream("obd", "obd", *obdDataPath, obdFileSizeBytes);
    stream.nominalSampleRateHz = obdNominalSampleRateHz;
    streams.push_back(std::move(stream));
  }
  if (gpsDataPath) {
    auto stream = olderStream("gps", "gps", *gpsDataPath, gpsFileSizeBytes);
    stream.nominalSampleRateHz = gpsNominalSampleRateHz;
    streams.push_back(std::move(stream));
  }
  if (gpsDeviceStatusDataPath) {
    // The device type is "gps" as for the fixes, but the id differs, so looking up "gps" does not
    // return the status data. This stream carries a sample count instead of a nominal rate.
    auto stream = olderStream("gps_device_status", "gps", *gpsDeviceStatusDataPath,
                              gpsDeviceStatusFileSizeBytes);
    stream.sampleCount = gpsDeviceStatusSampleCount;
    streams.push_back(std::move(stream));
  }
  return streams;
}

std::optional<SessionTelemetryStreamSummary> SessionRecordingSummary::streamById(
    std::string_view streamId, bool requireStoragePath) const {
  // The list is a temporary copy that lives until the loop ends, so the match can be moved out.
  // The first match wins; when a storage path is required, entries with the same id but no path
  // are passed over.
  for (SessionTelemetryStreamSummary& stream : normalizedTelemetryStreams()) {
    if (stream.streamId == streamId && (!requireStoragePath || stream.storagePath)) return std::move(stream);
  }
  return std::nullopt;
}

std::optional<SessionGearSource> SessionRecordingSummary::obdGearSource() const {
  const auto stream = streamById("obd");
  // No OBD stream and an OBD stream without a gear source both give none.
  return stream ? stream->gearSource : std::nullopt;
}

std::optional<SessionCaptureClock> SessionRecordingSummary::obdCaptureClock() const {
  const auto stream = streamById("obd");
  return stream ? stream->captureClock : std::nullopt;
}

bool SessionRecordingSummary::isSyntheticGearCalibrating() const {
  // Without an OBD stream the source is none, which does not equal synthetic, so the answer is
  // false.
  return obdGearSource() == SessionGearSource::synthetic &&
         !syntheticGearProfile.isCompleteFor(forwardGearCount);
}

bool SessionRecordingSummary::hasUndownloadedCloudTelemetry() const {
  // The pending flag alone is not enough: the session must not be notSaved, and a stream must have
  // a storage path to download from.
  if (firebaseSaveState == SessionFirebaseSaveState::notSaved || !cloudTelemetryPendingDownload) {
    return false;
  }
  const auto streams = normalizedTelemetryStreams();
  return std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s.storagePath.has_value(); });
}

// Infers a pending download from the streams when no saved time is recorded. At least one stream
// must be stored in the cloud and none may exist only locally. A stream with both paths does not
// stand in the way; a single one with just a local path makes the answer false.
bool SessionRecordingSummary::inferredLegacyCloudTelemetryPendingDownload() const {
  if (firebaseSaveState == SessionFirebaseSaveState::notSaved || firebaseSavedAt) return false;
  const auto streams = normalizedTelemetryStreams();
  const bool anyStored =
      std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s.storagePath.has_value(); });
  const bool anyOnlyLocal = std::any_of(streams.begin(), streams.end(), [](const auto& s) {
    return s.localPath.has_value() && !s.storagePath.has_value();
  });
  return anyStored && !anyOnlyLocal;
}

DateTime SessionRecordingSummary::instantOf(const DateTime& t) const {
  if (!recordedUtcOffsetMinutes || t.isUtc()) return t.toUtc();
  // The reading's fields are taken as if they were UTC and the offset is then subtracted: 14:00
  // recorded at +120 minutes becomes 12:00 UTC. The widening comes before the multiplication
  // because 120 minutes are already 7,200,000,000 microseconds, more than 32 bits hold.
  return t.withFieldsAsUtc().plusMicroseconds(-static_cast<std::int64_t>(*recordedUtcOffsetMinutes) *
                                              60'000'000);
}

VideoCaptureWindow SessionRecordingSummary::videoCaptureWindowUtc() const {
  // Converts one camera's window: absent times stay absent, and the clock error is a length of
  // time and is copied unchanged. The other cameras are not carried over here, so the loop below
  // has to add them.
  const auto convert = [this](const VideoCaptureWindow& window) {
    VideoCaptureWindow out;
    const auto at = [this](const std::optional<DateTime>& t) {
      return t ? std::optional<DateTime>(instantOf(*t)) : std::nullopt;
    };
    out.startCommandAt = at(window.startCommandAt);
    out.startAcknowledgedAt = at(window.startAcknowledgedAt);
    out.stopCommandAt = at(window.stopCommandAt);
    out.stopAcknowledgedAt = at(window.stopAcknowledgedAt);
    out.cameraClockErrorMs = window.cameraClockErrorMs;
    return out;
  };
  VideoCaptureWindow result = convert(videoCaptureWindow);
  for (const SessionCameraCapture& other : videoCaptureWindow.otherCameras) {
    result.otherCameras.push_back({other.remoteId, convert(other.window)});
  }
  return result;
}

std::optional<std::int64_t> SessionRecordingSummary::cameraClockErrorMsFor(std::string_view remoteId) const {
  // The window's own clock error belongs to the primary camera, which is cameraRemoteId or,
  // without one, the first listed camera. Other cameras are looked up by id, and an id found
  // nowhere gives none.
  std::optional<std::string> primary = cameraRemoteId;
  if (!primary && !cameras.empty()) primary = cameras.front().remoteId;
  if (primary && *primary == remoteId) return videoCaptureWindow.cameraClockErrorMs;
  for (const SessionCameraCapture& other : videoCaptureWindow.otherCameras) {
    if (other.remoteId == remoteId) return other.window.cameraClockErrorMs;
  }
  return std::nullopt;
}

bool SessionRecordingSummary::isSameTrackLayout(const TrackLayoutCatalog& catalog,
                                                const std::string& otherTrackId,
                                                const std::optional<std::string>& otherLayoutId) const {
  if (trackId != otherTrackId) return false;
  // Equal ids need no catalogue. Otherwise the catalogue's keys decide, so a session without a
  // layout id can still match one that names the layout.
  if (layoutId == otherLayoutId) return true;
  return trackLayoutKey(catalog, trackId, layoutId) == trackLayoutKey(catalog, otherTrackId, otherLayoutId);
}

std::optional<std::string> SessionRecordingSummary::displayLayoutName(const TrackLayoutCatalog& catalog) const {
  return sessionLayoutDisplayName(catalog, trackId, layoutId, layoutName);
}

// Besides setting the mark it sets the state to notSaved, so both cloud download checks answer no
// for a hidden session.
SessionRecordingSummary accountHiddenSessionFrom(const SessionRecordingSummary& summary) {
  SessionRecordingSummary hidden = summary;
  hidden.accountHidden = true;
  hidden.firebaseSaveState = SessionFirebaseSaveState::notSaved;
  return hidden;
}

bool isAccountHiddenSession(const SessionRecordingSummary& summary) { return summary.accountHidden; }

SessionRecordingSummary copyListedSessionWith(const SessionRecordingSummary& summary,
                                              const SessionRecordingSummaryUpdate& update) {
  if (!summary.accountHidden) return summary.copyWith(update);
  // For a hidden session only the fields copied here get through: notes, local data paths, streams
  // and video alignment among them. Others in the update, such as laps, track or save state, are
  // dropped without notice. A field that must stay editable while hidden has to be added to this
  // list.
  SessionRecordingSummaryUpdate local;
  local.localKey = update.localKey;
  local.notes = update.notes;
  local.notesPendingPublish = update.notesPendingPublish;
  local.cloudTelemetryPendingDownload = update.cloudTelemetryPendingDownload;
  local.telemetryStreams = update.telemetryStreams;
  local.obdDataPath = update.obdDataPath;
  local.gpsDataPath = update.gpsDataPath;
  local.gpsDeviceStatusDataPath = update.gpsDeviceStatusDataPath;
  local.gpsSampleRateResolved = update.gpsSampleRateResolved;
  local.videoTelemetryOffsetMs = update.videoTelemetryOffsetMs;
  local.videoAlignmentId = update.videoAlignmentId;
  local.videoAlignmentFootageId = update.videoAlignmentFootageId;
  local.videoAlignmentPendingPublish = update.videoAlignmentPendingPublish;
  // Any saved time goes too, in line with the notSaved state set below.
  local.clearFirebaseSavedAt = true;
  // copyWith has just dropped the mark, so it must be set again afterwards.
  return accountHiddenSessionFrom(summary.copyWith(local));
}

// Returns copies in the input order.
std::vector<SessionRecordingSummary> accountVisibleSessions(
    const std::vector<SessionRecordingSummary>& sessions) {
  std::vector<SessionRecordingSummary> visible;
  for (const auto& session : sessions) {
    if (!session.accountHidden) visible.push_back(session);
  }
  return visible;
}

// The reverse of instantOf: the offset is added, and the resulting UTC fields are relabelled as a
// local reading. Epoch 0 at +120 minutes reads 02:00 on 1 January 1970. Without an offset the
// instant is read as local time directly.
DateTime sessionClockReadingAt(std::int64_t epochMilliseconds, std::optional<int> utcOffsetMinutes) {
  if (!utcOffsetMinutes) return DateTime::fromEpochMilliseconds(epochMilliseconds, false);
  return DateTime::fromEpochMilliseconds(epochMilliseconds + static_cast<std::int64_t>(*utcOffsetMinutes) * 60'000,
                                         true)
      .withFieldsAsLocal();
}

// Uses the date fields of t as they stand, without converting zones. Month and day are padded to
// two digits, as in "2024-03-07", unlike the day-venue group key.
std::string sessionRecordingCloudDateKey(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld-%02d-%02d", static_cast<long long>(t.year()), t.month(), t.day());
  return text;
}

std::string SessionRecordingCloudRefreshScope::key() const {
  // Encoding the track id escapes any "|" in it, so the separators stay unambiguous; "spa" gives
  // "2024-03-07|spa|*".
  return dateKey + "|" + encodeUriComponent(trackId) + "|*";
}

}  // namespace quorvane
