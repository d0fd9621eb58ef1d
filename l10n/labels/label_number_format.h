#pragma once

// Every number, date and clock a screen shows in the catalogue's locale is formatted here. The locale decides
// words, order and separators; the digits are always the Latin 0–9, in every language (Arabic included), the
// same digits as the lap times, sector times and offsets that have no locale at all. Where Qt must format or
// read a number itself (an edited field), latinDigitLocale (core/platform/text) holds it to the same rule.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::l10n {

// A count in the locale's grouping ("1,234" in English, "1.234" in German, "1,234" in Arabic).
std::string formatLocaleCount(std::string_view locale, std::int64_t count);

// A fraction in the locale's percent pattern with at most `maxFractionDigits` digits after the separator
// (whole percent by default: "50%" in English, "50 %" in German; "12.5%" with one digit).
// The locale is a name or tag ("en", "de_AT", "de-AT").
std::string formatLocalePercent(std::string_view locale, double fraction, int maxFractionDigits = 0);

// A decimal number with exactly `fractionDigits` digits after the separator, in the locale's
// decimal pattern with its grouping ("7,200" in English, "3,25" in German).
std::string formatLocaleDecimal(std::string_view locale, double value, int fractionDigits);
// The same with between `minFractionDigits` and `maxFractionDigits` digits, rounded to the most
// ("1.5" and "1.25" in English for 0 to 2 digits, "2" for 2.0).
std::string formatLocaleDecimal(std::string_view locale, double value, int minFractionDigits, int maxFractionDigits);

// A calendar date in the locale's "yMMMd" form ("Jun 8, 2026" in English). One formatter per
// locale name is made on first use and kept for the process.
std::string formatFeedDate(std::string_view locale, int year, int month, int day);

// Wall-clock fields in the locale's best pattern for an ICU skeleton ("yMMMEd", "jm"), no zone applied; an
// ISO-like text when the locale has no formatter. One formatter per locale and skeleton, kept for the process.
std::string formatLocaleSkeleton(std::string_view locale, std::string_view skeleton, int year, int month, int day,
                                 int hour, int minute);

}  // namespace quorvane::l10n
