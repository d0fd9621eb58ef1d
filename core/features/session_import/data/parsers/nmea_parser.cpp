#include "core/features/session_import/data/parsers/nmea_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/features/session_import/data/parsers/parser_support.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"
#include "core/features/session_import/domain/satellite_timed_fixes.h"
#include "core/platform/text/number_text.h"
#include "core/platform/time/time_units.h"

namespace quorvane::session_import {

namespace {

constexpr std::int64_t kHalfDayMs = 43'200'000;
// Within this of midnight a date a day off the clock's own day waits even where the fixes do not run on a step
// apart (a dropout across midnight): only a dated fix past these seconds that still holds it confirms it there.
constexpr std::int64_t kMidnightDateLagMs = 5'000;

std::optional<std::int64_t> integerOf(std::string_view text) { return parseDecimalInteger(trimText(text)); }

std::optional<int> smallIntegerOf(std::string_view text) {
  const auto value = integerOf(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> hexByteOf(std::string_view text) {
  text = trimText(text);
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// One letter, either case ("n" reads as "N").
bool isLetter(std::string_view text, char upper) {
  return text.size() == 1 && (text.front() == upper || text.front() == upper + ('a' - 'A'));
}

// An accepted sentence as views into its line: what the reading loop works on, so a line costs no heap
// block per field.
struct SentenceView {
  std::string_view type;
  const std::string_view* fields = nullptr;
  size_t count = 0;
  bool hadChecksum = false;
  // The piece runs to the text's end with no line break after it: without a checksum it may be cut short.
  bool endsText = false;

  size_t size() const { return count; }
  std::string_view field(size_t n) const { return n < count ? trimField(fields[n]) : std::string_view(); }

  // Plain fields need no trimming; anything else goes through the full rule.
  static std::string_view trimField(std::string_view text) {
    if (text.empty()) return text;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && last < 0x80 && !isAsciiSpace(text.front()) && !isAsciiSpace(text.back())) return text;
    return trimText(text);
  }
};

void splitAtCommas(std::string_view body, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t from = 0;
  while (true) {
    const size_t at = body.find(',', from);
    if (at == std::string_view::npos) {
      fields.push_back(body.substr(from));
      return;
    }
    fields.push_back(body.substr(from, at - from));
    from = at + 1;
  }
}

bool isRmcOrGga(std::string_view type) { return type == "RMC" || type == "GGA"; }

bool isFixSentence(std::string_view type) {
  return type == "RMC" || type == "GGA" || type == "ZDA" || type == "VTG" || type == "GSA";
}

// The fields, address first, of a whole sentence of the type as the standard lays it out (RMC and VTG
// before their mode field).
size_t wholeFieldCount(std::string_view type) {
  if (type == "RMC") return 12;
  if (type == "GGA") return 15;
  if (type == "ZDA") return 7;
  if (type == "VTG") return 9;
  if (type == "GSA") return 18;
  return 0;
}

// One position fix being assembled from the sentences of one time of day, straight into its row (whose
// elapsed time holds the continuous clock, and its heading the course as written, until the log is read).
// Each field keeps the first value that a sentence provides (GGA's differential flag excepted).
struct Fix {
  std::int64_t timeOfDayMs = 0;
  std::optional<DateTime> date;
  bool satellitesGiven = false;  // even a count the row cannot hold

  static void setPosition(ParsedImportSample& row, std::optional<double> lat, std::optional<double> lon) {
    if (row.latitude || !lat || !lon) return;
    row.latitude = *lat;
    row.longitude = *lon;
  }
  void setSatellites(ParsedImportSample& row, std::optional<int> count) {
    if (satellitesGiven || !count) return;
    satellitesGiven = true;
    row.satellites = *count;
  }
};

template <typename T>
void setOnce(std::optional<T>& slot, std::optional<T> value) {
  if (!slot && value) slot = value;
}

// Readings are finite or infinite, never the absent marker, so an absent slot was never set.
template <typename T>
void setOnce(CompactOptional<T>& slot, std::optional<T> value) {
  if (!slot && value) slot = *value;
}

// Every fix's date is read: it places the fix on its own day, whatever the fixes before it said.
void applyRmc(Fix& fix, ParsedImportSample& row, const SentenceView& s) {
  if (s.field(2) != "A" || s.field(12) == "N") return;
  setOnce(fix.date, NmeaParser::parseDdMmYy(s.field(9)));
  Fix::setPosition(row, NmeaParser::parseCoordinate(s.field(3), s.field(4), 90),
                   NmeaParser::parseCoordinate(s.field(5), s.field(6), 180));
  if (const auto knots = parseImportNumber(s.field(7))) setOnce(row.speedKph, std::optional(*knots * kKphPerKnot));
  setOnce(row.heading, parseImportNumber(s.field(8)));
  if (s.field(12) == "D") setOnce(row.differential, std::optional(true));
}

void applyGga(Fix& fix, ParsedImportSample& row, const SentenceView& s) {
  const auto quality = smallIntegerOf(s.field(6));
  if (!quality || *quality == 0) return;
  Fix::setPosition(row, NmeaParser::parseCoordinate(s.field(2), s.field(3), 90),
                   NmeaParser::parseCoordinate(s.field(4), s.field(5), 180));
  row.differential = *quality == 2 || *quality == 4 || *quality == 5;
  fix.setSatellites(row, smallIntegerOf(s.field(7)));
  setOnce(row.dilutionOfPrecision, parseImportNumber(s.field(8)));
  if (auto altitude = parseImportNumber(s.field(9))) {
    if (isLetter(s.field(10), 'F')) *altitude *= kMetresPerFoot;
    setOnce(row.altitude, altitude);
  }
}

void applyVtg(ParsedImportSample& row, const SentenceView& s) {
  if (s.field(9) == "N") return;
  setOnce(row.heading, parseImportNumber(s.field(1)));
  if (const auto kph = parseImportNumber(s.field(7))) {
    setOnce(row.speedKph, kph);
  } else if (const auto knots = parseImportNumber(s.field(5))) {
    setOnce(row.speedKph, std::optional(*knots * kKphPerKnot));
  }
}

void applyGsa(ParsedImportSample& row, const SentenceView& s) {
  const auto type = smallIntegerOf(s.field(2));
  if (type && (*type == 2 || *type == 3)) setOnce(row.fixType, type);
  setOnce(row.dilutionOfPrecision, parseImportNumber(s.field(16)));
}

void applyZda(Fix& fix, const SentenceView& s) {
  const auto day = integerOf(s.field(2));
  const auto month = integerOf(s.field(3));
  const auto year = integerOf(s.field(4));
  if (!day || !month || !year) return;
  setOnce(fix.date, NmeaParser::validDate(*year, *month, *day));
}

// Decodes one UTF-8 character at `i` into UTF-16 code units; a malformed byte stands for itself.
size_t xorCharacterAt(std::string_view text, size_t i, int& accumulator) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) {
    accumulator ^= lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  }
  bool wellFormed = length > 0 && i + length <= text.size();
  for (size_t k = 1; wellFormed && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) wellFormed = false;
    code = (code << 6) | (next & 0x3F);
  }
  if (!wellFormed) {
    accumulator ^= lead;
    return 1;
  }
  if (code >= 0x10000) {
    code -= 0x10000;
    accumulator ^= static_cast<int>(0xD800 + (code >> 10));
    accumulator ^= static_cast<int>(0xDC00 + (code & 0x3FF));
  } else {
    accumulator ^= static_cast<int>(code);
  }
  return length;
}

// Whether the text after a "*" states `sum`: its first two characters, padded with a blank when there is one.
bool statedSumMatches(std::string_view afterStar, int sum) {
  char stated[2] = {' ', ' '};
  const std::string_view digits = afterStar.substr(0, 2);
  std::copy(digits.begin(), digits.end(), stated);
  const auto expected = hexByteOf(std::string_view(stated, 2));
  return expected && *expected == sum;
}

// The general rule for one "$"-piece (what follows its "$" up to the next "$" or the line's end): trimmed,
// its checksum matching when it has a "*" (without one it is dropped when checksums are required), an
// address of five characters that is not proprietary ("P…"). The fields go to `fields`.
std::optional<SentenceView> acceptedPiece(std::string_view piece, bool requireChecksum,
                                          std::vector<std::string_view>& fields) {
  const std::string_view candidate = trimText(piece);
  std::string_view body = candidate;
  const size_t star = candidate.rfind('*');
  const bool hadChecksum = star != std::string_view::npos;
  if (hadChecksum) {
    body = candidate.substr(0, star);
    if (!statedSumMatches(candidate.substr(star + 1), NmeaParser::checksum(body))) return std::nullopt;
  } else if (requireChecksum) {
    return std::nullopt;
  }
  splitAtCommas(body, fields);
  const std::string_view address = fields.front();
  if (utf16Length(address) != 5 || address.front() == 'P') return std::nullopt;
  return SentenceView{address.substr(address.size() - 3), fields.data(), fields.size(), hadChecksum};
}

// The accepted sentences of a text, read in one pass over its bytes: each "$"-piece is summed, split at its
// commas and ended at the next "$" or line break in the same scan, so no byte is looked at twice. A piece
// holding anything but ASCII, or more fields than kept here, is read by the general rule instead, which
// gives the same sentences.
class SentenceReader {
 public:
  explicit SentenceReader(std::string_view text, bool requireChecksum = false)
      : text_(text), requireChecksum_(requireChecksum), nextLineRequires_(requireChecksum) {}

  // Whether lines after the current one drop sentences without a checksum.
  void requireChecksumsFromNextLine(bool require) { nextLineRequires_ = require; }
  // From now on a sentence whose type `wanted` refuses may be passed over unread: the caller has no use
  // for it, whatever its checksum.
  void passOverOthersThan(bool (*wanted)(std::string_view type)) { wanted_ = wanted; }
  // Bytes of the text read so far.
  size_t position() const { return position_; }
  // Whether the text's last piece lacked the checksum the log requires and was dropped: the text was cut
  // off inside it.
  bool droppedCutOffPiece() const { return droppedCutOffPiece_; }

  // The next accepted sentence; none at the end of the text. Valid until the next call.
  std::optional<SentenceView> next();

 private:
  static constexpr size_t kKeptCommas = 39;

  // The end of the piece starting at `from`: the next "$" or line break, or the text's end.
  static const char* pieceEnd(const char* from, const char* end) {
    while (from < end && *from != '$' && *from != '\n' && *from != '\r') ++from;
    return from;
  }
  static bool isAddressCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  std::string_view text_;
  size_t position_ = 0;
  bool lineEnded_ = false;
  bool requireChecksum_;
  bool nextLineRequires_;
  bool (*wanted_)(std::string_view) = nullptr;
  bool droppedCutOffPiece_ = false;
  std::array<std::string_view, kKeptCommas + 1> fields_{};
  std::vector<std::string_view> generalFields_;
};

std::optional<SentenceView> SentenceReader::next() {
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  while (position_ < text_.size()) {
    const auto* dollar = static_cast<const char*>(std::memchr(data + position_, '$', text_.size() - position_));
    if (dollar == nullptr) {
      position_ = text_.size();
      break;
    }
    if (lineEnded_) {
      requireChecksum_ = nextLineRequires_;
      lineEnded_ = false;
    }
    const char* const pieceStart = dollar + 1;
    const char* p = pieceStart;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
    const char* const bodyStart = p;

    if (wanted_ != nullptr && end - p > 5 && p[5] == ',' &&
        std::all_of(p, p + 5, [](char c) { return isAddressCharacter(c); }) &&
        (p[0] == 'P' || !wanted_(std::string_view(p + 2, 3)))) {
      p = pieceEnd(p + 6, end);
      position_ = static_cast<size_t>(p - data);
      lineEnded_ = p == end || *p != '$';
      continue;
    }

    const char* commaAt[kKeptCommas];
    size_t commas = 0;
    size_t commasBeforeStar = 0;
    const char* star = nullptr;
    unsigned sum = 0;
    unsigned sumBeforeStar = 0;
    bool plain = true;
    for (; p < end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      // Digits, letters, points and signs: every byte but a few of a sentence.
      if (c > ',' && c < 0x80) {
        sum ^= c;
        continue;
      }
      if (c == '$' || c == '\n' || c == '\r') break;
      if (c == ',') {
        if (commas < kKeptCommas) commaAt[commas] = p;
        ++commas;
      } else if (c == '*') {
        star = p;
        sumBeforeStar = sum;
        commasBeforeStar = commas;
      } else if (c >= 0x80) {
        plain = false;
      }
      sum ^= c;
    }
    position_ = static_cast<size_t>(p - data);
    lineEnded_ = p == end || *p != '$';
    // The text's last piece, without a line break or checksum after it: where checksums are required it was
    // cut off in its body or before its "*".
    const bool endsText = p == end;
    if (endsText && star == nullptr && requireChecksum_) {
      droppedCutOffPiece_ = true;
      continue;
    }
    if (!plain || commas > kKeptCommas) {
      const std::string_view piece(pieceStart, static_cast<size_t>(p - pieceStart));
      auto sentence = acceptedPiece(piece, requireChecksum_, generalFields_);
      if (!sentence) continue;
      sentence->endsText = endsText;
      return sentence;
    }

    const char* bodyEnd = p;
    while (bodyEnd > bodyStart && isAsciiSpace(bodyEnd[-1])) --bodyEnd;
    size_t bodyCommas = commas;
    if (star != nullptr) {
      const std::string_view afterStar(star + 1, static_cast<size_t>(bodyEnd - star - 1));
      if (!statedSumMatches(afterStar, static_cast<int>(sumBeforeStar))) continue;
      bodyEnd = star;
      bodyCommas = commasBeforeStar;
    } else if (requireChecksum_) {
      continue;
    }
    const char* from = bodyStart;
    for (size_t k = 0; k < bodyCommas; ++k) {
      fields_[k] = std::string_view(from, static_cast<size_t>(commaAt[k] - from));
      from = commaAt[k] + 1;
    }
    fields_[bodyCommas] = std::string_view(from, static_cast<size_t>(bodyEnd - from));
    const std::string_view address = fields_[0];
    if (address.size() != 5 || address.front() == 'P') continue;
    return SentenceView{address.substr(2), fields_.data(), bodyCommas + 1, star != nullptr, endsText};
  }
  return std::nullopt;
}

}  // namespace

std::string_view NmeaParser::Sentence::field(size_t n) const {
  return n < fields.size() ? trimText(fields[n]) : std::string_view();
}

int NmeaParser::checksum(std::string_view body) {
  int accumulator = 0;
  for (size_t i = 0; i < body.size();) i += xorCharacterAt(body, i, accumulator);
  return accumulator;
}

std::vector<NmeaParser::Sentence> NmeaParser::sentencesIn(std::string_view line, bool requireChecksum) {
  std::vector<Sentence> sentences;
  SentenceReader reader(line, requireChecksum);
  while (const auto view = reader.next()) {
    Sentence sentence;
    sentence.type = std::string(view->type);
    sentence.fields.assign(view->fields, view->fields + view->size());
    sentence.hadChecksum = view->hadChecksum;
    sentences.push_back(std::move(sentence));
  }
  return sentences;
}

std::optional<std::int64_t> NmeaParser::parseTimeOfDayMs(std::string_view text) {
  if (text.size() <= 5) return std::nullopt;
  // "hhmmss" with up to three decimals, as receivers write it: read as whole milliseconds, which is what
  // the general road below gives for it too.
  const auto digitAt = [&text](size_t i) { return isAsciiDigit(text[i]) ? text[i] - '0' : -1; };
  if (text.size() <= 10 && (text.size() == 6 || text[6] == '.') && text.size() != 7) {
    std::int64_t plain = 0;
    bool digits = true;
    for (size_t i = 0; i < text.size() && digits; ++i) {
      if (i == 6) continue;
      const int digit = digitAt(i);
      digits = digit >= 0;
      plain = plain * 10 + digit;
    }
    if (digits) {
      const std::int64_t fractionDigits = text.size() == 6 ? 0 : static_cast<std::int64_t>(text.size()) - 7;
      std::int64_t scale = 1000;
      for (std::int64_t i = 0; i < fractionDigits; ++i) scale /= 10;
      const std::int64_t hhmmss = fractionDigits == 0 ? plain : plain / (1000 / scale);
      const std::int64_t fraction = fractionDigits == 0 ? 0 : plain % (1000 / scale);
      const std::int64_t hours = hhmmss / 10'000;
      const std::int64_t minutes = hhmmss / 100 % 100;
      const std::int64_t seconds = hhmmss % 100;
      if (hours > 23 || minutes > 59 || seconds > 60) return std::nullopt;
      return hours * 3'600'000 + minutes * 60'000 + seconds * 1000 + fraction * scale;
    }
  }
  const auto hours = integerOf(text.substr(0, 2));
  const auto minutes = integerOf(text.substr(2, 2));
  const auto seconds = parseImportNumber(text.substr(4));
  if (!hours || *hours < 0 || *hours > 23) return std::nullopt;
  if (!minutes || *minutes < 0 || *minutes > 59) return std::nullopt;
  if (!seconds || *seconds < 0 || *seconds >= 61) return std::nullopt;
  return *hours * 3'600'000 + *minutes * 60'000 + *roundedToInt64(*seconds * 1000);
}

std::optional<double> NmeaParser::parseCoordinate(std::string_view value, std::string_view hemisphere,
                                                  double limitDegrees) {
  const auto number = parseImportNumber(value);
  if (!number || *number < 0) return std::nullopt;
  const double degrees = std::floor(*number / 100);
  const double minutes = *number - degrees * 100;
  if (!(minutes < 60)) return std::nullopt;
  const double result = degrees + minutes / 60;
  if (result > limitDegrees) return std::nullopt;
  if (isLetter(hemisphere, 'N') || isLetter(hemisphere, 'E')) return result;
  if (isLetter(hemisphere, 'S') || isLetter(hemisphere, 'W')) return -result;
  return std::nullopt;
}

std::optional<DateTime> NmeaParser::parseDdMmYy(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  const auto day = integerOf(text.substr(0, 2));
  const auto month = integerOf(text.substr(2, 2));
  const auto year = integerOf(text.substr(4, 2));
  if (!day || !month || !year || *year < 0) return std::nullopt;
  return validDate(*year >= 80 ? 1900 + *year : 2000 + *year, *month, *day);
}

std::optional<DateTime> NmeaParser::validDate(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  // Far beyond any receiver's calendar, and beyond what a date-time holds.
  if (year < -100'000 || year > 100'000) return std::nullopt;
  const DateTime date = DateTime::utc(year, static_cast<int>(month), static_cast<int>(day));
  if (date.month() != month || date.day() != day) return std::nullopt;
  return date;
}

ParserDetection NmeaParser::detect(const std::vector<ImportSourceFile>& files) const {
  if (files.size() != 1) return ParserDetection::no();
  int count = 0;
  SentenceReader reader(files.front().text, true);
  while (const auto sentence = reader.next()) {
    if (isRmcOrGga(sentence->type) && ++count >= 2) return {0.9, "NMEA sentences"};
  }
  if (count == 1) return {0.35, "NMEA signature"};
  if (files.front().normalizedName().ends_with(".nmea")) return {0.35, "NMEA signature"};
  return ParserDetection::no();
}

ParsedImportSession NmeaParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException::about(files, "NMEA", "");
  const ImportSourceFile& file = files.front();

  // One row per fix with a position, in the order written; a fix without one gives its row to the next.
  ParsedImportSamples samples;
  ParsedImportSample row;  // the open fix's
  Fix fix;
  bool fixOpen = false;
  // The day each fix lies on, as continuous time at its midnight: the day of the fix before it, a day on where
  // the time of day falls by more than half a day (midnight passed), and a fix's own date (RMC or ZDA) where it
  // agrees with that. A date that moves the day otherwise moves it only once the next dated fix holds the new
  // date too (a first fix stamped ahead past midnight, two captures of different days): a receiver that moves its
  // date a fix late, or a fix early, around midnight does not put that fix, and the session, a day off. A receiver
  // may move its date seconds late or early, so a date a day behind the midnight the fixes ran on through, or a
  // day ahead while they run on towards it, waits as long as they run on at their own steps: fixes that follow
  // each other a step apart lie on the days the clock counts, however long the date lags (it comes to the clock's
  // day inside the run, or the run ends in the file's end). Only a dated fix past the end of that run (a step
  // back, or one more than twice the step before it: another capture) and past the first or last seconds of
  // midnight that still holds the date confirms it.
  std::int64_t dayStartMs = 0;
  std::optional<std::int64_t> previousTimeOfDayMs;
  std::optional<std::int64_t> midnightDayMs;  // the day the clock's own midnight last began
  std::optional<std::int64_t> previousFixMs;  // the fix before, on the continuous clock
  std::optional<std::int64_t> previousStepMs;
  bool runSinceMidnight = false;  // every fix since the clock's last midnight a step after the one before it
  // A date that moved the day and awaits the next dated fix: by how much, the first row it would move, whether
  // it is a day off the clock's day (`dayMs`) across a midnight, and whether the fixes have run on a step apart
  // since it came.
  enum class NearMidnight { no, after, before };
  struct DateToConfirm {
    std::int64_t byMs = 0;
    std::size_t fromRow = 0;
    NearMidnight nearMidnight = NearMidnight::no;
    std::int64_t dayMs = 0;
    bool alongTheRun = false;
  };
  std::optional<DateToConfirm> dateToConfirm;
  bool redated = false;  // rows moved by a date confirmed after them
  // The instant of continuous time 0 (a UTC midnight), from the first date in the log, whether or not its fix
  // has a position: a receiver may send its date in a ZDA at a second with no position fix.
  std::optional<DateTime> clockOrigin;
  // Decided by the first accepted sentence: a log whose sentences carry checksums drops those without.
  std::optional<bool> checksummed;
  bool endsEarly = false;

  // Kept rows are settled as their fix closes (the course normalised, the time counted from the first kept
  // fix), so that a long log's rows are not walked again afterwards; only a log whose fixes go back in time
  // is shifted and cleared of repeated instants once read.
  std::int64_t firstMs = 0;
  std::int64_t earliestMs = 0;
  std::int64_t previousMs = 0;
  bool increasing = true;  // every kept fix later than the one before it
  const auto placeFix = [&] {
    const bool midnight = previousTimeOfDayMs && *previousTimeOfDayMs - fix.timeOfDayMs > kHalfDayMs;
    if (midnight) {
      dayStartMs += kDayMs;
      midnightDayMs = dayStartMs;
    }
    // The fix a step after the one before it, the step no more than twice the one before that: the run goes on.
    const std::optional<std::int64_t> stepMs =
        previousFixMs ? std::optional(dayStartMs + fix.timeOfDayMs - *previousFixMs) : std::nullopt;
    const bool runsOn = stepMs && *stepMs > 0 && (!previousStepMs || *stepMs <= 2 * *previousStepMs);
    if (stepMs && *stepMs > 0) previousStepMs = stepMs;
    runSinceMidnight = midnight ? runsOn : runSinceMidnight && runsOn;
    if (dateToConfirm && !runsOn) dateToConfirm->alongTheRun = false;
    const NearMidnight inTheSeconds = fix.timeOfDayMs < kMidnightDateLagMs             ? NearMidnight::after
                                      : fix.timeOfDayMs >= kDayMs - kMidnightDateLagMs ? NearMidnight::before
                                                                                        : NearMidnight::no;
    if (fix.date) {
      // The first date dates the undated fixes before it too, by the days counted up to it.
      if (!clockOrigin) clockOrigin = fix.date->plusMilliseconds(-dayStartMs);
      const std::int64_t datedDayMs = fix.date->millisecondsSinceEpoch() - clockOrigin->millisecondsSinceEpoch();
      // A date moved late or early, the fixes still running on from where it came or still within the seconds of
      // the midnight it came in, confirms nothing yet.
      const bool waits = dateToConfirm && dateToConfirm->nearMidnight != NearMidnight::no &&
                         (dateToConfirm->alongTheRun || dateToConfirm->nearMidnight == inTheSeconds) &&
                         dateToConfirm->dayMs == dayStartMs && datedDayMs == dayStartMs + dateToConfirm->byMs;
      if (!waits) {
        if (dateToConfirm && datedDayMs == dayStartMs + dateToConfirm->byMs) {
          const auto times = samples.elapsedMs();
          for (std::size_t i = dateToConfirm->fromRow; i < times.size(); ++i) times[i] += dateToConfirm->byMs;
          previousMs += dateToConfirm->fromRow < times.size() ? dateToConfirm->byMs : 0;
          redated = redated || dateToConfirm->fromRow < times.size();
          dayStartMs = datedDayMs;
        }
        dateToConfirm.reset();
      }
      if (!waits && datedDayMs != dayStartMs) {
        // A day behind the midnight the fixes ran on through (or that the clock passed seconds ago), or a day
        // ahead of the one they run on towards (or that the clock passes in seconds).
        const bool late = (runSinceMidnight || inTheSeconds == NearMidnight::after) && midnightDayMs == dayStartMs &&
                          datedDayMs == dayStartMs - kDayMs;
        const bool early = (runsOn || inTheSeconds == NearMidnight::before) && datedDayMs == dayStartMs + kDayMs;
        dateToConfirm = DateToConfirm{datedDayMs - dayStartMs, samples.size(),
                                      late ? NearMidnight::after : early ? NearMidnight::before : NearMidnight::no,
                                      dayStartMs, late ? runSinceMidnight : early && runsOn};
      }
    }
    previousTimeOfDayMs = fix.timeOfDayMs;
    previousFixMs = dayStartMs + fix.timeOfDayMs;
    return *previousFixMs;
  };
  const auto closeFix = [&] {
    const std::int64_t continuousMs = placeFix();
    if (!row.latitude) return;
    if (samples.empty()) {
      firstMs = earliestMs = continuousMs;
    } else {
      increasing = increasing && continuousMs > previousMs;
      earliestMs = std::min(earliestMs, continuousMs);
    }
    previousMs = continuousMs;
    row.elapsedMs = continuousMs - firstMs;
    if (row.heading) row.heading = normalizeHeading(*row.heading);
    samples.push_back(row);
  };

  const std::string_view text = file.content();
  // A fix takes a line at least: the line count is room enough for every row.
  samples.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  SentenceReader reader(text);
  while (const auto sentence = reader.next()) {
    if (!checksummed) {
      checksummed = sentence->hadChecksum;
      // The policy takes effect from the next line on.
      reader.requireChecksumsFromNextLine(*checksummed);
      reader.passOverOthersThan(isFixSentence);
    }
    const std::string_view type = sentence->type;
    // The text's last sentence, without its line break or checksum and short of fields, was cut off.
    if (sentence->endsText && !sentence->hadChecksum && sentence->size() < wholeFieldCount(type)) {
      endsEarly = true;
      continue;
    }
    if (type == "RMC" || type == "GGA" || type == "ZDA") {
      const auto timeOfDay = sentence->size() < 2 ? std::nullopt : parseTimeOfDayMs(sentence->field(1));
      if (!timeOfDay) continue;
      if (!fixOpen || fix.timeOfDayMs != *timeOfDay) {
        if (fixOpen) closeFix();
        file.readPast(text.data() + reader.position());
        row = ParsedImportSample{};
        fix = Fix{};
        fix.timeOfDayMs = *timeOfDay;
        fixOpen = true;
      }
      if (type == "RMC") {
        applyRmc(fix, row, *sentence);
      } else if (type == "GGA") {
        applyGga(fix, row, *sentence);
      } else {
        applyZda(fix, *sentence);
      }
    } else if (fixOpen && type == "VTG") {
      applyVtg(row, *sentence);
    } else if (fixOpen && type == "GSA") {
      applyGsa(row, *sentence);
    }
  }
  if (fixOpen) closeFix();
  if (samples.empty()) throw ImportParseException::about(files, "NMEA", "no NMEA position fixes");
  if (redated) {
    // The rows a date moved once confirmed: the order and the earliest fix are read again.
    const auto times = samples.elapsedMs();
    increasing = std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end();
    earliestMs = firstMs + *std::min_element(times.begin(), times.end());
  }

  // The session starts at the earliest fix, not the first one written: after a receiver restart or with two
  // captures joined, later lines may be earlier in time, and they are real fixes at their own instants.
  const std::int64_t originMs = earliestMs;
  if (earliestMs < firstMs) {
    for (std::int64_t& elapsedMs : samples.elapsedMs()) elapsedMs += firstMs - earliestMs;
  }
  const std::optional<DateTime> startedAt =
      clockOrigin ? std::optional<DateTime>(clockOrigin->plusMilliseconds(originMs)) : std::nullopt;

  ParsedImportSession session;
  session.source = ImportSourceApp::nmea;
  // A receiver that restarts, or two captures joined, can write an instant twice. Two fixes of one instant are
  // never blended into one sample (one run's position with the other's speed): the last one written stands.
  // The rest stay in the order written, for finishing to tell where fixes of different stretches interleave.
  std::int64_t repeated = 0;
  // Where fixes of different stretches lie among each other, judged before the repeated instants are settled:
  // a clock set back by whole fixes writes every instant of the stretch again.
  std::vector<std::int64_t> interleavedMs;
  if (!increasing) {
    const auto times = samples.elapsedMs();
    {
      std::vector<double> latitudes;
      std::vector<double> longitudes;
      latitudes.reserve(times.size());
      longitudes.reserve(times.size());
      const auto& latitudeColumn = samples.column(&ParsedImportSample::latitude);
      const auto& longitudeColumn = samples.column(&ParsedImportSample::longitude);
      for (std::size_t i = 0; i < times.size(); ++i) {
        latitudes.push_back(latitudeColumn.at(i).value_or(0));
        longitudes.push_back(longitudeColumn.at(i).value_or(0));
      }
      interleavedMs = interleavedFixTimes(times, LoggerRowPlaces{latitudes, longitudes});
    }
    std::vector<std::uint32_t> order(times.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
    std::vector<bool> overwritten(times.size(), false);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      if (times[order[k + 1]] != times[order[k]]) continue;
      overwritten[order[k]] = true;
      ++repeated;
    }
    if (repeated > 0) {
      std::vector<std::uint32_t> kept;
      kept.reserve(order.size() - static_cast<std::size_t>(repeated));
      for (std::size_t i = 0; i < times.size(); ++i) {
        if (!overwritten[i]) kept.push_back(static_cast<std::uint32_t>(i));
      }
      samples.gather(kept);
    }
  }
  if (repeated > 0) session.warnings.push_back({ImportWarningKind::repeatedFixesSkipped, repeated, {}});
  if (endsEarly || reader.droppedCutOffPiece()) {
    session.warnings.push_back({ImportWarningKind::fileEndsEarly, std::nullopt, file.name});
  }
  ImportClockFixes fixes;
  session.samples = finalizeSampleColumns(std::move(samples), &session.warnings, ImportRowOrder::satelliteTimed, &fixes);
  session.untimedClockStepsMs = std::move(fixes.untimedStepsMs);
  if (!interleavedMs.empty()) {
    for (const std::int64_t at : interleavedMs) session.untimedClockStepsMs.push_back(at - fixes.startShiftMs);
    std::sort(session.untimedClockStepsMs.begin(), session.untimedClockStepsMs.end());
    session.untimedClockStepsMs.erase(
        std::unique(session.untimedClockStepsMs.begin(), session.untimedClockStepsMs.end()),
        session.untimedClockStepsMs.end());
    const bool told = std::any_of(session.warnings.begin(), session.warnings.end(), [](const ImportWarning& warning) {
      return warning.kind == ImportWarningKind::fixesInterleaved;
    });
    if (!told) session.warnings.push_back({ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt});
  }
  session.metadata.startedAt = shiftedStart(startedAt, fixes);
  // Without a date the time of day is all the log knows of its start; the driver supplies the day.
  if (!startedAt) session.metadata.timeOfDayMs = (originMs + fixes.startShiftMs) % kDayMs;
  session.metadata.fileNames = {file.name};
  return session;
}

}  // namespace quorvane::session_import
