// A driver's walk through the sessions of the real application: a filmed session of 14 June (one clip, aligned
// by hand) and an unfilmed one of 20 June, each opened from the library in turn. While the next session's data,
// footage and route are still on their way (the workers that read them held), the page already belongs to the
// session asked for: nothing of the last one's header, inspector or video stays on screen, and nothing claims
// what is not known yet ("Not synced", "No GPS route points", footage "not on this computer"); a session that
// never had footage never says its footage is not on this computer.
// With QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves the first frame of each open and
// the settled page (QUORVANE_SCREENSHOT_LANGUAGE=ar for Arabic):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
//     QUORVANE_SCREENSHOT_DIR=/tmp/shots build/bin/desktop_tests --gtest_filter='SessionOpenWalkApp*'
// (one command line).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QOpenGLWidget>
#include <QToolButton>
#include <QPointer>
#include <QWindow>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/platform/async/worker_pool.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"
#include "tests/support/held_workers.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;
using testing::shown;

// Every text the window shows inside `within`: labels, buttons and elided labels that are visible.
QStringList shownTexts(QWidget* within) {
  QStringList texts;
  for (auto* widget : within->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    else if (auto* elided = qobject_cast<DesktopElidedLabel*>(widget)) texts << elided->text();
  }
  return texts;
}

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class SessionOpenWalkApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stage draws through OpenGL, which the offscreen platform has not.
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
  }

  // Starts the application in `language` over the two sessions, the filmed one's clip linked and aligned.
  void start(const char* language = "en") {
    std::ofstream(app_.home().path() / "preferences.json")
        << "{\"settings.languagePreference\": \"" << language << "\"}";
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    services_ = &app_.services();
    page_ = qobject_cast<SessionsPage*>(app_.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page_, nullptr);

    TestTrack track;
    track.id = "synthetic";
    track.name = "Synthetic Ring";
    track.startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
    std::int64_t micros = 1'780'000'000'000'000;
    session_import::ImportedSessionWriter writer(services_->importedSessionSink,
                                                 [&micros] { return DateTime::fromEpochMicroseconds(micros++, true); });
    // 14 June 09:05 (filmed), 20 June 11:05 (filmed) and 15:05 (never filmed).
    for (const auto& [day, hour] : std::vector<std::pair<int, int>>{{14, 9}, {20, 11}, {20, 15}}) {
      session_import::ImportSessionRequest request;
      testing::SyntheticSessionOptions options;
      options.rateHz = 10;
      options.laps = {{1.0}, {0.98}, {1.01}};
      request.session = testing::parsedSessionOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options));
      request.track = track;
      request.carName = "GT86";
      request.startedAt = DateTime::local(2026, 6, day, hour, 5);
      await(writer.importSession(std::move(request)));
    }
    await(page_->viewModel()->load());
    drainEvents();
    for (const auto& row : page_->state().rows()) {
      ASSERT_TRUE(page_->state().openDayByKey(row.key()) || page_->state().openDay());
      const auto day = page_->state().openDay();
      ASSERT_TRUE(day);
      for (const auto& s : day->sessions) {
        if (s->startedAt.day() == 14) filmed_ = *s;
        else if (s->startedAt.hour() == 11) filmedSameDay_ = *s;
        else unfilmed_ = *s;
      }
    }
    page_->state().returnToLibrary();
    page_->refresh();
    drainEvents();
    ASSERT_FALSE(filmed_.id.empty());
    ASSERT_FALSE(filmedSameDay_.id.empty());
    ASSERT_FALSE(unfilmed_.id.empty());
    ASSERT_NO_FATAL_FAILURE(film(filmed_));
    ASSERT_NO_FATAL_FAILURE(film(filmedSameDay_));
  }

  // A clip made here for the session, linked as the footage import links a copy, aligned by hand.
  void film(const SessionRecordingSummary& session) {
    const std::string key = session.localKey.value_or(session.id);
    const auto clip = app_.home().path() / "sessions" / key / "video" / "GX010001.MP4";
    testing::makeGeneratedVideoClip(clip);
    const auto links = services_->videoLinkStore;
    const auto lease = await(links->beginMutationLease(key));
    await(links->saveSegmentsWithToken(
        session,
        {session_video::SessionVideoSegment{.localPath = clip.string(), .sourceId = "gopro", .groupId = "GX010001",
                                            .chapterIndex = 1, .sessionStartMs = 0, .sessionEndMs = 2'000,
                                            .syncOffsetMs = 1'500, .syncSource = "manual"}},
        lease.token));
    await(links->releaseMutationLease(lease));
  }

  // The walk's request: back to the library, the session's day, the session. Nothing runs after it.
  // With `dayAnswered` false the session opens while its day still asks whether its footage is here: the page
  // does not know its clips yet.
  void ask(const SessionRecordingSummary& session, bool dayAnswered = true) {
    page_->state().returnToLibrary();
    page_->refresh();
    drainEvents();
    const auto holds = [&] {
      const auto day = page_->state().openDay();
      return day && std::any_of(day->sessions.begin(), day->sessions.end(), [&](const auto& s) { return s->id == session.id; });
    };
    for (const auto& row : page_->state().rows()) {
      page_->state().openDayByKey(row.key());
      if (holds()) break;
    }
    ASSERT_TRUE(holds());
    page_->refresh();
    if (dayAnswered) drainEvents();
    ASSERT_TRUE(page_->state().openSessionOfDay(session.id));
    page_->refresh();
  }

  SessionDetailPage* detail() const { return page_->findChild<SessionDetailPage*>(); }
  SessionVideoViewModel* viewModel() const {
    auto* d = detail();
    return d ? qobject_cast<SessionVideoViewModel*>(d->state().videoViewModel(d->state().shownKey())) : nullptr;
  }
  std::shared_ptr<const l10n::AppLocalizations> texts() const { return l10n::appLocalizationsOrSystem(page_); }
  QString subtitleOf(const SessionRecordingSummary& session) const {
    return QString::fromStdString(l10n::formatSessionStartedAt(session.startedAt, texts()->localeName()));
  }
  // The claims no page may make before it knows: the clip is not synced, the session has no route, its
  // footage is not on this computer.
  QStringList falseClaimsWhilePending() const {
    QStringList claims;
    for (const auto& text : shownTexts(page_)) {
      if (text == qtext(texts()->videoSyncStatusUnsynced()) || text == qtext(texts()->noGpsRoutePoints()) ||
          text == qtext(texts()->desktopSessionVideoAbsent())) {
        claims << text;
      }
    }
    return claims;
  }
  // The filmed session settled: its telemetry, its clip resolved, its stage and its sync status shown.
  bool filmedSettled() const {
    auto* model = viewModel();
    return model && !model->isLoading() && model->selectedVideoPath() && shown(page_, "desktop-video-stage") &&
           shown(page_, "desktop-session-sync-status-chip") && shown(page_, "session-review-video-sync");
  }
  bool unfilmedSettled() const {
    auto* d = detail();
    auto* controller = d ? d->state().existingController(d->state().shownKey()) : nullptr;
    auto* model = viewModel();
    return model && !model->isLoading() && controller && controller->footageResolved() &&
           shown(page_, "desktop-session-absent-band") != nullptr;
  }

  void shoot(const QString& name, bool grabWidgets = false) {
    // The first frame after a request is what the widgets draw now; a settled page is what the screen shows.
    if (const auto folder = testing::screenshotFolder()) {
      EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder, name, grabWidgets));
    }
  }

  testing::RunningDesktopApp app_;
  const DesktopAppServices* services_ = nullptr;
  SessionsPage* page_ = nullptr;
  SessionRecordingSummary filmed_;
  SessionRecordingSummary filmedSameDay_;
  SessionRecordingSummary unfilmed_;
};

TEST_F(SessionOpenWalkApp, AnotherSessionAskedForTakesThePageAtOnceAndClaimsNothingBeforeItsAnswersCome) {
  // The pictures' language (QUORVANE_SCREENSHOT_LANGUAGE, "ar" say); English otherwise.
  const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
  ASSERT_NO_FATAL_FAILURE(start(language.isEmpty() ? "en" : language.constData()));

  // The filmed session first, its loads held at the request: nothing it shows claims what is not known yet.
  std::optional<testing::HeldWorkers> held;
  held.emplace();
  ASSERT_NO_FATAL_FAILURE(ask(filmed_));
  EXPECT_EQ(falseClaimsWhilePending(), QStringList());
  shoot(QStringLiteral("session_open_filmed_first_frame_%1").arg(qtext(texts()->localeName()).left(2)), true);
  drainEvents();
  EXPECT_EQ(falseClaimsWhilePending(), QStringList()) << "while the telemetry, clips and route are on their way";
  held.reset();
  QStringList claimed;
  ASSERT_TRUE(runLoopUntil([&] {
    claimed << falseClaimsWhilePending();
    return filmedSettled();
  })) << "the filmed session settles with its stage, its sync status and the inspector's Sync";
  EXPECT_EQ(claimed, QStringList()) << "claimed on the way to the settled page";
  EXPECT_NE(shown(page_, "session-video-tab-sync"), nullptr);

  // The clips read again (as when a clip is added, or on Retry), their resolution held: what was known of the
  // clip holds meanwhile, its sync status, the Sync tab and the inspector's Sync included.
  auto* controller = qobject_cast<SessionVideoSectionController*>(
      detail()->state().existingController(detail()->state().shownKey()));
  ASSERT_TRUE(controller && controller->attachedState());
  held.emplace();
  auto rereading = controller->attachedState()->panelController().reload();
  drainEvents();
  drainEvents();
  EXPECT_EQ(falseClaimsWhilePending(), QStringList()) << "while the clips are read again";
  EXPECT_NE(shown(page_, "session-video-tab-sync"), nullptr) << "while the clips are read again";
  EXPECT_NE(shown(page_, "session-review-video-sync"), nullptr) << "while the clips are read again";
  held.reset();
  await(std::move(rereading));
  ASSERT_TRUE(runLoopUntil([&] { return filmedSettled(); }));

  // What the filmed session shows, to be gone the moment the next one is asked for.
  QPointer<QWidget> lastFrame = detail()->workbench();
  QPointer<QWidget> lastStage = shown(page_, "desktop-video-stage");
  QPointer<QWidget> lastInspector = shown(page_, "desktop-session-review-inspector");
  ASSERT_TRUE(lastFrame && lastStage && lastInspector);

  // Then the unfilmed session, its loads held: the page is already the new session's.
  held.emplace();
  ASSERT_NO_FATAL_FAILURE(ask(unfilmed_));
  const auto lastSessionShown = [&] {
    QStringList left;
    if (lastFrame && lastFrame->isVisible()) left << "frame";
    if (lastStage && lastStage->isVisible()) left << "video";
    if (lastInspector && lastInspector->isVisible()) left << "inspector";
    if (shownTexts(page_).contains(subtitleOf(filmed_))) left << "header";
    return left;
  };
  ASSERT_NE(detail(), nullptr);
  EXPECT_TRUE(detail()->isVisible());
  EXPECT_EQ(lastSessionShown(), QStringList()) << "at the moment of the request";
  EXPECT_TRUE(shownTexts(page_).contains(subtitleOf(unfilmed_))) << "the header names the session asked for";
  shoot(QStringLiteral("session_open_first_frame_%1").arg(qtext(texts()->localeName()).left(2)), true);
  drainEvents();
  EXPECT_EQ(lastSessionShown(), QStringList()) << "while the session's loads are held";
  EXPECT_EQ(falseClaimsWhilePending(), QStringList()) << "while the unfilmed session's answers are on their way";
  held.reset();
  claimed.clear();
  ASSERT_TRUE(runLoopUntil([&] {
    claimed << falseClaimsWhilePending();
    return unfilmedSettled();
  }));
  EXPECT_EQ(claimed, QStringList()) << "claimed on the way to the settled page";
  drainEvents();
  shoot(QStringLiteral("session_open_settled_%1").arg(qtext(texts()->localeName()).left(2)));
  // Settled: the session that never had footage says nothing of footage not on this computer.
  EXPECT_FALSE(shownTexts(page_).contains(qtext(texts()->desktopSessionVideoAbsent())));
  EXPECT_NE(shown(page_, "desktop-session-video-absent"), nullptr) << "the row offering to add media stays";
}

// The first open of a run, its loads held: the inspector says nothing of the footage ("On this computer: None")
// until the clips are known; the filmed session then names its recording, and a session without footage says
// "None" once its clips were looked for.
TEST_F(SessionOpenWalkApp, TheFirstOpenOfARunSaysNothingOfItsFootageUntilItsClipsAreKnown) {
  ASSERT_NO_FATAL_FAILURE(start());
  const QString onThisComputer = qtext(texts()->desktopSessionVideoOnThisComputer());
  const QString none = qtext(texts()->desktopSessionVideoNone());
  std::optional<testing::HeldWorkers> held;
  held.emplace();
  ASSERT_NO_FATAL_FAILURE(ask(filmed_));
  drainEvents();
  ASSERT_NE(shown(page_, "desktop-session-review-inspector"), nullptr);
  EXPECT_FALSE(shownTexts(page_).contains(onThisComputer)) << "while the clips are being looked for";
  EXPECT_FALSE(shownTexts(page_).contains(none)) << "while the clips are being looked for";
  held.reset();
  int saidNone = 0;
  ASSERT_TRUE(runLoopUntil([&] {
    if (shownTexts(page_).contains(onThisComputer)) ++saidNone;
    return filmedSettled() && shown(page_, "session-review-video-recordings") != nullptr;
  }));
  EXPECT_EQ(saidNone, 0) << "frames that said the filmed session had no footage on this computer";

  ASSERT_NO_FATAL_FAILURE(ask(unfilmed_));
  ASSERT_TRUE(runLoopUntil([&] { return unfilmedSettled() && shownTexts(page_).contains(onThisComputer); }))
      << "a session without footage says so once its clips were looked for";
  EXPECT_TRUE(shownTexts(page_).contains(none));
  EXPECT_EQ(shown(page_, "session-review-video-recordings"), nullptr);
}

// A filmed sibling chosen on the time strip while nothing of the day's footage is known yet (the workers that
// read and probe it held, as on a slow drive): the page left shows, claiming nothing, however long the drive
// takes, and the sibling's page shows once the drive answers, its footage in it.
TEST_F(SessionOpenWalkApp, ASiblingChosenOnTheStripShowsOnceItsPageIsWhole) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto clock = std::make_shared<testing::VirtualClock>();
  page_->setClock(clock);
  std::optional<testing::HeldWorkers> held;
  std::optional<testing::HeldWorkers> heldProbes;
  held.emplace();
  heldProbes.emplace(WorkerPool::fileProbes());
  ASSERT_NO_FATAL_FAILURE(ask(unfilmed_));
  drainEvents();
  QToolButton* button = nullptr;
  for (const char* key : {"session-day-timeline-next", "session-day-timeline-previous"}) {
    auto* candidate = shown<QToolButton>(page_, QString::fromLatin1(key));
    if (candidate && candidate->isEnabled()) button = candidate;
  }
  ASSERT_NE(button, nullptr) << "the strip offers the day's other session";
  button->click();
  drainEvents();
  // Long past the second the switch once gave up after.
  clock->advance(std::chrono::minutes(1));
  drainEvents();
  const auto* open = page_->state().openSession();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->id, unfilmed_.id) << "the sibling showed before its page was whole";
  EXPECT_TRUE(shownTexts(page_).contains(subtitleOf(unfilmed_))) << "the header names the page left";
  EXPECT_EQ(falseClaimsWhilePending(), QStringList()) << "while the sibling's clips are being looked for";
  heldProbes.reset();
  held.reset();
  ASSERT_TRUE(runLoopUntil([&] {
    const auto* shown = page_->state().openSession();
    return shown && shown->id == filmedSameDay_.id && filmedSettled();
  })) << "the sibling never showed with its footage";
  EXPECT_TRUE(shownTexts(page_).contains(subtitleOf(filmedSameDay_))) << "the header names the sibling";
}

// The first footage of a run: the window keeps its native window and surface (Qt made it again, blanking the
// whole window, when the first video surface came into a window made without one).
TEST_F(SessionOpenWalkApp, TheFirstFootageOfARunKeepsTheWindowItShowsIn) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto& view = app_.view();
  ASSERT_TRUE(runLoopUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
  const QPointer<QWindow> window = view.windowHandle();
  const WId id = view.winId();
  int surfaceEvents = 0;
  struct Watch final : QObject {
    int* count;
    explicit Watch(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::PlatformSurface || event->type() == QEvent::WinIdChange) ++*count;
      return false;
    }
  } watch(&surfaceEvents);
  view.installEventFilter(&watch);
  window->installEventFilter(&watch);

  ASSERT_NO_FATAL_FAILURE(ask(filmed_));
  ASSERT_TRUE(runLoopUntil([&] { return filmedSettled(); }));
  QWidget* surface = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    surface = shown(page_, "desktop-video-stage");
    return surface && !surface->findChildren<QOpenGLWidget*>().isEmpty();
  }));
  drainEvents();
  view.removeEventFilter(&watch);
  if (window) window->removeEventFilter(&watch);
  EXPECT_EQ(view.windowHandle(), window.data()) << "the window was made again";
  EXPECT_EQ(view.winId(), id);
  EXPECT_EQ(surfaceEvents, 0) << "the window's surface was destroyed or replaced";
  ASSERT_NE(view.windowHandle(), nullptr);
  EXPECT_EQ(view.windowHandle()->surfaceType(), QSurface::OpenGLSurface);
}

// Switching on the time strip from a filmed session to the day's unfilmed one: from the moment the switch
// shows, the stage is the absent-footage band and the inspector is the session's, never a tall empty Video
// card and an empty inspector in their places for a moment.
TEST_F(SessionOpenWalkApp, ASwitchOnTheTimeStripShowsTheNextSessionsStageAsItStays) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(ask(filmedSameDay_));
  ASSERT_TRUE(runLoopUntil([&] { return filmedSettled(); }));
  const auto shownId = [&]() -> std::string {
    const auto* open = page_->state().openSession();
    return open ? open->id : std::string();
  };
  QToolButton* button = nullptr;
  for (const char* key : {"session-day-timeline-next", "session-day-timeline-previous"}) {
    auto* candidate = shown<QToolButton>(page_, QString::fromLatin1(key));
    if (candidate && candidate->isEnabled()) button = candidate;
  }
  ASSERT_NE(button, nullptr) << "the strip offers the day's other session";
  button->click();

  // Every turn of the loop from the switch until the unfilmed session settled.
  QStringList seen;
  ASSERT_TRUE(runLoopUntil([&] {
    if (shownId() != unfilmed_.id) return false;
    const auto shot = [&](const QString& what) {
      if (!seen.contains(what)) seen << what;
    };
    if (!shown(page_, "desktop-session-absent-band")) shot("no absent-footage band");
    if (shown(page_, "desktop-session-video-panel")) shot("a Video card");
    if (shown(page_, "desktop-video-stage")) shot("a video stage");
    auto* inspector = shown(page_, "desktop-session-review-inspector");
    if (!inspector || shownTexts(inspector).isEmpty()) shot("an empty inspector");
    if (!shownTexts(page_).contains(subtitleOf(unfilmed_))) shot("another session's header");
    return unfilmedSettled();
  })) << "the unfilmed session settles";
  EXPECT_EQ(seen, QStringList()) << "an intermediate frame after the switch";
}




// Whether a footage panel ("Video") shows something in its body: the spinner, the stage, a message or the
// missing-footage card, visible and inside the panel. A panel on screen without any is an empty Video box.
bool videoBoxHoldsContent(QWidget* panel) {
  static constexpr const char* kContent[] = {"desktop-session-video-loading", "desktop-video-stage",
                                             "desktop-session-video-message", "desktop-linked-video-status"};
  return std::any_of(std::begin(kContent), std::end(kContent), [&](const char* name) {
    const auto found = panel->findChildren<QWidget*>(QString::fromLatin1(name));
    return std::any_of(found.begin(), found.end(), [&](QWidget* w) {
      return w->isVisible() && !w->size().isEmpty() && panel->rect().contains(w->mapTo(panel, QPoint(0, 0)));
    });
  });
}

// Every picture the window paints of a footage panel, judged as it is painted: what the window shows for that
// frame, which a look after the event loop's turn would miss.
class VideoBoxPaints final : public QObject {
 public:
  VideoBoxPaints() { qApp->installEventFilter(this); }
  ~VideoBoxPaints() override { qApp->removeEventFilter(this); }
  VideoBoxPaints(const VideoBoxPaints&) = delete;
  VideoBoxPaints& operator=(const VideoBoxPaints&) = delete;

  int painted = 0;
  int paintedEmpty = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("desktop-session-video-panel")) {
      ++painted;
      if (!videoBoxHoldsContent(static_cast<QWidget*>(watched))) ++paintedEmpty;
    }
    return false;
  }
};

// The first open of a run, as the driver makes it: from the request, before the clips are known, until the
// footage plays, no frame paints an empty Video box (the spinner went and the stage was shown a turn later, the
// card painted in between with its header over nothing), and the box then holds the footage. A session without
// footage still ends on the absent-footage band.
TEST_F(SessionOpenWalkApp, TheVideoBoxIsNeverPaintedEmptyWhileTheSessionsFootageComesIn) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto& view = app_.view();
  ASSERT_TRUE(runLoopUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
  VideoBoxPaints paints;
  ASSERT_NO_FATAL_FAILURE(ask(filmed_, false));
  ASSERT_NE(detail(), nullptr);
  auto* controller = detail()->state().existingController(detail()->state().shownKey());
  ASSERT_NE(controller, nullptr);
  EXPECT_FALSE(controller->footageResolved()) << "the clips are known before the loop ran";
  for (auto* panel : page_->findChildren<QWidget*>(QStringLiteral("desktop-session-video-panel"))) {
    if (panel->isVisible()) EXPECT_TRUE(videoBoxHoldsContent(panel)) << "right after the request";
  }
  ASSERT_TRUE(runLoopUntil([&] { return filmedSettled(); })) << "the footage follows";
  drainEvents();
  EXPECT_GT(paints.painted, 0) << "the window painted the Video box";
  EXPECT_EQ(paints.paintedEmpty, 0) << "frames that painted the Video box with nothing in it";
  EXPECT_NE(shown(page_, "desktop-video-frame"), nullptr) << "the box holds the footage";

  const int emptyBefore = paints.paintedEmpty;
  ASSERT_NO_FATAL_FAILURE(ask(unfilmed_));
  ASSERT_TRUE(runLoopUntil([&] { return unfilmedSettled(); }));
  EXPECT_EQ(paints.paintedEmpty, emptyBefore) << "on the way to the session without footage";
  EXPECT_NE(shown(page_, "desktop-session-video-absent"), nullptr) << "the absent-footage band as before";
  EXPECT_EQ(shown(page_, "desktop-session-video-panel"), nullptr);
}

}  // namespace
}  // namespace quorvane::desktop
