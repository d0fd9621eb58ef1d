#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "core/features/session_video/domain/camera_clock_brand.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What the member was last shown about a camera brand's clock: told it was off, or it was fine.
// Stored by name ("told", "ok").
enum class CameraClockLedgerState { told, ok };

constexpr std::string_view nameOf(CameraClockLedgerState state) {
  return state == CameraClockLedgerState::told ? "told" : "ok";
}

std::optional<CameraClockLedgerState> cameraClockLedgerStateFromName(std::string_view name);

// One brand's line of the ledger: the state and the start of the session it refers to (UTC).
struct CameraClockLedgerEntry {
  CameraClockLedgerState state = CameraClockLedgerState::ok;
  DateTime sessionStartedAt;

  // {"state": name, "sessionStartedAtMs": milliseconds since the epoch, rounded down}.
  Json toJson() const;
  // An entry only for an object whose "state" is a string naming a state and whose
  // "sessionStartedAtMs" is a JSON integer; none for anything else.
  static std::optional<CameraClockLedgerEntry> tryFromJson(const Json& value);

  bool operator==(const CameraClockLedgerEntry&) const = default;
};

using CameraClockLedger = std::map<CameraClockBrand, CameraClockLedgerEntry>;

}  // namespace quorvane::session_video
