// The real application opens a session without footage from its day: the session page's first build holds the
// view model its video section published, and the footage found absent changes the stage in place; only a reload
// of the library builds the page again.

#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

QWidget* shownChild(QWidget* in, const char* name) {
  for (auto* widget : in->findChildren<QWidget*>(QString::fromLatin1(name))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(SessionPageOpenAppTest, ASessionWithoutFootageOpensInOneBuildOfItsPage) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {{1.0}, {0.98}, {1.01}};
  testing::importCircuitSessions(
      app.services().importedSessionSink,
      {testing::parsedSessionOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options))});

  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 1u);
  const std::string id = day->sessions.front()->id;
  // A reload of the library while the session shows (the start's cloud pull ending, say) hands the page new
  // inputs, which build it again: those are counted apart.
  int reloads = 0;
  QObject::connect(page->viewModel(), &SessionLibraryViewModel::changed, page, [&] { ++reloads; });
  ASSERT_TRUE(page->state().openSessionOfDay(id));
  page->refresh();

  // Shown: the review has its analysis, the clips were looked for and none plays.
  SessionDetailPage* detail = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    detail = page->findChild<SessionDetailPage*>();
    if (!detail || !detail->isVisible()) return false;
    auto* review = detail->state().existingReviewModel(detail->state().shownKey());
    auto* controller = detail->state().existingController(detail->state().shownKey());
    return review && review->report() && controller && controller->footageResolved() &&
           shownChild(detail, "desktop-session-video-absent") != nullptr;
  }));
  testing::drainEvents();
  const auto key = detail->state().shownKey();
  auto* viewModel = qobject_cast<SessionVideoViewModel*>(detail->state().videoViewModel(key));
  ASSERT_NE(viewModel, nullptr) << "the section's model, published";
  auto* controller = qobject_cast<SessionVideoSectionController*>(detail->state().existingController(key));
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->viewModel(), viewModel);
  ASSERT_TRUE(testing::runLoopUntil([&] { return !viewModel->isLoading(); }));
  testing::drainEvents();

  EXPECT_GE(detail->buildCount(), 1);
  EXPECT_LE(detail->buildCount(), 1 + reloads) << "neither the published model nor the absent footage rebuilt it";
  // What the published model brings is on screen: the mode bar, the footage actions of the inspector.
  EXPECT_NE(shownChild(detail, "desktop-session-mode"), nullptr);
  EXPECT_NE(shownChild(detail, "session-review-video-manage"), nullptr);
  // The band stands on the stage with the track map under it, the section alive and hidden behind it.
  auto* band = shownChild(detail, "desktop-session-absent-band");
  ASSERT_NE(band, nullptr);
  EXPECT_NE(shownChild(band, "desktop-session-track-map"), nullptr);
  auto* section = band->findChild<QWidget*>(QStringLiteral("desktop-session-video-section"));
  ASSERT_NE(section, nullptr);
  EXPECT_FALSE(section->isVisible());
  EXPECT_NE(shownChild(detail, "desktop-session-lap-table"), nullptr);
  // Nothing shows the overlay: the model made no frame source for its log of unrecorded channels.
  EXPECT_FALSE(viewModel->holdsFrameSource());
}

}  // namespace
}  // namespace quorvane::desktop
