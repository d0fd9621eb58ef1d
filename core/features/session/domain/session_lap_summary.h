#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Out lap, timed lap or in lap; or a lap driven but not timed because the logger's clock went wrong while it was
// driven (stepped back, set ahead or jumped: its time cannot be trusted), which is no out lap out of the pits.
// Stored by name ("out", "timed", "inLap", "clockFault"); the session documents (SessionRecordingCodec) write a
// clockFault lap as an out lap with its reason beside it, so a reader that knows no such kind keeps it untimed.
enum class SessionLapType { out, timed, inLap, clockFault };

std::string_view nameOf(SessionLapType type);
std::optional<SessionLapType> sessionLapTypeFromName(std::string_view name);

// A lap's kind as documents that know only out, timed and in laps write it: the type's name, and for a
// clockFault lap "out" with the reason "clock" beside it.
struct SessionLapDocumentType {
  std::string_view type;
  std::optional<std::string_view> untimedReason;
};
SessionLapDocumentType documentTypeOf(SessionLapType type);
// The kind such a document's type and reason give back: an out lap with the reason "clock" is a clockFault lap;
// an unknown type reads as timed.
SessionLapType sessionLapTypeOfDocument(std::string_view type, std::optional<std::string_view> untimedReason);

// One lap of a session. Times are on the session's elapsed-time axis, in milliseconds.
struct SessionLapSummary {
  std::int64_t number = 0;  // 0 for a lap that is not timed
  std::int64_t startedAtMs = 0;
  std::int64_t endedAtMs = 0;
  // The lap time; for a clockFault lap the time it was driven as far as the rows tell, which leaves out a clock
  // set ahead and so may be shorter than its span.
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
