#include "l10n/labels/label_number_format.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <mutex>

#include "core/platform/logging/app_log.h"

namespace quorvane::l10n {

namespace label_number_format {

icu::Locale icuLocaleOf(std::string_view locale) {
  std::string name(locale);
  for (auto& c : name) {
    if (c == '-') c = '_';
  }
  return icu::Locale::createCanonical(name.c_str());
}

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
  std::string format(std::string_view locale, int year, int month, int day) {
    std::lock_guard lock(mutex_);
    auto found = formatters_.find(std::string(locale));
    if (found == formatters_.end()) found = formatters_.emplace(std::string(locale), make(locale)).first;
    if (!found->second) return fallback(year, month, day);
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    calendar.clear();
    calendar.set(year, month - 1, day, 12, 0, 0);
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status)) return fallback(year, month, day);
    icu::UnicodeString text;
    found->second->format(when, text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  static std::unique_ptr<icu::DateFormat> make(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto icuLocale = icuLocaleOf(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status)) return fail(locale, status);
    const auto pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    if (U_FAILURE(status)) return fail(locale, status);
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status)) return fail(locale, status);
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

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> formatters_;
};

}  // namespace label_number_format

std::string formatLocalePercent(std::string_view locale, double fraction) {
  using namespace icu::number;
  const auto formatter = NumberFormatter::withLocale(label_number_format::icuLocaleOf(locale))
                             .unit(icu::NoUnit::percent())
                             .scale(Scale::powerOfTen(2))
                             .precision(Precision::integer());
  return label_number_format::formatWith(formatter, fraction);
}

std::string formatLocaleDecimal(std::string_view locale, double value, int fractionDigits) {
  using namespace icu::number;
  const auto formatter = NumberFormatter::withLocale(label_number_format::icuLocaleOf(locale))
                             .precision(Precision::fixedFraction(fractionDigits));
  return label_number_format::formatWith(formatter, value);
}

std::string formatFeedDate(std::string_view locale, int year, int month, int day) {
  static label_number_format::FeedDateFormatters formatters;
  return formatters.format(locale, year, month, day);
}

}  // namespace quorvane::l10n
