// The real application at 1,600 × 1,000 over a generated logger session with seven camera clips made by ffmpeg:
// Manage's track table shows every row whole (the Role box and the track's two lines inside the row, the lines
// apart) in English, Arabic and French, and the Laps panel of Review shows only whole rows. Under Xvfb
// (QT_QPA_PLATFORM=xcb) with QUORVANE_SCREENSHOT_DIR set it saves pictures of both:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionRowsApp*'

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "tests/support/filmed_session_in_app.h"
#include "tests/support/lap_table_rows.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::runLoopUntil;
using testing::shown;

// `inner`'s rect in `outer`'s coordinates.
QRect rectIn(const QWidget* inner, const QWidget* outer) { return QRect(inner->mapTo(outer, QPoint(0, 0)), inner->size()); }

class SessionRowsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
    ASSERT_NO_FATAL_FAILURE(app_.start({1600, 1000}));
    ASSERT_NO_FATAL_FAILURE(filmed_.open(app_, clips_));
  }

  SessionDetailPage* detail() const { return filmed_.detail(); }
  SessionVideoViewModel* viewModel() const { return filmed_.viewModel(); }
  SessionVideoSectionController* controller() const { return filmed_.controller(); }
  void shoot(const QString& name) { EXPECT_TRUE(testing::saveSettledWindowShot(app_.view(), name)); }

  testing::RunningDesktopApp app_;
  testing::MediaClips clips_;
  testing::FilmedSessionInApp filmed_;
};

// Each clip row of the manage table: its Role box and its name and detail lines whole inside the row, the lines
// one above the other without overlapping.
void expectWholeClipRows(QWidget* panel, std::size_t clips) {
  std::size_t rows = 0;
  for (auto* row : panel->findChildren<QWidget*>()) {
    const QString name = row->objectName();
    if (!name.startsWith(QStringLiteral("session-video-manage-clip-")) || name == QStringLiteral("session-video-manage-clip-name") ||
        !row->isVisible()) {
      continue;
    }
    ++rows;
    SCOPED_TRACE(name.toStdString());
    const QString group = name.mid(QStringLiteral("session-video-manage-clip-").size());
    auto* role = row->findChild<QComboBox*>(QStringLiteral("session-video-manage-assignment-") + group);
    ASSERT_NE(role, nullptr);
    EXPECT_TRUE(row->rect().contains(rectIn(role, row))) << "Role box " << role->height() << " px in a row of "
                                                         << row->height();
    EXPECT_GE(role->height(), role->minimumSizeHint().height());
    const auto lines = row->findChildren<DesktopElidedLabel*>();
    ASSERT_GE(lines.size(), 2u) << "a name and a detail line";
    const QRect first = rectIn(lines[0], row);
    const QRect second = rectIn(lines[1], row);
    EXPECT_TRUE(row->rect().contains(first));
    EXPECT_TRUE(row->rect().contains(second));
    EXPECT_GE(first.height(), lines[0]->fontMetrics().height());
    EXPECT_GE(second.height(), lines[1]->fontMetrics().height());
    EXPECT_FALSE(first.intersects(second)) << "the track's two lines overlap";
  }
  EXPECT_EQ(rows, clips);
}

TEST_F(SessionRowsApp, ManagesTableOfSevenTracksShowsWholeRowsInEveryLanguage) {
  // Five more clips make seven tracks.
  std::vector<std::string> more;
  for (int n = 3; n <= 7; ++n) {
    const auto file = clips_.folder() / ("GX01000" + std::to_string(n) + ".MP4");
    testing::makeGeneratedVideoClip(file);
    more.push_back(file.string());
  }
  ASSERT_TRUE(await(app_.services().footageImports->importPickedFiles(more, filmed_.session())));
  ASSERT_TRUE(runLoopUntil([&] { return viewModel() && viewModel()->videoSegments()->size() == 7; }));
  controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::manage);
  const struct {
    settings::AppLanguagePreference preference;
    const char* code;
  } languages[] = {{settings::AppLanguagePreference::english, "en"},
                   {settings::AppLanguagePreference::arabic, "ar"},
                   {settings::AppLanguagePreference::french, "fr"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.code);
    if (language.preference != settings::AppLanguagePreference::english) {
      await(app_.root().setLanguagePreference(language.preference));
    }
    ASSERT_TRUE(runLoopUntil([&] { return detail() && controller() && viewModel(); }));
    QWidget* panel = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      panel = shown(detail(), QStringLiteral("session-video-manage-panel"));
      return panel != nullptr && panel->findChildren<QComboBox*>().size() >= 7;
    }));
    testing::drainEvents();
    // Found again as it stands now: the workspace may have been built anew meanwhile.
    panel = shown(detail(), QStringLiteral("session-video-manage-panel"));
    ASSERT_NE(panel, nullptr);
    expectWholeClipRows(panel, 7);
    shoot(QStringLiteral("session_page_manage_seven_tracks_%1").arg(QLatin1String(language.code)));
  }
}

TEST_F(SessionRowsApp, ReviewsLapsPanelShowsWholeRowsUnderTheStage) {
  controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view);
  SessionLapTable* table = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    table = shown<SessionLapTable>(detail(), QStringLiteral("session-lap-table"));
    return table != nullptr && shown(detail(), QStringLiteral("desktop-video-frame")) != nullptr;
  }));
  auto* scroll = shown<QScrollArea>(detail(), QStringLiteral("desktop-session-review-scroll"));
  ASSERT_NE(scroll, nullptr);
  // The driver scrolls the page down to the Laps panel, which holds its minimum under the stage.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  testing::drainEvents();
  auto* bar = table->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible()) << "the laps fit the panel: nothing to scroll at " << table->height() << " px";
  EXPECT_TRUE(testing::stripUnderTheWholeRowsIsEmpty(*table)) << "a row cut at the bottom of the Laps panel";
  shoot(QStringLiteral("session_page_laps_panel_whole_rows_en"));
  await(app_.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  ASSERT_TRUE(runLoopUntil([&] {
    table = detail() ? shown<SessionLapTable>(detail(), QStringLiteral("session-lap-table")) : nullptr;
    return table != nullptr;
  }));
  // The page built again in Arabic, scrolled down to its Laps panel once that is laid out.
  EXPECT_TRUE(runLoopUntil([&] {
    auto* arabic = shown<QScrollArea>(detail(), QStringLiteral("desktop-session-review-scroll"));
    table = shown<SessionLapTable>(detail(), QStringLiteral("session-lap-table"));
    if (!arabic || !table) return false;
    arabic->verticalScrollBar()->setValue(arabic->verticalScrollBar()->maximum());
    return table->visibleRegion().boundingRect().height() == table->height();
  }));
  EXPECT_TRUE(testing::stripUnderTheWholeRowsIsEmpty(*table)) << "a row cut at the bottom of the Laps panel";
  if (const auto folder = testing::screenshotFolder()) {
    // The page settles first (its stage's picture), then is scrolled down again for the picture.
    testing::settleForShot();
    if (auto* arabic = shown<QScrollArea>(detail(), QStringLiteral("desktop-session-review-scroll"))) {
      arabic->verticalScrollBar()->setValue(arabic->verticalScrollBar()->maximum());
    }
    testing::drainEvents();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder, QStringLiteral("session_page_laps_panel_whole_rows_ar")));
  }
}

}  // namespace
}  // namespace quorvane::desktop
