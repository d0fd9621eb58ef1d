#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"

#include <memory>

#include "core/features/session_import/data/parsers/aim_csv_parser.h"
#include "core/features/session_import/data/parsers/gpx_parser.h"
#include "core/features/session_import/data/parsers/nmea_parser.h"

#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"
#include "core/features/session_import/data/parsers/track_addict_parser.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"

namespace quorvane::session_import {

// The order of this list is the tie-break of detection between formats that are equally sure:
//   1 RaceChrono CSV, 2 TrackAddict, 3 Harry's LapTimer, 4 GPX, 5 VBOX, 6 AiM CSV, 7 NMEA.
// A new parser adds one line in its slot below (and its header above); each slot stands on its own line
// so that parsers added side by side merge without conflict.
std::vector<SessionImportParser::Ptr> builtInSessionImportParsers() {
  std::vector<SessionImportParser::Ptr> parsers;
  // 1 RaceChrono CSV
  parsers.push_back(std::make_shared<RaceChronoV3Parser>());

  // 2 TrackAddict
  parsers.push_back(std::make_shared<TrackAddictParser>());

  // 3 Harry's LapTimer
  parsers.push_back(std::make_shared<HarrysLapTimerParser>());

  // 4 GPX
  parsers.push_back(std::make_shared<GpxParser>());

  // 5 VBOX
  parsers.push_back(std::make_shared<VboParser>());

  // 6 AiM CSV
  parsers.push_back(std::make_shared<AimCsvParser>());

  // 7 NMEA
  parsers.push_back(std::make_shared<NmeaParser>());

  return parsers;
}

}  // namespace quorvane::session_import
