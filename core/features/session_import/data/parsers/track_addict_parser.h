#pragma once

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

// Reads one TrackAddict CSV log (bare speed in mph, lateral axis pointing left). Registered among the
// built-in parsers.
class TrackAddictParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::trackAddict; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;
};

}  // namespace quorvane::session_import
