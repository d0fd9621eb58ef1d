/*
 * Identifies what an export job renders and carries that identity to the host and back. The trim,
 * lap range and intro flags are not stored as fields: each query parses the source assignment key
 * afresh with a KeyReader, taking pieces in the order in which they were written. The lap range
 * marker is written by sourceAssignmentKeyMarker and read by takeLapRangeMarker, so the two must
 * change together. Ranges from laps, JSON or a key all pass through
 * SessionVideoExportLapRange::of, which enforces their order.
 */
#include "core/features/session_video/domain/session_video_export_job_metadata.h"

#include <array>
#include <cmath>

#include "core/features/session_video/domain/export_platform_map_reader.h"
#include "core/features/session_video/domain/video_json_type_error.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_video {

namespace export_job_key {

// The key is read front to back, one marker after another, the way the export request builder
// writes it: "day-optimal|", then the audio, framing and picture pieces, then "timed-laps|" or a
// lap-range marker, then "intro|", then the camera assignments.
class KeyReader {
 public:
  explicit KeyReader(std::string_view key) : rest_(key) {}

  bool take(std::string_view literal) {
    if (!rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Each render piece is optional and begins with its own word, so taking them greedily in order
  // reads exactly what a pattern of optional groups would.
  void skipRenderPieces() {
    skipHexPiece("audio-");
    if (rest_.starts_with("framing-")) {
      // The search starts behind the 8 characters of "framing-" and the piece ends at the next
      // colon, so "framing-a:intro|" leaves "intro|". Without a colon nothing is consumed.
      const auto colon = rest_.find(':', 8);
      if (colon != std::string_view::npos) rest_.remove_prefix(colon + 1);
    }
    skipHexPiece("picture-");
  }

  // "laps-<digits>-<digits>@<digits>-<digits>|"; the four digit runs, unparsed.
  std::optional<std::array<std::string_view, 4>> takeLapRangeMarker() {
    // Parsing runs on a copy, so a marker that breaks off halfway, such as "laps-3-5@1000-|",
    // leaves the reader where it was.
    auto probe = rest_;
    if (!probe.starts_with("laps-")) return std::nullopt;
    probe.remove_prefix(5);
    std::array<std::string_view, 4> numbers;
    constexpr std::array<char, 4> ends{'-', '@', '-', '|'};
    for (size_t i = 0; i < numbers.size(); ++i) {
      size_t digits = 0;
      while (digits < probe.size() && probe[digits] >= '0' && probe[digits] <= '9') ++digits;
      // The length test must come before the index, as the digits may run to the end of the key.
      // An empty run is refused too, so a minus sign cannot pass as part of a number.
      if (digits == 0 || digits == probe.size() || probe[digits] != ends[i]) return std::nullopt;
      numbers[i] = probe.substr(0, digits);
      probe.remove_prefix(digits + 1);
    }
    rest_ = probe;
    return numbers;
  }

 private:
  void skipHexPiece(std::string_view word) {
    constexpr size_t kDigestLength = 64;
    // The size covers the word, the 64 digits and the closing colon, which keeps the index after
    // the loop in bounds. A piece that fails any test stays unread, and the next marker is then
    // looked for at its start.
    if (!rest_.starts_with(word) || rest_.size() < word.size() + kDigestLength + 1) return;
    const auto digest = rest_.substr(word.size(), kDigestLength);
    for (char c : digest) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return;
    }
    if (rest_[word.size() + kDigestLength] != ':') return;
    rest_.remove_prefix(word.size() + kDigestLength + 1);
  }

  // The unread tail of the caller's key. It is only a view, so the key must outlive the reader. It
  // advances only past a piece that matched, which lets callers try optional markers one after
  // another.
  std::string_view rest_;
};

constexpr std::string_view kDayOptimal = "day-optimal|";
constexpr std::string_view kTimedLaps = "timed-laps|";
constexpr std::string_view kIntro = "intro|";

}  // namespace export_job_key

std::string_view nameOf(SessionVideoExportTargetType type) {
  switch (type) {
    case SessionVideoExportTargetType::wholeVideo: return "wholeVideo";
    case SessionVideoExportTargetType::lap: return "lap";
    case SessionVideoExportTargetType::optimalLap: return "optimalLap";
  }
  return "wholeVideo";
}

std::string_view nameOf(SessionVideoExportDestination destination) {
  return destination == SessionVideoExportDestination::photos ? "photos" : "file";
}

std::optional<SessionVideoExportLapRange> SessionVideoExportLapRange::of(std::int64_t first, std::int64_t last,
                                                                         std::int64_t startMs, std::int64_t endMs) {
  // Equal numbers are refused as well: laps 3 to 3 are a single lap, not a range.
  if (first >= last || startMs >= endMs) return std::nullopt;
  return SessionVideoExportLapRange{first, last, startMs, endMs};
}

std::optional<SessionVideoExportLapRange> SessionVideoExportLapRange::spanning(
    const std::vector<SessionLapSummary>& laps) {
  const SessionLapSummary* earliest = nullptr;
  const SessionLapSummary* latest = nullptr;
  for (const SessionLapSummary& lap : laps) {
    // One bad lap voids the whole selection instead of being left out, unlike in candidates.
    if (lap.endedAtMs <= lap.startedAtMs) return std::nullopt;
    // The strict comparisons here and below keep the first lap in the list on a tie.
    if (!earliest || lap.startedAtMs < earliest->startedAtMs) earliest = &lap;
    if (!latest || lap.endedAtMs > latest->endedAtMs) latest = &lap;
  }
  // Has to stand before the next line: for an empty list both pointers are still null.
  if (laps.size() < 2) return std::nullopt;
  // The numbers come from the laps that set the bounds, not from the lowest and highest number. If
  // lap 5 runs 0-1000 and lap 3 runs 1000-2000, the result is of(5, 3, 0, 2000), which is none.
  return of(earliest->number, latest->number, earliest->startedAtMs, latest->endedAtMs);
}

std::vector<SessionLapSummary> SessionVideoExportLapRange::candidates(const std::vector<SessionLapSummary>& laps) {
  std::vector<SessionLapSummary> result;
  for (const SessionLapSummary& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.startedAtMs < lap.endedAtMs) result.push_back(lap);
  }
  return result;
}

Json SessionVideoExportLapRange::toJson() const {
  Json json = Json::object();
  json["firstLapNumber"] = firstLapNumber;
  json["lastLapNumber"] = lastLapNumber;
  json["startedAtMs"] = startedAtMs;
  json["endedAtMs"] = endedAtMs;
  return json;
}

std::optional<SessionVideoExportLapRange> SessionVideoExportLapRange::fromJson(const Json& json) {
  std::array<std::optional<std::int64_t>, 4> values;
  constexpr std::array<const char*, 4> kKeys{"firstLapNumber", "lastLapNumber", "startedAtMs", "endedAtMs"};
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const std::optional<double> number = videoJsonNumber(json, kKeys[i]);
    // Beyond 64 bits (or not finite) the number cannot be a lap or a time.
    if (number && std::isfinite(*number) && *number < 9223372036854775808.0 && *number >= -9223372036854775808.0) {
      const Json* member = jsonMember(json, kKeys[i]);
      // Integers are read directly because the double may have rounded them; the cast handles
      // fractions and relies on the range test above.
      values[i] = member->is_number_integer() ? member->get<std::int64_t>() : static_cast<std::int64_t>(*number);
    }
  }
  // Checked only after all four reads, so a non-number under a later key still throws when an
  // earlier key is missing.
  for (const auto& value : values) {
    if (!value) return std::nullopt;
  }
  return of(*values[0], *values[1], *values[2], *values[3]);
}

std::string SessionVideoExportLapRange::sourceAssignmentKeyMarker() const {
  return "laps-" + std::to_string(firstLapNumber) + "-" + std::to_string(lastLapNumber) + "@" +
         std::to_string(startedAtMs) + "-" + std::to_string(endedAtMs) + "|";
}

bool SessionVideoExportJobMetadata::isDayOptimal() const {
  return sourceAssignmentKey && sourceAssignmentKey->starts_with(export_job_key::kDayOptimal);
}

bool SessionVideoExportJobMetadata::startsWithIntroTitle() const {
  if (!sourceAssignmentKey) return false;
  export_job_key::KeyReader reader(*sourceAssignmentKey);
  // The results of these optional steps are ignored on purpose, but each must run in key order, as
  // a marker is recognised only at the front. "day-optimal|laps-3-5@1000-9000|intro|bg:" loses its
  // first two pieces and then yields true.
  reader.take(export_job_key::kDayOptimal);
  reader.skipRenderPieces();
  if (!reader.take(export_job_key::kTimedLaps)) reader.takeLapRangeMarker();
  return reader.take(export_job_key::kIntro);
}

bool SessionVideoExportJobMetadata::isTimedLapsOnly() const {
  // The target is tested first, so a marker in the key of a lap or optimal-lap job does not count
  // as a trim.
  if (targetType != SessionVideoExportTargetType::wholeVideo || !sourceAssignmentKey) return false;
  export_job_key::KeyReader reader(*sourceAssignmentKey);
  reader.skipRenderPieces();
  // "day-optimal|" is not skipped here, so a key that begins with it yields false.
  return reader.take(export_job_key::kTimedLaps);
}

std::optional<SessionVideoExportLapRange> SessionVideoExportJobMetadata::lapRange() const {
  if (targetType != SessionVideoExportTargetType::wholeVideo || !sourceAssignmentKey) return std::nullopt;
  export_job_key::KeyReader reader(*sourceAssignmentKey);
  reader.skipRenderPieces();
  const auto numbers = reader.takeLapRangeMarker();
  if (!numbers) return std::nullopt;
  std::array<std::int64_t, 4> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    const auto value = parseDecimalInteger((*numbers)[i]);
    if (!value) return std::nullopt;  // too large for 64 bits
    values[i] = *value;
  }
  // The marker's syntax says nothing about order, so "laps-5-3@1000-9000|" parses and is turned
  // down here.
  return SessionVideoExportLapRange::of(values[0], values[1], values[2], values[3]);
}

bool SessionVideoExportJobMetadata::rendersSameScopeAs(const SessionVideoExportJobMetadata& other) const {
  // The optional values compare equal when both are none, so two plain whole-video jobs of one
  // session match. Track name and start time are left out of the comparison.
  return sessionId == other.sessionId && targetType == other.targetType && lapNumber == other.lapNumber &&
         isTimedLapsOnly() == other.isTimedLapsOnly() && lapRange() == other.lapRange() &&
         startsWithIntroTitle() == other.startsWithIntroTitle();
}

channels::ChannelMap SessionVideoExportJobMetadata::toPlatformMap() const {
  channels::ChannelMap map;
  map.appendNew("sessionId", sessionId);
  map.appendNew("sessionTrackName", sessionTrackName);
  map.appendNew("sessionStartedAtMillis", sessionStartedAt ? channels::ChannelValue(sessionStartedAt->millisecondsSinceEpoch())
                                                           : channels::ChannelValue());
  map.appendNew("targetType", nameOf(targetType));
  map.appendNew("lapNumber", channels::valueOrNull(lapNumber));
  // Left out rather than sent as null, unlike the lap number and start time.
  if (sourceAssignmentKey) map.appendNew("sourceAssignmentKey", *sourceAssignmentKey);
  return map;
}

SessionVideoExportJobMetadata SessionVideoExportJobMetadata::fromPlatformMap(const channels::ChannelMap& map) {
  SessionVideoExportJobMetadata metadata;
  metadata.sessionId = export_map::string(map, "sessionId").value_or("");
  metadata.sessionTrackName = export_map::string(map, "sessionTrackName").value_or("");
  metadata.sessionStartedAt = export_map::utcFromMillis(map, "sessionStartedAtMillis");
  const std::optional<std::string> type = export_map::string(map, "targetType");
  // An absent type equals neither name, so it keeps the wholeVideo default just as an unknown one
  // does.
  if (type == "lap") {
    metadata.targetType = SessionVideoExportTargetType::lap;
  } else if (type == "optimalLap") {
    metadata.targetType = SessionVideoExportTargetType::optimalLap;
  }
  metadata.lapNumber = export_map::integer(map, "lapNumber");
  metadata.sourceAssignmentKey = export_map::string(map, "sourceAssignmentKey");
  return metadata;
}

}  // namespace quorvane::session_video
