// Random bytes through every format detector and parser, as the import pipeline hands them over: decoded
// to text, then detected on the head and parsed in full. Detection must never throw, and parsing may throw
// only ImportParseException; anything else ends the run as a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/data/import_text_decoding.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"

using namespace quorvane::session_import;

namespace {

// The first byte picks a file name, so that detectors that look at names get their turn too.
std::string nameFor(uint8_t selector) {
  static const char* const kNames[] = {"log.csv", "session.vbo", "track.gpx", "drive.nmea", "run.txt",
                                       "Run 1 LapTimerDB.csv", "Run 1 LapTimerGPSRecDB.csv",
                                       "Log-20240601-130509.csv", "data.CSV", "noextension"};
  return kNames[selector % (sizeof(kNames) / sizeof(kNames[0]))];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = decodeImportText(bytes);

  // Two files when the input holds a form feed: the pair formats group files.
  std::vector<ImportSourceFile> files;
  const size_t split = text.find('\f');
  if (split == std::string::npos) {
    files.push_back({nameFor(data[0]), text});
  } else {
    files.push_back({nameFor(data[0]), text.substr(0, split)});
    files.push_back({nameFor(static_cast<uint8_t>(data[0] + 1)), text.substr(split + 1)});
  }

  static const std::vector<SessionImportParser::Ptr> parsers = builtInSessionImportParsers();
  for (const auto& parser : parsers) {
    // Straight to the detector, so that a throw is not hidden by the registry's guard.
    const ParserDetection detection = parser->detect(files);
    if (detection.confidence > 0.95) __builtin_trap();
  }

  const SessionImportParserRegistry registry(parsers, [](ImportSourceApp, std::string_view) { __builtin_trap(); });
  try {
    const auto session = registry.parseBest(ImportCandidate{files});
    if (session) {
      for (size_t i = 1; i < session->samples.size(); ++i) {
        if (session->samples[i].elapsedMs <= session->samples[i - 1].elapsedMs) __builtin_trap();
      }
      if (!session->samples.empty() && session->samples.front().elapsedMs < 0) __builtin_trap();
    }
  } catch (const ImportParseException&) {
    // parseBest moves on after these itself; one escaping would be a registry fault.
    __builtin_trap();
  }
  return 0;
}
