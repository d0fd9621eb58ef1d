#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_source_app.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/platform/storage/mapped_file.h"

namespace quorvane::session_import {

// One picked file, decoded to text. A large file's text is read from the file's mapped pages (`mapped`,
// from `mappedFrom` on) instead of being held in `text`; parsers read `content()` either way.
struct ImportSourceFile {
  std::string name;
  std::string text;
  std::shared_ptr<const MappedFile> mapped{};
  std::size_t mappedFrom = 0;  // a byte-order mark before the text is skipped

  // The name in lower case, for recognising names and extensions.
  std::string normalizedName() const;
  // The file's text.
  std::string_view content() const;
  // A parser reading front to back says it is past `position` (a pointer into `content()`), so a mapped
  // file's pages before it can leave memory; nothing for a file held in `text`. The text stays readable.
  void readPast(const char* position) const;
  // The same for the pages wholly within [begin, end), for a reader of one stretch among several.
  void readBetween(const char* begin, const char* end) const;
};

// The files that belong together and are parsed as one session, in pick order.
struct ImportCandidate {
  std::vector<ImportSourceFile> files;
};

// A parser's verdict on a list of files: confidence 0 (and no reason) means "not mine"; 0.95 is the
// highest any parser gives.
struct ParserDetection {
  double confidence = 0;
  std::string reason;  // empty for none

  static ParserDetection no() { return {}; }
};

// The one failure a parser reports: the files are not its format after all, are broken, or hold no rows.
// Its message begins with the first file's name ("lap.csv: no telemetry rows"), or the format's name
// when no file was given ("RaceChrono: no file provided").
class ImportParseException : public std::runtime_error {
 public:
  explicit ImportParseException(std::string message);

  // `formatName`: the parser's format, used when there is no file to name.
  static ImportParseException about(const std::vector<ImportSourceFile>& files, std::string_view formatName,
                                    std::string_view problem);

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// One logger format. A parser has no state; one shared instance serves every import, from any thread.
// Detection must not throw whatever the text (malformed text gives confidence 0) and reads only the head of
// each file that the registry hands it; parse may throw ImportParseException and nothing else.
class SessionImportParser {
 public:
  using Ptr = std::shared_ptr<const SessionImportParser>;

  virtual ~SessionImportParser() = default;

  virtual ImportSourceApp source() const = 0;
  virtual ParserDetection detect(const std::vector<ImportSourceFile>& files) const = 0;
  virtual ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const = 0;
};

}  // namespace quorvane::session_import
