#pragma once

#include <optional>
#include <string_view>

namespace quorvane {

// How much detail an entry of the diagnostic log carries. The value is the
// rank: ranks only grow with detail.
enum class DiagnosticLogLevel : int { Error = 0, Warning = 1, Info = 2, Debug = 3, Trace = 4 };

constexpr int rankOf(DiagnosticLogLevel level) { return static_cast<int>(level); }

// A level passes a threshold when it carries no more detail than the threshold.
constexpr bool passes(DiagnosticLogLevel level, DiagnosticLogLevel threshold) {
  return rankOf(level) <= rankOf(threshold);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE": shown in displayed and exported lines.
std::string_view labelOf(DiagnosticLogLevel level);
// "error", "warning", "info", "debug", "trace": the form stored in the file.
std::string_view storageNameOf(DiagnosticLogLevel level);
// The first level whose storage name or label equals the text; debug otherwise.
DiagnosticLogLevel diagnosticLogLevelFromStorageValue(std::optional<std::string_view> value);

// The most detailed level the diagnostic log keeps. Anything but the default
// (debug) lapses after a day.
enum class DiagnosticLogVerbosity : int { Warning = 0, Info = 1, Debug = 2, Trace = 3 };

DiagnosticLogLevel levelOf(DiagnosticLogVerbosity verbosity);
std::string_view storageNameOf(DiagnosticLogVerbosity verbosity);
DiagnosticLogVerbosity diagnosticLogVerbosityFromStorageValue(std::optional<std::string_view> value);

}  // namespace quorvane
