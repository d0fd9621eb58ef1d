// Random bytes through every format detector and parser, as the import pipeline hands them over: decoded
// to text, then detected on the head and parsed in full. Detection must never throw, and parsing may throw
// only ImportParseException; anything else ends the run as a crash.
//
// Some inputs are grown far past the fuzzer's length cap, the way damaged or hostile files are large: the
// text followed by millions of empty lines, or its last line made very wide. A parser that reserves or
// keeps memory per raw line then trips the fuzzer's allocation and memory limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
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

// Empty lines and width enough that anything kept per line or per cell shows in the memory limits
// (scripts/fuzz.sh runs this target with a 512 MiB allocation limit).
constexpr size_t kPaddingLines = 2u << 20;
constexpr size_t kWideCells = 1u << 17;

// Bits 4 to 7 of the selector grow one input in eight; bit 4 picks CR or LF padding.
std::string grown(std::string text, uint8_t selector) {
  if ((selector & 0xE0) == 0x20) {
    text.append(kPaddingLines, (selector & 0x10) ? '\r' : '\n');
  } else if ((selector & 0xE0) == 0x40) {
    const size_t lastLine = text.find_last_of('\n');
    const std::string cell = "," + text.substr(lastLine == std::string::npos ? 0 : lastLine + 1, 8);
    text.reserve(text.size() + cell.size() * kWideCells);
    for (size_t i = 0; i < kWideCells; ++i) text += cell;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = grown(decodeImportText(bytes), data[0]);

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
