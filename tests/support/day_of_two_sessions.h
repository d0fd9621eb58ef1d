#pragma once

// Two sessions of one day (2026-08-01 at 09:05 and 11:05, a synthetic circuit, "GT86") imported into the running
// application through its import sink, and the sessions page with that day (or the library's first day) open.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

// The first shown widget of type `Widget` named `key` inside `within`, or null.
template <typename Widget = QWidget>
Widget* shownChildNamed(QWidget* within, const QString& key) {
  for (auto* widget : within->findChildren<Widget*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// Imports the two sessions and opens their day; `page` is the sessions page. Use with ASSERT_NO_FATAL_FAILURE.
inline void openDayOfTwoImportedSessions(RunningDesktopApp& app, desktop::SessionsPage*& page) {
  const auto drive = [] { return parsedSessionOf(generateSyntheticSession(SyntheticTrack::circuit(), {.rateHz = 10})); };
  importCircuitSessions(app.services().importedSessionSink, {drive(), drive()});
  openLibrarysFirstDay(app, page);
}

}  // namespace quorvane::testing
