/*
 * Moves engine and pedal readings from a row into a sample through column positions set
 * beforehand. Both public overloads go through one template, so the two row types share the same
 * rounding and gear rule.
 */
#include "core/features/session_import/data/parsers/engine_pedal_columns.h"

#include "core/features/session_import/data/parsers/parser_support.h"

namespace quorvane::session_import {

void EnginePedalColumns::addPositions(std::set<int>& used) const {
  for (const auto& column : {rpm, throttle, accelerator, brake, engineLoad, gear, coolant}) {
    if (column) used.insert(*column);
  }
}

// Defined here rather than in the header, so a further row type needs its own overload in this
// file.
template <typename Row>
void EnginePedalColumns::readRow(const Row& row, ParsedImportSample& sample, GearReading gearReading) const {
  sample.rpm = roundedReading(cellDouble(row, rpm));
  sample.throttlePlate = cellDouble(row, throttle);
  sample.acceleratorPedal = cellDouble(row, accelerator);
  sample.brake = cellDouble(row, brake);
  sample.engineLoad = cellDouble(row, engineLoad);
  // Unlike the other fields, gear is assigned only when the reading passes, so a sample reused
  // between rows would keep its earlier gear.
  if (gearReading == GearReading::rounded) {
    // A reading of 0.6 rounds to 1 before this test and is kept; the other branch tests 0.6 itself
    // and drops it.
    if (auto rounded = roundedReading(cellDouble(row, gear)); rounded && *rounded >= 1) sample.gear = rounded;
  } else if (auto written = cellDouble(row, gear); written && *written >= 1) {
    sample.gear = roundedToInt(*written);
  }
  sample.coolant = roundedReading(cellDouble(row, coolant));
}

void EnginePedalColumns::read(const CsvRow& row, ParsedImportSample& sample, GearReading gearReading) const {
  readRow(row, sample, gearReading);
}

void EnginePedalColumns::read(const CsvCells& row, ParsedImportSample& sample, GearReading gearReading) const {
  readRow(row, sample, gearReading);
}

std::map<std::string, std::string> EnginePedalColumns::sourceNames(const CsvRow& header) const {
  return matchedColumnNames(header, {{"rpm", rpm},
                                     {"throttle_plate", throttle},
                                     {"accelerator_pedal", accelerator},
                                     {"brake", brake},
                                     {"engine_load", engineLoad},
                                     {"gear", gear},
                                     {"coolant", coolant}});
}

}  // namespace quorvane::session_import
