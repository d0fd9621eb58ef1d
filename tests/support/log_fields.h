#pragma once

#include <string_view>

#include "core/platform/diagnostics/diagnostic_log_entry.h"

namespace quorvane::testing {

// One field of a diagnostic record; null when the record lacks it.
inline LogValue logFieldOf(const DiagnosticLogEntry& entry, std::string_view key) {
  if (!entry.fields) return LogValue(nullptr);
  const LogValue* value = entry.fields->find(key);
  return value ? *value : LogValue(nullptr);
}

}  // namespace quorvane::testing
