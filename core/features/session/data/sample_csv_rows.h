#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_heart_rate_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/session/domain/session_can_bus_sample.h"

// Header lines and row text of the sample files written for a session. Rows hold no quoting: channel keys
// never hold a comma or line break, and numbers are written as plain integers, three-decimal values (ties
// away from zero) or the shortest text that reads back as the same double.
namespace quorvane::session {

inline constexpr std::string_view kGpsCsvHeader =
    "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
    "accelZ,gpsWeekTimeMs,timeAccuracyNs,utcNanoseconds,validityFlags,fixStatus,fixStatusFlags,dateTimeFlags,"
    "satelliteCount,wgsAltitudeM,verticalAccuracyM,speedAccuracyKph,headingAccuracyDeg,pdop,latLonFlags,"
    "differentialCorrectionAge,rotationRateXDegPerSec,rotationRateYDegPerSec,rotationRateZDegPerSec,"
    "freshPositionFix";

inline constexpr std::string_view kObdCsvHeader =
    "elapsedMs,timestampUs,speedKph,rpm,throttlePct,brakePct,coolantC,batteryV,engineLoadPct,intakeAirC,"
    "ambientAirC,oilTempC,fuelLevelPct,fuelRateLph,mapKpa,mafGps,timingAdvanceDeg,pedalPct,selectedGear,"
    "relativeThrottlePct,deviceCapturedAtUs,tyrePressureFlKpa,tyrePressureFrKpa,tyrePressureRlKpa,"
    "tyrePressureRrKpa,tyreTempFlC,tyreTempFrC,tyreTempRlC,tyreTempRrC,captureClockIsDevice,"
    "mapRelativeReportedKpa,baroKpa";

inline constexpr std::string_view kHeartRateCsvHeader = "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected";

// "elapsedMs,timestampUs," followed by the channel column names in order.
std::string canBusCsvHeader(std::span<const std::string> columnNames);

// Each appends one row without its line end.
void appendGpsCsvRow(std::string& out, const samples::SessionGpsSample& sample);
void appendObdCsvRow(std::string& out, const samples::SessionTelemetrySample& sample);
void appendHeartRateCsvRow(std::string& out, const samples::SessionHeartRateSample& sample);
// One value cell per channel key, in order; empty when the sample has no value for the key.
void appendCanBusCsvRow(std::string& out, const SessionCanBusSample& sample, std::span<const std::string> channelKeys);

}  // namespace quorvane::session
