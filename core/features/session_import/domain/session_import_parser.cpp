/*
 * Gives parsers one view of a picked file's text, held as a string or lying in mapped pages, and
 * builds the exception they throw. The release calls turn pointers back into offsets, so they need
 * pointers taken from `content()`.
 */
#include "core/features/session_import/domain/session_import_parser.h"

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

std::string ImportSourceFile::normalizedName() const { return lowerCaseText(name); }

std::string_view ImportSourceFile::content() const {
  return mapped ? mapped->bytes().substr(mappedFrom) : std::string_view(text);
}

void ImportSourceFile::readPast(const char* position) const {
  // The offset counts from the mapping's first byte, not from `mappedFrom`: with `mappedFrom` 3,
  // the first character of the text is at 3.
  if (mapped) mapped->releaseBefore(static_cast<std::size_t>(position - mapped->bytes().data()));
}

void ImportSourceFile::readBetween(const char* begin, const char* end) const {
  if (!mapped) return;
  const char* const bytes = mapped->bytes().data();
  mapped->releaseRange(static_cast<std::size_t>(begin - bytes), static_cast<std::size_t>(end - bytes));
}

ImportParseException::ImportParseException(std::string message)
    : std::runtime_error("ImportParseException: " + message), message_(std::move(message)) {}

ImportParseException ImportParseException::about(const std::vector<ImportSourceFile>& files,
                                                 std::string_view formatName, std::string_view problem) {
  // Tested first because `front()` on an empty list is undefined.
  if (files.empty()) return ImportParseException(std::string(formatName) + ": no file provided");
  return ImportParseException(files.front().name + ": " + std::string(problem));
}

}  // namespace quorvane::session_import
