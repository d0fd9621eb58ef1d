#pragma once

// gpsbabel's reading of a GPS file, the independent reference of the GPX and NMEA parsers' tests: every track
// point's instant and position once gpsbabel merges the file's tracks and segments by time.

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/time/date_time.h"
#include "tests/support/process_waits.h"

namespace quorvane::testing {

struct GpsbabelPoint {
  std::int64_t instantMs = 0;  // since the epoch
  double latitude = 0;
  double longitude = 0;
};

inline bool gpsbabelInstalled() { return !QStandardPaths::findExecutable("gpsbabel").isEmpty(); }

// `format` is gpsbabel's name of the input format ("gpx", "nmea"). None without gpsbabel or when it fails.
inline std::optional<std::vector<GpsbabelPoint>> gpsbabelMergedPoints(const std::string& text,
                                                                      const std::string& format = "gpx") {
  if (!gpsbabelInstalled()) return std::nullopt;
  QTemporaryDir dir;
  const std::string in = dir.filePath("in." + QString::fromStdString(format)).toStdString();
  const QString out = dir.filePath("merged.csv");
  std::ofstream(in, std::ios::binary) << text;
  QProcess babel;
  babel.start("gpsbabel", {"-t", "-i", QString::fromStdString(format), "-f", QString::fromStdString(in), "-x",
                           "track,merge", "-o", "unicsv", "-F", out});
  if (!babel.waitForFinished(kProcessWaitMs) || babel.exitCode() != 0) return std::nullopt;
  std::ifstream csv(out.toStdString());
  std::string line;
  // Lines end in CR LF.
  const auto nextLine = [&csv, &line] {
    if (!std::getline(csv, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  std::vector<GpsbabelPoint> points;
  if (!nextLine()) return points;  // no point: not even the column names
  // The column names: No,Latitude,Longitude,…,Date,Time
  std::vector<std::string> names;
  {
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  }
  const auto column = [&names](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return names.size();
  };
  const std::size_t latitudeAt = column("Latitude");
  const std::size_t longitudeAt = column("Longitude");
  const std::size_t dateAt = column("Date");
  const std::size_t timeAt = column("Time");
  if (timeAt == names.size() || dateAt == names.size() || latitudeAt == names.size()) return std::nullopt;
  while (nextLine()) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (fields.size() < names.size()) fields.resize(names.size());
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    std::sscanf(fields[dateAt].c_str(), "%d/%d/%d", &year, &month, &day);
    std::sscanf(fields[timeAt].c_str(), "%d:%d:%lf", &hour, &minute, &second);
    points.push_back({DateTime::utc(year, month, day).millisecondsSinceEpoch() + (hour * 60LL + minute) * 60'000 +
                          std::llround(second * 1000),
                      std::stod(fields[latitudeAt]), std::stod(fields[longitudeAt])});
  }
  return points;
}

}  // namespace quorvane::testing
