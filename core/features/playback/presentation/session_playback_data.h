#pragma once

// One session's, or one lap window's, samples with lookups on its three clocks, shared read-only
// by analysis, playback, overlays and exports. All times are whole milliseconds from the session's
// start:
//  - GPS receipt clock: `elapsedMs` of the GPS rows, when the phone received each fix;
//  - vehicle clock: `elapsedMs` of OBD, heart-rate and CAN readings; a GPS row's stamp on it is its
//    `elapsedMs` minus its `deliveryLagMs`;
//  - playback clock: one time per GPS row from the fix playback timeline, followed by the cursor.
// Receipt time = vehicle time + phoneClockLagMs().
//
// Built once and held through Ptr; the sample lists are kept as given, never copied. Derived tables
// are built on first read under a once flag, so export workers may read the object while the main
// loop does.

#include <QCoro/QCoroTask>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/gps/domain/session_slip_angle.h"
#include "core/features/obd/domain/display_unit_preferences.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"
#include "core/features/session/domain/session_channels.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/telemetry_trace_bundle.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::playback {

// What a lap window keeps of its whole session, worked out over the whole session when the window
// was cut, so that a window reports the session's facts rather than its own.
struct SessionWindowFacts {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  ResolvedChannelCalibration channelFacts;
  std::optional<gps::SessionSlipAngle> slipAngle;
  std::optional<double> topSpeedKph;
  std::optional<bool> hasThrottlePlateSamples;
  std::int64_t sampleDurationMs = 0;
  std::int64_t sampleStartMs = 0;
  // The whole session's chart series cut to the window; none for facts made by hand.
  std::optional<TelemetryTraceBundle> chartBundle;
};

struct SessionRecordingWindow;

// The record a session hands to its playback data.
struct RecordingSnapshot {
  CoastProfile coastProfile = CoastProfile::empty();
  bool isSyntheticGearCalibrating = false;
  VehicleType vehicleType = VehicleType::car;
};

// The six channels an OBD lookup takes from each channel's own readings, in index order.
enum class PlaybackResolvedChannel : std::size_t {
  speedKph,
  rpm,
  throttlePositionPercent,
  acceleratorPedalPositionPercent,
  relativeThrottlePositionPercent,
  brakePositionPercent,
};
inline constexpr std::size_t kPlaybackResolvedChannelCount = 6;

// The OBD rows in which one channel is present: row index, the row's elapsed time and the value.
struct PlaybackChannelReadings {
  std::vector<std::int32_t> rows;
  std::vector<std::int64_t> timesMs;
  std::vector<double> values;
  // Per OBD row: the index of the last reading in it or an earlier row, −1 before the first, so that a
  // lookup that has placed its time among the rows needs no search of its own.
  std::vector<std::int32_t> lastReadingAtRow;
};

class SessionPlaybackData {
 public:
  using Ptr = std::shared_ptr<const SessionPlaybackData>;

  // Everything the object is built from; null lists read as empty.
  struct Inputs {
    samples::GpsSampleListPtr gpsSamples;
    // None: the report remembered for the very GPS list object, if any.
    std::optional<gps::GpsSpeedAlignmentReport> gpsSpeedAlignment;
    std::optional<gps::SessionGpsBrakeEstimate> gpsBrakeEstimate;
    samples::TelemetrySampleListPtr obdSamples;
    samples::HeartRateSampleListPtr heartRateSamples;
    std::vector<session_video::SessionVideoSegment> videoSegments;
    std::optional<std::string> videoFilePath;
    SpeedUnit speedUnit = SpeedUnit::mph;
    // None: speed in speedUnit, temperatures in Celsius, pressures in kPa.
    std::optional<DisplayUnitPreferences> displayUnits;
    CoastProfile coastProfile = CoastProfile::empty();
    VehicleType vehicleType = VehicleType::car;
    bool isSyntheticGearCalibrating = false;
    session::SessionCanBusChannelData canBusChannels;
    std::optional<SessionWindowFacts> sessionWindow;
  };

  static Ptr make(Inputs inputs);
  // A stored session's streams; the OBD samples are used as given (already corrected).
  static Ptr ofRecording(Inputs inputs, const SessionRecordingSummary& session);
  // The same from the recorded OBD samples, which are corrected in time and given missing synthetic
  // gears first; `obdLogSurface` names the calling view in that step's log records.
  static Ptr fromRecording(Inputs inputs, const SessionRecordingSummary& session,
                           const std::optional<std::string>& obdLogSurface = std::nullopt);
  // The same for the video preview, the OBD rows corrected in slices that yield to the event loop between
  // them so that a long session keeps the window responsive; no brake estimate and no video.
  static QCoro::Task<Ptr> fromRecordingInSlices(Inputs inputs, SessionRecordingSummary session);
  // A window cut around a lap; its OBD samples were corrected when it was cut. The window's delivery-lag
  // measurement is remembered again for its GPS list, which crossed from a worker without it.
  static Ptr fromRecordingWindow(const std::optional<DisplayUnitPreferences>& displayUnits,
                                 const SessionRecordingSummary& session, SpeedUnit speedUnit,
                                 const SessionRecordingWindow& window);
  static RecordingSnapshot recordingSnapshotOf(const SessionRecordingSummary& session);

  SessionPlaybackData(const SessionPlaybackData&) = delete;
  SessionPlaybackData& operator=(const SessionPlaybackData&) = delete;

  const samples::GpsSampleListPtr& gpsSamples() const { return gpsSamples_; }
  const samples::TelemetrySampleListPtr& obdSamples() const { return obdSamples_; }
  const samples::HeartRateSampleListPtr& heartRateSamples() const { return heartRateSamples_; }
  const std::optional<gps::GpsSpeedAlignmentReport>& gpsSpeedAlignment() const { return gpsSpeedAlignment_; }
  const std::optional<gps::SessionGpsBrakeEstimate>& gpsBrakeEstimate() const { return inputs_.gpsBrakeEstimate; }
  const std::vector<session_video::SessionVideoSegment>& videoSegments() const { return inputs_.videoSegments; }
  const std::optional<std::string>& videoFilePath() const { return inputs_.videoFilePath; }
  SpeedUnit speedUnit() const { return inputs_.speedUnit; }
  const DisplayUnitPreferences& displayUnits() const { return displayUnits_; }
  const CoastProfile& coastProfile() const { return inputs_.coastProfile; }
  VehicleType vehicleType() const { return inputs_.vehicleType; }
  bool isSyntheticGearCalibrating() const { return inputs_.isSyntheticGearCalibrating; }
  const session::SessionCanBusChannelData& canBusChannels() const { return inputs_.canBusChannels; }
  const std::optional<SessionWindowFacts>& sessionWindow() const { return inputs_.sessionWindow; }
  // The rows with a latitude and a longitude; the very GPS list when every row has both.
  const samples::GpsSampleListPtr& positionedGpsSamples() const { return positionedGpsSamples_; }

  // Computed on first read and kept.
  std::int64_t phoneClockLagMs() const;
  const SessionChannels& channels() const;
  std::span<const std::int64_t> gpsPlaybackMs() const;
  bool hasThrottlePlateSamples() const;
  std::optional<double> topSpeedKph() const;
  std::chrono::milliseconds sampleStartElapsed() const;
  std::chrono::milliseconds sampleDuration() const;
  const PlaybackChannelReadings& resolvedChannelReadings(PlaybackResolvedChannel channel) const;
  // `elapsedMs` of every OBD sample, in order.
  std::span<const std::int64_t> obdElapsedMs() const;

  // Lookups; a time's whole milliseconds are compared, truncated toward zero.
  // The last GPS row at or before playback time t; the first row before all.
  std::optional<samples::SessionGpsSample> gpsAt(std::chrono::duration<double, std::milli> t) const;
  std::optional<samples::SessionGpsSample> gpsAtInterpolated(std::chrono::duration<double, std::milli> t) const;
  // The OBD sample at vehicle time t, its six resolved channels each from its own readings.
  std::optional<samples::SessionTelemetrySample> obdAtInterpolated(std::chrono::duration<double, std::milli> t) const;
  std::optional<samples::SessionTelemetrySample> obdAtPlaybackInterpolated(
      std::chrono::duration<double, std::milli> t) const;
  // The vehicle time at playback time t.
  std::chrono::duration<double, std::milli> vehicleElapsedAt(std::chrono::duration<double, std::milli> t) const;
  std::optional<DriverDemand> driverDemandFor(const std::optional<samples::SessionTelemetrySample>& sample) const;
  std::chrono::milliseconds heartRateHoldWindow() const;
  std::optional<gps::GpsDeliveryLagMeasurement> gpsDeliveryLag() const;
  const gps::SmoothedBrakeEstimateSeries& estimatedBrakeSeries() const { return channels().estimatedBrakeSeries(); }

 private:
  struct Key {};
  struct Lazy;

 public:
  SessionPlaybackData(Key, Inputs inputs);
  ~SessionPlaybackData();

 private:
  const std::vector<std::int64_t>& heartRateSampleElapsedMs() const;
  // The first GPS row whose playback time is greater than m, or the row count.
  std::size_t playbackIndexAfter(std::int64_t m) const;
  const std::array<PlaybackChannelReadings, kPlaybackResolvedChannelCount>& allChannelReadings() const;
  // `rowsAtOrBefore`: how many OBD rows lie at or before m.
  static std::optional<double> channelValueAt(const PlaybackChannelReadings& readings,
                                              std::span<const std::int64_t> obdTimes, std::int64_t m,
                                              std::size_t rowsAtOrBefore);

  Inputs inputs_;
  samples::GpsSampleListPtr gpsSamples_;
  samples::TelemetrySampleListPtr obdSamples_;
  samples::HeartRateSampleListPtr heartRateSamples_;
  std::optional<gps::GpsSpeedAlignmentReport> gpsSpeedAlignment_;
  DisplayUnitPreferences displayUnits_;
  samples::GpsSampleListPtr positionedGpsSamples_;
  // The tables behind the GPS and OBD lists when they are a table's own rows, else null: lookups blend
  // two rows straight from their columns.
  const samples::GpsSampleTable* gpsTable_ = nullptr;
  const samples::ObdSampleTable* obdTable_ = nullptr;
  std::unique_ptr<Lazy> lazy_;
};

}  // namespace quorvane::playback
