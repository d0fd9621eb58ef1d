#pragma once

// A data folder from a start before (a day of two sessions on the test circuit, the morning one filmed), and the
// steps of the window tests that open the filmed session: the task of its import picked in Background Tasks, its
// fastest lap picked, the other session's Manage, a click on the time strip.

#include <gtest/gtest.h>

#include <QListView>
#include <QPushButton>
#include <QRect>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <string>

#include "desktop/app/desktop_app_services.h"
#include "desktop/features/background_tasks/background_tasks_page.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/test_files.h"

#include <QTest>

namespace quorvane::testing {

struct KeptDayOfTwoSessions {
  std::filesystem::path home;
  std::string filmedId;
  std::string unfilmedId;
};

// Keeps in `clips`' folder the data folder of a start that imported the day and copied `clip` into its morning
// session. Use with ASSERT_NO_FATAL_FAILURE.
inline void keepDayOfTwoSessionsTheMorningFilmed(const MediaClips& clips, const std::filesystem::path& clip,
                                                 KeptDayOfTwoSessions& kept) {
  kept.home = clips.folder() / "home";
  RunningDesktopApp before;
  ASSERT_NO_FATAL_FAILURE(before.start({1440, 900}));
  const auto drive = [] {
    return parsedSessionOf(generateSyntheticSession(SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}));
  };
  importCircuitSessions(before.services().importedSessionSink, {drive(), drive()});
  desktop::SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLibrarysFirstDay(before, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 2u);
  auto sessions = day->sessions;
  std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) { return a->startedAt.isBefore(b->startedAt); });
  kept.filmedId = sessions.front()->id;
  kept.unfilmedId = sessions.back()->id;
  ASSERT_TRUE(await(before.services().footageImports->importPickedFiles({clip.string()}, *sessions.front())));
  drainEvents();
  await(before.services().sessionLibrary->close());
  before.startup().closeStores(std::chrono::minutes(1));
  copyFolder(before.home().path(), kept.home);
}

// Background Tasks, the task of an import into the session picked in its list: `open` is its inspector's "Open
// session", not clicked yet. Use with ASSERT_NO_FATAL_FAILURE.
inline void pickTheSessionsTask(RunningDesktopApp& app, const std::string& sessionId, QPushButton*& open) {
  await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
  drainEvents();
  background_tasks::BackgroundTasksPage* tasks = nullptr;
  QListView* list = nullptr;
  int index = -1;
  ASSERT_TRUE(runLoopUntil([&] {
    tasks = shownChildNamed<background_tasks::BackgroundTasksPage>(&app.view(), QStringLiteral("desktop-page-tasks"));
    list = tasks ? shownChildNamed<QListView>(tasks, QStringLiteral("background-tasks-list")) : nullptr;
    if (!list) return false;
    for (std::size_t i = 0; i < tasks->rows().size(); ++i) {
      if (tasks->rows()[i].sessionId == sessionId) index = static_cast<int>(i);
    }
    return index >= 0;
  })) << "Background Tasks has no task of the session";
  const QRect row = list->visualRect(list->model()->index(index, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + row.width() / 4, row.center().y()));
  ASSERT_TRUE(runLoopUntil([&] {
    return (open = shownChildNamed<QPushButton>(tasks, QStringLiteral("background-tasks-inspector-open")));
  })) << "the task's inspector does not offer to open the session";
}

// The sessions page's fastest laps, the session's lap picked: `open` is the inspector's "Open session", not clicked
// yet. Use with ASSERT_NO_FATAL_FAILURE.
inline void pickTheSessionsFastestLap(RunningDesktopApp& app, desktop::SessionsPage* page, const std::string& sessionId,
                                      QPushButton*& open) {
  auto* view = shownChildNamed<QToolButton>(page, QStringLiteral("sessions-view-fastest-laps"));
  ASSERT_NE(view, nullptr);
  if (!view->isChecked()) view->click();
  desktop::DesktopDataGrid* grid = nullptr;
  int entry = -1;
  ASSERT_TRUE(runLoopUntil([&] {
    if (!page->fastestLapsTable() || !page->fastestLapsTable()->isVisible()) return false;
    grid = page->fastestLapsTable()->grid();
    for (const auto* record : page->state().records()) {
      if (record->session->id == sessionId) entry = grid->entryOfRow(QString::fromStdString(record->key()));
    }
    return entry >= 0;
  })) << "the fastest laps do not list the session";
  const QRect row = grid->visualRectOfEntry(entry);
  QTest::mouseClick(grid->table()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + row.width() / 3, row.center().y()));
  ASSERT_TRUE(runLoopUntil([&] {
    const auto* inspected = page->state().inspectedRecord();
    open = shownChildNamed<QPushButton>(&app.view(), QStringLiteral("fastest-lap-inspector-open-side"));
    return inspected && inspected->session->id == sessionId && open != nullptr;
  })) << "the inspector does not offer to open the session";
}

// Whether a shown stage of the window has drawn a picture of its clip.
inline bool stageDrewAClip(QWidget& window) {
  for (auto* surface : window.findChildren<desktop::DesktopVideoSurface*>()) {
    if (surface->isVisible() && surface->framesDrawn() > 0) return true;
  }
  return false;
}

// Shows the other session's Manage on the started `app`, with the day's time strip: the way in on the strip
// starts from there. Use with ASSERT_NO_FATAL_FAILURE.
inline void showTheOtherSessionsManage(RunningDesktopApp& app, desktop::SessionsPage*& page, const std::string& otherId) {
  ASSERT_NO_FATAL_FAILURE(openLibrarysFirstDay(app, page));
  ASSERT_TRUE(page->state().openSessionOfDay(otherId));
  page->refresh();
  desktop::SessionModeTab* manage = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* tab : page->findChildren<desktop::SessionModeTab*>()) {
      if (tab->isVisible() && tab->mode() == desktop::SessionVideoWorkspaceTab::manage) manage = tab;
    }
    return manage != nullptr;
  })) << "the other session's page has no Manage tab";
  manage->click();
  ASSERT_TRUE(runLoopUntil([&] {
    return shownChildNamed(page, QStringLiteral("session-video-manage-panel")) != nullptr;
  })) << "Manage did not show";
  runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
}

// Clicks `to`'s block on the shown page's time strip. Use with ASSERT_NO_FATAL_FAILURE.
inline void clickOnTheStrip(desktop::SessionsPage* page, const std::string& to) {
  desktop::SessionDayTimeline* strip = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    strip = shownChildNamed<desktop::SessionDayTimeline>(page, QStringLiteral("desktop-session-day-strip"));
    return strip != nullptr && !strip->blockArea(to).isEmpty();
  })) << "the time strip does not show the session";
  QTest::mouseClick(strip->track(), Qt::LeftButton, {}, strip->blockArea(to).center().toPoint());
}

}  // namespace quorvane::testing
