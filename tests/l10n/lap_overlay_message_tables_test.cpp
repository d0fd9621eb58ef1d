// Lap analysis, overlay, layout library and editor, shared label and export dialog texts, checked
// against their designed wording.

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using namespace table_checks;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Starting rfind at index 0 lets it match only there: "ab" is found at the start of "abc", but not
// in "cab", and the rest of a long text is never searched. It compares bytes, as contains() does.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(LapOverlayMessageTablesTest, EnglishTextsAsDesigned) {
  using A = AppLocalizations;
  // The arguments are picked for their edge cases. sessionCount takes 0, 1 and 21 because only 1
  // is singular in English, so 21 must not follow its last digit. "1:41.9{x}%" must come out with
  // its braces and percent sign intact, not read as a placeholder. A name already ending in
  // "(copy)" gets a second suffix, since the message appends without looking at the name.
  expectQuoted({
      // Overlay and channel labels.
      {"en", constant(&A::rpm), "RPM"},
      {"en", constant(&A::gearCalibrating), "Gear (calibrating)"},
      {"en", [](const A& l) { return l.videoLayoutCameraSourceUnavailable("GoPro"); },
       "GoPro wasn\u2019t recorded for this session"},
      {"en", [](const A& l) { return l.videoLayoutDefaultRowTitle("Default", "Landscape"); }, "Default (Landscape)"},
      // Lap analysis.
      {"en", [](const A& l) { return l.analysisTimeGainedLostVersus("Lap 3"); }, "Time gained & lost vs Lap 3"},
      {"en", [](const A& l) { return l.analysisTimeLostThenStraight("T4", "Back straight"); }, "T4, then Back straight"},
      {"en", [](const A& l) { return l.analysisRotationApexMore("T4", 7); }, "T4: 7\u00b0 further round by the apex"},
      {"en", [](const A& l) { return l.analysisRotationHalfLater(12); }, "half-turned 12 m later"},
      {"en", constant(&A::loadingSessionsEllipsis), "Loading sessions..."},
      {"en", [](const A& l) { return l.sessionCount(1); }, "1 session"},
      {"en", [](const A& l) { return l.sessionCount(0); }, "0 sessions"},
      {"en", [](const A& l) { return l.sessionCount(21); }, "21 sessions"},
      // Shared labels.
      {"en", [](const A& l) { return l.sessionPickerPosition(3, 12); }, "3 of 12"},
      {"en", [](const A& l) { return l.sectorShortLabel(10); }, "S10"},
      {"en", [](const A& l) { return l.exportScopeDetail("Lap 3", "1:42.318"); }, "Lap 3 \u00b7 1:42.318"},
      {"en", constant(&A::closeButton), "Close"},
      {"en", constant(&A::sessionAudioSuggestionDismiss), "Dismiss"},
      {"en", constant(&A::videoOverlayWidgetLapTimeLog), "Laptime log"},
      // Export dialogs.
      {"en", [](const A& l) { return l.videoOptimalDayOptimalUnexportable("1:41.9{x}%"); },
       "Day Optimal 1:41.9{x}% \u00b7 not exportable"},
      {"en", [](const A& l) { return l.desktopDayExportSessionsWithVideo(3, 5); },
       "Sessions with video on this computer: 3 of 5"},
      {"en", [](const A& l) { return l.dayVideoExportPreparing(1, 4); }, "Preparing 1 of 4\u2026"},
      {"en", [](const A& l) { return l.dayVideoExportQueuedSnack(1); }, "Queued 1 clip to export"},
      {"en", [](const A& l) { return l.dayVideoExportClipsSkipped(0); },
       "0 clips skipped \u2014 video doesn't cover them"},
      {"en", [](const A& l) { return l.dayVideoExportSomeFailed(2); }, "2 sessions couldn't be queued"},
      // Layout library and editor.
      {"en", [](const A& l) { return l.videoLayoutCopyName("Track day (copy)"); }, "Track day (copy) (copy)"},
      {"en", [](const A& l) { return l.videoLayoutLimitReached(20); }, "You can keep up to 20 layouts. Delete one first."},
      {"en", [](const A& l) { return l.videoLayoutLibraryItemCount(1); }, "1 layout"},
      {"en", [](const A& l) { return l.videoLayoutLibraryItemCount(2); }, "2 layouts"},
      {"en", [](const A& l) { return l.videoLayoutIntroDurationSeconds(5); }, "5 s"},
      {"en", constant(&A::videoLayoutOtherChannel), "Other channel\u2026"},
      {"en", constant(&A::videoLayoutPresetUpdateFailed), "Layout could not be saved."},
      {"en", constant(&A::videoLayoutWidgetTrackDate), "Track & date"},
      {"en", constant(&A::videoLayoutTrackTime), "Time of day"},
      // Lap analysis workspace, comparison laps and day insights.
      {"en", [](const A& l) { return l.desktopLapAnalysisChannelsSelected(0, 5); }, "0 of 5"},
      {"en", [](const A& l) { return l.desktopLapAnalysisLapSubtitle("Lap 3", "1:42.318"); }, "Lap 3 \u00b7 1:42.318"},
      {"en", [](const A& l) { return l.analysisTimeLostCorner(7); }, "T7"},
      {"en", constant(&A::desktopLapAnalysisLapSoundPlaying), "Playing this lap's sound"},
      {"en", constant(&A::desktopLapAnalysisAddedLapNoVideo),
       "Added lap \u2014 telemetry only, no footage on this computer"},
      {"en", constant(&A::desktopLapAnalysisChannels), "Channels"},
      {"en", [](const A& l) { return l.analysisMapDeltaReference(12); }, "\u0394 vs Lap 12"},
      {"en", constant(&A::referenceLapOptimalCalculating), "Calculating\u2026"},
      {"en", constant(&A::desktopLapAnalysisAddLapFailed), "That lap's telemetry could not be loaded."},
      {"en", constant(&A::deltaReferenceShort), "Ref"},
      {"en", [](const A& l) { return l.dayInsightsCars(1); }, "1 car"},
      {"en", [](const A& l) { return l.dayInsightsCars(0); }, "0 cars"},
      {"en", constant(&A::recordedChannelMassAirFlow), "Mass air flow"},
      // Overlay widgets and camera clips.
      {"en", [](const A& l) { return l.videoOverlayDeltaVsFriend(l.deltaReferenceFriendFallbackName()); }, "vs friend"},
      {"en", constant(&A::videoOverlayDeltaVsAllTimeBest), "vs all-time"},
      {"en", constant(&A::videoOverlaySectorVsAllTimeBest), "VS ALL-TIME BEST LAP"},
      {"en", constant(&A::videoOverlayCornerLabel), "Corner"},
      {"en", [](const A& l) { return l.videoOverlaySlotCamera(1); }, "Camera 1"},
      {"en", [](const A& l) { return l.videoClipRotatedBadge(270); }, "Rotated 270\u00b0"},
  });
}

// These rows pin messages whose word order, spacing, brackets or plural forms differ between
// languages, so a formatter that simply joined pieces in the English order would fail them.
// Languages are sampled, not covered in full; the rules that hold for all of them are checked over
// allLanguages() further down.
TEST(LapOverlayMessageTablesTest, RowsBuiltDifferentlyInOtherLanguages) {
  using A = AppLocalizations;
  // Lambdas used by several rows are named once, so every language is given the same arguments and
  // the rows differ only in wording. The name stands at the start of the English text, but in the
  // middle of the Hungarian one and at the end of the Chinese one.
  const auto unavailable = [](const A& l) { return l.videoLayoutCameraSourceUnavailable("GoPro"); };
  // Japanese and Chinese put the second argument in full-width brackets with no space before them,
  // while German and Thai use a space and plain brackets.
  const auto rowTitle = [](const A& l) { return l.videoLayoutDefaultRowTitle("D", "L"); };
  // Both numbers differ and neither contains the other, so a swapped order shows in the text.
  // Spacing is part of the expectation too: Japanese has "3 / 12", Chinese "3/12".
  const auto position = [](const A& l) { return l.sessionPickerPosition(3, 12); };
  // Calling items(2) returns a second lambda that asks for the count 2. The inner lambda must
  // capture n by value, because the outer call has ended by the time the row is evaluated and a
  // reference to its parameter would dangle.
  const auto items = [](std::int64_t n) { return [n](const A& l) { return l.videoLayoutLibraryItemCount(n); }; };
  const auto cars = [](std::int64_t n) { return [n](const A& l) { return l.dayInsightsCars(n); }; };
  // The first argument is the selected count and the second the total. Japanese and Chinese write
  // the total first, so (0, 5) must give a text where 5 comes before 0; Hungarian keeps the order
  // and uses a slash.
  const auto selected = [](const A& l) { return l.desktopLapAnalysisChannelsSelected(0, 5); };
  const auto delta = [](const A& l) { return l.analysisMapDeltaReference(12); };
  // The angle opens the Hungarian, Japanese and Dutch texts but stands inside the German one, and
  // Hungarian joins a suffix straight onto the degree sign.
  const auto rotated = [](const A& l) { return l.videoClipRotatedBadge(90); };
  // Polish uses one wording for 2 and 3 layouts, although it has separate forms for 3 and 5 cars,
  // so a message's plural forms cannot be inferred from the language alone. Arabic writes one
  // layout in words without a digit, but one car with the digit. Japanese reads the same for 1 and
  // 3 sessions apart from the number.
  expectQuoted({
      {"hu", unavailable, "A(z) GoPro nem lett r\u00f6gz\u00edtve ehhez a munkamenethez"},
      {"zh", unavailable, "\u672c\u6b21\u4f1a\u8bdd\u672a\u5f55\u5236 GoPro"},
      {"ja", rowTitle, "D\uff08L\uff09"},
      {"zh", rowTitle, "D\uff08L\uff09"},
      {"de", rowTitle, "D (L)"},
      {"th", rowTitle, "D (L)"},
      {"id", constant(&A::throttle), "Throttle"},
      {"ja", [](const A& l) { return l.sessionCount(1); }, "1\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3"},
      {"ja", [](const A& l) { return l.sessionCount(3); }, "3\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3"},
      {"de", position, "3 von 12"},
      {"fr", position, "3 sur 12"},
      {"es", position, "3 de 12"},
      {"pt", position, "3 de 12"},
      {"it", position, "3 di 12"},
      {"nl", position, "3 van 12"},
      {"pl", position, "3 z 12"},
      {"id", position, "3 dari 12"},
      {"th", position, "3 \u0e08\u0e32\u0e01 12"},
      {"ar", position, "3 \u0645\u0646 12"},
      {"hu", position, "3 / 12"},
      {"ja", position, "3 / 12"},
      {"zh", position, "3/12"},
      {"ja", [](const A& l) { return l.desktopDayExportSessionsWithVideo(3, 5); },
       "\u3053\u306e\u30b3\u30f3\u30d4\u30e5\u30fc\u30bf\u306b\u52d5\u753b\u304c\u3042\u308b\u30bb\u30c3\u30b7\u30e7\u30f3: "
       "5\u4ef6\u4e2d3\u4ef6"},
      {"ja", [](const A& l) { return l.dayVideoExportPreparing(1, 4); }, "4\u4ef6\u4e2d1\u4ef6\u3092\u6e96\u5099\u4e2d\u2026"},
      {"ja", [](const A& l) { return l.dayVideoExportQueuedSnack(1); },
       "1\u4ef6\u306e\u30af\u30ea\u30c3\u30d7\u3092\u66f8\u304d\u51fa\u3057\u30ad\u30e5\u30fc\u306b\u8ffd\u52a0\u3057\u307e\u3057\u305f"},
      {"ja", [](const A& l) { return l.dayVideoExportQueuedSnack(2); },
       "2\u4ef6\u306e\u30af\u30ea\u30c3\u30d7\u3092\u66f8\u304d\u51fa\u3057\u30ad\u30e5\u30fc\u306b\u8ffd\u52a0\u3057\u307e\u3057\u305f"},
      {"de", items(1), "1 Layout"},
      {"pl", items(1), "1 uk\u0142ad"},
      {"pl", items(2), "2 uk\u0142ad\u00f3w"},
      {"pl", items(3), "3 uk\u0142ad\u00f3w"},
      {"ar", items(1), "\u062a\u062e\u0637\u064a\u0637 \u0648\u0627\u062d\u062f"},
      {"ar", items(2), "2 \u0645\u0646 \u0627\u0644\u062a\u062e\u0637\u064a\u0637\u0627\u062a"},
      {"ja", [](const A& l) { return l.videoLayoutCopyName("N"); }, "N\uff08\u30b3\u30d4\u30fc\uff09"},
      {"zh", [](const A& l) { return l.videoLayoutCopyName("N"); }, "N\uff08\u526f\u672c\uff09"},
      {"ja", [](const A& l) { return l.videoLayoutIntroDurationSeconds(5); }, "5\u79d2"},
      {"zh", [](const A& l) { return l.videoLayoutIntroDurationSeconds(5); }, "5\u79d2"},
      {"de", [](const A& l) { return l.desktopLapAnalysisDrawnLapLimit(6); },
       "Bis zu 6 Runden k\u00f6nnen gleichzeitig verglichen werden. Blende eine Runde aus, um eine andere anzuzeigen."},
      {"ja", selected, "5 \u4ef6\u4e2d 0 \u4ef6"},
      {"zh", selected, "5 \u9879\u4e2d\u7684 0 \u9879"},
      {"hu", selected, "0 / 5"},
      {"hu", delta, "\u0394 vs 12. k\u00f6r"},
      {"zh", delta, "\u0394 vs \u7b2c 12 \u5708"},
      {"pl", cars(1), "1 samoch\u00f3d"},
      {"pl", cars(3), "3 samochody"},
      {"pl", cars(5), "5 samochod\u00f3w"},
      {"ar", cars(1), "1 \u0633\u064a\u0627\u0631\u0629"},
      {"ja", cars(1), "1\u53f0\u306e\u8eca"},
      {"id", cars(2), "2 mobil"},
      {"th", cars(2), "2 \u0e04\u0e31\u0e19"},
      {"zh", cars(2), "2 \u8f86\u8f66"},
      {"hu", cars(1), "1 aut\u00f3"},
      {"hu", cars(4), "4 aut\u00f3"},
      {"hu", rotated, "90\u00b0-kal elforgatva"},
      {"ja", rotated, "90\u00b0 \u56de\u8ee2"},
      {"nl", rotated, "90\u00b0 gedraaid"},
      {"de", rotated, "Um 90\u00b0 gedreht"},
      {"de", constant(&A::videoOverlaySectorVsOptimal), "GG\u00dc. OPTIMAL"},
      {"nl", constant(&A::videoOverlaySectorVsOptimal), "T.O.V. OPTIMAAL"},
      {"th", constant(&A::desktopLapAnalysisChannels), "\u0e0a\u0e48\u0e2d\u0e07"},
      {"fr", constant(&A::deltaReferenceShort), "R\u00e9f."},
      {"de", constant(&A::videoLayoutTrackTime), "Uhrzeit"},
      {"de", constant(&A::videoOverlayDeltaVsAllTimeBest), "vs allzeit"},
  });
}

// A translation equal to the English text usually means that it was left undone, so the intended
// matches are listed here. A row fails once a listed language stops matching; languages that are
// not listed are not checked by this test.
TEST(LapOverlayMessageTablesTest, LayoutEditorWordsTheDesignKeepsInEnglish) {
  using A = AppLocalizations;
  // Each row pairs one message with the codes of the languages that must share its English text.
  // Messages with parameters carry their sample argument in the lambda, so both sides of the
  // comparison are built from the same value, for example 8 seconds.
  const std::vector<std::pair<Text, std::vector<const char*>>> rows = {
      {constant(&A::videoLayoutShowDate), {"fr"}},
      {constant(&A::videoLayoutTextAlignCentre), {"fr"}},
      {constant(&A::videoLayoutEdit), {"id"}},
      {constant(&A::videoLayoutOptions), {"fr"}},
      {constant(&A::videoLayoutHeartRateModeMini), {"de", "es", "fr", "hu", "id", "it", "nl", "pl", "pt"}},
      {constant(&A::videoLayoutRevLightsShapeRectangular), {"es"}},
      {constant(&A::videoLayoutRevLightsShapeCircular), {"es", "pt"}},
      {constant(&A::videoLayoutCameraPresetPip), {"it"}},
      {[](const A& l) { return l.videoLayoutIntroDurationSeconds(8); }, {"de", "es", "fr", "it", "nl", "pl", "pt"}},
      {[](const A& l) { return l.videoLayoutLibraryItemCount(4); }, {"pt"}},
  };
  // The comparison uses the current English catalogue, not quoted text. Changing an English word
  // here therefore fails every listed language that keeps the former word, even if its own table
  // was not touched.
  const auto english = catalogue("en");
  // The loop runs by index so that a failure can name its row, because a callable has no readable
  // form to print. Rows count from 0: "row 2" is videoLayoutEdit.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const char* language : rows[i].second) {
      EXPECT_EQ(rows[i].first(*catalogue(language)), rows[i].first(*english)) << "row " << i << " " << language;
    }
  }
}

// Where the quoted rows pin wording, this test pins rules that must survive any rewording: which
// texts stay the same, which numbers appear and how arguments are inserted. It runs over
// allLanguages(), so a language added there must meet them as well.
TEST(LapOverlayMessageTablesTest, StructureHoldsInEveryLanguage) {
  // The sample holds what a formatter could mishandle: braces that look like a placeholder, a
  // percent sign, an invisible right-to-left mark and a Hebrew letter. Text that is scanned again
  // after insertion, or trimmed of invisible characters, would no longer contain it byte for byte.
  const std::string odd = "{name} 100% \u200f\u05d0";
  for (const auto& language : allLanguages()) {
    // Most checks below do not print the language themselves. The trace adds it to each failure
    // raised in this pass of the loop.
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);

    // Texts that read the same in every language: a switch of language leaves them as they are.
    EXPECT_EQ(l10n->rpm(), "RPM");
    // Two digits are used so that a text which kept only one of them would fail.
    EXPECT_EQ(l10n->sectorShortLabel(10), "S10");
    EXPECT_EQ(l10n->analysisTimeLostCorner(7), "T7");
    // The four two-part lines from here on share one separator, a middle dot with a space on each
    // side. Arabic is included, so its catalogue may not reorder the parts or replace the dot.
    EXPECT_EQ(l10n->exportScopeDetail("A", "B"), "A \u00b7 B");
    EXPECT_EQ(l10n->sessionVideoClipDetailLine("A", "B"), "A \u00b7 B");
    EXPECT_EQ(l10n->dayOptimalUnfilmedPassLabel("A", "B"), "A \u00b7 B");
    EXPECT_EQ(l10n->desktopLapAnalysisLapSubtitle("A", "B"), "A \u00b7 B");
    // Arabic is exempt only from the exact wording. The later check with the odd name still
    // requires its text to contain the friend's name.
    if (language != "ar") {
      EXPECT_EQ(l10n->videoOverlayDeltaVsFriend("N"), "vs N");
    }

    // The delta strip title opens with the delta sign; the lap number is written in.
    const std::string delta = l10n->analysisMapDeltaReference(12);
    EXPECT_TRUE(startsWith(delta, "\u0394")) << delta;
    // Only the presence of the number is required, since its place in the title varies by
    // language.
    EXPECT_TRUE(contains(delta, "12")) << delta;

    // Limits the callers pass are not the ones shown: the texts keep their own number.
    for (const std::int64_t limit : {1, 6, 9}) {
      // The limit argument has no effect on the text: passing 1 or 9 gives the same sentence as
      // passing 6. If the real limit changes, the sentence has to be rewritten in every language,
      // because a new argument alone would still show 6.
      EXPECT_EQ(l10n->desktopLapAnalysisDrawnLapLimit(limit), l10n->desktopLapAnalysisDrawnLapLimit(6));
    }
    // The loop above would also pass if every call returned a text without a number, so the 6
    // itself is looked for here.
    EXPECT_TRUE(contains(l10n->desktopLapAnalysisDrawnLapLimit(6), "6"));
    for (const std::int64_t limit : {0, 3, 99}) {
      // The same rule holds for the number of layouts: 0, 3 and 99 must all give the sentence
      // written for 20.
      EXPECT_EQ(l10n->videoLayoutLimitReached(limit), l10n->videoLayoutLimitReached(20));
    }
    EXPECT_TRUE(contains(l10n->videoLayoutLimitReached(20), "20"));

    // Numbers the overlay and clip rows show.
    EXPECT_TRUE(contains(l10n->videoClipRotatedBadge(270), "270\u00b0"));
    // Both keys name the same camera, so a slot must read alike wherever either is shown. Changing
    // the wording of one requires changing the other.
    EXPECT_EQ(l10n->videoOverlaySlotCamera(2), l10n->cameraSlotLabel(2));
    EXPECT_TRUE(contains(l10n->videoOverlaySlotCamera(1), "1"));
    // Slots are shown as passed, counting from 1. A text that turned slot 1 into a zero-based
    // number would show 0, which this line excludes.
    EXPECT_FALSE(contains(l10n->videoOverlaySlotCamera(1), "0"));
    const std::string both = l10n->desktopDayExportSessionsWithVideo(3, 5);
    // The order is left open because Japanese writes the total before the part. Distinct digits
    // make sure that each argument is found on its own account.
    EXPECT_TRUE(contains(both, "3") && contains(both, "5")) << both;

    // Names go in unchanged, however they are written.
    EXPECT_TRUE(contains(l10n->videoLayoutCopyName(odd), odd));
    // In this and the next three messages the name sits inside or beside translated words, so
    // containment is checked and not the whole text.
    EXPECT_TRUE(contains(l10n->analysisTimeGainedLostVersus(odd), odd));
    EXPECT_TRUE(contains(l10n->analysisMapDeltaReferenceNamed(odd), odd));
    EXPECT_TRUE(contains(l10n->videoOverlayDeltaVsFriend(odd), odd));
    EXPECT_TRUE(contains(l10n->videoOptimalDayOptimalUnexportable(odd), odd));

    // The sector headings are stored in capitals.
    for (const std::string_view heading : {l10n->videoOverlaySectorVsSessionBest(), l10n->videoOverlaySectorVsAllTimeBest(),
                                           l10n->videoOverlaySectorVsOptimal()}) {
      const QString text = QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size()));
      // Scripts without letter case, such as Arabic, Thai or Japanese, are unchanged by toUpper()
      // and so meet the rule by themselves.
      EXPECT_TRUE(text == text.toUpper()) << heading;
    }

    // Other languages write the ellipsis character where the English text has three full stops.
    if (language != "en") {
      // The copy into std::string is needed because contains() takes strings and a string_view
      // does not convert to one implicitly. Both this check and the next are required: a text with
      // no ellipsis at all would pass this one.
      EXPECT_FALSE(contains(std::string(l10n->loadingSessionsEllipsis()), "...")) << language;
      EXPECT_TRUE(contains(std::string(l10n->loadingSessionsEllipsis()), "\u2026")) << language;
    }
  }
}

// Two checks work together for each text: the digit 0 must be there and the digit 1 must not.
TEST(LapOverlayMessageTablesTest, ZeroCountsShowTheirNumber) {
  // French and Portuguese put 0 in the one category, so a one form written as "1 …" would tell
  // the user there is one session or car where there are none. Counts that can be 0 therefore
  // write the count in every form, in every language.
  for (const auto& language : allLanguages()) {
    const auto l10n = catalogue(language);
    // All five messages are built with the count 0. A new message whose count can reach 0 belongs
    // in this list, since nothing adds it automatically.
    for (const std::string& text : {l10n->sessionCount(0), l10n->dayInsightsCars(0), l10n->dayVideoExportClipsSkipped(0),
                                    l10n->dayVideoExportQueuedSnack(0), l10n->dayVideoExportSomeFailed(0)}) {
      EXPECT_TRUE(contains(text, "0")) << language << ": " << text;
      // The digit 1 is barred from the whole text, not just from the place of the count, so a
      // translation of these messages cannot mention a fixed 1 in its wording for zero.
      EXPECT_FALSE(contains(text, "1")) << language << ": " << text;
    }
  }
  // French uses the singular noun for 0 as for 1, so the two texts differ only in their number.
  // That is why a fixed digit in the one form would be wrong for 0.
  EXPECT_EQ(catalogue("fr")->dayInsightsCars(0), "0 voiture");
  EXPECT_EQ(catalogue("fr")->dayInsightsCars(1), "1 voiture");
  // Portuguese shares this behaviour: 0 takes the singular noun, with the count written in.
  EXPECT_EQ(catalogue("pt")->sessionCount(0), "0 sess\u00e3o");
  // The layout list always holds the built-in layouts, so its count never falls to 0.
  EXPECT_EQ(catalogue("fr")->videoLayoutLibraryItemCount(1), "1 mise en page");
}

// Separate keys that stand for the same thing must be translated alike. Editing one side of a pair
// in any language but English means editing the other side too.
TEST(LapOverlayMessageTablesTest, OneWordForOneMeaning) {
  using A = AppLocalizations;
  // Some keys recur and tie several pairs into a group. carLabel is the right-hand side of three
  // pairs, so four keys must agree; the lap time log likewise links three keys through
  // videoLayoutWidgetLapTimeLog.
  const std::vector<std::pair<Text, Text>> pairs = {
      {constant(&A::closeButton), constant(&A::close)},
      {constant(&A::lapLabel), constant(&A::lap)},
      {constant(&A::brakeLabel), constant(&A::brake)},
      {constant(&A::heartRateLabel), constant(&A::heartRate)},
      {constant(&A::exportTargetTimedLaps), constant(&A::backgroundTaskTimedLaps)},
      {constant(&A::videoOverlayWidgetLapTimeLog), constant(&A::videoLayoutWidgetLapTimeLog)},
      {constant(&A::videoOverlayWidgetRevLights), constant(&A::videoLayoutWidgetRevLights)},
      {constant(&A::videoOverlayLapTimeLog), constant(&A::videoLayoutWidgetLapTimeLog)},
      {constant(&A::videoLayoutRevLightsSettings), constant(&A::videoLayoutWidgetRevLights)},
      {constant(&A::videoLayoutHeartRateSettings), constant(&A::heartRate)},
      {constant(&A::traceChannelSlipAngle), constant(&A::analysisSlipAngle)},
      {constant(&A::fastestLapsGroupCar), constant(&A::carLabel)},
      {constant(&A::dayVideoExportGroupCar), constant(&A::carLabel)},
      {constant(&A::videoLayoutShowCar), constant(&A::carLabel)},
      {constant(&A::dayImportRetry), constant(&A::retryButton)},
      {constant(&A::dayImportChange), constant(&A::sessionImportCardChange)},
  };
  for (const auto& language : allLanguages()) {
    if (language == "en") continue;  // English may word a label differently, as "Laptime log" does
    const auto l10n = catalogue(language);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      // The printed pair number counts from 0, so "pair 0" is closeButton with close.
      EXPECT_EQ(pairs[i].first(*l10n), pairs[i].second(*l10n)) << "pair " << i << " " << language;
    }
  }
}

// This test looks at which plural categories a key provides, not at its words. Adding or dropping
// a category in a table can therefore fail here while every quoted text still matches.
TEST(LapOverlayMessageTablesTest, PluralKeysGiveTheDesignedCategories) {
  const std::set<std::string> other = {"other"};
  const PluralCategories cars = {{"ar", other}, {"id", other},
                                 {"ja", other}, {"th", other},
                                 {"zh", other}, {"pl", {"one", "few", "many", "other"}}};
  // Only dayInsightsCars lists languages with categories of their own; the other keys pass an
  // empty map.
  expectPluralShapes({{"sessionCount", {}},
                      {"videoLayoutLibraryItemCount", {}},
                      {"dayVideoExportQueuedSnack", {}},
                      {"dayVideoExportClipsSkipped", {}},
                      {"dayVideoExportSomeFailed", {}},
                      {"dayInsightsCars", cars}});
}

}  // namespace
}  // namespace quorvane::l10n
