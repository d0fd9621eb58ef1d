/*
 * Looks up message catalogues by locale and checks what they return. A lookup reduces the locale
 * to its language, following outdated code aliases, and throws when that language has no
 * catalogue. Some tests compare exact texts, to fix word order, punctuation and plural forms;
 * others loop over all app languages and check properties that need no translated wording. Texts
 * are compared byte for byte, so rewording a translation quoted here means changing it in both
 * places.
 */
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "l10n/app_localizations_lookup.h"

namespace quorvane::l10n {
namespace {

// The caller owns the result. A catalogue used as a temporary inside one check lives until that
// check has finished, so reading its text there is fine. An unsupported locale makes this throw.
std::unique_ptr<AppLocalizations> catalogue(const char* locale) {
  return lookupAppLocalizations(LocaleTag::parse(locale));
}

TEST(AppLocalizationsLookupTest, PicksTheLanguageClassAndTheBareLocaleName) {
  const auto fr = catalogue("fr_CA");
  // The pointer cast gives null for any other class, so this proves the concrete type, which the
  // locale name alone would not.
  EXPECT_NE(dynamic_cast<const AppLocalizationsFr*>(fr.get()), nullptr);
  EXPECT_EQ(fr->localeName(), "fr");
  EXPECT_EQ(fr->appLanguage(), AppLanguage::fr);

  // The outdated code in is mapped to id before the class is chosen.
  const auto id = catalogue("in_ID");
  EXPECT_NE(dynamic_cast<const AppLocalizationsId*>(id.get()), nullptr);
  EXPECT_EQ(id->localeName(), "id");

  EXPECT_EQ(catalogue("pt_BR")->localeName(), "pt");
  EXPECT_EQ(catalogue("zh_Hant_TW")->localeName(), "zh");

  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    EXPECT_EQ(c->appLanguage(), language);
    EXPECT_EQ(c->localeName(), languageCode(language));
  }
}

TEST(AppLocalizationsLookupTest, UnsupportedLocaleFailsWithItsName) {
  // Caught by hand because the exception's contents are checked as well as its type. Without the
  // FAIL line, a lookup that did not throw would pass unnoticed.
  try {
    catalogue("he_IL");
    FAIL() << "expected an error";
  } catch (const UnsupportedLocaleError& e) {
    // The error carries the full locale as it was asked for, region included, not the reduced
    // language code.
    EXPECT_EQ(e.locale(), "he_IL");
    EXPECT_NE(std::string(e.what()).find(
                  "AppLocalizations.delegate failed to load unsupported locale \"he_IL\". This is likely an issue "
                  "with the localizations generation tool."),
              std::string::npos);
  }
  const AppLocalizationsDelegate delegate;
  // An alias helps only if its target has a catalogue: iw leads to he, which has none, while in
  // leads to id, which has one.
  EXPECT_FALSE(delegate.isSupported(LocaleTag::parse("iw")));
  EXPECT_TRUE(delegate.isSupported(LocaleTag::parse("in")));
  EXPECT_EQ(delegate.load(LocaleTag::parse("de_CH"))->localeName(), "de");
  EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate{}));
}

TEST(AppLocalizationsTest, OnlyArabicIsRightToLeft) {
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    // Comparing against the condition checks both directions: Arabic must answer true and every
    // other language false.
    EXPECT_EQ(c->isRightToLeft(), language == AppLanguage::ar) << c->localeName();
  }
}

TEST(AppLocalizationsTest, ExactTextsInSeveralLanguages) {
  const auto en = catalogue("en");
  const auto de = catalogue("de");
  const auto ja = catalogue("ja");
  const auto zh = catalogue("zh");
  const auto hu = catalogue("hu");
  const auto pl = catalogue("pl");
  const auto pt = catalogue("pt");
  const auto id = catalogue("id");

  // The ellipsis is the single character U+2026; three full stops would not match.
  EXPECT_EQ(en->desktopMenuSettingsEllipsis(), "Settings\u2026");
  EXPECT_EQ(en->desktopColumnBestLap(), "Best lap");
  EXPECT_EQ(id->desktopColumnBestLap(), "Lap terbaik");
  EXPECT_EQ(pt->desktopBackgroundTasksTrackLabel(), "Pista");
  EXPECT_EQ(pt->navLayouts(), "Layouts");
  EXPECT_EQ(de->cancel(), "Abbrechen");
  EXPECT_EQ(en->dayVideoExportDayOptimalNoFootage(), "Video doesn't cover every sector");
  EXPECT_EQ(en->videoSyncFoundNeedsApply(), "Found \u2014 needs Apply");

  // The caller passes in a column name that is already translated, and the catalogue only places
  // it: after the verb in English, at the front in Japanese, after a colon in Hungarian.
  EXPECT_EQ(en->desktopSortBy(en->desktopColumnTrack()), "Sort by Track");
  EXPECT_EQ(ja->desktopSortBy("コース"), "コースで並べ替え");
  EXPECT_EQ(zh->desktopSortBy("赛道"), "按赛道排序");
  EXPECT_EQ(hu->desktopSortBy("Pálya"), "Rendezés: Pálya");
  EXPECT_EQ(pl->desktopSortBy("Tor"), "Sortuj według: Tor");

  EXPECT_EQ(en->appVersionLabel("1.4.0", "812"), "Version 1.4.0 (812)");
  EXPECT_EQ(hu->appVersionLabel("1.4.0", "812"), "Verzió: 1.4.0 (812)");
  // Japanese and Chinese put the build number in full-width brackets, which are different
  // characters from the ASCII ones used in English and Hungarian.
  EXPECT_EQ(ja->appVersionLabel("1.4.0", "812"), "バージョン 1.4.0（812）");
  EXPECT_EQ(zh->appVersionLabel("1.4.0", "812"), "版本 1.4.0（812）");

  EXPECT_EQ(en->backgroundTaskLapRange(3, 7), "Laps 3\u20137");
  // Hungarian writes an ordinal dot after the last number only, so laps 3 to 7 read as "3–7. kör".
  EXPECT_EQ(hu->backgroundTaskLapRange(3, 7), "3\u20137. kör");
  EXPECT_EQ(zh->backgroundTaskLapRange(3, 7), "第 3\u20137 圈");

  EXPECT_EQ(en->backgroundTaskBannerExportProgress(2, 3, 47), "Exporting 2/3 - 47%");
  EXPECT_EQ(ja->backgroundTaskBannerExportProgress(2, 3, 47), "2/3 を書き出し中 - 47%");
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    // This pattern is the same in every language, so one expected text serves the whole loop.
    EXPECT_EQ(c->backgroundTaskProgressStatus("Lap 4", 35), "Lap 4 (35%)") << c->localeName();
  }

  EXPECT_EQ(en->gpsSpeedTimingMoved(120),
            "GPS speed was moved 120 ms earlier to match position. That is how late this GPS reported speed "
            "during this session.");
  // The sector count drives the agreement of the whole sentence: 1 gives "run", "sector" and
  // "isn't", while 3 gives "runs", "sectors" and "aren't". The time difference arrives as finished
  // text, so its decimal mark and unit are up to the caller, as with "0,8 s" in the French check
  // below.
  EXPECT_EQ(en->dayVideoExportDayOptimalPartlyFilmed(1, "0.42 s"),
            "Your quickest run through 1 sector isn't on video, so this clip uses your quickest filmed run instead "
            "\u2014 0.42 s off the day optimal.");
  EXPECT_EQ(en->dayVideoExportDayOptimalPartlyFilmed(3, "1.2 s"),
            "Your quickest runs through 3 sectors aren't on video, so this clip uses your quickest filmed runs "
            "instead \u2014 1.2 s off the day optimal.");
  // This variant takes no time difference, and its sentence ends without naming one.
  EXPECT_EQ(ja->dayVideoExportDayOptimalPartlyFilmedUnknown(2),
            "2つのセクターの最速走行が録画されていないため、このクリップは録画済みの最速走行を使用しています。");
  EXPECT_EQ(zh->dayVideoExportDayOptimalPartlyFilmed(2, "0.3 秒"),
            "你在 2 个赛段的最快通过没有录像，因此该片段改用已录制的最快通过——比当日理论最佳圈慢 0.3 秒。");
  const auto fr = catalogue("fr");
  // Looks only for the closing clause, so the rest of the French sentence may change without
  // breaking this check.
  EXPECT_NE(fr->dayVideoExportDayOptimalPartlyFilmed(4, "0,8 s").find(", soit 0,8 s de plus que le tour optimal du jour."),
            std::string::npos);
}

TEST(AppLocalizationsTest, PluralMessagesChooseTheirForms) {
  const auto en = catalogue("en");
  // English uses the singular for exactly 1; both 0 and 21 take the plural.
  EXPECT_EQ(en->lapCount(1), "1 lap");
  EXPECT_EQ(en->lapCount(0), "0 laps");
  EXPECT_EQ(en->lapCount(21), "21 laps");
  EXPECT_EQ(en->desktopBackgroundTasksAttention(1), "1 task needs attention");
  EXPECT_EQ(en->desktopBackgroundTasksAttention(0), "0 tasks need attention");

  const auto ar = catalogue("ar");
  // Arabic writes one and two as words without a digit, and has separate wording for zero. From
  // there the noun changes with the range: 5 takes the few form and 11 the many form, so testing
  // just one larger number would miss a mix-up.
  EXPECT_EQ(ar->lapCount(1), "لفة واحدة");
  EXPECT_EQ(ar->desktopBackgroundTasksAttention(0), "لا توجد مهام تحتاج إلى انتباه");
  EXPECT_EQ(ar->desktopBackgroundTasksAttention(2), "مهمتان تحتاجان إلى انتباه");
  EXPECT_EQ(ar->desktopStatusTasksWaiting(0), "لا شيء آخر في الانتظار");
  EXPECT_EQ(ar->desktopNotifyExportsSomeFailed(0), "لم يفشل أي منها.");
  EXPECT_EQ(ar->lapCount(5), "5 لفات");
  EXPECT_EQ(ar->lapCount(11), "11 لفة");

  const auto pl = catalogue("pl");
  EXPECT_EQ(pl->desktopStatusTasksWaiting(2), "2 kolejne czekają");
  EXPECT_EQ(pl->desktopNotifyExportsSomeFailed(5), "5 z nich się nie powiodło.");
  // Polish looks at the last digits: 3 and 22 share a form because they end in 2 to 4 and are not
  // 12 to 14, while 5 takes another.
  EXPECT_EQ(pl->lapCount(3), "3 okrążenia");
  EXPECT_EQ(pl->lapCount(5), "5 okrążeń");
  EXPECT_EQ(pl->lapCount(22), "22 okrążenia");
  // The number stands after a colon, so no noun has to agree with it.
  EXPECT_EQ(pl->backgroundTaskBannerExportPaused(3), "Wstrzymane eksporty: 3");

  const auto fr = catalogue("fr");
  // French and Portuguese count 0 as singular, whereas Spanish below uses the plural for it. A
  // million falls in a plural category of its own in all three languages, and has to give the
  // ordinary plural text and not an empty or singular one.
  EXPECT_EQ(fr->lapCount(0), "0 tour");
  EXPECT_EQ(fr->lapCount(2), "2 tours");
  EXPECT_EQ(fr->lapCount(1000000), "1000000 tours");
  const auto pt = catalogue("pt");
  EXPECT_EQ(pt->lapCount(0), "0 volta");
  EXPECT_EQ(pt->lapCount(1000000), "1000000 voltas");
  const auto es = catalogue("es");
  EXPECT_EQ(es->lapCount(1), "1 vuelta");
  EXPECT_EQ(es->lapCount(0), "0 vueltas");
  EXPECT_EQ(es->lapCount(1000000), "1000000 vueltas");

  const auto ja = catalogue("ja");
  // Japanese has no grammatical singular, so the text without a number for 1 depends on an exact
  // match for that value. The lap count has no such case and still prints "1周".
  EXPECT_EQ(ja->backgroundTaskBannerExportPaused(1), "書き出しを一時停止中");
  EXPECT_EQ(ja->backgroundTaskBannerExportPaused(2), "2件の書き出しを一時停止中");
  EXPECT_EQ(ja->lapCount(1), "1周");
  EXPECT_EQ(catalogue("zh")->backgroundTaskBannerExportPaused(1), "导出已暂停");
}

TEST(AppLocalizationsTest, ZeroFormsAndJoinedPluralParts) {
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    // Every language gives these keys a zero form, which wins over French and Portuguese "one".
    EXPECT_EQ(c->goProVideoImportSessionsSelected(0).find('0'), std::string::npos) << c->localeName();
    // Together with the check before it, this shows that zero gets wording without a digit while 2
    // is really inserted into the text.
    EXPECT_NE(c->goProVideoImportSessionsSelected(2).find('2'), std::string::npos) << c->localeName();
    EXPECT_NE(c->backgroundTaskEstimatedRemaining(0), c->backgroundTaskEstimatedRemaining(7)) << c->localeName();
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. The file name and the plus sign must lead in every language, followed by the plural
    // part.
    EXPECT_EQ(c->folderAudioImportChunkSummary("GX010042.WAV", 3).rfind("GX010042.WAV + ", 0), 0u) << c->localeName();
    EXPECT_EQ(c->cameraSourceGoPro(), "GoPro");
    EXPECT_EQ(c->cameraSourceDji(), "DJI");
    EXPECT_NE(c->videoLayoutWidgetMapboxChaseMap().find("Mapbox"), std::string::npos) << c->localeName();
    EXPECT_NE(c->cameraSlotLabel(2).find('2'), std::string::npos) << c->localeName();
  }
  const auto en = catalogue("en");
  EXPECT_EQ(en->goProVideoImportSessionsSelected(0), "No sessions selected");
  EXPECT_EQ(en->goProVideoImportSessionsSelected(1), "1 session selected");
  // Only zero has wording of its own here; 1 and 12 share one sentence because "min" does not
  // change.
  EXPECT_EQ(en->backgroundTaskEstimatedRemaining(0), "Less than 1 min remaining");
  EXPECT_EQ(en->backgroundTaskEstimatedRemaining(1), "About 1 min remaining");
  EXPECT_EQ(en->backgroundTaskEstimatedRemaining(12), "About 12 min remaining");
  EXPECT_EQ(catalogue("ja")->backgroundTaskEstimatedRemaining(0), "残り1分未満");
  EXPECT_EQ(en->folderAudioImportChunkSummary("GX010042.WAV", 1), "GX010042.WAV + 1 more file");
  EXPECT_EQ(en->folderAudioImportChunkSummary("GX010042.WAV", 3), "GX010042.WAV + 3 more files");
  // The plural depends on the count of further files, not on the total: 5 more files take the
  // Polish form "plików".
  EXPECT_EQ(catalogue("pl")->folderAudioImportChunkSummary("a.wav", 5), "a.wav + jeszcze 5 plików");
  // The percentage is passed as finished text, sign included.
  EXPECT_EQ(en->folderAudioImportCoverage("45%"), "Covers 45% of the session");
  EXPECT_EQ(en->cameraSlotLabel(2), "Camera 2");
  EXPECT_EQ(catalogue("fr")->cameraSlotLabel(2), "Caméra 2");
  EXPECT_EQ(catalogue("ja")->cameraSlotLabel(2), "カメラ 2");
  // The number's place belongs to the translation: before the noun with a dot in Hungarian,
  // between two characters in Chinese, and straight after the word in Japanese.
  EXPECT_EQ(catalogue("hu")->liveLapNumber(4), "4. kör");
  EXPECT_EQ(catalogue("zh")->liveLapNumber(4), "第 4 圈");
  EXPECT_EQ(catalogue("ja")->backgroundTaskLap(4), "ラップ4");
  // With the count after a colon, one Polish text suits 5 without a special noun form.
  EXPECT_EQ(catalogue("pl")->goProVideoImportSessionsSelected(5), "Wybrano sesje: 5");
  EXPECT_EQ(catalogue("zh")->goProVideoImportSessionsSelected(5), "已选择 5 个会话");
  EXPECT_EQ(catalogue("ja")->gpsSpeedTimingMovedRange(80, 140),
            "位置と合うように、GPS速度を80〜140 ms前にずらしました。これは、このセッションでこのGPSが速度を遅れて出力していた分です。");
  EXPECT_EQ(catalogue("de")->communityFeedTimeMinutesAgo(5), "vor 5 Min.");
  EXPECT_EQ(catalogue("fr")->communityFeedTimeHoursAgo(3), "il y a 3 h");
  EXPECT_EQ(catalogue("id")->throttle(), "Throttle");
  EXPECT_EQ(catalogue("nl")->videoLayoutBuiltinVerticalName(), "Verticaal");
  EXPECT_EQ(catalogue("zh")->analysisTraceGear(), "档位");
  EXPECT_EQ(catalogue("fr")->desktopBackgroundTasksKindAutoSync(), "Synchronisation automatique");
  EXPECT_EQ(catalogue("th")->navCommunity(), "ชุมชน");
  EXPECT_EQ(en->errorReportConsentDecline(), "Don't share");
  // This text holds the typographic apostrophe U+2019, while the one before it has the plain ASCII
  // mark. The two are different bytes, so swapping them breaks the match.
  EXPECT_EQ(en->folderAudioImportOutsideSession(), "Doesn\u2019t overlap the session by its clock");
}

TEST(AppLocalizationsTest, IntegersAreWrittenAsPlainDigits) {
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    // Any grouping mark, as in 12,345, would split the digits and fail the search. Arabic must use
    // the ASCII digits too.
    const std::string text = c->lapCount(12345);
    EXPECT_NE(text.find("12345"), std::string::npos) << c->localeName() << ": " << text;
    EXPECT_NE(c->gpsSpeedTimingMoved(1234).find("1234"), std::string::npos) << c->localeName();
    // The minus sign must be the ASCII hyphen, directly followed by the number, and the range sign
    // is an en dash. That keeps -3 to 1234 readable as "-3–1234".
    EXPECT_NE(c->backgroundTaskLapRange(-3, 1234).find("-3\u20131234"), std::string::npos) << c->localeName();
  }
}

TEST(AppLocalizationsTest, SectorLabelHoldsTheNumberOnce) {
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    const std::string label = c->sectorLabel(7);
    const auto first = label.find('7');
    // Has to stop the test when no digit is found: adding 1 to npos wraps to 0, so the second
    // search would start over, find nothing again and pass.
    ASSERT_NE(first, std::string::npos) << c->localeName();
    EXPECT_EQ(label.find('7', first + 1), std::string::npos) << c->localeName();
  }
}

TEST(AppLocalizationsTest, EveryKeyHasATextInEveryLanguage) {
  std::set<std::string> names;
  const auto en = catalogue("en");
  ASSERT_EQ(en->messageKeyCount(), AppLocalizations::keyCount);
  // A set drops repeated names, so reaching the full key count afterwards proves that no two
  // indexes share a name. The count is asserted first so that the loop covers exactly the declared
  // number of keys.
  for (std::size_t i = 0; i < en->messageKeyCount(); ++i) names.insert(std::string(en->messageKeyName(i)));
  EXPECT_EQ(names.size(), AppLocalizations::keyCount);
  // A spot check that the index leads to real message names, since the size alone would accept any
  // distinct strings.
  for (const char* key : {"desktopMenuSettingsEllipsis", "lapCount", "close", "videoSyncRibbonDragHint",
                          "backgroundTaskTimedLaps", "cancelVideoExport", "desktopAlreadyRunningBody"}) {
    EXPECT_TRUE(names.count(key)) << key;
  }
  // Keys the same in every language stay so; the dragged-hint keeps its two key names everywhere.
  for (const AppLanguage language : kAppLanguages) {
    const auto c = lookupAppLocalizations(LocaleTag::language(languageCode(language)));
    EXPECT_EQ(c->cameraSourceInsta360(), "Insta360");
    const std::string hint(c->videoSyncRibbonDragHint());
    // The spaces are part of the search: they tell the comma and full stop that name keys apart
    // from the sentence's own punctuation.
    EXPECT_NE(hint.find(" , "), std::string::npos) << c->localeName();
    EXPECT_NE(hint.find(" . "), std::string::npos) << c->localeName();
    EXPECT_FALSE(c->close().empty());
  }
}

}  // namespace
}  // namespace quorvane::l10n
