/*
 * Translates between a source value, its stored id and its screen label by scanning one constant
 * table, so both directions read the same rows and a new source needs a row here as well as an
 * enumerator.
 */
#include "core/features/session_import/domain/import_source_app.h"

#include <array>

namespace quorvane::session_import {

namespace {

struct SourceAppNames {
  ImportSourceApp app;
  std::string_view id;
  std::string_view label;
};

// An id changed here makes sessions already stored under the old one read back as unknown. The
// unknown row must stay last, because namesOf falls back to the last row.
constexpr std::array<SourceAppNames, 8> kNames{{
    {ImportSourceApp::raceChrono, "racechrono", "RaceChrono"},
    {ImportSourceApp::trackAddict, "trackaddict", "TrackAddict"},
    {ImportSourceApp::harrysLapTimer, "harrys_laptimer", "Harry's LapTimer"},
    {ImportSourceApp::gpx, "gpx", "GPX"},
    {ImportSourceApp::vbo, "vbo", "VBO"},
    {ImportSourceApp::nmea, "nmea", "NMEA"},
    {ImportSourceApp::aim, "aim", "AiM CSV"},
    {ImportSourceApp::unknown, "unknown", "Unknown"},
}};

const SourceAppNames& namesOf(ImportSourceApp app) {
  for (const auto& names : kNames) {
    if (names.app == app) return names;
  }
  return kNames.back();
}

}  // namespace

std::string_view idOf(ImportSourceApp app) { return namesOf(app).id; }
std::string_view labelOf(ImportSourceApp app) { return namesOf(app).label; }

ImportSourceApp importSourceAppFromId(std::string_view id) {
  for (const auto& names : kNames) {
    if (names.id == id) return names.app;
  }
  return ImportSourceApp::unknown;
}

}  // namespace quorvane::session_import
