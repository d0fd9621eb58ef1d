#pragma once

// Two sessions of one day (2026-08-01 at 09:05 and 11:05, a synthetic circuit, "GT86") imported into the running
// application through its import sink, and the sessions page with that day open.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <memory>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/tracks/domain/test_track.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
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
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  track->startFinishLine = SyntheticTrack::circuit().startFinishLine();
  std::int64_t micros = 1'780'000'000'000'000;
  session_import::ImportedSessionWriter writer(app.services().importedSessionSink,
                                               [&micros] { return DateTime::fromEpochMicroseconds(micros++, true); });
  for (int i = 0; i < 2; ++i) {
    session_import::ImportSessionRequest request;
    request.session = parsedSessionOf(generateSyntheticSession(SyntheticTrack::circuit(), {.rateHz = 10}));
    request.track = *track;
    request.carName = "GT86";
    request.startedAt = DateTime::local(2026, 8, 1, 9 + i * 2, 5);
    await(writer.importSession(std::move(request)));
  }
  page = qobject_cast<desktop::SessionsPage*>(app.root().shell()->page(desktop::DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  await(page->viewModel()->load());
  drainEvents();
  ASSERT_FALSE(page->state().rows().empty());
  ASSERT_TRUE(page->state().openDayByKey(page->state().rows().front().key()));
  page->refresh();
  drainEvents();
}

}  // namespace quorvane::testing
