#pragma once

// DateTime: a calendar date and time of day with microsecond precision that is either UTC or
// zone-less (a local wall-clock reading). A zone-less value keeps its calendar fields exactly as
// given, whatever the machine's zone; only the conversions to and from an instant
// (`microsecondsSinceEpoch`, `toUtc`, `toLocal`, `fromEpochMicroseconds(.., false)`) apply the
// machine's own zone rules, through the C library. Text form and parsing follow extended ISO 8601
// ("2024-06-01T10:00:00.000", microseconds only when not zero, "Z" only for UTC).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class DateTime {
 public:
  // 1970-01-01T00:00:00.000Z.
  DateTime() = default;

  // Builds a value from calendar fields. Fields outside their range carry over into the next
  // larger one (month 13 is January of the next year, second 60 the next minute).
  static DateTime utc(std::int64_t year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                      int second = 0, int millisecond = 0, int microsecond = 0);
  static DateTime local(std::int64_t year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);

  // The instant `micros` after the epoch; as UTC, or as this machine's wall-clock reading of it.
  // Callers keep milliseconds within ±8.64e15 (about ±273,000 years), as the parser does.
  static DateTime fromEpochMicroseconds(std::int64_t micros, bool isUtc = false);
  static DateTime fromEpochMilliseconds(std::int64_t millis, bool isUtc = false);

  static DateTime nowUtc();
  static DateTime nowLocal();

  // ISO 8601: a date alone ("2024-06-01", "20240601", with an optional sign and up to six year
  // digits), or a date and a time of day separated by "T" or a space ("HH", "HH:mm", "HH:mm:ss",
  // with an optional fraction after "." or ","; colons optional), then an optional "Z" or numeric
  // offset (±HH, ±HHmm, ±HH:mm), either of which makes the value UTC. Fraction digits past the
  // sixth are ignored. Anything else, or a field out of range, gives none.
  static std::optional<DateTime> parse(std::string_view text);

  bool isUtc() const { return utc_; }

  std::int64_t year() const;
  int month() const;        // 1..12
  int day() const;          // 1..31
  int hour() const;         // 0..23
  int minute() const;       // 0..59
  int second() const;       // 0..59
  int millisecond() const;  // 0..999
  int microsecond() const;  // 0..999
  int weekday() const;      // Monday 1 .. Sunday 7

  // The instant, in microseconds since 1970-01-01 UTC. A zone-less value is placed with the
  // machine's zone rules.
  std::int64_t microsecondsSinceEpoch() const;
  // The same, divided by 1,000 and rounded towards minus infinity.
  std::int64_t millisecondsSinceEpoch() const;

  // The calendar fields read as if they were UTC, microseconds since the epoch. No zone rules.
  std::int64_t fieldMicroseconds() const { return fields_; }

  // The same instant as UTC, or as this machine's wall-clock reading.
  DateTime toUtc() const;
  DateTime toLocal() const;

  // The same calendar fields with the other flag (no zone conversion).
  DateTime withFieldsAsUtc() const { return DateTime(fields_, true); }
  DateTime withFieldsAsLocal() const { return DateTime(fields_, false); }

  // Moves the calendar fields by the given amount; a zone-less value moves its wall clock.
  DateTime plusMicroseconds(std::int64_t micros) const { return DateTime(fields_ + micros, utc_); }
  DateTime plusMilliseconds(std::int64_t millis) const { return plusMicroseconds(millis * 1000); }

  // Ordering in time. Two values with the same flag compare by their fields; a UTC value and a
  // zone-less one compare by instant.
  int compareTo(const DateTime& other) const;
  bool isBefore(const DateTime& other) const { return compareTo(other) < 0; }
  bool isAfter(const DateTime& other) const { return compareTo(other) > 0; }
  // Microseconds from `other` to this value, on the same rule as compareTo.
  std::int64_t microsecondsSince(const DateTime& other) const;

  // "2024-06-01T10:00:00.000", "2024-06-01T10:00:00.000250Z"; years outside 0..9999 as a sign and
  // six digits ("-000001", "+010000").
  std::string toIso8601String() const;

  // Same fields and same flag.
  bool operator==(const DateTime& other) const = default;

 private:
  DateTime(std::int64_t fields, bool isUtc) : fields_(fields), utc_(isUtc) {}

  std::int64_t fields_ = 0;  // calendar fields as microseconds since 1970-01-01, read as UTC
  bool utc_ = true;
};

}  // namespace quorvane
