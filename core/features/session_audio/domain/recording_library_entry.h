#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/platform/json/json_value.h"
#include "core/platform/values/ordered_map.h"

namespace quorvane::session_audio {

// One external recording the owner's library remembers: which file it is (content fingerprint and stream),
// where it lies, which session holds it, which sessions bind it, when it started and where the user turned
// its suggestion down. Identity fields never change after creation.
struct RecordingLibraryEntry {
  std::string fingerprint;
  std::int64_t streamIndex = 0;
  std::string label;
  std::string path;             // absolute path of the file as last known
  std::string ownerStorageKey;  // the session that holds the file
  bool ownedCopy = false;       // an app-made copy of that session, not the user's own file
  std::int64_t durationUs = 0;
  std::int64_t sizeBytes = 0;       // a file of another length is not this recording
  OrderedMap<std::string> sessions;  // session storage key → session id, in the order they were noted
  std::optional<std::int64_t> startedAtMs;  // wall-clock start, ms since the epoch (UTC)
  std::optional<std::string> startSource;   // "timecode", "aligned" or "estimated"
  std::set<std::string> dismissed;          // session storage keys that turned the suggestion down
  bool inStore = false;                     // moved into the library's shared store

  // The fingerprint, "-" and the stream index: the same text names the recording among a session's tracks.
  std::string key() const;

  // Every key in its fixed order, nulls included; "dismissed" sorted.
  Json toJson() const;
  // None for anything that breaks the stored form (not an object, a field of the wrong type).
  static std::optional<RecordingLibraryEntry> fromJson(const Json& json);

  bool operator==(const RecordingLibraryEntry&) const = default;
};

// A recording offered to a session: the session begins `sessionOffsetMs` into it (negative when the recording
// starts after the session).
struct RecordingSuggestion {
  RecordingLibraryEntry entry;
  std::int64_t sessionOffsetMs = 0;
};

// The key of a recording among a session's tracks and in the library.
std::string recordingLibraryKey(const std::string& fingerprint, std::int64_t streamIndex);

// The overlap a recording must have with a session to be suggested: half the session's span, 1 ms to 1 min;
// 1 ms when the session does not stop after it starts.
std::int64_t requiredRecordingOverlapMs(std::int64_t startMs, std::int64_t stopMs);

// The rank of a start source: "timecode" 3, "aligned" 2, "estimated" 1, anything else 0.
int recordingStartSourceRank(const std::optional<std::string>& source);

}  // namespace quorvane::session_audio
