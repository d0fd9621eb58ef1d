#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// One file inside a session archive: its full path ("folder/channel_1_0_0_1_1") and a reader that inflates
// its first `limit` bytes (all of them when it is shorter) when asked, and no further. A reader may throw
// ImportParseException.
struct RaceChronoArchiveMember {
  std::string path;
  std::function<std::string(std::uint64_t limit)> read;
  // The inflated size the archive states, when it states one: enough to refuse a member before inflating
  // it, never to accept one.
  std::optional<std::uint64_t> declaredBytes;
};

// A JSON description larger than this counts as missing: a small archive must not inflate into a document
// of millions of nested values.
inline constexpr std::uint64_t kMaxRaceChronoJsonBytes = 1024 * 1024;

// Reads the members of a RaceChrono session archive: the GPS track, laps and title, the vehicle channels
// (OBD sample fields, canonical series, extra channels) and heart rate.
class RaceChronoRczParser {
 public:
  // True when some member is a "session.json", unless the archive is a backup of many sessions
  // ("sessions/…" or "json/…" paths).
  static bool isSessionArchive(const std::vector<std::string>& paths);

  // Members in archive order. Throws ImportParseException when the archive holds no session or no GPS track,
  // or more rows than one import may produce (kMaxImportRows, every time column of every stream read
  // counted into one budget), refused before the rows become samples.
  static ParsedImportSession parse(std::string_view fileName, std::vector<RaceChronoArchiveMember> members);
};

}  // namespace quorvane::session_import
