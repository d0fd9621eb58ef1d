#pragma once

#include <vector>

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

// The parsers of every supported format in their fixed order, which is the tie-break of detection between
// formats that are equally sure. Hand them to a SessionImportParserRegistry.
std::vector<SessionImportParser::Ptr> builtInSessionImportParsers();

}  // namespace quorvane::session_import
