#pragma once

// A logger file whose clock went wrong, as RaceChrono writes it, imported through the import window of the running
// application, and the imported session opened on its page with a lap of it picked, as the driver does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_review/session_review_model.h"
#include "tests/support/lap_table_rows.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

// The first shown widget named `key` inside `within`, or null.
inline QWidget* shownChild(QWidget* within, const QString& key) {
  for (auto* widget : within->findChildren<QWidget*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// The drive as RaceChrono writes it, started at `startUnixSeconds`, its rows after `fromMs` and up to `untilMs`
// (none: to the end) stamped `shiftSeconds` off (later for a positive shift): the logger's clock set wrong there.
inline std::string shiftedCsvOf(const SyntheticSession& drive, std::int64_t startUnixSeconds, std::int64_t fromMs,
                                std::optional<std::int64_t> untilMs, double shiftSeconds) {
  std::istringstream lines(raceChronoCsvOf(drive, startUnixSeconds));
  std::string out;
  std::string line;
  int header = 8;  // the file's lines before its first row
  while (std::getline(lines, line)) {
    if (header > 0) {
      --header;
    } else {
      const auto comma = line.find(',');
      const double seconds = std::stod(line.substr(0, comma));
      const double atMs = (seconds - static_cast<double>(startUnixSeconds)) * 1000;
      if (atMs > static_cast<double>(fromMs) && (!untilMs || atMs <= static_cast<double>(*untilMs))) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", seconds + shiftSeconds);
        line = stamp + line.substr(comma);
      }
    }
    out += line + "\n";
  }
  return out;
}

// The drive as RaceChrono writes it, started at `startUnixSeconds`, its rows after `jumpAfterMs` stamped
// `aheadSeconds` later: the logger's clock set wrong half-way round.
inline std::string steppedAheadCsvOf(const SyntheticSession& drive, std::int64_t startUnixSeconds,
                                     std::int64_t jumpAfterMs, std::int64_t aheadSeconds) {
  return shiftedCsvOf(drive, startUnixSeconds, jumpAfterMs, std::nullopt, static_cast<double>(aheadSeconds));
}

// The track the import window is given: the synthetic circuit's start/finish line.
inline TestTrackPtr syntheticRing() {
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  track->startFinishLine = SyntheticTrack::circuit().startFinishLine();
  return track;
}

// The import window, as the driver uses it: the file in `folder` picked, each of `tracks` chosen in turn (its
// laps previewed before the next), imported, Done; the sessions page then shows the imported session's day.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void importThroughTheWindow(desktop::SessionsPage& page, session_import::SessionImportController& controller,
                                   const std::filesystem::path& folder, const std::string& fileName,
                                   const std::vector<TestTrackPtr>& tracks = {syntheticRing()}) {
  using session_import::SessionImportPhase;
  drainEvents();
  QPushButton* command = nullptr;
  for (auto* button : page.findChildren<QPushButton*>(QStringLiteral("sessions-import"))) {
    if (!button->isHidden()) command = button;
  }
  ASSERT_NE(command, nullptr);
  command->click();
  QPointer<desktop::DesktopSessionImportDialog> dialog;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* d : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<desktop::DesktopSessionImportDialog*>(d); found && found->isVisible()) {
        dialog = found;
      }
    }
    return dialog != nullptr;
  }));
  dialog->findChild<QAbstractButton*>(QStringLiteral("session-import-choose-files"))->click();
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    panel = dialog->findChild<QFileDialog*>();
    return panel != nullptr && panel->isVisible();
  }));
  panel->setDirectory(QString::fromStdString(folder.string()));
  panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(fileName));
  static_cast<QDialog*>(panel)->accept();
  ASSERT_TRUE(runLoopUntil([&] { return controller.phase() == SessionImportPhase::review; }, std::chrono::seconds(30)));
  for (const auto& track : tracks) {
    controller.selectTrack(0, track);
    ASSERT_TRUE(runLoopUntil([&] { return controller.canImport() && !controller.previewsRunning(); }));
  }
  drainEvents();
  dialog->findChild<QPushButton*>(QStringLiteral("desktop-import-confirm"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return controller.phase() == SessionImportPhase::complete; }, std::chrono::seconds(30)));
  drainEvents();
  dialog->findChild<QAbstractButton*>(QStringLiteral("session-import-done"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return !dialog || !dialog->isVisible(); }));
  ASSERT_TRUE(runLoopUntil([&] { return page.state().hasData() && page.state().selectedDayKey().has_value(); }));
}

// The file imported through the import window (importThroughTheWindow) and its day opened on the sessions page,
// `stored` the day's one session. Use with ASSERT_NO_FATAL_FAILURE.
inline void importTheOnlySession(desktop::SessionsPage& page, session_import::SessionImportController& controller,
                                 const std::filesystem::path& folder, const std::string& fileName,
                                 SessionRecordingPtr& stored, const std::vector<TestTrackPtr>& tracks = {syntheticRing()}) {
  ASSERT_NO_FATAL_FAILURE(importThroughTheWindow(page, controller, folder, fileName, tracks));
  ASSERT_TRUE(page.state().openDayByKey(*page.state().selectedDayKey()));
  page.refresh();
  drainEvents();
  const auto day = page.state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 1u);
  stored = day->sessions.front();
}

// The lines the session page's clock notice shows, into `said`; false when the page shows no such notice.
inline bool clockNoticeTexts(QWidget* detail, QStringList& said) {
  auto* notice = shownChild(detail, QStringLiteral("session-review-clock-warnings"));
  if (notice == nullptr) return false;
  for (auto* label : notice->findChildren<QLabel*>()) said << label->text();
  return true;
}

// The session of the open day with this id opened on its page, once the page shows its report and time on
// track; null when it never does.
inline desktop::SessionDetailPage* openedSessionPage(desktop::SessionsPage& page, const std::string& id) {
  if (!page.state().openSessionOfDay(id)) return nullptr;
  page.refresh();
  desktop::SessionDetailPage* detail = nullptr;
  const bool shown = runLoopUntil([&] {
    detail = page.findChild<desktop::SessionDetailPage*>();
    if (!detail || !detail->isVisible()) return false;
    auto* review = detail->state().existingReviewModel(detail->state().shownKey());
    return review && review->report() && shownChild(detail, QStringLiteral("session-review-time-on-track"));
  });
  drainEvents();
  return shown ? detail : nullptr;
}

// The lap table's row of the lap with this start clicked, as the driver picks it; false when the table holds no
// such row or the click selects another.
inline bool clickLapRow(desktop::SessionDetailPage* detail, std::int64_t startedAtMs) {
  auto* pane = shownChild(detail, QStringLiteral("desktop-session-lap-table"));
  auto* table = pane ? pane->findChild<desktop::SessionLapTable*>() : nullptr;
  if (!table) return false;
  const auto rows = table->sortedRows();
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.lap.startedAtMs == startedAtMs; });
  if (found == rows.end()) return false;
  const int index = static_cast<int>(found - rows.begin());
  // The Laps panel shows whole rows and scrolls: the row is scrolled into sight first, as the driver would.
  QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(table->width() / 2, static_cast<int>(shownRowMiddle(*table, index))));
  drainEvents();
  // The page's review model as it is now: the page may have made its model again since the caller read it.
  auto* review = detail->state().existingReviewModel(detail->state().shownKey());
  return review && review->selectedRow() && review->selectedRow()->lap.startedAtMs == startedAtMs;
}

}  // namespace quorvane::testing
