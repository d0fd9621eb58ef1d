#include "core/features/session_import/data/parsers/gpx_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/features/session_import/data/parsers/nmea_parser.h"
#include "core/platform/time/date_time.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"
#include "tests/support/gpsbabel_reading.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_import {
namespace {

ParsedImportSession parseText(const std::string& text, std::string name = "track.gpx") {
  return GpxParser().parse({{std::move(name), text}});
}

std::string gpxOf(const std::string& points) { return "<gpx version=\"1.1\"><trk><trkseg>" + points + "</trkseg></trk></gpx>"; }

TEST(GpxParserTest, Detection) {
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  const std::vector<Case> cases{
      {{{"a.xml", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"></trkpt>"}}, 0.9, "GPX track"},
      {{{"a.xml", "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"/></gpx>"}}, 0.35, "GPX signature"},
      {{{"Route.GPX", "not xml at all"}}, 0.35, "GPX signature"},
      {{{"a.xml", "<GPX><TRKPT lat=\"1\" lon=\"2\"></TRKPT>"}}, 0, ""},
      {{{"a.gpx", "<gpx><trkpt"}, {"b.gpx", "<gpx><trkpt"}}, 0, ""},
      {{}, 0, ""},
  };
  for (const auto& c : cases) {
    const ParserDetection detection = GpxParser().detect(c.files);
    EXPECT_EQ(detection.confidence, c.confidence) << (c.files.empty() ? "" : c.files[0].text);
    EXPECT_EQ(detection.reason, c.reason);
  }
}

TEST(GpxParserTest, ScannerPieces) {
  const auto elements = GpxParser::trackPointElements(
      "<trkptx lat=\"9\"></trkptx><trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt>\n<trkpt\nlat='4'/><trkpt lat=\"5\">"
      "</trkpt><trkpt lat=\"6\">");
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[0].attributes, " lat=\"1\" lon=\"2\"");
  EXPECT_EQ(elements[0].body, "<ele>3</ele>");
  // A self-closing point has no body; the point after it is a point of its own.
  EXPECT_EQ(elements[1].attributes, "\nlat='4'");
  EXPECT_EQ(elements[1].body, "");
  EXPECT_EQ(elements[2].attributes, " lat=\"5\"");
  EXPECT_EQ(elements[2].body, "");
  // Cut off after its opening tag: still a point, with what follows as its body.
  EXPECT_EQ(elements[3].attributes, " lat=\"6\"");
  EXPECT_EQ(elements[3].body, "");

  EXPECT_EQ(GpxParser::numberAttribute(" lat = '48.5' lon=\"-2.25\"", "lat"), 48.5);
  EXPECT_EQ(GpxParser::numberAttribute(" lat = '48.5' lon=\"-2.25\"", "lon"), -2.25);
  EXPECT_EQ(GpxParser::numberAttribute(" lat=\"48,5\"", "lat"), std::nullopt);
  EXPECT_EQ(GpxParser::numberAttribute(" lat=\"4-8\"", "lat"), std::nullopt);
  EXPECT_EQ(GpxParser::numberAttribute(" lat=\"\" lat=\"7\"", "lat"), 7.0);
  EXPECT_EQ(GpxParser::numberAttribute(" lon=\"1\"", "lat"), std::nullopt);

  using Kind = GpxParser::ChildValue;
  EXPECT_EQ(GpxParser::childValue("<ele> 12.5 </ele>", "ele", Kind::number), "12.5");
  EXPECT_EQ(GpxParser::childValue("<ele>12 m</ele><ele>13</ele>", "ele", Kind::number), "13");
  EXPECT_EQ(GpxParser::childValue("<a:speed>3</b:speed>", "speed", Kind::number, true), "3");
  EXPECT_EQ(GpxParser::childValue("<a:speed>3</b:speed>", "speed", Kind::number), std::nullopt);
  EXPECT_EQ(GpxParser::childValue("<a:b:speed>3</speed>", "speed", Kind::number, true), std::nullopt);
  EXPECT_EQ(GpxParser::childValue("<hrx>1</hrx><hr>2</hr>", "hr", Kind::number, true), "2");
  EXPECT_EQ(GpxParser::childValue("<sat>7.5</sat><sat> 8 </sat>", "sat", Kind::digits), "8");
  EXPECT_EQ(GpxParser::childValue("<time>\n 2025-01-01T00:00:00Z \n</time>", "time", Kind::text),
            "2025-01-01T00:00:00Z");
  EXPECT_EQ(GpxParser::childValue("<time></time><time><b>x</b></time><time>t</time>", "time", Kind::text), "t");
  EXPECT_EQ(GpxParser::childValue("<name>a", "name", Kind::text), std::nullopt);
}

// A point's children found in one walk are the ones each search on its own finds: the first well-formed one
// of each name, prefixes only where allowed, a broken child passed over for a later one.
TEST(GpxParserTest, PointChildrenAreThoseOfEachSearchAlone) {
  using Kind = GpxParser::ChildValue;
  const std::vector<std::string> bodies{
      "",
      "<ele>100</ele><time>2024-06-01T10:00:00.040Z</time>",
      "<time>t1</time><time>t2</time><ele>1 m</ele><ele> 2 </ele>",
      "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>141</gpxtpx:hr><gpxtpx:speed>12.5</gpxtpx:speed>"
      "</gpxtpx:TrackPointExtension></extensions><sat>9</sat><hdop>0.8</hdop><fix>dgps</fix>",
      "<a:ele>5</a:ele><ele>6</ele><hrx>1</hrx><x:hr>2</y:hr><speed>3</speed><a:b:speed>4</speed>",
      "<sat>7.5</sat><sat> 8 </sat><fix></fix><fix>3d</fix><hdop>1e-1</hdop>",
      "< ele>1</ele><\n<ele>2</ele><:hr>3</hr><_:hr>4</_:hr><", "<time><b>x</b></time><time>u</time><time>v",
      "<speed>1</speed><speed>2</speed><hr>3</hr><hr>4</hr><ele>5</ele><sat>6</sat><hdop>7</hdop>"
      "<fix>2d</fix><time>8</time>",
      "<!-- <ele>1</ele> --><![CDATA[<hr>2</hr>]]><?x <sat>3</sat> ?><ele>4</ele><hr>5</hr><!-- <sat>6</sat>",
  };
  for (const auto& body : bodies) {
    const GpxParser::PointChildren expected{
        GpxParser::childValue(body, "time", Kind::text),   GpxParser::childValue(body, "speed", Kind::number, true),
        GpxParser::childValue(body, "ele", Kind::number),  GpxParser::childValue(body, "sat", Kind::digits),
        GpxParser::childValue(body, "hdop", Kind::number), GpxParser::childValue(body, "fix", Kind::text),
        GpxParser::childValue(body, "hr", Kind::number, true)};
    EXPECT_EQ(GpxParser::pointChildren(body), expected) << body;
  }
  const auto extensions = GpxParser::pointChildren(bodies[3]);
  EXPECT_EQ(extensions.hr, "141");
  EXPECT_EQ(extensions.speed, "12.5");
  EXPECT_EQ(extensions.fix, "dgps");
  // Children in comments, CDATA and processing instructions are text.
  const auto markup = GpxParser::pointChildren(bodies.back());
  EXPECT_EQ(markup.ele, "4");
  EXPECT_EQ(markup.hr, "5");
  EXPECT_EQ(markup.sat, std::nullopt);
}

TEST(GpxParserTest, TimedPointsWithExtensions) {
  const auto session = parseText(testing::importFixture("gpx/track_1_1_extensions.gpx"), "practice.gpx");
  EXPECT_EQ(session.source, ImportSourceApp::gpx);
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.samples[0].elapsedMs, 0);
  EXPECT_EQ(session.samples[1].elapsedMs, 1000);  // written with a +01:00 offset
  EXPECT_EQ(session.samples[2].elapsedMs, 2250);
  EXPECT_TRUE(session.warnings.empty());
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2025, 5, 4, 9, 15));
  EXPECT_EQ(session.metadata.trackName, "Sunday practice");  // the document's first name
  EXPECT_EQ(session.metadata.fileNames, std::vector<std::string>{"practice.gpx"});
  EXPECT_FALSE(session.metadata.title);

  const auto& first = session.samples[0];
  EXPECT_DOUBLE_EQ(*first.latitude, 52.072);
  EXPECT_DOUBLE_EQ(*first.longitude, -1.017);
  EXPECT_DOUBLE_EQ(*first.speedKph, 36.0);
  EXPECT_DOUBLE_EQ(*first.altitude, 150.5);
  EXPECT_EQ(first.satellites, 11);
  EXPECT_DOUBLE_EQ(*first.dilutionOfPrecision, 0.8);
  EXPECT_FALSE(first.heading);

  // Fix texts: 3d, DGPS, none.
  EXPECT_EQ(session.samples[0].fixType, 3);
  EXPECT_EQ(session.samples[0].differential, false);
  EXPECT_EQ(session.samples[1].fixType, 3);
  EXPECT_EQ(session.samples[1].differential, true);
  EXPECT_FALSE(session.samples[2].fixType);
  EXPECT_EQ(session.samples[2].differential, false);

  ASSERT_EQ(session.extraChannels.size(), 1u);
  EXPECT_EQ(session.extraChannels[0].id, "hr");
  EXPECT_EQ(session.extraChannels[0].unit, "bpm");
  EXPECT_EQ(session.extraChannels[0].elapsedMs, (std::vector<std::int64_t>{0, 1000}));
  EXPECT_EQ(session.extraChannels[0].values, (std::vector<double>{142, 145}));
}

TEST(GpxParserTest, PointsWithoutTimesAreSpacedAtTenHertz) {
  // The fixture with its one time taken out. The second point has a decimal comma and the fourth no longitude:
  // both are skipped.
  const std::string written = testing::importFixture("gpx/track_1_0_untimed.gpx");
  std::string text = written;
  const std::string time = "<time>2025-06-01T12:00:00Z</time>";
  ASSERT_NE(text.find(time), std::string::npos);
  text.erase(text.find(time), time.size());
  const auto session = parseText(text);
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.samples[0].elapsedMs, 0);
  EXPECT_EQ(session.samples[1].elapsedMs, 100);
  EXPECT_EQ(session.samples[2].elapsedMs, 200);
  EXPECT_DOUBLE_EQ(*session.samples[0].latitude, 47.22);  // single-quoted attribute
  EXPECT_DOUBLE_EQ(*session.samples[0].speedKph, 72.0);
  EXPECT_EQ(session.samples[0].fixType, 2);
  EXPECT_FALSE(session.samples[1].differential);
  EXPECT_DOUBLE_EQ(*session.samples[2].altitude, 400);
  EXPECT_EQ(session.metadata.trackName, "Club lap");
  EXPECT_FALSE(session.metadata.startedAt);
  EXPECT_EQ(session.warnings, (std::vector<ImportWarning>{{ImportWarningKind::gpxTimingApproximate, {}, {}},
                                                          {ImportWarningKind::trackPointsSkipped, 2, {}}}));
  EXPECT_TRUE(session.extraChannels.empty());

  // As written, its one timed point is the whole drive: the untimed points have no place beside it.
  const auto timed = parseText(written);
  ASSERT_EQ(timed.samples.size(), 1u);
  EXPECT_EQ(timed.samples[0].elapsedMs, 0);
  EXPECT_DOUBLE_EQ(*timed.samples[0].latitude, 47.2202);
  EXPECT_EQ(timed.metadata.startedAt, DateTime::utc(2025, 6, 1, 12));
  EXPECT_EQ(timed.warnings, (std::vector<ImportWarning>{{ImportWarningKind::untimedPointsSkipped, 2, {}},
                                                        {ImportWarningKind::trackPointsSkipped, 2, {}}}));
}

// Timed points keep their own times from the first one, in the order recorded: points stamped before it are a
// clock set back, timed on from the points before (see finalizeSampleColumns); untimed points among them are
// left out and counted, never re-timed with the rest at 10 Hz.
TEST(GpxParserTest, TimedPointsKeepTheirOwnTimes) {
  struct Case {
    std::string name;
    std::vector<std::optional<int>> seconds;  // each point's time, seconds after midnight; none: no time
    std::vector<std::pair<std::int64_t, int>> samples;  // elapsed ms, point index
    int startSecond;
    std::vector<ImportWarning> warnings;
  };
  const auto untimedLeftOut = [](std::int64_t count) {
    return std::vector<ImportWarning>{{ImportWarningKind::untimedPointsSkipped, count, {}}};
  };
  const std::vector<Case> cases{
      {"one untimed point among five", {0, std::nullopt, 2, 3, 4}, {{0, 0}, {2000, 2}, {3000, 3}, {4000, 4}}, 0,
       untimedLeftOut(1)},
      {"only the third point timed", {std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt}, {{0, 2}}, 2,
       untimedLeftOut(4)},
      {"seven of ten timed",
       {10, 11, std::nullopt, 13, 14, std::nullopt, 16, 17, std::nullopt, 19},
       {{0, 0}, {1000, 1}, {3000, 3}, {4000, 4}, {6000, 6}, {7000, 7}, {9000, 9}},
       10,
       untimedLeftOut(3)},
      {"points timed before the first one", {5, 3, 4}, {{0, 1}, {1000, 2}, {2000, 0}}, 3, {}},
      {"an untimed point first, the rest out of order", {std::nullopt, 9, 7, 8}, {{0, 2}, {1000, 3}, {2000, 1}}, 7,
       untimedLeftOut(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string points;
    for (size_t i = 0; i < c.seconds.size(); ++i) {
      points += "<trkpt lat=\"1." + std::to_string(i) + "\" lon=\"2\">";
      if (c.seconds[i]) {
        char time[32];
        std::snprintf(time, sizeof time, "2025-01-01T00:00:%02dZ", *c.seconds[i]);
        points += std::string("<time>") + time + "</time>";
      }
      points += "</trkpt>";
    }
    const auto session = parseText(gpxOf(points));
    ASSERT_EQ(session.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(session.samples[i].elapsedMs, c.samples[i].first) << i;
      EXPECT_DOUBLE_EQ(*session.samples[i].latitude, 1.0 + 0.1 * c.samples[i].second) << i;
    }
    EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2025, 1, 1, 0, 0, c.startSecond));
    EXPECT_EQ(session.warnings, c.warnings);
  }
}

TEST(GpxParserTest, EveryPointKeepsItsOwnChildren) {
  struct Point {
    double lat;
    std::int64_t elapsedMs;
    std::optional<double> ele;
  };
  struct Case {
    std::string name;
    std::string points;
    std::vector<Point> expected;
    std::vector<ImportWarning> warnings;
  };
  const ImportWarning untimed{ImportWarningKind::gpxTimingApproximate, {}, {}};
  const ImportWarning oneUntimedLeftOut{ImportWarningKind::untimedPointsSkipped, 1, {}};
  const std::vector<Case> cases{
      {"self-closing first",
       "<trkpt lat=\"1.0\" lon=\"1.0\"/>\n"
       "<trkpt lat=\"2.0\" lon=\"2.0\"><time>2020-01-01T00:00:01Z</time></trkpt>\n"
       "<trkpt lat=\"3.0\" lon=\"3.0\"><time>2020-01-01T00:00:02Z</time></trkpt>",
       {{2, 0, {}}, {3, 1000, {}}},
       {oneUntimedLeftOut}},
      {"all self-closing",
       "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\" /><trkpt lat='3' lon='3'/>",
       {{1, 0, {}}, {2, 100, {}}, {3, 200, {}}},
       {untimed}},
      {"self-closing last in its segment",
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time><ele>5</ele></trkpt><trkpt lat=\"2\" lon=\"2\"/>"
       "</trkseg><trkseg><trkpt lat=\"3\" lon=\"3\"><time>2020-01-01T00:00:03Z</time><ele>7</ele></trkpt>",
       {{1, 0, 5}, {3, 2000, 7}},
       {oneUntimedLeftOut}},
      {"empty time and elevation elements",
       "<trkpt lat=\"1\" lon=\"1\"><time/><ele/></trkpt>"
       "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:01Z</time><ele>9</ele></trkpt>",
       {{2, 0, 9}},
       {oneUntimedLeftOut}},
      {"self-closing extensions",
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time><extensions><gpxtpx:hr/><speed/></extensions>"
       "</trkpt><trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:02Z</time><ele>4</ele></trkpt>",
       {{1, 0, {}}, {2, 1000, 4}},
       {}},
      {"\">\" inside quoted attributes",
       "<trkpt note=\"a>b\" lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time></trkpt>"
       "<trkpt lat=\"2\" lon=\"2\" note='x/>'><time>2020-01-01T00:00:02Z</time><ele>3</ele></trkpt>",
       {{1, 0, {}}, {2, 1000, 3}},
       {}},
      {"point without its closing tag",
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time>"
       "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:02Z</time><ele>3</ele></trkpt>",
       {{1, 0, {}}, {2, 1000, 3}},
       {}},
      // Markup that holds text, not elements: what it shows of points is no point, in it or in a point's body.
      {"a commented-out point with a real point's time",
       "<!-- <trkpt lat=\"9\" lon=\"9\"><time>2020-01-01T00:00:01Z</time><ele>99</ele></trkpt> -->"
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time></trkpt>"
       "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:02Z</time></trkpt>",
       {{1, 0, {}}, {2, 1000, {}}},
       {}},
      {"points in CDATA and processing instructions",
       "<![CDATA[<trkpt lat=\"8\" lon=\"8\"><time>2020-01-01T00:00:00Z</time></trkpt>]]>"
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time></trkpt>"
       "<?note <trkpt lat=\"7\" lon=\"7\"/> ?><trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:02Z</time></trkpt>",
       {{1, 0, {}}, {2, 1000, {}}},
       {}},
      {"a comment in a point's body",
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time><!-- <ele>99</ele></trkpt>"
       "<trkpt lat=\"9\" lon=\"9\"> --><ele>5</ele></trkpt>"
       "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:02Z</time></trkpt>",
       {{1, 0, 5}, {2, 1000, {}}},
       {}},
      {"a comment left open hides the rest",
       "<trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:01Z</time></trkpt><!-- "
       "<trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:00Z</time></trkpt>",
       {{1, 0, {}}},
       {}},
      {"unreadable positions are counted",
       "<trkpt lat=\"1\"/><trkpt lat=\"2\" lon=\"2\"><time>2020-01-01T00:00:01Z</time></trkpt><trkpt lon=\"3\"></trkpt>",
       {{2, 0, {}}},
       {{ImportWarningKind::trackPointsSkipped, 2, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = parseText(gpxOf(c.points));
    ASSERT_EQ(session.samples.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(*session.samples[i].latitude, c.expected[i].lat);
      EXPECT_EQ(session.samples[i].elapsedMs, c.expected[i].elapsedMs);
      EXPECT_EQ(session.samples[i].altitude, c.expected[i].ele);
    }
    EXPECT_EQ(session.warnings, c.warnings);
  }
  // The start of the reproducer: the first timed point, the self-closed point before it being left out.
  const auto reproducer = parseText(gpxOf(cases[0].points));
  EXPECT_EQ(reproducer.metadata.startedAt, DateTime::utc(2020, 1, 1, 0, 0, 1));
}

TEST(GpxParserTest, PointsTimedBeforeTheFirstOneArePlacedByTheirTimes) {
  const auto session = parseText(gpxOf(
      "<trkpt lat=\"1\" lon=\"2\"><time>2025-01-01T00:00:05Z</time><hr>90</hr></trkpt>"
      "<trkpt lat=\"1.1\" lon=\"2\"><time>2025-01-01T00:00:03Z</time><hr>99</hr></trkpt>"
      "<trkpt lat=\"1.2\" lon=\"2\"><time>2025-01-01T00:00:04Z</time></trkpt>"));
  // Fixes carry the satellites' time: the drive starts at the earliest one and every fix, heart rate included,
  // is at the instant it was taken.
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2025, 1, 1, 0, 0, 3));
  const double latitudes[] = {1.1, 1.2, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(session.samples[i].elapsedMs, static_cast<std::int64_t>(i) * 1000);
    EXPECT_DOUBLE_EQ(*session.samples[i].latitude, latitudes[i]);
  }
  EXPECT_TRUE(session.warnings.empty());
  EXPECT_EQ(session.extraChannels[0].elapsedMs, (std::vector<std::int64_t>{0, 2000}));
  EXPECT_EQ(session.extraChannels[0].values, (std::vector<double>{99, 90}));
}

// A long file is read in stretches on several threads, cut at point openings: whatever the cuts, the
// session is that of one walk over the text. The points are the reader's hard cases: a self-closing one, one
// left open, "<trkptx", an opening cut off by another, a ">" in a quoted value, heart rate with a prefix,
// untimed points among timed ones, one without a position, times before the first one late in the file (each
// placed by its own time, the earliest starting the drive); and a second
// file whose comments, CDATA and processing instructions show points, cut inside them as anywhere else.
TEST(GpxParserTest, StretchesReadTheRowsOfOneWalk) {
  const std::string hardCases =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><name> Stretches </name><trkseg>\n"
      "<trkpt lat=\"1.0\" lon=\"2.0\"><ele>3</ele><time>2024-06-01T10:00:02Z</time><fix>3d</fix><sat>7</sat>"
      "<hdop>0.9</hdop></trkpt>\n"
      "<trkpt lat='1.1' lon='2.1'/>\n"
      "<trkptx lat=\"9\" lon=\"9\"></trkptx>\n"
      "<trkpt lat=\"1.2\" lon=\"2.2\"><time>2024-06-01T10:00:00Z</time><extensions><ns3:TrackPointExtension>"
      "<ns3:hr>120</ns3:hr></ns3:TrackPointExtension></extensions></trkpt>\n"
      "<trkpt<trkpt lat=\"1.3\" lon=\"2.3\" note=\"a > b\"><time>2024-06-01T10:00:03Z</time><speed>10</speed>"
      "</trkpt>\n"
      "<trkpt lat=\"1.4\"><time>2024-06-01T10:00:04Z</time></trkpt>\n"
      "<trkpt lat=\"1.5\" lon=\"2.5\"><ele>4</ele><time>2024-06-01T10:00:05Z</time>\n"
      "<trkpt lat=\"1.6\" lon=\"2.6\"><time>2024-06-01T10:00:01.500Z</time><gpxtpx:hr>130</gpxtpx:hr></trkpt>\n"
      "<trkpt lat=\"1.7\" lon=\"2.7\"><time>2024-06-01T10:59:59+01:00</time><fix>dgps</fix></trkpt>\n"
      "<trkpt lat=\"1.8\" lon=\"2.8\"><hr>140</hr></trkpt>\n"
      "</trkseg></trk></gpx>\n<trkpt lat=\"1.9\" lon=\"2.9\"";
  // Points in comments, CDATA and processing instructions, which a cut may fall in: each hides an earlier time
  // than any real point, or a real point's time; one comment runs over a point left open, one is left open.
  const std::string markup =
      "<?xml version=\"1.0\"?>\n<?note <trkpt lat='8' lon='8'><time>2024-06-01T08:00:00Z</time></trkpt> ?>\n"
      "<gpx version=\"1.1\"><trk><name>Markup</name><trkseg>\n"
      "<!-- <trkpt lat=\"9.0\" lon=\"9.0\"><time>2024-06-01T10:00:00Z</time></trkpt>\n"
      "<trkpt lat=\"9.1\" lon=\"9.1\"><time>2024-06-01T09:00:00Z</time></trkpt> -->\n"
      "<trkpt lat=\"1.0\" lon=\"2.0\"><time>2024-06-01T10:00:00Z</time><!-- <ele>99</ele> --><ele>3</ele></trkpt>\n"
      "<![CDATA[<trkpt lat=\"9.2\" lon=\"9.2\"><time>2024-06-01T09:00:01Z</time></trkpt>]]>\n"
      "<trkpt lat=\"1.1\" lon=\"2.1\"><time>2024-06-01T10:00:01Z</time>\n"
      "<!-- </trkpt><trkpt lat=\"9.3\" lon=\"9.3\"><time>2024-06-01T09:00:02Z</time></trkpt> -->"
      "<ele>4</ele><gpxtpx:hr>120</gpxtpx:hr>\n"
      "<trkpt lat=\"1.2\" lon=\"2.2\"><time>2024-06-01T10:00:02Z</time></trkpt>\n"
      "<!-- dashes -- <trkpt lat=\"9.4\" lon=\"9.4\"/> --->\n"
      "<trkpt lat=\"1.3\" lon=\"2.3\"/>\n"
      "<trkpt lat=\"1.4\" lon=\"2.4\"><time>2024-06-01T10:00:04Z</time></trkpt>\n"
      "</trkseg></trk></gpx>\n<!-- <trkpt lat=\"9.5\" lon=\"9.5\"><time>2024-06-01T09:00:03Z</time></trkpt>";
  struct File {
    std::string text;
    std::size_t timedPoints;
    const char* startedAt;
    double firstLatitude;
  };
  for (const File& each : {File{hardCases, 6, "2024-06-01T09:59:59Z", 1.7}, File{markup, 4, "2024-06-01T10:00:00Z", 1.0}}) {
    const std::string& text = each.text;
    SCOPED_TRACE(text.substr(0, 80));
    const ImportSourceFile file{"stretches.gpx", text};
    const ParsedImportSession oneWalk = GpxParser().parse({file});
    // The timed points with a position; the untimed and the unplaced ones are counted in warnings.
    ASSERT_EQ(oneWalk.samples.size(), each.timedPoints);
    ASSERT_EQ(oneWalk.metadata.startedAt, DateTime::parse(each.startedAt));
    ASSERT_DOUBLE_EQ(*oneWalk.samples[0].latitude, each.firstLatitude);
    ASSERT_EQ(oneWalk.extraChannels.size(), 1u);

    const auto parsedCutAt = [&](std::vector<std::size_t> cuts) {
      return GpxParser([cuts](std::string_view) { return cuts; }).parse({file});
    };
    const auto expectOneWalk = [&](const ParsedImportSession& session, const std::string& cuts) {
      EXPECT_EQ(session, oneWalk) << "cut at " << cuts;
      // The fields no point carries stay without a column, as in one walk.
      EXPECT_EQ(session.samples.column(&ParsedImportSample::dilutionOfPrecision).isHeld(),
                oneWalk.samples.column(&ParsedImportSample::dilutionOfPrecision).isHeld());
      EXPECT_FALSE(session.samples.column(&ParsedImportSample::rpm).isHeld());
    };
    std::vector<std::size_t> everyOpening;
    for (std::size_t cut = 0; cut <= text.size() + 1; ++cut) {
      expectOneWalk(parsedCutAt({cut}), std::to_string(cut));
      if (cut < text.size() && text[cut] == '<') everyOpening.push_back(cut);
    }
    // Every point a stretch of its own; several cuts at one place; cuts given out of order.
    expectOneWalk(parsedCutAt(everyOpening), "every tag");
    expectOneWalk(parsedCutAt({200, 200, 201, 90}), "200, 200, 201, 90");
    for (std::size_t first = 0; first < text.size(); first += 13) {
      for (std::size_t second = first; second < text.size(); second += 29) {
        expectOneWalk(parsedCutAt({first, second, second + 7}), std::to_string(first) + ", " + std::to_string(second));
      }
    }
  }
}

TEST(GpxParserTest, Failures) {
  try {
    GpxParser().parse({});
    FAIL();
  } catch (const ImportParseException& e) {
    EXPECT_EQ(e.message(), "GPX: no file provided");
  }
  for (const std::string& text : {gpxOf("<trkpt lat=\"1\"/><trkpt lon=\"2\"/>"),
                                 gpxOf("<trkpt lat=\"1,5\" lon=\"2\"></trkpt>"), std::string("<gpx></gpx>")}) {
    try {
      parseText(text, "empty.gpx");
      FAIL() << text;
    } catch (const ImportParseException& e) {
      EXPECT_EQ(e.message(), "empty.gpx: no GPX track points");
    }
  }
}

TEST(GpxParserTest, EntitiesAreNeverExpanded) {
  // A document type with entities is text like any other: nothing is declared, expanded or fetched.
  const auto session = parseText(
      "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY ext SYSTEM \"file:///etc/passwd\"><!ENTITY n \"Name\">]>"
      "<gpx><metadata><name>&ext;</name></metadata><trk><trkseg>"
      "<trkpt lat=\"1\" lon=\"2\"><ele>&n;</ele></trkpt></trkseg></trk></gpx>");
  EXPECT_EQ(session.metadata.trackName, "&ext;");
  EXPECT_FALSE(session.samples[0].altitude);
}

TEST(GpxParserTest, GpsbabelOutputMatchesTheNmeaSource) {
  // The GPX was written by gpsbabel from the NMEA log (scripts/make_import_fixtures.py).
  const auto fromNmea = NmeaParser().parse({{"midnight_drive.nmea", testing::importFixture("nmea/midnight_drive.nmea")}});
  const auto fromGpx = parseText(testing::importFixture("gpx/gpsbabel_midnight_drive.gpx"), "midnight_drive.gpx");
  ASSERT_EQ(fromGpx.samples.size(), fromNmea.samples.size());
  ASSERT_FALSE(fromNmea.samples.empty());
  EXPECT_EQ(fromGpx.metadata.startedAt, fromNmea.metadata.startedAt);
  EXPECT_TRUE(fromGpx.warnings.empty());
  for (size_t i = 0; i < fromNmea.samples.size(); ++i) {
    const auto& nmea = fromNmea.samples[i];
    const auto& gpx = fromGpx.samples[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(gpx.elapsedMs, nmea.elapsedMs);
    EXPECT_NEAR(*gpx.latitude, *nmea.latitude, 1e-8);
    EXPECT_NEAR(*gpx.longitude, *nmea.longitude, 1e-8);
    EXPECT_NEAR(*gpx.speedKph, *nmea.speedKph, 0.02);
    EXPECT_NEAR(*gpx.altitude, *nmea.altitude, 1e-3);
    EXPECT_EQ(gpx.satellites, nmea.satellites);
    EXPECT_NEAR(*gpx.dilutionOfPrecision, *nmea.dilutionOfPrecision, 1e-6);
    EXPECT_EQ(gpx.fixType, nmea.fixType);
    EXPECT_EQ(gpx.differential, nmea.differential);
  }
}


// One drive's GPX written as loggers write theirs, its tracks and segments in any order: each point is read at
// its own instant and the points are in the order of time, as gpsbabel places them when it merges the tracks.
TEST(GpxParserTest, TracksAndSegmentsInAnyOrderAreReadAsGpsbabelMergesThem) {
  using quorvane::testing::pointsFrom;
  using quorvane::testing::regroupedGpx;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto drive = quorvane::testing::generateSyntheticSession(track, {.rateHz = 1});
  // 20 s in the middle not recorded: two recordings.
  const auto twoRecordings = quorvane::testing::generateSyntheticSession(track, {.rateHz = 1, .dropouts = {{100'000, 120'000}}});
  const std::size_t rows = drive.rows()->size();
  const std::size_t half = rows / 2;
  const std::size_t secondRecording = 100;  // the first point after the 20 s
  const std::size_t rowsOfTwo = twoRecordings.rows()->size();
  const std::string newTrack = "</trkseg></trk>\n<trk><name>Second</name><trkseg>\n";
  const std::string newSegment = "</trkseg>\n<trkseg>\n";
  const auto gpxOfDrive = [](const quorvane::testing::SyntheticSession& session,
                             const quorvane::testing::LoggerStamp& stamp = quorvane::testing::truthfulStamp) {
    return quorvane::testing::syntheticLoggerFileOf(quorvane::testing::SyntheticLoggerFormat::gpx, session, stamp).text;
  };
  // Two recordings in one segment, the second recorded an hour before the first and starting where the first
  // ends, one row's travel on: at speed in the middle of a lap, or standing where the car waited to start.
  const auto anHourEarlierFrom = [](std::size_t row) {
    return [row](std::size_t index, double seconds) { return index >= row ? seconds - 3600 : seconds; };
  };
  const auto waiting = quorvane::testing::generateSyntheticSession(track, {.rateHz = 1, .standingStartSeconds = 30});
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases{
      {"two tracks, the second half first", regroupedGpx(gpxOfDrive(drive), {pointsFrom(half, rows), pointsFrom(0, half)}, newTrack)},
      {"two segments, the second half first",
       regroupedGpx(gpxOfDrive(drive), {pointsFrom(half, rows), pointsFrom(0, half)}, newSegment)},
      {"two tracks interleaved in time",
       regroupedGpx(gpxOfDrive(drive), {pointsFrom(0, rows, 2), pointsFrom(1, rows, 2)}, newTrack)},
      {"two recordings in one segment, the later first",
       regroupedGpx(gpxOfDrive(twoRecordings), {pointsFrom(secondRecording, rowsOfTwo), pointsFrom(0, secondRecording)}, "")},
      {"two recordings in one segment joined at speed within a row's travel", gpxOfDrive(drive, anHourEarlierFrom(half))},
      {"two recordings in one segment joined standing", gpxOfDrive(waiting, anHourEarlierFrom(15))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = quorvane::testing::gpsbabelMergedPoints(c.text);
    if (!merged) GTEST_SKIP() << "gpsbabel is not installed";
    const auto session = parseText(c.text, "drive.gpx");
    EXPECT_TRUE(session.warnings.empty()) << englishTextOf(session.warnings.front());
    ASSERT_TRUE(session.metadata.startedAt);
    ASSERT_EQ(session.samples.size(), merged->size());
    const std::int64_t start = session.metadata.startedAt->millisecondsSinceEpoch();
    for (std::size_t i = 0; i < merged->size(); ++i) {
      ASSERT_EQ(start + session.samples.elapsedMs()[i], (*merged)[i].instantMs) << i;
      ASSERT_NEAR(*session.samples[i].latitude, (*merged)[i].latitude, 1e-6) << i;
    }
    // Read in stretches on several threads, cut at the new track or segment or anywhere else, the same.
    for (const std::size_t cut : {c.text.size() / 3, c.text.find("<trkseg>\n<trkpt", 100)}) {
      const auto stretches = GpxParser([cut](std::string_view) { return std::vector<std::size_t>{cut}; });
      EXPECT_EQ(stretches.parse({{"drive.gpx", c.text}}), session) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
