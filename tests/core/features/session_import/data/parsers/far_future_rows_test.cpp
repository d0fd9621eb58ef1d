// One row stamped far in the future (a damaged clock: the year 2100, or 10000) in a file of every format that
// gives rows a time of their own: the row is left out with a warning, and the session ends with its last
// real row instead of decades later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/zip_test_archive.h"

namespace quorvane::session_import {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) return {};
  return text.replace(at, from.size(), to);
}

std::string gpx(const std::string& thirdTime) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<trk><trkseg>\n";
  const std::vector<std::string> times{"2025-05-04T09:15:00Z", "2025-05-04T09:15:01Z", thirdTime,
                                       "2025-05-04T09:15:03Z", "2025-05-04T09:15:04Z"};
  for (std::size_t i = 0; i < times.size(); ++i) {
    text += "<trkpt lat=\"52.07" + std::to_string(20 + i) + "\" lon=\"-1.0170\"><time>" + times[i] + "</time></trkpt>\n";
  }
  return text + "</trkseg></trk></gpx>\n";
}

// A session archive of five fixes 200 ms apart, the third one stamped at `thirdMs`.
std::string archive(std::int64_t thirdMs) {
  constexpr std::int64_t kStartMs = 1'700'000'000'000;
  std::vector<std::int64_t> times{kStartMs, kStartMs + 200, thirdMs, kStartMs + 600, kStartMs + 800};
  std::vector<std::int32_t> positions;
  for (int i = 0; i < 5; ++i) {
    positions.push_back(306'000'000 + i * 50);
    positions.push_back(15'000'000 + i * 70);
  }
  auto bytesOf = [](const auto& values) {
    std::string bytes(values.size() * sizeof(values.front()), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  };
  return quorvane::testing::zipTestArchive({{"session.json", R"({"title":"Club day"})"},
                                  {"channel_1_0_0_1_1", bytesOf(times)},
                                  {"channel_1_0_0_3_1", bytesOf(positions)}});
}

TEST(FarFutureRowsTest, OneRowFarInTheFutureIsLeftOutWithAWarningInEveryFormat) {
  using namespace testing;
  constexpr std::int64_t kYear2100Ms = 4'102'444'800'000;
  struct Case {
    std::string name;
    std::string fileName;
    std::string intact;
    std::string damaged;
  };
  const std::string raceChrono = generatedRaceChronoCsv(10);
  const std::string trackAddict = generatedTrackAddictCsv(10);
  const std::string harrys = generatedHarrysLog(10);
  const std::string aim = importFixture("aim/club_session.csv");
  const std::vector<Case> cases{
      {"RaceChrono CSV, a row in the year 2100", "session.csv", raceChrono,
       replacedOnce(raceChrono, "\n1700000000.200,", "\n4102444800.000,")},
      {"RaceChrono CSV, a row in the year 10000", "session.csv", raceChrono,
       replacedOnce(raceChrono, "\n1700000000.200,", "\n253402300800.000,")},
      {"RaceChrono CSV, the last row in the year 2100", "session.csv", raceChrono,
       replacedOnce(raceChrono, "\n1700000000.360,", "\n4102444800.000,")},
      {"TrackAddict", "Log-20240601-130509.csv", trackAddict,
       replacedOnce(trackAddict, "\n0.200,1700000000.200,", "\n2400000000.000,4102444800.000,")},
      {"Harry's LapTimer", "Run LapTimerGPSRecDB.csv", harrys, replacedOnce(harrys, "\n0.200,", "\n2400000000.000,")},
      {"AiM", "club_session.csv", aim, replacedOnce(aim, "\n\"1.000\",", "\n\"2400000000.000\",")},
      {"GPX", "drive.gpx", gpx("2025-05-04T09:15:02Z"), gpx("2100-01-01T00:00:00Z")},
      {"session archive", "day.rcz", archive(1'700'000'000'400), archive(kYear2100Ms)},
  };
  const auto source = SessionImportFileSource::withBuiltInParsers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.damaged.empty());
    const auto intact = source.parseFiles({{c.fileName, c.intact}});
    const auto damaged = source.parseFiles({{c.fileName, c.damaged}});
    ASSERT_TRUE(intact);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->source, intact->source);
    EXPECT_EQ(damaged->samples.size(), intact->samples.size() - 1);
    EXPECT_LT(damaged->durationMs(), kDayMs);
    const auto warned = std::count(damaged->warnings.begin(), damaged->warnings.end(),
                                   ImportWarning{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt});
    EXPECT_EQ(warned, 1);
    EXPECT_EQ(std::count_if(intact->warnings.begin(), intact->warnings.end(),
                            [](const ImportWarning& w) { return w.kind == ImportWarningKind::farFutureSamplesDropped; }),
              0);
  }
}

}  // namespace
}  // namespace quorvane::session_import
