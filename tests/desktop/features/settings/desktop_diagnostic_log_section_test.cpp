/*
 * Checks the diagnostic log section as a user meets it: paging, verbosity, pausing, clearing and
 * copying. The fixture writes entries through the app log on a hand-set clock, builds the section
 * over that log, and then drains the main loop so that queued updates land before a test looks at
 * the rows. Clipboard writes and snack bars end up in fixture fields, where outcomes can be
 * compared. Tests call fill() before make() when the entries should be there from the start, and
 * after it when the section should meet them while open.
 */
#include "desktop/features/settings/desktop_diagnostic_log_section.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <cstdlib>
#include <ctime>

#include "core/platform/async/completer.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/settings/settings_fakes.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace settings_testing;

class DiagnosticLogSectionTest : public ::testing::Test {
 protected:
  DiagnosticLogSectionTest() {
    logging.clock().set(1'765'843'200'000);  // 2025-12-16 00:00 UTC
  }

  // `count` info entries of scope "test", one millisecond apart.
  void fill(int count) {
    // The clock moves on after each entry, so no two share a timestamp. With a count of 1200 the
    // oldest is "Entry 0" and the newest "Entry 1199".
    for (int i = 0; i < count; ++i) {
      AppLog::of("test").info("Entry " + std::to_string(i));
      logging.clock().advance(std::chrono::milliseconds(1));
    }
    testing::drainEvents();
  }

  DiagnosticLogSection& make() {
    // The window is the Qt parent and therefore owns the section; the fixture keeps only a plain
    // pointer. A test that deletes the section itself must also clear that pointer.
    section = new DiagnosticLogSection(logging.log(), [this] { ++backs; }, snackBars.host(),
                                       [this](const QString& text) {
                                         if (clipboardFails) throw std::runtime_error("clipboard busy");
                                         clipboard = text;
                                       },
                                       window.get());
    // The fixed size and the shown window give the list a real viewport. Without a laid-out
    // viewport, scrollToBottom() would have no dependable scroll range to move through.
    section->resize(800, 600);
    window->resize(800, 600);
    window->show();
    testing::drainEvents();
    return *section;
  }

  void scrollToBottom() {
    auto* bar = section->list()->verticalScrollBar();
    // The maximum is read afresh on each call. Once more rows are loaded the old bottom is no
    // longer the end, so reaching the next batch takes another call.
    bar->setValue(bar->maximum());
    testing::drainEvents();
  }

  // Declared first and so destroyed last: the section is given this log by make() and must not
  // outlive it.
  testing::ScopedAppLogging logging;
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  SnackBars snackBars;
  QString clipboard;
  bool clipboardFails = false;
  int backs = 0;
  DiagnosticLogSection* section = nullptr;
};

TEST_F(DiagnosticLogSectionTest, ScrollingNearTheOldestShowsFiveHundredMoreAtATime) {
  fill(1200);
  make();
  EXPECT_EQ(section->shownCount(), 500);
  // Newest first.
  EXPECT_EQ(section->model().entryAtRow(0).message, "Entry 1199");
  // The shown count grows by 500 up to what the log holds: 500, then 1000, then 1200 rather than
  // 1500.
  scrollToBottom();
  EXPECT_EQ(section->shownCount(), 1000);
  scrollToBottom();
  EXPECT_EQ(section->shownCount(), 1200);
  EXPECT_EQ(section->model().entryAtRow(1199).message, "Entry 0");
}

TEST_F(DiagnosticLogSectionTest, AVerbosityThatHidesEveryEntryShowsNoEntries) {
  fill(3);
  make();
  auto* empty = section->findChild<QLabel*>(QStringLiteral("diagnostic-log-empty"));
  EXPECT_TRUE(empty->isHidden());
  // Emitting activated stands in for a user's pick. Changing the index with setCurrentIndex()
  // would not emit this signal, so the section's handler would not run.
  section->verbosityField()->activated(0);  // Warning: the info entries are hidden
  testing::drainEvents();
  EXPECT_EQ(section->shownCount(), 0);
  EXPECT_FALSE(empty->isHidden());
}

TEST_F(DiagnosticLogSectionTest, PausingFreezesTheRowsAndClearingWhilePausedEmptiesThem) {
  fill(3);
  make();
  section->setLive(false);
  EXPECT_FALSE(section->liveSwitch()->isChecked());
  // The log now holds five entries, but the paused view keeps the three it had. The Warning
  // verbosity set next would hide info entries in a live view, yet these three stay as well.
  fill(2);
  EXPECT_EQ(section->shownCount(), 3);
  testing::await(logging.log().setVerbosity(DiagnosticLogVerbosity::Warning));
  EXPECT_EQ(section->shownCount(), 3);
  // A paused view does not grow when scrolled either.
  scrollToBottom();
  EXPECT_EQ(section->limit(), DiagnosticLogSection::kFirstLimit);

  // Clearing is the one change here that gets through to a paused view; otherwise rows would
  // remain on screen for entries that are gone.
  testing::await(section->clear());
  EXPECT_EQ(section->shownCount(), 0);
  EXPECT_EQ(snackBars.shown, std::vector<QString>{QStringLiteral("Diagnostic log cleared")});
  EXPECT_FALSE(section->findChild<QLabel*>(QStringLiteral("diagnostic-log-empty"))->isHidden());
  EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("diagnostic-log-empty"))->text(),
            QStringLiteral("No diagnostic entries"));

  section->setLive(true);
  EXPECT_TRUE(section->liveSwitch()->isChecked());
}

TEST_F(DiagnosticLogSectionTest, TheTimeIsOnTheUtcClockWhateverTheTimeZone) {
  const char* previous = std::getenv("TZ");
  // A later setenv() may invalidate the pointer from getenv(), so the text is copied now.
  // Afterwards the pointer only tells whether the variable was set at all.
  const std::string saved = previous ? previous : "";
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
    setenv("TZ", zone, 1);
    // The C library takes up the changed variable when tzset() runs, so the call follows each
    // change, including the final restore.
    tzset();
    EXPECT_EQ(diagnosticLogEntryTime(DateTime::utc(2025, 12, 16, 23, 59, 58)), QStringLiteral("23:59:58")) << zone;
    // In Tokyo this instant reads 18:05:03 locally, but the expected text stays 09:05:03. It also
    // pins the leading zeros.
    EXPECT_EQ(diagnosticLogEntryTime(DateTime::utc(2025, 12, 16, 9, 5, 3).toLocal()), QStringLiteral("09:05:03"))
        << zone;
  }
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // One microsecond before the epoch is 23:59:59.999999 on the previous day. Rounding towards zero
  // would give 00:00:00 instead.
  EXPECT_EQ(diagnosticLogEntryTime(DateTime::fromEpochMicroseconds(-1, true)), QStringLiteral("23:59:59"));
}

TEST_F(DiagnosticLogSectionTest, TheResetLineNamesTheExpiryADayAfterTheChoice) {
  make();
  EXPECT_EQ(section->verbosityNote()->text(), QStringLiteral("Default: Debug"));
  EXPECT_EQ(section->verbosityField()->currentText(), QStringLiteral("Debug"));
  // The clock moves after the section is built, so the expected expiry of 12:30 the next day
  // proves that the day counts from the choice and not from construction.
  logging.clock().set(1'765'888'200'000);  // 2025-12-16 12:30 UTC
  section->verbosityField()->activated(3);        // Trace
  testing::drainEvents();
  EXPECT_EQ(section->verbosityField()->currentText(), QStringLiteral("Trace"));
  EXPECT_EQ(section->verbosityNote()->text(), QStringLiteral("Resets to Debug at 12/17/25 12:30"));

  const auto german = l10n::lookupAppLocalizations(l10n::LocaleTag::language("de"));
  EXPECT_TRUE(diagnosticLogVerbosityNote(*german, DateTime::utc(2025, 12, 17, 12, 30)).contains(QStringLiteral("12:30")));
}

TEST_F(DiagnosticLogSectionTest, CopyingAnEntryOrTheLogReportsTheOutcome) {
  fill(2);
  make();
  EXPECT_TRUE(testing::await(section->copyEntry(section->model().entryAtRow(0))));
  EXPECT_TRUE(clipboard.endsWith(QStringLiteral("[INFO] [test] Entry 1")));
  testing::await(section->copy());
  // Two entries give exactly one line break, so it separates them and does not follow the last
  // one.
  EXPECT_EQ(clipboard.count(QLatin1Char('\n')), 1);
  EXPECT_EQ(snackBars.shown,
            (std::vector<QString>{QStringLiteral("Log entry copied"), QStringLiteral("Diagnostic log copied")}));

  clipboardFails = true;
  const QString secret = QStringLiteral("token=abc123");
  EXPECT_FALSE(testing::await(copyDiagnosticLogText(QStringLiteral("ok"), QStringLiteral("failed"), snackBars.host(),
                                                    "entry", secret, [](const QString&) {
                                                      throw std::runtime_error("clipboard busy");
                                                    })));
  EXPECT_EQ(snackBars.shown.back(), QStringLiteral("failed"));
  const auto failures = logging.recordsOf("diagnostic_log", "Diagnostic log clipboard write failed.");
  ASSERT_EQ(failures.size(), 1u);
  // The record carries the length of the text, 12 characters for "token=abc123", and the error
  // type, but not the copied text itself.
  EXPECT_EQ(failures[0].formattedFields(), "operation=entry errorType=runtime_error chars=12");
  // Without a host the copy still answers and still logs.
  EXPECT_FALSE(testing::await(copyDiagnosticLogText({}, {}, nullptr, "log", secret, [](const QString&) {
    throw std::runtime_error("clipboard busy");
  })));
  EXPECT_EQ(logging.recordsOf("diagnostic_log", "Diagnostic log clipboard write failed.").size(), 2u);
}

TEST_F(DiagnosticLogSectionTest, LeavingDuringACopyCopiesNothing) {
  fill(600);
  make();
  // The copy has to be still pending when the section is deleted. The task must then finish
  // without touching the deleted section, the clipboard or the snack bars.
  auto copying = section->copy();
  delete section;
  section = nullptr;
  testing::await(std::move(copying));
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_TRUE(snackBars.shown.empty());
}

}  // namespace
}  // namespace quorvane::desktop
