#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// Rewrites a parsed session so that every target holds the data the mapping chose for it: data moved onto a
// target is converted to its unit and filtered to its plausible range, data a decision pushes off its own
// target is kept as an extra channel, and at most 64 extra channels remain. An empty mapping returns the
// session unchanged; any other clears the canonical-id-to-source names.
ParsedImportSession applyImportChannelMapping(ParsedImportSession session, const ImportChannelMapping& mapping);

// The rows of the session's samples that stay once the mapping is applied, and the session's length then.
// A mapping changes no position field and adds rows of its own only without one, so a reader of positions
// (the lap preview) reads the session's own columns in place, the rows below in their order.
struct MappedImportTimeline {
  std::optional<std::vector<std::uint32_t>> keptRows;  // ascending; none when every row stays
  std::int64_t durationMs = 0;
};

// The timeline `applyImportChannelMapping(session, mapping)` gives, worked out from the times alone; none
// when the session's own times are out of order and the mapping adds rows (the rows then merge anew, so
// only the mapped session itself says what stays).
std::optional<MappedImportTimeline> mappedImportTimeline(const ParsedImportSession& session,
                                                         const ImportChannelMapping& mapping);

}  // namespace quorvane::session_import
