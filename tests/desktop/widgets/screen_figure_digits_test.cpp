// The figures a driver reads on one screen next to each other (offsets, lap times, clocks, dates, counts,
// sizes, edited percentages) come out with the same Latin digits in English and in Arabic; the locale decides
// only words, order and separators, and a signed figure keeps its sign in front of the digits.

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <functional>
#include <string>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "core/platform/text/latin_digit_locale.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/features/settings/desktop_diagnostic_log_section.h"
#include "desktop/widgets/signed_duration_text.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/session_history_format.h"

namespace quorvane::desktop {
namespace {

using std::chrono::milliseconds;

// Both catalogues are looked up on the first call and kept in statics, so the returned references
// stay valid for later calls. Any language other than "ar" gets the English one.
const l10n::AppLocalizations& catalogue(const std::string& language) {
  static const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  static const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  return language == "ar" ? *arabic : *english;
}

// Any digit other than 0–9: Arabic-Indic, Eastern Arabic-Indic, Thai, full-width, …
bool hasNonLatinDigit(const QString& text) {
  // isDigit accepts decimal digits of every script, so the range check is what lets 0 to 9 through
  // and reports the rest.
  for (const QChar c : text) {
    if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return true;
  }
  return false;
}

// Each row formats one value through the function its screen uses, once per language, and compares
// the whole text. A new kind of figure needs only a new row.
TEST(ScreenFigureDigits, EveryFigureReadsWithLatinDigitsInEnglishAndArabic) {
  struct Row {
    const char* what;
    // Takes the language even where the formatter has no use for it, so that the loop can call
    // every row the same way.
    std::function<QString(const std::string& language)> text;
    QString english;
    QString arabic;
  };
  // The row functions hold q and rtl by reference, so both must be declared before the table and
  // outlive it.
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  const auto rtl = [](const std::string& language) { return catalogue(language).isRightToLeft(); };
  // The signed rows expect U+2066 and U+2069 around the Arabic figure, which keep it left to right
  // inside right-to-left text; unsigned figures get no such marks. Some values traced: 64'350 ms
  // is one minute and 4.35 seconds, so 1:04.35; 83 minutes is 1:23:00; 1536 bytes is 1.5 × 1024,
  // so 1.5 KB. An offset of -4 ms rounds to 0.00 but keeps its minus.
  const Row rows[] = {
      {"negative offset with unit",
       [&](const std::string& l) { return signedDurationText(milliseconds(-10'000), rtl(l), true); },
       QStringLiteral("-10.00s"), QStringLiteral("\u2066-10.00s\u2069")},
      {"positive delta",
       [&](const std::string& l) { return signedDurationText(milliseconds(250), rtl(l)); }, QStringLiteral("+0.25"),
       QStringLiteral("\u2066+0.25\u2069")},
      {"delta rounding to zero keeps its sign",
       [&](const std::string& l) { return signedDurationText(milliseconds(-4), rtl(l)); }, QStringLiteral("-0.00"),
       QStringLiteral("\u2066-0.00\u2069")},
      {"lap time", [&](const std::string&) { return q(formatLapDurationMs(64'350)); }, QStringLiteral("1:04.35"),
       QStringLiteral("1:04.35")},
      {"session length", [&](const std::string&) { return q(formatSessionDuration(std::chrono::minutes(83))); },
       QStringLiteral("1:23:00"), QStringLiteral("1:23:00")},
      {"task clock",
       [&](const std::string& l) { return q(l10n::formatLocaleSkeleton(l, "Hm", 2026, 1, 8, 9, 5)); },
       QStringLiteral("09:05"), QStringLiteral("09:05")},
      {"session date",
       [&](const std::string& l) { return q(l10n::formatSessionHistoryDate(DateTime::local(2026, 1, 8, 9, 5), l)); },
       QStringLiteral("Jan 8, 2026"), QStringLiteral("8 يناير 2026")},
      {"task date",
       [&](const std::string& l) { return q(l10n::formatLocaleSkeleton(l, "yMMMd", 2026, 12, 19, 18, 30)); },
       QStringLiteral("Dec 19, 2026"), QStringLiteral("19 ديسمبر 2026")},
      {"count", [&](const std::string& l) { return q(l10n::formatLocaleCount(l, 1234)); }, QStringLiteral("1,234"),
       QStringLiteral("1,234")},
      {"decimal", [&](const std::string& l) { return q(l10n::formatLocaleDecimal(l, 3.25, 2)); },
       QStringLiteral("3.25"), QStringLiteral("3.25")},
      {"stored size", [&](const std::string& l) { return q(session_export::formatStorageBytes(1536, l)); },
       QStringLiteral("1.5 KB"), QStringLiteral("1.5 KB")},
      {"edited percentage",
       [&](const std::string& l) { return formatLayoutPercentValue(latinDigitLocale(l), 12.5); },
       QStringLiteral("12.5"), QStringLiteral("12.5")},
  };
  for (const auto& row : rows) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.text("en"), row.english);
    const QString arabic = row.text("ar");
    EXPECT_EQ(arabic, row.arabic);
    // The comparison above does not stop the test, so when the Arabic text differs this also tells
    // whether foreign digits are the cause.
    EXPECT_FALSE(hasNonLatinDigit(arabic)) << arabic.toStdString();
  }
}

// The note is a whole sentence, so the test looks for pieces of it and leaves wording and date
// order open.
TEST(ScreenFigureDigits, TheDiagnosticLogResetNoteWritesItsDateAndTimeInLatinDigits) {
  // The time is given in UTC and 12:30 is expected back, so on a machine in another time zone this
  // fails if the note shifts it to local time.
  const QString note = diagnosticLogVerbosityNote(catalogue("ar"), DateTime::utc(2026, 12, 17, 12, 30));
  EXPECT_TRUE(note.contains(QStringLiteral("12:30"))) << note.toStdString();
  // Matches a year written as 2026 or as 26.
  EXPECT_TRUE(note.contains(QStringLiteral("26"))) << note.toStdString();
  EXPECT_FALSE(hasNonLatinDigit(note)) << note.toStdString();
}

// Covers the way back from the formatting test: what a user types into the percentage field is
// read as a number, whichever digits the keyboard gives.
TEST(ScreenFigureDigits, APercentageTypedWithArabicDigitsReadsAsTheSameNumber) {
  struct Case {
    const char* locale;
    const char* typed;
    double applied;
  };
  // The last case pairs the English locale with Arabic-Indic digits, so reading them does not
  // depend on the language. The third uses Latin digits and a point under Arabic, which must work
  // because the field writes its own value that way.
  const Case cases[] = {
      {"ar", "١٢٫٥", 12.5},  // Arabic-Indic digits and decimal separator
      {"ar", "۳۳", 33.0},    // Eastern Arabic-Indic digits
      {"ar", "12.5", 12.5},  // what the field itself shows
      {"en", "٤٠", 40.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.typed + "'");
    // The typed text is UTF-8 in this source and is decoded as such; read as Latin-1, each Arabic
    // digit would turn into two wrong characters.
    const auto applied = committedLayoutPercent(latinDigitLocale(c.locale), QString::fromUtf8(c.typed), 0);
    // Stops the test when the text was not accepted, because the next line reads the value.
    ASSERT_TRUE(applied.has_value());
    // Compared with a small tolerance because the value is a double; 1e-9 is far below one shown
    // decimal.
    EXPECT_NEAR(*applied, c.applied, 1e-9);
  }
}

}  // namespace
}  // namespace quorvane::desktop
