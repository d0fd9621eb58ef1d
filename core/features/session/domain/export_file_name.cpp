/*
 * Builds the .mp4 name of an export from a session id and a target. The id is first reduced to a
 * small ASCII set, then set between a fixed prefix and a suffix chosen from the target, so it can
 * bring neither a space nor a path separator into the name.
 */
#include "core/features/session/domain/export_file_name.h"

#include <string_view>

namespace quorvane::session {

namespace {

// Explicit ranges keep the answer independent of the locale, and the bytes of a multi-byte UTF-8
// character all fail.
bool isSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string safeSessionFileName(std::string_view id) {
  while (!id.empty() && isTrimmedSpace(id.front())) id.remove_prefix(1);
  while (!id.empty() && isTrimmedSpace(id.back())) id.remove_suffix(1);
  std::string safe;
  for (const char c : id) {
    // Unsafe runs and runs of '_' both collapse into one '_'.
    const char out = isSafe(c) ? c : '_';
    // For example "a / b" becomes "a_b": the space writes '_', and the slash and second space are
    // skipped.
    if (out == '_' && !safe.empty() && safe.back() == '_') continue;
    safe.push_back(out);
  }
  const auto first = safe.find_first_not_of('_');
  if (first == std::string::npos) return "session";
  safe = safe.substr(first, safe.find_last_not_of('_') - first + 1);
  // Only ASCII is left here, so the cut cannot split a character.
  if (safe.size() > kExportFileNameIdLength) safe.resize(kExportFileNameIdLength);
  return safe;
}

std::string exportFileName(const std::string& sessionId, const session_video::SessionVideoExportTarget& target,
                           bool dayOptimal) {
  using session_video::SessionVideoExportTargetType;
  const std::string safe = safeSessionFileName(sessionId);
  // Returns before the target is read, so its type and laps have no effect on this name.
  if (dayOptimal) return "quorvane-" + safe + "-day-optimal-lap.mp4";
  std::string suffix;
  switch (target.type) {
    case SessionVideoExportTargetType::optimalLap:
      suffix = "-optimal-lap";
      break;
    case SessionVideoExportTargetType::lap:
      suffix = "-lap-" + std::to_string(target.lapNumber.value_or(0));
      break;
    case SessionVideoExportTargetType::wholeVideo:
      if (target.lapRange) {
        suffix = "-laps-" + std::to_string(target.lapRange->firstLapNumber) + "-" +
                 std::to_string(target.lapRange->lastLapNumber);
      } else if (!target.includeInAndOutLaps) {
        // Reached only without a lap range; a whole video that includes the in and out laps keeps
        // an empty suffix.
        suffix = "-timed-laps";
      }
      break;
  }
  return "quorvane-" + safe + suffix + ".mp4";
}

}  // namespace quorvane::session
