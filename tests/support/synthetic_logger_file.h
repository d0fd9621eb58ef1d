#pragma once
// A generated drive (synthetic_track.h) written the way a lap-timing logger exports it: a RaceChrono
// comma-separated file with unix timestamps, the logger's lap numbers and speed in m/s.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

// `firstRow` drops the rows before it, so drives cut from one generated session differ.
inline std::string raceChronoCsvOf(const SyntheticSession& drive, std::int64_t startUnixSeconds = 1777539600,
                                   std::size_t firstRow = 0) {
  std::string text =
      "This file is created using RaceChrono v7.0.9.\nFormat,3\nSession title,Generated\nTrack name,\n\n"
      "timestamp,lap_number,trap_name,latitude,longitude,speed\n"
      "unix time,,,deg,deg,m/s\n"
      ",,,100: gps,100: gps,100: gps\n";
  const auto crossings = drive.startFinishCrossingsMs();
  const auto rows = drive.rows();
  const std::int64_t origin = firstRow < rows->size() ? (*rows)[firstRow].elapsedMs() : 0;
  char line[160];
  for (std::size_t i = firstRow; i < rows->size(); ++i) {
    const auto row = (*rows)[i];
    int lap = 1;
    for (const double crossing : crossings) {
      if (crossing <= static_cast<double>(row.elapsedMs())) ++lap;
    }
    const double seconds = static_cast<double>(startUnixSeconds) + static_cast<double>(row.elapsedMs() - origin) / 1000;
    std::snprintf(line, sizeof line, "%.3f,%d,,%.8f,%.8f,%.3f\n", seconds, lap, row.latitude().value_or(0),
                  row.longitude().value_or(0), row.speedKph().value_or(0) / 3.6);
    text += line;
  }
  return text;
}

}  // namespace quorvane::testing
