// Footage import, linked footage, video sync, camera clock and session audio texts, checked
// against their designed wording.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using namespace table_checks;

bool hasDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(FootageSyncMessageTablesTest, EnglishTextsAsDesigned) {
  using A = AppLocalizations;
  expectQuoted({
      // Video sync and alignment.
      {"en", [](const A& l) { return l.videoSyncMethodDetected("GoPro GPS", "+1.250 s"); },
       "GoPro GPS \u2014 detected (+1.250 s)"},
      {"en", [](const A& l) { return l.videoSyncMethodRunOnly("Sync chirp"); }, "Run Sync chirp on its own"},
      {"en", [](const A& l) { return l.telemetryOffset("-2s"); }, "Telemetry -2s"},
      {"en", [](const A& l) { return l.videoSyncGpsDeliveryLag("0.24"); },
       "GPS shown 0.24 s earlier to take out the receiver's delay."},
      {"en", [](const A& l) { return l.videoSyncMethodPhoneClipNotUsed("Phone clock"); },
       "Phone clock \u2014 not used for this phone\u2019s own video"},
      // Clip, camera tile, audio and export options.
      {"en", [](const A& l) { return l.videoExportStartWithIntroTitleLayoutHint(8); },
       "Uses this layout\u2019s intro title (8 s)."},
      {"en", [](const A& l) { return l.videoExportStartWithIntroTitleDefaultHint(5); },
       "Adds a 5-second title with the track and date."},
      {"en", [](const A& l) { return l.videoExportStartWithIntroTitleEachSessionHint(5); },
       "Uses each layout\u2019s intro title, or adds a 5-second one where there is none."},
      {"en", [](const A& l) { return l.videoLayoutChannelsNotRecorded(1); },
       "This metric stays blank because this session did not record its channel:"},
      {"en", [](const A& l) { return l.videoLayoutChannelsNotRecorded(0); },
       "These metrics stay blank because this session did not record their channels:"},
      {"en", constant(&A::dayVideoExportDayOptimalHint),
       "The Day Optimal Lap splices each sector's fastest pass from the day's sessions into one video."},
      // Footage import.
      {"en", [](const A& l) { return l.goProVideoImportSegmentCount(1); }, "1 video segment"},
      {"en", [](const A& l) { return l.goProVideoImportImportAction(1); }, "Import video"},
      {"en", [](const A& l) { return l.goProVideoImportImportAction(0); }, "Import 0 videos"},
      {"en", [](const A& l) { return l.dayCoachSessionLabel(3); }, "Session 3"},
      {"en", [](const A& l) { return l.desktopImportFoundCount(1); }, "1 found"},
      {"en", [](const A& l) { return l.desktopImportShowUnlikelyMatches(1); }, "Show 1 unlikely match"},
      {"en", [](const A& l) { return l.desktopImportShowUnlikelyMatches(2); }, "Show 2 unlikely matches"},
      {"en", [](const A& l) { return l.desktopImportQueued(0); }, "Waiting to start."},
      {"en", [](const A& l) { return l.desktopImportQueued(1); }, "Waiting for 1 import to finish first."},
      {"en", [](const A& l) { return l.desktopImportQueued(2); }, "Waiting for 2 imports to finish first."},
      {"en", [](const A& l) { return l.goProVideoImportBatchProgress(2, 5); }, "Importing session 2 of 5"},
      {"en", [](const A& l) { return l.desktopDayImportMatchWithSession("87%", 2); }, "87% match with Session 2"},
      {"en", constant(&A::desktopReplaceMissingFootageBody),
       "Some saved footage can\u2019t be found. Replace its links with the footage you\u2019re importing? Their sync "
       "and settings will be lost. If it\u2019s on a card or drive that isn\u2019t plugged in \u2014 even one with the "
       "same name as another \u2014 keep both instead."},
      // Linked footage and deleting.
      {"en", [](const A& l) { return l.desktopVideoNamedDriveDisconnected("GOPRO"); },
       "\u201cGOPRO\u201d isn\u2019t connected"},
      {"en", [](const A& l) { return l.desktopDeleteSessionSummary("Spa", "3 Mar 2026", 1); }, "Spa \u00b7 3 Mar 2026 \u00b7 1 lap"},
      {"en", [](const A& l) { return l.desktopDeleteSessionSummary("Spa", "3 Mar 2026", 0); },
       "Spa \u00b7 3 Mar 2026 \u00b7 0 laps"},
      {"en", [](const A& l) { return l.desktopDeleteSessionSummary("Spa \u00b7 GP", "3 Mar 2026", 12); },
       "Spa \u00b7 GP \u00b7 3 Mar 2026 \u00b7 12 laps"},
      {"en", constant(&A::desktopVideoExportReveal), "Show in folder"},
      // Session audio and its settings.
      {"en", [](const A& l) { return l.sessionAudioCoverageRange("01:10\u201305:00"); },
       "Covers 01:10\u201305:00 of the video"},
      {"en", constant(&A::sessionAudioCoverageNone), "Doesn\u2019t overlap the video"},
      {"en", constant(&A::sessionAudioPreviewLimited),
       "Some tracks can't play in the preview on this device. Exported videos still include them."},
      {"en", constant(&A::sessionTrackColumn), "Track"},
      {"en", constant(&A::sessionAudioLeftLevel), "Left (dB)"},
      {"en", constant(&A::sessionAudioChannelLeft), "Left"},
      {"en", constant(&A::settingsImportDefaultsClipSound), "Video recordings"},
      // Video sync messages and camera clocks.
      {"en", [](const A& l) { return l.videoSyncMethodNoTimecode(std::string(l.videoSyncMethodTimecode())); },
       "Recorder timecode \u2014 this recording carries no timecode"},
      {"en", constant(&A::videoSyncMethodSoundMatch), "Synced clip\u2019s sound"},
      {"en", [](const A& l) { return l.cameraClockNoticeZoneAhead(l.videoSyncClockAmountHoursMinutes(5, 30)); },
       "This camera\u2019s clock was about 5 h 30 min ahead, so its time zone is probably wrong."},
      {"en", [](const A& l) { return l.videoSyncClockAmountDays(1); }, "1 day"},
      {"en", [](const A& l) { return l.videoSyncClockAmountDays(2); }, "2 days"},
      {"en", [](const A& l) { return l.cameraClockNoticeFixApp("GoPro Quik"); },
       "Connect it to the GoPro Quik app to set its time, and its next videos will sync faster."},
  });
}

TEST(FootageSyncMessageTablesTest, RowsBuiltDifferentlyInOtherLanguages) {
  using A = AppLocalizations;
  const auto runOnly = [](const A& l) { return l.videoSyncMethodRunOnly("M"); };
  const auto untilTime = [](const A& l) { return l.videoCameraTileNoFootageUntil("02:10"); };
  const auto importAction = [](std::int64_t n) { return [n](const A& l) { return l.goProVideoImportImportAction(n); }; };
  const auto queued = [](std::int64_t n) { return [n](const A& l) { return l.desktopImportQueued(n); }; };
  const auto batch = [](const A& l) { return l.goProVideoImportBatchProgress(2, 5); };
  const auto match = [](const A& l) { return l.desktopDayImportMatchWithSession("87%", 2); };
  const auto drive = [](const A& l) { return l.desktopVideoNamedDriveDisconnected("GOPRO"); };
  const auto summary = [](std::int64_t n) {
    return [n](const A& l) { return l.desktopDeleteSessionSummary("T", "D", n); };
  };
  const auto days = [](std::int64_t n) { return [n](const A& l) { return l.videoSyncClockAmountDays(n); }; };
  const auto reason = [](const A& l) { return l.videoSyncMethodNoTimecode("M"); };
  expectQuoted({
      {"es", runOnly, "Ejecutar solo M"},
      {"fr", runOnly, "Ex\u00e9cuter uniquement M"},
      {"hu", runOnly, "Csak ez fusson: M"},
      {"it", runOnly, "Esegui solo M"},
      {"pl", runOnly, "Uruchom tylko: M"},
      {"pt", runOnly, "Executar s\u00f3 M"},
      {"th", runOnly, "\u0e40\u0e23\u0e35\u0e22\u0e01\u0e43\u0e0a\u0e49\u0e40\u0e09\u0e1e\u0e32\u0e30M"},
      {"zh", runOnly, "\u4ec5\u8fd0\u884cM"},
      {"ja", runOnly, "M\u306e\u307f\u5b9f\u884c"},
      {"es", reason, "M: esta grabaci\u00f3n no tiene c\u00f3digo de tiempo"},
      {"it", reason, "M: questa registrazione non ha timecode"},
      {"es", constant(&A::videoSyncStatusManual), "Manual"},
      {"id", constant(&A::videoSyncStatusManual), "Manual"},
      {"pt", constant(&A::videoSyncStatusManual), "Manual"},
      {"de", constant(&A::videoSyncStatusAutoGps), "Auto (GPS)"},
      {"pl", constant(&A::videoSyncStatusAutoGps), "Auto (GPS)"},
      {"ja", untilTime, "02:10 \u307e\u3067\u6620\u50cf\u306a\u3057"},
      {"zh", untilTime, "02:10 \u524d\u6ca1\u6709\u753b\u9762"},
      {"hu", [](const A& l) { return l.dayCoachSessionLabel(3); }, "3. szakasz"},
      {"zh", [](const A& l) { return l.dayCoachSessionLabel(3); }, "\u7b2c 3 \u8282"},
      {"de", importAction(4), "4 Videos importieren"},
      {"hu", importAction(4), "4 vide\u00f3 import\u00e1l\u00e1sa"},
      {"ja", importAction(4), "4\u4ef6\u306e\u52d5\u753b\u3092\u30a4\u30f3\u30dd\u30fc\u30c8"},
      {"nl", importAction(4), "4 video's importeren"},
      {"pl", importAction(4), "Importuj wideo: 4"},
      {"ja", [](const A& l) { return l.goProVideoImportSegmentCount(3); },
       "\u52d5\u753b\u30bb\u30b0\u30e1\u30f3\u30c83\u4ef6"},
      {"th", [](const A& l) { return l.goProVideoImportSegmentCount(3); }, "\u0e27\u0e34\u0e14\u0e35\u0e42\u0e2d 3 \u0e0a\u0e48\u0e27\u0e07"},
      {"fr", [](const A& l) { return l.desktopImportFoundCount(1); }, "1 trouv\u00e9"},
      {"fr", [](const A& l) { return l.desktopImportFoundCount(2); }, "2 trouv\u00e9s"},
      {"pl", [](const A& l) { return l.desktopImportFoundCount(3); }, "Znaleziono: 3"},
      {"pl", [](const A& l) { return l.desktopImportShowUnlikelyMatches(3); },
       "Poka\u017c 3 ma\u0142o prawdopodobne dopasowania"},
      {"pl", [](const A& l) { return l.desktopImportShowUnlikelyMatches(5); },
       "Poka\u017c 5 ma\u0142o prawdopodobnych dopasowa\u0144"},
      {"ja", [](const A& l) { return l.desktopImportShowUnlikelyMatches(1); },
       "\u53ef\u80fd\u6027\u306e\u4f4e\u3044\u5019\u88dc\u30921\u4ef6\u8868\u793a"},
      {"ar", [](const A& l) { return l.desktopImportShowUnlikelyMatches(1); },
       "\u0639\u0631\u0636 \u062a\u0637\u0627\u0628\u0642 \u0648\u0627\u062d\u062f \u063a\u064a\u0631 \u0645\u0631\u062c\u062d"},
      {"ja", queued(0), "\u958b\u59cb\u3092\u5f85\u3063\u3066\u3044\u307e\u3059\u3002"},
      {"ja", queued(1), "1\u4ef6\u306e\u8aad\u307f\u8fbc\u307f\u304c\u7d42\u308f\u308b\u306e\u3092\u5f85\u3063\u3066\u3044\u307e\u3059\u3002"},
      {"ar", queued(1), "\u0641\u064a \u0627\u0646\u062a\u0638\u0627\u0631 \u0627\u0646\u062a\u0647\u0627\u0621 \u0627\u0633\u062a\u064a\u0631\u0627\u062f \u0648\u0627\u062d\u062f."},
      {"ar", queued(2), "\u0641\u064a \u0627\u0646\u062a\u0638\u0627\u0631 \u0627\u0646\u062a\u0647\u0627\u0621 \u0627\u0633\u062a\u064a\u0631\u0627\u062f\u064a\u0646."},
      {"ja", batch, "5\u4ef6\u4e2d2\u4ef6\u76ee\u306e\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u30a4\u30f3\u30dd\u30fc\u30c8\u4e2d"},
      {"hu", batch, "A(z) 2/5. menet import\u00e1l\u00e1sa"},
      {"zh", batch, "\u6b63\u5728\u5bfc\u5165\u7b2c 2/5 \u4e2a\u4f1a\u8bdd"},
      {"ja", match, "\u30bb\u30c3\u30b7\u30e7\u30f3 2 \u3068 87% \u4e00\u81f4"},
      {"zh", match, "\u4e0e\u7b2c 2 \u8282\u5339\u914d\u5ea6 87%"},
      {"hu", match, "87% egyez\u00e9s: 2. szakasz"},
      {"es", drive, "La unidad \u00abGOPRO\u00bb no est\u00e1 conectada"},
      {"de", drive, "\u201eGOPRO\u201c ist nicht verbunden"},
      {"ja", drive, "\u300cGOPRO\u300d\u304c\u63a5\u7d9a\u3055\u308c\u3066\u3044\u307e\u305b\u3093"},
      {"th", drive, "\u0e44\u0e21\u0e48\u0e44\u0e14\u0e49\u0e40\u0e0a\u0e37\u0e48\u0e2d\u0e21\u0e15\u0e48\u0e2d \u201cGOPRO\u201d"},
      {"ar", summary(0), "T \u00b7 D \u00b7 0 \u0644\u0641\u0629"},
      {"ar", summary(1), "T \u00b7 D \u00b7 \u0644\u0641\u0629 \u0648\u0627\u062d\u062f\u0629"},
      {"ar", summary(2), "T \u00b7 D \u00b7 \u0644\u0641\u062a\u0627\u0646"},
      {"pl", summary(5), "T \u00b7 D \u00b7 5 okr\u0105\u017ce\u0144"},
      {"ja", summary(7), "T \u00b7 D \u00b7 7 \u5468"},
      {"zh", [](const A& l) { return l.sessionAudioCoverageRange("R"); }, "\u8986\u76d6\u89c6\u9891\u7684 R"},
      {"hu", [](const A& l) { return l.sessionAudioCoverageRange("R"); }, "A vide\u00f3 R r\u00e9sz\u00e9t fedi le"},
      {"ja", [](const A& l) { return l.sessionAudioCoverageRange("R"); }, "\u52d5\u753b\u306e R \u3092\u30ab\u30d0\u30fc"},
      {"pl", [](const A& l) { return l.sessionAudioCoverageSilent("R"); },
       "W filmie brak d\u017awi\u0119ku w R. \u017badne niewyciszone \u017ar\u00f3d\u0142o nie obejmuje tego fragmentu."},
      {"ar", [](const A& l) { return l.sessionAudioSuggestionBody("N"); },
       "\u0643\u0627\u0646 N \u064a\u0633\u062c\u0651\u0644 \u0623\u062b\u0646\u0627\u0621 \u0647\u0630\u0647 \u0627\u0644\u062c\u0644\u0633\u0629. "
       "\u0647\u0644 \u062a\u0631\u064a\u062f \u0625\u0636\u0627\u0641\u062a\u0647 \u0648\u0645\u062d\u0627\u0630\u0627\u062a\u0647 "
       "\u062a\u0644\u0642\u0627\u0626\u064a\u064b\u0627\u061f"},
      {"de", constant(&A::sessionTrackColumn), "Spur"},
      {"ar", days(2), "\u064a\u0648\u0645\u0627\u0646"},
      {"ar", days(5), "5 \u0623\u064a\u0627\u0645"},
      {"pl", days(2), "2 dni"},
      {"pl", days(5), "5 dni"},
      {"ja", [](const A& l) { return l.videoSyncClockAmountHoursMinutes(5, 30); }, "5\u6642\u959330\u5206"},
      {"ja", [](const A& l) { return l.videoSyncClockAmountMinutesSeconds(2, 40); }, "2\u520640\u79d2"},
      {"ja", [](const A& l) { return l.cameraClockNoticeFixApp("DJI Mimo"); },
       "DJI Mimo\u30a2\u30d7\u30ea\u306b\u63a5\u7d9a\u3057\u3066\u6642\u523b\u3092\u5408\u308f\u305b\u308b\u3068\u3001"
       "\u6b21\u304b\u3089\u306e\u52d5\u753b\u306f\u3088\u308a\u901f\u304f\u540c\u671f\u3055\u308c\u307e\u3059\u3002"},
      {"fr", [](const A& l) { return l.cameraClockNoticeFast("3 min"); },
       "L\u2019horloge de cette cam\u00e9ra avan\u00e7ait d\u2019environ 3 min."},
      {"th", [](const A& l) { return l.cameraClockNoticeFast("3 min"); },
       "\u0e19\u0e32\u0e2c\u0e34\u0e01\u0e32\u0e02\u0e2d\u0e07\u0e01\u0e25\u0e49\u0e2d\u0e07\u0e19\u0e35\u0e49\u0e40\u0e23\u0e47\u0e27\u0e44\u0e1b"
       "\u0e1b\u0e23\u0e30\u0e21\u0e32\u0e13 3 min"},
  });
}

TEST(FootageSyncMessageTablesTest, StructureHoldsInEveryLanguage) {
  for (const auto& language : allLanguages()) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);

    // Method log rows open with the method's name; only the run-only tooltip may place it elsewhere.
    for (const std::string& row :
         {l10n->videoSyncMethodAnalysing("M"), l10n->videoSyncMethodNotRun("M"), l10n->videoSyncMethodDetected("M", "+0.500 s"),
          l10n->videoSyncMethodUnavailable("M"), l10n->videoSyncMethodNoAnchor("M"),
          l10n->videoSyncMethodNoSyncedClip("M")}) {
      EXPECT_EQ(row.rfind("M", 0), 0u) << row;
    }

    // The phone clip explanation keeps its three paragraphs, one empty line between each pair.
    const std::string body(l10n->videoSyncPhoneClipSoundWhyNotUsedBody());
    EXPECT_EQ(count(body, "\n\n"), 2u) << body;
    EXPECT_EQ(count(body, "\n"), 4u) << body;
    EXPECT_NE(body.front(), '\n');
    EXPECT_NE(body.back(), '\n');

    // The intro title hints write the 5 as digits, whatever the language's word for seconds.
    EXPECT_NE(l10n->videoExportStartWithIntroTitleDefaultHint(5).find('5'), std::string::npos);
    EXPECT_NE(l10n->videoExportStartWithIntroTitleEachSessionHint(5).find('5'), std::string::npos);

    // No language shows the count of unrecorded channels.
    for (const std::int64_t n : {0, 1, 2, 7}) EXPECT_FALSE(hasDigit(l10n->videoLayoutChannelsNotRecorded(n)));

    // Both numbers of a batch and the delete summary's track and date before its count.
    const std::string batch = l10n->goProVideoImportBatchProgress(2, 5);
    EXPECT_NE(batch.find('2'), std::string::npos) << batch;
    EXPECT_NE(batch.find('5'), std::string::npos) << batch;
    for (const std::int64_t laps : {0, 1, 2, 3, 5, 12, 100}) {
      const std::string summary = l10n->desktopDeleteSessionSummary("Spa", "3 Mar 2026", laps);
      EXPECT_EQ(summary.rfind("Spa \u00b7 3 Mar 2026 \u00b7 ", 0), 0u) << summary;
      EXPECT_EQ(count(summary, " \u00b7 "), 2u) << summary;
    }

    // The one form of the import button names no number.
    EXPECT_FALSE(hasDigit(l10n->goProVideoImportImportAction(1))) << language;

    // Japanese writes clock amounts without blanks; the larger unit comes first everywhere.
    const std::string hm = l10n->videoSyncClockAmountHoursMinutes(5, 30);
    EXPECT_LT(hm.find('5'), hm.find("30")) << hm;
    if (language == "ja") {
      EXPECT_EQ(hm.find(' '), std::string::npos) << hm;
    }

    // Names, ranges and values go in as they are.
    const std::string odd = "{count} %s \"x\"\u200f\u05d0";
    EXPECT_NE(l10n->desktopVideoNamedDriveDisconnected(odd).find(odd), std::string::npos);
    EXPECT_NE(l10n->sessionAudioCoverageSilent(odd).find(odd), std::string::npos);
    EXPECT_NE(l10n->cameraClockNoticeFixApp("Insta360").find("Insta360"), std::string::npos);
    EXPECT_NE(std::string(l10n->desktopVideoStorageManaged()).find("Quorvane"), std::string::npos);
    EXPECT_NE(std::string(l10n->desktopVideoMixedDeleteWarning()).find("Quorvane"), std::string::npos);
  }
}

// The day plan's "Already linked" stands for footage copied into Quorvane as well as for linked footage: no
// language may word it with its term for linked storage (the manage panel's "Linked"), which says the wrong
// thing of a copy.
TEST(FootageSyncMessageTablesTest, FootageAlreadyInPlaceIsNotWordedAsLinkedStorage) {
  for (const auto& language : allLanguages()) {
    if (language == "en") continue;
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    const QString inPlace = QString::fromUtf8(std::string(l10n->goProVideoImportAlreadyLinked())).toCaseFolded();
    const QString linked = QString::fromUtf8(std::string(l10n->desktopVideoLinkedLabel())).toCaseFolded();
    EXPECT_FALSE(inPlace.contains(linked)) << inPlace.toStdString() << " holds " << linked.toStdString();
  }
}

TEST(FootageSyncMessageTablesTest, FrenchAndPortugueseImportButtonShowsNoneForZero) {
  // Their plural rules put 0 in the one category, whose text names no number: the button would
  // read "import the video" with nothing to import. Zero has its own form there.
  EXPECT_EQ(catalogue("fr")->goProVideoImportImportAction(0), "Importer 0 vid\u00e9o");
  EXPECT_EQ(catalogue("pt")->goProVideoImportImportAction(0), "Importar 0 v\u00eddeos");
  EXPECT_EQ(catalogue("fr")->goProVideoImportImportAction(1), "Importer la vid\u00e9o");
}

TEST(FootageSyncMessageTablesTest, PluralKeysGiveTheDesignedCategories) {
  using Shape = PluralCategories;
  const std::set<std::string> other = {"other"};
  const Shape asianOther = {{"id", other}, {"ja", other}, {"th", other}, {"zh", other}};
  Shape importAction;  // every language one and other; French and Portuguese add zero (see above)
  importAction["fr"] = {"zero", "one", "other"};
  importAction["pt"] = {"zero", "one", "other"};
  const Shape foundCount = {{"en", other}, {"de", other}, {"es", other}, {"hu", other}, {"id", other},
                            {"ja", other}, {"nl", other}, {"pl", other}, {"th", other}, {"zh", other}};
  Shape unlikely = {{"pl", {"one", "few", "many", "other"}}, {"hu", other}, {"id", other},
                    {"ja", other}, {"th", other}, {"zh", other}};
  Shape queued = {{"ar", {"zero", "one", "two", "few", "many", "other"}},
                  {"pl", {"zero", "one", "few", "many", "other"}},
                  {"id", {"zero", "other"}}, {"ja", {"zero", "other"}}, {"th", {"zero", "other"}},
                  {"zh", {"zero", "other"}}};
  for (const char* l : {"de", "en", "es", "fr", "hu", "it", "nl", "pt"}) queued[l] = {"zero", "one", "other"};
  Shape summary = asianOther;
  summary["ar"] = {"zero", "one", "two", "few", "many", "other"};
  summary["pl"] = {"one", "few", "many", "other"};
  Shape days = asianOther;
  days["ar"] = {"one", "two", "few", "many", "other"};
  days["pl"] = {"one", "few", "many", "other"};
  const std::vector<std::pair<std::string, PluralCategories>> shapes = {
      {"goProVideoImportSegmentCount", {}},   {"goProVideoImportImportAction", importAction},
      {"videoLayoutChannelsNotRecorded", asianOther}, {"desktopImportFoundCount", foundCount},
      {"desktopImportShowUnlikelyMatches", unlikely}, {"desktopImportQueued", queued},
      {"desktopDeleteSessionSummary", summary}, {"videoSyncClockAmountDays", days},
  };
  expectPluralShapes(shapes);
}

}  // namespace
}  // namespace quorvane::l10n
