#pragma once

// A two-lap logger session (GPS fixes only) of the test circuit in the running application, opened on the
// sessions page, with one camera clip put in through the footage import queue as picked files are, ready once
// the session's stage has drawn the clip's first picture.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

struct SessionClipInApp {
  desktop::SessionVideoSectionController* controller = nullptr;
  desktop::SessionVideoSectionState* state = nullptr;
  desktop::DesktopVideoSurface* surface = nullptr;  // the stage's, once it drew the clip's first picture
};

// Imports the session into the started `app`, opens it, adds `clip` to it and waits until the stage draws it.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void openSessionWithClip(RunningDesktopApp& app, const std::filesystem::path& clip, SessionClipInApp& opened) {
  const auto* services = &app.services();
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  track->startFinishLine = SyntheticTrack::circuit().startFinishLine();
  std::int64_t micros = 1'780'000'000'000'000;
  session_import::ImportedSessionWriter writer(services->importedSessionSink,
                                               [&micros] { return DateTime::fromEpochMicroseconds(micros++, true); });
  session_import::ImportSessionRequest request;
  request.session =
      parsedSessionOf(generateSyntheticSession(SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}));
  request.track = *track;
  request.carName = "GT86";
  request.startedAt = DateTime::local(2026, 8, 1, 9, 5);
  await(writer.importSession(std::move(request)));

  desktop::SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLibrarysFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && !day->sessions.empty());
  const auto sessionId = day->sessions.front()->id;
  if (page->state().level() != desktop::SessionsPageLevel::session) {
    ASSERT_TRUE(page->state().openSessionOfDay(sessionId));
    page->refresh();
  }
  desktop::SessionDetailPage* sessionPage = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (sessionPage = page->findChild<desktop::SessionDetailPage*>()) != nullptr; }));
  auto* controller =
      qobject_cast<desktop::SessionVideoSectionController*>(sessionPage->state().sectionController(sessionId));
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return controller->attachedState() != nullptr; }));
  auto* state = controller->attachedState();
  ASSERT_TRUE(state->canImport());

  ASSERT_TRUE(await(state->services().importPickedFiles({clip.string()}, state->session())));
  await(state->panelController().reload());
  ASSERT_TRUE(runLoopUntil([&] { return controller->hasFootage(); }));
  ASSERT_TRUE(runLoopUntil([&] { return state->viewModel() && state->viewModel()->frameSource(); }));
  desktop::DesktopVideoSurface* surface = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    surface = nullptr;
    for (auto* candidate : app.view().findChildren<desktop::DesktopVideoSurface*>()) {
      if (candidate->isVisible() && candidate->width() > 100 && candidate->isRendering()) surface = candidate;
    }
    return surface && surface->framesDrawn() > 0;
  }, std::chrono::minutes(2)));
  opened = {controller, state, surface};
}

}  // namespace quorvane::testing
