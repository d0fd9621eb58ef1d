/*
 * Drives the sessions page through its public state, its named child widgets, the navigator and
 * the published header actions, over a library stored in a temporary folder. Most tests build a
 * fixture, make the page, show the window and wait for the first load before they act, since the
 * first read starts only behind the first frame. Much of the page's work finishes on a later turn
 * of the event loop, so results are awaited by spinning that loop. Deletion tests add a probe that
 * records what the page asked, deleted and announced. Two tests at the end write pictures or a
 * data folder and run only on request.
 */
#include "desktop/features/session_library/sessions_page.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QTableView>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include "core/platform/async/completer.h"
#include "core/platform/logging/log_value.h"
#include "desktop/features/export/desktop_session_data_export.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/export_wiring.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/features/session_library/session_day_workspace.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/widgets/observable_flag.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/fixed_video_probe.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

// Track and car cycle with different lengths, 4 and 3, so their combination repeats only after 12
// sessions. Index 7, for example, gives 7 % 4 = 3, "Lakeside Park", and 7 % 3 = 1, "Civic Type R";
// being odd it is "dry". The ids are derived from the same remainders as the names, so one id
// never appears with two names.
SessionRecordingSummary venueSession(int index) {
  auto s = testing::generatedLibrarySession(index, 5 + index % 4);
  const char* tracks[] = {"Hillside Raceway", "Bay Ring", "Old Airfield", "Lakeside Park"};
  const char* cars[] = {"GT86", "Civic Type R", "Cayman GT4"};
  s.trackId = "track-" + std::to_string(index % 4);
  s.trackName = tracks[index % 4];
  s.carId = "car-" + std::to_string(index % 3);
  s.carName = cars[index % 3];
  s.weatherCondition = index % 2 ? "dry" : "wet";
  return s;
}

// A sessions page over a real library in a temporary home, in a window of the given language.
class SessionsPageFixture {
 public:
  // The sessions are saved before any page exists, so the page's first read already finds them
  // all. The catalogue and the layout direction are likewise put on the window first, so a page
  // made as its child stands under the right language from its construction on.
  explicit SessionsPageFixture(int sessions, const char* language = "en") {
    library_ = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home_.path(), std::make_shared<InMemoryPreferencesStore>(), auth_, nullptr, nullptr, nullptr});
    auto stores = await(library_->openStores());
    for (int i = 0; i < sessions; ++i) await(stores.sessions->saveImportedSession(venueSession(i)));
    texts_ = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    l10n::LocalizationScope::install(&window_, texts_);
    window_.setLayoutDirection(texts_->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout_ = new QVBoxLayout(&window_);
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  // This body runs before the members are destroyed, so the page goes while its library, navigator
  // and layout store are still alive. The library is closed after the page, unless a test has
  // closed it already. A test that never made a page leaves page_ null, and deleting null does
  // nothing.
  ~SessionsPageFixture() {
    delete page_;
    if (!library_->isClosed()) await(library_->close());
  }

  // The four inputs set here replace whatever the caller put into them; the rest, such as the
  // export, deletion and message callbacks, pass through as given. A test that needs its own
  // onPlaceChanged or another library has to build the page itself.
  SessionsPage& make(SessionsPageInputs inputs = {}) {
    inputs.library = library_;
    inputs.navigator = &navigator_;
    inputs.layoutStore = &layoutStore_;
    // Places are appended in the order reported, so places_.back() is where the page last said it
    // was. firstLoadSeen() also depends on this: without the callback the list stays empty and
    // loaded() would run into its timeout.
    inputs.onPlaceChanged = [this](const std::string& place) { places_.push_back(place); };
    page_ = new SessionsPage(std::move(inputs), &window_);
    layout_->addWidget(page_);
    return *page_;
  }
  // The page inside a workspace scope, so that its header actions reach `workspace_`.
  SessionsPage& makeInWorkspace(SessionsPageInputs inputs = {}) {
    auto& page = make(std::move(inputs));
    layout_->addWidget(new DesktopWorkspaceScope(workspace_, &page, &window_));
    return page;
  }
  // The published header action with this id; null when the page does not show it.
  const DesktopWorkspaceAction* action(const QString& id) const {
    for (const auto& a : workspace_.actions()) {
      if (a.id == id) return &a;
    }
    return nullptr;
  }
  // Safe to call again with another size, which is how the filter bar test walks through its
  // arrangements. The resize comes before the show so that the first frame is already laid out at
  // the wanted size, and the drained events let pending layout work finish before a test looks at
  // widgets.
  void show(QSize size) {
    window_.resize(size);
    window_.show();
    drainEvents();
  }
  // Until the first load has been applied.
  void loaded() {
    // Call this after show(), because the read does not start before the first frame. An ASSERT in
    // a helper returns from the helper alone: on a timeout the failure is recorded, but the
    // calling test carries on.
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !page_->viewModel()->isLoading() && firstLoadSeen(); }));
  }
  // The body has to have moved on from the loading screen as well, so a view model that is idle
  // because its read has not begun does not pass for a finished load.
  bool firstLoadSeen() const { return !places_.empty() && page_->currentBody()->objectName() != "sessions-loading"; }
  // Opens the session as the navigator does and waits until its page has come in front: the day shows (and
  // publishes its trail and actions) until the session's page is whole, which a loaded machine may take a while to
  // read.
  void openSessionInFront(const std::string& id) {
    navigator_.openSession(id);
    // Finding the session's page is not enough, as it can exist while the day is still in front;
    // its visibility marks the switch. The events drained afterwards let work queued by that
    // switch run before a test reads the header actions.
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] {
      const auto* shown = page_->findChild<SessionDetailPage*>();
      return shown && shown->isVisible();
    }));
    drainEvents();
  }

  testing::TempHome home_;
  std::shared_ptr<testing::FakeAuthRepository> auth_ = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<ZizadArivaSessionLibrary> library_;
  std::shared_ptr<const l10n::AppLocalizations> texts_;
  // Declaration order matters from here on. The layout store is built on prefs_ and the workspace
  // controller on collapsed_, so each must come after what it refers to; destruction runs in
  // reverse and takes the users away first.
  InMemoryPreferencesStore prefs_;
  DesktopShellLayoutStore layoutStore_{prefs_};
  DesktopSessionsNavigator navigator_;
  ObservableFlag collapsed_{false};
  DesktopWorkspaceController workspace_{collapsed_};
  std::vector<std::string> places_;
  // Declared after the controller, the navigator and the stores, so the window and the widgets
  // still under it are destroyed before them. The window owns layout_; page_ is deleted by the
  // fixture's destructor, also when a test has assigned it directly.
  QWidget window_;
  QVBoxLayout* layout_;
  SessionsPage* page_ = nullptr;
};

TEST(SessionsPage, LoadsIntoTheTrackDaysWithTheFirstDaySelected) {
  SessionsPageFixture f(12);
  auto& page = f.make();
  EXPECT_EQ(page.currentBody()->objectName(), "sessions-loading");  // the first read starts behind the first frame
  f.show({1280, 800});
  f.loaded();
  EXPECT_EQ(page.currentBody(), page.dayTable());
  // Twelve sessions come out as twelve grid entries. The selection is then compared with the first
  // row's key rather than a fixed value, so the check does not depend on how the generated dates
  // sort.
  EXPECT_EQ(page.dayTable()->grid()->config().entries.size(), 12u);
  EXPECT_EQ(page.state().selectedDayKey(), page.state().rows().front().key());
  EXPECT_EQ(f.places_.back(), "library.trackDays");
  EXPECT_NE(page.findChild<SessionDayInspector*>("session-day-inspector-side"), nullptr);

  // Switching views keeps the filter; a filter matching nothing shows each view's own text.
  page.findChild<QLineEdit*>("sessions-filter-field")->setText("nowhere");
  EXPECT_EQ(page.currentBody()->objectName(), "sessions-message");
  EXPECT_EQ(page.findChild<QLabel*>("sessions-message")->text(), "No track days match that filter.");
  page.findChild<QToolButton*>("sessions-view-fastest-laps")->click();
  EXPECT_EQ(f.places_.back(), "library.fastestLaps");
  EXPECT_EQ(page.findChild<QLabel*>("sessions-message")->text(), "No tracks match that filter.");
  // A filter of blanks counts as no filter: the fastest laps fill their grid again, and its first
  // entry is a group heading rather than a lap.
  page.findChild<QLineEdit*>("sessions-filter-field")->setText("  ");
  EXPECT_EQ(page.fastestLapsTable()->grid()->config().entries.front().heading, true);
  EXPECT_NE(page.findChild<FastestLapInspector*>("fastest-lap-inspector-side"), nullptr);
}

TEST(SessionsPage, AnEmptyLibrarySaysSoAndTheNavigatorWaitsForSessions) {
  SessionsPageFixture f(0);
  auto& page = f.make();
  f.navigator_.openSession("gen-1");  // asked before anything is there: kept pending
  f.show({1280, 800});
  f.loaded();
  // Without an import command the phone is the only way in.
  EXPECT_EQ(page.findChild<QLabel*>("sessions-message")->text(),
            "No sessions yet. Record one on your phone and it will sync here.");
  // A finished load without sessions does not drop the request, it stays pending. That differs
  // from a library that has sessions but not the one asked for, where the request is dropped, as
  // the next test checks with "not-there".
  EXPECT_EQ(page.state().pendingSessionId(), "gen-1");
  EXPECT_EQ(page.findChild<SessionDayInspector*>("session-day-inspector-side")->findChild<QLabel*>()->text(),
            "Select a track day to see its details.");
}

TEST(SessionsPage, TheNavigatorOpensASessionAndTheTrailLeadsBack) {
  SessionsPageFixture f(8);
  auto& page = f.make();
  f.show({1280, 800});
  f.loaded();
  // No footage resolver is among the inputs here, so there is no answer to wait for and the level
  // has changed by the time the call returns. With a resolver the opening can be held back, which
  // a later test covers.
  f.navigator_.openSession("gen-3");
  EXPECT_EQ(page.state().level(), SessionsPageLevel::session);
  EXPECT_EQ(f.places_.back(), "session.review");  // the session page reports its mode
  const auto day = page.state().openDay()->key();
  f.navigator_.openSession("not-there");  // logged and dropped
  EXPECT_EQ(page.state().level(), SessionsPageLevel::session);
  // The test changes the state directly, without a click, and then calls refresh() to bring the
  // page in line with it. Other tests follow the same pair of steps after openDayByKey() and
  // openSessionOfDay().
  page.state().returnToLibrary();
  page.refresh();
  EXPECT_EQ(f.places_.back(), "library.trackDays");
  EXPECT_EQ(page.state().selectedDayKey(), day);  // the day just left is the selected row
}

// Notes saved from the session page reach the store, which reloads the library: the page shown keeps its
// screen and shows the stored notes.
TEST(SessionsPage, ALibraryReloadHandsTheShownSessionItsStoredSummary) {
  SessionsPageFixture f(4);
  auto& page = f.make();
  f.show({1280, 800});
  f.loaded();
  f.navigator_.openSession("gen-2");
  ASSERT_EQ(page.state().level(), SessionsPageLevel::session);
  drainEvents();
  // Only visible labels with exactly this text count, so a hidden widget holding the notes would
  // not satisfy the check. It is tried before the save as well; otherwise a label that had the
  // text from the start would make the later wait meaningless.
  const auto hasNotes = [&] {
    for (auto* label : page.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == "Tyres 28 psi") return true;
    }
    return false;
  };
  EXPECT_FALSE(hasNotes());
  auto* shown = page.findChild<SessionDetailPage*>();
  ASSERT_NE(shown, nullptr);
  // The notes are saved through the library and not through the page, so the page can learn of
  // them only by the reload. Comparing the page pointer before and after shows that the session's
  // page was updated in place and not rebuilt, which would lose its screen.
  await(f.library_->saveSessionNotes(*page.state().openSession(), std::string("Tyres 28 psi")));
  EXPECT_TRUE(quorvane::testing::runLoopUntil(hasNotes));
  EXPECT_EQ(page.findChild<SessionDetailPage*>(), shown);
  EXPECT_EQ(page.state().level(), SessionsPageLevel::session);
}

TEST(SessionsPage, ADayShowsItsWorkspaceAndOpensASessionFromIt) {
  SessionsPageFixture f(6);
  auto& page = f.make();
  f.show({1280, 800});
  f.loaded();
  const auto key = page.state().rows().front().key();
  ASSERT_TRUE(page.state().openDayByKey(key));
  page.refresh();
  EXPECT_EQ(f.places_.back(), "day");
  auto* level = page.findChild<SessionDayLevelView*>("session-day-level");
  ASSERT_NE(level, nullptr);
  // The day level exists right after the refresh, but its workspace is built later, so it is
  // awaited before anything is read from it.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return level->workspace() != nullptr; }));
  auto* workspace = level->workspace();
  // The id is copied before the key press, as the state moves on to the session afterwards.
  // Reading it without a check relies on the opened day having an inspected session, which the
  // comparison with the workspace's selection confirms.
  const auto sessionId = *page.state().inspectedSessionId();
  EXPECT_EQ(workspace->selectedSession()->id, sessionId);

  // Enter opens the inspected session through the page's state, one task later.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(workspace->grid()->table(), &enter);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return page.state().level() == SessionsPageLevel::session; }));
  EXPECT_EQ(page.state().openSession()->id, sessionId);
  EXPECT_EQ(f.places_.back(), "session.review");  // the session page reports its mode
}

// Follows one path through both levels: a day is opened and its two export commands pressed, then
// a session of that day is opened and its two pressed. All outputs are directed into a temporary
// folder separate from the library's home.
TEST(SessionsPage, TheDayAndSessionExportCommandsOpenTheirDialogs) {
  SessionsPageFixture f(4);
  QTemporaryDir exports;
  const auto root = std::filesystem::path(exports.path().toStdString());
  auto [queue, videoExport] = export_wiring::makeVideoExport(root, f.library_->playbackDataSource(), nullptr,
                                                             std::make_shared<testing::FakeVideoExportService>());
  DesktopSessionDataExport::Inputs data;
  data.streams = f.library_->playbackDataSource();
  data.storageRoot = f.home_.path();
  data.exportDirectory = root / "staging";
  auto& page = f.make({.videoExport = videoExport, .sessionDataExport = DesktopSessionDataExport::resolve(data)});
  f.show({1280, 800});
  f.loaded();
  ASSERT_TRUE(page.state().openDayByKey(page.state().rows().front().key()));
  page.refresh();
  auto* level = page.findChild<SessionDayLevelView*>("session-day-level");
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return level->workspace() != nullptr; }));
  // Each dialog is recognised by the name of a child widget it contains. It is rejected straight
  // away, so no export starts and the next press cannot find the previous dialog. Inside the
  // lambda, root is the widget to search and hides the folder path of the same name; a failed
  // ASSERT leaves the lambda and not the test.
  const auto press = [&](QWidget* root, const char* command, const char* dialogChild) {
    auto* button = root->findChild<DesktopWorkbenchCommand*>(command);
    ASSERT_NE(button, nullptr) << command;
    button->click();
    QDialog* dialog = testing::openDialog(dialogChild);
    ASSERT_NE(dialog, nullptr) << dialogChild;
    dialog->reject();
    drainEvents();
  };
  press(level->workspace(), "session-day-export-videos", "desktop-day-export-scope-all-sessions");
  press(level->workspace(), "session-day-export-data", "desktop-data-export-archive");

  // A session can be opened this way because its day is still the open one. The session's page
  // brings its commands some time after the refresh, hence the wait for the video command before
  // pressing it.
  ASSERT_TRUE(page.state().openSessionOfDay(page.state().openDay()->sessions.front()->id));
  page.refresh();
  ASSERT_TRUE(quorvane::testing::runLoopUntil(
      [&] { return page.findChild<DesktopWorkbenchCommand*>("desktop-session-export-video") != nullptr; }));
  press(&page, "desktop-session-export-video", "desktop-export-scope-whole");
  press(&page, "desktop-session-export-data", "desktop-data-export-title");
  // The queue is disposed here, while the fixture still holds the library open whose playback
  // source the export was wired to.
  queue->dispose();
}

TEST(SessionsPage, TheLibraryExportCommandExportsEverySessionOnceTheListHasLoaded) {
  SessionsPageFixture f(3);
  QTemporaryDir exports;
  DesktopSessionDataExport::Inputs data;
  data.streams = f.library_->playbackDataSource();
  data.storageRoot = f.home_.path();
  data.exportDirectory = std::filesystem::path(exports.path().toStdString()) / "staging";
  auto& page = f.make({.sessionDataExport = DesktopSessionDataExport::resolve(data)});
  f.show({1280, 800});
  // The filter bar remakes its commands as it arranges itself; the one shown is the live one.
  const auto command = [&page]() -> DesktopWorkbenchCommand* {
    for (auto* each : page.findChildren<DesktopWorkbenchCommand*>("sessions-export")) {
      if (each->isVisible()) return each;
    }
    return nullptr;
  };
  f.loaded();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return command() != nullptr && command()->isEnabled(); }));
  command()->click();
  QDialog* dialog = testing::openDialog("desktop-data-export-title");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("desktop-data-export-title")->text(), "Export all sessions");
  dialog->reject();
  drainEvents();
}

TEST(SessionsPage, NoLibraryExportCommandWithoutTheDataExport) {
  SessionsPageFixture f(1);
  auto& page = f.make();
  f.show({1280, 800});
  f.loaded();
  // findChild also finds hidden widgets, so null here means the command was not made at all, not
  // merely that it is out of sight.
  EXPECT_EQ(page.findChild<DesktopWorkbenchCommand*>("sessions-export"), nullptr);
}

TEST(SessionsPage, ARefreshSignedOutSaysItFailed) {
  SessionsPageFixture f(1);
  std::vector<QString> messages;
  auto& page = f.make({.showMessage = [&](const QString& text) { messages.push_back(text); }});
  f.show({1000, 700});
  f.loaded();
  // The fixture's fake sign-in is left as constructed, with nobody signed in. The answer comes
  // through showMessage on a later turn of the loop, so the test waits for the first message and
  // then compares the whole list, which also rules out a second one.
  page.refreshFromCloud();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<QString>{"Refresh failed"});
}

// Deleting from the session level: the inputs a test needs to see what was asked, answered and shown.
struct DeletionProbe {
  bool answer = true;
  bool hold = false;  // a running deletion waits while set
  bool fail = false;
  int confirmations = 0;
  // Leave this false when the inputs have no footage resolver: the confirmation then expects zero
  // clips. A test that supplies a resolver sets it and checks the recorded footages itself.
  bool countsFootage = false;
  std::vector<DesktopSessionFootage> footages;
  std::vector<std::string> deletedIds;
  std::vector<QString> messages;

  SessionsPageInputs inputs(std::shared_ptr<ZizadArivaSessionLibrary> library) {
    SessionsPageInputs in;
    in.showMessage = [this](const QString& text) { messages.push_back(text); };
    in.confirmDelete = [this](QWidget*, DesktopSessionFootage footage, const SessionRecordingSummary&) {
      ++confirmations;
      // Without a footage resolver the confirmation names no footage.
      if (!countsFootage) EXPECT_EQ(footage.copiedClips + footage.linkedClips, 0);
      footages.push_back(footage);
      return answer;
    };
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine's frame,
    // so the stored callback has to live until a running deletion ends. The session is taken by
    // value and therefore does live in the frame, however long the deletion is held.
    in.deleteSession = [this, library](SessionRecordingSummary session) -> QCoro::Task<void> {
      // Recorded before the hold, so a test can tell that a deletion has begun while it is still
      // waiting. The pause between looks at the flag is a suspended sleep, which keeps the event
      // loop free for the test. A failure is thrown before the library is touched, so the session
      // stays stored.
      deletedIds.push_back(session.id);
      while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
      if (fail) throw std::runtime_error("the store refused");
      co_await library->deleteSession(std::move(session));
    };
    return in;
  }
};

// Reads the list the page has loaded, not the store, so after a deletion it changes only once the
// reload has been applied. The list is dereferenced unchecked; call this after the first load.
bool libraryHolds(SessionsPage& page, const std::string& id) {
  for (const auto& s : *page.state().sessions()) {
    if (s.id == id) return true;
  }
  return false;
}

// A shown page in a workspace with the session `id` open at the session level.
SessionsPage& pageAtSession(SessionsPageFixture& f, DeletionProbe& probe, const std::string& id) {
  // The checks here and after are EXPECT, since an ASSERT returns without a value and cannot be
  // used in a function that returns one.
  auto& page = f.makeInWorkspace(probe.inputs(f.library_));
  f.show({1280, 800});
  f.loaded();
  f.openSessionInFront(id);
  EXPECT_EQ(page.state().level(), SessionsPageLevel::session);
  return page;
}

TEST(SessionsPageDelete, TheActionShowsOnlyAtTheSessionLevelWhenDeletionIsOffered) {
  // Runs the same walk through library, day and session twice, with a fresh fixture each time. An
  // empty deleteSession callback is what "not offered" means to the page; the action must then be
  // missing at the session level too, not just disabled.
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    SessionsPageFixture f(4);
    DeletionProbe probe;
    auto in = probe.inputs(f.library_);
    if (!offered) in.deleteSession = nullptr;
    auto& page = f.makeInWorkspace(std::move(in));
    f.show({1280, 800});
    f.loaded();
    drainEvents();
    EXPECT_EQ(f.action("session-delete"), nullptr) << "library level";
    ASSERT_TRUE(page.state().openDayByKey(page.state().rows().front().key()));
    page.refresh();
    drainEvents();
    EXPECT_EQ(f.action("session-delete"), nullptr) << "day level";
    f.openSessionInFront("gen-2");
    ASSERT_EQ(page.state().level(), SessionsPageLevel::session);
    const auto* action = f.action("session-delete");
    if (!offered) {
      EXPECT_EQ(action, nullptr);
      continue;
    }
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->label, "Delete session");
    // An action is enabled when it carries a handler; a shown but disabled one has an empty
    // onPressed.
    EXPECT_TRUE(static_cast<bool>(action->onPressed));
  }
}

TEST(SessionsPageDelete, AConfirmedDeletionReturnsToTheDayAndRemovesTheSession) {
  SessionsPageFixture f(4);
  DeletionProbe probe;
  auto& page = pageAtSession(f, probe, "gen-2");
  ASSERT_NE(f.action("session-delete"), nullptr);
  // Without footage to count, the confirmation is asked within this call, so its counter and the
  // changed level can be checked without running the loop. The deletion itself finishes later.
  f.action("session-delete")->onPressed();
  EXPECT_EQ(probe.confirmations, 1);
  EXPECT_NE(page.state().level(), SessionsPageLevel::session) << "back at the day before the deletion runs";
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !probe.messages.empty(); }));
  EXPECT_EQ(probe.messages, std::vector<QString>{"Session deleted."});
  EXPECT_EQ(probe.deletedIds, std::vector<std::string>{"gen-2"});
  // The message and the reloaded list are awaited separately, because the announcement may come
  // while the page still shows the old list. That "gen-1" is still there shows the reload brought
  // a list and not an empty one.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !page.viewModel()->isLoading() && !libraryHolds(page, "gen-2"); }));
  EXPECT_TRUE(libraryHolds(page, "gen-1"));
  EXPECT_FALSE(page.isDeleting());
}

TEST(SessionsPageDelete, ARefusedConfirmationDeletesNothing) {
  SessionsPageFixture f(3);
  DeletionProbe probe;
  probe.answer = false;
  auto& page = pageAtSession(f, probe, "gen-1");
  page.deleteSession(*page.state().openSession());
  // The drained events give a deletion started in spite of the refusal the chance to show itself.
  // The probe records an id as the first step of a deletion, so an empty list means that none
  // began.
  drainEvents();
  EXPECT_EQ(probe.confirmations, 1);
  EXPECT_TRUE(probe.deletedIds.empty());
  EXPECT_TRUE(probe.messages.empty());
  EXPECT_EQ(page.state().level(), SessionsPageLevel::session);
  EXPECT_TRUE(libraryHolds(page, "gen-1"));
}

TEST(SessionsPageDelete, AFailedDeletionIsLoggedAndSaysSoAtTheDay) {
  // Created before the fixture, so it is destroyed after it and still captures what is logged
  // while the page and the library are torn down.
  testing::ScopedAppLogging logging;
  SessionsPageFixture f(3);
  DeletionProbe probe;
  probe.fail = true;
  auto& page = pageAtSession(f, probe, "gen-1");
  page.deleteSession(*page.state().openSession());
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !probe.messages.empty(); }));
  EXPECT_EQ(probe.messages, std::vector<QString>{"Session could not be deleted."});
  const auto records = logging.recordsOf("desktop.session_delete", "Session deletion failed.");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(*records[0].fields->find("session"), LogValue(std::string("gen-1")));
  // A failure does not lead back into the session: the page went to the day when the deletion was
  // confirmed and stays there, while the list still holds the session. The deleting flag has to be
  // cleared on this path as well, or no further deletion could start.
  EXPECT_EQ(page.state().level(), SessionsPageLevel::day);
  EXPECT_FALSE(page.isDeleting());
  drainEvents();
  EXPECT_TRUE(libraryHolds(page, "gen-1"));
}

TEST(SessionsPageDelete, ASecondDeletionWhileOneRunsDoesNothing) {
  SessionsPageFixture f(4);
  DeletionProbe probe;
  probe.hold = true;
  auto& page = pageAtSession(f, probe, "gen-1");
  // Copied, because the page leaves the session level once the deletion is confirmed and its open
  // session is then no longer this one.
  const auto first = *page.state().openSession();
  page.deleteSession(first);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !probe.deletedIds.empty(); }));
  EXPECT_TRUE(page.isDeleting());
  // Tried with the same session and, further down, with another one. The count of confirmations
  // stays at 1, so both calls are turned away before the user is asked anything, not after.
  page.deleteSession(first);
  f.navigator_.openSession("gen-3");  // another session opened meanwhile offers the action disabled
  // The page comes in front once the session is whole there, which a loaded machine may take a while to load.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return f.action("session-delete") != nullptr; }));
  EXPECT_FALSE(static_cast<bool>(f.action("session-delete")->onPressed));
  page.deleteSession(*page.state().openSession());
  EXPECT_EQ(probe.confirmations, 1);
  // The held deletion looks at the flag again within about 5 ms and goes on. The page still shows
  // "gen-3", whose action must get its handler back without being opened again.
  probe.hold = false;
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !page.isDeleting(); }));
  EXPECT_EQ(probe.deletedIds, std::vector<std::string>{"gen-1"});
  EXPECT_EQ(probe.messages, std::vector<QString>{"Session deleted."});
  drainEvents();
  EXPECT_TRUE(static_cast<bool>(f.action("session-delete")->onPressed)) << "enabled again";
}

TEST(SessionsPageDelete, TheConfirmationCountsCopiedAndLinkedClipsAndTheDayKnowsWhoHasFootage) {
  SessionsPageFixture f(4);
  DeletionProbe probe;
  probe.countsFootage = true;
  auto links = std::make_shared<session_video::FileSessionVideoLinkStore>(
      std::make_shared<session_media::SessionVideoCleanupExportGuard>(),
      std::make_shared<testing::FixedVideoProbe>(), std::make_shared<session_video::SessionVideoOperationGate>(),
      f.home_.path());
  auto in = probe.inputs(f.library_);
  in.footage = std::make_shared<LinkStoreSessionVideoClipResolver>(
      LinkStoreSessionVideoClipResolver::localCollaborators(links, f.home_.path()));
  auto& page = f.makeInWorkspace(std::move(in));
  f.show({1280, 800});
  f.loaded();
  // Opened as its day opens it: the page asks nothing of the session's footage, which it reads itself.
  ASSERT_EQ(page.state().openSessionById("gen-2"), SessionsPageState::OpenById::opened);
  page.refresh();
  ASSERT_EQ(page.state().level(), SessionsPageLevel::session);
  // A copy, used for saving, asking and deleting below, so it does not depend on what the page's
  // state does meanwhile. Files and links are kept under the local key, or under the id for a
  // session without one.
  const SessionRecordingSummary session = *page.state().openSession();
  const std::string key = session.localKey.value_or(session.id);
  // Writes a real file and describes it as a one-second stretch of the session: a start of 1'000
  // gives 1'000 to 2'000, so the three clips below follow each other without gaps. The group is
  // named after the file, "a" for a.mp4.
  const auto clip = [](std::filesystem::path path, std::int64_t startMs) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "video";
    return session_video::SessionVideoSegment{.localPath = path.string(), .sourceId = "gopro", .groupId = path.stem().string(),
                                              .chapterIndex = 1, .sessionStartMs = startMs, .sessionEndMs = startMs + 1'000};
  };
  const auto video = f.home_.path() / "sessions" / key / "video";
  // A save needs the token of a lease taken for the same key, and the lease is given back
  // afterwards. Two clips lie in the session's own video folder and one in a card folder outside
  // it; that location is what makes the first two copied and the third linked.
  const auto lease = await(links->beginMutationLease(key));
  await(links->saveSegmentsWithToken(session, {clip(video / "a.mp4", 0), clip(video / "b.mp4", 1'000),
                                               clip(f.home_.path() / "card" / "c.mp4", 2'000)}, lease.token));
  await(links->releaseMutationLease(lease));

  std::optional<bool> hasFootage;
  std::optional<bool> other;
  page.hasLocalVideo(std::make_shared<SessionRecordingSummary>(session), [&](bool yes) { hasFootage = yes; });
  // The same summary under another id and local key. Nothing was saved under that key, so the
  // answer must be no although every other value matches the session with footage.
  auto gen3 = session;
  gen3.id = "gen-3";
  gen3.localKey = "gen-3-key";
  page.hasLocalVideo(std::make_shared<SessionRecordingSummary>(gen3), [&](bool yes) { other = yes; });
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return hasFootage && other; }));
  EXPECT_TRUE(*hasFootage);
  EXPECT_FALSE(*other);

  // Refused, so the footage stays and only the counts matter. With a resolver the clips are
  // counted before the question is put, so the confirmation has to be awaited here, unlike in the
  // tests without one.
  probe.answer = false;
  page.deleteSession(session);
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return probe.confirmations == 1; }));
  EXPECT_EQ(probe.footages.front().copiedClips, 2);
  EXPECT_EQ(probe.footages.front().linkedClips, 1);
}

// An importer the test ends imports of by hand.
class HandFootageImport final : public DesktopSessionFootageImport {
 public:
  // Reports no scan for any session, which leaves the importFinished signal, emitted by the test,
  // as the one sign of an import that the page gets.
  bool isScanningFor(const std::string&) const override { return false; }
};

// The page remembers its footage answers, and the test tells apart what does and does not make it
// ask again. Both sessions first answer no, then both get a clip behind the page's back. Only the
// one named by the import changes to yes, and deleting its video turns it back to no.
TEST(SessionsPageDelete, FootageAnswersAreAskedAgainAfterAnImportNamesTheSessionOrItsVideoIsDeleted) {
  SessionsPageFixture f(4);
  DeletionProbe probe;
  auto links = std::make_shared<session_video::FileSessionVideoLinkStore>(
      std::make_shared<session_media::SessionVideoCleanupExportGuard>(),
      std::make_shared<testing::FixedVideoProbe>(), std::make_shared<session_video::SessionVideoOperationGate>(),
      f.home_.path());
  HandFootageImport importer;
  auto in = probe.inputs(f.library_);
  in.footage = std::make_shared<LinkStoreSessionVideoClipResolver>(
      LinkStoreSessionVideoClipResolver::localCollaborators(links, f.home_.path()));
  in.deleteVideo = [links](SessionRecordingSummary session) { return links->deleteVideo(std::move(session)); };
  in.footageImport = &importer;
  auto& page = f.makeInWorkspace(std::move(in));
  f.show({1280, 800});
  f.loaded();
  // The summaries are copied out of the page's list, so the references named and other stay valid
  // when the page replaces that list.
  std::vector<SessionRecordingSummary> sessions(page.state().sessions()->begin(), page.state().sessions()->end());
  ASSERT_GE(sessions.size(), 2u);
  // Waits for the callback, whether the answer comes from the page's memory or has to be looked
  // up. A missing answer is recorded as a failure and then returned as false, so read that failure
  // first when a later expectation breaks.
  const auto ask = [&page](const SessionRecordingSummary& session) {
    std::optional<bool> answer;
    page.hasLocalVideo(std::make_shared<SessionRecordingSummary>(session), [&](bool yes) { answer = yes; });
    EXPECT_TRUE(quorvane::testing::runLoopUntil([&] { return answer.has_value(); }));
    return answer.value_or(false);
  };
  // Stores the clip through the link store alone and emits nothing, so the page cannot know that
  // its remembered answer is out of date.
  const auto importInto = [&](const SessionRecordingSummary& session) {
    const std::string key = session.localKey.value_or(session.id);
    const auto path = f.home_.path() / "sessions" / key / "video" / "a.mp4";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "video";
    const auto lease = await(links->beginMutationLease(key));
    await(links->saveSegmentsWithToken(
        session,
        {session_video::SessionVideoSegment{.localPath = path.string(), .sourceId = "gopro", .groupId = "a",
                                            .chapterIndex = 1, .sessionStartMs = 0, .sessionEndMs = 1'000}},
        lease.token));
    await(links->releaseMutationLease(lease));
  };
  const auto& named = sessions[0];
  const auto& other = sessions[1];
  EXPECT_FALSE(ask(named));
  EXPECT_FALSE(ask(other));
  importInto(named);
  importInto(other);
  EXPECT_FALSE(ask(named)) << "remembered until something says the footage changed";

  emit importer.importFinished({QString::fromStdString(named.id)});
  EXPECT_TRUE(ask(named));
  EXPECT_FALSE(ask(other)) << "an import that does not name the session keeps its answer";

  await(page.deleteVideo(named));
  EXPECT_FALSE(ask(named));
}

// A session opened through the navigator (from the fastest laps or another page) over a drive that answers
// late: its page waits for the footage answer, and is built with it; a drive still silent when the wait's
// limit passes holds it no longer, and its page is built without an answer; a driver who has gone elsewhere
// meanwhile stays there.
TEST(SessionsPageOpen, ASessionFromElsewhereWaitsForItsFootageAnswerUpToALimit) {
  // One row for each way the wait can end. The time of a late answer is not played through: a
  // value above the limit only selects the branch that steps the clock up to the limit.
  // answerOfThePage is looked at only when the page opens, and an empty value means it was built
  // not knowing.
  struct Case {
    const char* name;
    std::chrono::milliseconds answeredAfter;  // the drive's answer; none within the limit when above it
    bool goesToADay;                          // the driver opens another day meanwhile
    bool opens;
    std::optional<bool> answerOfThePage;
  };
  const auto limit = SessionsPage::kFootageAnswerWait;
  const Case cases[] = {
      {"answered in time", limit / 2, false, true, true},
      {"answered after the limit", limit + std::chrono::milliseconds(500), false, true, std::nullopt},
      {"the driver went to a day", limit / 2, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsPageFixture f(4);
    auto links = std::make_shared<session_video::FileSessionVideoLinkStore>(
        std::make_shared<session_media::SessionVideoCleanupExportGuard>(),
        std::make_shared<testing::FixedVideoProbe>(), std::make_shared<session_video::SessionVideoOperationGate>(),
        f.home_.path());
    // The drive answers whether a copy is there only when the test says so.
    Completer<bool> drive;
    auto collaborators = LinkStoreSessionVideoClipResolver::localCollaborators(links, f.home_.path());
    collaborators.fileExists = [drive](std::string) -> QCoro::Task<bool> { co_return co_await drive.future().wait(); };
    SessionsPageInputs in;
    in.footage = std::make_shared<LinkStoreSessionVideoClipResolver>(std::move(collaborators));
    auto& page = f.make(std::move(in));
    // Set before the session is asked for, so the wait's limit is measured on this clock. Time
    // then passes only when the test advances it, and a slow machine cannot make the limit expire
    // early.
    auto clock = std::make_shared<testing::VirtualClock>();
    page.setClock(clock);
    f.show({1280, 800});
    f.loaded();
    const auto session = page.state().sessions()->front();
    const std::string key = session.localKey.value_or(session.id);
    // The saved segment gives the resolver something to ask the drive about. The file itself is
    // not written, as the replaced fileExists gives the answer.
    const auto lease = await(links->beginMutationLease(key));
    await(links->saveSegmentsWithToken(
        session,
        {session_video::SessionVideoSegment{.localPath = (f.home_.path() / "sessions" / key / "video" / "a.mp4").string(),
                                            .sourceId = "gopro", .groupId = "a", .chapterIndex = 1,
                                            .sessionStartMs = 0, .sessionEndMs = 1'000}},
        lease.token));
    await(links->releaseMutationLease(lease));
    const auto opened = [&] {
      const auto* open = page.state().openSession();
      return open && open->id == session.id;
    };

    f.navigator_.openSession(session.id);
    drainEvents();
    EXPECT_FALSE(opened()) << "opened before its footage answer";
    // The driver opens the last day while the session is still waiting. The footage answer then
    // arrives in time, yet the session must not come in front of the day chosen meanwhile.
    if (c.goesToADay) {
      ASSERT_FALSE(page.state().rows().empty());
      ASSERT_TRUE(page.state().openDayByKey(page.state().rows().back().key()));
      page.refresh();
    }
    const auto answerAt = std::chrono::duration_cast<std::chrono::microseconds>(c.answeredAfter);
    if (c.answeredAfter < limit) {
      clock->advance(answerAt);
      drive.complete(true);
    } else {
      // Checks the limit from both sides: one microsecond before it the session is still held
      // back, and the last microsecond opens it. The drive has said nothing by then, so the page
      // is built without an answer.
      clock->advance(std::chrono::duration_cast<std::chrono::microseconds>(limit) - std::chrono::microseconds(1));
      drainEvents();
      EXPECT_FALSE(opened()) << "opened before the limit";
      clock->advance(std::chrono::microseconds(1));
    }
    drainEvents();
    EXPECT_EQ(opened(), c.opens);
    if (c.opens) {
      auto* detail = page.findChild<SessionDetailPage*>();
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(detail->state().inputs().hasLocalVideo, c.answerOfThePage);
    }
    // A late answer opens nothing again.
    drive.complete(true);
    // Moves well on in time, so that a timer or a lookup left over from the wait would act now.
    // The outcome has to stay as it was, in the opened cases and in the one where the driver went
    // elsewhere.
    clock->advance(std::chrono::seconds(5));
    drainEvents();
    EXPECT_EQ(opened(), c.opens);
  }
}

// Builds library and page by hand, because the fixture opens the stores and saves into them in its
// constructor, which cannot work over this folder.
TEST(SessionsPage, ALibraryThatCannotOpenShowsItsFailureWithRetryInBothViews) {
  testing::TempHome home;
  // A data folder that is a file: the stores cannot open.
  const auto root = home.path() / "not-a-folder";
  std::ofstream(root) << "x";
  auto library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
      root, std::make_shared<InMemoryPreferencesStore>(), nullptr, nullptr, nullptr, nullptr});
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore(prefs);
  QWidget window;
  l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  auto* page = new SessionsPage({library, nullptr, nullptr, &layoutStore}, &window);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !page->state().isLoading(); }));
  EXPECT_EQ(page->currentBody()->objectName(), "sessions-error");
  EXPECT_FALSE(page->findChild<QLabel*>("sessions-error-detail")->text().isEmpty());
  EXPECT_EQ(page->findChild<SessionDayInspector*>("session-day-inspector-side")->findChild<QLabel*>()->text(),
            "Select a track day to see its details.");
  page->findChild<QToolButton*>("sessions-view-fastest-laps")->click();
  EXPECT_EQ(page->currentBody()->objectName(), "sessions-error");

  // Retry reads again, and fails again the same way.
  auto* retry = page->findChild<QPushButton*>("sessions-retry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  // The click puts the loading screen up at once. Checking for it first ensures that the wait
  // below sees the error of the second read and not the one left from the first.
  EXPECT_EQ(page->currentBody()->objectName(), "sessions-loading");
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return page->currentBody()->objectName() == "sessions-error"; }));
  // The page goes before the library it reads from is closed, the same order as in the fixture's
  // destructor.
  delete page;
  await(library->close());
}

// The shell builds a page before it places it under the window, and the window can switch language live: the
// texts built once (view selector, filter, error body, grouping, the import command) follow the catalogue the
// page stands under.
TEST(SessionsPage, TextsBuiltOnceFollowTheWindowsLanguage) {
  SessionsPageFixture fixture(0, "ar");
  SessionsPageInputs inputs{fixture.library_, nullptr, &fixture.navigator_, &fixture.layoutStore_};
  inputs.importSessions = [](auto done) { done({}); };
  // Made without a parent, so no localization scope is above it while its texts are built; adding
  // it to the layout then places it under the Arabic window. Storing it in page_ hands its
  // deletion to the fixture.
  fixture.page_ = new SessionsPage(std::move(inputs));
  fixture.layout_->addWidget(fixture.page_);
  auto& page = *fixture.page_;
  fixture.show({1280, 800});
  // loaded() cannot be used here: these inputs have no onPlaceChanged, so the list of places it
  // checks stays empty. The empty library's message marks the end of the load instead.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return page.currentBody()->objectName() == "sessions-message"; }));
  // Called once for each language with the catalogue to compare against. The retry button and the
  // grouping box are checked although their bodies are not in front, since findChild reaches
  // hidden widgets too, and those are the ones most easily left in the old language.
  const auto expectIn = [&](const l10n::AppLocalizations& t) {
    drainEvents();
    // The length is passed along because a string_view need not end in a null character.
    const auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    EXPECT_EQ(page.findChild<QToolButton*>("sessions-view-track-days")->text(), q(t.desktopSessionsViewTrackDays()));
    EXPECT_EQ(page.findChild<QToolButton*>("sessions-view-fastest-laps")->text(), q(t.sessionsViewFastestLaps()));
    EXPECT_EQ(page.findChild<QLineEdit*>("sessions-filter-field")->placeholderText(), q(t.desktopFilterTracks()));
    EXPECT_EQ(page.findChild<QPushButton*>("sessions-retry")->text(), q(t.retryButton()));
    EXPECT_EQ(page.findChild<QComboBox*>("fastest-laps-group-by")->itemText(2), q(t.fastestLapsGroupCar()));
    // Commands made for an earlier arrangement are hidden until their deletion.
    QList<QPushButton*> commands;
    for (auto* command : page.findChildren<QPushButton*>("sessions-import")) {
      if (!command->isHidden()) commands.push_back(command);
    }
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.front()->text(), q(t.sessionsPageImportSession()));
    // The empty library names the import command beside the phone.
    const QString empty = page.findChild<QLabel*>("sessions-message")->text();
    EXPECT_EQ(empty, q(t.desktopSessionsEmptyWithImport(t.sessionsPageImportSession())));
  };
  expectIn(*fixture.texts_);

  std::shared_ptr<const l10n::AppLocalizations> german = l10n::lookupAppLocalizations(l10n::LocaleTag::language("de"));
  // Replaces the catalogue on the window that already holds the page. Nothing is rebuilt by the
  // test, so the German texts can come only from the page following its scope.
  l10n::LocalizationScope::of(&fixture.window_)->setLocalizations(german);
  expectIn(*german);
}

TEST(SessionsPage, FilterBarTakesThreeArrangements) {
  SessionsPageFixture f(2);
  auto& page = f.make({.importSessions = [](auto done) { done({}); }});
  struct Case {
    QSize size;
    SessionsFilterBarLayout layout;
  };
  // The last two sizes share the width of 700, so it is the height, 380 against 700, that turns
  // the stacked selector into the compact bar. In the compact one the view buttons show icons
  // without text.
  for (const auto& c : {Case{{900, 700}, SessionsFilterBarLayout::wide},
                        Case{{700, 700}, SessionsFilterBarLayout::stackedSelector},
                        Case{{700, 380}, SessionsFilterBarLayout::compact}}) {
    f.show(c.size);
    EXPECT_EQ(page.filterBarLayout(), c.layout) << c.size.width() << "×" << c.size.height();
    auto* days = page.findChild<QToolButton*>("sessions-view-track-days");
    EXPECT_EQ(days->toolButtonStyle() == Qt::ToolButtonIconOnly, c.layout == SessionsFilterBarLayout::compact);
  }
  // The rule is also checked as a plain function at its edge: with these arguments 1640 is just
  // enough for the wide bar, and one less goes straight to compact without passing through the
  // stacked selector.
  EXPECT_EQ(sessionsFilterBarLayout(1640, 2, false), SessionsFilterBarLayout::wide);
  EXPECT_EQ(sessionsFilterBarLayout(1639, 2, false), SessionsFilterBarLayout::compact);
}

// Pictures of the page over a generated library in English and Arabic. Runs only when
// QUORVANE_SCREENSHOT_DIR names a folder, under a real display:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionsPageScreenshot*'
TEST(SessionsPageScreenshot, TrackDaysAndFastestLapsInEnglishAndArabic) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before the pages are made, so that a picture does not catch a transition halfway.
  setDesktopPrefersReducedMotion(true);
  for (const char* language : {"en", "ar"}) {
    SessionsPageFixture f(60, language);
    auto& page = f.make({.importSessions = [](auto done) { done({}); }});
    f.show({1280, 800});
    f.loaded();
    for (const char* view : {"sessions-view-track-days", "sessions-view-fastest-laps"}) {
      page.findChild<QToolButton*>(view)->click();
      // The condition is never true, so this simply runs the loop for 300 ms and lets the view
      // settle and paint. The timeout is the expected end, which is why the result is ignored.
      quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
      QPixmap shot = f.window_.screen()->grabWindow(f.window_.winId());
      // Taking the window from the screen can yield an empty picture on some platforms; the widget
      // then renders itself instead. File names combine language and view, for example
      // sessions_page_en_sessions-view-track-days.png.
      if (shot.isNull()) shot = f.window_.grab();
      const QString path = folder + QStringLiteral("/sessions_page_%1_%2.png").arg(QLatin1String(language), view);
      ASSERT_TRUE(shot.save(path)) << path.toStdString();
    }
  }
}

// Fills a data folder with a generated library for looking at the real program:
//   QUORVANE_GENERATE_HOME=/tmp/home build/bin/desktop_tests --gtest_filter='GeneratedLibraryHome*'
//   QUORVANE_HOME=/tmp/home xvfb-run -a build/bin/quorvane
TEST(GeneratedLibraryHome, WritesSessionsIntoTheNamedDataFolder) {
  const QString home = qEnvironmentVariable("QUORVANE_GENERATE_HOME");
  if (home.isEmpty()) GTEST_SKIP() << "QUORVANE_GENERATE_HOME not set";
  QDir().mkpath(home);
  auto library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
      home.toStdString(), std::make_shared<InMemoryPreferencesStore>(), nullptr, nullptr, nullptr, nullptr});
  auto stores = await(library->openStores());
  for (int i = 0; i < 120; ++i) await(stores.sessions->saveImportedSession(venueSession(i)));
  await(library->close());
}

}  // namespace
}  // namespace quorvane::desktop
