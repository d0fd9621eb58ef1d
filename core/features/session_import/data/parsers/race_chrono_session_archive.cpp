/*
 * Opens the bytes as a zip archive within fixed limits, wraps each file entry as a member that
 * inflates only when its reader is called, and hands the members to RaceChronoRczParser for the
 * actual parsing. Unusable archives end as an empty result: both ImportParseException and
 * ZipReadError are caught here, while any other exception passes through to the caller.
 */
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"

#include <memory>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/race_chrono_rcz_parser.h"
#include "core/features/session_import/data/zip_archive_reader.h"
#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

bool RaceChronoSessionArchive::looksLikeZip(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == '\x03' && bytes[3] == '\x04';
}

std::optional<ParsedImportSession> RaceChronoSessionArchive::parse(std::string_view bytes, std::string_view fileName) {
  try {
    std::shared_ptr<ZipArchiveReader> zip =
        ZipArchiveReader::open(bytes, {kMaxRaceChronoArchiveEntries, kMaxRaceChronoMemberBytes, kMaxRaceChronoArchiveBytes});
    if (!zip) return std::nullopt;
    std::vector<RaceChronoArchiveMember> members;
    for (const auto& entry : zip->entries()) {
      if (entry.isDirectory) continue;
      // Each reader holds its own share of the archive, so the archive stays open for as long as a
      // member can still be read.
      members.push_back({entry.path,
                         [zip, entry](std::uint64_t limit) {
                           try {
                             return zip->readPrefix(entry, limit);
                           } catch (const ZipReadError& error) {
                             // Members report failure as ImportParseException, so the zip error is
                             // translated here and the parser needs no knowledge of zip errors.
                             throw ImportParseException("RaceChrono archive member failed to inflate: " +
                                                        std::string(error.name()));
                           }
                         },
                         entry.declaredBytes});
    }
    return RaceChronoRczParser::parse(fileName, std::move(members));
  } catch (const ImportParseException&) {
    return std::nullopt;
  } catch (const ZipReadError&) {
    return std::nullopt;
  }
}

}  // namespace quorvane::session_import
