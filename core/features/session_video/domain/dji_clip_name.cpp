/*
 * Recognises a dated clip name by fixed character positions and turns its digits into a local
 * date-time. The shape is checked first, then the range of each field, and last whether the
 * reading exists on this computer's clock; failing any of these gives none.
 */
#include "core/features/session_video/domain/dji_clip_name.h"

#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

std::optional<DjiClipName> DjiClipName::tryParse(std::string_view fileName) {
  // "dji_" + 14 digits + "_" + 4 digits + "_" + one letter or digit + "." + extension.
  constexpr std::size_t kLength = 29;
  // Every fixed index below relies on this exact length.
  if (fileName.size() != kLength) return std::nullopt;
  const std::string name = asciiLowerCopy(fileName);
  const auto digitsAt = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  };
  // Does no checking of its own: call it only on positions that digitsAt has accepted.
  const auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (name[i] - '0');
    return value;
  };
  const char tag = name[24];
  const bool tagIsLetterOrDigit = (tag >= 'a' && tag <= 'z') || (tag >= '0' && tag <= '9');
  const std::string_view extension = std::string_view(name).substr(26);
  if (!name.starts_with("dji_") || !digitsAt(4, 14) || name[18] != '_' || !digitsAt(19, 4) || name[23] != '_' ||
      !tagIsLetterOrDigit || name[25] != '.' || (extension != "mp4" && extension != "mov")) {
    return std::nullopt;
  }
  const int year = number(4, 4);
  const int month = number(8, 2);
  const int day = number(10, 2);
  const int hour = number(12, 2);
  const int minute = number(14, 2);
  const int second = number(16, 2);
  // Only a coarse test, since day 31 passes for every month; the field comparison below settles
  // month lengths. Second 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  // Out-of-range days carry over into the next month, and a wall-clock reading that the zone skips comes
  // back from the instant as another reading: either way the fields change.
  const DateTime reading = DateTime::local(year, month, day, hour, minute, second);
  // The trip through UTC exposes skipped times. 30 February already fails on the first reading,
  // which shows a day in March.
  const DateTime placed = reading.toUtc().toLocal();
  const auto showsFields = [&](const DateTime& t) {
    return t.year() == year && t.month() == month && t.day() == day && t.hour() == hour && t.minute() == minute &&
           t.second() == second;
  };
  if (!showsFields(reading) || !showsFields(placed)) return std::nullopt;
  return DjiClipName{reading};
}

}  // namespace quorvane::session_video
