#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/parsed_import_sample.h"

namespace quorvane::session_import {

// How a gear reading below 1 is told apart from a gear: some formats round the reading first (0.6 is
// first gear), the others take the reading as written (0.6 is no gear).
enum class GearReading { asWritten, rounded };

// The engine and driver-input columns most logger files carry. Each format finds them by header names
// of its own; reading them from a row and naming the headers they came from is the same for all.
struct EnginePedalColumns {
  std::optional<int> rpm, throttle, accelerator, brake, engineLoad, gear, coolant;

  // Adds the position of every column found to `used`.
  void addPositions(std::set<int>& used) const;
  // The sample's rpm, throttle plate, accelerator pedal, brake, engine load, gear and coolant from the row:
  // rpm, gear and coolant rounded to whole numbers; a gear below 1 is no gear.
  void read(const CsvRow& row, ParsedImportSample& sample, GearReading gearReading) const;
  void read(const CsvCells& row, ParsedImportSample& sample, GearReading gearReading) const;
  // The canonical id of every column found ("rpm", "throttle_plate", …) with its trimmed header text.
  std::map<std::string, std::string> sourceNames(const CsvRow& header) const;

 private:
  template <typename Row>
  void readRow(const Row& row, ParsedImportSample& sample, GearReading gearReading) const;
};

}  // namespace quorvane::session_import
