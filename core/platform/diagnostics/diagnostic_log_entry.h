#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/logging/diagnostic_log_level.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane {

// One entry of the diagnostic log. Texts are valid UTF-8 (ill-formed bytes
// were replaced when the entry was made).
struct DiagnosticLogEntry {
  DateTime timestamp;  // UTC, microsecond precision
  DiagnosticLogLevel level = DiagnosticLogLevel::Debug;
  std::string scope;
  std::string message;
  std::optional<LogFields> fields;

  // Builds an entry, replacing ill-formed UTF-8 in every text.
  static DiagnosticLogEntry make(DateTime timestamp, DiagnosticLogLevel level, std::string scope, std::string message,
                                 std::optional<LogFields> fields);

  // {"timestamp":…,"level":…,"scope":…,"message":…,"fields":{…}}; no fields
  // key when there are none. Non-finite reals become null.
  Json toJson() const;
  // The stored line: compact JSON without the line feed.
  std::string toJsonLine() const;
  // "<timestamp> [LABEL] [scope] message | k=v k=v".
  std::string formatted() const;
  // "k=v k=v", each value cut to 200 characters and "…"; none without fields.
  std::optional<std::string> formattedFields() const;

  // A stored line: none for a blank line; a JSON entry; anything else is
  // read as a legacy line. `now` stands in for missing times.
  static std::optional<DiagnosticLogEntry> parseStorageLine(std::string_view line, const DateTime& now);
  // The older plain-text form "<time> [scope] message", always at debug.
  static DiagnosticLogEntry parseLegacy(std::string_view line, const DateTime& now);

  bool operator==(const DiagnosticLogEntry&) const = default;
};

}  // namespace quorvane
