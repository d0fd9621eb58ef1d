#include "l10n/labels/session_history_format.h"

#include <gtest/gtest.h>

namespace quorvane::l10n {
namespace {

TEST(SessionHistoryFormat, DateFollowsTheLocalesAbbreviatedMonthPattern) {
  const auto winterMorning = DateTime::local(2026, 1, 8, 9, 5);
  const auto summerNight = DateTime::utc(2026, 6, 30, 23, 40);  // the fields as they stand, no zone shift
  struct Case {
    const char* locale;
    const char* january;
    const char* june;
  };
  const Case cases[] = {
      {"en", "Jan 8, 2026", "Jun 30, 2026"},
      {"de", "8. Jan. 2026", "30. Juni 2026"},
      // Arabic words, Latin digits: the digits of every other figure on screen.
      {"ar", "8 \u064a\u0646\u0627\u064a\u0631 2026", "30 \u064a\u0648\u0646\u064a\u0648 2026"},
      {"ja", "2026\u5e741\u67088\u65e5", "2026\u5e746\u670830\u65e5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatSessionHistoryDate(winterMorning, c.locale), c.january) << c.locale;
    EXPECT_EQ(formatSessionHistoryDate(summerNight, c.locale), c.june) << c.locale;
  }
}

TEST(SessionHistoryFormat, TimeIsTheValuesOwnHourAndMinute) {
  EXPECT_EQ(formatSessionHistoryTime(DateTime::local(2026, 1, 8, 9, 5, 59)), "09:05");
  EXPECT_EQ(formatSessionHistoryTime(DateTime::utc(2026, 1, 8, 21, 40)), "21:40");
  EXPECT_EQ(formatSessionHistoryTime(DateTime::local(2026, 1, 8, 0, 0)), "00:00");
}

TEST(SessionHistoryFormat, AStartIsTheLocalesWeekdayDateAndThe24HourTimeOfTheOtherScreens) {
  // A utc value past 23:00 keeps its own day: a zone shift would move it to the next one.
  const auto late = DateTime::utc(2026, 8, 1, 23, 5);
  EXPECT_EQ(formatSessionStartedAt(late, "en"), "Sat, Aug 1, 2026 23:05");
  EXPECT_EQ(formatSessionStartedAt(DateTime::local(2026, 8, 1, 9, 5), "en"), "Sat, Aug 1, 2026 09:05");
  EXPECT_EQ(formatSessionStartedAt(late, "de"), "Sa., 1. Aug. 2026 23:05");
  const auto ar = formatSessionStartedAt(late, "ar");
  EXPECT_NE(ar.find("\u0627\u0644\u0633\u0628\u062a"), std::string::npos) << ar;  // Saturday
  EXPECT_EQ(ar.substr(ar.size() - 5), "23:05") << ar;
}

}  // namespace
}  // namespace quorvane::l10n
