/*
 * Generates three streams from one shared start time, formats them with the session code's own CSV
 * headers and row writers, and stores them under the session's folder. The summary is filled in
 * last, with the same relative paths the files were written to, so that the two agree.
 */
#pragma once

// The stored files of a one-hour 25 Hz session (GPS, OBD and heart rate), as a recording leaves them in the
// data folder, and the summary that names them: the fixture of the session-open benchmarks.

#include <filesystem>
#include <fstream>
#include <string>

#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "tests/support/synthetic_gps_stream.h"

namespace quorvane::bench {

inline constexpr int kHourSessionSeconds = 3600;
inline constexpr int kHourSessionRateHz = 25;

// An existing file is replaced. The temporary stream closes at the end of its statement, so the
// text has been handed to the system on return.
inline void writeHourSessionFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Writes gps.csv, obd.csv and heart_rate.csv under `root`/sessions/<summary's id>/ and answers `summary` with
// its start, paths and streams set to them; `seconds` long (an hour unless told).
inline SessionRecordingSummary writeHourSessionFiles(const std::filesystem::path& root, SessionRecordingSummary summary,
                                                     int seconds = kHourSessionSeconds) {
  using namespace quorvane::session;
  const int kSeconds = seconds;
  constexpr int kRateHz = kHourSessionRateHz;
  // Kept relative: joined to `root` for writing, but stored in the summary without it.
  const std::string folder = "sessions/" + summary.id + "/";
  testing::SyntheticGpsStreamOptions options;
  options.durationSeconds = kSeconds;
  options.rateHz = kRateHz;
  // GPS time runs ahead of UTC by the leap seconds, here 18 s.
  options.gpsAheadOfUtcMs = 18000;
  const auto gpsTable = testing::syntheticGpsStream(options);
  std::string gps(kGpsCsvHeader);
  gps += '\n';
  for (const auto& row : *gpsTable->rows()) {
    appendGpsCsvRow(gps, row);
    gps += '\n';
  }
  writeHourSessionFile(root / (folder + "gps.csv"), gps);

  std::string obd(kObdCsvHeader);
  obd += '\n';
  // The start is in microseconds while row times are in milliseconds, hence the factor 1000 on `t`
  // below.
  const int64_t startUs = options.sessionStartUtcMs * 1000;
  for (int i = 0; i < kSeconds * kRateHz; ++i) {
    // Row 3 falls at 120 ms; the last row of an hour, 89,999, at 3,599,960 ms, one step before the
    // stop time.
    const int64_t t = i * 1000 / kRateHz;
    samples::TelemetrySampleFields f;
    f.elapsedMs = t;
    f.timestamp = DateTime::fromEpochMicroseconds(startUs + t * 1000, true);
    f.speedKph = static_cast<int64_t>(testing::syntheticSpeedKph(t));
    // Steps of 37 wrapped into 2000 to 6999, so neighbouring rows differ: row 100 gives 5700.
    f.rpm = 2000 + (i * 37) % 5000;
    f.throttlePositionPercent = (i % 100) * 1.0;
    f.coolantTemperatureCelsius = 90;
    f.engineLoadPercent = 55.5;
    // The device's capture time is 60 ms before the row's own, so for the first row it lies before
    // the session start.
    f.deviceCapturedAt = DateTime::fromEpochMicroseconds(startUs + (t - 60) * 1000, true);
    f.deviceCapturedAtIsDeviceClock = false;
    appendObdCsvRow(obd, samples::SessionTelemetrySample(std::move(f)));
    obd += '\n';
  }
  writeHourSessionFile(root / (folder + "obd.csv"), obd);

  std::string heartRate(kHeartRateCsvHeader);
  heartRate += '\n';
  for (int s = 0; s < kSeconds; ++s) {
    const int64_t t = s * 1000;
    appendHeartRateCsvRow(heartRate, samples::SessionHeartRateSample(samples::HeartRateSampleFields{
                                         t, DateTime::fromEpochMicroseconds(startUs + t * 1000, true), 150, true}));
    heartRate += '\n';
  }
  writeHourSessionFile(root / (folder + "heart_rate.csv"), heartRate);

  summary.gpsDataPath = folder + "gps.csv";
  summary.obdDataPath = folder + "obd.csv";
  summary.recordedUtcOffsetMinutes = 0;
  summary.startedAt = DateTime::fromEpochMilliseconds(options.sessionStartUtcMs, true);
  // Widened to 64 bits before multiplying, so a long `seconds` cannot overflow.
  summary.stoppedAt = summary.startedAt.plusMilliseconds(static_cast<std::int64_t>(kSeconds) * 1000);
  SessionTelemetryStreamSummary gpsStream;
  gpsStream.streamId = "gps";
  gpsStream.localPath = summary.gpsDataPath;
  // Only the GPS stream carries a calibration; the OBD stream is left without one.
  GpsTimeCalibration calibration;
  calibration.source = GpsTimeCalibrationSource::phoneGnss;
  calibration.uncertaintyMs = 20;
  gpsStream.gpsTimeCalibration = calibration;
  SessionTelemetryStreamSummary obdStream;
  obdStream.streamId = "obd";
  obdStream.localPath = summary.obdDataPath;
  // The heart-rate file is named only here, as the summary's own paths set above cover GPS and
  // OBD. kSeconds equals its row count, one per second.
  summary.telemetryStreams = {gpsStream, obdStream,
                              SessionTelemetryStreamSummary::heartRateCsv(std::nullopt, folder + "heart_rate.csv", 1,
                                                                          kSeconds)};
  return summary;
}

}  // namespace quorvane::bench
