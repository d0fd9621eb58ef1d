/*
 * Turns remembered recordings into JSON and back, and supplies the small rules for keying them and
 * weighing them against a session. Writing and reading mirror each other: a field added to one
 * side has to be added to the other, or it is lost on the next load. Reading is all or nothing for
 * malformed fields, so a caller gets either a complete entry or none. The functions keep no state
 * between calls.
 */
#include "core/features/session_audio/domain/recording_library_entry.h"

#include <algorithm>
#include <cmath>

namespace quorvane::session_audio {

std::string recordingLibraryKey(const std::string& fingerprint, std::int64_t streamIndex) {
  return fingerprint + "-" + std::to_string(streamIndex);
}

std::string RecordingLibraryEntry::key() const { return recordingLibraryKey(fingerprint, streamIndex); }

// Half of a 90,000 ms session is 45,000, which stands; half of a 600,000 ms one is 300,000 and is
// cut to 60,000. A 1 ms session halves to 0 in integer division, and the lower bound lifts that to
// 1, so an overlap of nothing never meets the requirement.
std::int64_t requiredRecordingOverlapMs(std::int64_t startMs, std::int64_t stopMs) {
  if (stopMs <= startMs) return 1;
  return std::clamp<std::int64_t>((stopMs - startMs) / 2, 1, 60'000);
}

// An empty optional equals none of the words, so a missing source ranks 0 like an unknown one.
int recordingStartSourceRank(const std::optional<std::string>& source) {
  if (source == "timecode") return 3;
  if (source == "aligned") return 2;
  if (source == "estimated") return 1;
  return 0;
}

Json RecordingLibraryEntry::toJson() const {
  Json sessionMap = Json::object();
  for (const auto& [key, id] : sessions) sessionMap[key] = id;
  return Json{{"fingerprint", fingerprint},
              {"streamIndex", streamIndex},
              {"label", label},
              {"path", path},
              {"ownerStorageKey", ownerStorageKey},
              {"ownedCopy", ownedCopy},
              {"durationUs", durationUs},
              {"sizeBytes", sizeBytes},
              {"sessions", std::move(sessionMap)},
              {"startedAtMs", startedAtMs ? Json(*startedAtMs) : Json(nullptr)},
              {"startSource", startSource ? Json(*startSource) : Json(nullptr)},
              {"dismissed", Json(std::vector<std::string>(dismissed.begin(), dismissed.end()))},
              {"inStore", inStore}};
}

std::optional<RecordingLibraryEntry> RecordingLibraryEntry::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const Json& fingerprint = jsonMemberOrNull(json, "fingerprint");
  const Json& label = jsonMemberOrNull(json, "label");
  const Json& path = jsonMemberOrNull(json, "path");
  const Json& owner = jsonMemberOrNull(json, "ownerStorageKey");
  const Json& ownedCopy = jsonMemberOrNull(json, "ownedCopy");
  const Json& sessions = jsonMemberOrNull(json, "sessions");
  // These fields have no fallback: a missing one reads as null, fails its type test and rejects
  // the entry.
  if (!fingerprint.is_string() || !label.is_string() || !path.is_string() || !owner.is_string() ||
      !ownedCopy.is_boolean() || !sessions.is_object()) {
    return std::nullopt;
  }
  const auto streamIndex = jsonTruncatedNumber(jsonMemberOrNull(json, "streamIndex"));
  const auto durationUs = jsonTruncatedNumber(jsonMemberOrNull(json, "durationUs"));
  const auto sizeBytes = jsonTruncatedNumber(jsonMemberOrNull(json, "sizeBytes"));
  if (!streamIndex || !durationUs || !sizeBytes) return std::nullopt;
  RecordingLibraryEntry entry{.fingerprint = fingerprint.get<std::string>(),
                              .streamIndex = *streamIndex,
                              .label = label.get<std::string>(),
                              .path = path.get<std::string>(),
                              .ownerStorageKey = owner.get<std::string>(),
                              .ownedCopy = ownedCopy.get<bool>(),
                              .durationUs = *durationUs,
                              .sizeBytes = *sizeBytes};
  // A single session id that is not text discards the whole entry, not just that pair.
  for (const auto& [key, id] : sessions.items()) {
    if (!id.is_string()) return std::nullopt;
    entry.sessions.set(key, id.get<std::string>());
  }
  const Json& startedAt = jsonMemberOrNull(json, "startedAtMs");
  // Null means the start is unknown and is accepted, matching what toJson writes for an empty
  // optional; any other value must convert to a number.
  if (!startedAt.is_null()) {
    entry.startedAtMs = jsonTruncatedNumber(startedAt);
    if (!entry.startedAtMs) return std::nullopt;
  }
  const Json& startSource = jsonMemberOrNull(json, "startSource");
  if (!startSource.is_null()) {
    if (!startSource.is_string()) return std::nullopt;
    // The word itself is not checked, so an unfamiliar source loads and simply ranks 0.
    entry.startSource = startSource.get<std::string>();
  }
  const Json& dismissed = jsonMemberOrNull(json, "dismissed");
  if (!dismissed.is_null()) {
    if (!dismissed.is_array()) return std::nullopt;
    for (const Json& key : dismissed) {
      if (!key.is_string()) return std::nullopt;
      entry.dismissed.insert(key.get<std::string>());
    }
  }
  // Unlike the other fields, this one never rejects: absent, null or any value other than true
  // reads as false.
  entry.inStore = jsonMemberOrNull(json, "inStore") == Json(true);
  return entry;
}

}  // namespace quorvane::session_audio
