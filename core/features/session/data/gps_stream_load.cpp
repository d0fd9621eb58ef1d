/*
 * Finishes the loading of a GPS stream: it reports how the motion join went, records the measured
 * speed alignment and delivery lag for the samples, writes both to the log and hands the samples
 * on. The two functions at the end log the same kinds of measurement for an opened session, under
 * a fixed scope and at debug level. All measurements reach the log as JSON objects flattened into
 * fields.
 */
#include "core/features/session/data/gps_stream_load.h"

#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session {

// Copies the top-level members into the log fields with their types. Nested arrays and objects
// become JSON text under their own key, and anything but an object adds nothing.
void appendJsonLogFields(LogFields& fields, const Json& object) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) {
      fields.set(key, nullptr);
    } else if (value.is_boolean()) {
      fields.set(key, value.get<bool>());
    } else if (value.is_number_integer()) {
      fields.set(key, value.get<std::int64_t>());
    } else if (value.is_number_float()) {
      fields.set(key, value.get<double>());
    } else if (value.is_string()) {
      fields.set(key, value.get<std::string>());
    } else {
      fields.set(key, value.dump());
    }
  }
}

samples::GpsSampleListPtr finishGpsStreamLoad(const JoinedGpsStream& stream, std::string_view scope,
                                              const SessionRecordingSummary& summary) {
  logGpsStreamMotionJoin(stream.droppedMotionRowCount, stream.joinedMotionRowCount, scope, stream.motionUnreadable);
  // The measurements are tied to the sample list itself, so a missing or empty list has nothing to
  // remember; the logging below still runs, with a row count of 0.
  if (stream.samples && !stream.samples->empty()) {
    gps::rememberGpsSpeedAlignment(stream.samples, stream.speedAlignment);
    gps::rememberGpsDeliveryLag(stream.samples, stream.deliveryLag);
  }
  logGpsStreamLoad(stream.deliveryLag, scope, stream.samples ? stream.samples->size() : 0, summary,
                   stream.speedAlignment);
  return stream.samples;
}

void logGpsStreamMotionJoin(std::size_t droppedMotionRows, std::size_t joinedMotionRows, std::string_view scope,
                            bool motionUnreadable) {
  // The joined count is logged just as context for dropped rows, so a join without drops leaves no
  // debug line. The warning does not depend on the counts.
  const auto& log = AppLog::of(scope);
  if (droppedMotionRows > 0) {
    log.debug("Dropped motion rows that follow GPS rows missing from the file.",
              {{"dropped_motion_rows", droppedMotionRows}, {"joined_motion_rows", joinedMotionRows}});
  }
  if (motionUnreadable) log.warning("Motion stream could not be read; serving the GPS rows without it.");
}

void logGpsStreamLoad(const gps::GpsDeliveryLagMeasurement& measurement, std::string_view scope,
                      std::size_t rowCount, const SessionRecordingSummary& summary,
                      const gps::GpsSpeedAlignmentReport& report) {
  // More than logging: the applied lag is stored under the session id. This comes before the
  // status checks, so it also happens when there was no device clock and neither trace line is
  // written.
  gps::rememberSessionPhoneClockLag(summary.id, measurement.appliedLagMs());
  const auto& log = AppLog::of(scope);
  if (report.measurement.status != gps::GpsSpeedLagStatus::noDeviceClock) {
    log.trace("GPS velocity measured against the positions in the same stream.", [&] {
      LogFields fields{{"session_id", summary.id}, {"rows", rowCount}};
      appendJsonLogFields(fields, report.toLogFields());
      fields.set("acceleration_shift_ms", gpsAccelerometerLagMsOf(summary));
      return fields;
    }());
  }
  // Checked apart from the speed report, so either measurement can be logged without the other.
  if (measurement.status != gps::GpsDeliveryLagStatus::noDeviceClock) {
    LogFields fields{{"session_id", summary.id}};
    appendJsonLogFields(fields, measurement.toLogFields());
    log.trace("GPS delivery lag measured against GPS time.", std::move(fields));
  }
}

void logGpsDeliveryLagForOpenedSession(const std::optional<gps::GpsDeliveryLagMeasurement>& measurement,
                                       const std::string& sessionId) {
  // No measurement and a measurement without a device clock are treated alike: nothing is logged.
  if (!measurement || measurement->status == gps::GpsDeliveryLagStatus::noDeviceClock) return;
  LogFields fields{{"session_id", sessionId}};
  appendJsonLogFields(fields, measurement->toLogFields());
  AppLog::of("desktop_session_video").debug("GPS placement against GPS time of the opened session.", std::move(fields));
}

void logGpsSpeedAlignmentForOpenedSession(const std::optional<gps::GpsSpeedAlignmentReport>& report,
                                          const std::string& sessionId) {
  if (!report || report->measurement.status == gps::GpsSpeedLagStatus::noDeviceClock) return;
  LogFields fields{{"session_id", sessionId}};
  appendJsonLogFields(fields, report->toLogFields());
  AppLog::of("desktop_session_video").debug("GPS speed timing of the opened session.", std::move(fields));
}

}  // namespace quorvane::session
