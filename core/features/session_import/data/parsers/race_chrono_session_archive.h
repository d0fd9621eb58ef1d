#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// What one archive may cost, whatever its directory declares: a small hostile archive must not exhaust memory.
inline constexpr std::size_t kMaxRaceChronoArchiveEntries = 20'000;
inline constexpr std::uint64_t kMaxRaceChronoMemberBytes = 128ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxRaceChronoArchiveBytes = 1024ull * 1024 * 1024;

// A picked RaceChrono session archive (.rcz, a zip archive) read in memory; nothing is extracted to disk.
class RaceChronoSessionArchive {
 public:
  // The bytes begin with the zip local-header signature "PK", 3, 4.
  static bool looksLikeZip(std::string_view bytes);

  // The session, or none when the bytes are no readable zip archive, hold no session, or break a bound.
  static std::optional<ParsedImportSession> parse(std::string_view bytes, std::string_view fileName);
};

}  // namespace quorvane::session_import
