#include "core/features/session_import/domain/parsed_import_sample.h"

#include <cmath>

namespace quorvane::session_import {

// An import holds one of these per row of the file: a long file's rows must stay well under three times its
// size in memory.
static_assert(sizeof(ParsedImportSample) <= 144);

bool ParsedImportSample::hasGps() const {
  if (!latitude || !longitude) return false;
  const double lat = *latitude;
  const double lon = *longitude;
  // Written so that NaN fails both comparisons.
  if (!(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) return false;
  return !(lat == 0.0 && lon == 0.0);
}

bool ParsedImportSample::hasAnyObdValue() const {
  return rpm || throttlePlate || acceleratorPedal || brake || engineLoad || gear || coolant;
}

ParsedImportObdValues ParsedImportSample::obdValues() const {
  return {rpm, throttlePlate, acceleratorPedal, brake, engineLoad, gear, coolant};
}

ParsedImportSample ParsedImportSample::withObdChannels(const ParsedImportObdValues& values) const {
  ParsedImportSample copy = *this;
  copy.rpm = values.rpm;
  copy.throttlePlate = values.throttlePlate;
  copy.acceleratorPedal = values.acceleratorPedal;
  copy.brake = values.brake;
  copy.engineLoad = values.engineLoad;
  copy.gear = values.gear;
  copy.coolant = values.coolant;
  return copy;
}

}  // namespace quorvane::session_import
