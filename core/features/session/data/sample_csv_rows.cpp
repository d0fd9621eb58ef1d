#include "core/features/session/data/sample_csv_rows.h"

#include <charconv>
#include <optional>

#include "core/platform/text/number_text.h"

namespace quorvane::session {
namespace {

void appendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Each cell is preceded by its comma; the first cell of a row is written without one.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}

  void integer(int64_t value) {
    separator();
    appendInteger(out_, value);
  }
  void integer(const std::optional<int64_t>& value) {
    separator();
    if (value) appendInteger(out_, *value);
  }
  void threeDecimals(const std::optional<double>& value) {
    separator();
    if (value) out_ += fixedDecimalText(*value, 3);
  }
  void shortest(const std::optional<double>& value) {
    separator();
    if (value) out_ += shortestDoubleText(*value);
  }
  void boolean(const std::optional<bool>& value, std::string_view yes, std::string_view no) {
    separator();
    if (value) out_ += *value ? yes : no;
  }

 private:
  void separator() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

std::optional<int64_t> microsOf(const std::optional<DateTime>& time) {
  if (!time) return std::nullopt;
  return time->microsecondsSinceEpoch();
}

}  // namespace

std::string canBusCsvHeader(std::span<const std::string> columnNames) {
  std::string header = "elapsedMs,timestampUs";
  for (const std::string& name : columnNames) {
    header += ',';
    header += name;
  }
  return header;
}

void appendGpsCsvRow(std::string& out, const samples::SessionGpsSample& sample) {
  const samples::GpsSampleFields f = sample.fields();
  RowWriter row(out);
  row.integer(f.elapsedMs);
  row.integer(f.timestamp.microsecondsSinceEpoch());
  row.shortest(f.latitude);
  row.shortest(f.longitude);
  row.threeDecimals(f.altitudeMetres);
  row.threeDecimals(f.speedKph);
  row.threeDecimals(f.headingDegrees);
  row.threeDecimals(f.horizontalAccuracyMetres);
  row.threeDecimals(f.accelerationXMetresPerSecondSquared);
  row.threeDecimals(f.accelerationYMetresPerSecondSquared);
  row.threeDecimals(f.accelerationZMetresPerSecondSquared);
  row.integer(f.gpsWeekTimeMs);
  row.integer(f.timeAccuracyNanoseconds);
  row.integer(f.utcNanoseconds);
  row.integer(f.validityFlags);
  row.integer(f.fixStatus);
  row.integer(f.fixStatusFlags);
  row.integer(f.dateTimeFlags);
  row.integer(f.satelliteCount);
  row.threeDecimals(f.wgsAltitudeMetres);
  row.threeDecimals(f.verticalAccuracyMetres);
  row.threeDecimals(f.speedAccuracyKph);
  row.threeDecimals(f.headingAccuracyDegrees);
  row.threeDecimals(f.positionDilutionOfPrecision);
  row.integer(f.latLonFlags);
  row.integer(f.differentialCorrectionAge);
  row.threeDecimals(f.rotationRateXDegreesPerSecond);
  row.threeDecimals(f.rotationRateYDegreesPerSecond);
  row.threeDecimals(f.rotationRateZDegreesPerSecond);
  row.boolean(f.isFreshPositionFix, "true", "false");
}

void appendObdCsvRow(std::string& out, const samples::SessionTelemetrySample& sample) {
  const samples::TelemetrySampleFields f = sample.fields();
  RowWriter row(out);
  row.integer(f.elapsedMs);
  row.integer(f.timestamp.microsecondsSinceEpoch());
  row.integer(f.speedKph);
  row.integer(f.rpm);
  row.threeDecimals(f.throttlePositionPercent);
  row.threeDecimals(f.brakePositionPercent);
  row.integer(f.coolantTemperatureCelsius);
  row.threeDecimals(f.batteryVoltage);
  row.threeDecimals(f.engineLoadPercent);
  row.integer(f.intakeAirTemperatureCelsius);
  row.integer(f.ambientAirTemperatureCelsius);
  row.integer(f.oilTemperatureCelsius);
  row.threeDecimals(f.fuelLevelPercent);
  row.threeDecimals(f.fuelRateLitresPerHour);
  row.integer(f.manifoldAbsolutePressureKpa);
  row.threeDecimals(f.massAirFlowGramsPerSecond);
  row.threeDecimals(f.timingAdvanceDegrees);
  row.threeDecimals(f.acceleratorPedalPositionPercent);
  row.integer(f.selectedGear);
  row.threeDecimals(f.relativeThrottlePositionPercent);
  row.integer(microsOf(f.deviceCapturedAt));
  row.threeDecimals(f.tyrePressureFlKpa);
  row.threeDecimals(f.tyrePressureFrKpa);
  row.threeDecimals(f.tyrePressureRlKpa);
  row.threeDecimals(f.tyrePressureRrKpa);
  row.threeDecimals(f.tyreTemperatureFlCelsius);
  row.threeDecimals(f.tyreTemperatureFrCelsius);
  row.threeDecimals(f.tyreTemperatureRlCelsius);
  row.threeDecimals(f.tyreTemperatureRrCelsius);
  row.boolean(f.deviceCapturedAtIsDeviceClock, "1", "0");
  row.threeDecimals(f.reportedManifoldRelativePressureKpa);
  row.threeDecimals(f.barometricPressureKpa);
}

void appendHeartRateCsvRow(std::string& out, const samples::SessionHeartRateSample& sample) {
  RowWriter row(out);
  row.integer(sample.elapsedMs());
  row.integer(sample.timestamp().microsecondsSinceEpoch());
  row.integer(sample.heartRateBpm());
  row.boolean(sample.sensorContactDetected(), "true", "false");
}

void appendCanBusCsvRow(std::string& out, const SessionCanBusSample& sample, std::span<const std::string> channelKeys) {
  RowWriter row(out);
  row.integer(sample.elapsedMs);
  row.integer(sample.timestamp.microsecondsSinceEpoch());
  for (const std::string& key : channelKeys) {
    const auto found = sample.values.find(key);
    row.shortest(found == sample.values.end() ? std::nullopt : found->second);
  }
}

}  // namespace quorvane::session
