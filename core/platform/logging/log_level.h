#pragma once

#include <string>

namespace quorvane {

// Numeric levels of the logging hierarchy. The five the application uses are
// Trace (FINER), Debug (FINE), Info, Warning and Error (SEVERE); the others
// exist for records made with an explicit level through `AppLogger::event`.
// Any other number is a valid level too (`LogLevel{650}`).
enum class LogLevel : int {
  All = 0,
  Finest = 300,
  Trace = 400,
  Debug = 500,
  Config = 700,
  Info = 800,
  Warning = 900,
  Error = 1000,
  Shout = 1200,
  Off = 2000,
};

constexpr int logLevelValue(LogLevel level) { return static_cast<int>(level); }

// "FINER", "FINE", "INFO", "WARNING", "SEVERE", ...; "LEVEL_<n>" for a number
// without a name.
std::string logLevelName(LogLevel level);

}  // namespace quorvane
