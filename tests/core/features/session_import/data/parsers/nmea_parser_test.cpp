#include "core/features/session_import/data/parsers/nmea_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/core/features/session_import/data/parsers/import_fixture.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/gpsbabel_reading.h"

namespace quorvane::session_import {
namespace {

// A sentence with its checksum, computed here independently of the parser.
std::string nmea(std::string_view body) {
  int value = 0;
  for (char c : body) value ^= static_cast<unsigned char>(c);
  char suffix[4];
  std::snprintf(suffix, sizeof suffix, "*%02X", value);
  return "$" + std::string(body) + suffix;
}

std::string lines(std::initializer_list<std::string> sentences) {
  std::string text;
  for (const auto& s : sentences) text += s + "\r\n";
  return text;
}

ParsedImportSession parseText(const std::string& text, std::string name = "drive.nmea") {
  return NmeaParser().parse({{std::move(name), text}});
}

TEST(NmeaParserTest, ChecksumOfAWellKnownSentence) {
  EXPECT_EQ(NmeaParser::checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), 0x47);
  const auto sentences =
      NmeaParser::sentencesIn("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", true);
  ASSERT_EQ(sentences.size(), 1u);
  EXPECT_EQ(sentences[0].type, "GGA");
  EXPECT_EQ(sentences[0].field(0), "GPGGA");
  EXPECT_EQ(sentences[0].field(9), "545.4");
  EXPECT_EQ(sentences[0].field(20), "");
  EXPECT_TRUE(sentences[0].hadChecksum);
}

TEST(NmeaParserTest, SentencesOfOneLine) {
  const std::string rmc = nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A");
  std::string wrong = rmc;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    std::string line;
    bool requireChecksum;
    std::vector<std::string> types;
  };
  const std::vector<Case> cases{
      {rmc, true, {"RMC"}},
      {wrong, false, {}},
      {"$GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A", true, {}},
      {"$GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A", false, {"RMC"}},
      {"garbage " + nmea("GNGGA,120000,,,,,0,,,,,,,,") + "  " + nmea("GLGSA,A,3"), true, {"GGA", "GSA"}},
      {nmea("GPRMCX,120000"), true, {}},
      {nmea("GRMC,120000"), true, {}},
      {nmea("PGRME,15.0,M,45.0,M,25.0,M"), true, {}},
      {"no sentence here", false, {}},
      {"$", false, {}},
      {"$GPGGA,1*", false, {}},
      {"$GPZDA*zz", false, {}},
      // A single stated digit is padded with a blank and read on its own; extra characters are cut off.
      {"$GPZDA,P0*4", true, {"ZDA"}},
      {"$GPZDA,P0*04junk", true, {"ZDA"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> types;
    for (const auto& s : NmeaParser::sentencesIn(c.line, c.requireChecksum)) types.push_back(s.type);
    EXPECT_EQ(types, c.types) << c.line;
  }
}

// Pieces of unusual shape: bytes beyond ASCII, blanks and no-break spaces around, stars and commas in odd
// places, more fields than most sentences have. Each reads as the general rule says.
TEST(NmeaParserTest, SentencesOfUnusualShape) {
  std::string manyFields = "GPGSV";
  for (int i = 1; i <= 45; ++i) manyFields += "," + std::to_string(i);
  const std::string degrees = "GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\xC2\xB0";
  char degreesSum[4];
  std::snprintf(degreesSum, sizeof degreesSum, "*%02X", NmeaParser::checksum(degrees));
  struct Case {
    std::string line;
    bool requireChecksum;
    std::vector<std::vector<std::string>> sentences;  // the fields of each accepted sentence
  };
  const std::vector<Case> cases{
      // Five characters in UTF-16, six bytes: an address all the same.
      {"$\xC3\x84" "BRMC,1", false, {{"\xC3\x84" "BRMC", "1"}}},
      {"$\xC3\x84RMC,1", false, {}},
      {"$" + degrees + degreesSum, true,
       {{"GPGGA", "120000", "4807.038", "N", "01131.000", "E", "1", "08", "0.9", "545.4", "M", "46.9", "M", "",
         "\xC2\xB0"}}},
      {"$\xC2\xA0GPZDA,1,2\xC2\xA0", false, {{"GPZDA", "1", "2"}}},
      {"$\t GPZDA, 1 ,2 \t", false, {{"GPZDA", "1", "2"}}},
      {"$ " + nmea("GPZDA,1,2").substr(1) + " \t", true, {{"GPZDA", "1", "2"}}},
      // The sum follows the last star; what comes after its two characters is not read.
      {nmea("GPZDA,1*2,3") + ",4,5", true, {{"GPZDA", "1*2", "3"}}},
      {nmea(manyFields), true,
       {[&] {
         std::vector<std::string> fields{"GPGSV"};
         for (int i = 1; i <= 45; ++i) fields.push_back(std::to_string(i));
         return fields;
       }()}},
      {"$$$" + nmea("GPZDA,1").substr(1) + "$$", true, {{"GPZDA", "1"}}},
      {"$*00", false, {}},
      {"$ ", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> read;
    for (const auto& sentence : NmeaParser::sentencesIn(c.line, c.requireChecksum)) {
      std::vector<std::string> fields;
      for (size_t n = 0; n < sentence.fields.size(); ++n) fields.emplace_back(sentence.field(n));
      read.push_back(fields);
    }
    EXPECT_EQ(read, c.sentences) << c.line;
  }
}

TEST(NmeaParserTest, ValueReaders) {
  EXPECT_NEAR(*NmeaParser::parseCoordinate("4807.038", "N", 90), 48.1173, 1e-9);
  EXPECT_NEAR(*NmeaParser::parseCoordinate("4807.038", "s", 90), -48.1173, 1e-9);
  EXPECT_NEAR(*NmeaParser::parseCoordinate("01131.000", "E", 180), 11.516667, 1e-6);
  EXPECT_NEAR(*NmeaParser::parseCoordinate("01131.000", "W", 180), -11.516667, 1e-6);
  EXPECT_FALSE(NmeaParser::parseCoordinate("4860.000", "N", 90));
  EXPECT_FALSE(NmeaParser::parseCoordinate("9100.000", "N", 90));
  EXPECT_FALSE(NmeaParser::parseCoordinate("4807.038", "X", 90));
  EXPECT_FALSE(NmeaParser::parseCoordinate("-4807.038", "N", 90));
  EXPECT_FALSE(NmeaParser::parseCoordinate("", "N", 90));

  EXPECT_EQ(NmeaParser::parseTimeOfDayMs("120000.00"), 43'200'000);
  EXPECT_EQ(NmeaParser::parseTimeOfDayMs("235959.8"), 86'399'800);
  EXPECT_EQ(NmeaParser::parseTimeOfDayMs("235960.5"), 86'400'500);  // leap second
  EXPECT_EQ(NmeaParser::parseTimeOfDayMs("000000"), 0);
  for (const char* bad : {"12000", "240000", "126000", "120061", "12ab00", "", "1200xx"}) {
    EXPECT_FALSE(NmeaParser::parseTimeOfDayMs(bad)) << bad;
  }

  EXPECT_EQ(NmeaParser::parseDdMmYy("290224"), DateTime::utc(2024, 2, 29));
  EXPECT_FALSE(NmeaParser::parseDdMmYy("300224"));
  EXPECT_EQ(NmeaParser::parseDdMmYy("010180"), DateTime::utc(1980, 1, 1));
  EXPECT_EQ(NmeaParser::parseDdMmYy("010179"), DateTime::utc(2079, 1, 1));
  EXPECT_FALSE(NmeaParser::parseDdMmYy("01012024"));
  EXPECT_FALSE(NmeaParser::parseDdMmYy("011324"));
  EXPECT_FALSE(NmeaParser::validDate(2023, 2, 29));
  EXPECT_FALSE(NmeaParser::validDate(2023, 4, 31));
  EXPECT_FALSE(NmeaParser::validDate(2023, 0, 1));
}

TEST(NmeaParserTest, Detection) {
  const std::string rmc = nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A");
  const std::string gga = nmea("GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  const std::string gsv = nmea("GPGSV,1,1,01,05,45,120,42");
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  const std::vector<Case> cases{
      {{{"log.txt", lines({gsv, rmc, gga})}}, 0.9, "NMEA sentences"},
      {{{"log.txt", rmc + " " + gga}}, 0.9, "NMEA sentences"},
      {{{"log.txt", lines({gsv, rmc})}}, 0.35, "NMEA signature"},
      {{{"LOG.NMEA", lines({gsv})}}, 0.35, "NMEA signature"},
      {{{"log.txt", lines({gsv})}}, 0, ""},
      // Detection wants checksums.
      {{{"log.txt", "$GPRMC,120000.00,A\n$GPGGA,120000.00,4807.038\n"}}, 0, ""},
      {{{"a.nmea", lines({rmc, gga})}, {"b.nmea", lines({rmc, gga})}}, 0, ""},
      {{}, 0, ""},
  };
  for (const auto& c : cases) {
    const ParserDetection detection = NmeaParser().detect(c.files);
    EXPECT_EQ(detection.confidence, c.confidence) << (c.files.empty() ? "" : c.files[0].text);
    EXPECT_EQ(detection.reason, c.reason);
  }
}

TEST(NmeaParserTest, SentencesOfOneTimeMakeOneFix) {
  const auto session = parseText(lines({
      nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,370.0,290224,,,A"),
      nmea("GPGGA,120000.00,4900.000,N,01200.000,E,2,08,0.9,100.0,F,46.9,M,,"),
      nmea("GPGSA,A,3,05,12,,,,,,,,,,,1.8,1.1,1.5"),
      nmea("GPVTG,45.0,T,,M,5.0,N,20.0,K,A"),
      nmea("GPGGA,120000.20,4807.040,N,01131.000,E,1,07,1.0,545.4,M,46.9,M,,"),
      nmea("GPVTG,45.0,T,,M,5.0,N,,K,A"),
      nmea("GPGSA,A,1,05,12,,,,,,,,,,,1.8,1.2,1.5"),
  }));
  EXPECT_EQ(session.source, ImportSourceApp::nmea);
  ASSERT_EQ(session.samples.size(), 2u);
  const auto& first = session.samples[0];
  EXPECT_EQ(first.elapsedMs, 0);
  EXPECT_NEAR(*first.latitude, 48.1173, 1e-9);  // RMC came first; GGA does not move it
  EXPECT_NEAR(*first.speedKph, 18.52, 1e-9);
  EXPECT_DOUBLE_EQ(*first.heading, 10.0);
  EXPECT_NEAR(*first.altitude, 30.48, 1e-9);
  EXPECT_EQ(first.satellites, 8);
  EXPECT_EQ(first.differential, true);  // GGA quality 2 overrides the RMC's mode
  EXPECT_EQ(first.fixType, 3);
  EXPECT_DOUBLE_EQ(*first.dilutionOfPrecision, 0.9);  // GGA's came before GSA's

  const auto& second = session.samples[1];
  EXPECT_EQ(second.elapsedMs, 200);
  EXPECT_NEAR(*second.speedKph, 9.26, 1e-9);  // VTG without km/h falls back to knots
  EXPECT_EQ(second.differential, false);
  EXPECT_FALSE(second.fixType);  // a 1 is not a fix dimension
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 2, 29, 12));
  EXPECT_EQ(session.metadata.fileNames, std::vector<std::string>{"drive.nmea"});
  EXPECT_TRUE(session.lapBoundaries.empty());
  EXPECT_TRUE(session.warnings.empty());
}

TEST(NmeaParserTest, SentenceRules) {
  // VTG km/h wins over its knots field; quality 0 opens a fix but sets nothing; a later quality 1 GGA of
  // the same fix clears the differential flag again.
  const auto session = parseText(lines({
      nmea("GPGGA,100000.00,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPRMC,100000.00,A,4807.038,N,01131.000,E,10.0,90.0,,,,D"),
      nmea("GPVTG,91.0,T,,M,10.0,N,20.0,K,A"),
      nmea("GPGGA,100000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPRMC,100001.00,V,4807.038,N,01131.000,E,10.0,90.0,010624,,,A"),
      nmea("GPVTG,91.0,T,,M,10.0,N,20.0,K,A"),
      nmea("GPGGA,100002.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPVTG,91.0,T,,M,10.0,N,20.0,K,N"),
  }));
  ASSERT_EQ(session.samples.size(), 2u);  // the 10:00:01 fix has no position
  EXPECT_NEAR(*session.samples[0].speedKph, 18.52, 1e-9);  // RMC set it before VTG
  EXPECT_DOUBLE_EQ(*session.samples[0].heading, 90.0);
  EXPECT_EQ(session.samples[0].differential, false);
  EXPECT_EQ(session.samples[1].elapsedMs, 2000);
  EXPECT_FALSE(session.samples[1].speedKph);  // VTG of mode N is ignored
  EXPECT_FALSE(session.metadata.startedAt);   // no usable date anywhere
  EXPECT_EQ(session.metadata.timeOfDayMs, 10 * 3'600'000) << "the undated log keeps its time of day";

  const auto vtg = parseText(lines({
      nmea("GPGGA,100000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPVTG,91.0,T,,M,10.0,N,20.0,K,A"),
      nmea("GPZDA,100000.00,15,03,2025,00,00"),
  }));
  EXPECT_DOUBLE_EQ(*vtg.samples[0].speedKph, 20.0);
  EXPECT_EQ(vtg.metadata.startedAt, DateTime::utc(2025, 3, 15, 10));
  EXPECT_FALSE(vtg.metadata.timeOfDayMs);
}

TEST(NmeaParserTest, MidnightContinuesTheClock) {
  const auto session = parseText(lines({
      nmea("GPRMC,235959.80,A,4807.038,N,01131.000,E,10.0,90.0,311224,,,A"),
      nmea("GPRMC,000000.00,A,4807.040,N,01131.000,E,10.0,90.0,010125,,,A"),
      nmea("GPRMC,000001.00,A,4807.042,N,01131.000,E,10.0,90.0,010125,,,A"),
  }));
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.samples[1].elapsedMs, 200);
  EXPECT_EQ(session.samples[2].elapsedMs, 1200);
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 12, 31, 23, 59, 59, 800));

  // The first dated fix may come later: the start is still the first fix's instant.
  const auto late = parseText(lines({
      nmea("GPGGA,235959.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPRMC,000001.00,A,4807.042,N,01131.000,E,10.0,90.0,010125,,,A"),
  }));
  EXPECT_EQ(late.metadata.startedAt, DateTime::utc(2024, 12, 31, 23, 59, 59));
}

// Each fix lies on the day its own sentence dates it: a first fix stamped an hour ahead, past midnight, does not
// carry the fixes after it, which give the day before, into the next day. Where a fix carries no date, the day
// goes on from the fix before it and a new one begins at midnight.
TEST(NmeaParserTest, EachFixLiesOnTheDayItsSentenceGives) {
  const auto rmc = [](const std::string& time, const std::string& date, int second) {
    return nmea("GPRMC," + time + ",A,4807.0" + std::to_string(10 + second) + ",N,01131.000,E,40.0,90.0," + date +
                ",,,A");
  };
  const auto gga = [](const std::string& time, int second) {
    return nmea("GPGGA," + time + ",4807.0" + std::to_string(10 + second) + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
  };
  // The fixes of 23:59:58, 23:59:59, 00:00:00 and 00:00:01 across 1–2 June 2024, after a first fix stamped an hour
  // ahead (taken at 23:59:57, written 00:59:57 on 2 June).
  const std::vector<Case> cases{
      {"every fix dated",
       {rmc("005957.00", "020624", 0), rmc("235958.00", "010624", 1), rmc("235959.00", "010624", 2),
        rmc("000000.00", "020624", 3), rmc("000001.00", "020624", 4)}},
      {"every other fix dated",
       {rmc("005957.00", "020624", 0), rmc("235958.00", "010624", 1), gga("235959.00", 2),
        rmc("000000.00", "020624", 3), gga("000001.00", 4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& line : c.lines) text += line + "\r\n";
    const auto session = parseText(text);
    ASSERT_GE(session.samples.size(), 4u);
    ASSERT_LE(session.samples.size(), 5u);
    EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 6, 1, 23, 59, 58));
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(session.samples[i].elapsedMs, static_cast<std::int64_t>(i) * 1000) << i;
      EXPECT_NEAR(*session.samples[i].latitude, 48 + (7.011 + 0.001 * static_cast<double>(i)) / 60, 1e-9) << i;
    }
    // The fix stamped ahead, where it is kept, at its own stamp.
    if (session.samples.size() == 5) EXPECT_EQ(session.samples[4].elapsedMs, 3'599'000);
  }
}

// A date moves the day only where the clock's own midnight agrees, or the next dated fix holds the new date too.
// Receivers that move their date a fix late write the fix of midnight with the day before (gpsbabel reads such a
// fix as written, a day early); one that moves it a fix early dates the last fix before midnight with the next
// day. Neither fix leaves the day the clock gives it, so the session neither starts a day early nor lasts a day.
// Two captures of different days still lie on their own days.
TEST(NmeaParserTest, ADateMovesTheDayOnlyWhereTheClockOrTheNextDateAgrees) {
  const auto rmc = [](const std::string& time, const std::string& date, int second) {
    return nmea("GPRMC," + time + ",A,4807.0" + std::to_string(10 + second) + ",N,01131.000,E,40.0,90.0," + date +
                ",,,A");
  };
  const auto gga = [](const std::string& time, int second) {
    return nmea("GPGGA," + time + ",4807.0" + std::to_string(10 + second) + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    DateTime startedAt;
    std::vector<std::int64_t> elapsedMs;
    std::vector<ImportWarning> warnings;
  };
  const std::vector<Case> cases{
      {"the date moved a fix late",
       {rmc("235958.00", "311224", 0), rmc("235959.00", "311224", 1), rmc("000000.00", "311224", 2),
        rmc("000001.00", "010125", 3), rmc("000002.00", "010125", 4)},
       DateTime::utc(2024, 12, 31, 23, 59, 58),
       {0, 1000, 2000, 3000, 4000},
       {}},
      {"the date moved a fix late, each fix an RMC and a GGA",
       {rmc("235959.00", "311224", 0), gga("235959.00", 0), rmc("000000.00", "311224", 1), gga("000000.00", 1),
        rmc("000001.00", "010125", 2), gga("000001.00", 2)},
       DateTime::utc(2024, 12, 31, 23, 59, 59),
       {0, 1000, 2000},
       {}},
      {"the date moved a fix late on the last fix",
       {rmc("235959.00", "311224", 0), rmc("000000.00", "311224", 1)},
       DateTime::utc(2024, 12, 31, 23, 59, 59),
       {0, 1000},
       {}},
      {"the date moved a fix early",
       {rmc("235958.00", "311224", 0), rmc("235959.00", "010125", 1), rmc("000000.00", "010125", 2),
        rmc("000001.00", "010125", 3)},
       DateTime::utc(2024, 12, 31, 23, 59, 58),
       {0, 1000, 2000, 3000},
       {}},
      {"the date two fixes late over a dropout of 3 s across midnight",
       {rmc("235958.00", "311224", 0), rmc("235959.00", "311224", 1), rmc("000002.00", "311224", 2),
        rmc("000003.00", "311224", 3), rmc("000004.00", "010125", 4)},
       DateTime::utc(2024, 12, 31, 23, 59, 58),
       {0, 1000, 4000, 5000, 6000},
       {}},
      {"a capture of the day's first seconds written after its last",
       {rmc("235958.00", "311224", 0), rmc("235959.00", "311224", 1), rmc("000000.00", "311224", 2),
        rmc("000001.00", "311224", 3), rmc("000004.00", "311224", 4), rmc("000005.00", "311224", 5),
        rmc("000006.00", "311224", 6)},
       DateTime::utc(2024, 12, 31),
       {0, 1000, 4000, 5000, 6000, 86'398'000, 86'399'000},
       {{ImportWarningKind::clockJumpedAhead, 23, {}}}},
      {"two captures two days apart",
       {rmc("100000.00", "010624", 0), rmc("100001.00", "010624", 1), rmc("110000.00", "030624", 2),
        gga("110001.00", 3), rmc("110002.00", "030624", 4)},
       DateTime::utc(2024, 6, 1, 10),
       {0, 1000, 176'400'000, 176'401'000, 176'402'000},
       {{ImportWarningKind::clockJumpedAhead, 48, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& line : c.lines) text += line + "\r\n";
    const auto session = parseText(text);
    EXPECT_EQ(session.metadata.startedAt, c.startedAt);
    std::vector<std::int64_t> elapsed(session.samples.elapsedMs().begin(), session.samples.elapsedMs().end());
    EXPECT_EQ(elapsed, c.elapsedMs);
    EXPECT_EQ(session.warnings, c.warnings);
  }
}

// A receiver that moves its date late or early: at 10 Hz the ten fixes of the first second after midnight carry
// the day before (at 1 Hz the first two), or the ten of the last second before it the next day; others lag by
// seconds, or by tens of fixes. Those dates lie a day off the clock's own midnight while the fixes run on through
// it a step apart: the fixes stay on the day the clock gives them, so the session neither starts a day early nor
// ends a day late, and nothing is named, however long the date lags. The file dated as the clock runs reads as
// gpsbabel reads it, and so does each of these; gpsbabel reads each date as written, the fixes dated off a day
// off, and every other fix where this reading has it.
TEST(NmeaParserTest, ADateLateOrEarlyAtMidnightFollowsTheClock) {
  const DateTime midnight = DateTime::utc(2025, 1, 1);
  constexpr std::int64_t kDayMs = 86'400'000;
  constexpr std::int64_t kAroundMs = 60'000;  // the log runs from this before midnight to this after it
  for (const int rateHz : {10, 1}) {
    SCOPED_TRACE(std::to_string(rateHz) + " Hz");
    const std::int64_t stepMs = 1000 / rateHz;
    const int second = rateHz == 10 ? 10 : 2;  // the fixes of a date moved a second late or early
    struct Case {
      std::string name;
      int late;   // the first fixes after midnight dated the day before
      int early;  // the last fixes before midnight dated the next day
      std::int64_t untilMs = kAroundMs;  // the log's last fix, after midnight
    };
    const std::vector<Case> cases{
        {"dated as the clock runs", 0, 0},
        {"the date a fix late", 1, 0},
        {"the date a second late", second, 0},
        {"the date 6 s late", 6 * rateHz, 0},
        {"the date 10 fixes late", 10, 0},
        {"the date 50 fixes late", 50, 0},
        {"the date a fix early", 0, 1},
        {"the date a second early", 0, second},
        {"the date 6 s early", 0, 6 * rateHz},
        {"the date 10 fixes early", 0, 10},
        {"the date 50 fixes early", 0, 50},
        {"the date late to the log's end, 6 s after midnight", 7 * rateHz, 0, 6'000},
    };
    // Fixes from a minute before midnight to `untilMs` after it, each a GGA and an RMC, 0.2 m apart; whether each
    // is dated a day off.
    const auto logOf = [&](const Case& c, std::vector<std::int64_t>* offMs = nullptr) {
      std::string text;
      const std::int64_t fixes = (kAroundMs + c.untilMs) / stepMs;
      for (std::int64_t k = 0; k < fixes; ++k) {
        const std::int64_t fromMidnightMs = k * stepMs - kAroundMs;
        const std::int64_t fixesAfter = fromMidnightMs / stepMs;  // negative before midnight
        const bool ahead = fromMidnightMs < 0 && fixesAfter >= -c.early;
        const bool behind = fromMidnightMs >= 0 && fixesAfter < c.late;
        const DateTime instant = midnight.plusMilliseconds(fromMidnightMs);
        const std::int64_t off = ahead ? kDayMs : behind ? -kDayMs : 0;
        if (offMs) offMs->push_back(off);
        const DateTime dated = instant.plusMilliseconds(off);
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d%02d%02d.%02d", instant.hour(), instant.minute(), instant.second(),
                      instant.millisecond() / 10);
        char date[8];
        std::snprintf(date, sizeof date, "%02d%02d%02d", dated.day(), dated.month(), static_cast<int>(dated.year() % 100));
        char position[64];
        std::snprintf(position, sizeof position, "48%07.4f,N,01131.000,E", 7.0 + 0.0001 * static_cast<double>(k));
        text += nmea("GPGGA," + std::string(clock) + "," + position + ",1,08,0.9,545.4,M,46.9,M,,") + "\r\n";
        text += nmea("GPRMC," + std::string(clock) + ",A," + position + ",20.0,0.0," + date + ",,,A") + "\r\n";
      }
      return text;
    };
    const std::string clean = logOf(cases.front());
    const auto babel = quorvane::testing::gpsbabelMergedPoints(clean, "nmea");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::int64_t> offMs;
      const std::string log = logOf(c, &offMs);
      const auto session = parseText(log);
      EXPECT_EQ(session.metadata.startedAt, midnight.plusMilliseconds(-kAroundMs));
      EXPECT_EQ(session.warnings, std::vector<ImportWarning>{});
      const auto times = session.samples.elapsedMs();
      ASSERT_EQ(times.size(), static_cast<std::size_t>((kAroundMs + c.untilMs) / stepMs));
      for (std::size_t k = 0; k < times.size(); ++k) {
        EXPECT_EQ(times[k], static_cast<std::int64_t>(k) * stepMs) << k;
      }
      if (!babel || !session.metadata.startedAt) continue;
      const std::int64_t startMs = session.metadata.startedAt->millisecondsSinceEpoch();
      if (c.untilMs == kAroundMs) {
        ASSERT_EQ(babel->size(), times.size());
        for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(startMs + times[k], (*babel)[k].instantMs) << k;
      }
      const auto asWritten = quorvane::testing::gpsbabelMergedPoints(log, "nmea");
      ASSERT_TRUE(asWritten);
      std::vector<std::int64_t> expected;
      for (std::size_t k = 0; k < times.size(); ++k) expected.push_back(startMs + times[k] + offMs[k]);
      std::vector<std::int64_t> read;
      for (const auto& point : *asWritten) read.push_back(point.instantMs);
      std::sort(expected.begin(), expected.end());
      std::sort(read.begin(), read.end());
      EXPECT_EQ(read, expected);
    }
  }
}

TEST(NmeaParserTest, FixesStayAtTheirOwnInstants) {
  // Fixes of 10:00:00.0 to 10:00:00.5, one latitude minute apart, for a receiver that restarts.
  auto gga = [](const std::string& time, int minute) {
    return nmea("GPGGA," + time + ",48" + (minute < 10 ? "0" : "") + std::to_string(minute) +
                ".000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  };
  const std::string later = "$GPRMC,152505.00,A,5547.82113,N,02334.14130,E,0.253,,091209,,,A*7A";
  const std::string earlier = "$GPRMC,143306.50,A,5546.82983,N,02334.72123,E,30.324,221.16,091209,,,A*52";
  struct Sample {
    std::int64_t elapsedMs;
    double latitude;
  };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<Sample> samples;
    std::optional<DateTime> startedAt;
    std::vector<ImportWarning> warnings;
  };
  const std::vector<Case> cases{
      {"a later capture joined before an earlier one",
       {later, earlier},
       {{0, 55 + 46.82983 / 60}, {3'118'500, 55 + 47.82113 / 60}},
       DateTime::utc(2009, 12, 9, 14, 33, 6, 500),
       {}},
      {"the same captures in time order",
       {earlier, later},
       {{0, 55 + 46.82983 / 60}, {3'118'500, 55 + 47.82113 / 60}},
       DateTime::utc(2009, 12, 9, 14, 33, 6, 500),
       {}},
      {"a restart stepping back 300 ms keeps one fix of each repeated instant, the last one written",
       {nmea("GPZDA,100000.00,15,03,2025,00,00"), gga("100000.00", 0), gga("100000.10", 1), gga("100000.20", 2),
        gga("100000.30", 3), gga("100000.40", 4), gga("100000.50", 5), gga("100000.20", 12), gga("100000.30", 13),
        gga("100000.40", 14), gga("100000.50", 15), gga("100000.60", 16)},
       {{0, 48}, {100, 48 + 1 / 60.0}, {200, 48 + 12 / 60.0}, {300, 48 + 13 / 60.0}, {400, 48 + 14 / 60.0},
        {500, 48 + 15 / 60.0}, {600, 48 + 16 / 60.0}},
       DateTime::utc(2025, 3, 15, 10),
       {{ImportWarningKind::repeatedFixesSkipped, 4, {}}}},
      {"a date from a ZDA before the positions",
       {"$GNZDA,170600.000,06,02,2026,,*4A",
        "$GPGGA,170655.000,4111.59923,N,11156.56692,W,1,20,0.54,01443.9,M,-016.5,M,,*64"},
       {{0, 41 + 11.59923 / 60}},
       DateTime::utc(2026, 2, 6, 17, 6, 55),
       {}},
      {"a date from a ZDA between the positions",
       {gga("170655.00", 0), nmea("GNZDA,170656.00,06,02,2026,,"), gga("170657.00", 1)},
       {{0, 48}, {2000, 48 + 1 / 60.0}},
       DateTime::utc(2026, 2, 6, 17, 6, 55),
       {}},
      {"a date from a ZDA after the positions",
       {gga("170655.00", 0), gga("170656.00", 1), nmea("GNZDA,170657.00,06,02,2026,,")},
       {{0, 48}, {1000, 48 + 1 / 60.0}},
       DateTime::utc(2026, 2, 6, 17, 6, 55),
       {}},
      {"a date before midnight dates the fixes after it",
       {nmea("GNZDA,235959.00,06,02,2026,,"), gga("000001.00", 0), gga("000002.00", 1)},
       {{0, 48}, {1000, 48 + 1 / 60.0}},
       DateTime::utc(2026, 2, 7, 0, 0, 1),
       {}},
      {"a date from an RMC without a position",
       {nmea("GPRMC,120000.00,A,,,,,0.0,,150325,,,A"), gga("120001.00", 0)},
       {{0, 48}},
       DateTime::utc(2025, 3, 15, 12, 0, 1),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& line : c.lines) text += line + "\r\n";
    const auto session = parseText(text);
    ASSERT_EQ(session.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(session.samples[i].elapsedMs, c.samples[i].elapsedMs);
      EXPECT_NEAR(*session.samples[i].latitude, c.samples[i].latitude, 1e-9);
    }
    EXPECT_EQ(session.metadata.startedAt, c.startedAt);
    EXPECT_EQ(session.warnings, c.warnings);
  }
}

TEST(NmeaParserTest, ARepeatedInstantNeverMixesTwoFixes) {
  // The first run reports speed and course; after the restart the receiver writes 10:00:00.2 and .3 again,
  // with positions only. Each of those samples is the second run's fix whole: its position, and no speed or
  // course borrowed from the first run.
  const std::string text = lines({
      nmea("GPRMC,100000.10,A,4800.000,N,01130.000,E,54.0,90.0,150325,,,A"),
      nmea("GPRMC,100000.20,A,4801.000,N,01130.000,E,55.0,91.0,150325,,,A"),
      nmea("GPGGA,100000.20,4801.000,N,01130.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      nmea("GPRMC,100000.30,A,4802.000,N,01130.000,E,56.0,92.0,150325,,,A"),
      nmea("GPGGA,100000.20,4809.000,N,01131.000,E,1,05,2.0,600.0,M,46.9,M,,"),
      nmea("GPGGA,100000.30,4810.000,N,01131.000,E,1,05,2.0,601.0,M,46.9,M,,"),
  });
  const auto session = parseText(text);
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_NEAR(*session.samples[0].speedKph, 54.0 * 1.852, 1e-9);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& repeated = session.samples[i];
    EXPECT_EQ(repeated.elapsedMs, static_cast<std::int64_t>(i) * 100);
    EXPECT_NEAR(*repeated.latitude, 48 + (8.0 + static_cast<double>(i)) / 60, 1e-9);
    EXPECT_NEAR(*repeated.longitude, 11 + 31 / 60.0, 1e-9);
    EXPECT_FALSE(repeated.speedKph);
    EXPECT_FALSE(repeated.heading);
    EXPECT_EQ(repeated.satellites, 5);
    EXPECT_DOUBLE_EQ(*repeated.altitude, 599.0 + static_cast<double>(i));
  }
  EXPECT_EQ(session.warnings, (std::vector<ImportWarning>{{ImportWarningKind::repeatedFixesSkipped, 2, {}}}));
}

TEST(NmeaParserTest, ChecksumPolicyFollowsTheFirstSentence) {
  const std::string plain = "$GPRMC,120001.00,A,4807.040,N,01131.000,E,10.0,90.0,010624,,,A";
  const auto checked = parseText(lines({nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A"), plain}));
  EXPECT_EQ(checked.samples.size(), 1u);
  const auto unchecked = parseText(lines({"$GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A", plain,
                                          nmea("GPRMC,120002.00,A,4807.042,N,01131.000,E,10.0,90.0,010624,,,A")}));
  EXPECT_EQ(unchecked.samples.size(), 3u);
}

TEST(NmeaParserTest, ChecksumPolicyTakesEffectOnTheNextLine) {
  const std::string checked = nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,10.0,90.0,010624,,,A");
  const std::string plain = "$GPRMC,120001.00,A,4807.040,N,01131.000,E,10.0,90.0,010624,,,A";
  const std::string plainLater = "$GPRMC,120002.00,A,4807.042,N,01131.000,E,10.0,90.0,010624,,,A";
  struct Case {
    std::string text;
    size_t samples;
  };
  const std::vector<Case> cases{
      {checked + " " + plain + "\r\n" + plainLater + "\r\n", 2},
      {checked + "\r" + plain + "\n\n" + plainLater, 1},
      // Sentences the reading has no use for, with or without sums, change nothing once the policy is set.
      {checked + "\r\n$GPGSV,1,1,01,05,45,120,42\r\n" + nmea("PGRME,15.0,M") + "\r\n" +
           nmea("GPRMC,120001.00,A,4807.040,N,01131.000,E,10.0,90.0,010624,,,A"),
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(parseText(c.text).samples.size(), c.samples) << c.text;
}

TEST(NmeaParserTest, AnHourAtTwentyFiveHertz) {
  constexpr int kRows = 3'600 * 25;
  const auto session = parseText(testing::generatedNmea(kRows));
  ASSERT_EQ(session.samples.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 6, 1, 10));
  EXPECT_TRUE(session.warnings.empty());
  for (int index : {0, 1, 1'023, 1'024, 1'025, 45'678, kRows - 1}) {
    SCOPED_TRACE(index);
    const auto expected = testing::generatedRow(index);
    const auto& sample = session.samples[static_cast<size_t>(index)];
    EXPECT_EQ(sample.elapsedMs, index * 40);
    EXPECT_NEAR(*sample.latitude, expected.latitude, 1e-7);
    EXPECT_NEAR(*sample.longitude, expected.longitude, 1e-7);
    EXPECT_NEAR(*sample.speedKph, expected.speedKph, 0.01);
    EXPECT_EQ(sample.satellites, 12);
  }
}

TEST(NmeaParserTest, Failures) {
  try {
    NmeaParser().parse({});
    FAIL();
  } catch (const ImportParseException& e) {
    EXPECT_EQ(e.message(), "NMEA: no file provided");
  }
  try {
    parseText(lines({nmea("GPGSV,1,1,01,05,45,120,42"), nmea("GPGSA,A,3,05,12,,,,,,,,,,,1.8,1.1,1.5")}), "sky.nmea");
    FAIL();
  } catch (const ImportParseException& e) {
    EXPECT_EQ(e.message(), "sky.nmea: no NMEA position fixes");
  }
  EXPECT_THROW(parseText(""), ImportParseException);
}

TEST(NmeaParserTest, GeneratedDriveAcrossMidnight) {
  const auto session = parseText(testing::importFixture("nmea/midnight_drive.nmea"), "midnight_drive.nmea");
  ASSERT_EQ(session.samples.size(), 10u);
  for (size_t i = 0; i < session.samples.size(); ++i) {
    EXPECT_EQ(session.samples[i].elapsedMs, static_cast<std::int64_t>(i) * 1000);
    EXPECT_LT(*session.samples[i].latitude, 48.2);  // the corrupted far-away fix was dropped
  }
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 12, 31, 23, 59, 55));
  EXPECT_EQ(session.samples[0].satellites, 7);
  EXPECT_NEAR(*session.samples[0].speedKph, 64.8, 0.01);
  EXPECT_DOUBLE_EQ(*session.samples[0].altitude, 520.0);
  EXPECT_EQ(session.samples[0].fixType, 3);
}

}  // namespace
}  // namespace quorvane::session_import
