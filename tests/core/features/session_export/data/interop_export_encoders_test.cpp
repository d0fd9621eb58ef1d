/*
 * Checks the text that the GPX, VBO and RaceRender CSV encoders produce, first as whole files and
 * then rule by rule. The sample helpers date their rows from one shared instant, listOf wraps the
 * rows in the stored lists the encoders take, and splitLines and fieldsOf cut the resulting text
 * back into cells. One fixed session goes through encodeInteropSession and is compared with stored
 * golden files. The other tests call an encoder or a channel function directly with a few rows, so
 * that a failure points to a single rule.
 */
#include "core/features/session_export/data/interop_export_encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "core/features/samples/domain/sample_list.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_files.h"

namespace quorvane::session_export {
namespace {

using samples::GpsSampleFields;
using samples::SessionGpsSample;
using samples::SessionHeartRateSample;
using samples::SessionTelemetrySample;
using samples::TelemetrySampleFields;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Equals 23:59:59 at a venue two hours ahead, so a sample at 1,000 ms falls on midnight there and
// the local date changes within the six-row session.
const DateTime kFirstInstant = DateTime::utc(2026, 4, 30, 21, 59, 59);

std::filesystem::path interopFixture(const std::string& name) {
  return quorvane::testing::sourceFixturePath("interop/" + name);
}

// Elapsed time and position from the arguments overwrite what the fields hold. A timestamp the
// caller has set is kept; otherwise it is derived, so 1,004 ms gives 22:00:00.004 UTC.
SessionGpsSample gps(std::int64_t elapsedMs, double latitude, double longitude, GpsSampleFields f = {}) {
  f.elapsedMs = elapsedMs;
  if (f.timestamp == DateTime{}) f.timestamp = kFirstInstant.plusMilliseconds(elapsedMs);
  f.latitude = latitude;
  f.longitude = longitude;
  return SessionGpsSample(std::move(f));
}

// Unlike gps, this replaces the timestamp in every case, so one set in the fields is lost.
SessionTelemetrySample obd(std::int64_t elapsedMs, TelemetrySampleFields f = {}) {
  f.elapsedMs = elapsedMs;
  f.timestamp = kFirstInstant.plusMilliseconds(elapsedMs);
  return SessionTelemetrySample(std::move(f));
}

SessionHeartRateSample heartRate(std::int64_t elapsedMs, std::int64_t bpm) {
  return SessionHeartRateSample({elapsedMs, kFirstInstant.plusMilliseconds(elapsedMs), bpm, true});
}

template <typename Sample>
std::shared_ptr<samples::StoredSampleList<Sample>> listOf(std::vector<Sample> rows) {
  return samples::StoredSampleList<Sample>::of(std::move(rows));
}

// The six-row session of the golden files: a 0/0 row, fixes at 1,000, 1,004 and 1,005 ms (two share a VBO
// centisecond), a start at 23:59:59 at the venue (two hours ahead of UTC), three OBD rows, a heart rate that
// goes stale, CAN channels whose names meet the vehicle columns, the heart-rate names and each other, and a
// track name that needs escaping and holds a line feed.
struct SixRowSession {
  SessionRecordingSummary summary;
  std::shared_ptr<samples::GpsSampleList> gpsRows;
  std::shared_ptr<samples::TelemetrySampleList> obdRows;
  std::shared_ptr<samples::HeartRateSampleList> heartRateRows;
  session::SessionCanBusChannelData canBus;

  std::string encode(InteropExportFormat format) const {
    return encodeInteropSession(format, canBus, *gpsRows, *heartRateRows, *obdRows, summary);
  }
};

SixRowSession sixRowSession() {
  SixRowSession s;
  s.summary.id = "session-1";
  s.summary.trackName = "Hill & Dale <North> \"GP\"\nloop";
  s.summary.startedAt = DateTime::local(2026, 4, 30, 23, 59, 59);
  s.summary.recordedUtcOffsetMinutes = 120;
  s.summary.laps = {{.number = 1, .startedAtMs = 1000, .endedAtMs = 1005, .durationMs = 5}};

  GpsSampleFields first;
  first.altitudeMetres = 102.456;
  first.speedKph = 100.0;
  first.headingDegrees = 271.5;
  first.satelliteCount = 9;
  first.differentialCorrectionAge = 2;
  first.fixStatus = 3;
  first.positionDilutionOfPrecision = 0.95;
  first.horizontalAccuracyMetres = 1.5;
  // In g this is about -0.00001, which rounds to zero at three decimals and would leave a stray
  // minus sign if the sign were kept. The next value is exactly half of 9.80665, hence 0.5 g.
  first.accelerationXMetresPerSecondSquared = -0.0001;
  first.accelerationYMetresPerSecondSquared = 4.903325;
  first.accelerationZMetresPerSecondSquared = 9.80665;
  first.timestamp = kFirstInstant.plusMicroseconds(1'000'250);

  GpsSampleFields shared;  // same centisecond as the fix before: only its speed and heading are newer
  shared.speedKph = 101.0;
  shared.fixStatus = 2;
  GpsSampleFields next;
  next.altitudeMetres = kNaN;
  next.speedKph = 102.5;
  next.satelliteCount = 11;
  next.accelerationYMetresPerSecondSquared = -0.0001;
  next.fixStatus = 1;
  GpsSampleFields late;
  late.speedKph = 60.0;

  // Only the middle four rows have a usable position: latitude 0 with longitude 10 is a real
  // place, unlike 0/0. In centiseconds 1,000 and 1,004 ms fall together and 1,005 ms rounds up to
  // the next, so VBO gets three lines.
  s.gpsRows = listOf<SessionGpsSample>({
      gps(0, 0.0, 0.0),
      gps(1000, 51.5, -0.1234567, first),
      gps(1004, 51.5000123, -0.1234,shared),
      gps(1005, 51.50002, -0.12339, next),
      gps(5000, 0.0, 10.0, late),
      gps(9000, std::numeric_limits<double>::quiet_NaN(), 10.0),
  });
  // The first row has both pressures, which brings in the manifold_relative_pressure channel as
  // well. The row at 1,003 ms falls between the two fixes that share a centisecond.
  s.obdRows = listOf<SessionTelemetrySample>({
      obd(500, {.rpm = 3000, .coolantTemperatureCelsius = 90, .manifoldAbsolutePressureKpa = 150,
                .barometricPressureKpa = 100.0}),
      obd(1003, {.rpm = 3100, .throttlePositionPercent = 12.345}),
      obd(4000, {.rpm = 3200, .coolantTemperatureCelsius = 91, .selectedGear = 3}),
  });
  s.heartRateRows = listOf<SessionHeartRateSample>({heartRate(900, 121), heartRate(1000, 122)});
  s.canBus.channelKeys = {"RPM", "Heart Rate", "Temp", "temp", "Empty"};
  // Times and values are parallel lists under the same key: RPM is 6000 at 0 ms and 6100.25 at
  // 1,005 ms. A key without samples has an empty list in both maps.
  s.canBus.elapsedMsByKey = {{"RPM", {0, 1005}}, {"Heart Rate", {1004}}, {"Temp", {2000}}, {"temp", {0}},
                             {"Empty", {}}};
  s.canBus.valuesByKey = {{"RPM", {6000, 6100.25}}, {"Heart Rate", {140}}, {"Temp", {20.5}}, {"temp", {kNaN}},
                          {"Empty", {}}};
  s.canBus.unitsByKey = {{"Temp", "deg\nC"}, {"temp", "K"}};
  return s;
}

// With QUORVANE_WRITE_GOLDEN set to anything, even an empty value, the file is written first and
// the comparison then reads that text back. Such a run only updates the files; what changed has to
// be judged from their diff.
void expectGolden(const std::string& name, const std::string& text) {
  const auto path = interopFixture(name);
  if (std::getenv("QUORVANE_WRITE_GOLDEN") != nullptr) quorvane::testing::writeFileText(path, text);
  EXPECT_EQ(text, quorvane::testing::readFileText(path)) << name;
}

TEST(InteropExportEncoders, SixRowSessionMatchesTheGoldenFiles) {
  const SixRowSession session = sixRowSession();
  expectGolden("six_rows.gpx", session.encode(InteropExportFormat::gpx));
  expectGolden("six_rows.vbo", session.encode(InteropExportFormat::vbo));
  expectGolden("six_rows.csv", session.encode(InteropExportFormat::raceRenderCsv));
}

// Keeps empty lines in the middle but adds none after a final separator. The line counts in the
// tests rely on this for text that ends in a line break.
std::vector<std::string> splitLines(const std::string& text, const std::string& separator) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  // std::getline gives nothing for an empty field after the last separator, so "1,," would yield
  // two fields; this adds the third. Without it a row ending in an empty cell would come out one
  // short.
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

// The VBO data lines of a session with the given GPS rows and no other stream.
std::vector<std::string> vboDataLines(std::vector<SessionGpsSample> rows, SessionRecordingSummary summary = {}) {
  const auto gpsRows = listOf(std::move(rows));
  const std::string text = encodeVbo({}, *gpsRows, *listOf<SessionHeartRateSample>({}),
                                     *listOf<SessionTelemetrySample>({}), summary);
  const auto lines = splitLines(text, "\r\n");
  const auto data = std::find(lines.begin(), lines.end(), "[data]");
  return {data + 1, lines.end()};
}

TEST(InteropExportEncoders, VboFieldsFromTheFormatRules) {
  struct Case {
    const char* what;
    GpsSampleFields fields;
    double latitude;
    double longitude;
    // Zero-based column in the data line: satellites, time, latitude, longitude, speed, heading,
    // height, then longitudinal and lateral acceleration.
    std::size_t field;
    const char* expected;
  };
  // Positions are in minutes: 51.5 × 60 = 3090 and 1 × 60 = 60, with the sign of the longitude
  // turned so that east is negative. Nine satellites with a correction age give 9 + 128 = 137.
  // Accelerations are in g, so 9.80665 m/s² is 1 and, with the lateral sign turned, -1.
  const Case cases[] = {
      {"latitude in minutes", {}, 51.5, 1.0, 2, "+03090.00000"},
      {"east longitude negative", {}, 51.5, 1.0, 3, "-00060.00000"},
      {"speed unsigned", {.speedKph = 12.3456}, 51.5, 1.0, 4, "012.346"},
      {"sats with differential age", {.satelliteCount = 9, .differentialCorrectionAge = 1}, 51.5, 1.0, 0, "137"},
      {"sats absent", {}, 51.5, 1.0, 0, "000"},
      {"tiny braking is +0.000", {.accelerationXMetresPerSecondSquared = -0.0001 * 9.80665}, 51.5, 1.0, 7,
       "+0.000"},
      {"lateral inverted", {.accelerationYMetresPerSecondSquared = 9.80665}, 51.5, 1.0, 8, "-1.000"},
      {"non-finite height is 0", {.altitudeMetres = kNaN}, 51.5, 1.0, 6, "+00000.00"},
      {"heading", {.headingDegrees = 5.5}, 51.5, 1.0, 5, "005.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = vboDataLines({gps(0, c.latitude, c.longitude, c.fields)});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fieldsOf(lines[0], ' ').at(c.field), c.expected);
  }
}

// The VBO clock is the venue's wall-clock reading: the machine's zone changes nothing.
TEST(InteropExportEncoders, VboTimeIsTheVenueClockInAnyTimeZone) {
  for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    // Has to come before DateTime::local, so that 10:00 is taken in this round's zone. Going
    // through UTC would shift the hour in two of the three: 10:00 in JST-9 is 01:00 UTC.
    quorvane::testing::ScopedTimeZone tz(zone);
    SessionRecordingSummary summary;
    summary.startedAt = DateTime::local(2026, 7, 1, 10, 0, 0);
    const auto gpsRows = listOf<SessionGpsSample>({gps(0, 51.5, 1.0)});
    const std::string text = encodeVbo({}, *gpsRows, *listOf<SessionHeartRateSample>({}),
                                       *listOf<SessionTelemetrySample>({}), summary);
    EXPECT_TRUE(text.starts_with("File created on 01/07/2026 at 10:00:00\r\n"));
    EXPECT_EQ(fieldsOf(vboDataLines({gps(0, 51.5, 1.0)}, summary)[0], ' ')[1], "100000.00");
  }
}

TEST(InteropExportEncoders, RaceRenderAccelerationCells) {
  struct Case {
    GpsSampleFields fields;
    const char* x;
    const char* y;
  };
  // The lateral value changes sign as in VBO, but no plus sign is written: -4.903325 gives 0.500.
  // Tiny, missing and NaN values come out as a plain 0.000, not as an empty cell or -0.000.
  const Case cases[] = {
      {{.accelerationXMetresPerSecondSquared = 9.80665, .accelerationYMetresPerSecondSquared = 9.80665}, "1.000",
       "-1.000"},
      {{.accelerationXMetresPerSecondSquared = -0.0001, .accelerationYMetresPerSecondSquared = 0.0001}, "0.000",
       "0.000"},
      {{.accelerationYMetresPerSecondSquared = -4.903325}, "0.000", "0.500"},
      {{.accelerationXMetresPerSecondSquared = kNaN, .accelerationYMetresPerSecondSquared = 0.0}, "0.000", "0.000"},
  };
  for (const Case& c : cases) {
    const auto gpsRows = listOf<SessionGpsSample>({gps(0, 51.5, 1.0, c.fields)});
    const std::string text = encodeRaceRenderCsv({}, *gpsRows, *listOf<SessionHeartRateSample>({}),
                                                 *listOf<SessionTelemetrySample>({}), {});
    const auto lines = splitLines(text, "\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Time,Latitude,Longitude,Altitude (m),Speed (Km/h),Heading,Accel X,Accel Y,Lap,"
                        "Accuracy (m),Satellites,HDOP");
    const auto cells = fieldsOf(lines[3], ',');
    EXPECT_EQ(cells[6], c.x);
    EXPECT_EQ(cells[7], c.y);
    EXPECT_EQ(cells[8], "0");  // RaceRender always has a lap column
  }
}

// Before the first OBD row RaceRender leaves the cell empty and VBO writes 0; a row without the value is an
// empty cell in RaceRender, while VBO repeats the last value it saw.
TEST(InteropExportEncoders, VehicleCellsBeforeAndBetweenOBDRows) {
  // At 0 ms no OBD row has come yet. At 100 ms the latest is the one from 50 ms with 3000 rpm; at
  // 200 ms it is the one from 150 ms, which has a speed but no rpm. In RaceRender the newest row
  // decides, even where an older one had the value.
  const auto gpsRows = listOf<SessionGpsSample>({gps(0, 1.0, 1.0), gps(100, 1.0, 1.0), gps(200, 1.0, 1.0)});
  const auto obdRows = listOf<SessionTelemetrySample>({obd(50, {.rpm = 3000}), obd(150, {.speedKph = 80})});
  const auto heartRates = listOf<SessionHeartRateSample>({});
  const auto csv = splitLines(encodeRaceRenderCsv({}, *gpsRows, *heartRates, *obdRows, {}), "\n");
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_NE(csv[2].find(",Lap,RPM,Accuracy (m),"), std::string::npos) << csv[2];
  std::vector<std::string> cells;
  // RPM comes right after Lap at 8, so its index is 9. The OBD speed gets no column of its own
  // here.
  for (std::size_t i = 3; i < 6; ++i) cells.push_back(fieldsOf(csv[i], ',')[9]);
  EXPECT_EQ(cells, (std::vector<std::string>{"", "3000", ""}));

  const std::string vbo = encodeVbo({}, *gpsRows, *heartRates, *obdRows, {});
  const auto lines = splitLines(vbo, "\r\n");
  const auto data = std::find(lines.begin(), lines.end(), "[data]");
  ASSERT_EQ(lines.end() - data, 4);
  cells.clear();
  for (auto line = data + 1; line != lines.end(); ++line) cells.push_back(fieldsOf(*line, ' ').back());
  EXPECT_EQ(cells, (std::vector<std::string>{"0", "3000", "3000"}));
}

TEST(InteropExportEncoders, GpxTimesAreUtcAndUnwritableValuesAreLeftOut) {
  quorvane::testing::ScopedTimeZone tz("JST-9");
  GpsSampleFields local;
  // 09:30 in a zone nine hours ahead is 00:30 UTC on the same day. gps keeps this timestamp
  // because it is already set.
  local.timestamp = DateTime::local(2026, 5, 1, 9, 30, 0);
  local.altitudeMetres = std::numeric_limits<double>::infinity();
  local.speedKph = kNaN;
  local.positionDilutionOfPrecision = kNaN;
  SessionRecordingSummary summary;
  // XML 1.0 allows a tab but not the control characters 0x01 and 0x1F, nor U+FFFE, which the last
  // three bytes encode in UTF-8. They have to be dropped, as escaping does not make them legal.
  summary.trackName = "Ring\x01\x1f\tA\xEF\xBF\xBE";
  const auto gpsRows = listOf<SessionGpsSample>({gps(0, 10.0, 20.0, local)});
  const std::string text = encodeGpx(*gpsRows, summary);
  EXPECT_NE(text.find("<name>Ring\tA</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<trkpt lat=\"10.0000000\" lon=\"20.0000000\"><time>2026-05-01T00:30:00.000Z</time></trkpt>"),
            std::string::npos)
      << text;
}

TEST(InteropExportEncoders, SessionsWithoutAUsablePositionGiveEmptyFiles) {
  const auto gpsRows = listOf<SessionGpsSample>({gps(0, 0.0, 0.0), gps(100, 91.0, 1.0), gps(200, kNaN, 1.0)});
  // Holds one reading despite its name; the expected CSV header has no heart-rate column for it
  // all the same.
  const auto none = listOf<SessionHeartRateSample>({heartRate(0, 120)});
  const auto obdRows = listOf<SessionTelemetrySample>({obd(0, {.rpm = 3000})});
  SessionRecordingSummary summary;
  summary.trackName = "T";
  EXPECT_TRUE(encodeGpx(*gpsRows, summary).ends_with("<trk><name>T</name><trkseg>\n</trkseg></trk></gpx>\n"));
  const auto csv = splitLines(encodeRaceRenderCsv({}, *gpsRows, *none, *obdRows, summary), "\n");
  EXPECT_EQ(csv.size(), 3u);
  // The RPM column follows from the OBD stream and not from the rows written, so it is there even
  // when no row is.
  EXPECT_EQ(csv[2], "Time,Latitude,Longitude,Altitude (m),Speed (Km/h),Heading,Accel X,Accel Y,Lap,RPM,"
                    "Accuracy (m),Satellites,HDOP");
  EXPECT_TRUE(encodeVbo({}, *gpsRows, *none, *obdRows, summary).ends_with("[data]\r\n"));
}

TEST(InteropExportEncoders, PresentChannelsAndLapsFromTheStreams) {
  // Fuel level is NaN in its only row and so does not count as present. The relative pressure
  // channel comes from the row that has both manifold and barometric pressure. The keys are
  // expected in alphabetical order, not in the order of the rows.
  const auto obdRows = listOf<SessionTelemetrySample>(
      {obd(0, {.rpm = 3000}), obd(50, {.fuelLevelPercent = kNaN}),
       obd(100, {.manifoldAbsolutePressureKpa = 180, .barometricPressureKpa = 100.0})});
  std::vector<std::string> keys;
  for (const auto* channel : presentVehicleChannels(*obdRows)) keys.push_back(channel->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"barometric_pressure", "manifold_pressure", "manifold_relative_pressure",
                                            "rpm"}));
  EXPECT_EQ(interopVehicleChannels().size(), 27u);

  // Overlapping laps are looked up in the summary's order.
  SessionRecordingSummary summary;
  // At 60 ms both laps match and lap 2 wins as the first in the list; at 0 ms only lap 1 matches.
  // A lap's start is inclusive and its end exclusive, so 300 ms is outside both and gives 0.
  summary.laps = {{.number = 2, .startedAtMs = 50, .endedAtMs = 300}, {.number = 1, .startedAtMs = 0, .endedAtMs = 100}};
  const auto gpsRows = listOf<SessionGpsSample>({gps(0, 1.0, 1.0), gps(60, 1.0, 1.0), gps(300, 1.0, 1.0)});
  const auto csv = splitLines(encodeRaceRenderCsv({}, *gpsRows, *listOf<SessionHeartRateSample>({}),
                                                  *listOf<SessionTelemetrySample>({}), summary),
                              "\n");
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_EQ(fieldsOf(csv[3], ',')[8], "1");
  EXPECT_EQ(fieldsOf(csv[4], ',')[8], "2");
  EXPECT_EQ(fieldsOf(csv[5], ',')[8], "0");
  // Without laps VBO has no lap column.
  EXPECT_EQ(fieldsOf(vboDataLines({gps(0, 1.0, 1.0)})[0], ' ').size(), 9u);
}

}  // namespace
}  // namespace quorvane::session_export
