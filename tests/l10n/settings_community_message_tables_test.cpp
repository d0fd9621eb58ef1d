// Background task centre, quitting, notifications, settings, agent access, community, bug
// report and sign-in texts, checked against their designed wording.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using namespace table_checks;

// Splits at line feeds and keeps empty pieces, so blank lines hold their index: "a\n\nb" gives
// "a", "" and "b". An empty text gives one empty line, and a text that ends in a line feed gives
// an empty last line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    // Without a further line feed the piece runs to the end of the text. The push comes before the
    // return below, so the last line is kept too.
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    // Steps past the line feed. If that was the last character, start now equals the length, which
    // substr accepts and answers with an empty string.
    start = end + 1;
  }
}

// Knows the ASCII digits, which are the ones the counts in these texts are written with.
bool hasDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// Pins the English wording with the same kind of rows as the session texts: locale, callable,
// expected text.
TEST(SettingsCommunityMessageTablesTest, EnglishTextsAsDesigned) {
  using A = AppLocalizations;
  // The noun in the day import follows the total and not the finished count, hence "0 of 1
  // session" but "3 of 5 sessions". One running export is "A video export" with no digit, and its
  // verbs and pronoun change with it, while one waiting import keeps its number: "1 more". The
  // level name in "Default: Debug" is fetched from the same catalogue, so the two texts are
  // checked together.
  expectQuoted({
      // Background task centre.
      {"en", constant(&A::desktopBackgroundTasksEmptyHint),
       "Video exports and imports you start appear here while they run, and stay in the history for 30 days."},
      {"en", constant(&A::desktopVideoExportStorageFull),
       "There isn\u2019t enough free space on this computer to finish the export. Free up space and try again."},
      {"en", constant(&A::videoExportGeneratingMapStatus), "Generating map overlay\u2026"},
      {"en", [](const A& l) { return l.videoExportChunkProgress(2, 5); }, "Part 2 of 5"},
      {"en", [](const A& l) { return l.desktopBackgroundTasksSessionCount(2); }, "2 sessions"},
      {"en", [](const A& l) { return l.desktopBackgroundTasksDayImported(0, 1); }, "0 of 1 session imported"},
      {"en", [](const A& l) { return l.desktopBackgroundTasksDayImported(3, 5); }, "3 of 5 sessions imported"},
      // Quitting and notifications.
      {"en", constant(&A::desktopQuitTitle), "Quit Quorvane?"},
      {"en", [](const A& l) { return l.desktopQuitImportsWaiting(1); },
       "1 more video import is waiting and won\u2019t start."},
      {"en", [](const A& l) { return l.desktopQuitExports(1); },
       "A video export is running or waiting. It carries on from where it stopped the next time you open Quorvane."},
      {"en", [](const A& l) { return l.desktopQuitExports(3); },
       "3 video exports are running or waiting. They carry on from where they stopped the next time you open "
       "Quorvane."},
      {"en", [](const A& l) { return l.desktopQuitSyncs(1); },
       "An automatic sync is still running. It stops now; you can sync the session yourself later."},
      {"en", [](const A& l) { return l.desktopNotifyExportsDone(2); }, "2 video exports finished"},
      {"en", [](const A& l) { return l.desktopNotifyImportsDone(4); }, "4 video imports finished"},
      // Settings and the diagnostic log.
      {"en", [](const A& l) { return l.diagnosticLogVerbosityDefault(l.diagnosticLogLevelDebug()); },
       "Default: Debug"},
      {"en", [](const A& l) { return l.diagnosticLogVerbosityResetsAt("Debug", "2026-12-16 14:05"); },
       "Resets to Debug at 2026-12-16 14:05"},
      {"en", constant(&A::languagePreferenceSaveFailed),
       "Quorvane couldn\u2019t save this language. Your previous language is unchanged."},
      // Agent access.
      {"en", constant(&A::agentAccessConnectDescription),
       "Paste this prompt into an AI agent on this computer, such as Claude Code, Codex or Cursor, and it sets "
       "itself up. Keep Quorvane open while it reads your sessions. An agent in a web browser can\u2019t connect. "
       "The prompt includes your access key, so keep it private."},
      // Community.
      {"en", [](const A& l) { return l.communityLeaderboardGpsBasicTooltip(5); },
       "Recorded with low-rate GPS (under 5 Hz). Lap times may be less precise."},
      {"en", [](const A& l) { return l.communityLeaderboardGpsHighTooltip(5); },
       "Recorded with a high-rate GPS device (5 Hz or faster)."},
      {"en", constant(&A::communityUsernameInvalid), "Use 3\u201320 letters, numbers or underscores"},
      {"en", constant(&A::communityRetry), "Retry"},
      {"en", constant(&A::communityFeedRetryButton), "Retry"},
      {"en", constant(&A::communityProfileLoadFailedBody),
       "Check your connection and try again. Your profile is safe \u2014 this is just a problem reading it."},
      {"en", [](const A& l) { return l.leaderboardFriendAccepted("Ana"); }, "You and Ana are now friends"},
      // Error reports and bug reports.
      {"en", constant(&A::errorReportConsentSaveFailed),
       "Couldn't save this choice, so it lasts only until you quit Quorvane."},
      {"en", [](const A& l) { return l.bugReportSubmittedBody("r-42"); }, "Report ID: r-42"},
      // Sign-in.
      {"en", constant(&A::desktopLinkStarting), "Getting a code\u2026"},
      {"en", constant(&A::desktopLinkInstructions),
       "On your phone, open Quorvane and go to Settings, then Account, then Link a desktop app. Scan this code, "
       "or type it in."},
  });
}

// Covers texts in which the inserted values change places or the punctuation around them differs
// from English.
TEST(SettingsCommunityMessageTablesTest, RowsBuiltDifferentlyInOtherLanguages) {
  using A = AppLocalizations;
  const auto dayImported = [](const A& l) { return l.desktopBackgroundTasksDayImported(3, 5); };
  // Single letters make the order easy to see: the level is passed first and the time second, but
  // German, Japanese, Dutch and Chinese all put T before D.
  const auto resetsAt = [](const A& l) { return l.diagnosticLogVerbosityResetsAt("D", "T"); };
  // Japanese adds an honorific straight after the name, and Italian puts "tu" before it where
  // Spanish puts the name first.
  const auto accepted = [](const A& l) { return l.leaderboardFriendAccepted("Ana"); };
  // The colon is the point here: full width with no space after it in Chinese, and with a space on
  // both sides in French.
  const auto reportId = [](const A& l) { return l.bugReportSubmittedBody("r-42"); };
  // Polish uses "sesji" for a total of 5 and of 1 alike, because the noun follows "z"; the two
  // rows guard against giving it the count form "sesje" or "sesja".
  expectQuoted({
      {"ja", dayImported, "5\u30bb\u30c3\u30b7\u30e7\u30f3\u4e2d3\u30bb\u30c3\u30b7\u30e7\u30f3\u3092\u8aad\u307f\u8fbc"
                          "\u307f\u307e\u3057\u305f"},
      {"zh", dayImported, "\u5df2\u5bfc\u5165 5 \u4e2a\u4f1a\u8bdd\u4e2d\u7684 3 \u4e2a"},
      {"pl", dayImported, "Zaimportowano 3 z 5 sesji"},
      {"pl", [](const A& l) { return l.desktopBackgroundTasksDayImported(0, 1); }, "Zaimportowano 0 z 1 sesji"},
      {"de", resetsAt, "Wird um T auf D zur\u00fcckgesetzt"},
      {"ja", resetsAt, "T \u306b D \u306b\u623b\u308a\u307e\u3059"},
      {"nl", resetsAt, "Wordt om T teruggezet naar D"},
      {"zh", resetsAt, "\u5c06\u5728 T \u91cd\u7f6e\u4e3a D"},
      {"de", [](const A& l) { return l.diagnosticLogVerbosityDefault(l.diagnosticLogLevelDebug()); },
       "Standard: Debug"},
      {"es", accepted, "Ana y t\u00fa ya sois amigos"},
      {"ja", accepted, "Ana\u3055\u3093\u3068\u30d5\u30ec\u30f3\u30c9\u306b\u306a\u308a\u307e\u3057\u305f"},
      {"it", accepted, "Ora tu e Ana siete amici"},
      {"zh", reportId, "\u62a5\u544aID\uff1ar-42"},
      {"fr", reportId, "ID du rapport : r-42"},
  });
}

// Lists the texts that are equal to the English on purpose, so that one of them is not taken for a
// forgotten translation and changed. It works one way: a language that is not listed is not
// required to differ.
TEST(SettingsCommunityMessageTablesTest, TextsMeantToMatchTheEnglish) {
  struct Same {
    Text text;
    // The languages whose text must equal the English one exactly, capitals included.
    std::set<std::string> languages;
  };
  using A = AppLocalizations;
  const std::vector<Same> cases = {
      {constant(&A::settingsSectionUpdates), {"de", "nl"}},
      {constant(&A::settingsSectionDiagnostics), {"fr"}},
      {constant(&A::display), {"it"}},
      {constant(&A::diagnosticLogLive), {"de", "it", "nl"}},
      {constant(&A::diagnosticLogLevelInfo), {"de", "es", "fr", "hu", "id", "it", "nl", "pl", "pt"}},
      {constant(&A::diagnosticLogLevelDebug), {"de", "id", "it", "nl", "pl"}},
      {constant(&A::diagnosticLogLevelTrace), {"de", "fr", "nl"}},
      {constant(&A::communityLeaderboardsTab), {"nl"}},
      {constant(&A::communityLeaderboardScopeGlobal), {"de", "es", "fr", "id", "pt"}},
      {constant(&A::bugReportDetails), {"de", "nl"}},
  };
  const auto en = catalogue("en");
  // Runs by index because a callable cannot be printed in a useful way; the number in the failure
  // message is the row's position, counted from 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& language : cases[i].languages) {
      EXPECT_EQ(cases[i].text(*catalogue(language)), cases[i].text(*en)) << "case " << i << " " << language;
    }
  }
}

// The prompt is read by a program as well as a person, so its connection lines must have the same
// shape in every language while the prose around them is translated.
TEST(SettingsCommunityMessageTablesTest, AgentPromptKeepsItsConnectionLinesInEveryLanguage) {
  const std::string address = "http://127.0.0.1:47831/mcp";
  // A quote and a line feed inside the key show whether a value is escaped, trimmed or cut on its
  // way into the prompt.
  const std::string key = "k3y\"with\nnewline";
  const std::string command =
      "claude mcp add --transport http --scope user quorvane " + address + " --header \"Authorization: Bearer " +
      key + "\"";
  for (const auto& language : allLanguages()) {
    SCOPED_TRACE(language);
    // French puts a space before the colon, so the label reads "URL : A" there and "URL: A"
    // elsewhere, Japanese and Chinese included.
    const std::string colon = language == "fr" ? " : " : ": ";
    const std::string prompt = catalogue(language)->agentAccessConnectPrompt(address, key, command);
    // Values go in unchanged, line feeds included, so split a prompt made with plain ones.
    const auto plain = lines(catalogue(language)->agentAccessConnectPrompt("A", "K", "C"));
    // An ASSERT, since the checks below index up to 16 and would read past the end of a shorter
    // list. The lines at 0, 7, 9, 12 and 14 are not looked at and may be worded freely.
    ASSERT_EQ(plain.size(), 17u);
    EXPECT_EQ(plain[1], "");
    EXPECT_NE(plain[2].find("quorvane"), std::string::npos) << plain[2];
    EXPECT_EQ(plain[3], "URL" + colon + "A");
    EXPECT_EQ(plain[4], "Transport" + colon + "Streamable HTTP");
    // Just the colon after the label follows the language. The one inside "Authorization: Bearer"
    // is part of the HTTP header and stays the same in French.
    EXPECT_EQ(plain[5], "Header" + colon + "Authorization: Bearer K");
    // The command has a line to itself, with nothing before or after it, so it can be copied
    // whole.
    EXPECT_EQ(plain[10], "C");
    for (const std::size_t empty : {6u, 8u, 11u, 13u, 15u}) EXPECT_EQ(plain[empty], "") << empty;
    // Together with the fixed count of 17, this means the text ends in a real sentence and not in
    // a line feed.
    EXPECT_NE(plain[16], "");
    EXPECT_NE(prompt.back(), '\n');
    // The line feed after the key ties this match to the header line. In the command the key is
    // followed by a closing quote, so that copy cannot satisfy the check.
    EXPECT_NE(prompt.find("Authorization: Bearer " + key + "\n"), std::string::npos);
    EXPECT_NE(prompt.find("\n" + command + "\n"), std::string::npos);
  }
  EXPECT_TRUE(catalogue("en")->agentAccessConnectPrompt("A", "K", "C").ends_with("committed or shared."));
}

// Asks every catalogue for the numbers, names and marks that must survive translation, without
// fixing the sentence around them.
TEST(SettingsCommunityMessageTablesTest, CountsAndPlacedValuesInEveryLanguage) {
  for (const auto& language : allLanguages()) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    // The threshold reads "5 Hz" everywhere.
    EXPECT_NE(l10n->communityLeaderboardGpsBasicTooltip(5).find("5 Hz"), std::string::npos);
    EXPECT_NE(l10n->communityLeaderboardGpsHighTooltip(5).find("5 Hz"), std::string::npos);
    // The range is written with an en dash; a hyphen in a translation would fail here.
    EXPECT_NE(std::string(l10n->communityUsernameInvalid()).find("3\u201320"), std::string::npos);

    // Both counts of a day import show up, whatever their order.
    const std::string dayImported = l10n->desktopBackgroundTasksDayImported(3, 5);
    EXPECT_NE(dayImported.find('3'), std::string::npos) << dayImported;
    EXPECT_NE(dayImported.find('5'), std::string::npos) << dayImported;
    // A count of nothing must still appear as the digit 0 and not as a word such as "none".
    EXPECT_NE(l10n->desktopBackgroundTasksDayImported(0, 1).find('0'), std::string::npos);

    // The single export or sync is spoken of without a number.
    EXPECT_FALSE(hasDigit(l10n->desktopQuitExports(1)) && language != "id" && language != "ja" &&
                 language != "th" && language != "zh")
        << l10n->desktopQuitExports(1);
    // Indonesian, Japanese, Thai and Chinese are let off because they have one plural form, which
    // must serve 1 and 20 alike and so carries the number. The other languages have a form of
    // their own for 1. A new language with a single form has to be added to both conditions.
    EXPECT_FALSE(hasDigit(l10n->desktopQuitSyncs(1)) && language != "id" && language != "ja" &&
                 language != "th" && language != "zh")
        << l10n->desktopQuitSyncs(1);

    // Names and identifiers are inserted as they are.
    const std::string name = "O'Brien \"Ace\" {name}";
    // The braces in the name must not be taken for a placeholder, nor the quotes be escaped.
    EXPECT_NE(l10n->leaderboardFriendAccepted(name).find(name), std::string::npos);
    EXPECT_NE(l10n->bugReportSubmittedBody("%1 {reportId}").find("%1 {reportId}"), std::string::npos);
    EXPECT_NE(std::string(l10n->errorReportConsentSaveFailed()).find("Quorvane"), std::string::npos);
    EXPECT_NE(std::string(l10n->bugReportIncludesLogsOnly()).find("Quorvane"), std::string::npos);
    // Both waiting texts need the single ellipsis character; three full stops would not be found.
    EXPECT_NE(std::string(l10n->desktopLinkSigningIn()).find("\u2026"), std::string::npos);
    EXPECT_NE(std::string(l10n->desktopLinkWaiting()).find("\u2026"), std::string::npos);
  }
}

// Some languages keep the English word "track" in these two labels and the others translate it.
// The check goes both ways, so it also fails when a translating language lets the English word
// slip in.
TEST(SettingsCommunityMessageTablesTest, TrackWordKeptWhereTheLanguageKeepsIt) {
  for (const auto& language : allLanguages()) {
    const auto l10n = catalogue(language);
    const std::string select(l10n->selectTrack());
    const std::string search(l10n->searchTracks());
    // A language that is not in this set is expected to have no "track" in either label, so adding
    // one to the app means deciding on which side it belongs.
    const bool keeps = std::set<std::string>{"ar", "de", "en", "fr", "id", "ja", "nl", "pt", "th", "zh"}.count(language);
    const auto hasTrackWord = [](const std::string& s) {
      // Matches inside longer words too, such as "Tracks" or a compound, but not a spelling in
      // capitals.
      return s.find("Track") != std::string::npos || s.find("track") != std::string::npos;
    };
    EXPECT_EQ(hasTrackWord(select), keeps) << language << ": " << select;
    EXPECT_EQ(hasTrackWord(search), keeps) << language << ": " << search;
  }
}

// Spot-checks the texts that single counts produce; the test below checks which forms are there at
// all.
TEST(SettingsCommunityMessageTablesTest, QuitAndNotificationPluralsPickTheirForms) {
  const auto ar = catalogue("ar");
  const auto pl = catalogue("pl");
  // Arabic: 2 the dual (no digits), 5 few, 11 many; the many and other forms read alike.
  EXPECT_FALSE(hasDigit(ar->desktopQuitExports(2))) << ar->desktopQuitExports(2);
  // The noun after 5 is plural and the one after 11 singular, so the two searches tell few and
  // many apart even though the digits alone would differ anyway.
  EXPECT_NE(ar->desktopQuitExports(5).find("5 \u0639\u0645\u0644\u064a\u0627\u062a"), std::string::npos);
  EXPECT_NE(ar->desktopQuitExports(11).find("11 \u0639\u0645\u0644\u064a\u0629"), std::string::npos);
  std::string eleven = ar->desktopQuitExports(11);
  // Replaces the 11 with 100 in the finished text, which must then equal the real text for 100.
  // This holds as long as many and other are worded the same; if they are ever meant to differ,
  // this line has to change.
  EXPECT_EQ(eleven.replace(eleven.find("11"), 2, "100"), ar->desktopQuitExports(100));
  // Arabic gives no zero form for waiting imports, so 0 reads like 100.
  std::string zero = ar->desktopQuitImportsWaiting(0);
  std::string hundred = ar->desktopQuitImportsWaiting(100);
  // The same trick with 0 and 100. It agrees with the category test below, which lists no "zero"
  // for this message in Arabic.
  EXPECT_EQ(zero.replace(zero.find('0'), 1, "100"), hundred);
  // Polish: 2 and 22 few, 5 many.
  EXPECT_EQ(pl->desktopQuitExports(2).rfind("2 eksporty film\u00f3w s\u0105", 0), 0u) << pl->desktopQuitExports(2);
  // Polish goes by the last digit, so 22 takes the same form as 2; a rule that looked just for 2,
  // 3 and 4 would get this wrong.
  EXPECT_EQ(pl->desktopQuitExports(22).rfind("22 eksporty film\u00f3w s\u0105", 0), 0u);
  // The verb changes along with the noun, from the plural to the singular "jest", so the whole
  // opening is compared and not just the noun.
  EXPECT_EQ(pl->desktopQuitExports(5).rfind("5 eksport\u00f3w film\u00f3w jest", 0), 0u);
  EXPECT_EQ(pl->desktopBackgroundTasksSessionCount(2), "2 sesje");
  EXPECT_EQ(pl->desktopBackgroundTasksSessionCount(5), "5 sesji");
  // Thai has one form, with the count written in.
  EXPECT_NE(catalogue("th")->desktopNotifyImportsDone(3).find('3'), std::string::npos);
}

// Checks the set of plural categories each message supplies. Most of the messages share one shape,
// so it is built once and varied where a message departs from it.
TEST(SettingsCommunityMessageTablesTest, PluralKeysGiveTheDesignedCategories) {
  const std::set<std::string> other = {"other"};
  const std::set<std::string> all6 = {"zero", "one", "two", "few", "many", "other"};
  const std::set<std::string> plFour = {"one", "few", "many", "other"};
  const std::map<std::string, std::set<std::string>> counted = {
      {"ar", all6}, {"pl", plFour}, {"id", other}, {"ja", other}, {"th", other}, {"zh", other}};
  // Starts as a copy of the common shape, so a change to counted reaches this message too, except
  // for Arabic, which the next line replaces with a set without "zero".
  std::map<std::string, std::set<std::string>> waiting = counted;
  waiting["ar"] = {"one", "two", "few", "many", "other"};
  // Lists just the languages with a single form. Arabic and Polish are left out because this text
  // does not follow their usual count shape: its noun goes with the total.
  const std::map<std::string, std::set<std::string>> dayImported = {
      {"id", other}, {"ja", other}, {"th", other}, {"zh", other}};
  const std::vector<std::pair<std::string, PluralCategories>> shapes = {
      {"desktopBackgroundTasksSessionCount", counted}, {"desktopBackgroundTasksDayImported", dayImported},
      {"desktopQuitExports", counted},                 {"desktopQuitSyncs", counted},
      {"desktopNotifyExportsDone", counted},           {"desktopNotifyImportsDone", counted},
      {"desktopQuitImportsWaiting", waiting},
  };
  expectPluralShapes(shapes);
}

}  // namespace
}  // namespace quorvane::l10n
