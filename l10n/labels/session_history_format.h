#pragma once

#include <string>
#include <string_view>

#include "core/platform/time/date_time.h"

namespace quorvane::l10n {

// A session's date in the locale's "yMMMd" form ("Jun 8, 2026" in English),
// read from the value's own calendar fields.
std::string formatSessionHistoryDate(const DateTime& when, std::string_view locale);

// A session's start on the session page: the locale's "yMMMEd" date, a space and the 24-hour "HH:mm" time
// ("Sat, Aug 1, 2026 22:05" in English), from the value's own fields.
std::string formatSessionStartedAt(const DateTime& when, std::string_view locale);

// The value's own hour and minute as "HH:mm", 24-hour, no zone conversion.
std::string formatSessionHistoryTime(const DateTime& when);

}  // namespace quorvane::l10n
