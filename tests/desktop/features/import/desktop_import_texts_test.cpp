/*
 * Pins down the text and layout decisions of the desktop import dialogs: match summaries, time
 * ranges, stage and error sentences, the coverage strip, picker sizing, preselection and the day
 * import's buttons. The functions under test are called with plain values and their results
 * compared, so no window is opened. Wording is checked against the English localizations, with
 * Arabic used where text direction matters. Where many situations share one rule, a local table of
 * cases is looped over, and the failure message names the case if its values alone would not.
 */
#include "desktop/features/import/desktop_import_texts.h"

#include <gtest/gtest.h>

#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/label_number_format.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::desktop {
namespace {

using namespace session_video;

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// Every segment gets the same folder, so two matches given the same name refer to the same file;
// the picker tests rely on this to make candidates collide. The names are taken by value because
// each one is moved into its segment.
VideoImportMatch textsMatch(std::vector<std::string> names, double confidence, std::int64_t overlapMs = 1) {
  VideoImportMatch match;
  for (auto& name : names) match.segments.push_back({.file = {.folder = "DCIM", .name = std::move(name)}});
  match.confidence = confidence;
  match.overlapMs = overlapMs;
  return match;
}

// The picker's line in Arabic: the confidence's figure beside its word and the size whole, never
// "الثقة 138 · 97% MB".
TEST(DesktopImportTextsTest, RightToLeftMatchSummaryIsolatesEachPartAndFigure) {
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  auto match = textsMatch({"GX01.MP4", "GX02.MP4"}, 0.97);
  match.totalSizeBytes = 138 * 1000 * 1000;
  // U+2066 opens a left-to-right isolate and U+2069 closes it. The figures come from the same
  // formatters the app uses, so this test fixes where the isolates go, not how Arabic writes
  // numbers.
  const std::string percent = "\u2066" + l10n::formatLocalePercent("ar", 0.97) + "\u2069";
  const std::string size = "\u2066" + session_export::formatStorageBytes(match.totalSizeBytes, "ar") + "\u2069";
  // The line opens with a right-to-left mark, and each worded part sits in a first-strong isolate
  // (U+2068). The size is not wrapped again, since it already carries its own isolate.
  EXPECT_EQ(desktopMatchSummary(match, *arabic, "ar"),
            "\u200F\u2068" + arabic->goProVideoImportSegmentCount(2) + "\u2069 · \u2068" +
                arabic->goProVideoImportConfidence(percent) + "\u2069 · " + size);
  EXPECT_NE(desktopMatchSummary(match, *english(), "en").find("Confidence 97% · "), std::string::npos)
      << "left-to-right text is left as it was";
}

TEST(DesktopImportTextsTest, MatchSummaryAndTimeRange) {
  // The times below are built in UTC and expected back with the same hour and minute, so the
  // result must not depend on the zone of the machine running the test.
  const testing::ScopedTimeZone zone("UTC");
  const auto texts = english();
  auto match = textsMatch({"GX01.MP4", "GX02.MP4"}, 0.87);
  EXPECT_EQ(desktopMatchSummary(match, *texts, "en"), "2 video segments · Confidence 87%");
  match.totalSizeBytes = 1536;
  EXPECT_EQ(desktopMatchSummary(match, *texts, "en"), "2 video segments · Confidence 87% · 1.5 KB");
  // A session number changes the wording as well as adding to it: the percentage moves in front of
  // "match with Session 3". One segment also selects the singular form.
  auto one = textsMatch({"A.MP4"}, 0.5);
  EXPECT_EQ(desktopMatchSummary(one, *texts, "en", 3), "1 video segment · 50% match with Session 3");

  EXPECT_FALSE(desktopMatchTimeRange(match, "en").has_value());
  // The range runs from the first segment's start to the last segment's end, so the two values are
  // set on different segments.
  match.segments.front().captureStartedAt = DateTime::utc(2026, 5, 1, 14, 5);
  EXPECT_EQ(desktopMatchTimeRange(match, "en"), "14:05");  // the last end is unknown
  match.segments.back().captureEndedAt = DateTime::utc(2026, 5, 1, 14, 32);
  EXPECT_EQ(desktopMatchTimeRange(match, "en"), "14:05\u201314:32");
  // Inside right-to-left text the range is held in a left-to-right isolate, so its two times keep their order.
  EXPECT_EQ(desktopMatchTimeRange(match, "en", true), "\u206614:05\u201314:32\u2069");
}

TEST(DesktopImportTextsTest, ErrorsAndStagesReadAsSentences) {
  const auto texts = english();
  EXPECT_EQ(desktopImportErrorMessage(*texts, DesktopImportError::diskFull),
            "There isn’t enough free space on this computer to import the video. Free up space and try again.");
  EXPECT_EQ(desktopImportErrorMessage(*texts, DesktopImportError::unexpected), "Could not import footage from that folder.");
  struct Case {
    VideoImportStage stage;
    DesktopImportSource source;
    const char* text;
  };
  // The source matters as much as the stage: a folder import passing through connectingUsb must
  // speak of opening the folder, not of USB.
  const Case cases[] = {
      {VideoImportStage::idle, DesktopImportSource::folder, "Preparing video import."},
      {VideoImportStage::idle, DesktopImportSource::goProUsb, "Preparing GoPro video import."},
      {VideoImportStage::connectingUsb, DesktopImportSource::folder, "Opening the folder."},
      {VideoImportStage::downloading, DesktopImportSource::folder, "Copying video."},
      {VideoImportStage::downloading, DesktopImportSource::goProUsb, "Downloading GoPro video."},
      {VideoImportStage::matching, DesktopImportSource::folder, "Matching videos."},
      {VideoImportStage::complete, DesktopImportSource::goProUsb, "Video import complete."},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopImportStageLabel(*texts, c.stage, c.source), c.text);
}

TEST(DesktopImportTextsTest, CoverageStripWindow) {
  // 3 minutes get 10-minute margins: the session fills 3 of 23 parts.
  auto g = coverageStripGeometry(0, 180'000, 0, 180'000, 230);
  // The window is 10 + 3 + 10 = 23 minutes on 230 pixels, or 10 pixels a minute, so the session
  // covers minutes 10 to 13.
  EXPECT_DOUBLE_EQ(g.sessionLeft, 100);
  EXPECT_DOUBLE_EQ(g.sessionRight, 130);
  // Two hours get two-hour margins: the middle third.
  g = coverageStripGeometry(0, 7'200'000, 0, 0, 240);
  EXPECT_DOUBLE_EQ(g.sessionLeft, 80);
  EXPECT_DOUBLE_EQ(g.sessionRight, 160);
  // A 0-length clip inside is 2 pixels wide; one ending at the window's start is not drawn.
  EXPECT_DOUBLE_EQ(*g.clipRight - *g.clipLeft, 2);
  // The window starts at -7,200,000 ms, exactly where this clip ends; merely touching the edge
  // does not count as being visible.
  EXPECT_FALSE(coverageStripGeometry(0, 7'200'000, -9'000'000, -7'200'000, 240).clipLeft.has_value());
  // A clip reaching past the window is clamped to the strip.
  g = coverageStripGeometry(0, 180'000, -10'000'000, 10'000'000, 230);
  EXPECT_DOUBLE_EQ(*g.clipLeft, 0);
  EXPECT_DOUBLE_EQ(*g.clipRight, 230);
}

TEST(DesktopImportTextsTest, PickerLayout) {
  struct Case {
    double screenWidth, textScale;
    int video, audio;
    DesktopPickerLayout layout;
    double width;
  };
  // One kind of candidate alone gives a single pane. Text scale widens the stacked dialog, 560 ×
  // 1.5 = 840, while side by side is 960 wide on the 1600 screen at either scale.
  const Case cases[] = {
      {1600, 1, 3, 0, DesktopPickerLayout::single, 560},
      {1600, 1, 0, 2, DesktopPickerLayout::single, 560},
      {840, 1, 3, 2, DesktopPickerLayout::sideBySide, 760},  // exactly 760 available
      {839, 1, 3, 2, DesktopPickerLayout::stacked, 560},
      {1600, 1.5, 3, 2, DesktopPickerLayout::sideBySide, 960},
      {1200, 1.5, 3, 2, DesktopPickerLayout::stacked, 840},
      {1600, 0.8, 3, 2, DesktopPickerLayout::sideBySide, 960},  // a scale below 1 counts as 1
  };
  for (const auto& c : cases) {
    const auto g = desktopPickerGeometry({.screenWidth = c.screenWidth, .screenHeight = 1000, .textScale = c.textScale,
                                          .videoCandidates = c.video, .audioCandidates = c.audio,
                                          .videoRows = c.video, .audioRows = c.audio});
    EXPECT_EQ(g.layout, c.layout) << c.screenWidth << " " << c.textScale;
    EXPECT_DOUBLE_EQ(g.width, c.width) << c.screenWidth << " " << c.textScale;
    // The footer follows the width, not the layout: the stacked dialog at 840 still has it on one
    // row, the one at 560 does not.
    EXPECT_EQ(g.footerOnOneRow, c.width >= 720);
  }
  // Side by side takes the taller estimate, at least 240; stacked the sum, at least 320, both capped.
  auto g = desktopPickerGeometry({.screenWidth = 1600, .screenHeight = 1000, .videoCandidates = 1,
                                  .audioCandidates = 1, .videoRows = 1, .audioRows = 1});
  // One row needs only 84 + 44 = 128, so the minimum decides.
  EXPECT_DOUBLE_EQ(g.panesHeight, 240);
  g = desktopPickerGeometry({.screenWidth = 800, .screenHeight = 1000, .videoCandidates = 3, .audioCandidates = 2,
                             .videoRows = 3, .audioRows = 2});
  // 296 for video plus 212 for audio gives 508, which lies between the minimum and the cap.
  EXPECT_DOUBLE_EQ(g.panesHeight, 3 * 84 + 44 + 2 * 84 + 44);
  EXPECT_DOUBLE_EQ(g.audioMaxHeight, 0.45 * g.panesHeight);
  g = desktopPickerGeometry({.screenWidth = 800, .screenHeight = 500, .videoCandidates = 9, .audioCandidates = 9,
                             .videoRows = 9, .audioRows = 9});
  // The two lists would need 800 each, 1600 together. On a 500-high screen the cap gives 300,
  // which is below the stacked minimum of 320, so the cap wins over the minimum.
  EXPECT_DOUBLE_EQ(g.panesHeight, 300);
}

TEST(DesktopImportTextsTest, PickerInitialChoiceFoldingAndChecking) {
  // The third candidate shares no file with the others, so its confidence of 0.4 alone keeps it
  // out, while 0.7 is enough for the fourth.
  const std::vector<VideoImportMatch> matches{textsMatch({"A.MP4"}, 0.9), textsMatch({"A.MP4", "B.MP4"}, 0.6),
                                              textsMatch({"C.MP4"}, 0.4), textsMatch({"D.MP4"}, 0.7)};
  // By confidence, the second shares A with the first and stays out.
  EXPECT_EQ(desktopInitialVideoChoice(matches, std::nullopt), (std::set<int>{0, 3}));
  // By identity: an equal copy is not the same candidate; of two sharing a file only the earlier.
  const VideoImportMatch copy = matches[2];
  // Index 1 is listed first, yet index 0 wins: position among the matches decides, not the order
  // of the list. Index 3 is absent despite its 0.7, because a given list replaces the choice by
  // confidence.
  EXPECT_EQ(desktopInitialVideoChoice(matches, std::vector<const VideoImportMatch*>{&matches[1], &matches[0], &copy}),
            (std::set<int>{0}));
  EXPECT_TRUE(desktopInitialVideoChoice({}, std::nullopt).empty());
  // Checking a candidate that shares a file with two chosen ones unchecks both.
  const std::vector<VideoImportMatch> overlapping{textsMatch({"A.MP4"}, 0.9), textsMatch({"B.MP4"}, 0.9),
                                                  textsMatch({"A.MP4", "B.MP4"}, 0.5)};
  EXPECT_EQ(desktopCheckVideo(overlapping, {0, 1}, 2), std::set<int>{2});

  struct Fold {
    std::vector<std::int64_t> overlaps;
    std::vector<int> unlikely;
  };
  // Index 0 is the best candidate and is exempt. Of the rest, an overlap of zero or less counts as
  // unlikely: in the first row that leaves only index 2, too few to fold, and in the second -3
  // folds along with 0.
  const Fold folds[] = {
      {{0, 5, 0}, {}},         // the best is never folded; one such candidate stays listed
      {{5, 0, 9, -3}, {1, 3}},  // two or more fold
      {{0, 0, 0}, {1, 2}},
  };
  for (const auto& f : folds) EXPECT_EQ(desktopUnlikelyIndices(f.overlaps), f.unlikely);
}

TEST(DesktopImportTextsTest, DayImportButtonsPerSituation) {
  const auto texts = english();
  using S = SessionVideoBatchStatus;
  struct Case {
    DesktopDayImportButtonsInput in;
    std::vector<std::string> buttons;  // key=label, with "!" for a disabled one
  };
  // A queued day shows the running buttons even while its status is ready. "Cancel" appears under
  // two keys: one stops running work, the other closes the dialog before anything starts. The
  // start label counts videos, 3, rather than the 2 pending imports, and imports still pending
  // after completion or failure turn it into "Retry".
  const Case cases[] = {
      {{.dayQueued = true, .status = S::ready, .jobExists = true, .pendingImports = 2},
       {"desktop-day-import-cancel=Cancel", "desktop-day-import-background=Run in background"}},
      {{.status = S::loadingMatches, .scanning = true}, {"desktop-day-import-cancel=Cancel"}},
      {{.status = S::downloading, .cancelRequested = true, .jobExists = true},
       {"!desktop-day-import-cancel=Cancel", "desktop-day-import-background=Run in background"}},
      {{.status = S::ready, .pendingImports = 2, .pendingVideoCount = 3},
       {"desktop-day-import-close=Cancel", "desktop-day-import-start=Import 3 videos"}},
      {{.status = S::ready, .pendingImports = 1}, {"desktop-day-import-close=Cancel", "desktop-day-import-start=Import video"}},
      {{.status = S::ready}, {"desktop-day-import-close=Cancel", "!desktop-day-import-start=Import 0 videos"}},
      {{.status = S::complete}, {"desktop-day-import-done=Done"}},
      {{.status = S::complete, .pendingImports = 1}, {"desktop-day-import-close=Close", "desktop-day-import-start=Retry"}},
      {{.status = S::failed, .pendingImports = 1}, {"desktop-day-import-close=Close", "desktop-day-import-start=Retry"}},
      {{.status = S::cancelled}, {"desktop-day-import-close=Close"}},
      {{.status = S::cancelled, .scanning = true}, {"!desktop-day-import-close=Close"}},
  };
  for (const auto& c : cases) {
    // Whole lists are compared, so a missing, extra or reordered button fails as well as a wrong
    // label or enabled state.
    std::vector<std::string> got;
    for (const auto& button : desktopDayImportButtons(*texts, c.in)) {
      got.push_back((button.enabled ? "" : "!") + button.key + "=" + button.label);
    }
    EXPECT_EQ(got, c.buttons) << nameOf(c.in.status);
  }
}

}  // namespace
}  // namespace quorvane::desktop
