#pragma once
// A generated drive (synthetic_track.h) written the way a lap-timing logger exports it: a RaceChrono
// comma-separated file with unix timestamps, the logger's lap numbers and speed in m/s, or a receiver's NMEA log;
// and the same drive in each row-by-row logger format, stamped by a clock of the test's own.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// An NMEA angle: degrees and minutes to four decimals, rounded as a whole (46.9999999° is 47°00.0000', never
// 46°60.0000'), and its hemisphere.
inline std::string nmeaAngleOf(double degrees, int degreeDigits, char positive, char negative) {
  const long long tenThousandths = std::llround((degrees < 0 ? -degrees : degrees) * 60 * 10'000);
  char angle[32];
  std::snprintf(angle, sizeof angle, "%0*lld%02lld.%04lld,%c", degreeDigits, tenThousandths / 600'000,
                tenThousandths % 600'000 / 10'000, tenThousandths % 10'000, degrees < 0 ? negative : positive);
  return angle;
}

// "$", the body, its checksum and the line end.
inline std::string nmeaSentenceOf(const std::string& body) {
  unsigned char sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// The same drive as a GPS receiver's NMEA log of GGA sentences only: a UTC time of day and a position per
// row, no date (the driver has to give one). `startSecondsOfDay` is the first row's UTC time of day.
inline std::string nmeaGgaOf(const SyntheticSession& drive, double startSecondsOfDay = 10 * 3600) {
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
    text += nmeaSentenceOf("GPGGA," + std::string(clock) + "," + nmeaAngleOf(*row.latitude(), 2, 'N', 'S') + "," +
                           nmeaAngleOf(*row.longitude(), 3, 'E', 'W') + ",1,08,0.9,100.0,M,0.0,M,,");
  }
  return text;
}


// The time, in seconds from the first row, at which a logger's clock stamps row `index`, driven `seconds` after
// the first row: a clock of the test's own (set back, a damaged stamp) over the drive as it was driven.
using LoggerStamp = std::function<double(std::size_t index, double seconds)>;
inline double truthfulStamp(std::size_t, double seconds) { return seconds; }

enum class SyntheticLoggerFormat { raceChrono, trackAddict, harrysLapTimer, aim, vbo, gpx, nmea };

struct SyntheticLoggerFile {
  std::string name;
  std::string text;
};

// One row as a logger writes it: stamped `seconds` after the file's start (10:00:00 UTC on 1 June 2024), with
// the logger's lap number where the format has one.
struct LoggerFileRow {
  double seconds = 0;
  double latitude = 0;
  double longitude = 0;
  double speedKph = 0;
  int lap = 1;
};

inline constexpr std::int64_t kLoggerFileStartUnixSeconds = 1'717'236'000;  // 2024-06-01 10:00:00 UTC

// The rows as the format writes them. VBOX rows give a time of day only; NMEA fixes are a GGA sentence and an
// RMC sentence (with the date) each, times to the hundredth of a second.
inline SyntheticLoggerFile loggerFileOfRows(SyntheticLoggerFormat format, const std::vector<LoggerFileRow>& rows) {
  constexpr std::int64_t kStartUnixSeconds = kLoggerFileStartUnixSeconds;
  SyntheticLoggerFile file;
  std::string& text = file.text;
  switch (format) {
    case SyntheticLoggerFormat::raceChrono:
      file.name = "session.csv";
      text = "This file is created using RaceChrono v7.0.9.\nFormat,3\nSession title,Generated\n\n"
             "timestamp,lap_number,latitude,longitude,speed\nunix time,,deg,deg,m/s\n,,100: gps,100: gps,100: gps\n";
      break;
    case SyntheticLoggerFormat::trackAddict:
      file.name = "Log-20240601-100000.csv";
      text = "# RaceRender Data: TrackAddict\n# Track: Generated\n"
             "Time,UTC Time,Lap,GPS_Update,Latitude,Longitude,Altitude (m),Speed (MPH)\n";
      break;
    case SyntheticLoggerFormat::harrysLapTimer:
      file.name = "Run LapTimerGPSRecDB.csv";
      text = "# Harry's LapTimer GPS log\nTime,Latitude,Longitude,Speed,Lap\n";
      break;
    case SyntheticLoggerFormat::aim:
      file.name = "club.csv";
      text = "\"Format\",\"AiM CSV File\"\n\"Session\",\"Generated\"\n\"Date\",\"Saturday, June 1, 2024\"\n"
             "\"Time\",\"10:00 AM\"\n\n\"Time\",\"GPS Speed\",\"GPS Latitude\",\"GPS Longitude\"\n"
             "\"s\",\"km/h\",\"deg\",\"deg\"\n";
      break;
    case SyntheticLoggerFormat::vbo:
      file.name = "drive.vbo";
      text = "File created on 01/06/2024 at 10:00:00\n\n[header]\nsatellites\ntime\nlatitude\nlongitude\n"
             "velocity kmh\nlap\n\n[column names]\nsats time lat long velocity lap\n\n[data]\n";
      break;
    case SyntheticLoggerFormat::gpx:
      file.name = "drive.gpx";
      text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\"><trk><name>Generated</name><trkseg>\n";
      break;
    case SyntheticLoggerFormat::nmea:
      file.name = "drive.nmea";
      break;
  }
  char line[256];
  for (const LoggerFileRow& row : rows) {
    const double seconds = row.seconds;
    const double latitude = row.latitude;
    const double longitude = row.longitude;
    const double kph = row.speedKph;
    const int lap = row.lap;
    switch (format) {
      case SyntheticLoggerFormat::raceChrono:
        std::snprintf(line, sizeof line, "%.3f,%d,%.8f,%.8f,%.3f\n", kStartUnixSeconds + seconds, lap, latitude,
                      longitude, kph / 3.6);
        break;
      case SyntheticLoggerFormat::trackAddict:
        std::snprintf(line, sizeof line, "%.3f,%.3f,%d,1,%.8f,%.8f,100.0,%.3f\n", seconds,
                      kStartUnixSeconds + seconds, lap, latitude, longitude, kph / 1.609344);
        break;
      case SyntheticLoggerFormat::harrysLapTimer:
        std::snprintf(line, sizeof line, "%.3f,%.8f,%.8f,%.3f,%d\n", seconds, latitude, longitude, kph / 3.6, lap);
        break;
      case SyntheticLoggerFormat::aim:
        std::snprintf(line, sizeof line, "\"%.3f\",\"%.3f\",\"%.8f\",\"%.8f\"\n", seconds, kph, latitude, longitude);
        break;
      case SyntheticLoggerFormat::vbo: {
        const long long centiseconds = (36'000LL * 100 + std::llround(seconds * 100)) % (86'400LL * 100);
        std::snprintf(line, sizeof line, "009 %02lld%02lld%05.2f %+.6f %+.6f %07.3f %d\n", centiseconds / 360'000,
                      centiseconds / 6'000 % 60, static_cast<double>(centiseconds % 6'000) / 100, latitude * 60,
                      -longitude * 60, kph, lap);
        break;
      }
      case SyntheticLoggerFormat::gpx:
      case SyntheticLoggerFormat::nmea: {
        const long long millis = kStartUnixSeconds * 1000LL + std::llround(seconds * 1000);
        const std::time_t whole = static_cast<std::time_t>(millis / 1000);
        std::tm utc{};
        gmtime_r(&whole, &utc);
        if (format == SyntheticLoggerFormat::gpx) {
          std::snprintf(line, sizeof line,
                        "<trkpt lat=\"%.8f\" lon=\"%.8f\"><time>%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ</time></trkpt>\n",
                        latitude, longitude, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                        utc.tm_min, utc.tm_sec, millis % 1000);
          break;
        }
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d%02d%02d.%02lld", utc.tm_hour, utc.tm_min, utc.tm_sec,
                      millis % 1000 / 10);
        char date[8];
        std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
        char speed[16];
        std::snprintf(speed, sizeof speed, "%.2f", kph / 1.852);
        const std::string position = nmeaAngleOf(latitude, 2, 'N', 'S') + "," + nmeaAngleOf(longitude, 3, 'E', 'W');
        text += nmeaSentenceOf("GPGGA," + std::string(clock) + "," + position + ",1,08,0.9,100.0,M,0.0,M,,");
        text += nmeaSentenceOf("GPRMC," + std::string(clock) + ",A," + position + "," + speed + ",," + date + ",,,A");
        continue;
      }
    }
    text += line;
  }
  if (format == SyntheticLoggerFormat::gpx) text += "</trkseg></trk></gpx>\n";
  return file;
}

// The drive as the format writes it, from 10:00:00 UTC on 1 June 2024, with the logger's lap numbers (counted
// at the true times) where the format has them. VBOX rows give a time of day only.
inline SyntheticLoggerFile syntheticLoggerFileOf(SyntheticLoggerFormat format, const SyntheticSession& drive,
                                                 const LoggerStamp& stamp = truthfulStamp) {
  const auto crossings = drive.startFinishCrossingsMs();
  const auto rows = drive.rows();
  std::vector<LoggerFileRow> written;
  written.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto row = (*rows)[i];
    if (!row.latitude() || !row.longitude()) continue;
    int lap = 1;
    for (const double crossing : crossings) {
      if (crossing <= static_cast<double>(row.elapsedMs())) ++lap;
    }
    written.push_back({stamp(i, static_cast<double>(row.elapsedMs()) / 1000), *row.latitude(), *row.longitude(),
                       row.speedKph().value_or(0), lap});
  }
  return loggerFileOfRows(format, written);
}

// A GPX file of syntheticLoggerFileOf written again as loggers write theirs: `groups` of its points (by their
// index among the points), each group after the one before as `between` says (a new track, a new segment, or
// nothing: the same segment).
// `betweens` holds what comes before each group but the first.
inline std::string regroupedGpx(const std::string& text, const std::vector<std::vector<std::size_t>>& groups,
                                const std::vector<std::string>& betweens) {
  std::vector<std::string> points;
  std::string head;
  std::string tail;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.starts_with("<trkpt")) {
      points.push_back(line);
    } else {
      (points.empty() ? head : tail) += line;
    }
  }
  std::string out = head;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out += betweens.at(g - 1);
    for (const std::size_t point : groups[g]) out += points.at(point);
  }
  return out + tail;
}
inline std::string regroupedGpx(const std::string& text, const std::vector<std::vector<std::size_t>>& groups,
                                const std::string& between) {
  return regroupedGpx(text, groups, std::vector<std::string>(groups.empty() ? 0 : groups.size() - 1, between));
}

// The indices from `from` up to `to`, `every` apart.
inline std::vector<std::size_t> pointsFrom(std::size_t from, std::size_t to, std::size_t every = 1) {
  std::vector<std::size_t> points;
  for (std::size_t i = from; i < to; i += every) points.push_back(i);
  return points;
}

}  // namespace quorvane::testing
