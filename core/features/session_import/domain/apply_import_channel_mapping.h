#pragma once

#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// Rewrites a parsed session so that every target holds the data the mapping chose for it: data moved onto a
// target is converted to its unit and filtered to its plausible range, data a decision pushes off its own
// target is kept as an extra channel, and at most 64 extra channels remain. An empty mapping returns the
// session unchanged; any other clears the canonical-id-to-source names.
ParsedImportSession applyImportChannelMapping(ParsedImportSession session, const ImportChannelMapping& mapping);

}  // namespace quorvane::session_import
