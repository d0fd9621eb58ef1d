// The exported files read back by our own import parsers and, for GPX, by gpsbabel and xmllint.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <regex>

#include "core/features/session_import/data/parsers/gpx_parser.h"
#include "core/features/session_import/data/parsers/race_render_style_log.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"
#include "core/platform/text/number_text.h"
#include "tests/support/test_files.h"
#include "tests/support/process_waits.h"

namespace quorvane::session_export {
namespace {

std::filesystem::path goldenFile(const std::string& name) {
  return quorvane::testing::sourceFixturePath("interop/" + name);
}

// The usable fixes of the six-row golden session, as written.
struct WrittenFix {
  double latitude;
  double longitude;
  std::int64_t utcMs;
};
// The 0/0 row and the row without a latitude are left out. Times are the first instant, 21:59:59
// UTC, plus the elapsed time: 5,000 ms gives 22:00:04. The 250 µs of the first fix are not in this
// table.
const std::vector<WrittenFix> kWrittenFixes = {
    {51.5, -0.1234567, DateTime::utc(2026, 4, 30, 22, 0, 0).millisecondsSinceEpoch()},
    {51.5000123, -0.1234, DateTime::utc(2026, 4, 30, 22, 0, 0, 4).millisecondsSinceEpoch()},
    {51.50002, -0.12339, DateTime::utc(2026, 4, 30, 22, 0, 0, 5).millisecondsSinceEpoch()},
    {0.0, 10.0, DateTime::utc(2026, 4, 30, 22, 0, 4).millisecondsSinceEpoch()},
};

// Comparing texts at the written precision avoids exact equality of doubles: a difference in a
// late bit still matches, while a change in the seventh decimal does not.
std::string sevenDecimals(double value) { return fixedDecimalText(value, 7); }

// False covers a program that did not start, ran too long, crashed or gave a non-zero code. In the
// first two cases error is left untouched, as it is filled only once the process has ended.
bool runTool(const QString& program, const QStringList& arguments, QString* error = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(quorvane::testing::kProcessWaitMs)) return false;
  if (error) *error = QString::fromUtf8(process.readAllStandardError());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool toolMissing(const char* name) { return QStandardPaths::findExecutable(name).isEmpty(); }

TEST(InteropExportReadBack, GpxReadsBackThroughOurParserGpsbabelAndXmllint) {
  const std::string text = quorvane::testing::readFileText(goldenFile("six_rows.gpx"));
  const auto parsed = session_import::GpxParser().parse({{"six_rows.gpx", text}});
  ASSERT_EQ(parsed.samples.size(), kWrittenFixes.size());
  ASSERT_TRUE(parsed.metadata.startedAt);
  for (std::size_t i = 0; i < kWrittenFixes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sevenDecimals(*parsed.samples[i].latitude), sevenDecimals(kWrittenFixes[i].latitude));
    EXPECT_EQ(sevenDecimals(*parsed.samples[i].longitude), sevenDecimals(kWrittenFixes[i].longitude));
    // The first fix carries 250 µs, which the parser keeps in the start and its whole-ms offsets round off.
    const double readMs = static_cast<double>(parsed.metadata.startedAt->toUtc().microsecondsSinceEpoch()) / 1000.0 +
                          static_cast<double>(parsed.samples[i].elapsedMs);
    // The second fix is 3.75 ms after a start that is itself 0.25 ms late. An offset of 4 ms reads
    // as 4.25 against 4 and one of 3 ms as 3.25, both within the tolerance.
    EXPECT_NEAR(readMs, static_cast<double>(kWrittenFixes[i].utcMs), 1.0);
  }

  // Comes after the checks with our own parser, so those run on machines without the tools too;
  // GTEST_SKIP leaves the test here.
  if (toolMissing("gpsbabel") || toolMissing("xmllint")) GTEST_SKIP() << "gpsbabel or xmllint is not installed";
  QString error;
  EXPECT_TRUE(runTool("xmllint", {"--noout", QString::fromStdString(goldenFile("six_rows.gpx").string())}, &error))
      << error.toStdString();
  QTemporaryDir dir;
  const QString out = dir.filePath("babel.gpx");
  ASSERT_TRUE(runTool("gpsbabel", {"-t", "-i", "gpx", "-f", QString::fromStdString(goldenFile("six_rows.gpx").string()),
                                   "-o", "gpx", "-F", out},
                      &error))
      << error.toStdString();
  const std::string babel = quorvane::testing::readFileText(out.toStdString());
  // The altitude is optional, since only the first fix has a usable one. Whitespace may stand
  // between the elements, but another element before the time would stop the match and show up in
  // the final count.
  const std::regex point(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">\s*(?:<ele>[^<]*</ele>\s*)?<time>([^<]+)</time>)re");
  std::size_t i = 0;
  for (auto it = std::sregex_iterator(babel.begin(), babel.end(), point); it != std::sregex_iterator(); ++it, ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, kWrittenFixes.size());
    EXPECT_EQ(sevenDecimals(std::stod((*it)[1])), sevenDecimals(kWrittenFixes[i].latitude));
    EXPECT_EQ(sevenDecimals(std::stod((*it)[2])), sevenDecimals(kWrittenFixes[i].longitude));
    const auto time = DateTime::parse((*it)[3].str());
    ASSERT_TRUE(time);
    EXPECT_EQ(time->toUtc().millisecondsSinceEpoch(), kWrittenFixes[i].utcMs);
  }
  // The loop alone would pass with too few points; this catches an output with none or with a
  // missing tail.
  EXPECT_EQ(i, kWrittenFixes.size());
}

TEST(InteropExportReadBack, VboReadsBackThroughOurParser) {
  const std::string text = quorvane::testing::readFileText(goldenFile("six_rows.vbo"));
  const auto parsed = session_import::VboParser().parse({{"six_rows.vbo", text}});
  // The fixes at 1,000 and 1,004 ms share one line.
  ASSERT_EQ(parsed.samples.size(), 3u);
  // The shared line holds the later fix: the position from 1,004 ms and 101 km/h, not 100. The
  // next fix, at 1,005 ms, is rounded up to 1,010, which explains the 10 ms step below.
  const double expected[][3] = {{51.5000123, -0.1234, 101.0}, {51.50002, -0.12339, 102.5}, {0.0, 10.0, 60.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The file's minutes carry five decimals, so rounding moves a position by at most 0.000005 /
    // 60, about 0.00000008 degrees.
    EXPECT_NEAR(*parsed.samples[i].latitude, expected[i][0], 1e-6);
    EXPECT_NEAR(*parsed.samples[i].longitude, expected[i][1], 1e-6);
    EXPECT_NEAR(*parsed.samples[i].speedKph, expected[i][2], 1e-3);
  }
  // Times wrap past midnight and still run on.
  EXPECT_EQ(parsed.samples[1].elapsedMs - parsed.samples[0].elapsedMs, 10);
  EXPECT_EQ(parsed.samples[2].elapsedMs - parsed.samples[0].elapsedMs, 4000);
}

TEST(InteropExportReadBack, RaceRenderCsvReadsBackThroughTheRaceRenderStyleReader) {
  const std::string text = quorvane::testing::readFileText(goldenFile("six_rows.csv"));
  const auto parsed = session_import::parseRaceRenderStyleLog({"six_rows.csv", text},
                                                              session_import::AssumedSpeedUnit::kph);
  // Milliseconds survive in this format, so all four fixes have rows of their own where VBO merges
  // two.
  ASSERT_EQ(parsed.samples.size(), kWrittenFixes.size());
  const double speeds[] = {100.0, 101.0, 102.5, 60.0};
  for (std::size_t i = 0; i < kWrittenFixes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sevenDecimals(*parsed.samples[i].latitude), sevenDecimals(kWrittenFixes[i].latitude));
    EXPECT_EQ(sevenDecimals(*parsed.samples[i].longitude), sevenDecimals(kWrittenFixes[i].longitude));
    EXPECT_NEAR(*parsed.samples[i].speedKph, speeds[i], 1e-3);
    EXPECT_EQ(parsed.samples[i].elapsedMs - parsed.samples[0].elapsedMs,
              kWrittenFixes[i].utcMs - kWrittenFixes[0].utcMs);
  }
  // Comes from the OBD row at 500 ms, the latest before the first written fix. The CAN channel
  // also named RPM has 6000 at that time and must not take its place.
  EXPECT_EQ(parsed.samples[0].rpm, 3000);
}

}  // namespace
}  // namespace quorvane::session_export
