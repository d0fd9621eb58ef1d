#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane {

std::string_view nameOf(SessionLapType type) {
  switch (type) {
    case SessionLapType::out: return "out";
    case SessionLapType::timed: return "timed";
    case SessionLapType::inLap: return "inLap";
    case SessionLapType::clockFault: return "clockFault";
  }
  return "timed";
}

std::optional<SessionLapType> sessionLapTypeFromName(std::string_view name) {
  for (const auto type : {SessionLapType::out, SessionLapType::timed, SessionLapType::inLap, SessionLapType::clockFault}) {
    if (nameOf(type) == name) return type;
  }
  return std::nullopt;
}

}  // namespace quorvane
