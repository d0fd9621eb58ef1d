#pragma once

// GPX tracks of any length for the parse benchmarks: 25 Hz points from 10:00:00 UTC on 1 June 2024.

#include <cstdio>
#include <string>

namespace quorvane::bench {

inline std::string generatedLatitude(int i) { return std::to_string(52.0 + i * 1e-6); }

// Row i of a 25 Hz log starting at 10:00:00 UTC.
inline std::string generatedPointTime(int i) {
  char text[32];
  const int seconds = i / 25;
  std::snprintf(text, sizeof text, "2024-06-01T%02d:%02d:%02d.%03dZ", 10 + seconds / 3600, seconds / 60 % 60,
                seconds % 60, i % 25 * 40);
  return text;
}

// `rows` track points, each written by `point` (given its index).
template <typename Point>
std::string generatedGpx(int rows, Point point) {
  std::string text = "<gpx version=\"1.1\"><trk><trkseg>\n";
  for (int i = 0; i < rows; ++i) text += point(i);
  return text + "</trkseg></trk></gpx>\n";
}

// Points with a time and an elevation each.
inline std::string generatedTimedGpx(int rows) {
  return generatedGpx(rows, [](int i) {
    return "<trkpt lat=\"" + generatedLatitude(i) + "\" lon=\"-1.0\"><ele>100</ele><time>" + generatedPointTime(i) +
           "</time></trkpt>\n";
  });
}

}  // namespace quorvane::bench
