/*
 * Turns fractions, decimals, counts and calendar dates into text for a given locale through ICU.
 * Each path first turns the locale tag into an ICU locale with Latin digits. Numbers then get a
 * formatter built for that one call, while dates go through two process-wide caches that keep
 * their formatters and guard them with a mutex. When ICU fails, decimals, counts and dates fall
 * back to a plain form that ignores the locale, whereas a percentage comes back empty.
 */
#include "l10n/labels/label_number_format.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/platform/logging/app_log.h"

namespace quorvane::l10n {

namespace label_number_format {

// Accepts tags with hyphens or underscores: "pt-BR" becomes "pt_BR" before ICU canonicalizes it.
// The date caches key on the caller's spelling, so the two forms get separate entries there.
icu::Locale icuLocaleOf(std::string_view locale) {
  std::string name(locale);
  for (auto& c : name) {
    if (c == '-') c = '_';
  }
  icu::Locale canonical = icu::Locale::createCanonical(name.c_str());
  // Latin digits in every language, whatever the locale's own numbering system.
  UErrorCode status = U_ZERO_ERROR;
  canonical.setKeywordValue("numbers", "latn", status);
  return canonical;
}

// An empty result is the failure signal; formatLocaleDecimal tests for it to choose its fallback.
std::string formatWith(const icu::number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = formatter.formatDouble(value, status);
  std::string out;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(out);
  return out;
}

// Feed dates are told for the reader's local calendar date, which the caller has already worked
// out; the formatter therefore runs in UTC on that date's noon and never applies a zone itself.
class FeedDateFormatters {
 public:
  // The lock covers the whole call because the map, the ICU formatter and the remembered text are
  // all changed here. The text is returned as a copy, so it stays valid once another thread moves
  // on to a different date.
  std::string format(std::string_view locale, int y, int m, int d) {
    std::lock_guard lock(mutex_);
    auto found = formatters_.find(locale);
    // A failed creation is stored too, as a null formatter, so a locale that ICU rejects is tried
    // and logged once and then goes straight to the fallback.
    if (found == formatters_.end()) found = formatters_.emplace(std::string(locale), Formatter{make(locale)}).first;
    auto& formatter = found->second;
    if (!formatter.format) return fallback(y, m, d);
    // A feed lists many events of one day in a row; the day's text is kept for the next one.
    const int dateKey = (y * 16 + m) * 32 + d;
    if (formatter.lastDateKey == dateKey) return formatter.lastText;
    using namespace std::chrono;
    const sys_days date{year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}};
    const UDate when = static_cast<UDate>(duration_cast<milliseconds>((date + hours{12}).time_since_epoch()).count());
    icu::UnicodeString text;
    formatter.format->format(when, text);
    // toUTF8String appends, so without the clear the new date would be joined to the previous one.
    formatter.lastText.clear();
    text.toUTF8String(formatter.lastText);
    formatter.lastDateKey = dateKey;
    return formatter.lastText;
  }

 private:
  static std::unique_ptr<icu::DateFormat> make(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto icuLocale = icuLocaleOf(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status)) return fail(locale, status);
    // The skeleton names only the wanted fields; the generator picks their order and punctuation
    // for the locale.
    const auto pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    if (U_FAILURE(status)) return fail(locale, status);
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status)) return fail(locale, status);
    // The formatter takes ownership of the zone it is given, while getGMT returns ICU's shared
    // object, hence the clone.
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return formatter;
  }

  static std::unique_ptr<icu::DateFormat> fail(std::string_view locale, UErrorCode status) {
    AppLog::of("l10n").warning("Feed date formatter unavailable.",
                               {{"locale", std::string(locale)}, {"error", u_errorName(status)}});
    return nullptr;
  }

  static std::string fallback(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
  }

  // One locale's formatter with its most recent result. The key starts out empty and so matches no
  // date before the first formatting.
  struct Formatter {
    std::unique_ptr<icu::DateFormat> format;
    std::optional<int> lastDateKey;
    std::string lastText;
  };

  std::mutex mutex_;
  std::map<std::string, Formatter, std::less<>> formatters_;
};

// Wall-clock fields in the locale's best pattern for an ICU skeleton; like feed dates, formatted in UTC so that
// no zone is applied to fields the caller already has as they should read.
class SkeletonFormatters {
 public:
  std::string format(std::string_view locale, std::string_view skeleton, int y, int m, int d, int h, int mi) {
    std::lock_guard lock(mutex_);
    // The line break keeps the two parts apart, so different pairs of locale and skeleton cannot
    // run together into the same key.
    const std::string key = std::string(locale) + '\n' + std::string(skeleton);
    auto found = formatters_.find(key);
    if (found == formatters_.end()) found = formatters_.emplace(key, make(locale, skeleton)).first;
    using namespace std::chrono;
    const sys_days date{year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}};
    // A null entry stays cached, and its fallback shows date and time in full whatever fields the
    // skeleton asked for, such as "2024-03-05 14:07".
    if (!found->second) {
      char text[24];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, m, d, h, mi);
      return text;
    }
    const UDate when =
        static_cast<UDate>(duration_cast<milliseconds>((date + hours{h} + minutes{mi}).time_since_epoch()).count());
    icu::UnicodeString text;
    found->second->format(when, text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  static std::unique_ptr<icu::DateFormat> make(std::string_view locale, std::string_view skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    const auto icuLocale = icuLocaleOf(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status)) return nullptr;
    const auto pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
    if (U_FAILURE(status)) return nullptr;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status)) {
      AppLog::of("l10n").warning("Date formatter unavailable.",
                                 {{"locale", std::string(locale)}, {"error", u_errorName(status)}});
      return nullptr;
    }
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return formatter;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> formatters_;
};

}  // namespace label_number_format

// The percent unit only adds the sign, so the scale has to multiply by 100: 0.256 becomes 26% with
// no fraction digits and 25.6% with one. Trailing zeros are dropped.
std::string formatLocalePercent(std::string_view locale, double fraction, int maxFractionDigits) {
  using namespace icu::number;
  const auto formatter = NumberFormatter::withLocale(label_number_format::icuLocaleOf(locale))
                             .unit(icu::NoUnit::percent())
                             .scale(Scale::powerOfTen(2))
                             .precision(Precision::maxFraction(maxFractionDigits));
  return label_number_format::formatWith(formatter, fraction);
}

// Equal minimum and maximum fix the number of decimals, so 3.5 with two digits keeps its zero as
// 3.50.
std::string formatLocaleDecimal(std::string_view locale, double value, int fractionDigits) {
  return formatLocaleDecimal(locale, value, fractionDigits, fractionDigits);
}

std::string formatLocaleDecimal(std::string_view locale, double value, int minFractionDigits, int maxFractionDigits) {
  using namespace icu::number;
  const auto formatter = NumberFormatter::withLocale(label_number_format::icuLocaleOf(locale))
                             .precision(Precision::minMaxFraction(minFractionDigits, maxFractionDigits));
  std::string text = label_number_format::formatWith(formatter, value);
  // A number is never left out of a label: without ICU's text the C form stands in.
  if (text.empty()) {
    char fallback[64];
    // The C form uses the maximum number of digits and no grouping: 3.5 with a range of 0 to 2
    // gives "3.50" here, where ICU would give 3.5.
    std::snprintf(fallback, sizeof fallback, "%.*f", maxFractionDigits, value);
    text = fallback;
  }
  return text;
}

// Formats as an integer rather than through formatWith, whose double would lose exactness above
// 2^53. English groups 12345 as "12,345"; the fallback leaves it ungrouped.
std::string formatLocaleCount(std::string_view locale, std::int64_t count) {
  const auto formatter = icu::number::NumberFormatter::withLocale(label_number_format::icuLocaleOf(locale));
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = formatter.formatInt(count, status);
  std::string out;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(out);
  return out.empty() ? std::to_string(count) : out;
}

std::string formatFeedDate(std::string_view locale, int year, int month, int day) {
  // Created on the first call and shared by all later ones, which is what lets formatters and the
  // last date's text be reused.
  static label_number_format::FeedDateFormatters formatters;
  return formatters.format(locale, year, month, day);
}

std::string formatLocaleSkeleton(std::string_view locale, std::string_view skeleton, int year, int month, int day,
                                 int hour, int minute) {
  static label_number_format::SkeletonFormatters formatters;
  return formatters.format(locale, skeleton, year, month, day, hour, minute);
}

}  // namespace quorvane::l10n
