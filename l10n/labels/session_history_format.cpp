#include "l10n/labels/session_history_format.h"

#include <cstdio>

#include "l10n/labels/label_number_format.h"

namespace quorvane::l10n {

std::string formatSessionHistoryDate(const DateTime& when, std::string_view locale) {
  return formatFeedDate(locale, static_cast<int>(when.year()), when.month(), when.day());
}

std::string formatSessionStartedAt(const DateTime& when, std::string_view locale) {
  const int year = static_cast<int>(when.year());
  // The 24-hour "HH:mm" of the breadcrumb, the day's table and the inspectors, in every language.
  return formatLocaleSkeleton(locale, "yMMMEd", year, when.month(), when.day(), when.hour(), when.minute()) + " " +
         formatSessionHistoryTime(when);
}

std::string formatSessionHistoryTime(const DateTime& when) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", when.hour(), when.minute());
  return text;
}

}  // namespace quorvane::l10n
