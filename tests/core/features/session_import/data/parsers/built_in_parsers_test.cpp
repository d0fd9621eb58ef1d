/*
 * Checks the built-in parser list together with the registry that chooses from it. The first test
 * fixes the order of the list; the others build a registry from that list, pass it fixture files
 * and check which parser wins and what session comes out.
 */
#include <gtest/gtest.h>


#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

// The list's order is the tie-break of detection between formats that are equally sure.
TEST(BuiltInParsersTest, EveryFormatHasOneParserInTheTieBreakOrder) {
  std::vector<ImportSourceApp> sources;
  for (const auto& parser : builtInSessionImportParsers()) sources.push_back(parser->source());
  // Comparing the whole vector also catches a parser that is missing, added or listed twice, so a
  // new format has to be entered here at its place.
  EXPECT_EQ(sources, (std::vector<ImportSourceApp>{ImportSourceApp::raceChrono, ImportSourceApp::trackAddict,
                                                   ImportSourceApp::harrysLapTimer, ImportSourceApp::gpx,
                                                   ImportSourceApp::vbo, ImportSourceApp::aim, ImportSourceApp::nmea}));
}

TEST(BuiltInParsersTest, TheRegistryHandsEachFormatToItsParser) {
  struct Case {
    std::string fixture;
    std::string name;
    ImportSourceApp source;
    std::string reason;
  };
  // The first two fixtures are offered under .txt and .xml names, so their formats must be found
  // without the usual extension.
  const std::vector<Case> cases{
      {"nmea/midnight_drive.nmea", "drive.txt", ImportSourceApp::nmea, "NMEA sentences"},
      {"gpx/gpsbabel_midnight_drive.gpx", "drive.xml", ImportSourceApp::gpx, "GPX track"},
      {"gpx/track_1_0_untimed.gpx", "lap.gpx", ImportSourceApp::gpx, "GPX track"},
      {"aim/club_session.csv", "club.csv", ImportSourceApp::aim, "AiM CSV signature"},
  };
  const SessionImportParserRegistry registry(builtInSessionImportParsers());
  for (const auto& c : cases) {
    const ImportCandidate candidate{{{c.name, testing::importFixture(c.fixture)}}};
    const auto matches = registry.detect(candidate);
    // front() on an empty list is undefined, so the test must stop here when nothing matches.
    ASSERT_FALSE(matches.empty()) << c.fixture;
    EXPECT_EQ(matches.front().parser->source(), c.source) << c.fixture;
    EXPECT_EQ(matches.front().detection.reason, c.reason) << c.fixture;
    // parseBest gets the candidate, not the matches, so this checks that its own choice agrees
    // with the first match.
    const auto session = registry.parseBest(candidate);
    ASSERT_TRUE(session) << c.fixture;
    EXPECT_EQ(session->source, c.source) << c.fixture;
  }
}

TEST(BuiltInParsersTest, GpxHeartRateBecomesTheCanonicalSeries) {
  const auto session =
      SessionImportParserRegistry(builtInSessionImportParsers()).parseBest({{{"practice.gpx", testing::importFixture("gpx/track_1_1_extensions.gpx")}}});
  ASSERT_TRUE(session);
  // Heart rate must not turn up a second time as an extra channel.
  EXPECT_TRUE(session->extraChannels.empty());
  // The lookup returns a pointer that the next check dereferences, so a null has to end the test
  // here.
  ASSERT_NE(session->canonicalSeriesFor("heart_rate"), nullptr);
  EXPECT_EQ(session->canonicalSeriesFor("heart_rate")->values, (std::vector<double>{142, 145}));
}

}  // namespace
}  // namespace quorvane::session_import
