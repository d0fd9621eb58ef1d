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

// A track as a logger program writes it: indented, a declaration and a namespace, and for each point its
// elevation, time, geoid height, fix, satellites and HDOP, 25 Hz around the tests' generated circuit
// (`latitudeOf`/`longitudeOf` give a point's position).
template <typename Latitude, typename Longitude>
std::string generatedLoggerGpx(int rows, Latitude latitudeOf, Longitude longitudeOf) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"GPS Logger\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "  <trk>\n    <name>Track</name>\n    <trkseg>\n";
  text.reserve(text.size() + static_cast<std::size_t>(rows) * 260);
  char point[320];
  for (int i = 0; i < rows; ++i) {
    const int length = std::snprintf(point, sizeof point,
                                     "      <trkpt lat=\"%.7f\" lon=\"%.7f\">\n"
                                     "        <ele>%.1f</ele>\n"
                                     "        <time>%s</time>\n"
                                     "        <geoidheight>47.0</geoidheight>\n"
                                     "        <fix>3d</fix>\n"
                                     "        <sat>%d</sat>\n"
                                     "        <hdop>%.1f</hdop>\n"
                                     "      </trkpt>\n",
                                     latitudeOf(i), longitudeOf(i), 100.0 + (i % 50) * 0.1,
                                     generatedPointTime(i).c_str(), 9 + i % 4, 0.8 + (i % 5) * 0.1);
    text.append(point, static_cast<std::size_t>(length));
  }
  return text + "    </trkseg>\n  </trk>\n</gpx>\n";
}

}  // namespace quorvane::bench
