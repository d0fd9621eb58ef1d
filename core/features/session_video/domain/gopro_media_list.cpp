/*
 * Turns a camera's media listing and its per-file info answers into import records, then shifts
 * times still on the camera's clock to UTC. Reading is tolerant: a field is sought under several
 * keys, and one that cannot be read stays empty without costing the file its place. The final
 * conversion needs each file in its listed and its enriched form, because it learns the offset by
 * comparing listed with info creation times and applies it to times that came from the list.
 */
#include "core/features/session_video/domain/gopro_media_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/gopro_http_api.h"

namespace quorvane::session_video {

namespace {

const Json* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found != object.end() && !found->is_null()) return &*found;
  }
  return nullptr;
}

// A key that holds something other than a string is passed over, so a later key can still answer.
std::optional<std::string> text(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

// Moves on when a value is present but unreadable, not only when it is missing: {"s": "n/a",
// "size": 5} gives 5. The reader must return an optional, since that is also the type of the
// result.
template <typename Read>
auto firstReading(const Json& object, std::initializer_list<const char*> keys, Read read) -> decltype(read(object)) {
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found == object.end()) continue;
    if (auto value = read(*found)) return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> integerReading(const Json& value) {
  if (value.is_string()) {
    // Decimal only: a camera's sizes are never hexadecimal.
    const std::string digits = value.get<std::string>();
    std::int64_t number = 0;
    // from_chars takes no plus sign, so reading starts behind it. The check against the end of the
    // text then refuses trailing characters, as in "12 MB".
    const char* begin = digits.data() + (digits.starts_with('+') ? 1 : 0);
    const auto [next, error] = std::from_chars(begin, digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || next != digits.data() + digits.size()) return std::nullopt;
    return number;
  }
  return jsonInt(value);
}

std::optional<std::int64_t> secondsToMs(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>() * 1000;
  std::optional<double> seconds;
  if (value.is_number_float()) seconds = value.get<double>();
  if (value.is_string()) {
    const std::string digits = value.get<std::string>();
    double number = 0;
    const auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (!digits.empty() && error == std::errc() && next == digits.data() + digits.size()) seconds = number;
  }
  // The finite check is needed because from_chars also reads "inf" and "nan". The limit keeps the
  // product below at 9.0e15 or less, well inside 64 bits.
  if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 9.0e12) return std::nullopt;
  // Fractions survive to the nearest millisecond: "12.3456" gives 12346.
  return static_cast<std::int64_t>(std::llround(*seconds * 1000.0));
}

std::optional<DateTime> epochDate(std::int64_t value) {
  // The magnitude tells the unit: 1'700'000'000 is taken as seconds and 1'700'000'000'000 as
  // milliseconds, and both give the same instant.
  if (value > 100'000'000'000 || value < -100'000'000'000) {
    if (std::llabs(value) > 8'000'000'000'000'000) return std::nullopt;
    return DateTime::fromEpochMilliseconds(value, true);
  }
  return DateTime::fromEpochMilliseconds(value * 1000, true);
}

// The seconds keys come first and are scaled, while duration_ms is taken as it stands: {"dur":
// "12"} and {"duration_ms": 12000} both give 12000.
std::optional<std::int64_t> durationReading(const Json& object) {
  if (auto seconds = firstReading(object, {"dur", "duration"}, secondsToMs)) return seconds;
  return firstReading(object, {"duration_ms"}, integerReading);
}

std::int64_t msDifference(const DateTime& later, const DateTime& earlier) { return later.microsecondsSince(earlier) / 1000; }

}  // namespace

std::optional<DateTime> goProJsonTime(const Json& value) {
  if (value.is_number_integer()) return epochDate(value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 9.0e15) return std::nullopt;
    return epochDate(std::llround(number));
  }
  if (value.is_string()) {
    // Numbers sent as text are tried before dates, so "1700000000" is read as an epoch time.
    if (const auto number = integerReading(value)) return epochDate(*number);
    const auto parsed = DateTime::parse(value.get<std::string>());
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
  }
  return std::nullopt;
}

// An answer of the wrong shape gives an empty list rather than an error. Malformed entries are
// dropped silently, while names unfit for a path are dropped and counted.
GoProMediaList parseGoProMediaList(const Json& listing) {
  GoProMediaList list;
  if (!listing.is_object()) return list;
  const auto media = listing.find("media");
  if (media == listing.end() || !media->is_array()) return list;
  for (const Json& folderEntry : *media) {
    if (!folderEntry.is_object()) continue;
    const auto folder = text(folderEntry, {"d", "dir"});
    const auto files = folderEntry.find("fs");
    if (!folder || files == folderEntry.end() || !files->is_array()) continue;
    if (!isSafeGoProPathPart(*folder)) {
      // A refused folder counts once, however many files it lists.
      ++list.unsafeEntries;
      continue;
    }
    for (const Json& fileEntry : *files) {
      if (!fileEntry.is_object()) continue;
      const auto name = text(fileEntry, {"n", "name"});
      if (!name) continue;
      if (!isSafeGoProPathPart(*name)) {
        ++list.unsafeEntries;
        continue;
      }
      ImportMediaFile file;
      file.folder = *folder;
      file.name = *name;
      file.sizeBytes = firstReading(fileEntry, {"s", "size", "file_size"}, integerReading);
      // Numbers are read as if they were UTC, though the camera may have written its local time.
      // goProListTimesToUtc settles that later.
      file.createdAt = firstReading(fileEntry, {"cre", "created_at", "created"}, goProJsonTime);
      file.modifiedAt = firstReading(fileEntry, {"mod", "modified_at", "modified"}, goProJsonTime);
      file.durationMs = durationReading(fileEntry);
      list.files.push_back(std::move(file));
    }
  }
  return list;
}

// The listed size wins over the one in the info answer, but times and duration from the info
// answer replace the listed ones. A field the answer lacks keeps its listed value.
ImportMediaFile mergeGoProMediaInfo(const ImportMediaFile& file, const Json& info) {
  if (!info.is_object()) return file;
  ImportMediaFile merged = file;
  if (!merged.sizeBytes) merged.sizeBytes = firstReading(info, {"s", "size", "file_size"}, integerReading);
  if (auto created = firstReading(info, {"cre", "created_at", "created"}, goProJsonTime)) merged.createdAt = created;
  if (auto modified = firstReading(info, {"mod", "modified_at", "modified"}, goProJsonTime)) merged.modifiedAt = modified;
  if (auto duration = durationReading(info)) merged.durationMs = duration;
  return merged;
}

// After a merge createdAt no longer shows whether it came from the list or the info answer. This
// gives the info time by itself, a distinction that goProListTimesToUtc rests on.
std::optional<DateTime> goProMediaInfoCreatedAt(const Json& info) {
  if (!info.is_object()) return std::nullopt;
  return firstReading(info, {"cre", "created_at", "created"}, goProJsonTime);
}

// Works in two passes, because a clip early in the list may need an offset learned from one
// further down. The files come out in the order of the entries.
GoProListTimes goProListTimesToUtc(const std::vector<GoProLoadedMedia>& entries) {
  constexpr std::int64_t kQuarterHourMs = 900'000;
  struct Pair {
    DateTime listed;
    std::int64_t offsetMs;
  };
  std::vector<Pair> pairs;
  GoProListTimes out;
  for (const auto& entry : entries) {
    if (!entry.listed.createdAt || !entry.infoCreatedAt) continue;
    const auto chapter =
        cameraClipChapterFor(entry.listed.key(), entry.listed.name, std::optional<std::string>(entry.listed.folder));
    if (chapter.chapterNumber != 1) continue;
    const std::int64_t differenceMs = msDifference(*entry.listed.createdAt, *entry.infoCreatedAt);
    // Rounding absorbs small differences between the two times: listed 14:00:03 against info
    // 12:00:00 is 7'203'000 ms, or 8.003 quarters, and gives 120 minutes.
    const auto quarters = std::llround(static_cast<double>(differenceMs) / kQuarterHourMs);
    const std::int64_t offsetMs = quarters * kQuarterHourMs;
    pairs.push_back({*entry.listed.createdAt, offsetMs});
    const std::int64_t minutes = offsetMs / 60'000;
    if (std::find(out.offsetsMinutes.begin(), out.offsetsMinutes.end(), minutes) == out.offsetsMinutes.end()) {
      out.offsetsMinutes.push_back(minutes);
    }
  }
  const auto offsetFor = [&pairs](const std::optional<DateTime>& t) -> std::optional<std::int64_t> {
    if (pairs.empty()) return std::nullopt;
    // Such an entry has no listed time to shift, so the choice of pair does not affect it.
    if (!t) return pairs.front().offsetMs;
    const Pair* best = nullptr;
    std::int64_t bestDistance = 0;
    for (const auto& pair : pairs) {
      const std::int64_t distance = std::llabs(t->microsecondsSince(pair.listed));
      // Both times are on the camera's clock and so can be compared before any offset is known.
      // Choosing the nearest pair lets one listing span a change of zone; on a tie the earlier
      // pair stays.
      if (!best || distance < bestDistance) {
        best = &pair;
        bestDistance = distance;
      }
    }
    return best->offsetMs;
  };
  for (const auto& entry : entries) {
    const bool fromList = entry.listed.createdAt && !entry.infoCreatedAt;
    if (fromList) ++out.placedFromList;
    const auto t = entry.listed.createdAt ? entry.listed.createdAt : entry.listed.modifiedAt;
    const auto offset = offsetFor(t);
    if (!offset) {
      // This is reached only when no pair was found at all. The flag then tells that a creation
      // time from the list went out unconverted.
      if (fromList) out.someWithoutOffset = true;
      out.files.push_back(entry.enriched);
      continue;
    }
    ImportMediaFile converted = entry.enriched;
    // The offset is camera time minus UTC, so it is subtracted: listed 14:00 with 120 minutes
    // gives 12:00.
    if (fromList) converted.createdAt = entry.listed.createdAt->plusMilliseconds(-*offset);
    // An equal value is taken as still being the listed one and is shifted; a different one came
    // from elsewhere and stays. The first test keeps two empty times from matching and being read.
    if (entry.enriched.modifiedAt && entry.enriched.modifiedAt == entry.listed.modifiedAt) {
      converted.modifiedAt = entry.enriched.modifiedAt->plusMilliseconds(-*offset);
    }
    out.files.push_back(std::move(converted));
  }
  return out;
}

}  // namespace quorvane::session_video
