#include "core/features/session_import/data/parsers/nmea_parser.h"

#include <algorithm>
#include <cmath>

#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_import {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfDayMs = 43'200'000;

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
// block per field. `fields` is the caller's buffer, reused from sentence to sentence.
struct SentenceView {
  std::string_view type;
  const std::vector<std::string_view>* fields = nullptr;
  bool hadChecksum = false;

  size_t size() const { return fields->size(); }
  std::string_view field(size_t n) const { return n < fields->size() ? trimText((*fields)[n]) : std::string_view(); }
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

// One position fix being assembled from the sentences of one time of day. Each field keeps the first value
// that a sentence provides (GGA's differential flag excepted).
struct Fix {
  std::int64_t timeOfDayMs = 0;
  std::int64_t continuousMs = 0;
  std::optional<DateTime> date;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> speedKph;
  std::optional<double> heading;
  std::optional<double> altitude;
  std::optional<int> satellites;
  std::optional<int> fixType;
  std::optional<double> dilutionOfPrecision;
  std::optional<bool> differential;

  void setPosition(std::optional<double> lat, std::optional<double> lon) {
    if (latitude || !lat || !lon) return;
    latitude = lat;
    longitude = lon;
  }
};

template <typename T>
void setOnce(std::optional<T>& slot, std::optional<T> value) {
  if (!slot && value) slot = value;
}

void applyRmc(Fix& fix, const SentenceView& s) {
  if (s.field(2) != "A" || s.field(12) == "N") return;
  setOnce(fix.date, NmeaParser::parseDdMmYy(s.field(9)));
  fix.setPosition(NmeaParser::parseCoordinate(s.field(3), s.field(4), 90),
                  NmeaParser::parseCoordinate(s.field(5), s.field(6), 180));
  if (const auto knots = parseImportNumber(s.field(7))) setOnce(fix.speedKph, std::optional(*knots * kKphPerKnot));
  setOnce(fix.heading, parseImportNumber(s.field(8)));
  if (s.field(12) == "D") setOnce(fix.differential, std::optional(true));
}

void applyGga(Fix& fix, const SentenceView& s) {
  const auto quality = smallIntegerOf(s.field(6));
  if (!quality || *quality == 0) return;
  fix.setPosition(NmeaParser::parseCoordinate(s.field(2), s.field(3), 90),
                  NmeaParser::parseCoordinate(s.field(4), s.field(5), 180));
  fix.differential = *quality == 2 || *quality == 4 || *quality == 5;
  setOnce(fix.satellites, smallIntegerOf(s.field(7)));
  setOnce(fix.dilutionOfPrecision, parseImportNumber(s.field(8)));
  if (auto altitude = parseImportNumber(s.field(9))) {
    if (isLetter(s.field(10), 'F')) *altitude *= kMetresPerFoot;
    setOnce(fix.altitude, altitude);
  }
}

void applyVtg(Fix& fix, const SentenceView& s) {
  if (s.field(9) == "N") return;
  setOnce(fix.heading, parseImportNumber(s.field(1)));
  if (const auto kph = parseImportNumber(s.field(7))) {
    setOnce(fix.speedKph, kph);
  } else if (const auto knots = parseImportNumber(s.field(5))) {
    setOnce(fix.speedKph, std::optional(*knots * kKphPerKnot));
  }
}

void applyGsa(Fix& fix, const SentenceView& s) {
  const auto type = smallIntegerOf(s.field(2));
  if (type && (*type == 2 || *type == 3)) setOnce(fix.fixType, type);
  setOnce(fix.dilutionOfPrecision, parseImportNumber(s.field(16)));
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

// Calls `visit(SentenceView)` for every sentence of the line that `NmeaParser::sentencesIn` would accept.
template <typename Visit>
void forEachSentenceIn(std::string_view line, bool requireChecksum, std::vector<std::string_view>& fields,
                       Visit&& visit) {
  size_t dollar = line.find('$');
  while (dollar != std::string_view::npos) {
    const size_t next = line.find('$', dollar + 1);
    const std::string_view candidate =
        trimText(line.substr(dollar + 1, next == std::string_view::npos ? std::string_view::npos : next - dollar - 1));
    dollar = next;

    std::string_view body = candidate;
    const size_t star = candidate.rfind('*');
    const bool hadChecksum = star != std::string_view::npos;
    if (hadChecksum) {
      // The stated sum padded with blanks, or cut, to two characters.
      char stated[3] = {' ', ' ', '\0'};
      const std::string_view digits = candidate.substr(star + 1, 2);
      std::copy(digits.begin(), digits.end(), stated);
      body = candidate.substr(0, star);
      const auto expected = hexByteOf(std::string_view(stated, 2));
      if (!expected || *expected != NmeaParser::checksum(body)) continue;
    } else if (requireChecksum) {
      continue;
    }

    splitAtCommas(body, fields);
    const std::string_view address = fields.front();
    if (utf16Length(address) != 5 || address.front() == 'P') continue;
    visit(SentenceView{address.substr(address.size() - 3), &fields, hadChecksum});
  }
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
  std::vector<std::string_view> fields;
  forEachSentenceIn(line, requireChecksum, fields, [&](const SentenceView& view) {
    Sentence sentence;
    sentence.type = std::string(view.type);
    sentence.fields.assign(view.fields->begin(), view.fields->end());
    sentence.hadChecksum = view.hadChecksum;
    sentences.push_back(std::move(sentence));
  });
  return sentences;
}

std::optional<std::int64_t> NmeaParser::parseTimeOfDayMs(std::string_view text) {
  if (text.size() <= 5) return std::nullopt;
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
  std::vector<std::string_view> fields;
  for (NonBlankLines lines(files.front().text); const auto line = lines.next();) {
    forEachSentenceIn(*line, true, fields, [&](const SentenceView& sentence) {
      if (isRmcOrGga(sentence.type)) ++count;
    });
    if (count >= 2) return {0.9, "NMEA sentences"};
  }
  if (count == 1) return {0.35, "NMEA signature"};
  if (files.front().normalizedName().ends_with(".nmea")) return {0.35, "NMEA signature"};
  return ParserDetection::no();
}

ParsedImportSession NmeaParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException::about(files, "NMEA", "");
  const ImportSourceFile& file = files.front();

  std::vector<Fix> fixes;
  std::optional<Fix> current;
  std::int64_t rolloverMs = 0;
  // Decided by the first accepted sentence: a log whose sentences carry checksums drops those without.
  std::optional<bool> checksummed;

  std::vector<std::string_view> fields;
  for (NonBlankLines lines(file.text); const auto line = lines.next();) {
    const bool requireChecksum = checksummed.value_or(false);
    forEachSentenceIn(*line, requireChecksum, fields, [&](const SentenceView& sentence) {
      // The policy takes effect from the next line on.
      if (!checksummed) checksummed = sentence.hadChecksum;
      const std::string_view type = sentence.type;
      if (type == "RMC" || type == "GGA" || type == "ZDA") {
        const auto timeOfDay = sentence.size() < 2 ? std::nullopt : parseTimeOfDayMs(sentence.field(1));
        if (!timeOfDay) return;
        if (!current || current->timeOfDayMs != *timeOfDay) {
          if (current) {
            if (current->timeOfDayMs - *timeOfDay > kHalfDayMs) rolloverMs += kDayMs;
            fixes.push_back(*current);
          }
          current = Fix{};
          current->timeOfDayMs = *timeOfDay;
          current->continuousMs = rolloverMs + *timeOfDay;
        }
        if (type == "RMC") {
          applyRmc(*current, sentence);
        } else if (type == "GGA") {
          applyGga(*current, sentence);
        } else {
          applyZda(*current, sentence);
        }
      } else if (type == "VTG" || type == "GSA") {
        if (current) {
          if (type == "VTG") {
            applyVtg(*current, sentence);
          } else {
            applyGsa(*current, sentence);
          }
        }
      }
    });
  }
  if (current) fixes.push_back(*current);
  // The first date in the log dates the whole continuous clock, whether or not its fix has a position: a
  // receiver may send its date in a ZDA at a second with no position fix.
  std::optional<DateTime> clockOrigin;  // the instant of continuous time 0
  for (const Fix& fix : fixes) {
    if (fix.date) {
      clockOrigin = fix.date->plusMilliseconds(fix.timeOfDayMs - fix.continuousMs);
      break;
    }
  }
  std::erase_if(fixes, [](const Fix& fix) { return !fix.latitude || !fix.longitude; });
  if (fixes.empty()) throw ImportParseException::about(files, "NMEA", "no NMEA position fixes");

  // The session starts at the earliest fix, not the first one written: after a receiver restart or with two
  // captures joined, later lines may be earlier in time, and they are real fixes at their own instants.
  std::int64_t originMs = fixes.front().continuousMs;
  for (const Fix& fix : fixes) originMs = std::min(originMs, fix.continuousMs);
  std::vector<ParsedImportSample> samples;
  samples.reserve(fixes.size());
  for (const Fix& fix : fixes) {
    ParsedImportSample sample;
    sample.elapsedMs = fix.continuousMs - originMs;
    sample.latitude = fix.latitude;
    sample.longitude = fix.longitude;
    sample.speedKph = fix.speedKph;
    sample.altitude = fix.altitude;
    if (fix.heading) sample.heading = normalizeHeading(*fix.heading);
    sample.satellites = fix.satellites;
    sample.fixType = fix.fixType;
    sample.dilutionOfPrecision = fix.dilutionOfPrecision;
    sample.differential = fix.differential;
    samples.push_back(sample);
  }
  const std::optional<DateTime> startedAt =
      clockOrigin ? std::optional<DateTime>(clockOrigin->plusMilliseconds(originMs)) : std::nullopt;

  ParsedImportSession session;
  session.source = ImportSourceApp::nmea;
  // A receiver that restarts, or two captures joined, can write an instant twice. Two fixes of one instant are
  // never blended into one sample (one run's position with the other's speed): the last one written stands.
  const auto earlier = [](const ParsedImportSample& a, const ParsedImportSample& b) { return a.elapsedMs < b.elapsedMs; };
  if (!std::is_sorted(samples.begin(), samples.end(), earlier)) std::stable_sort(samples.begin(), samples.end(), earlier);
  std::int64_t repeated = 0;
  size_t kept = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i + 1 < samples.size() && samples[i + 1].elapsedMs == samples[i].elapsedMs) {
      ++repeated;
      continue;
    }
    if (kept != i) samples[kept] = std::move(samples[i]);
    ++kept;
  }
  samples.resize(kept);
  if (repeated > 0) session.warnings.push_back({ImportWarningKind::repeatedFixesSkipped, repeated, {}});
  session.samples = finalizeSamples(std::move(samples), &session.warnings);
  session.metadata.startedAt = startedAt;
  // Without a date the time of day is all the log knows of its start; the driver supplies the day.
  if (!startedAt) session.metadata.timeOfDayMs = originMs % kDayMs;
  session.metadata.fileNames = {file.name};
  return session;
}

}  // namespace quorvane::session_import
