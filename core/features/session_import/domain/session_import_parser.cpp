#include "core/features/session_import/domain/session_import_parser.h"

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

std::string ImportSourceFile::normalizedName() const { return lowerCaseText(name); }

ImportParseException::ImportParseException(std::string message)
    : std::runtime_error("ImportParseException: " + message), message_(std::move(message)) {}

ImportParseException ImportParseException::about(const std::vector<ImportSourceFile>& files,
                                                 std::string_view formatName, std::string_view problem) {
  if (files.empty()) return ImportParseException(std::string(formatName) + ": no file provided");
  return ImportParseException(files.front().name + ": " + std::string(problem));
}

}  // namespace quorvane::session_import
