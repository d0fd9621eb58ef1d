#pragma once
// A generated drive (synthetic_track.h) written the way a lap-timing logger exports it: a RaceChrono
// comma-separated file with unix timestamps, the logger's lap numbers and speed in m/s, or a receiver's NMEA log.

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

// The same drive as a GPS receiver's NMEA log of GGA sentences only: a UTC time of day and a position per
// row, no date (the driver has to give one). `startSecondsOfDay` is the first row's UTC time of day.
inline std::string nmeaGgaOf(const SyntheticSession& drive, double startSecondsOfDay = 10 * 3600) {
  const auto angle = [](double degrees, int degreeDigits, char positive, char negative) {
    const double magnitude = degrees < 0 ? -degrees : degrees;
    const int whole = static_cast<int>(magnitude);
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, (magnitude - whole) * 60,
                  degrees < 0 ? negative : positive);
    return std::string(text);
  };
  std::string text;
  const auto rows = drive.rows();
  char clock[16];
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto row = (*rows)[i];
    if (!row.latitude() || !row.longitude()) continue;
    const double seconds = startSecondsOfDay + static_cast<double>(row.elapsedMs()) / 1000;
    const int whole = static_cast<int>(seconds);
    std::snprintf(clock, sizeof clock, "%02d%02d%05.2f", (whole / 3600) % 24, (whole / 60) % 60,
                  seconds - whole + whole % 60);
    const std::string body = "GPGGA," + std::string(clock) + "," + angle(*row.latitude(), 2, 'N', 'S') + "," +
                             angle(*row.longitude(), 3, 'E', 'W') + ",1,08,0.9,100.0,M,0.0,M,,";
    unsigned char sum = 0;
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    text += "$" + body + tail;
  }
  return text;
}

}  // namespace quorvane::testing
