#include "core/features/session_import/data/parsers/gpx_parser.h"

#include <algorithm>
#include <array>

#include "core/features/session_import/data/parsers/parser_support.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"
#include "core/platform/async/chunk_threads.h"
#include "core/platform/text/number_text.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

namespace {

constexpr std::string_view kOpenTrackPoint = "<trkpt";
constexpr std::string_view kCloseTrackPoint = "</trkpt>";

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '_';
}

bool isNumberChar(char c) { return isAsciiDigit(c) || c == '-' || c == '.' || c == 'e' || c == 'E'; }


// Matches `name>` at `i`, optionally preceded by one `prefix:`; returns the position after ">".
std::optional<size_t> tagNameAt(std::string_view text, size_t i, std::string_view name, bool anyPrefix) {
  auto nameAt = [&](size_t at) -> std::optional<size_t> {
    if (text.substr(at).starts_with(name) && at + name.size() < text.size() && text[at + name.size()] == '>') {
      return at + name.size() + 1;
    }
    return std::nullopt;
  };
  if (anyPrefix) {
    size_t end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    if (end > i && end < text.size() && text[end] == ':') {
      if (auto after = nameAt(end + 1)) return after;
    }
  }
  return nameAt(i);
}

// The element whose opening "<" is at `open`, when its content is a value of the given kind.
std::optional<std::string_view> childAt(std::string_view text, size_t open, std::string_view name,
                                        GpxParser::ChildValue kind, bool anyPrefix) {
  const auto contentStart = tagNameAt(text, open + 1, name, anyPrefix);
  if (!contentStart) return std::nullopt;
  size_t valueStart = skipSpaces(text, *contentStart);
  size_t valueEnd = valueStart;
  size_t closeAt = 0;
  if (kind == GpxParser::ChildValue::text) {
    closeAt = text.find('<', *contentStart);
    if (closeAt == std::string_view::npos || closeAt == *contentStart) return std::nullopt;
    valueEnd = closeAt;
    while (valueEnd > valueStart && isAsciiSpace(text[valueEnd - 1])) --valueEnd;
    // Content of blanks only: the value is its last blank, as a pattern match would give it.
    if (valueEnd == valueStart) valueStart = closeAt - 1, valueEnd = closeAt;
  } else {
    while (valueEnd < text.size() &&
           (kind == GpxParser::ChildValue::digits ? isAsciiDigit(text[valueEnd]) : isNumberChar(text[valueEnd]))) {
      ++valueEnd;
    }
    if (valueEnd == valueStart) return std::nullopt;
    closeAt = skipSpaces(text, valueEnd);
  }
  if (!text.substr(closeAt).starts_with("</")) return std::nullopt;
  if (!tagNameAt(text, closeAt + 2, name, anyPrefix)) return std::nullopt;
  return text.substr(valueStart, valueEnd - valueStart);
}

std::optional<double> numberOf(std::optional<std::string_view> text) {
  return text ? parseImportNumber(*text) : std::nullopt;
}

// ISO 8601; a time without zone is this computer's local time.
std::optional<DateTime> instantOf(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto parsed = DateTime::parse(*text);
  if (!parsed) return std::nullopt;
  return parsed->isUtc() ? *parsed : parsed->toUtc();
}

// Whole milliseconds between two instants in microseconds, cut towards zero; wide enough for any two
// parsed dates.
std::int64_t millisecondsBetween(std::int64_t fromMicros, std::int64_t toMicros) {
  const __int128 micros = static_cast<__int128>(toMicros) - fromMicros;
  return static_cast<std::int64_t>(micros / 1000);
}

// Room for the rows: every track point opens with this tag (a few more may be other elements). Found by its
// "k", which a track's numbers and most of its tags lack, where looking at every "<" stops at each tag.
size_t trackPointTagCount(std::string_view text) {
  constexpr size_t kLetterAt = 3;  // "<tr" before it
  static_assert(kOpenTrackPoint[kLetterAt] == 'k');
  size_t count = 0;
  for (size_t at = text.find('k', kLetterAt); at != std::string_view::npos; at = text.find('k', at + 1)) {
    if (text.compare(at - kLetterAt, kOpenTrackPoint.size(), kOpenTrackPoint) == 0) ++count;
  }
  return count;
}

// Whether a "<trkpt" opening tag begins at `at`; "<trkptx" is another element.
bool isTrackPointOpeningAt(std::string_view text, size_t at) {
  const size_t afterName = at + kOpenTrackPoint.size();
  return afterName < text.size() && text.compare(at, kOpenTrackPoint.size(), kOpenTrackPoint) == 0 &&
         !isWordChar(text[afterName]);
}

// Whether the "<" at `at` may open markup that holds text: "<!" or "<?". One look at one byte, for the walks
// that meet every tag.
bool mayOpenTextMarkup(std::string_view text, size_t at) {
  return at + 1 < text.size() && (text[at + 1] == '!' || text[at + 1] == '?');
}

// Where the markup opening with the "<" at `at` ends, when it holds text rather than elements: a comment, a
// CDATA section or a processing instruction, up to and with its closing ("-->", "]]>", "?>"); one left open
// runs to the end of the text. None for any other "<".
std::optional<size_t> afterTextMarkupAt(std::string_view text, size_t at) {
  if (!mayOpenTextMarkup(text, at)) return std::nullopt;
  std::string_view close;
  size_t contentStart = 0;
  if (text[at + 1] == '?') {
    close = "?>";
    contentStart = at + 2;
  } else if (text[at + 1] == '!' && text.compare(at, 4, "<!--") == 0) {
    close = "-->";
    contentStart = at + 4;
  } else if (text[at + 1] == '!' && text.compare(at, 9, "<![CDATA[") == 0) {
    close = "]]>";
    contentStart = at + 9;
  } else {
    return std::nullopt;
  }
  const size_t closeAt = text.find(close, contentStart);
  return closeAt == std::string_view::npos ? text.size() : closeAt + close.size();
}

// Where a "<trkpt" opening tag begins at or after `from`, outside comments, CDATA sections and processing
// instructions that open at or after it.
size_t nextTrackPointOpening(std::string_view text, size_t from) {
  for (size_t at = text.find('<', from); at != std::string_view::npos;) {
    if (isTrackPointOpeningAt(text, at)) return at;
    const auto after = mayOpenTextMarkup(text, at) ? afterTextMarkupAt(text, at) : std::nullopt;
    at = text.find('<', after ? *after : at + 1);
  }
  return std::string_view::npos;
}

// Calls `visit(element, bytesRead)` for every track point element whose opening tag begins in [from, until),
// in text order (see trackPointElements), and answers where the walk stopped: the first point opening at or
// after `until`, or npos. Each point is read from the whole text whatever the stretch, so walks over
// stretches that meet at point openings visit the very points one walk over the text does, so long as each
// stretch begins at an opening outside comments, CDATA and processing instructions: one that does not is the
// one where the walk over the stretch before it did not stop.
template <typename Visit>
size_t forEachTrackPoint(std::string_view text, size_t from, size_t until, Visit&& visit) {
  const auto nextOpening = [text](size_t at) { return nextTrackPointOpening(text, at); };

  size_t open = nextOpening(from);
  while (open != std::string_view::npos && open < until) {
    const size_t afterName = open + kOpenTrackPoint.size();
    // The tag ends at the first ">" outside a quoted value. A "<" cannot stand in a value, so one ends a
    // broken tag too, rather than letting an unbalanced quote swallow the points after it.
    size_t tagEnd = afterName;
    char quote = 0;
    while (tagEnd < text.size() && text[tagEnd] != '<' && (quote != 0 || text[tagEnd] != '>')) {
      if (quote == 0 && (text[tagEnd] == '"' || text[tagEnd] == '\'')) {
        quote = text[tagEnd];
      } else if (text[tagEnd] == quote) {
        quote = 0;
      }
      ++tagEnd;
    }
    const bool closedTag = tagEnd < text.size() && text[tagEnd] == '>';
    if (closedTag && text[tagEnd - 1] == '/') {
      // "<trkpt …/>": the attributes and nothing else.
      visit(GpxParser::Element{text.substr(afterName, tagEnd - 1 - afterName), {}}, tagEnd);
      open = nextOpening(tagEnd + 1);
      continue;
    }
    const size_t bodyStart = closedTag ? tagEnd + 1 : tagEnd;
    // The body ends at the point's closing tag; a point left open ends where the next one begins (or with the
    // text), so that it never takes another point's children. One walk over the body's tags finds whichever
    // comes first, which also keeps a file without closing tags linear.
    size_t bodyEnd = text.size();
    size_t next = std::string_view::npos;
    for (size_t at = text.find('<', bodyStart); at != std::string_view::npos; at = text.find('<', at + 1)) {
      if (text.compare(at, kCloseTrackPoint.size(), kCloseTrackPoint) == 0) {
        bodyEnd = at;
        next = nextOpening(at + kCloseTrackPoint.size());
        break;
      }
      if (isTrackPointOpeningAt(text, at)) {
        bodyEnd = next = at;
        break;
      }
      if (mayOpenTextMarkup(text, at)) {
        // Its text is the body's: no closing tag or point in it.
        if (const auto after = afterTextMarkupAt(text, at)) at = *after - 1;
      }
    }
    visit(GpxParser::Element{text.substr(afterName, tagEnd - afterName), text.substr(bodyStart, bodyEnd - bodyStart)},
          bodyEnd);
    open = next;
  }
  return open;
}

// What a track point gives beside its row's readings.
struct PointExtras {
  std::optional<DateTime> time;
  std::optional<double> heartRate;
};

// The point's readings into `row` (its elapsed time left alone); none when it has no readable position.
std::optional<PointExtras> readTrackPoint(const GpxParser::Element& element, ParsedImportSample& row) {
  const auto lat = GpxParser::numberAttribute(element.attributes, "lat");
  const auto lon = GpxParser::numberAttribute(element.attributes, "lon");
  if (!lat || !lon) return std::nullopt;
  const GpxParser::PointChildren children = GpxParser::pointChildren(element.body);
  row.latitude = *lat;
  row.longitude = *lon;
  if (const auto speed = numberOf(children.speed)) row.speedKph = *speed * kKphPerMetrePerSecond;
  row.altitude = numberOf(children.ele);
  if (children.sat) {
    const auto value = parseDecimalInteger(*children.sat);
    if (value && *value <= INT32_MAX) row.satellites = static_cast<int>(*value);
  }
  row.dilutionOfPrecision = numberOf(children.hdop);
  if (children.fix) {
    const std::string kind = lowerCaseText(*children.fix);
    if (kind == "2d") {
      row.fixType = 2;
    } else if (kind == "3d" || kind == "dgps" || kind == "pps") {
      row.fixType = 3;
    }
    row.differential = kind == "dgps" || kind == "pps";
  }
  return PointExtras{instantOf(children.time), numberOf(children.hr)};
}

// What a walk over a stretch of the points reads: one row per point with a position, its elapsed time
// holding the point's instant in microseconds until the earliest is known (`timed` says which rows have
// one).
struct TrackPointRun {
  ParsedImportSamples samples;
  std::vector<bool> timed;
  std::vector<std::pair<size_t, double>> heartRateRows;  // row, reading
  std::optional<DateTime> earliest;
  std::int64_t untimed = 0;
  std::int64_t skipped = 0;
  size_t stoppedAt = std::string_view::npos;  // see forEachTrackPoint
};

// Pages of a stretch a walker has passed go back in steps of this size.
constexpr size_t kStretchReleaseBytes = 4u << 20;

TrackPointRun readTrackPointRun(const ImportSourceFile& file, std::string_view text, size_t from, size_t until) {
  TrackPointRun run;
  if (from < until) run.samples.reserve(trackPointTagCount(text.substr(from, until - from)));
  // The first stretch hands its pages back as one walk over the file would; the others their own range.
  size_t released = from;
  ParsedImportSample row;
  run.stoppedAt = forEachTrackPoint(text, from, until, [&](const GpxParser::Element& element, size_t bytesRead) {
    if (from == 0) {
      file.readPast(text.data() + bytesRead);
    } else if (bytesRead >= released + kStretchReleaseBytes) {
      file.readBetween(text.data() + released, text.data() + bytesRead);
      released = bytesRead;
    }
    row = ParsedImportSample{};
    const auto extras = readTrackPoint(element, row);
    if (!extras) {
      ++run.skipped;
      return;
    }
    if (extras->heartRate) run.heartRateRows.emplace_back(run.samples.size(), *extras->heartRate);
    run.timed.push_back(extras->time.has_value());
    if (!extras->time) {
      ++run.untimed;
      run.samples.push_back(row);
      return;
    }
    row.elapsedMs = extras->time->microsecondsSinceEpoch();
    if (!run.earliest || row.elapsedMs < run.earliest->microsecondsSinceEpoch()) run.earliest = extras->time;
    run.samples.push_back(row);
  });
  return run;
}

// The runs of consecutive stretches as one run over all of them: the earliest time is the first of the
// earliest, as one walk keeps it.
TrackPointRun joinedRuns(std::vector<TrackPointRun> runs) {
  if (runs.size() == 1) return std::move(runs.front());
  TrackPointRun joined;
  size_t rows = 0;
  for (const auto& run : runs) rows += run.samples.size();
  joined.samples.reserve(rows);
  joined.timed.reserve(rows);
  for (auto& run : runs) {
    const size_t offset = joined.samples.size();
    joined.samples.append(run.samples);
    run.samples.clear();
    joined.timed.insert(joined.timed.end(), run.timed.begin(), run.timed.end());
    for (const auto& [row, reading] : run.heartRateRows) joined.heartRateRows.emplace_back(offset + row, reading);
    if (run.earliest && (!joined.earliest || run.earliest->microsecondsSinceEpoch() <
                                                 joined.earliest->microsecondsSinceEpoch())) {
      joined.earliest = run.earliest;
    }
    joined.untimed += run.untimed;
    joined.skipped += run.skipped;
  }
  return joined;
}

// A few stretches per core, so that a core slower than the others (a busy neighbour) leaves its last ones to
// them; a megabyte or more each, below which a stretch costs more than it saves.
constexpr size_t kStretchesPerCore = 4;
constexpr size_t kSmallestStretchBytes = 1u << 20;

std::vector<size_t> evenCuts(std::string_view text) {
  const size_t cores = static_cast<size_t>(availableCores());
  const size_t stretches = cores < 2 ? 1
                                     : std::min(cores * kStretchesPerCore,
                                                std::max<size_t>(1, text.size() / kSmallestStretchBytes));
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stretches; ++i) cuts.push_back(text.size() / stretches * i);
  return cuts;
}

// Where each stretch begins: 0, then each cut moved on to the point opening at or after it, those that fall
// on the same point or past the last one dropped. A cut inside a comment, CDATA or a processing instruction is
// moved to an opening inside it or past it: the walk over the stretch before tells (see parse).
std::vector<size_t> stretchStarts(std::string_view text, std::vector<size_t> cuts) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<size_t> starts{0};
  for (const size_t cut : cuts) {
    if (cut >= text.size()) break;
    const size_t open = nextTrackPointOpening(text, cut);
    if (open == std::string_view::npos) break;
    if (open > starts.back()) starts.push_back(open);
  }
  return starts;
}

}  // namespace

std::vector<GpxParser::Element> GpxParser::trackPointElements(std::string_view text) {
  std::vector<Element> elements;
  forEachTrackPoint(text, 0, text.size(), [&elements](const Element& element, size_t) { elements.push_back(element); });
  return elements;
}

std::optional<double> GpxParser::numberAttribute(std::string_view attributes, std::string_view name) {
  for (size_t at = attributes.find(name); at != std::string_view::npos; at = attributes.find(name, at + 1)) {
    size_t i = skipSpaces(attributes, at + name.size());
    if (i >= attributes.size() || attributes[i] != '=') continue;
    i = skipSpaces(attributes, i + 1);
    if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) continue;
    const size_t valueStart = ++i;
    while (i < attributes.size() && (isAsciiDigit(attributes[i]) || attributes[i] == '-' || attributes[i] == '.')) ++i;
    if (i == valueStart || i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) continue;
    return parseImportNumber(attributes.substr(valueStart, i - valueStart));
  }
  return std::nullopt;
}

std::optional<std::string_view> GpxParser::childValue(std::string_view text, std::string_view name, ChildValue kind,
                                                      bool anyPrefix) {
  for (size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
    if (auto value = childAt(text, open, name, kind, anyPrefix)) return value;
    if (mayOpenTextMarkup(text, open)) {
      if (const auto after = afterTextMarkupAt(text, open)) open = *after - 1;
    }
  }
  return std::nullopt;
}

GpxParser::PointChildren GpxParser::pointChildren(std::string_view body) {
  PointChildren children;
  struct Wanted {
    std::string_view name;
    ChildValue kind;
    bool anyPrefix;
    std::optional<std::string_view>* value;
  };
  std::array<Wanted, 7> wanted{{{"time", ChildValue::text, false, &children.time},
                                {"speed", ChildValue::number, true, &children.speed},
                                {"ele", ChildValue::number, false, &children.ele},
                                {"sat", ChildValue::digits, false, &children.sat},
                                {"hdop", ChildValue::number, false, &children.hdop},
                                {"fix", ChildValue::text, false, &children.fix},
                                {"hr", ChildValue::number, true, &children.hr}}};
  size_t missing = wanted.size();
  for (size_t open = body.find('<'); open != std::string_view::npos && missing > 0 && open + 1 < body.size();
       open = body.find('<', open + 1)) {
    // A name starts right after the "<" or after one "prefix:"; only names starting with one of those two
    // characters can match here.
    const char first = body[open + 1];
    if (!isWordChar(first)) {
      if (first == '!' || first == '?') {
        if (const auto after = afterTextMarkupAt(body, open)) open = *after - 1;
      }
      continue;
    }
    size_t wordEnd = open + 2;
    while (wordEnd < body.size() && isWordChar(body[wordEnd])) ++wordEnd;
    const char afterPrefix = wordEnd + 1 < body.size() && body[wordEnd] == ':' ? body[wordEnd + 1] : '\0';
    for (Wanted& child : wanted) {
      if (*child.value) continue;
      if (first != child.name.front() && !(child.anyPrefix && afterPrefix == child.name.front())) continue;
      if ((*child.value = childAt(body, open, child.name, child.kind, child.anyPrefix))) --missing;
    }
  }
  return children;
}

ParserDetection GpxParser::detect(const std::vector<ImportSourceFile>& files) const {
  if (files.size() != 1) return ParserDetection::no();
  const std::string_view text = files.front().text;
  if (text.find("<gpx") != std::string_view::npos) {
    if (text.find("<trkpt") != std::string_view::npos) return {0.9, "GPX track"};
    return {0.35, "GPX signature"};
  }
  if (files.front().normalizedName().ends_with(".gpx")) return {0.35, "GPX signature"};
  return ParserDetection::no();
}

ParsedImportSession GpxParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException::about(files, "GPX", "");
  const ImportSourceFile& file = files.front();

  const std::string_view text = file.content();
  const std::vector<size_t> starts = stretchStarts(text, cuts_ ? cuts_(text) : evenCuts(text));
  const size_t threads = static_cast<size_t>(availableCores());
  const auto stretchEnd = [&](size_t index) { return index + 1 < starts.size() ? starts[index + 1] : text.size(); };
  std::vector<TrackPointRun> runs = runChunksOnThreads<TrackPointRun>(starts.size(), threads, [&](size_t index) {
    return readTrackPointRun(file, text, starts[index], stretchEnd(index));
  });
  // A stretch the walk before it did not stop at the start of began inside markup that holds no points (a
  // comment or CDATA over the cut): it is read again from where that walk stopped, which is where one walk
  // over the text goes on.
  for (size_t i = 1; i < runs.size(); ++i) {
    const size_t stoppedAt = runs[i - 1].stoppedAt;
    if (stoppedAt == starts[i]) continue;
    runs[i] = readTrackPointRun(file, text, std::min(stoppedAt, text.size()), stretchEnd(i));
  }
  TrackPointRun joined = joinedRuns(std::move(runs));
  ParsedImportSamples& samples = joined.samples;
  const std::vector<bool>& timed = joined.timed;
  const std::vector<std::pair<size_t, double>>& heartRateRows = joined.heartRateRows;
  const std::optional<DateTime>& earliest = joined.earliest;
  const std::int64_t untimed = joined.untimed;
  const std::int64_t skipped = joined.skipped;
  if (samples.empty()) throw ImportParseException::about(files, "GPX", "no GPX track points");

  ParsedImportSession session;
  session.source = ImportSourceApp::gpx;
  // Timed points are counted from the first one; finishing places each by its own time (the satellites') and
  // counts them from the earliest, so tracks, segments and recordings come out right in any order. A point
  // without a time has no place among them and is left out; only a file with no time at all is laid out at 10 Hz.
  std::optional<std::int64_t> firstMicros;
  for (size_t i = 0; earliest && !firstMicros && i < timed.size(); ++i) {
    if (timed[i]) firstMicros = samples.elapsedMs()[i];
  }
  if (firstMicros) session.metadata.startedAt = DateTime::fromEpochMicroseconds(*firstMicros, true);
  if (!earliest) {
    session.warnings.push_back({ImportWarningKind::gpxTimingApproximate, {}, {}});
  } else if (untimed > 0) {
    session.warnings.push_back({ImportWarningKind::untimedPointsSkipped, untimed, {}});
  }
  if (skipped > 0) session.warnings.push_back({ImportWarningKind::trackPointsSkipped, skipped, {}});

  // Elapsed times in one walk over the rows, the untimed ones left out as it goes.
  std::vector<std::int64_t> heartRateTimes;
  std::vector<double> heartRates;
  std::vector<std::uint32_t> heartRateSamples;  // the row of each reading among the rows finishing is given
  heartRateTimes.reserve(heartRateRows.size());
  heartRates.reserve(heartRateRows.size());
  heartRateSamples.reserve(heartRateRows.size());
  auto heartRate = heartRateRows.begin();
  const std::int64_t originMicros = firstMicros.value_or(0);
  const auto times = samples.elapsedMs();
  const bool leavingOut = earliest && untimed > 0;
  std::vector<std::uint32_t> kept;
  if (leavingOut) kept.reserve(times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    const bool hasHeartRate = heartRate != heartRateRows.end() && heartRate->first == i;
    if (earliest && !timed[i]) {
      if (hasHeartRate) ++heartRate;
      continue;
    }
    std::int64_t& elapsedMs = times[i];
    elapsedMs = earliest ? millisecondsBetween(originMicros, elapsedMs)
                         : static_cast<std::int64_t>(i) * kDefaultSampleIntervalMs;
    if (hasHeartRate) {
      heartRateTimes.push_back(elapsedMs);
      heartRates.push_back(heartRate->second);
      heartRateSamples.push_back(static_cast<std::uint32_t>(leavingOut ? kept.size() : i));
      ++heartRate;
    }
    if (leavingOut) kept.push_back(static_cast<std::uint32_t>(i));
  }
  if (leavingOut) samples.gather(kept);
  ImportClockFixes fixes;
  session.samples = finalizeSampleColumns(std::move(samples), &session.warnings, ImportRowOrder::satelliteTimed, &fixes);
  session.untimedClockStepsMs = fixes.untimedStepsMs;
  session.metadata.startedAt = shiftedStart(session.metadata.startedAt, fixes);
  if (!fixes.rowTimes.empty()) {
    std::size_t keptReadings = 0;
    for (std::size_t k = 0; k < heartRateTimes.size(); ++k) {
      if (const auto time = fixedRowTime(fixes, heartRateSamples[k], heartRateTimes[k])) {
        heartRateTimes[keptReadings] = *time;
        heartRates[keptReadings] = heartRates[k];
        ++keptReadings;
      }
    }
    heartRateTimes.resize(keptReadings);
    heartRates.resize(keptReadings);
  }

  if (const auto name = childValue(text, "name", ChildValue::text)) {
    const std::string_view trimmed = trimText(*name);
    if (!trimmed.empty()) session.metadata.trackName = std::string(trimmed);
  }
  session.metadata.fileNames = {file.name};
  if (!heartRates.empty()) {
    session.extraChannels.push_back(
        ParsedImportExtraChannel::timeOrdered("hr", std::move(heartRateTimes), "bpm", std::move(heartRates)));
  }
  return session;
}

}  // namespace quorvane::session_import
