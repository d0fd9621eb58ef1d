#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// One file inside a session archive: its full path ("folder/channel_1_0_0_1_1") and a reader that inflates
// its bytes when asked. A reader may throw ImportParseException.
struct RaceChronoArchiveMember {
  std::string path;
  std::function<std::string()> read;
};

// Reads the members of a RaceChrono session archive: the GPS track, laps and title, the vehicle channels
// (OBD sample fields, canonical series, extra channels) and heart rate.
class RaceChronoRczParser {
 public:
  // True when some member is a "session.json", unless the archive is a backup of many sessions
  // ("sessions/…" or "json/…" paths).
  static bool isSessionArchive(const std::vector<std::string>& paths);

  // Members in archive order. Throws ImportParseException when the archive holds no session or no GPS track.
  static ParsedImportSession parse(std::string_view fileName, std::vector<RaceChronoArchiveMember> members);
};

}  // namespace quorvane::session_import
