/*
 * Does calendar arithmetic, zone conversion, parsing and printing for DateTime. A value is one
 * count of microseconds that encodes its calendar fields as if they were UTC, plus a flag saying
 * whether they really are. Building, reading and printing fields thus need only integer arithmetic
 * on day numbers. The C library's zone rules come in only where a zone-less value is converted to
 * or from an instant. Divisions that may meet times before 1970 round downwards, which keeps every
 * time of day non-negative.
 */
#include "core/platform/time/date_time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace quorvane {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// Parsed values stay within ±100,000,000 days of the epoch, well inside 64-bit microseconds.
constexpr std::int64_t kMaximumYear = 275'000;

// Rounds the quotient towards minus infinity, unlike the built-in division: second -1 divided by
// 86,400 gives day -1, not day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive `b` the result lies in 0..b-1, even for a negative `a`: -1 modulo 7 is 6.
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, day 1..31).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // The Gregorian calendar repeats every 400 years, which are 146,097 days; the rest works on a
  // year 0..399 within that cycle.
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  // The term (153 * mp + 2) / 5 is the number of days before the month, counted from March: 0 for
  // March, 31 for April, 61 for May.
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719,468 is the number of days from 0000-03-01 to 1970-01-01, so the epoch itself comes out as
  // 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// Inverse of daysFromCivil, using the same March-based years and 400-year cycles, and valid for
// days before the epoch too.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days so far, so that dividing by 365 gives the year of the cycle. The last
  // term matters on the cycle's final day: 146,096 becomes 145,999 and stays in year 399 instead
  // of reaching 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months 0..9 are March to December; 10 and 11 are January and February, which belong to the
  // next calendar year, hence the added 1 below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {era * 400 + yoe + (m <= 2 ? 1 : 0), m, d};
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table.
int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

std::int64_t fieldsToMicros(std::int64_t year, int month, int day, int hour, int minute, int second,
                            int millisecond, int microsecond) {
  // Only the month needs carrying into the year before the day number is computed: month 14 of
  // 2023 has index 13, giving February 2024, and month 0 gives December of the year before. Days
  // and smaller units are simply added as amounts of time, so they carry over by themselves.
  const std::int64_t monthIndex = static_cast<std::int64_t>(month) - 1;
  const std::int64_t y = year + floorDiv(monthIndex, 12);
  const int m = static_cast<int>(floorMod(monthIndex, 12)) + 1;
  const std::int64_t days = daysFromCivil(y, m, 1) + (static_cast<std::int64_t>(day) - 1);
  return days * kMicrosPerDay + static_cast<std::int64_t>(hour) * 3'600 * kMicrosPerSecond +
         static_cast<std::int64_t>(minute) * 60 * kMicrosPerSecond +
         static_cast<std::int64_t>(second) * kMicrosPerSecond +
         static_cast<std::int64_t>(millisecond) * 1'000 + microsecond;
}

// Has the C library look at the machine's zone (TZ and the zone file) again, at most once a second: each look
// reads the zone file's status from disk, which a list of a thousand sessions would otherwise pay on every
// row. A change of zone shows within a second; code that sets TZ itself calls tzset, as POSIX asks.
void refreshLocalZone() {
  static std::atomic<std::int64_t> lastRefresh{std::numeric_limits<std::int64_t>::min()};
  // The steady clock keeps the interval right when the wall clock is set.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::int64_t last = lastRefresh.load(std::memory_order_relaxed);
  // The first call is recognised before the subtraction, because `now` minus the smallest 64-bit
  // value would overflow.
  if (last != std::numeric_limits<std::int64_t>::min() && now - last < 1'000) return;
  // When several threads find the second over, one exchange succeeds and that thread alone calls
  // tzset.
  if (lastRefresh.compare_exchange_strong(last, now, std::memory_order_relaxed)) ::tzset();
}

// Offset of the machine's zone from UTC at the given instant, in seconds.
std::int64_t localOffsetSecondsAt(std::int64_t epochSeconds) {
  // localtime_r need not look at the zone settings again by itself.
  refreshLocalZone();
  const std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  // An instant the C library cannot convert is treated as having no offset from UTC.
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

// The instant at which the machine's wall clock shows the given fields. Readings that the zone
// skips or repeats are placed as the C library's mktime places them.
std::int64_t localFieldsToEpochMicros(std::int64_t fields) {
  const std::int64_t seconds = floorDiv(fields, kMicrosPerSecond);
  // With the seconds rounded down, this is 0..999,999 for times before the epoch too, so it can be
  // added back unchanged at the end.
  const std::int64_t micros = fields - seconds * kMicrosPerSecond;
  const std::int64_t days = floorDiv(seconds, 86'400);
  const std::int64_t secondOfDay = seconds - days * 86'400;
  const Civil civil = civilFromDays(days);
  std::tm tm{};
  tm.tm_year = static_cast<int>(civil.year - 1900);
  tm.tm_mon = civil.month - 1;
  tm.tm_mday = civil.day;
  tm.tm_hour = static_cast<int>(secondOfDay / 3'600);
  tm.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  tm.tm_sec = static_cast<int>(secondOfDay % 60);
  // A negative value leaves it to mktime to find out whether daylight saving time applies to this
  // reading.
  tm.tm_isdst = -1;
  ::tzset();
  const std::time_t placed = ::mktime(&tm);
  if (placed == static_cast<std::time_t>(-1)) {
    // Either the instant one second before the epoch or a reading mktime cannot place; in the
    // second case the offset at the reading read as UTC is the closest answer there is.
    const std::int64_t offset = localOffsetSecondsAt(seconds);
    // A difference of -1 shows that mktime's answer was a real instant, and it is used below. One
    // hour east of UTC, the reading 1970-01-01 00:59:59 is second 3,599 and 3,599 - 3,600 = -1.
    if (seconds - offset != -1) return (seconds - offset) * kMicrosPerSecond + micros;
  }
  return static_cast<std::int64_t>(placed) * kMicrosPerSecond + micros;
}

std::int64_t epochMicrosToLocalFields(std::int64_t epochMicros) {
  const std::int64_t seconds = floorDiv(epochMicros, kMicrosPerSecond);
  // The offset is the one in force at that instant, not today's: two hours east of UTC, instant 0
  // becomes the fields of 02:00.
  return epochMicros + localOffsetSecondsAt(seconds) * kMicrosPerSecond;
}

// A tiny cursor over the text being parsed.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  // The end reads as '\0', so callers can compare without a check of their own. For the same
  // reason accept must not be given '\0', which would match at the end and step past it.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool isDigit() const { return !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  std::size_t digitRun() const {
    std::size_t n = 0;
    while (pos_ + n < text_.size() && text_[pos_ + n] >= '0' && text_[pos_ + n] <= '9') ++n;
    return n;
  }
  // Reads exactly `count` digits.
  std::optional<std::int64_t> digits(std::size_t count) {
    // Too few digits consume nothing. Callers ask for at most six at a time, so the value cannot
    // overflow.
    if (digitRun() < count) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text_[pos_++] - '0');
    return value;
  }
  // Passes over `count` characters already known to be digits.
  void skip(std::size_t count) { pos_ += count; }

 private:
  // The text is not owned and must outlive the scanner. Copying a scanner saves its position,
  // which parse uses to step back.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

DateTime DateTime::utc(std::int64_t year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
  return DateTime(fieldsToMicros(year, month, day, hour, minute, second, millisecond, microsecond),
                  true);
}

DateTime DateTime::local(std::int64_t year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
  return DateTime(fieldsToMicros(year, month, day, hour, minute, second, millisecond, microsecond),
                  false);
}

DateTime DateTime::fromEpochMicroseconds(std::int64_t micros, bool isUtc) {
  return isUtc ? DateTime(micros, true) : DateTime(epochMicrosToLocalFields(micros), false);
}

DateTime DateTime::fromEpochMilliseconds(std::int64_t millis, bool isUtc) {
  return fromEpochMicroseconds(millis * 1'000, isUtc);
}

// Reads the system's clock directly, so a clock set through Clock::install has no effect here.
DateTime DateTime::nowUtc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), true);
}

DateTime DateTime::nowLocal() { return nowUtc().toLocal(); }

// Reads strictly from left to right: year, month, day, then an optional time with an optional
// zone. The text must be used up at the end. An offset is subtracted only after all fields have
// been checked.
std::optional<DateTime> DateTime::parse(std::string_view text) {
  Scanner s(text);
  // Year: an optional sign and four to six digits.
  bool negativeYear = false;
  if (s.peek() == '+' || s.peek() == '-') {
    negativeYear = s.peek() == '-';
    s.accept(s.peek());
  }
  // Without dashes the date is YYYYMMDD, so the year takes all but the last four digits.
  const std::size_t run = s.digitRun();
  // "20240601" is a run of 8 and leaves 4 for the year; "2024-06-01" has a run of 4, all of it
  // year. A run of 7 fits neither form and is refused below.
  const std::size_t yearDigits = run >= 8 ? run - 4 : run;
  if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
  std::int64_t year = *s.digits(yearDigits);
  if (negativeYear) year = -year;
  if (year < -kMaximumYear || year > kMaximumYear) return std::nullopt;

  s.accept('-');
  const auto month = s.digits(2);
  if (!month) return std::nullopt;
  s.accept('-');
  const auto day = s.digits(2);
  if (!day) return std::nullopt;
  // The month is tested first because daysInMonth may only be called with 1..12.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(year, static_cast<int>(*month))) {
    return std::nullopt;
  }

  std::int64_t hour = 0, minute = 0, second = 0, fraction = 0;
  bool isUtc = false;
  std::int64_t offsetMinutes = 0;
  if (s.peek() == 'T' || s.peek() == ' ') {
    s.accept(s.peek());
    const auto h = s.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    // The colon is remembered so that one with no digits after it, as in "10:", is refused, while
    // "1030" reads as 10:30.
    const bool colon = s.accept(':');
    if (s.isDigit()) {
      const auto min = s.digits(2);
      if (!min) return std::nullopt;
      minute = *min;
      const bool colon2 = s.accept(':');
      if (s.isDigit()) {
        const auto sec = s.digits(2);
        if (!sec) return std::nullopt;
        second = *sec;
        if (s.peek() == '.' || s.peek() == ',') {
          s.accept(s.peek());
          const std::size_t n = s.digitRun();
          if (n == 0) return std::nullopt;
          const auto all = s.digits(n < 6 ? n : 6);
          fraction = *all;
          // Scales a short fraction to microseconds: ".25" reads as 25 and becomes 250,000. Of a
          // longer one the first six digits are kept and the rest skipped.
          for (std::size_t i = n; i < 6; ++i) fraction *= 10;
          if (n > 6) s.skip(n - 6);
        }
      } else if (colon2) {
        return std::nullopt;
      }
    } else if (colon) {
      return std::nullopt;
    }
    // Parsing does not carry over as the builders do: hour 24 and second 60 are refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    // Zone designator, optionally after one space.
    Scanner before = s;
    s.accept(' ');
    if (s.accept('Z') || s.accept('z')) {
      isUtc = true;
    } else if (s.peek() == '+' || s.peek() == '-') {
      const bool negative = s.peek() == '-';
      s.accept(s.peek());
      const auto oh = s.digits(2);
      if (!oh) return std::nullopt;
      std::int64_t om = 0;
      const bool offsetColon = s.accept(':');
      if (s.isDigit()) {
        const auto m = s.digits(2);
        if (!m) return std::nullopt;
        om = *m;
      } else if (offsetColon) {
        return std::nullopt;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = (*oh * 60 + om) * (negative ? -1 : 1);
      isUtc = true;
    } else {
      // Gives back a space that no zone followed, so the check for the end of the text refuses it.
      s = before;
    }
  }
  if (!s.atEnd()) return std::nullopt;

  std::int64_t fields = fieldsToMicros(year, static_cast<int>(*month), static_cast<int>(*day),
                                       static_cast<int>(hour), static_cast<int>(minute),
                                       static_cast<int>(second), 0, 0) +
                        fraction;
  // An offset says how far the reading is ahead of UTC, so it is taken away: 10:00+02:00 is stored
  // as 08:00 UTC.
  fields -= offsetMinutes * 60 * kMicrosPerSecond;
  return DateTime(fields, isUtc);
}

// Rounding down puts a moment just before the epoch on the right day: -1 µs lies in day -1,
// 1969-12-31.
std::int64_t DateTime::year() const { return civilFromDays(floorDiv(fields_, kMicrosPerDay)).year; }
int DateTime::month() const { return civilFromDays(floorDiv(fields_, kMicrosPerDay)).month; }
int DateTime::day() const { return civilFromDays(floorDiv(fields_, kMicrosPerDay)).day; }
// The remainder is never negative, so -1 µs reads as hour 23, and likewise as minute 59 and second
// 59.
int DateTime::hour() const {
  return static_cast<int>(floorMod(fields_, kMicrosPerDay) / (3'600 * kMicrosPerSecond));
}
int DateTime::minute() const {
  return static_cast<int>(floorMod(fields_, 3'600 * kMicrosPerSecond) / (60 * kMicrosPerSecond));
}
int DateTime::second() const {
  return static_cast<int>(floorMod(fields_, 60 * kMicrosPerSecond) / kMicrosPerSecond);
}
int DateTime::millisecond() const {
  return static_cast<int>(floorMod(fields_, kMicrosPerSecond) / 1'000);
}
int DateTime::microsecond() const { return static_cast<int>(floorMod(fields_, 1'000)); }
// Day 0 gives (0 + 3) modulo 7, plus 1, which is 4; day -1 gives 3, a Wednesday.
int DateTime::weekday() const {
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(floorMod(floorDiv(fields_, kMicrosPerDay) + 3, 7)) + 1;
}

std::int64_t DateTime::microsecondsSinceEpoch() const {
  return utc_ ? fields_ : localFieldsToEpochMicros(fields_);
}

std::int64_t DateTime::millisecondsSinceEpoch() const {
  return floorDiv(microsecondsSinceEpoch(), 1'000);
}

DateTime DateTime::toUtc() const { return utc_ ? *this : DateTime(microsecondsSinceEpoch(), true); }

DateTime DateTime::toLocal() const {
  return utc_ ? DateTime(epochMicrosToLocalFields(fields_), false) : *this;
}

int DateTime::compareTo(const DateTime& other) const {
  const std::int64_t delta = microsecondsSince(other);
  return delta < 0 ? -1 : (delta > 0 ? 1 : 0);
}

std::int64_t DateTime::microsecondsSince(const DateTime& other) const {
  // With equal flags no zone is looked up, so two zone-less values differ by their wall-clock
  // readings, even across a change to or from daylight saving time.
  if (utc_ == other.utc_) return fields_ - other.fields_;
  return microsecondsSinceEpoch() - other.microsecondsSinceEpoch();
}

std::string DateTime::toIso8601String() const {
  const std::int64_t y = year();
  char yearText[32];
  // The sign is printed apart from the digits, since a minus would count towards the zero-padded
  // width. Year 10000 takes the other branch and gives "+010000".
  if (y >= -9999 && y <= 9999) {
    std::snprintf(yearText, sizeof yearText, "%s%04lld", y < 0 ? "-" : "",
                  static_cast<long long>(y < 0 ? -y : y));
  } else {
    std::snprintf(yearText, sizeof yearText, "%s%06lld", y < 0 ? "-" : "+",
                  static_cast<long long>(y < 0 ? -y : y));
  }
  char rest[48];
  std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02d.%03d", month(), day(), hour(), minute(),
                second(), millisecond());
  std::string out = std::string(yearText) + rest;
  // Three more digits follow the milliseconds directly, extending the fraction to six: 250 µs
  // turns ".000" into ".000250".
  if (const int us = microsecond(); us != 0) {
    char micros[8];
    std::snprintf(micros, sizeof micros, "%03d", us);
    out += micros;
  }
  if (utc_) out += 'Z';
  return out;
}

}  // namespace quorvane
