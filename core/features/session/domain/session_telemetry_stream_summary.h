#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/gps/domain/gps_time_calibration.h"
#include "core/platform/time/date_time.h"

namespace quorvane {

// Where a stream's gear values come from: none, the synthetic estimator, or the vehicle.
enum class SessionGearSource { none, synthetic, obd };
// Which clock stamped a stream's samples: the receiving computer or phone, or the device.
enum class SessionCaptureClock { host, device };

std::string_view storageValueOf(SessionGearSource source);
std::string_view storageValueOf(SessionCaptureClock clock);
// The value whose stored text equals the text; none for any other text.
std::optional<SessionGearSource> sessionGearSourceFromStorageValue(std::string_view text);
std::optional<SessionCaptureClock> sessionCaptureClockFromStorageValue(std::string_view text);

// Named replacements for SessionTelemetryStreamSummary::copyWith; a field left empty keeps its value.
struct SessionTelemetryStreamSummaryUpdate {
  std::optional<SessionCaptureClock> captureClock{};
  std::optional<std::string> checksumSha256{};
  bool clearLocalPath = false;  // wins over localPath
  std::optional<std::string> contentType{};
  std::optional<std::string> encoding{};
  std::optional<std::int64_t> fileSizeBytes{};
  std::optional<GpsTimeCalibration> gpsTimeCalibration{};
  std::optional<std::string> localPath{};
  std::optional<std::string> storagePath{};
  std::optional<std::int64_t> storageSizeBytes{};
  std::optional<DateTime> uploadedAt{};
};

// One telemetry stream of a session and the file (local and in cloud storage) holding its samples.
struct SessionTelemetryStreamSummary {
  std::string streamId;    // "gps", "obd", "obd_raw", "heart_rate", "can_bus", "motion", ...
  std::string deviceType;  // "gps", "obd", "heart_rate", "canbus", ...
  std::string format;      // "csv"
  std::int64_t schemaVersion = 1;
  // Relative to the session store's root (sessions/<key>/gps.csv), or absolute.
  std::optional<std::string> localPath;
  std::optional<std::string> storagePath;
  std::optional<std::string> contentType;
  std::optional<std::string> encoding;
  std::optional<std::int64_t> sampleCount;
  std::optional<std::int64_t> fileSizeBytes;
  std::optional<std::int64_t> storageSizeBytes;
  std::optional<std::int64_t> nominalSampleRateHz;
  std::optional<SessionGearSource> gearSource;
  std::optional<SessionCaptureClock> captureClock;
  std::optional<GpsTimeCalibration> gpsTimeCalibration;
  std::optional<std::string> checksumSha256;
  std::optional<DateTime> uploadedAt;

  // streamId, deviceType, format, schemaVersion, sampleCount, nominalSampleRateHz and gearSource
  // are always carried over.
  SessionTelemetryStreamSummary copyWith(const SessionTelemetryStreamSummaryUpdate& update) const;

  // The description of a heart-rate (or CAN-bus) CSV file as the writers produce it.
  static SessionTelemetryStreamSummary heartRateCsv(std::optional<std::int64_t> fileSizeBytes,
                                                    std::optional<std::string> localPath,
                                                    std::optional<std::int64_t> nominalSampleRateHz,
                                                    std::optional<std::int64_t> sampleCount);
  static SessionTelemetryStreamSummary canBusCsv(std::optional<std::int64_t> fileSizeBytes,
                                                 std::optional<std::string> localPath,
                                                 std::optional<std::int64_t> nominalSampleRateHz,
                                                 std::optional<std::int64_t> sampleCount);

  bool operator==(const SessionTelemetryStreamSummary&) const = default;
};

}  // namespace quorvane
