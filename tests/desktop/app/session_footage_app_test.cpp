// The real application over a generated logger session with two camera clips made by ffmpeg and imported as
// picked files: the session page keeps its review with footage (the Video card, the track map and the lap
// times on screen at 1440×900, the inspector's Video block with the recordings, Sync and Manage), the sync
// texts agree between the clip cards, the sync bar and the inspector before and after a save, and the page
// follows an alignment stored elsewhere; a change of mode never leaves the page empty between its frames.
// With QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves pictures of Review, Sync and
// Manage (Arabic: Review and Manage). They need an X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionFootageApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <set>

#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/main_loop.h"
#include "tests/support/filmed_session_in_app.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::runLoopUntil;

using testing::shown;

// The value text of an inspector line (its second text: the first is its name).
QString lineValue(QWidget* line) {
  if (!line) return {};
  const auto texts = line->findChildren<DesktopElidedLabel*>();
  return texts.size() < 2 ? QString() : texts[1]->text();
}

QString labelText(QWidget* widget) {
  if (auto* elided = qobject_cast<DesktopElidedLabel*>(widget)) return elided->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return {};
}

// Sees every event of the application while it lives, before its receiver does.
class EventWatch final : public QObject {
 public:
  explicit EventWatch(std::function<void(QObject*, QEvent*)> see) : see_(std::move(see)) { qApp->installEventFilter(this); }
  ~EventWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    see_(object, event);
    return false;
  }

 private:
  std::function<void(QObject*, QEvent*)> see_;
};

class SessionFootageApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stage draws through OpenGL, which the offscreen platform has not: these run under Xvfb (their own
    // CTest entry, desktop_footage_display_tests).
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    ASSERT_NO_FATAL_FAILURE(filmed_.open(app_, clips_));
    services_ = filmed_.services();
    page_ = filmed_.page();
    session_ = filmed_.session();
  }

  SessionDetailPage* detail() const { return filmed_.detail(); }
  SessionVideoViewModel* viewModel() const { return filmed_.viewModel(); }
  SessionVideoSectionController* controller() const { return filmed_.controller(); }
  QWidget* inspector(const char* key) const { return shown(page_, QString::fromLatin1(key)); }

  void shoot(const QString& name) { EXPECT_TRUE(testing::saveSettledWindowShot(app_.view(), name)); }

  testing::RunningDesktopApp app_;
  const DesktopAppServices* services_ = nullptr;
  SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
  testing::MediaClips clips_;
  testing::FilmedSessionInApp filmed_;
};

TEST_F(SessionFootageApp, TheReviewKeepsItsVideoMapLapTimesAndTheInspectorNamesTheFootage) {
  // The inspector's Video block tells what is on this computer and offers Sync and Manage.
  ASSERT_TRUE(runLoopUntil([&] { return lineValue(inspector("session-review-video-recordings")) == "2 recordings"; }));
  EXPECT_NE(inspector("session-review-video-manage"), nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return inspector("session-review-video-sync") != nullptr; }));
  // No lap of the three is filmed by the 2 s clips, the out-lap is.
  EXPECT_EQ(lineValue(inspector("session-review-video-coverage")), "Not covered");

  // The Video card holds its whole stage, and the track map and lap times under it are there to scroll to,
  // not cut off below a card that kept the height it had before its footage came.
  auto* section = shown(page_, QStringLiteral("desktop-session-video-section"));
  ASSERT_NE(section, nullptr);
  QWidget* frame = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (frame = shown(section, QStringLiteral("desktop-video-frame"))) != nullptr; }));
  QWidget* map = shown(section, QStringLiteral("desktop-session-map-area"));
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return section->height() >= map->geometry().bottom() && frame->height() >= 300; }))
      << "section " << section->height() << ", map ends at " << map->geometry().bottom() << ", stage "
      << frame->height();
  auto* scroll = shown<QScrollArea>(page_, QStringLiteral("desktop-session-review-scroll"));
  ASSERT_NE(scroll, nullptr);
  for (auto* shownPart : {map, shown(section, QStringLiteral("desktop-session-lap-times"))}) {
    ASSERT_NE(shownPart, nullptr);
    scroll->ensureWidgetVisible(shownPart, 0, 0);
    testing::drainEvents();
    EXPECT_EQ(shownPart->visibleRegion().boundingRect().height(), shownPart->height()) << shownPart->objectName().toStdString();
  }
  scroll->verticalScrollBar()->setValue(0);
  shoot(QStringLiteral("session_page_review_footage_en"));

  qobject_cast<QPushButton*>(inspector("session-review-video-manage"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return controller()->mode() == SessionVideoWorkspaceTab::manage; }));
  shoot(QStringLiteral("session_page_manage_footage_en"));

  // The same in Arabic, switched live.
  await(app_.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  ASSERT_TRUE(runLoopUntil([&] { return detail() && controller() && viewModel(); }));
  shoot(QStringLiteral("session_page_manage_footage_ar"));
  controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view);
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  ASSERT_TRUE(runLoopUntil([&] {
    return lineValue(inspector("session-review-video-recordings")) ==
           QString::fromStdString(arabic->desktopSessionVideoRecordings(2));
  }));
  shoot(QStringLiteral("session_page_review_footage_ar"));
}

// The status of the clip being aligned as the clip strip's card, the sync bar and the inspector name it.
struct SyncTexts {
  QString card;
  QString bar;
  QString inspector;
  bool operator==(const SyncTexts&) const = default;
};

TEST_F(SessionFootageApp, TheClipCardTheSyncBarAndTheInspectorNameOneSyncStatusBeforeAndAfterASave) {
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->selectedVideoPath().has_value() && controller()->hasFootage(); }));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  const auto group = viewModel()->selectedVideoGroupId();
  ASSERT_TRUE(group);
  const auto texts = [&] {
    return SyncTexts{labelText(shown(page_, QString::fromStdString("sync-clip-status-" + *group))),
                     labelText(shown(page_, QStringLiteral("sync-status-label"))),
                     labelText(shown(page_, QStringLiteral("session-sync-status")))};
  };
  SyncTexts before;
  ASSERT_TRUE(runLoopUntil([&] {
    before = texts();
    return !before.card.isEmpty() && !before.bar.isEmpty() && !before.inspector.isEmpty();
  }));
  EXPECT_EQ(before.card, before.bar);
  EXPECT_EQ(before.card, before.inspector);
  // Each card of the strip shows its clip's file name, not cut off behind the camera's.
  std::set<QString> names;
  for (const auto& clip : viewModel()->videoSyncClips()) {
    auto* detail = shown<DesktopElidedLabel>(page_, QString::fromStdString("sync-clip-detail-" + clip.groupId));
    ASSERT_NE(detail, nullptr) << clip.groupId;
    names.insert(detail->shownText());
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names.begin()->startsWith(QStringLiteral("GX010001"))) << names.begin()->toStdString();
  EXPECT_TRUE(std::next(names.begin())->startsWith(QStringLiteral("GX010002")));
  shoot(QStringLiteral("session_page_sync_footage_en"));

  viewModel()->nudgeVideoLater();
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->hasUnsavedVideoSyncOffset(); }));
  ASSERT_TRUE(await(viewModel()->saveVideoSyncOffset()));
  ASSERT_TRUE(runLoopUntil([&] { return !viewModel()->hasUnsavedVideoSyncOffset(); }));
  SyncTexts after;
  const bool agreed = runLoopUntil([&] {
    after = texts();
    return after == SyncTexts{"Manual", "Manual", "Manual"};
  }, std::chrono::seconds(10));
  EXPECT_TRUE(agreed) << after.card.toStdString() << " / " << after.bar.toStdString() << " / "
                      << after.inspector.toStdString();
}

TEST_F(SessionFootageApp, AnAlignmentStoredElsewhereReachesThePageAndANudgeSavesOnTopOfIt) {
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->selectedVideoPath().has_value(); }));
  // The day import's unattended sync of this session shows as in progress on its open page until it ends.
  auto* dayAutoSync = page_->findChild<DesktopImportedVideoAutoSync*>();
  ASSERT_NE(dayAutoSync, nullptr);
  ASSERT_FALSE(viewModel()->isAutoSyncInProgress());
  dayAutoSync->enqueue(session_, {});
  EXPECT_TRUE(viewModel()->isAutoSyncInProgress());
  ASSERT_TRUE(runLoopUntil([&] {
    const auto status = dayAutoSync->statusFor(session_.id);
    return status && status->phase == DesktopImportedVideoSyncPhase::done;
  }));
  EXPECT_TRUE(runLoopUntil([&] { return !viewModel()->isAutoSyncInProgress(); }));
  // A day import's unattended sync or a pull from another computer stores a new offset for the session.
  const auto stored = await(services_->sessionLibrary->loadSessionCopy(session_));
  ASSERT_TRUE(stored);
  auto elsewhere = *stored;
  elsewhere.videoTelemetryOffsetMs = -4'321;
  await(services_->sessionLibrary->saveVideoSyncOffset(elsewhere, std::nullopt));
  const auto referenceMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(viewModel()->referenceVideoSyncOffset()).count();
  };
  ASSERT_TRUE(runLoopUntil([&] { return referenceMs() == -4'321; }, std::chrono::seconds(20)))
      << "the page still shows " << referenceMs();

  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->isReferenceVideoSelected(); }));
  viewModel()->nudgeVideoLater();
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->hasUnsavedVideoSyncOffset(); }));
  const auto working = viewModel()->videoSyncOffset().count();
  EXPECT_LT(std::abs(working + 4'321), 100) << "one frame from the newer result, not from the old one";
  ASSERT_TRUE(await(viewModel()->saveVideoSyncOffset()));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(viewModel()->savedReferenceVideoSyncOffset()).count(),
            working);
  // What the page reads back is the nudged newer result.
  await(viewModel()->refreshVideoSegments());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(viewModel()->savedReferenceVideoSyncOffset()).count(),
            working);
}

// A change of mode builds the page's frame anew. The page never stands empty between the two frames: when the
// one before goes, the next already shows, with its inspector and the stage in it, so no picture of the window
// is taken of a blank page while the stage's slower parts (its picture, the sound window) follow.
TEST_F(SessionFootageApp, AChangeOfModeShowsTheNextFrameWithItsInspectorAndStageBeforeTheLastGoes) {
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->selectedVideoPath().has_value() && controller()->hasFootage(); }));
  struct Step {
    SessionVideoWorkspaceTab mode;
    const char* inspector;
  };
  const Step steps[] = {{SessionVideoWorkspaceTab::sync, "desktop-session-sync-inspector"},
                        {SessionVideoWorkspaceTab::manage, "desktop-session-manage-inspector"},
                        {SessionVideoWorkspaceTab::view, "desktop-session-review-inspector"},
                        {SessionVideoWorkspaceTab::sync, "desktop-session-sync-inspector"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(sessionVideoWorkspaceTabName(step.mode));
    SessionModeTab* tab = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      tab = nullptr;
      for (auto* candidate : detail()->findChildren<SessionModeTab*>()) {
        if (candidate->isVisible() && candidate->mode() == step.mode) tab = candidate;
      }
      return tab != nullptr;
    }));
    // What the page shows at the moment its last frame is hidden.
    struct Seen {
      int departures = 0;
      bool nextShown = true;
      bool inspectorShown = true;
      bool stageShown = true;
    } seen;
    QPointer<SessionDetailPage> page(detail());
    EventWatch watch([&](QObject* object, QEvent* event) {
      auto* leaving = qobject_cast<DesktopWorkbench*>(object);
      if (event->type() != QEvent::Hide || !leaving || !page || leaving->parentWidget() != page) return;
      ++seen.departures;
      DesktopWorkbench* next = nullptr;
      for (auto* candidate : page->findChildren<DesktopWorkbench*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (candidate != leaving && candidate->isVisible()) next = candidate;
      }
      seen.nextShown = seen.nextShown && next != nullptr;
      seen.inspectorShown = seen.inspectorShown && next && shown(next, QString::fromLatin1(step.inspector)) != nullptr;
      seen.stageShown = seen.stageShown && next && shown(next, QStringLiteral("desktop-video-frame")) != nullptr;
    });
    tab->click();
    ASSERT_TRUE(runLoopUntil([&] { return controller()->mode() == step.mode && seen.departures > 0; }));
    testing::drainEvents();
    EXPECT_TRUE(seen.nextShown) << "the page stood empty between its frames";
    EXPECT_TRUE(seen.inspectorShown) << "the next frame came without its inspector";
    if (step.mode != SessionVideoWorkspaceTab::manage) {
      EXPECT_TRUE(seen.stageShown) << "the next frame came without the stage";
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
