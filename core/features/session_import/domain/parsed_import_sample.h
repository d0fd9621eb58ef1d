#pragma once

#include <cstdint>
#include <optional>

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

// One row of imported telemetry. Every field but the elapsed time may be absent.
struct ParsedImportSample {
  std::int64_t elapsedMs = 0;  // since the session start; 0 or more once finalised
  std::optional<double> latitude{};   // degrees, WGS-84
  std::optional<double> longitude{};  // degrees, WGS-84
  std::optional<double> speedKph{};
  std::optional<double> altitude{};  // metres
  std::optional<double> heading{};   // course over ground, [0, 360)
  std::optional<double> accuracy{};  // horizontal, metres
  std::optional<int> satellites{};
  std::optional<int> fixType{};  // 2 = 2D, 3 = 3D
  std::optional<double> dilutionOfPrecision{};
  std::optional<bool> differential{};
  std::optional<double> accelX{};  // longitudinal m/s², positive when speeding up
  std::optional<double> accelY{};  // lateral m/s², positive towards the right
  std::optional<double> accelZ{};  // vertical m/s²
  std::optional<int> rpm{};
  std::optional<double> throttlePlate{};     // percent
  std::optional<double> acceleratorPedal{};  // percent
  std::optional<double> brake{};             // percent
  std::optional<double> engineLoad{};        // percent
  std::optional<int> gear{};                 // 1 or more
  std::optional<int> coolant{};              // °C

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
