#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Out lap, timed lap or in lap. Stored by name ("out", "timed", "inLap").
enum class SessionLapType { out, timed, inLap };

std::string_view nameOf(SessionLapType type);
std::optional<SessionLapType> sessionLapTypeFromName(std::string_view name);

// One lap of a session. Times are on the session's elapsed-time axis, in milliseconds.
struct SessionLapSummary {
  std::int64_t number = 0;  // 0 for an out lap
  std::int64_t startedAtMs = 0;
  std::int64_t endedAtMs = 0;
  std::int64_t durationMs = 0;
  SessionLapType type = SessionLapType::timed;
  bool isBest = false;
  // Sectors whose split line the lap missed; none when the lap has no sector information.
  std::optional<std::vector<std::int64_t>> missedSectorIndexes;

  // The lap time; a negative duration counts as zero.
  std::chrono::milliseconds duration() const {
    return std::chrono::milliseconds(durationMs < 0 ? 0 : durationMs);
  }
  bool hasMissedSectors() const { return missedSectorIndexes && !missedSectorIndexes->empty(); }

  bool operator==(const SessionLapSummary&) const = default;
};

// "<lap number>-<start in ms>": a lap's identity within its session, the key a selected lap is known by.
inline std::string sessionLapKey(const SessionLapSummary& lap) {
  return std::to_string(lap.number) + "-" + std::to_string(lap.startedAtMs);
}

}  // namespace quorvane
