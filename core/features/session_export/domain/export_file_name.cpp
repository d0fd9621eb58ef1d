/*
 * Builds file names for exports in two styles: a compact one around the session id and a readable
 * one around the track name and date. Both get their description of the exported laps from the
 * same helper, which joins its words with the separator that suits the style. Ids are reduced to a
 * small ASCII set, while track names keep their characters as valid UTF-8 and lose only what a
 * file name cannot carry well.
 */
#include "core/features/session_export/domain/export_file_name.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "core/platform/text/valid_utf8.h"

namespace quorvane::session_export {

namespace {

bool isSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// " a b//c__ " is trimmed to "a b//c__", collapses to "a_b_c_" and comes back as "a_b_c". An id of
// only unsafe characters, such as "***", shrinks to "_" and gives "session".
std::string safeSessionFileName(std::string_view id) {
  while (!id.empty() && isTrimmedSpace(id.front())) id.remove_prefix(1);
  while (!id.empty() && isTrimmedSpace(id.back())) id.remove_suffix(1);
  std::string safe;
  for (const char c : id) {
    // Unsafe runs and runs of '_' both collapse into one '_'.
    const char out = isSafe(c) ? c : '_';
    if (out == '_' && !safe.empty() && safe.back() == '_') continue;
    safe.push_back(out);
  }
  const auto first = safe.find_first_not_of('_');
  if (first == std::string::npos) return "session";
  safe = safe.substr(first, safe.find_last_not_of('_') - first + 1);
  // Only single-byte characters are left at this point, so the cut cannot split one.
  if (safe.size() > kExportFileNameIdLength) safe.resize(kExportFileNameIdLength);
  return safe;
}

namespace {

// What the export holds, its words joined by `gap`: "lap-3" / "lap 3", "laps-2-5" / "laps 2-5"; empty for the
// whole video with its in and out laps.
std::string targetPart(const session_video::SessionVideoExportTarget& target, bool dayOptimal, char gap) {
  using session_video::SessionVideoExportTargetType;
  const auto words = [gap](std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const auto part : parts) {
      if (!joined.empty()) joined.push_back(gap);
      joined += part;
    }
    return joined;
  };
  // Takes precedence over the target, whose type and laps are then ignored.
  if (dayOptimal) return words({"day", "optimal", "lap"});
  switch (target.type) {
    case SessionVideoExportTargetType::optimalLap: return words({"optimal", "lap"});
    // A lap target without a number is named as lap 0.
    case SessionVideoExportTargetType::lap: return words({"lap", std::to_string(target.lapNumber.value_or(0))});
    case SessionVideoExportTargetType::wholeVideo:
      // A lap range wins over `includeInAndOutLaps`. The hyphen between its two numbers is fixed
      // and does not follow `gap`.
      if (target.lapRange) {
        return words({"laps", std::to_string(target.lapRange->firstLapNumber) + "-" +
                                  std::to_string(target.lapRange->lastLapNumber)});
      }
      if (!target.includeInAndOutLaps) return words({"timed", "laps"});
      break;
  }
  return "";
}

bool isControl(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return true;
  // U+0080 … U+009F.
  return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80;
}

}  // namespace

// Laps 2 to 5 of session "abc" give "quorvane-abc-laps-2-5.mp4"; an empty part also drops its
// hyphen, leaving "quorvane-abc.mp4".
std::string exportFileName(const std::string& sessionId, const session_video::SessionVideoExportTarget& target,
                           bool dayOptimal) {
  const std::string part = targetPart(target, dayOptimal, '-');
  return "quorvane-" + safeSessionFileName(sessionId) + (part.empty() ? "" : "-" + part) + ".mp4";
}

std::string safeTrackFileName(std::string_view trackName) {
  // Made valid first, because the control test and the cut below both rely on well-formed UTF-8.
  const std::string valid = toValidUtf8(trackName);
  std::string safe;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (isControl(valid, i)) {
      // Skips the second byte too; left behind, it would be a stray continuation byte.
      if (static_cast<unsigned char>(valid[i]) == 0xC2) ++i;
      continue;
    }
    const char c = valid[i];
    safe.push_back(c == '/' || c == '\\' ? '-' : c);
  }
  // No leading dot (a hidden file, "." or ".."), no spaces at either end.
  const auto first = safe.find_first_not_of(" .");
  if (first == std::string::npos) return "Session";
  safe = safe.substr(first, safe.find_last_not_of(' ') - first + 1);
  if (safe.size() > kExportFileNameTrackLength) {
    // `cut` is the first byte to be dropped. While that is a continuation byte (10xxxxxx) it moves
    // back, so a character lying across the limit goes as a whole.
    std::size_t cut = kExportFileNameTrackLength;
    // Never in the middle of a character.
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
    // The cut may have exposed a space inside the name as its new end.
    safe.erase(safe.find_last_not_of(' ') + 1);
  }
  return safe;
}

// Track "Spa", 7 March 2024 and lap 3 give "Spa 2024-03-07 lap 3.mp4"; the zero-padded date, year
// first, lets names of one track sort by day.
std::string exportSuggestedFileName(std::string_view trackName, const DateTime& startedAt,
                                    const session_video::SessionVideoExportTarget& target, bool dayOptimal) {
  char date[32];
  std::snprintf(date, sizeof date, "%04lld-%02d-%02d", static_cast<long long>(startedAt.year()), startedAt.month(),
                startedAt.day());
  const std::string part = targetPart(target, dayOptimal, ' ');
  return safeTrackFileName(trackName) + " " + date + (part.empty() ? "" : " " + part) + ".mp4";
}

}  // namespace quorvane::session_export
