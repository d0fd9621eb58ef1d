/*
 * Walks GPMF key-length-value records in a byte payload and turns them into numbers and a GPS
 * time. The entries method splits one level into records holding offsets into the payload rather
 * than copies of the data, and decodeFlatNumbers and readNumber turn those offsets into doubles.
 * The time search calls itself on nested records, reads the fix and time text of each level, and
 * passes the text to gpsu. The reader changes no state of its own, so calls may come in any order.
 */
#include "core/features/session_video/data/gpmf_reader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {

namespace {

// Four key bytes, one type byte, one size byte and a two-byte repeat count.
constexpr std::size_t kRecordHeader = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int twoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

std::string asciiDecode(Mp4Bytes bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const auto byte : bytes) {
    if (byte == 0) continue;
    if (byte > 127) {
      text += "\xEF\xBF\xBD";
    } else {
      text.push_back(static_cast<char>(byte));
    }
  }
  return text;
}

std::size_t GpmfReader::elementSize(std::uint8_t type) {
  switch (type) {
    case 'b': case 'B': case 'c': case '?': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': case 'q': return 4;
    case 'j': case 'J': case 'd': case 'Q': return 8;
    default: return 0;
  }
}

std::vector<GpmfKlv> GpmfReader::entries(std::size_t start, std::size_t end) const {
  std::vector<GpmfKlv> records;
  if (end > bytes_.size()) end = bytes_.size();
  std::size_t pos = start;
  // The order of the two tests matters: the offsets are unsigned, so end - pos would wrap to a
  // huge number if start lay past end.
  while (pos <= end && end - pos >= kRecordHeader) {
    GpmfKlv record;
    record.key = asciiDecode(bytes_.subspan(pos, 4));
    record.type = bytes_[pos + 4];
    record.size = bytes_[pos + 5];
    record.repeat = mp4U16(bytes_, pos + 6);
    const std::size_t length = std::size_t{record.size} * record.repeat;  // at most 255 × 65,535
    record.start = pos + kRecordHeader;
    if (length > end - record.start) break;
    record.end = record.start + length;
    records.push_back(record);
    // Data is padded to a multiple of four, and the padding is not part of record.end: 5 data
    // bytes move the walk on by 8.
    const std::size_t padded = (length + 3) / 4 * 4;
    // The record is already kept here, so a last record whose padding is missing still counts.
    if (padded >= end - record.start) break;
    pos = record.start + padded;
  }
  return records;
}

double GpmfReader::readNumber(std::uint8_t type, std::size_t at) const {
  switch (type) {
    case 'b': return static_cast<std::int8_t>(bytes_[at]);
    case 'B': return bytes_[at];
    case 's': return static_cast<std::int16_t>(mp4U16(bytes_, at));
    case 'S': return mp4U16(bytes_, at);
    case 'l': return static_cast<std::int32_t>(mp4U32(bytes_, at));
    case 'L': return mp4U32(bytes_, at);
    case 'f': return std::bit_cast<float>(mp4U32(bytes_, at));
    // Fixed point with 16 fraction bits: a raw 98304 gives 1.5.
    case 'q': return static_cast<std::int32_t>(mp4U32(bytes_, at)) / 65536.0;
    case 'j': case 'J': return static_cast<double>(static_cast<std::int64_t>(mp4U64(bytes_, at)));
    case 'd': return std::bit_cast<double>(mp4U64(bytes_, at));
    case 'Q': return static_cast<double>(static_cast<std::int64_t>(mp4U64(bytes_, at))) / 4294967296.0;
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

std::vector<double> GpmfReader::decodeFlatNumbers(const GpmfKlv& record) const {
  std::vector<double> numbers;
  const std::size_t element = elementSize(record.type);
  // An element size of 0 must leave here, as it would divide by zero below and never advance the
  // loop.
  if (element == 0 || record.end > bytes_.size()) return numbers;
  numbers.reserve((record.end - record.start) / element);
  // Bytes left over at the end that do not fill an element are dropped: 10 bytes of type 'l' give
  // two numbers.
  for (std::size_t at = record.start; record.end - at >= element; at += element) {
    numbers.push_back(readNumber(record.type, at));
  }
  return numbers;
}

std::optional<DateTime> GpmfReader::gpsu(std::string_view text) {
  const std::string_view trimmed = trimAsciiWhitespace(text);
  if (trimmed.size() < 12) return std::nullopt;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!isDigit(trimmed[i])) return std::nullopt;
  }
  const int year = 2000 + twoDigits(trimmed, 0);
  const int month = twoDigits(trimmed, 2);
  const int day = twoDigits(trimmed, 4);
  const int hour = twoDigits(trimmed, 6);
  const int minute = twoDigits(trimmed, 8);
  const int second = twoDigits(trimmed, 10);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int millisecond = 0;
  if (trimmed.size() > 13 && trimmed[12] == '.' && isDigit(trimmed[13])) {
    int digits = 0;
    for (std::size_t i = 13; i < trimmed.size() && digits < 3 && isDigit(trimmed[i]); ++i, ++digits) {
      millisecond = millisecond * 10 + (trimmed[i] - '0');
    }
    // Scales a short fraction up to milliseconds: ".5" goes from 5 to 50 to 500, and ".25" becomes
    // 250.
    for (; digits < 3; ++digits) millisecond *= 10;
  }
  const auto instant = DateTime::utc(year, month, day, hour, minute, second, millisecond);
  // Month and day have had no range check so far. A date that DateTime moved, such as 31 April to
  // 1 May, no longer matches what was read.
  if (instant.month() != month || instant.day() != day) return std::nullopt;
  return instant;
}

std::optional<DateTime> GpmfReader::fixedUtcIn(std::size_t start, std::size_t end) const {
  return fixedUtcIn(start, end, 0);
}

std::optional<DateTime> GpmfReader::fixedUtcIn(std::size_t start, std::size_t end, int depth) const {
  double fix = 0;
  std::optional<DateTime> time;
  for (const auto& record : entries(start, end)) {
    if (record.type == 0) {
      // Only the nested list is skipped at the depth limit; the other records of this level are
      // still read.
      if (depth >= kMaxDepth) continue;
      if (auto nested = fixedUtcIn(record.start, record.end, depth + 1)) return nested;
    } else if (record.key == "GPSF") {
      const auto numbers = decodeFlatNumbers(record);
      if (!numbers.empty()) fix = std::round(numbers.front());
    } else if (record.key == "GPSU") {
      time = gpsu(asciiDecode(bytes_.subspan(record.start, record.end - record.start)));
    }
  }
  // Tested after the loop, so GPSF and GPSU may come in either order. If a key repeats, the last
  // usable GPSF and the last GPSU count, and a GPSU that does not parse clears an earlier time.
  if (time && fix >= 2) return time;
  return std::nullopt;
}

}  // namespace quorvane::session_video
