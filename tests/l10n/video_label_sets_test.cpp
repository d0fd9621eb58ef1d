/*
 * Checks the sets of localized texts handed to the video overlay and to the export job against the
 * message catalogue they are built from. The overlay half covers per-language texts, the stored
 * sector pattern that is filled in later with a number, and the choice of date locale and clock.
 * The export half covers the job's fixed texts and the label derived from a job's target type, lap
 * number and assignment key. Mostly the expected value is read from the catalogue itself, so
 * rewording a translation leaves those checks intact; the literals pin texts that the code
 * assembles or changes.
 */
#include <gtest/gtest.h>

#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_export_labels.h"
#include "l10n/labels/video_overlay_labels.h"
#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using table_checks::catalogue;

// Fixed system locale and 12-hour setting, so the results do not depend on the machine running the
// tests.
const VideoOverlayLabelContext kEnglishSystem{LocaleTag::parse("en_US"), false};

TEST(VideoOverlayLabelsTest, CarriesTheCatalogueTextsOfItsLanguage) {
  for (const char* language : {"en", "de", "ja", "ar"}) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    const auto labels = buildVideoOverlayLabels(*l10n, kEnglishSystem);
    EXPECT_EQ(labels.heartRateShort, l10n->heartRateAbbreviation());
    EXPECT_EQ(labels.optimalLapShort, l10n->videoOverlayLapOptimalShort());
    EXPECT_EQ(labels.clockFaultLap, l10n->clockFaultLap());
    EXPECT_EQ(labels.minSpeed, l10n->flyoverMinSpeedLabel());
    // The label set fills a stored pattern while the catalogue formats the number directly.
    // Comparing one-digit and two-digit numbers shows that both routes give the same text.
    EXPECT_EQ(labels.sectorLabel(3), l10n->sectorLabel(3));
    EXPECT_EQ(labels.sectorLabel(12), l10n->sectorLabel(12));
    EXPECT_EQ(labels.recordedChannelLabels.size(), kRecordedLapChannelCount);
    EXPECT_EQ(*labels.recordedChannelLabels.find("oilTemperature"), l10n->canBusTargetOilTemperature());
    // First and last entry pin the order of the channel list; the size check above would not
    // notice a reordering.
    EXPECT_EQ(labels.recordedChannelLabels.entries().front().first, "coolantTemperature");
    EXPECT_EQ(labels.recordedChannelLabels.entries().back().first, "yawRate");
    EXPECT_EQ(labels.deltaByReferenceKind, deltaLabelsByReferenceKind(*l10n));
    // Arabic is the one right-to-left language of the four, so both directions are covered.
    const bool arabic = std::string_view(language) == "ar";
    EXPECT_EQ(labels.textDirection, arabic ? OverlayTextDirection::rightToLeft : OverlayTextDirection::leftToRight);
  }
}

// Japanese script has no letter case, so its text has to come through upper-casing unchanged.
TEST(VideoOverlayLabelsTest, CornerIsUpperCasedInTheLanguage) {
  EXPECT_EQ(buildVideoOverlayLabels(*catalogue("en"), kEnglishSystem).corner, "CORNER");
  EXPECT_EQ(buildVideoOverlayLabels(*catalogue("de"), kEnglishSystem).corner, "KURVE");
  const auto ja = catalogue("ja");
  EXPECT_EQ(buildVideoOverlayLabels(*ja, kEnglishSystem).corner, ja->videoOverlayCornerLabel());
}

TEST(VideoOverlayLabelsTest, SectorPatternPlacesTheNumberWhereTheLanguageDoes) {
  // A sample is a label already formatted with the marker number 314159. The first marker becomes
  // {section}, and the real number goes there later: "314159. Sektor" becomes "{section}. Sektor",
  // then "3. Sektor". A sample without the marker stays as it is, and its label ignores the
  // number.
  struct Case {
    const char* sample;
    const char* pattern;
    std::int64_t section;
    const char* label;
  };
  const Case cases[] = {
      {"S314159", "S{section}", 3, "S3"},
      {"314159. Sektor", "{section}. Sektor", 3, "3. Sektor"},
      // A translation that wrote the number twice: only the first becomes the placeholder.
      {"S314159 (314159)", "S{section} (314159)", 3, "S3 (314159)"},
      {"Sector", "Sector", 3, "Sector"},
  };
  for (const auto& c : cases) {
    SessionVideoOverlayLabels labels;
    labels.sectorLabelPattern = sectorLabelPatternFrom(c.sample, "314159");
    EXPECT_EQ(labels.sectorLabelPattern, c.pattern);
    EXPECT_EQ(labels.sectorLabel(c.section), c.label) << c.sample;
  }
  // Only the placeholder is replaced, each time it appears, and nothing else that looks like one.
  SessionVideoOverlayLabels labels;
  labels.sectorLabelPattern = "{section}/{sector}/{section}";
  EXPECT_EQ(labels.sectorLabel(2), "2/{sector}/2");
}

// The system locale wins only if its language is the app's, which keeps regional date habits:
// German on de_AT gives de_AT, German on en_US falls back to de. Names are normalised on parsing,
// so en_gb comes out as en_GB. "in" is the older code for Indonesian and has to match "id". The
// "C" locale speaks no language, so Arabic stays ar.
TEST(VideoOverlayLabelsTest, DateLocaleFollowsTheSystemWhenItSpeaksTheAppLanguage) {
  struct Case {
    const char* app;
    const char* system;
    const char* expected;
  };
  const Case cases[] = {
      {"de", "de_AT", "de_AT"}, {"de", "en_US", "de"},         {"en", "en_gb", "en_GB"},
      {"en", "en", "en"},       {"zh", "zh_Hans_CN", "zh_Hans_CN"}, {"id", "in_ID", "in_ID"},
      {"ar", "C", "ar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(overlayDateLocaleName(LocaleTag::parse(c.app), LocaleTag::parse(c.system)), c.expected)
        << c.app << " on " << c.system;
  }
  // The context's second member is the system's 24-hour setting, which reaches the labels
  // unchanged.
  const auto labels = buildVideoOverlayLabels(*catalogue("de"), {LocaleTag::parse("de_AT"), true});
  EXPECT_EQ(labels.dateLocaleName, "de_AT");
  EXPECT_TRUE(labels.alwaysUse24HourFormat);
}

// A day period marker (AP or ap) means a 12-hour clock. Quoted text is literal, so the 'am' in the
// last format must not count as one.
TEST(VideoOverlayLabelsTest, TwentyFourHourClockWhenTheTimeFormatHasNoDayPeriod) {
  EXPECT_TRUE(timeFormatIs24Hour("HH:mm"));
  EXPECT_TRUE(timeFormatIs24Hour("H.mm 'Uhr'"));
  EXPECT_FALSE(timeFormatIs24Hour("h:mm AP"));
  EXPECT_FALSE(timeFormatIs24Hour("ap h:mm"));
  EXPECT_TRUE(timeFormatIs24Hour("HH:mm 'am'"));
}

TEST(VideoExportJobTextTest, TakesEachTextFromItsKey) {
  const auto l10n = catalogue("ar");
  const auto text = buildVideoExportJobText(*l10n);
  EXPECT_EQ(text.title, l10n->videoExport());
  EXPECT_EQ(text.subtitle, l10n->videoExportPreparingStatus());
  EXPECT_EQ(text.savingToPhotosSubtitle, l10n->videoExportSavingToPhotosStatus());
  EXPECT_EQ(text.cancelActionLabel, l10n->cancelVideoExport());
  EXPECT_EQ(text.pausedSubtitle, l10n->videoExportPaused());
}

TEST(VideoExportTargetLabelTest, NamesWhatTheJobRenders) {
  using session_video::SessionVideoExportJobMetadata;
  using Target = session_video::SessionVideoExportTargetType;
  const auto l10n = catalogue("en");
  // Wraps the metadata in an optional, the form the label function takes, so that "no metadata"
  // fits the same table.
  const auto job = [](Target target, std::optional<std::int64_t> lap, std::string key) {
    SessionVideoExportJobMetadata metadata;
    metadata.targetType = target;
    metadata.lapNumber = lap;
    metadata.sourceAssignmentKey = std::move(key);
    return std::optional(metadata);
  };
  struct Case {
    const char* name;
    std::optional<SessionVideoExportJobMetadata> metadata;
    std::string expected;
  };
  // The key is a list of parts split by "|". An "intro" part adds the intro title, "day-optimal"
  // tells the day's optimal lap from the session's, and "laps-3-5@1000-9000" yields "Laps 3–5",
  // with the numbers after the @ left out. The range counts for a whole-video target only: a lap
  // target without a number reads "Whole video" despite its range key.
  const Case cases[] = {
      {"no metadata", std::nullopt, "Whole video"},
      {"lap with intro", job(Target::lap, 7, "intro|bg:gopro|cam:"), "Lap 7 \u00B7 intro title"},
      {"lap without a number", job(Target::lap, std::nullopt, "laps-3-5@1000-9000|bg:gopro|cam:"), "Whole video"},
      {"day optimal", job(Target::optimalLap, std::nullopt, "day-optimal|bg:gopro|cam:"), "Day Optimal Lap"},
      {"session optimal", job(Target::optimalLap, std::nullopt, "bg:gopro|cam:"), "Optimal lap"},
      {"lap range", job(Target::wholeVideo, std::nullopt, "laps-3-5@1000-9000|bg:gopro|cam:"), "Laps 3–5"},
      {"timed laps with intro", job(Target::wholeVideo, std::nullopt, "timed-laps|intro|bg:gopro|cam:"),
       l10n->backgroundTaskWithIntroTitle(l10n->backgroundTaskTimedLaps())},
      {"whole video", job(Target::wholeVideo, std::nullopt, "bg:gopro|cam:"), "Whole video"},
  };
  for (const auto& c : cases) EXPECT_EQ(videoExportTargetLabel(*l10n, c.metadata), c.expected) << c.name;
  const auto de = catalogue("de");
  EXPECT_EQ(videoExportTargetLabel(*de, job(Target::lap, 7, "intro|")),
            de->backgroundTaskWithIntroTitle(de->backgroundTaskLap(7)));
}

TEST(VideoExportTargetLabelTest, ALapRangeKeepsItsNumbersInOrderInRightToLeftText) {
  session_video::SessionVideoExportJobMetadata range;
  range.targetType = session_video::SessionVideoExportTargetType::wholeVideo;
  range.sourceAssignmentKey = "laps-3-12@1000-9000|bg:gopro|cam:";
  // Arabic holds the numbers and their dash in a left-to-right isolate; the others write the catalogue's text.
  const auto ar = catalogue("ar");
  // U+2066 opens the left-to-right isolate and U+2069 closes it. Without them, right-to-left
  // layout could show the range with its ends swapped, as 12–3.
  EXPECT_EQ(lapRangeLabel(*ar, 3, 12), "اللفات \u20663\u201312\u2069");
  EXPECT_EQ(videoExportTargetLabel(*ar, range), "اللفات \u20663\u201312\u2069");
  // The minus sign stays inside the isolate with its number, and 1234 is written without a
  // grouping separator.
  EXPECT_EQ(lapRangeLabel(*ar, -3, 1234), "اللفات \u2066-3\u20131234\u2069");
  for (const char* language : {"en", "hu", "zh"}) {
    const auto l10n = catalogue(language);
    EXPECT_EQ(lapRangeLabel(*l10n, 3, 12), l10n->backgroundTaskLapRange(3, 12)) << language;
    EXPECT_EQ(videoExportTargetLabel(*l10n, range), l10n->backgroundTaskLapRange(3, 12)) << language;
  }
}

}  // namespace
}  // namespace quorvane::l10n
