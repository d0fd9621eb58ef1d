/*
 * Pins the texts and decisions behind the session import cards: button, error and summary texts,
 * when a card needs attention or stays open, lap comparison, channel summary, track picking and
 * start times. Most tests take the importable item from readyItem and change one thing, so a
 * changed result points to that one condition. Expected texts are the exact English strings, read
 * through english(), and the start time test also fixes the time zone.
 */
#include "ui/session_import/session_import_view_rules.h"

#include <gtest/gtest.h>

#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/session_import/channel_mapping_items.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::session_import {
namespace {

// The static holder keeps the texts alive for the whole run, so the returned reference stays valid
// after the call and the lookup happens once.
const l10n::AppLocalizations& english() {
  static auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::parse("en"));
  return *texts;
}

TestTrackPtr trackNamed(std::string venue, std::optional<std::string> layout = std::nullopt, bool line = true) {
  auto track = std::make_shared<TestTrack>();
  // The id must be copied before the move on the next line empties venue. Two calls with one venue
  // give separate objects that share an id, differing at most in layout and line.
  track->id = venue;
  track->name = std::move(venue);
  if (layout) {
    track->layoutId = *layout;
    track->layoutName = layout;
  }
  if (line) track->startFinishLine = TrackStartFinishLine{50.0, 8.0, 90.0, 12.0};
  return track;
}

// An item that can be imported: a track with a line, a start, and a current preview of `laps` matched laps.
SessionImportItemPtr readyItem(bool lapsAgree = true) {
  auto item = testing::rpmOnlyItem();
  item->track = trackNamed("North Park");
  item->startedAtOverride = DateTime::local(2024, 6, 12, 14, 5, 31, 250);
  ImportLapPreview preview;
  preview.laps.resize(2);
  for (auto& lap : preview.laps) lap.type = SessionLapType::timed;
  ImportLapComparison comparison;
  // Each row is source time, lap number, recomputed time and difference in milliseconds, the
  // difference being recomputed minus source: 90,100 - 90,000 = 100 and 90,900 - 91,000 = -100.
  comparison.rows = {{90'000, 1, 90'100, 100}, {91'000, 2, 90'900, -100}};
  // With lapsAgree false the source claims 3 laps against 2 recomputed, which is the disagreement
  // the expansion test relies on.
  comparison.sourceLapCount = lapsAgree ? 2 : 3;
  comparison.recomputedLapCount = 2;
  preview.comparison = comparison;
  item->lapPreview = preview;
  // A preview counts as current only while the track it was made for still fits the item, so track
  // and mapping are recorded from the item itself. Replacing item->track later makes the preview
  // stale.
  item->lapPreviewTrack = item->track;
  item->lapPreviewMapping = item->channelMapping;
  return item;
}

TEST(SessionImportViewRulesTest, ConfirmTextFollowsImportTotalAndItemCount) {
  // The "of" form appears only when some items are left out: 1 of 2 names both numbers, 3 of 3
  // just the total. A total of 0 drops the number altogether.
  struct Case {
    int total;
    int items;
    const char* text;
  } cases[] = {{0, 1, "Import"}, {1, 1, "Import 1 session"}, {3, 3, "Import 3 sessions"},
               {1, 2, "Import 1 of 2 sessions"}, {2, 5, "Import 2 of 5 sessions"}};
  for (const auto& c : cases) {
    EXPECT_EQ(sessionImportConfirmText(english(), c.total, c.items), c.text) << c.total << "/" << c.items;
  }
}

TEST(SessionImportViewRulesTest, ErrorTextPerKindAndNoneWithoutKind) {
  EXPECT_EQ(sessionImportErrorText(english(), SessionImportErrorKind::noImportableSessions, 0, 0),
            "No importable sessions were found.");
  EXPECT_EQ(sessionImportErrorText(english(), SessionImportErrorKind::readFailed, 0, 0),
            "Could not read the selected files.");
  // Only this kind puts the two counts into its text: 1 session done out of 3.
  EXPECT_EQ(sessionImportErrorText(english(), SessionImportErrorKind::importFailed, 1, 3),
            "Import failed after 1 of 3 sessions.");
  EXPECT_EQ(sessionImportErrorText(english(), std::nullopt, 0, 0), std::nullopt);
}

TEST(SessionImportViewRulesTest, AttentionAndExpansionOverTheItemsThatCannotImport) {
  // Each of the three items lacks exactly one requirement: a track, a start/finish line on the
  // track, or a start time.
  auto noTrack = readyItem();
  noTrack->track = nullptr;
  auto noLine = readyItem();
  noLine->track = trackNamed("Airfield", std::nullopt, false);
  auto noStart = readyItem();
  noStart->startedAtOverride.reset();
  for (const auto& item : {noTrack, noLine, noStart}) {
    EXPECT_TRUE(sessionImportNeedsAttention(*item));
    const auto expansion = SessionImportCardExpansion::forItem(*item);
    EXPECT_TRUE(expansion.expanded);
    // The second argument is true for a card in a batch. Even there, an item that needs attention
    // can't be collapsed.
    EXPECT_FALSE(SessionImportCardExpansion::collapsible(*item, true));
  }
  auto fine = readyItem();
  EXPECT_FALSE(sessionImportNeedsAttention(*fine));
  auto expansion = SessionImportCardExpansion::forItem(*fine);
  EXPECT_FALSE(expansion.shownExpanded(*fine, true)) << "a fine card of a batch starts collapsed";
  EXPECT_TRUE(expansion.shownExpanded(*fine, false)) << "a single card never collapses";
  expansion.toggle();
  EXPECT_TRUE(expansion.shownExpanded(*fine, true));
}

TEST(SessionImportViewRulesTest, ChangedTrackHidesThePreviewAndADisagreeingOneKeepsTheCardOpen) {
  auto item = readyItem();
  auto expansion = SessionImportCardExpansion::forItem(*item);
  EXPECT_NE(sessionImportSummaryLine(english(), *item, true).find("Laps: 2"), std::string::npos);

  // Same venue and id as before, but with a layout. lapPreviewTrack still points to the old track,
  // so the preview no longer applies and its lap count leaves the summary.
  item->track = trackNamed("North Park", std::string("Club"));
  EXPECT_EQ(currentLapPreview(*item), nullptr);
  EXPECT_EQ(sessionImportSummaryLine(english(), *item, true).find("Laps"), std::string::npos);
  EXPECT_FALSE(sessionImportLapsDisagree(*item)) << "no current preview, no disagreement";

  auto disagreeing = readyItem(false);
  // Preview track and chosen track are set to the same object, so the preview is current and the 3
  // against 2 laps are what gets judged.
  disagreeing->lapPreviewTrack = item->track;
  disagreeing->track = item->track;
  EXPECT_TRUE(sessionImportLapsDisagree(*disagreeing));
  // The expansion started collapsed for an agreeing item; a rebuild with a disagreeing one opens
  // it.
  expansion.rebuiltWith(*disagreeing);
  EXPECT_TRUE(expansion.shownExpanded(*disagreeing, true));
  expansion.rebuiltWith(*readyItem());
  EXPECT_TRUE(expansion.expanded) << "expansion is never cleared by a rebuild";
}

TEST(SessionImportViewRulesTest, TrackHintSendsToThePhoneOnlyWhenNoTrackIsNear) {
  const auto near = trackNamed("North Park", "Club");
  const struct {
    const char* name;
    TestTrackPtr chosen;
    std::vector<TestTrackPtr> candidates;
    std::optional<std::string> hint;
  } cases[] = {
      {"a chosen track", near, {near}, std::nullopt},
      {"near a track, never across its line", nullptr, {near, trackNamed("Airfield")},
       "This file never crosses the start/finish line of North Park · Club. If you drove there, choose it with "
       "Change."},
      {"near no track", nullptr, {},
       "No matching track. Create it in Quorvane on your phone, then import this file again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = readyItem();
    item->track = c.chosen;
    // Clears the match left by the fixture, so the hint depends on the candidates added below. The
    // expected text names the first candidate, venue and layout joined by " · ".
    item->trackMatch = {};
    for (const auto& track : c.candidates) item->trackMatch.candidates.push_back({track});
    EXPECT_EQ(sessionImportTrackHint(english(), *item), c.hint);
  }
}

TEST(SessionImportViewRulesTest, SummaryLineAndStartTimeText) {
  auto item = readyItem();
  // The flag selects the 24-hour clock: 14:05 here, while 0:07 with false reads 12:07 AM. Seconds
  // and milliseconds of the start aren't shown.
  EXPECT_EQ(sessionImportSummaryLine(english(), *item, true), "North Park · Jun 12, 2024, 14:05 · Laps: 2");
  EXPECT_EQ(sessionImportStartTimeText(english(), DateTime::local(2024, 6, 12, 0, 7), false), "Jun 12, 2024, 12:07 AM");
  // Without a track the preview made for the old one is stale too, so all three parts drop out,
  // leaving no stray separators.
  item->track = nullptr;
  item->startedAtOverride.reset();
  EXPECT_EQ(sessionImportSummaryLine(english(), *item, true), "") << "nothing known, nothing shown";
}

TEST(SessionImportViewRulesTest, ComparisonRowsAndSubtitle) {
  ImportLapComparison comparison;
  // Equal largest magnitudes of opposite sign: the first row's sign wins. The last lap was only recomputed.
  comparison.rows = {{60'000, 1, 60'250, 250}, {61'000, 2, 60'750, -250}, {std::nullopt, 3, 59'990, std::nullopt}};
  comparison.sourceLapCount = 2;
  comparison.recomputedLapCount = 3;
  const auto view = sessionImportComparisonView(english(), "RaceChrono", comparison);
  EXPECT_EQ(view.title, "Lap times vs RaceChrono");
  EXPECT_EQ(view.subtitle, "Laps timed: RaceChrono 2, Quorvane 3 · Largest difference +0.25s");
  ASSERT_EQ(view.rows.size(), 3u);
  // Columns are lap number, source time, recomputed time and signed difference, cut to hundredths:
  // 60,250 ms reads 1:00.25. In the third row the missing source time and difference become
  // dashes.
  EXPECT_EQ(view.rows[0], (std::array<std::string, 4>{"1", "1:00.00", "1:00.25", "+0.25s"}));
  EXPECT_EQ(view.rows[2], (std::array<std::string, 4>{"3", "—", "0:59.99", "—"}));

  ImportLapComparison matched;
  matched.rows = {{60'000, 1, 60'000, 0}};
  // Equal lap counts leave the "Laps timed" part out of the subtitle, and a zero difference
  // carries no sign. A comparison without rows has an empty subtitle.
  matched.sourceLapCount = matched.recomputedLapCount = 1;
  EXPECT_EQ(sessionImportComparisonView(english(), "RaceChrono", matched).subtitle, "Largest difference 0.00s");
  EXPECT_EQ(sessionImportComparisonView(english(), "RaceChrono", ImportLapComparison{}).subtitle, "");
}

TEST(SessionImportViewRulesTest, ChannelSummary) {
  auto none = testing::noChannelItem();
  for (int i = 0; i < 3; ++i) {
    none->parsed.extraChannels.push_back(
        ParsedImportExtraChannel::timeOrdered("aux_" + std::to_string(i), {0, 1000}, "", {1.0, 2.0}));
  }
  // channels is derived from parsed, so it must be described again after every change to
  // extraChannels; otherwise the summary would work from the old list.
  none->channels = describeImportChannels(none->parsed);
  const auto summary = sessionImportChannelSummary(english(), *none);
  EXPECT_EQ(summary.text, "Channels: No vehicle channel recognised · 3 channels not mapped");
  EXPECT_FALSE(summary.anyBound);
  none->parsed.extraChannels.resize(1);
  none->channels = describeImportChannels(none->parsed);
  EXPECT_EQ(sessionImportChannelSummary(english(), *none).text, "Channels: No vehicle channel recognised · 1 channel not mapped");
  // With no channels at all the wording changes from "recognised" to "detected", and the unmapped
  // count disappears.
  none->parsed.extraChannels.clear();
  none->channels = describeImportChannels(none->parsed);
  EXPECT_EQ(sessionImportChannelSummary(english(), *none).text, "Channels: No vehicle channels detected");

  const auto rpm = sessionImportChannelSummary(english(), *testing::rpmOnlyItem());
  EXPECT_EQ(rpm.text, "Channels: Engine RPM");
  EXPECT_TRUE(rpm.anyBound);
}

TEST(SessionImportViewRulesTest, TrackPickerRows) {
  auto north = trackNamed("North Park");
  auto south = trackNamed("South Loop");
  auto club = trackNamed("Ridge", std::string("Club"));
  const std::vector<TestTrackPtr> all{north, south, club};
  TrackMatchCandidate candidate;
  candidate.track = club;
  // An empty query puts the matched candidate first, then the remaining tracks in list order. club
  // is in both lists but appears once.
  EXPECT_EQ(sessionImportTrackPickerRows({candidate}, all, ""), (std::vector<TestTrackPtr>{club, north, south}));
  // Surrounding spaces and letter case in the query are ignored.
  EXPECT_EQ(sessionImportTrackPickerRows({candidate}, all, " NORTH "), (std::vector<TestTrackPtr>{north}));
  // "Ridge" has no "l", so it is found through its layout "Club". Although club is the candidate,
  // it stays behind south here.
  EXPECT_EQ(sessionImportTrackPickerRows({candidate}, all, "l"), (std::vector<TestTrackPtr>{south, club})) << "a query keeps list order";
  EXPECT_TRUE(sessionImportTrackPickerRows({}, all, "zz").empty());
}

TEST(SessionImportViewRulesTest, StartTimePickerRule) {
  // Fixes local time to UTC+1, with UTC+2 in summer, so the result doesn't depend on the machine's
  // zone.
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const DateTime now = DateTime::local(2026, 3, 1, 9, 41, 12, 500);

  // No start: the date picker opens on today, bounded by 2000 and now.
  const auto open = sessionImportDateBounds(std::nullopt, now);
  EXPECT_EQ(open.initial, now);
  EXPECT_EQ(open.first, DateTime::local(2000, 1, 1));
  EXPECT_EQ(open.last, now);
  // A start before 2000 or after now widens the range to it.
  const auto old = sessionImportDateBounds(DateTime::local(1999, 5, 1), now);
  EXPECT_EQ(old.first, DateTime::local(1999, 5, 1));
  const auto future = sessionImportDateBounds(DateTime::local(2027, 1, 1), now);
  EXPECT_EQ(future.last, DateTime::local(2027, 1, 1));

  // Base: the current start, else the file's time on the picked date, else now.
  auto nmea = testing::noChannelItem();
  nmea->parsed.metadata.timeOfDayMs = 12 * 3'600'000 + 30 * 60'000;  // 12:30 UTC
  const auto onDay = sessionImportFileTimeOn(*nmea, DateTime::local(2024, 6, 2));
  // June falls in summer time, so 12:30 UTC on the picked date becomes 14:30 local. An item whose
  // file has no time of day gives std::nullopt.
  EXPECT_EQ(onDay, DateTime::local(2024, 6, 2, 14, 30));
  EXPECT_EQ(sessionImportFileTimeOn(*testing::noChannelItem(), DateTime::local(2024, 6, 2)), std::nullopt);
  EXPECT_EQ(sessionImportBaseTime(std::nullopt, onDay, now), *onDay);
  EXPECT_EQ(sessionImportBaseTime(std::nullopt, std::nullopt, now), now);
  const DateTime current = DateTime::local(2024, 6, 12, 14, 5, 31, 250);
  EXPECT_EQ(sessionImportBaseTime(current, onDay, now), current);

  // The picker returns only hour and minute. If they equal those of current (14:05), its 31.250
  // seconds are carried over, also to another date; 15:00 differs, so the result starts at zero
  // seconds.
  struct Case {
    const char* what;
    DateTime date;
    int hour, minute;
    DateTime expected;
  } cases[] = {
      {"unchanged on the same day keeps everything", DateTime::local(2024, 6, 12), 14, 5, current},
      {"unchanged on another day keeps seconds", DateTime::local(2024, 6, 13), 14, 5,
       DateTime::local(2024, 6, 13, 14, 5, 31, 250)},
      {"a new time drops seconds", DateTime::local(2024, 6, 12), 15, 0, DateTime::local(2024, 6, 12, 15, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionImportPickedStart(current, c.date, c.hour, c.minute), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quorvane::session_import
