/*
 * Converts diagnostic levels and verbosities to and from their texts. Parsing compares the input
 * with the texts the naming functions return, so writing and reading share one spelling. A
 * verbosity takes its name from the level it maps to. Missing or unknown input falls back to
 * debug.
 */
#include "core/platform/logging/diagnostic_log_level.h"

#include <array>

namespace quorvane {
namespace {

// The parser searches this list, so a level left out of it would read back as debug.
constexpr std::array kLevels = {DiagnosticLogLevel::Error, DiagnosticLogLevel::Warning, DiagnosticLogLevel::Info,
                                DiagnosticLogLevel::Debug, DiagnosticLogLevel::Trace};
constexpr std::array kVerbosities = {DiagnosticLogVerbosity::Warning, DiagnosticLogVerbosity::Info,
                                     DiagnosticLogVerbosity::Debug, DiagnosticLogVerbosity::Trace};

}  // namespace

std::string_view labelOf(DiagnosticLogLevel level) {
  switch (level) {
    case DiagnosticLogLevel::Error:
      return "ERROR";
    case DiagnosticLogLevel::Warning:
      return "WARN";
    case DiagnosticLogLevel::Info:
      return "INFO";
    case DiagnosticLogLevel::Debug:
      return "DEBUG";
    case DiagnosticLogLevel::Trace:
      return "TRACE";
  }
  // Reached only by a number cast to the enum that matches no enumerator.
  return "DEBUG";
}

std::string_view storageNameOf(DiagnosticLogLevel level) {
  switch (level) {
    case DiagnosticLogLevel::Error:
      return "error";
    case DiagnosticLogLevel::Warning:
      return "warning";
    case DiagnosticLogLevel::Info:
      return "info";
    case DiagnosticLogLevel::Debug:
      return "debug";
    case DiagnosticLogLevel::Trace:
      return "trace";
  }
  return "debug";
}

DiagnosticLogLevel diagnosticLogLevelFromStorageValue(std::optional<std::string_view> value) {
  if (!value) return DiagnosticLogLevel::Debug;
  // Accepts both forms, "warning" and "WARN", but compares case exactly: "Warning" matches neither
  // and gives debug.
  for (auto level : kLevels) {
    if (*value == storageNameOf(level) || *value == labelOf(level)) return level;
  }
  return DiagnosticLogLevel::Debug;
}

// The two enums number their members differently: verbosity Warning is 0 while level Warning is 1,
// so a plain cast would turn Warning into Error.
DiagnosticLogLevel levelOf(DiagnosticLogVerbosity verbosity) {
  switch (verbosity) {
    case DiagnosticLogVerbosity::Warning:
      return DiagnosticLogLevel::Warning;
    case DiagnosticLogVerbosity::Info:
      return DiagnosticLogLevel::Info;
    case DiagnosticLogVerbosity::Debug:
      return DiagnosticLogLevel::Debug;
    case DiagnosticLogVerbosity::Trace:
      return DiagnosticLogLevel::Trace;
  }
  return DiagnosticLogLevel::Debug;
}

std::string_view storageNameOf(DiagnosticLogVerbosity verbosity) { return storageNameOf(levelOf(verbosity)); }

// Only storage names match here, not labels: "WARN" gives debug, and so does "error", which no
// verbosity maps to.
DiagnosticLogVerbosity diagnosticLogVerbosityFromStorageValue(std::optional<std::string_view> value) {
  if (!value) return DiagnosticLogVerbosity::Debug;
  for (auto verbosity : kVerbosities) {
    if (*value == storageNameOf(verbosity)) return verbosity;
  }
  return DiagnosticLogVerbosity::Debug;
}

}  // namespace quorvane
