#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/values/compact_optional.h"

namespace quorvane::session_import {

// The seven OBD fields of a sample, in the order of the canonical import targets.
struct ParsedImportObdValues {
  std::optional<int> rpm{};
  std::optional<double> throttlePlate{};
  std::optional<double> acceleratorPedal{};
  std::optional<double> brake{};
  std::optional<double> engineLoad{};
  std::optional<int> gear{};
  std::optional<int> coolant{};

  bool operator==(const ParsedImportObdValues&) const = default;
};

// A reading of a parsed row: 8 bytes where std::optional<double> takes 16 (a file of an hour at 25 Hz holds
// ninety thousand rows, a long one millions).
using ImportReading = CompactOptional<double>;
// A whole-number reading of a parsed row. The lowest int stands for "absent": no count, gear, engine speed or
// temperature takes it.
using ImportCount = CompactOptional<int>;

// One row of imported telemetry. Every field but the elapsed time may be absent.
struct ParsedImportSample {
  std::int64_t elapsedMs = 0;  // since the session start; 0 or more once finalised
  ImportReading latitude{};   // degrees, WGS-84
  ImportReading longitude{};  // degrees, WGS-84
  ImportReading speedKph{};
  ImportReading altitude{};  // metres
  ImportReading heading{};   // course over ground, [0, 360)
  ImportReading accuracy{};  // horizontal, metres
  ImportCount satellites{};
  ImportCount fixType{};  // 2 = 2D, 3 = 3D
  ImportReading dilutionOfPrecision{};
  std::optional<bool> differential{};
  ImportReading accelX{};  // longitudinal m/s², positive when speeding up
  ImportReading accelY{};  // lateral m/s², positive towards the right
  ImportReading accelZ{};  // vertical m/s²
  ImportCount rpm{};
  ImportReading throttlePlate{};     // percent
  ImportReading acceleratorPedal{};  // percent
  ImportReading brake{};             // percent
  ImportReading engineLoad{};        // percent
  ImportCount gear{};                // 1 or more
  ImportCount coolant{};             // °C

  // A usable position: both coordinates present and in range, and not the 0, 0 that loggers write
  // before their first fix.
  bool hasGps() const;
  bool hasAnyObdValue() const;
  ParsedImportObdValues obdValues() const;
  // A copy whose seven OBD fields are all replaced by `values`.
  ParsedImportSample withObdChannels(const ParsedImportObdValues& values) const;

  bool operator==(const ParsedImportSample&) const = default;
};

}  // namespace quorvane::session_import
