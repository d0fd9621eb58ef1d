#include "core/features/gps/domain/gps_time_placement.h"

#include <regex>

namespace quorvane::gps {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

bool looksLikeIosDeviceId(const std::optional<std::string>& id) {
  if (!id) return false;
  if (id->starts_with("DUAL|")) return true;
  static const std::regex uuid(
      "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
  return std::regex_match(*id, uuid);
}

std::optional<GpsTimeCalibration> effectiveGpsTimeCalibration(const SessionRecordingSummary& summary) {
  if (const auto stream = summary.streamById("gps"); stream && stream->gpsTimeCalibration) {
    return stream->gpsTimeCalibration;
  }
  if (!summary.importSource && looksLikeIosDeviceId(summary.gpsRemoteId)) {
    return GpsTimeCalibration::inferredDefault();
  }
  return std::nullopt;
}

std::int64_t gpsAccelerometerLagMsOf(const SessionRecordingSummary& summary) {
  if (summary.importSource) return 0;
  if (summary.gpsName && summary.gpsName->starts_with("RaceBox")) return 50;
  return 0;
}

GpsTimePlacementInput gpsTimePlacementInputFor(const SessionRecordingSummary& summary) {
  GpsTimePlacementInput input;
  input.accelerometerLagMs = gpsAccelerometerLagMsOf(summary);
  input.calibration = effectiveGpsTimeCalibration(summary);
  if (summary.recordedUtcOffsetMinutes) {
    input.sessionStartMs = floorDiv(summary.instantOf(summary.startedAt).microsecondsSinceEpoch(), 1000);
  }
  return input;
}

}  // namespace quorvane::gps
