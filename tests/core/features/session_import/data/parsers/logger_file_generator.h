/*
 * Builds whole log files as strings, one row at a time, from formulas in the row index, so a test
 * can compute the expected value of any row without parsing the text. The CSV builders take a
 * clock and have a 25 Hz shorthand; the VBO and NMEA builders run at 25 Hz only. Each writes its
 * header, if it has one, then asks generatedRow for the position, speed, heading and lap, and
 * converts them to the units and notation of its format. Nothing is random or kept between calls,
 * so equal arguments give equal text.
 */
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

// Synthetic logger files of any length for the parsers' long-file tests and benchmarks: 25 Hz rows
// (40 ms apart) around a circle, a new lap every 90 s, in the layout of each supported format. A clock of
// their own gives the CSV formats' rows other times (another rate, a clock that jumps or goes back).
namespace quorvane::session_import::testing {

// 90 s at 25 rows a second. Laps are counted in rows, so under a clock of another rate a lap still
// has 2,250 rows but lasts a different time.
inline constexpr int kGeneratedRowsPerLap = 2'250;

struct GeneratedRow {
  double seconds;
  int lap;
  double latitude;
  double longitude;
  double speedKph;
  double heading;
};

// The time of a row in seconds from the first, as the logger's clock wrote it.
using GeneratedClock = std::function<double(int index)>;
inline double generatedClock25Hz(int index) { return index * 0.04; }

inline GeneratedRow generatedRow(int index, double seconds) {
  const double angle = seconds * 0.07;
  return {seconds,
          1 + index / kGeneratedRowsPerLap,
          51.356 + 0.004 * std::sin(angle),
          0.262 + 0.006 * std::cos(angle),
          80 + 40 * std::sin(seconds * 0.3),
          std::fmod(seconds * 4.0, 360.0)};
}
inline GeneratedRow generatedRow(int index) { return generatedRow(index, generatedClock25Hz(index)); }
// Row `index` where the car was when it was driven, at the clock's first step between rows, stamped by the
// clock: a clock that jumps or goes back moves the stamps, not the car.
inline GeneratedRow generatedRow(int index, const GeneratedClock& clock) {
  // With a clock stepping 0.1 s, row 50 is placed where the car is at 5 s, whatever clock(50)
  // says. The clock is asked for rows 0 and 1 even when the file has a single row.
  GeneratedRow row = generatedRow(index, index * (clock(1) - clock(0)));
  row.seconds = clock(index);
  return row;
}

// The values reach snprintf as C varargs without conversion to what the format names, so a whole
// number meant for %.1f has to be passed as 100.0, not 100.
inline void appendFormatted(std::string& out, const char* format, auto... values) {
  char line[512];
  const int length = std::snprintf(line, sizeof line, format, values...);
  out.append(line, static_cast<size_t>(length));
}

inline std::string generatedRaceChronoCsvClocked(int rows, const GeneratedClock& clock) {
  // Names, units and sources are three parallel lines of 13 columns; a column added to one belongs
  // in all three and in the row format below.
  std::string out =
      "This file is created using RaceChrono v7.0.9\nFormat,3\nSession title,Generated\n\n"
      "timestamp,lap_number,latitude,longitude,speed,altitude,bearing,lateral_acc,longitudinal_acc,satellites,"
      "device_update_rate,rpm,oil_temp\n"
      "unix time,,deg,deg,m/s,m,deg,G,G,sats,Hz,rpm,.C\n"
      ",,100: gps,100: gps,100: gps,100: gps,100: gps,calc,calc,100: gps,100: gps,200: obd,200: obd\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 110);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i, clock);
    // The clock's seconds are added to a fixed Unix time, so row 1 at 25 Hz reads 1700000000.040.
    // Speed goes out in m/s: 80 km/h becomes 22.222. The update rate column stays 25 under any
    // clock.
    appendFormatted(out, "%.3f,%d,%.7f,%.7f,%.3f,%.1f,%.2f,%.3f,%.3f,%d,25,%d,%d\n", 1'700'000'000 + r.seconds, r.lap,
                    r.latitude, r.longitude, r.speedKph / 3.6, 100.0, r.heading, 0.1, 0.2, 12, 4000 + i % 1000,
                    90 + i % 5);
  }
  return out;
}
inline std::string generatedRaceChronoCsv(int rows) { return generatedRaceChronoCsvClocked(rows, generatedClock25Hz); }

inline std::string generatedTrackAddictCsvClocked(int rows, const GeneratedClock& clock) {
  std::string out =
      "# RaceRender Data: TrackAddict\n# Track: Generated\n"
      "Time,UTC Time,Lap,GPS_Update,Latitude,Longitude,Altitude (m),Speed (MPH),Heading,Accel X,Accel Y,"
      "Engine Speed (RPM) *OBD\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 110);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i, clock);
    // Both time columns come from the same stamp, so a clock that jumps moves them together. Speed
    // is in mph here: 80 km/h becomes 49.710.
    appendFormatted(out, "%.3f,%.3f,%d,1,%.7f,%.7f,100.0,%.3f,%.2f,0.10,0.20,%d\n", r.seconds,
                    1'700'000'000 + r.seconds, r.lap, r.latitude, r.longitude, r.speedKph / 1.609344, r.heading,
                    4000 + i % 1000);
  }
  return out;
}
inline std::string generatedTrackAddictCsv(int rows) {
  return generatedTrackAddictCsvClocked(rows, generatedClock25Hz);
}

inline std::string generatedHarrysLogClocked(int rows, const GeneratedClock& clock) {
  std::string out = "# Harry's LapTimer GPS log\nTime,Latitude,Longitude,Speed,Heading,Lateral G,Lap\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 70);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i, clock);
    // Speed is in m/s although the header names no unit, and the lap is the last column.
    appendFormatted(out, "%.3f,%.7f,%.7f,%.3f,%.2f,0.20,%d\n", r.seconds, r.latitude, r.longitude, r.speedKph / 3.6,
                    r.heading, r.lap);
  }
  return out;
}
inline std::string generatedHarrysLog(int rows) { return generatedHarrysLogClocked(rows, generatedClock25Hz); }

inline std::string generatedAimCsvClocked(int rows, const GeneratedClock& clock) {
  std::string out =
      "\"Format\",\"AiM CSV File\"\n\"Session\",\"Generated\"\n\"Racer\",\"Sam Driver\"\n"
      "\"Date\",\"Saturday, March 15, 2025\"\n\"Time\",\"2:05 PM\"\n\n"
      "\"Time\",\"GPS Speed\",\"GPS Heading\",\"GPS Latitude\",\"GPS Longitude\",\"GPS LatAcc\",\"RPM\",\"Oil Temp\"\n"
      "\"s\",\"km/h\",\"deg\",\"deg\",\"deg\",\"g\",\"rpm\",\"C\"\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 100);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i, clock);
    // Every value is quoted, speed stays in km/h, and no lap is written, as this layout has no
    // column for it.
    appendFormatted(out, "\"%.3f\",\"%.3f\",\"%.2f\",\"%.7f\",\"%.7f\",\"0.20\",\"%d\",\"%d\"\n", r.seconds,
                    r.speedKph, r.heading, r.latitude, r.longitude, 4000 + i % 1000, 90 + i % 5);
  }
  return out;
}
inline std::string generatedAimCsv(int rows) { return generatedAimCsvClocked(rows, generatedClock25Hz); }

// Starts at 23:30:00 UTC, so an hour's file passes midnight.
inline std::string generatedVbo(int rows) {
  std::string out =
      "File created on 05/03/2024 at 23:30:00\n\n[header]\nsatellites\ntime\nlatitude\nlongitude\nvelocity kmh\n"
      "heading\nheight\nlong accel g\nlat accel g\nlap\n\n[comments]\nGenerated VBOX file\n\n[column names]\n"
      "sats time lat long velocity heading height longacc latacc lap\n\n[data]\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 100);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i);
    // Rounding to whole hundredths before splitting keeps the seconds field from printing as
    // 60.00. The remainder wraps the clock at midnight: row 45,000, 1,800 s after 23:30, gives
    // 8,640,000 % 8,640,000 = 0 and is written 000000.00.
    const int centiseconds = static_cast<int>(std::llround((23.5 * 3600 + r.seconds) * 100)) % (86'400 * 100);
    const int hours = centiseconds / 360'000;
    const int minutes = centiseconds / 6'000 % 60;
    const double seconds = (centiseconds % 6'000) / 100.0;
    // Coordinates are in minutes, with west positive, hence the sign change: longitude 0.268 is
    // written as -16.08000 and latitude 51.356 as +3081.36000.
    appendFormatted(out, "137 %02d%02d%05.2f %+.5f %+.5f %07.3f %06.2f %+09.2f %+.3f %+.3f %d\n", hours, minutes,
                    seconds, r.latitude * 60, -r.longitude * 60, r.speedKph, r.heading, 100.0, 0.1, 0.2, r.lap);
  }
  return out;
}

// RMC and GGA sentences with checksums for every fix, starting at 10:00:00 UTC on 1 June 2024.
inline std::string generatedNmea(int rows) {
  std::string out;
  out.reserve(static_cast<size_t>(rows) * 150);
  // The checksum is the XOR of the characters between $ and *, written as two hex digits, so the
  // body has to be formatted in full before it can be summed.
  const auto sentence = [&out](const char* format, auto... values) {
    char body[256];
    const int length = std::snprintf(body, sizeof body, format, values...);
    unsigned char sum = 0;
    for (int i = 0; i < length; ++i) sum ^= static_cast<unsigned char>(body[i]);
    appendFormatted(out, "$%s*%02X\r\n", body, sum);
  };
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i);
    // Whole-number steps of 4 hundredths avoid rounding: row 25 gives 3,600,100, which is
    // 10:00:01.00. The RMC date below is fixed, and rows up to 1,259,999 fall before midnight of
    // that day.
    const int centiseconds = (36'000 * 100 + i * 4) % (86'400 * 100);
    const int hours = centiseconds / 360'000;
    const int minutes = centiseconds / 6'000 % 60;
    const double seconds = (centiseconds % 6'000) / 100.0;
    // NMEA joins whole degrees and minutes: 51.356 has 0.356 * 60 = 21.36 minutes and is written
    // 5121.360000. The integer cast below agrees with floor only because both coordinates are
    // positive, as do the fixed letters N and E.
    const double latitudeMinutes = (r.latitude - std::floor(r.latitude)) * 60;
    const double longitudeMinutes = (r.longitude - std::floor(r.longitude)) * 60;
    // RMC carries the date, speed in knots and course; GGA carries satellites and altitude. Both
    // repeat the same time, which lets a reader join them into one fix.
    sentence("GPRMC,%02d%02d%05.2f,A,%02d%09.6f,N,%03d%09.6f,E,%.2f,%.2f,010624,,,A", hours, minutes, seconds,
             static_cast<int>(r.latitude), latitudeMinutes, static_cast<int>(r.longitude), longitudeMinutes,
             r.speedKph / 1.852, r.heading);
    sentence("GPGGA,%02d%02d%05.2f,%02d%09.6f,N,%03d%09.6f,E,1,12,0.8,100.0,M,47.0,M,,", hours, minutes, seconds,
             static_cast<int>(r.latitude), latitudeMinutes, static_cast<int>(r.longitude), longitudeMinutes);
  }
  return out;
}

}  // namespace quorvane::session_import::testing
