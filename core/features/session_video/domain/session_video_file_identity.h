#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvane::session_video {

// One file of a chaptered recording in the playback mapping: the clip's key and the chapter.
struct SessionVideoMappingEntryKey {
  std::string clipKey{};
  std::int64_t chapterIndex = 0;

  bool operator==(const SessionVideoMappingEntryKey&) const = default;
};

// One video file as found on disk. The same path with another size or modification time is another file.
struct SessionVideoFileIdentity {
  std::string path{};  // absolute
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedMs = 0;  // ms since the epoch, rounded down

  bool operator==(const SessionVideoFileIdentity&) const = default;
};

// A position in one file, from the file's start.
struct SessionVideoFilePosition {
  SessionVideoFileIdentity identity{};
  std::chrono::microseconds position{0};

  bool operator==(const SessionVideoFilePosition&) const = default;
};

// A position in one file of the playback mapping, with the entry it belongs to.
struct SessionVideoFileTarget {
  SessionVideoFileIdentity identity{};
  std::chrono::microseconds position{0};
  SessionVideoMappingEntryKey entryKey{};

  bool operator==(const SessionVideoFileTarget&) const = default;
};

// Where a file's content lies on the telemetry timeline, ms.
struct SessionVideoFileSpan {
  SessionVideoFileIdentity identity{};
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  SessionVideoMappingEntryKey entryKey{};

  bool operator==(const SessionVideoFileSpan&) const = default;
};

}  // namespace quorvane::session_video

template <>
struct std::hash<quorvane::session_video::SessionVideoMappingEntryKey> {
  std::size_t operator()(const quorvane::session_video::SessionVideoMappingEntryKey& key) const noexcept {
    return std::hash<std::string>()(key.clipKey) * 31 + std::hash<std::int64_t>()(key.chapterIndex);
  }
};

template <>
struct std::hash<quorvane::session_video::SessionVideoFileIdentity> {
  std::size_t operator()(const quorvane::session_video::SessionVideoFileIdentity& identity) const noexcept {
    const std::hash<std::int64_t> number;
    return (std::hash<std::string>()(identity.path) * 31 + number(identity.sizeBytes)) * 31 +
           number(identity.modifiedMs);
  }
};
