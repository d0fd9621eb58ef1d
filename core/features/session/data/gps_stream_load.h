#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/log_value.h"

// What every GPS stream load does once its rows are decoded: log how the stream was joined, aligned and
// placed in time, and remember its alignment and delivery lag for the code that reads the rows later.
namespace quorvane::session {

// Logs the load, remembers the report and measurement against the rows (on this thread) and gives the rows.
samples::GpsSampleListPtr finishGpsStreamLoad(const JoinedGpsStream& stream, std::string_view scope,
                                              const SessionRecordingSummary& summary);

void logGpsStreamMotionJoin(std::size_t droppedMotionRows, std::size_t joinedMotionRows, std::string_view scope,
                            bool motionUnreadable);

void logGpsStreamLoad(const gps::GpsDeliveryLagMeasurement& measurement, std::string_view scope,
                      std::size_t rowCount, const SessionRecordingSummary& summary,
                      const gps::GpsSpeedAlignmentReport& report);

// Used when a session is opened in the video workspace.
void logGpsDeliveryLagForOpenedSession(const std::optional<gps::GpsDeliveryLagMeasurement>& measurement,
                                       const std::string& sessionId);
void logGpsSpeedAlignmentForOpenedSession(const std::optional<gps::GpsSpeedAlignmentReport>& report,
                                          const std::string& sessionId);

// Appends the members of a JSON object of log fields (scalars only; anything else as its JSON text).
void appendJsonLogFields(LogFields& fields, const Json& object);

}  // namespace quorvane::session
