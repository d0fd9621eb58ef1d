/*
 * Derives from a session's summary what placing its GPS fixes in time needs: a calibration, an
 * accelerometer lag and, where the recording's UTC offset is known, the start instant.
 */
#include "core/features/session/domain/session_gps_time_placement.h"

#include "core/platform/numeric/integer_division.h"

namespace quorvane::session {

std::optional<GpsTimeCalibration> effectiveGpsTimeCalibration(const SessionRecordingSummary& summary) {
  if (const auto stream = summary.streamById("gps"); stream && stream->gpsTimeCalibration) {
    return stream->gpsTimeCalibration;
  }
  // An import never gets the inferred default, whatever its device id looks like.
  if (!summary.importSource && gps::looksLikeIosDeviceId(summary.gpsRemoteId)) {
    return GpsTimeCalibration::inferredDefault();
  }
  return std::nullopt;
}

std::int64_t gpsAccelerometerLagMsOf(const SessionRecordingSummary& summary) {
  if (summary.importSource) return 0;
  if (summary.gpsName && summary.gpsName->starts_with("RaceBox")) return 50;
  return 0;
}

gps::GpsTimePlacementInput gpsTimePlacementInputFor(const SessionRecordingSummary& summary) {
  gps::GpsTimePlacementInput input;
  input.accelerometerLagMs = gpsAccelerometerLagMsOf(summary);
  input.calibration = effectiveGpsTimeCalibration(summary);
  if (summary.recordedUtcOffsetMinutes) {
    // floorDiv rounds towards the earlier millisecond before 1970 too: -1 microsecond gives -1,
    // not 0.
    input.sessionStartMs = floorDiv(summary.instantOf(summary.startedAt).microsecondsSinceEpoch(), 1000);
  }
  return input;
}

}  // namespace quorvane::session
