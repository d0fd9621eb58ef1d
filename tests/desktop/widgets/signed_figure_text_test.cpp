/*
 * Checks that signed figures and shortcuts keep their reading order inside right-to-left text. The
 * expected form puts the figure between U+2066 and U+2069, which isolate it as left-to-right, so
 * the sign stays before the digits. The same form is checked for durations, for sync offsets
 * within a sentence, for a sync method's result and for key shortcuts.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "desktop/features/session_review/session_mode_inspector_rules.h"
#include "desktop/features/session_video/session_video_sync_controls.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/signed_duration_text.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

using std::chrono::milliseconds;

// The name is made a std::string first, because comparing two char pointers would compare
// addresses, not text.
const l10n::AppLocalizations& catalogue(const char* language) {
  static const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  static const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  return std::string(language) == "ar" ? *arabic : *english;
}

// The figure as it must appear inside Arabic text: held left to right with the sign in front.
std::string heldLeftToRight(const std::string& figure) { return "\u2066" + figure + "\u2069"; }

// Milliseconds become seconds with two decimals and are not split into minutes: 61'230 gives
// +61.23. Exactly zero has no sign, but -4 rounds to zero and keeps its minus.
TEST(SignedFigureTextTest, SignedDurationsKeepTheirSignInFrontInEveryLocale) {
  const struct {
    std::int64_t ms;
    bool withUnit;
    std::string english;
  } cases[] = {{-10'000, true, "-10.00s"}, {1'250, false, "+1.25"}, {-480, true, "-0.48s"},
               {0, true, "0.00s"},         {-4, false, "-0.00"},   {61'230, false, "+61.23"}};
  for (const auto& c : cases) {
    EXPECT_EQ(signedDurationText(milliseconds(c.ms), false, c.withUnit).toStdString(), c.english) << c.ms;
    EXPECT_EQ(signedDurationText(milliseconds(c.ms), true, c.withUnit).toStdString(), heldLeftToRight(c.english))
        << c.ms;
  }
}

// Unlike the durations above, whole seconds drop their decimals, so -10'000 gives -10s, and zero
// carries a plus.
TEST(SignedFigureTextTest, SyncOffsetsReadWithTheSignBeforeTheDigitsInEnglishAndArabic) {
  const struct {
    std::int64_t ms;
    std::string figure;
  } cases[] = {{-10'000, "-10s"}, {-2'010, "-2.01s"}, {1'500, "+1.50s"}, {0, "+0s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatSessionVideoSyncOffset(milliseconds(c.ms), catalogue("en")), "Telemetry " + c.figure);
    for (const char* language : {"en", "ar"}) {
      // With the last argument true the figure is isolated in English too; without it, as above,
      // the English text is plain.
      const std::string shown = formatSessionVideoSyncOffset(milliseconds(c.ms), catalogue(language), true);
      EXPECT_NE(shown.find(heldLeftToRight(c.figure)), std::string::npos) << shown;
      // Moves the sign behind the digits, so -10s becomes 10s-, and makes sure that form does not
      // appear.
      EXPECT_EQ(shown.find(c.figure.substr(1) + c.figure.substr(0, 1)), std::string::npos) << shown;
    }
  }

  using video_sync::VideoAutoSyncMethod;
  const SessionSyncMethodState found{
      false,
      video_sync::VideoAutoSyncMethodOutcome{
          .method = VideoAutoSyncMethod::chirp, .ran = true, .found = true, .offsetMs = -10'000},
      true};
  // The same -10'000 ms reads -10.00s here, with two decimals, where the sync offset above reads
  // -10s.
  EXPECT_EQ(sessionSyncMethodValue(catalogue("en"), VideoAutoSyncMethod::chirp, found), "-10.00s");
  EXPECT_EQ(sessionSyncMethodValue(catalogue("ar"), VideoAutoSyncMethod::chirp, found), heldLeftToRight("-10.00s"));
}

// The expected names are those Qt uses on Linux and Windows; macOS shows symbols for the modifier
// keys. No language is passed, so the isolating marks are expected every time.
TEST(SignedFigureTextTest, ShortcutsReadAsQtNativeTextHeldLeftToRight) {
  const struct {
    QKeySequence keys;
    QString native;
  } cases[] = {{QKeySequence(QStringLiteral("Ctrl+,")), QStringLiteral("Ctrl+,")},
               {QKeySequence(QStringLiteral("Ctrl+Shift+B")), QStringLiteral("Ctrl+Shift+B")},
               {QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), QStringLiteral("Ctrl+Q")}};
  for (const auto& c : cases) {
    EXPECT_EQ(shortcutText(c.keys), QChar(0x2066) + c.native + QChar(0x2069)) << c.native.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
