/*
 * A single open() writes a generated session through the application's import sink, finds it again
 * in the library, imports two clips into it and waits for its page to settle. The calls after it
 * read what it left behind: session() returns a stored copy, while detail(), viewModel() and
 * controller() look the object up afresh each time. Those three go through the page pointer, so
 * open() has to succeed before they are used.
 */
#pragma once

// A generated logger session of three laps in the running application, with two camera clips made by
// ffmpeg and copied in as Add media's picked files do, opened on the sessions page once its video set-up
// shows both clips.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

class FilmedSessionInApp {
 public:
  // Imports the session and its clips into the started `app` and opens it. Use with ASSERT_NO_FATAL_FAILURE.
  void open(RunningDesktopApp& app, MediaClips& clips) {
    services_ = &app.services();
    auto track = std::make_shared<TestTrack>();
    track->id = "synthetic";
    track->name = "Synthetic Ring";
    track->startFinishLine = SyntheticTrack::circuit().startFinishLine();
    // A fixed start that grows by one microsecond per reading, so the writer's clock never gives
    // the same instant twice: …000, then …001.
    std::int64_t micros = 1'780'000'000'000'000;
    session_import::ImportedSessionWriter writer(services_->importedSessionSink,
                                                 [&micros] { return DateTime::fromEpochMicroseconds(micros++, true); });
    session_import::ImportSessionRequest request;
    SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {0.98}, {1.01}};
    request.session = parsedSessionOf(generateSyntheticSession(SyntheticTrack::circuit(), options));
    request.track = *track;
    request.carName = "GT86";
    request.startedAt = DateTime::local(2026, 8, 1, 9, 5);
    await(writer.importSession(std::move(request)));

    ASSERT_NO_FATAL_FAILURE(openLibrarysFirstDay(app, page_));
    const auto day = page_->state().openDay();
    ASSERT_TRUE(day);
    // The next line takes front() without comparing ids, so that day must hold this session alone.
    ASSERT_EQ(day->sessions.size(), 1u);
    // Copied before the clips are imported, so session() keeps this state and does not follow
    // later changes.
    session_ = *day->sessions.front();

    // Two camera clips, copied into the session as Add media's picked files are.
    for (const char* name : {"GX010001.MP4", "GX010002.MP4"}) {
      const auto file = clips.folder() / name;
      makeGeneratedVideoClip(file);
      picked_.push_back(file.string());
    }
    ASSERT_TRUE(await(services_->footageImports->importPickedFiles(picked_, session_)));

    ASSERT_TRUE(page_->state().openSessionOfDay(session_.id));
    page_->refresh();
    drainEvents();
    // Either object may still be null while the page is being built; the && order keeps
    // isLoading() from being called on a null view model.
    ASSERT_TRUE(runLoopUntil([&] { return detail() && viewModel() && !viewModel()->isLoading(); }));
    // Loaded does not yet mean that both clips are listed, so their number is awaited separately;
    // 2 matches the names above.
    ASSERT_TRUE(runLoopUntil([&] { return viewModel()->videoSegments()->size() == 2; }));
  }

  const desktop::DesktopAppServices* services() const { return services_; }
  desktop::SessionsPage* page() const { return page_; }
  const SessionRecordingSummary& session() const { return session_; }
  desktop::SessionDetailPage* detail() const { return page_->findChild<desktop::SessionDetailPage*>(); }
  // Looked up by the key shown at the moment of the call, so the result can differ once another
  // session is shown; null without a detail page or when the object is of another type.
  desktop::SessionVideoViewModel* viewModel() const {
    auto* d = detail();
    return d ? qobject_cast<desktop::SessionVideoViewModel*>(d->state().videoViewModel(d->state().shownKey())) : nullptr;
  }
  desktop::SessionVideoSectionController* controller() const {
    auto* d = detail();
    return d ? qobject_cast<desktop::SessionVideoSectionController*>(d->state().sectionController(d->state().shownKey()))
             : nullptr;
  }

 private:
  // Borrowed from the running application, which has to outlive this object.
  const desktop::DesktopAppServices* services_ = nullptr;
  desktop::SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
  std::vector<std::string> picked_;
};

}  // namespace quorvane::testing
