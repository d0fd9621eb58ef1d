#pragma once

// Windows of a stored session cut around laps, for laps added to the analysis from other recordings.
// Each window holds only the samples around its lap, while the session-wide facts (driver-demand
// calibration, top speed, duration, playback axis, chart series) stay those of the whole session.

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/samples/domain/gps_session_axis.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::session {
class SessionStreamSource;
}  // namespace quorvane::session

namespace quorvane::playback {

// A stretch of a session on the GPS receipt clock.
struct SessionLapSpan {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;

  bool operator==(const SessionLapSpan&) const = default;
};

// One cut window: plain data, copied from the worker that cut it.
struct SessionRecordingWindow {
  samples::GpsSampleListPtr gpsSamples;
  // Corrected in time when the window was cut.
  samples::TelemetrySampleListPtr obdSamples;
  // All of the session's heart-rate samples; they are few and never cut.
  samples::HeartRateSampleListPtr heartRateSamples;
  std::optional<gps::SessionGpsBrakeEstimate> gpsBrakeEstimate;
  session::SessionCanBusChannelData canBusChannels;
  std::optional<gps::GpsSpeedAlignmentReport> gpsSpeedAlignment;
  std::optional<gps::GpsDeliveryLagMeasurement> gpsDeliveryLag;
  SessionWindowFacts facts;
};

// The span to load for a lap: the lap itself, widened over each neighbouring lap that took at most
// twice as long (an out lap or a pit stop is left out). A lap not among the session's laps gives its
// own start and end.
SessionLapSpan sessionWindowSpanAroundLap(const SessionRecordingSummary& session, const SessionLapSummary& lap);

// The session time axis of GPS rows whose playback times are known: each row's playback offset, its
// position-fix flag, the timeline's repair status and the fix summaries within 25 m and unlimited.
samples::GpsSessionAxis::Ptr measureSessionAxis(const samples::GpsSampleListPtr& rows,
                                                std::span<const std::int64_t> playbackMs);

// What the session's streams give for the spans, one window per span in span order. Does the
// whole-session work once; each window only slices.
std::vector<SessionRecordingWindow> buildSessionRecordingWindows(
    const session::SessionCanBusChannelData& canBusChannels, const std::optional<gps::GpsDeliveryLagMeasurement>& deliveryLag,
    const samples::GpsSampleListPtr& gpsSamples, const std::optional<gps::GpsSpeedAlignmentReport>& speedAlignment,
    const samples::HeartRateSampleListPtr& heartRateSamples, const samples::TelemetrySampleListPtr& recordedObdSamples,
    const SessionRecordingSummary& session, const std::vector<SessionLapSpan>& spans);

// Loads the session once and cuts every span: inline for small sessions, on a worker from 4,096 GPS
// and OBD rows, with its log records replayed here in order. Failures reach the caller.
QCoro::Task<std::vector<SessionRecordingWindow>> loadSessionRecordingWindows(SessionRecordingSummary session,
                                                                             session::SessionStreamSource& source,
                                                                             std::vector<SessionLapSpan> spans);

// One playback data per span, in span order.
QCoro::Task<std::vector<SessionPlaybackData::Ptr>> loadSessionPlaybackWindows(
    std::optional<DisplayUnitPreferences> displayUnits, SessionRecordingSummary session, session::SessionStreamSource& source,
    std::vector<SessionLapSpan> spans, SpeedUnit speedUnit);

}  // namespace quorvane::playback
