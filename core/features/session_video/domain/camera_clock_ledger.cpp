/*
 * Converts ledger entries to and from JSON, storing the state by name and rejecting an entry as a
 * whole when either member is unusable.
 */
#include "core/features/session_video/domain/camera_clock_ledger.h"

namespace quorvane::session_video {

std::optional<CameraClockLedgerState> cameraClockLedgerStateFromName(std::string_view name) {
  // A new state must be added to this list too, or its stored name can't be read back.
  for (const auto state : {CameraClockLedgerState::told, CameraClockLedgerState::ok}) {
    if (nameOf(state) == name) return state;
  }
  return std::nullopt;
}

Json CameraClockLedgerEntry::toJson() const {
  Json json = Json::object();
  json["state"] = std::string(nameOf(state));
  // Parts below a millisecond are lost, so an entry with such a start differs from itself after a
  // round trip.
  json["sessionStartedAtMs"] = sessionStartedAt.millisecondsSinceEpoch();
  return json;
}

std::optional<CameraClockLedgerEntry> CameraClockLedgerEntry::tryFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* stateName = jsonText(jsonMemberOrNull(value, "state"));
  const std::optional<std::int64_t> startedAtMs = jsonInteger(jsonMemberOrNull(value, "sessionStartedAtMs"));
  if (stateName == nullptr || !startedAtMs) return std::nullopt;
  const auto state = cameraClockLedgerStateFromName(*stateName);
  if (!state) return std::nullopt;
  return CameraClockLedgerEntry{*state, DateTime::fromEpochMilliseconds(*startedAtMs, true)};
}

}  // namespace quorvane::session_video
