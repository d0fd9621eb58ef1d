/*
 * Holds the single declaration that ties the sessions table to SessionRow. Each entry joins a
 * snake_case column name, a camelCase name and a pointer to the member that carries the value, so
 * a new field needs both the member and an entry here. Columns ending in _json are bound to their
 * members like the others; no JSON is parsed or checked at this point.
 */
#include "core/features/session/data/db/session_row.h"

namespace quorvane::session {

// The function-local static is built on the first call, and C++ makes concurrent first callers
// wait until it is complete. Building it on demand also lets code that runs during static
// initialization use the table without depending on the order of source files.
const db::Table<SessionRow>& SessionRow::table() {
  // Defaults are given as SQL text, not as C++ values. That is why the data quality column has
  // "'[]'": the inner single quotes make it a SQL string literal holding an empty JSON array,
  // whereas the numeric defaults are a plain 0. The row is keyed by local_key, which SessionLapRow
  // names as the target of its reference, so renaming that column means changing both
  // declarations. The separate list at the end puts owner_uid and session_id together as one pair,
  // not as two independent entries.
  static const db::Table<SessionRow> declaration(
      "sessions", "SessionRow",
      {
          db::column("local_key", "localKey", &SessionRow::localKey),
          db::column("session_id", "sessionId", &SessionRow::sessionId),
          db::column("owner_uid", "ownerUid", &SessionRow::ownerUid),
          db::column("car_id", "carId", &SessionRow::carId),
          db::column("track_id", "trackId", &SessionRow::trackId),
          db::column("layout_id", "layoutId", &SessionRow::layoutId),
          db::column("started_at_ms", "startedAtMs", &SessionRow::startedAtMs),
          db::column("stopped_at_ms", "stoppedAtMs", &SessionRow::stoppedAtMs),
          db::column("recorded_utc_offset_minutes", "recordedUtcOffsetMinutes", &SessionRow::recordedUtcOffsetMinutes),
          db::column("phase", "phase", &SessionRow::phase),
          db::column("best_lap_ms", "bestLapMs", &SessionRow::bestLapMs),
          db::column("best_eligible_lap_ms", "bestEligibleLapMs", &SessionRow::bestEligibleLapMs),
          db::column("lap_count", "lapCount", &SessionRow::lapCount),
          db::column("firebase_save_state", "firebaseSaveState", &SessionRow::firebaseSaveState),
          db::column("firebase_saved_at_ms", "firebaseSavedAtMs", &SessionRow::firebaseSavedAtMs),
          db::column("car_name", "carName", &SessionRow::carName),
          db::column("track_name", "trackName", &SessionRow::trackName),
          db::column("layout_name", "layoutName", &SessionRow::layoutName),
          db::column("weather_condition", "weatherCondition", &SessionRow::weatherCondition),
          db::column("car_max_rpm", "carMaxRpm", &SessionRow::carMaxRpm),
          db::column("forward_gear_count", "forwardGearCount", &SessionRow::forwardGearCount),
          db::column("telemetry_sample_count", "telemetrySampleCount", &SessionRow::telemetrySampleCount),
          db::column("video_telemetry_offset_ms", "videoTelemetryOffsetMs", &SessionRow::videoTelemetryOffsetMs)
              .withDefault("0"),
          db::column("video_alignment_id", "videoAlignmentId", &SessionRow::videoAlignmentId),
          db::column("video_alignment_pending_publish", "videoAlignmentPendingPublish",
                     &SessionRow::videoAlignmentPendingPublish)
              .withDefault("0"),
          db::column("video_alignment_footage_id", "videoAlignmentFootageId", &SessionRow::videoAlignmentFootageId),
          db::column("error_message", "errorMessage", &SessionRow::errorMessage),
          db::column("import_source", "importSource", &SessionRow::importSource),
          db::column("import_fingerprint", "importFingerprint", &SessionRow::importFingerprint),
          db::column("vehicle_type", "vehicleType", &SessionRow::vehicleType),
          db::column("video_capture_window_json", "videoCaptureWindowJson", &SessionRow::videoCaptureWindowJson),
          db::column("audio_slates_json", "audioSlatesJson", &SessionRow::audioSlatesJson),
          db::column("synthetic_gear_profile_json", "syntheticGearProfileJson", &SessionRow::syntheticGearProfileJson),
          db::column("coast_profile_json", "coastProfileJson", &SessionRow::coastProfileJson),
          db::column("data_quality_issues_json", "dataQualityIssuesJson", &SessionRow::dataQualityIssuesJson)
              .withDefault("'[]'"),
          db::column("device_identity_json", "deviceIdentityJson", &SessionRow::deviceIdentityJson),
          db::column("telemetry_files_json", "telemetryFilesJson", &SessionRow::telemetryFilesJson),
          db::column("gps_sample_rate_resolved", "gpsSampleRateResolved", &SessionRow::gpsSampleRateResolved),
          db::column("cloud_telemetry_pending_download", "cloudTelemetryPendingDownload",
                     &SessionRow::cloudTelemetryPendingDownload),
          db::column("sync_revision", "syncRevision", &SessionRow::syncRevision).withDefault("0"),
          db::column("sync_pending", "syncPending", &SessionRow::syncPending).withDefault("0"),
          db::column("sync_cloud_hash", "syncCloudHash", &SessionRow::syncCloudHash),
          db::column("sync_authored_locally", "syncAuthoredLocally", &SessionRow::syncAuthoredLocally),
          db::column("notes", "notes", &SessionRow::notes),
          db::column("notes_pending_publish", "notesPendingPublish", &SessionRow::notesPendingPublish),
      },
      {"local_key"}, {{"owner_uid", "session_id"}});
  // The reference stays valid until static objects are destroyed at program exit, so callers may
  // keep it and must not free it.
  return declaration;
}

}  // namespace quorvane::session
