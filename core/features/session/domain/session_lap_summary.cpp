/*
 * Translates lap kinds to and from text in two forms. Plain names cover all four kinds; the
 * document form writes a clockFault lap as "out" plus a reason, and reading it back needs both
 * parts.
 */
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane {
namespace {

// The reason an out lap of the documents gives when the logger's clock left it untimed.
constexpr std::string_view kLapUntimedByClock = "clock";

}  // namespace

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
    // Comparing through nameOf keeps both directions on one set of names.
    if (nameOf(type) == name) return type;
  }
  return std::nullopt;
}

SessionLapDocumentType documentTypeOf(SessionLapType type) {
  if (type == SessionLapType::clockFault) return {nameOf(SessionLapType::out), kLapUntimedByClock};
  return {nameOf(type), std::nullopt};
}

SessionLapType sessionLapTypeOfDocument(std::string_view type, std::optional<std::string_view> untimedReason) {
  const SessionLapType read = sessionLapTypeFromName(type).value_or(SessionLapType::timed);
  // The reason matters only beside "out": "timed" with "clock" stays timed.
  if (read == SessionLapType::out && untimedReason == kLapUntimedByClock) return SessionLapType::clockFault;
  return read;
}

}  // namespace quorvane
