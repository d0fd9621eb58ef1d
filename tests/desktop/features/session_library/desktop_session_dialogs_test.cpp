/*
 * Builds the delete and notes dialogs and checks their text, their results and what is logged.
 * Some tests construct a dialog and read its labels without showing it. Others call the blocking
 * helper functions and drive the modal window from a timer, then read the returned value and, for
 * deletion, the recorded log lines.
 */
#include "desktop/features/session_library/desktop_session_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "tests/support/recording_observability.h"

namespace quorvane::desktop {
namespace {

// The laps argument goes into lapCount alone and the laps list stays empty, so the dialogs see a
// count without lap details.
SessionRecordingSummary dialogSession(std::optional<std::int64_t> laps) {
  SessionRecordingSummary s;
  s.id = "s1";
  s.trackId = "t";
  s.trackName = "Ring";
  s.layoutName = "GP";
  s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s.lapCount = laps;
  return s;
}

TEST(DesktopSessionDeleteDialog, SummaryCountsLapsAndNamesTheLayout) {
  // One lap takes the singular, an absent count reads as 0 laps, and 12 takes the plural.
  const struct {
    std::optional<std::int64_t> laps;
    const char* ending;
  } cases[] = {{1, " · 1 lap"}, {std::nullopt, " · 0 laps"}, {12, " · 12 laps"}};
  for (const auto& c : cases) {
    DesktopSessionDeleteDialog dialog({}, dialogSession(c.laps), nullptr);
    const QString summary = dialog.summaryText();
    // Both ends of the text are pinned; what stands between them is left open.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Ring · GP · "))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QString::fromUtf8(c.ending))) << summary.toStdString();
  }
}

TEST(DesktopSessionDeleteDialog, FootageLinesOnlyForClipsThereAre) {
  DesktopSessionDeleteDialog none({0, 0}, dialogSession(3), nullptr);
  EXPECT_EQ(none.footageLine(true), nullptr);
  EXPECT_EQ(none.footageLine(false), nullptr);
  DesktopSessionDeleteDialog both({2, 1}, dialogSession(3), nullptr);
  ASSERT_NE(both.footageLine(true), nullptr);
  ASSERT_NE(both.footageLine(false), nullptr);
  EXPECT_EQ(both.footageLine(true)->text(), QStringLiteral("Video copied into Quorvane on this computer is deleted too."));
  // Names from recordings are shown as they are, never as markup.
  auto hostile = dialogSession(1);
  hostile.trackName = "<b>Ring</b>";
  DesktopSessionDeleteDialog plain({}, hostile, nullptr);
  // A QLabel left on its default format guesses whether text is markup and would render the b tag
  // as bold, so each label has to be set to plain text.
  for (auto* label : plain.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(DesktopSessionDeleteDialog, EscapeCancelsAndIsLogged) {
  testing::RecordingObservability observed;
  // The call below blocks in the dialog's own event loop, so the key press is queued first and
  // delivered from inside that loop.
  QTimer::singleShot(0, [] {
    auto* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
  });
  EXPECT_FALSE(confirmDesktopSessionDelete(nullptr, {1, 0}, dialogSession(2)));
  const auto records = observed.recordsOf("desktop.session_delete", "Session deletion cancelled.");
  ASSERT_EQ(records.size(), 1u);

  QTimer::singleShot(0, [] {
    auto* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("desktop-session-delete-confirm"))->click();
  });
  // The same recorder is still listening, so the count below covers the whole test and the
  // cancelled run must not have logged a confirmation.
  EXPECT_TRUE(confirmDesktopSessionDelete(nullptr, {}, dialogSession(2)));
  EXPECT_EQ(observed.recordsOf("desktop.session_delete", "Session deletion confirmed.").size(), 1u);
}

TEST(DesktopSessionNotesDialog, TitleFollowsTheNotesAndAnEmptySaveIsAResult) {
  DesktopSessionNotesDialog adding(std::nullopt);
  EXPECT_EQ(adding.windowTitle(), QStringLiteral("Add a note"));
  DesktopSessionNotesDialog editing(std::string("Soft tyres"));
  EXPECT_EQ(editing.windowTitle(), QStringLiteral("Edit note"));
  EXPECT_EQ(editing.field()->toPlainText(), QStringLiteral("Soft tyres"));

  QTimer::singleShot(0, [] {
    auto* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("desktop-session-notes-field"))->clear();
    dialog->findChild<QPushButton*>(QStringLiteral("desktop-session-notes-save"))->click();
  });
  const auto saved = showDesktopSessionNotesDialog(nullptr, std::string("old"));
  // Saving an emptied field returns a value holding an empty string, which a caller can tell apart
  // from having no result.
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->notes, "");
}

TEST(DesktopSessionNotesDialog, TheFieldHoldsFiveHundredCharactersWithoutSplittingOne) {
  DesktopSessionNotesDialog dialog(std::nullopt);
  QString text;
  // The flag takes two UTF-16 units, so 600 of them make a QString of 1200 units. The limit counts
  // code points: 500 flags, or 1000 units, remain, and no pair is cut in half.
  for (int i = 0; i < 600; ++i) text += QString::fromUtf8("🏁");
  dialog.field()->setPlainText(text);
  EXPECT_EQ(dialog.field()->toPlainText().toUcs4().size(), 500);
  EXPECT_EQ(dialog.counter()->text(), QStringLiteral("500/500"));
  // Four Arabic letters are eight bytes in UTF-8, yet the counter shows 4.
  dialog.field()->setPlainText(QString::fromUtf8("حلبة"));
  EXPECT_EQ(dialog.counter()->text(), QStringLiteral("4/500"));
  EXPECT_EQ(dialog.result().notes, "حلبة");
}

}  // namespace
}  // namespace quorvane::desktop
