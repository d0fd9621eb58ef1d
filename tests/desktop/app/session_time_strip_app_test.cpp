// Moving between a day's sessions in the real application through the session page's time strip (‹ ›): one
// session has a camera clip, the other none; every switch tears the shown session's sections down and builds
// the next one's, the video section with its players and audio model included.

#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QToolButton>
#include <filesystem>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;

QWidget* shownChild(QWidget* within, const QString& key) { return testing::shownChildNamed(within, key); }

bool openGlAvailable() {
  QOpenGLContext probe;
  return probe.create();
}

// The video stage draws through OpenGL: the test runs under an X server with Mesa (ctest runs it so, as
// session_time_strip_display); it is skipped where Qt has none (the offscreen platform).
TEST(SessionTimeStripAppTest, SwitchingBackAndForthBetweenASessionWithFootageAndOneWithoutKeepsTheAppRunning) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->videoLinkStore, nullptr);

  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openDayOfTwoImportedSessions(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 2u);

  // The morning session gets a clip made here, linked as the footage import links a copied clip.
  const SessionRecordingSummary withFootage = *day->sessions.front();
  const std::string key = withFootage.localKey.value_or(withFootage.id);
  const auto clip = app.home().path() / "sessions" / key / "video" / "GX010001.MP4";
  testing::makeGeneratedVideoClip(clip);
  const auto links = services->videoLinkStore;
  const auto lease = await(links->beginMutationLease(key));
  await(links->saveSegmentsWithToken(
      withFootage,
      {session_video::SessionVideoSegment{.localPath = clip.string(), .sourceId = "gopro", .groupId = "GX010001",
                                          .chapterIndex = 1, .sessionStartMs = 0, .sessionEndMs = 2'000}},
      lease.token));
  await(links->releaseMutationLease(lease));

  ASSERT_TRUE(page->state().openSessionOfDay(withFootage.id));
  page->refresh();
  drainEvents();
  ASSERT_TRUE(runLoopUntil([&] { return shownChild(page, "desktop-video-stage") != nullptr; }))
      << "the session with footage shows no video stage";

  const auto shownId = [&]() -> std::string {
    const auto* open = page->state().openSession();
    return open ? open->id : std::string();
  };
  const std::string withoutFootage = day->sessions.back()->id;
  // Away from the session with footage is ‹ or ›, whichever the strip offers; then back the other way.
  ASSERT_TRUE(runLoopUntil([&] { return shownChild(page, "session-day-timeline-next") != nullptr; }));
  const bool awayIsNext = shownChild(page, "session-day-timeline-next")->isEnabled();
  for (int step = 0; step < 24; ++step) {
    SCOPED_TRACE("switch " + std::to_string(step + 1));
    const bool away = step % 2 == 0;
    const bool forward = away == awayIsNext;
    QToolButton* button = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      button = qobject_cast<QToolButton*>(
          shownChild(page, forward ? "session-day-timeline-next" : "session-day-timeline-previous"));
      return button != nullptr && button->isEnabled();
    })) << "the time strip offers no " << (forward ? "next" : "previous") << " session";
    button->click();
    const std::string expected = away ? withoutFootage : withFootage.id;
    ASSERT_TRUE(runLoopUntil([&] { return shownId() == expected; }));
    // The new session's sections are built over the next frames; every other switch comes before they settle.
    if (step % 4 < 2) {
      drainEvents();
      if (!away) {
        ASSERT_TRUE(runLoopUntil([&] { return shownChild(page, "desktop-video-stage") != nullptr; }));
      }
    }
  }
  drainEvents();
  EXPECT_EQ(shownId(), withFootage.id);
  EXPECT_TRUE(runLoopUntil([&] { return shownChild(page, "desktop-video-stage") != nullptr; }));
}

}  // namespace
}  // namespace quorvane::desktop
