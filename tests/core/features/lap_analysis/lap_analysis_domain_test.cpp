/*
 * Checks the rules behind comparing laps: which recorded laps qualify and when two of them count
 * as the same, which colour a drawn lap gets, how a lap splits into sector bands, and how a
 * position on the track is turned back into elapsed time. The tests are independent, each building
 * its own laps, states or rows through the small helpers here. Order matters inside the colour
 * tests: a LapColorBook carries colours from one settle or choose call to the next, so an
 * expectation there depends on the calls above it.
 */
#include <gtest/gtest.h>

#include "core/features/lap_analysis/domain/comparison_lap.h"
#include "core/features/lap_analysis/domain/lap_identity_color.h"
#include "core/features/lap_analysis/domain/lap_sector_band.h"
#include "core/features/lap_analysis/domain/lap_track_positions.h"
#include "core/features/samples/domain/sample_list.h"
#include "tests/support/session_lap.h"

namespace quorvane::lap_analysis {
namespace {

using testing::sessionLap;

// Start and stop lie exactly one hour apart, so a lap fits this recording only if it ends by
// 3'600'000 ms after the start. Changing that length moves the limit the "past the recording's
// end" case relies on.
SessionRecordingSummary sessionWith(std::string id, std::vector<SessionLapSummary> laps) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.startedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  session.stoppedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000 + 3'600'000, true);
  session.laps = std::move(laps);
  return session;
}

TEST(ComparisonLapTest, KeysNameEveryOrigin) {
  const auto lap = sessionLap(7, 523140, 90'000);
  const auto session = sessionWith("S", {lap});
  // The last part of the key joins the lap's number and its start in milliseconds, so two laps
  // with the same number but different starts get different keys.
  EXPECT_EQ(ComparisonLap::thisSession(session, lap).key(), "7-523140");
  EXPECT_EQ(ComparisonLap::ownSession(session, lap).key(), "own/S/7-523140");
  EXPECT_EQ(ComparisonLap::friendSession(session, lap, "u1", "  Ann  ").key(), "u1/S/7-523140");
  // The optimal kinds put only the session id after their prefix. The number and start of the lap
  // passed in leave no trace in the key.
  EXPECT_EQ(ComparisonLap::optimal(lap, session, false).key(), "optimal/S");
  EXPECT_EQ(ComparisonLap::optimal(lap, session, true).key(), "optimal-today/S");
  EXPECT_EQ(ComparisonLap::videoOptimalToday(lap, session).key(), "video-optimal-today/S");
  EXPECT_EQ(ComparisonLap::ownSession(session, lap).toString(), "ComparisonLap(own/S/7-523140)");
  // The owner's name is trimmed for display, and a name of blanks alone falls back to the owner's
  // id. Neither affects the key, which uses the id.
  EXPECT_EQ(ComparisonLap::friendSession(session, lap, "u1", "  Ann  ").ownerName(), "Ann");
  EXPECT_EQ(ComparisonLap::friendSession(session, lap, "u1", "   ").ownerName(), "u1");
}

TEST(ComparisonLapTest, IdentityComesFromTheFieldsNotTheJoinedKey) {
  const auto lap = sessionLap(7, 523140, 90'000);
  // Joined with "/", these two laps read "a/b/c/7-523140" alike.
  const auto first = ComparisonLap::friendSession(sessionWith("b/c", {lap}), lap, "a", std::nullopt);
  const auto second = ComparisonLap::friendSession(sessionWith("c", {lap}), lap, "a/b", std::nullopt);
  EXPECT_EQ(first.key(), second.key());
  EXPECT_FALSE(first.isSameAs(second));
  EXPECT_FALSE(first.isSameAs(std::nullopt));
  // An optimal lap re-resolved with another summary is still the same lap.
  const auto session = sessionWith("S", {lap});
  EXPECT_TRUE(ComparisonLap::optimal(sessionLap(0, 0, 88'000), session, false)
                  .isSameAs(ComparisonLap::optimal(sessionLap(0, 0, 87'500), session, false)));
  // Lap and session are the same on both sides; the flag alone is enough to make them different
  // laps.
  EXPECT_FALSE(ComparisonLap::optimal(lap, session, false).isSameAs(ComparisonLap::optimal(lap, session, true)));
}

TEST(ComparisonLapTest, OnlyLapsThatFitTheirRecordingCanBeCompared) {
  struct Case {
    const char* name;
    std::vector<SessionLapSummary> listed;
    SessionLapSummary lap;
    bool comparable;
  };
  const auto good = sessionLap(2, 100'000, 90'000);
  auto zero = good;
  // Only the duration is changed here and in the negative case; start and end stay as they were,
  // so the duration itself has to be checked.
  zero.durationMs = 0;
  auto negative = good;
  negative.durationMs = -5;
  auto backwards = good;
  // The duration stays at a valid 90'000 while the end becomes 99'999, one before the start at
  // 100'000, so this lap fails on its order alone.
  backwards.endedAtMs = good.startedAtMs - 1;
  // Ends at 3'590'000 + 20'000 = 3'610'000 ms, ten seconds after the recording stopped.
  const auto late = sessionLap(3, 3'590'000, 20'000);
  const Case cases[] = {
      {"listed once", {good}, good, true},
      {"zero duration", {zero}, zero, false},
      {"negative duration", {negative}, negative, false},
      {"ends before it starts", {backwards}, backwards, false},
      {"number repeated", {good, sessionLap(2, 300'000, 90'000)}, good, false},
      {"not listed", {sessionLap(1, 0, 90'000)}, good, false},
      {"past the recording's end", {late}, late, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isComparableRecordedLap(sessionWith("S", c.listed), c.lap), c.comparable);
  }
}

LapColorBook::DrawnState drawn(std::vector<std::string> keys, std::optional<std::string> opened = std::nullopt,
                               std::optional<std::string> base = std::nullopt) {
  return {std::move(keys), std::move(opened), std::move(base)};
}

// The opened and base laps take teal and green without using up a turn in the palette: d, after
// the opened c, gets pink, the entry that follows b's purple.
TEST(LapColorBookTest, OpenedTealBaseGreenOthersInPaletteOrder) {
  LapColorBook book;
  const auto state = drawn({"a", "b", "c", "d", "e", "f"}, "c", "e");
  book.settle(state);
  EXPECT_EQ(book.colorOf("c"), LapIdentityColor::teal);
  EXPECT_EQ(book.colorOf("e"), LapIdentityColor::green);
  EXPECT_EQ(book.colorOf("a"), LapIdentityColor::amber);
  EXPECT_EQ(book.colorOf("b"), LapIdentityColor::purple);
  EXPECT_EQ(book.colorOf("d"), LapIdentityColor::pink);
  EXPECT_EQ(book.colorOf("f"), LapIdentityColor::blue);
}

TEST(LapColorBookTest, AHiddenLapGetsItsParkedColourBack) {
  LapColorBook book;
  book.settle(drawn({"o", "a", "b"}, "o"));
  ASSERT_EQ(book.colorOf("b"), LapIdentityColor::purple);
  book.settleIfNeeded(drawn({"o", "a"}, "o"));
  // A lap missing from the latest settled state has no colour to report, even while its former one
  // is parked.
  EXPECT_EQ(book.colorOf("b"), std::nullopt);
  book.settleIfNeeded(drawn({"o", "a", "b"}, "o"));
  EXPECT_EQ(book.colorOf("b"), LapIdentityColor::purple);
}

TEST(LapColorBookTest, ChoosingAHeldColourSwapsUnlessAThirdLapShowsTheFormerOne) {
  LapColorBook book;
  const auto state = drawn({"o", "a", "b"}, "o");
  book.settle(state);  // o teal, a amber, b purple
  ASSERT_TRUE(book.choose("a", LapIdentityColor::purple, state));
  EXPECT_EQ(book.colorOf("a"), LapIdentityColor::purple);
  EXPECT_EQ(book.colorOf("b"), LapIdentityColor::amber);
  // Repeating a choice that already holds changes nothing, and the return value says so.
  EXPECT_FALSE(book.choose("a", LapIdentityColor::purple, state));

  // a and c both chose teal; when a then takes b's purple, b cannot get teal while c shows it.
  LapColorBook blocked;
  // With no lap opened and no base, teal goes to none of the three, which leaves it free for the
  // choices below.
  const auto three = drawn({"a", "b", "c"});
  blocked.settle(three);  // a amber, b purple, c pink
  blocked.choose("c", LapIdentityColor::teal, three);
  // No swap happens here: c chose teal itself, so it keeps it and both laps show the same colour.
  blocked.choose("a", LapIdentityColor::teal, three);
  EXPECT_EQ(blocked.colorOf("a"), LapIdentityColor::teal);
  EXPECT_EQ(blocked.colorOf("c"), LapIdentityColor::teal);
  blocked.choose("a", LapIdentityColor::purple, three);
  EXPECT_EQ(blocked.colorOf("a"), LapIdentityColor::purple);
  // Amber was freed when a moved to teal, so b can take it in place of a's former colour.
  EXPECT_EQ(blocked.colorOf("b"), LapIdentityColor::amber);
  // Back to automatic: a loses its choice and gets a free colour.
  blocked.choose("a", std::nullopt, three);
  EXPECT_EQ(blocked.chosenColorOf("a"), std::nullopt);
  // Amber is now b's and teal is c's, so purple is the first free palette entry. The colour looks
  // unchanged, but it is now an automatic one.
  EXPECT_EQ(blocked.colorOf("a"), LapIdentityColor::purple);
}

TEST(LapColorBookTest, MoreThanSixDrawnLapsStillEachGetAColour) {
  LapColorBook book;
  book.settle(drawn({"1", "2", "3", "4", "5", "6", "7"}, "7"));
  for (const auto* key : {"1", "2", "3", "4", "5", "6", "7"}) EXPECT_TRUE(book.colorOf(key).has_value()) << key;
  // Six colours in use: the seventh is the palette's entry at 6 modulo 6.
  EXPECT_EQ(book.colorOf("7"), LapIdentityColor::amber);
}

TEST(LapSectorBandTest, BandsFromCrossingsStrictlyInsideTheLap) {
  // The crossings come unsorted and are put in order first. Each is divided by the lap's length,
  // 250 / 1000 = 0.25, and two crossings make three bands, numbered from 1 and sharing their
  // edges.
  const auto bands = lapSectorBands(1000, {600.0, 250.0}, 2);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0], (LapSectorBand{1, 0, 0.25}));
  EXPECT_EQ(bands[1], (LapSectorBand{2, 0.25, 0.6}));
  EXPECT_EQ(bands[2], (LapSectorBand{3, 0.6, 1}));
  // One missing crossing drops all bands, not just the two beside it.
  EXPECT_TRUE(lapSectorBands(1000, {600.0, std::nullopt}, 2).empty());  // a missed line
  EXPECT_TRUE(lapSectorBands(1000, {0.0, 600.0}, 2).empty());           // a crossing at the start
  EXPECT_TRUE(lapSectorBands(0, {}, 0).empty());
}

TEST(LapSectorBandTest, SegmentationFallsBackToWhatIsAvailable) {
  using S = LapDeltaSegmentation;
  // The first flag tells whether corners are available and the last whether sectors are. The
  // preference in the middle wins if it is available, otherwise the other one is used.
  EXPECT_EQ(resolveLapDeltaSegmentation(true, S::sectors, false), S::corners);
  EXPECT_EQ(resolveLapDeltaSegmentation(true, S::sectors, true), S::sectors);
  EXPECT_EQ(resolveLapDeltaSegmentation(false, S::corners, true), S::sectors);
  EXPECT_EQ(resolveLapDeltaSegmentation(false, S::corners, false), std::nullopt);
}

samples::GpsSampleListPtr rowsAt(const std::vector<std::tuple<std::int64_t, std::optional<double>, double>>& rows) {
  std::vector<samples::SessionGpsSample> samples;
  for (const auto& [elapsed, latitude, longitude] : rows) {
    samples::GpsSampleFields fields;
    fields.elapsedMs = elapsed;
    fields.latitude = latitude;
    // Latitude and longitude are set together or not at all, so the longitude given beside an
    // empty latitude is ignored.
    if (latitude) fields.longitude = longitude;
    samples.emplace_back(fields);
  }
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(samples));
}

TEST(LapTrackPositionsTest, NearestSampleAndHalfwayInterpolation) {
  const auto rows = rowsAt({{0, 47.0, 8.5}, {100, 47.0001, 8.5}, {200, std::nullopt, 0}, {300, 47.0003, 8.5}});
  // Exactly between rows 0 and 1: halfway between their times.
  const auto index = nearestSampleIndexByPosition(*rows, 2, 47.00005, 8.5);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, 0u);  // equal distances: the earlier index
  EXPECT_EQ(interpolatedElapsedNear(*rows, *index, 47.00005, 8.5), 50);
  // A row without a position is never the answer; its neighbour without one is not used.
  EXPECT_EQ(nearestSampleIndexByPosition(*rows, 2, 47.0002, 8.5), 1u);
  EXPECT_EQ(interpolatedElapsedNear(*rows, 3, 47.0003, 8.5), 300);
  EXPECT_EQ(nearestSampleIndexByPosition(*rowsAt({{0, std::nullopt, 0}}), 0, 47, 8.5), std::nullopt);
}

}  // namespace
}  // namespace quorvane::lap_analysis
