#include <vector>

#include "core/features/session_import/domain/session_import_parser_registry.h"

namespace quorvane::session_import {

// The order of this list is the tie-break of detection between formats that are equally sure:
//   1 RaceChrono CSV, 2 TrackAddict, 3 Harry's LapTimer, 4 GPX, 5 VBOX, 6 AiM CSV, 7 NMEA.
// A new parser adds one line in its slot below (and its header above); each slot stands on its own line
// so that parsers added side by side merge without conflict.
std::vector<SessionImportParser::Ptr> builtInSessionImportParsers() {
  std::vector<SessionImportParser::Ptr> parsers;
  // 1 RaceChrono CSV

  // 2 TrackAddict

  // 3 Harry's LapTimer

  // 4 GPX

  // 5 VBOX

  // 6 AiM CSV

  // 7 NMEA

  return parsers;
}

}  // namespace quorvane::session_import
