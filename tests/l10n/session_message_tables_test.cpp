// The session import, library, page and data export texts, checked against their designed wording.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using namespace table_checks;

// Pins the English wording. A row holds a locale, a callable that asks an AppLocalizations for one
// text, and the text expected. constant() wraps a getter that takes no arguments, while a lambda
// supplies the arguments of a text that needs them, so a row also fixes where the values land in
// the sentence.
TEST(SessionMessageTablesTest, EnglishTextsAsDesigned) {
  using A = AppLocalizations;
  expectQuoted({
      // Session import page.
      {"en", constant(&A::sessionImportTitle), "Import session"},
      {"en", constant(&A::sessionImportAnalyzing), "Analysing files\u2026"},
      {"en", constant(&A::sessionImportPickHint),
       "Import a session exported from RaceChrono, TrackAddict, Harry's LapTimer or AiM/RaceRender \u2014 or a VBO, "
       "GPX or NMEA file."},
      {"en", [](const A& l) { return l.sessionImportLapComparisonCounts("RaceChrono", 12, 11); },
       "Laps timed: RaceChrono 12, Quorvane 11"},
      {"en", [](const A& l) { return l.sessionImportLapComparisonNote("TrackAddict"); },
       "Quorvane times each lap at its own start/finish line, so small differences from TrackAddict are expected."},
      {"en", [](const A& l) { return l.sessionImportConfirmCountOfTotal(1, 3); }, "Import 1 of 3 sessions"},
      {"en", [](const A& l) { return l.sessionImportConfirmCountOfTotal(2, 3); }, "Import 2 of 3 sessions"},
      {"en", [](const A& l) { return l.sessionImportFailedAfter(0, 4); }, "Import failed after 0 of 4 sessions."},
      {"en", [](const A& l) { return l.sessionImportedFrom("VBO"); }, "Imported \u00b7 VBO"},
      {"en", constant(&A::sessionImportCreateTrackOnPhone),
       "No matching track. Create it in Quorvane on your phone, then import this file again."},
      // Import warnings.
      {"en", [](const A& l) { return l.sessionImportUnrecognisedFile(""); }, "Unrecognised file: "},
      {"en", [](const A& l) { return l.sessionImportWarningExtraChannelsDropped(1); },
       "1 extra channel in the file was not imported."},
      {"en", [](const A& l) { return l.sessionImportWarningMappedValuesOutOfRange(5); },
       "5 readings outside the plausible range for their channel were skipped."},
      {"en", constant(&A::sessionImportWarningAccelInverted),
       "The file's g-force axes were inverted and have been corrected against the GPS data."},
      // Channel mapping and vehicle channels.
      {"en", [](const A& l) { return l.sessionImportChannelRange("0.50", "0.50"); }, "Range 0.50 to 0.50"},
      {"en", [](const A& l) { return l.sessionImportChannelSampleCount(1); }, "1 samples"},
      {"en", constant(&A::canBusTargetManifoldRelativePressure), "Boost pressure"},
      {"en", constant(&A::canBusTargetTyreTemperatureRl), "Tyre temperature RL"},
      {"en", constant(&A::sessionImportChannelTargetRpm), "Engine RPM"},
      // Data export and day commands.
      {"en", constant(&A::sessionBulkExportAction), "Export sessions\u2026"},
      {"en", constant(&A::sessionBulkExportUnavailable),
       "Couldn\u2019t read or download the telemetry for these sessions. Check your connection and try again."},
      {"en", [](const A& l) { return l.sessionBulkExportFailedAfter(2, 5); }, "Export failed after 2 of 5 sessions."},
      {"en", [](const A& l) { return l.sessionBulkExportSkipped(1); },
       "Sessions skipped (telemetry not on this device): 1"},
      // Library, day workspace and session page.
      {"en", [](const A& l) { return l.desktopSessionTimelineEntry("09:05", "Civic Type R", "1:32.418"); },
       "09:05 \u00b7 Civic Type R \u00b7 Best lap 1:32.418"},
      {"en", [](const A& l) { return l.desktopSessionTimelineEntryNoLap("14:30", "MX-5"); },
       "14:30 \u00b7 MX-5 \u00b7 No timed laps"},
      {"en", [](const A& l) { return l.desktopFastestLapRowSemanticLabel("Spa", "MX-5", "3 Mar 2026"); },
       "Spa, MX-5, 3 Mar 2026"},
      {"en", constant(&A::analysisLapMissedSectorsBody),
       "This lap didn't pass cleanly through every timing sector, so it doesn't count toward your leaderboard "
       "time. The track's sector data may need correcting, or this drive may have been recorded on a different "
       "track layout."},
      {"en", [](const A& l) { return l.desktopSessionVideoRecordings(1); }, "1 recording"},
      {"en", [](const A& l) { return l.desktopSessionVideoRecordings(2); }, "2 recordings"},
      {"en", [](const A& l) { return l.desktopSessionLapTrendSemantics(7, 4); },
       "Lap time trend across 7 timed laps; lap 4 is the fastest."},
      {"en", [](const A& l) { return l.desktopSessionAnalyzeLapNumber(3); }, "Analyze lap 3"},
      {"en", constant(&A::desktopSessionLapOutlierTooltip),
       "Far slower than the session's best, so it is left out of the best lap, the average and the consistency "
       "figure."},
      {"en", [](const A& l) { return l.desktopSessionManageFiles(1); }, "1 file"},
      {"en", [](const A& l) { return l.desktopSessionManageFiles(3); }, "3 files"},
      {"en", [](const A& l) { return l.desktopSessionSyncSlate(2); }, "Sync chirp 2"},
      {"en", constant(&A::desktopSessionVideoFromPhoneHint),
       "Filmed with your phone\u2019s camera? On the phone, open this session, choose Video, then Layout, and pick "
       "Share original video from the clip\u2019s menu. Add the file here and it lines up by itself."},
      {"en", constant(&A::desktopSessionVideoNotImported),
       "Video for this session is not on this computer. Only telemetry syncs \u2014 import the footage to review it "
       "here."},
      // Session notes and the data export of one session.
      {"en", [](const A& l) { return l.desktopSessionDataExportProgress(0, 3); }, "0 of 3"},
      {"en", constant(&A::sessionNotesAdd), "Add a note"},
      {"en", constant(&A::sessionDetailsSaveFailed), "Session details could not be saved."},
  });
}

// Takes texts whose translation is more than a swap of words: separators change, numbers trade
// places and nouns follow the count. The callables are named up front so that several languages
// receive the same arguments, and a difference between two rows then comes from the language
// alone.
TEST(SessionMessageTablesTest, RowsBuiltDifferentlyInOtherLanguages) {
  using A = AppLocalizations;
  // The date arrives ready-made, so "12 mars 2026" stays French in the other languages too and
  // just the joiner varies: an accented "a" between spaces in French, the Arabic comma in Arabic,
  // a comma in German, a bare space in Japanese, Thai and Chinese.
  const auto startTime = [](const A& l) { return l.sessionImportStartTime("12 mars 2026", "14:05"); };
  // The product name moves with the grammar: it opens the Japanese title, stands inside the
  // Chinese one with a space on either side, and follows a dash in the Hungarian one.
  const auto lapComparisonTitle = [](const A& l) { return l.sessionImportLapComparisonTitle("RaceChrono"); };
  // Returns a callable bound to one count, so a row can read confirm(3). The count is captured by
  // value because the inner lambda runs after confirm has returned; a reference to the parameter
  // would dangle by then.
  const auto confirm = [](std::int64_t n) { return [n](const A& l) { return l.sessionImportConfirmCount(n); }; };
  // The arguments are the chosen count and then the total, but the text may turn them round. For
  // (2, 5) Japanese and Chinese name the 5 first, while French and Italian keep 2 before 5 and
  // Hungarian writes 2/5.
  const auto ofTotal = [](std::int64_t n, std::int64_t t) {
    return [n, t](const A& l) { return l.sessionImportConfirmCountOfTotal(n, t); };
  };
  // Two different numbers are needed here: with equal ones, a translation that swapped the
  // finished count and the total would read the same and pass.
  const auto failedAfter = [](const A& l) { return l.sessionImportFailedAfter(2, 5); };
  const auto exportFailedAfter = [](const A& l) { return l.sessionBulkExportFailedAfter(2, 5); };
  // The file names come in as one joined string, comma included, and stay as they are even in
  // languages with a comma of their own. Japanese and Chinese open with the names, and Hungarian
  // puts them last, after a colon.
  const auto noGps = [](const A& l) { return l.sessionImportNoGpsData("a.vbo, b.vbo"); };
  // Arabic is tried at 2, 4 and 11, which fall in the two, few and many categories. The 2 is
  // carried by the dual noun without a digit, 4 takes a plural noun, and 11 goes back to a
  // singular one.
  const auto extraDropped = [](std::int64_t n) {
    return [n](const A& l) { return l.sessionImportWarningExtraChannelsDropped(n); };
  };
  // Polish shows three nouns here: "1 odczyt", "3 odczyty" and "5 odczytów", for one, few and
  // many. The Arabic row at 2 expects the dual, again with no digit in it.
  const auto outOfRange = [](std::int64_t n) {
    return [n](const A& l) { return l.sessionImportWarningMappedValuesOutOfRange(n); };
  };
  // Arabic needs five counts to reach its forms: 1 and 2 are words without digits, 5 is few, 11 is
  // many and 100 is other. The last two differ just in the ending of the noun, so a row for 11
  // alone would not notice if 100 borrowed its form.
  const auto recordings = [](std::int64_t n) { return [n](const A& l) { return l.desktopSessionVideoRecordings(n); }; };
  // Same scheme as recordings, but Polish is tried at 2 instead of 3; both are few, hence "2
  // pliki" here and "3 nagrania" there.
  const auto files = [](std::int64_t n) { return [n](const A& l) { return l.desktopSessionManageFiles(n); }; };
  // The joiner between the three values is the language's own comma: Arabic, Japanese and Chinese
  // each have a different character, and the last two take no space after it. German keeps the
  // comma and space of English. The values, date included, are passed through untranslated.
  const auto rowLabel = [](const A& l) { return l.desktopFastestLapRowSemanticLabel("Spa", "MX-5", "3 Mar 2026"); };
  // The two-value label has to use the same joiner as the three-value one above, so a change of
  // separator in a language touches both.
  const auto sessionRow = [](const A& l) { return l.desktopSessionRowSemanticLabel("Spa", "3 Mar 2026"); };
  // 7 is the number of timed laps and 4 the fastest lap, in that order. Hungarian writes the
  // article as "a(z)" because its form depends on how the number after it is spoken, which a fixed
  // text cannot know.
  const auto trend = [](const A& l) { return l.desktopSessionLapTrendSemantics(7, 4); };
  // A lap number is an ordinal, not a count, so no plural form is involved. Hungarian leads with
  // "3." and Chinese wraps the 3 between an ordinal prefix and the lap word, where English and
  // German let the digit follow the word.
  const auto analyze = [](const A& l) { return l.desktopSessionAnalyzeLapNumber(3); };
  const auto lapStart = [](const A& l) { return l.desktopSessionSyncLapStart(3); };
  // The bounds are strings, already formatted by the caller; the text adds the label and the
  // joiner. Hungarian joins them with an en dash and Japanese with a wave dash, neither with
  // spaces, where English writes "to".
  const auto range = [](const A& l) { return l.sessionImportChannelRange("1", "9"); };
  const auto extra = [](const A& l) { return l.sessionImportChannelsExtraCount(2); };
  // Japanese spaces the slash and Chinese does not, so 1 of 3 is "1 / 3" in one and "1/3" in the
  // other.
  const auto progress = [](const A& l) { return l.desktopSessionDataExportProgress(1, 3); };
  // Long literals are split in the middle of words; the compiler joins neighbouring pieces, so
  // nothing is added at the break. Polish shows why one count is not enough for a language:
  // confirm(3) wants "sesje" and confirm(5) wants "sesji". The closing rows are short labels whose
  // wording depends on the screen, such as the masculine "Ninguno" in Spanish or "Sync" left as it
  // is in German and Dutch.
  expectQuoted({
      {"fr", startTime, "12 mars 2026 \u00e0 14:05"},
      {"ar", startTime, "12 mars 2026\u060c 14:05"},
      {"ja", startTime, "12 mars 2026 14:05"},
      {"th", startTime, "12 mars 2026 14:05"},
      {"zh", startTime, "12 mars 2026 14:05"},
      {"de", startTime, "12 mars 2026, 14:05"},
      {"hu", lapComparisonTitle, "K\u00f6rid\u0151k \u2013 RaceChrono \u00f6sszevet\u00e9s"},
      {"ja", lapComparisonTitle, "RaceChrono \u3068\u306e\u30e9\u30c3\u30d7\u30bf\u30a4\u30e0\u6bd4\u8f03"},
      {"zh", lapComparisonTitle, "\u4e0e RaceChrono \u7684\u5355\u5708\u65f6\u95f4\u5bf9\u6bd4"},
      {"ar", confirm(1), "\u0627\u0633\u062a\u064a\u0631\u0627\u062f \u062c\u0644\u0633\u0629 \u0648\u0627\u062d\u062f\u0629"},
      {"ar", confirm(2), "\u0627\u0633\u062a\u064a\u0631\u0627\u062f \u062c\u0644\u0633\u062a\u064a\u0646"},
      {"ar", confirm(3), "\u0627\u0633\u062a\u064a\u0631\u0627\u062f 3 \u062c\u0644\u0633\u0627\u062a"},
      {"pl", confirm(3), "Importuj 3 sesje"},
      {"pl", confirm(5), "Importuj 5 sesji"},
      {"de", confirm(4), "4 Sessions importieren"},
      {"hu", confirm(4), "4 munkamenet import\u00e1l\u00e1sa"},
      {"nl", confirm(4), "4 sessies importeren"},
      {"ja", confirm(1), "1\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a4\u30f3\u30dd\u30fc\u30c8"},
      {"ja", confirm(7), "7\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a4\u30f3\u30dd\u30fc\u30c8"},
      {"ja", ofTotal(2, 5), "5\u4ef6\u4e2d2\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a4\u30f3\u30dd\u30fc\u30c8"},
      {"zh", ofTotal(2, 5), "\u5bfc\u5165 5 \u4e2a\u4f1a\u8bdd\u4e2d\u7684 2 \u4e2a"},
      {"hu", ofTotal(2, 5), "2/5 munkamenet import\u00e1l\u00e1sa"},
      {"fr", ofTotal(2, 5), "Importer 2 sessions sur 5"},
      {"it", ofTotal(2, 5), "Importa 2 sessioni su 5"},
      {"ar", ofTotal(1, 5),
       "\u0627\u0633\u062a\u064a\u0631\u0627\u062f \u062c\u0644\u0633\u0629 \u0648\u0627\u062d\u062f\u0629 \u0645\u0646 "
       "\u0623\u0635\u0644 5"},
      {"ja", extra, "\u305d\u306e\u4ed6 2 \u4ef6"},
      {"th", extra, "\u0e2d\u0e35\u0e01 2 \u0e23\u0e32\u0e22\u0e01\u0e32\u0e23"},
      {"zh", extra, "\u53e6\u6709 2 \u4e2a"},
      {"ja", failedAfter,
       "5\u4ef6\u4e2d2\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a4\u30f3\u30dd\u30fc\u30c8\u3057\u305f\u6642"
       "\u70b9\u3067\u5931\u6557\u3057\u307e\u3057\u305f\u3002"},
      {"hu", failedAfter, "Az import\u00e1l\u00e1s megszakadt 2/5 munkamenet ut\u00e1n."},
      {"zh", failedAfter, "\u5bfc\u5165\u5931\u8d25\uff0c\u5df2\u5b8c\u6210 2/5 \u4e2a\u4f1a\u8bdd\u3002"},
      {"ja", noGps, "a.vbo, b.vbo \u306bGPS\u30c7\u30fc\u30bf\u304c\u3042\u308a\u307e\u305b\u3093"},
      {"zh", noGps, "a.vbo, b.vbo \u4e2d\u6ca1\u6709 GPS \u6570\u636e"},
      {"hu", noGps, "Nincs GPS-adat ebben: a.vbo, b.vbo"},
      {"es", extraDropped(4), "No se importaron 4 canales adicionales del archivo."},
      {"ar", extraDropped(2),
       "\u0644\u0645 \u064a\u062a\u0645 \u0627\u0633\u062a\u064a\u0631\u0627\u062f \u0642\u0646\u0627\u062a\u064a\u0646 "
       "\u0625\u0636\u0627\u0641\u064a\u062a\u064a\u0646 \u0645\u0646 \u0627\u0644\u0645\u0644\u0641."},
      {"ar", extraDropped(4),
       "\u0644\u0645 \u064a\u062a\u0645 \u0627\u0633\u062a\u064a\u0631\u0627\u062f 4 \u0642\u0646\u0648\u0627\u062a "
       "\u0625\u0636\u0627\u0641\u064a\u0629 \u0645\u0646 \u0627\u0644\u0645\u0644\u0641."},
      {"ar", extraDropped(11),
       "\u0644\u0645 \u064a\u062a\u0645 \u0627\u0633\u062a\u064a\u0631\u0627\u062f 11 \u0642\u0646\u0627\u0629 "
       "\u0625\u0636\u0627\u0641\u064a\u0629 \u0645\u0646 \u0627\u0644\u0645\u0644\u0641."},
      {"pl", outOfRange(1), "Pomini\u0119to 1 odczyt spoza wiarygodnego zakresu kana\u0142u."},
      {"pl", outOfRange(3), "Pomini\u0119to 3 odczyty spoza wiarygodnego zakresu kana\u0142u."},
      {"pl", outOfRange(5), "Pomini\u0119to 5 odczyt\u00f3w spoza wiarygodnego zakresu kana\u0142u."},
      {"ar", outOfRange(2),
       "\u062a\u0645 \u062a\u062e\u0637\u064a \u0642\u0631\u0627\u0621\u062a\u064a\u0646 \u062e\u0627\u0631\u062c "
       "\u0627\u0644\u0646\u0637\u0627\u0642 \u0627\u0644\u0645\u0639\u0642\u0648\u0644 \u0644\u0642\u0646\u0627\u062a"
       "\u064a\u0647\u0645\u0627."},
      {"hu", range, "Tartom\u00e1ny: 1\u20139"},
      {"ja", range, "\u7bc4\u56f2 1\u301c9"},
      {"ja", exportFailedAfter,
       "5\u4ef6\u4e2d2\u4ef6\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a8\u30af\u30b9\u30dd\u30fc\u30c8\u3057\u305f"
       "\u6642\u70b9\u3067\u5931\u6557\u3057\u307e\u3057\u305f\u3002"},
      {"hu", exportFailedAfter, "Az export\u00e1l\u00e1s megszakadt 2/5 munkamenet ut\u00e1n."},
      {"zh", exportFailedAfter, "\u5bfc\u51fa\u5931\u8d25\uff0c\u5df2\u5b8c\u6210 2/5 \u4e2a\u4f1a\u8bdd\u3002"},
      {"ar", rowLabel, "Spa\u060c MX-5\u060c 3 Mar 2026"},
      {"ja", rowLabel, "Spa\u3001MX-5\u30013 Mar 2026"},
      {"zh", rowLabel, "Spa\uff0cMX-5\uff0c3 Mar 2026"},
      {"de", rowLabel, "Spa, MX-5, 3 Mar 2026"},
      {"ar", sessionRow, "Spa\u060c 3 Mar 2026"},
      {"ja", sessionRow, "Spa\u30013 Mar 2026"},
      {"zh", sessionRow, "Spa\uff0c3 Mar 2026"},
      {"ja", trend,
       "7 \u8a08\u6e2c\u30e9\u30c3\u30d7\u306e\u30e9\u30c3\u30d7\u30bf\u30a4\u30e0\u63a8\u79fb\u3002\u30e9\u30c3\u30d7 4 "
       "\u304c\u6700\u901f\u3067\u3059\u3002"},
      {"zh", trend,
       "7 \u4e2a\u8ba1\u65f6\u5708\u7684\u5355\u5708\u65f6\u95f4\u8d8b\u52bf\uff1b\u7b2c 4 \u5708\u6700\u5feb\u3002"},
      {"hu", trend, "K\u00f6rid\u0151k alakul\u00e1sa 7 m\u00e9rt k\u00f6r sor\u00e1n; a(z) 4. k\u00f6r a leggyorsabb."},
      {"hu", analyze, "3. k\u00f6r elemz\u00e9se"},
      {"de", analyze, "Runde 3 analysieren"},
      {"zh", analyze, "\u5206\u6790\u7b2c 3 \u5708"},
      {"ar", recordings(1), "\u062a\u0633\u062c\u064a\u0644 \u0648\u0627\u062d\u062f"},
      {"ar", recordings(2), "\u062a\u0633\u062c\u064a\u0644\u0627\u0646"},
      {"ar", recordings(5), "5 \u062a\u0633\u062c\u064a\u0644\u0627\u062a"},
      {"ar", recordings(11), "11 \u062a\u0633\u062c\u064a\u0644\u064b\u0627"},
      {"ar", recordings(100), "100 \u062a\u0633\u062c\u064a\u0644"},
      {"pl", recordings(1), "1 nagranie"},
      {"pl", recordings(3), "3 nagrania"},
      {"pl", recordings(5), "5 nagra\u0144"},
      {"hu", [](const A& l) { return l.desktopSessionSyncSlate(2); }, "2. szinkroncsipog\u00e1s"},
      {"hu", lapStart, "3. k\u00f6r kezdete"},
      {"de", lapStart, "Start Runde 3"},
      {"zh", lapStart, "\u7b2c 3 \u5708\u5f00\u59cb"},
      {"ar", files(1), "\u0645\u0644\u0641 \u0648\u0627\u062d\u062f"},
      {"ar", files(2), "\u0645\u0644\u0641\u0627\u0646"},
      {"ar", files(3), "3 \u0645\u0644\u0641\u0627\u062a"},
      {"ar", files(11), "11 \u0645\u0644\u0641\u064b\u0627"},
      {"pl", files(1), "1 plik"},
      {"pl", files(2), "2 pliki"},
      {"pl", files(5), "5 plik\u00f3w"},
      {"ja", progress, "1 / 3"},
      {"zh", progress, "1/3"},
      {"es", constant(&A::desktopSessionVideoNone), "Ninguno"},
      {"es", constant(&A::desktopSessionSyncNotFound), "No encontrado"},
      {"it", constant(&A::desktopSessionLapTableTopSpeed), "Max"},
      {"de", constant(&A::videoSyncButton), "Sync"},
      {"nl", constant(&A::videoSyncButton), "Sync"},
  });
}

// Checks parts of a text instead of its whole wording, so a translator may change the rest freely.
// A language added to allLanguages() is covered without a new row.
TEST(SessionMessageTablesTest, SamePartsInEveryLanguage) {
  for (const auto& language : allLanguages()) {
    // Attaches the language to any failure raised in this pass of the loop; several checks below
    // print no language themselves.
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    // The product name, the OBD abbreviation and the short sector label "S1" are the same in every
    // language, so they are compared whole.
    EXPECT_EQ(l10n->appTitle(), "Quorvane");
    EXPECT_EQ(l10n->obd(), "OBD");
    EXPECT_EQ(l10n->desktopSessionSectorShort(1), "S1");

    // The product's name stands right before our own lap count.
    const std::string counts = l10n->sessionImportLapComparisonCounts("RaceChrono", 12, 11);
    // Finding the name and the number as one string also proves that a single plain space, and no
    // other word, stands between them.
    EXPECT_NE(counts.find("Quorvane 11"), std::string::npos) << counts;
    // This covers presence as well as order. If "RaceChrono 12" were absent, find would return
    // npos, the largest value of its type, and the comparison would fail.
    EXPECT_LT(counts.find("RaceChrono 12"), counts.find("Quorvane 11")) << counts;

    // The timeline line keeps its order: start time, car, then the lap words and the lap time.
    const std::string entry = l10n->desktopSessionTimelineEntry("09:05", "MX-5", "1:32.418");
    // rfind with position 0 can match at the very start or not at all, so a result of 0 means
    // "begins with". The words for the best lap come after this prefix and are left open.
    EXPECT_EQ(entry.rfind("09:05 \u00b7 MX-5 \u00b7 ", 0), 0u) << entry;
    // The space in front belongs to the check: the lap time must be the last thing in the line and
    // stand apart from the word before it.
    EXPECT_TRUE(entry.ends_with(" 1:32.418")) << entry;
    // Without a timed lap the line starts the same way, so entries of both kinds line up; what
    // follows the second dot is not compared.
    EXPECT_EQ(l10n->desktopSessionTimelineEntryNoLap("09:05", "MX-5").rfind("09:05 \u00b7 MX-5 \u00b7 ", 0), 0u);

    // Just the dot and the format name are fixed. The word for "imported" in front of them differs
    // by language.
    EXPECT_NE(l10n->sessionImportedFrom("GPX").find("\u00b7 GPX"), std::string::npos);
  }
}

// Looks at counts where a translation can lose or reshape a number: a chosen count of 1, counts in
// texts without plural forms, and numbers large enough to be grouped.
TEST(SessionMessageTablesTest, CountEdgeCasesInEveryLanguage) {
  for (const auto& language : allLanguages()) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);

    // One ticked of three still names the total.
    EXPECT_NE(l10n->sessionImportConfirmCountOfTotal(1, 3).find('3'), std::string::npos)
        << l10n->sessionImportConfirmCountOfTotal(1, 3);

    // The summary file's name comes before its lap count, though the count is passed first.
    const std::string lapCount = l10n->sessionImportWarningLapCount(12, "summary.csv");
    // These two have to be ASSERTs. If "12" were missing, its position would be npos, and the
    // order check below would pass because any real position is smaller. A failed ASSERT leaves
    // the whole test, so later languages are not tried in that run.
    ASSERT_NE(lapCount.find("summary.csv"), std::string::npos) << lapCount;
    ASSERT_NE(lapCount.find("12"), std::string::npos) << lapCount;
    EXPECT_LT(lapCount.find("summary.csv"), lapCount.find("12")) << lapCount;

    // Counts that are no plural messages read the same for 1 as for any other number.
    const auto sameFor1And7 = [](const std::string& one, std::string seven) {
      // Turns the text for 7 into the text for 1 by swapping the digit, so "7 samples" becomes "1
      // samples" and must equal the real one. Any other difference, such as a singular noun, makes
      // the two unequal. The second text is taken by value because it is edited here.
      std::replace(seven.begin(), seven.end(), '7', '1');
      return one == seven;
    };
    EXPECT_TRUE(sameFor1And7(l10n->sessionImportChannelsExtraCount(1), l10n->sessionImportChannelsExtraCount(7)));
    EXPECT_TRUE(sameFor1And7(l10n->sessionImportChannelSampleCount(1), l10n->sessionImportChannelSampleCount(7)));
    EXPECT_TRUE(sameFor1And7(l10n->sessionBulkExportSkipped(1), l10n->sessionBulkExportSkipped(7)));

    // Counts are plain digits, never grouped.
    EXPECT_NE(l10n->sessionImportConfirmCount(12345).find("12345"), std::string::npos);
    // With grouping the total would come out as "2,000" or "2.000" and the plain digits would not
    // be found.
    EXPECT_NE(l10n->desktopSessionDataExportProgress(1000, 2000).find("2000"), std::string::npos);
  }
}

// The Arabic dual says "two" through the noun itself, so a digit beside it would state the number
// twice.
TEST(SessionMessageTablesTest, ArabicDualFormsHoldNoDigits) {
  const auto ar = catalogue("ar");
  // These are the messages for which the category test at the end lists a "two" form in Arabic. A
  // message that gains such a form belongs in both places. The chosen-of-total text is left out,
  // since it has to show its total.
  const std::vector<std::string> duals = {
      ar->sessionImportConfirmCount(2), ar->desktopSessionVideoRecordings(2), ar->desktopSessionManageFiles(2),
      ar->sessionImportWarningExtraChannelsDropped(2), ar->sessionImportWarningMappedValuesOutOfRange(2)};
  for (const auto& text : duals) {
    EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
  }
}

// File names come from the user's disk and may look like markup, so they must reach the screen as
// they are.
TEST(SessionMessageTablesTest, ParameterValuesComeOutUnchanged) {
  // Mixes a named and a numbered placeholder, straight quotes, a curly apostrophe, a line feed and
  // a control byte. The order matters at the end: \x takes as many hex digits as follow, and the
  // full stop ends it after 01. A letter from a to f in that place would be read as part of the
  // number.
  const std::string hostile = "{count} %1 \"lap\u2019s\"\n\x01.vbo";
  for (const auto& language : allLanguages()) {
    const auto l10n = catalogue(language);
    EXPECT_NE(l10n->sessionImportUnrecognisedFile(hostile).find(hostile), std::string::npos) << language;
    // This text has a count as well as a name. If filled-in values were scanned again for
    // placeholders, the {count} inside the name could turn into 3 and the name would no longer be
    // found.
    EXPECT_NE(l10n->sessionImportWarningLapCount(3, hostile).find(hostile), std::string::npos) << language;
  }
}

// Checks which plural categories a message supplies, where the rows above check the wording that
// comes out. A form can be missing without a wrong text at the counts tried, and this is where
// that shows.
TEST(SessionMessageTablesTest, PluralKeysGiveTheDesignedCategories) {
  const std::set<std::string> other = {"other"};
  // The six categories of the Unicode plural rules. Arabic is the one language here that uses them
  // all; arFive is the same set without "zero".
  const std::set<std::string> all6 = {"zero", "one", "two", "few", "many", "other"};
  const std::set<std::string> arFive = {"one", "two", "few", "many", "other"};
  // Whole numbers in Polish land in one, few or many; "other" is for fractions, yet it is still
  // listed as a form the message must supply.
  const std::set<std::string> plFour = {"one", "few", "many", "other"};
  // The keys are plain strings that repeat the method names, so renaming a method does not update
  // them. Polish has no "many" for sessionImportConfirmCount, although 5 is in that category: the
  // expected "Importuj 5 sesji" is its "other" text. With a total beside the count, Polish needs
  // just "other", as the noun no longer follows the chosen number.
  const std::vector<std::pair<std::string, PluralCategories>> shapes = {
      {"sessionImportConfirmCount",
       {{"ar", {"one", "two", "few", "other"}}, {"pl", {"one", "few", "other"}}, {"ja", other}, {"th", other},
        {"zh", other}}},
      {"sessionImportConfirmCountOfTotal", {{"ja", other}, {"pl", other}, {"th", other}, {"zh", other}}},
      {"sessionImportWarningExtraChannelsDropped",
       {{"ar", all6}, {"hu", other}, {"id", other}, {"ja", other}, {"th", other}, {"zh", other}}},
      {"sessionImportWarningMappedValuesOutOfRange",
       {{"ar", all6}, {"pl", plFour}, {"hu", other}, {"id", other}, {"ja", other}, {"th", other}, {"zh", other}}},
      {"desktopSessionVideoRecordings", {{"ar", arFive}, {"pl", plFour}}},
      {"desktopSessionManageFiles", {{"ar", arFive}, {"pl", plFour}}},
  };
  expectPluralShapes(shapes);
}

}  // namespace
}  // namespace quorvane::l10n
