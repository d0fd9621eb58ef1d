/*
 * Drives the page state without widgets: a fixture builds inputs, hands them to start, prepare or
 * update, and fakes stand in for the section controllers, view models and importer. The state
 * makes its controllers through a factory in those inputs, and the fixture notes each one by
 * storage key so a test can flip its flags and read what was asked of it. The fakes' flags are
 * plain fields, so a change reaches the state only when it next reads them or when a signal is
 * emitted. Where the state queues its work, the test runs the event loop before looking at the
 * outcome.
 */
#include "desktop/features/session_page/session_detail_page_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "core/platform/logging/log_value.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/widgets/observable_flag.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/session_lap.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using Tab = SessionVideoWorkspaceTab;

// A section controller that records what the page asks of it; Sync is refused without a video.
class FakeSectionController final : public DesktopSessionVideoSectionController {
 public:
  // These fields are the answers the fake gives and may be changed at any time; setting one emits
  // nothing. With syncAvailable left false, a test that needs Sync must set it before selecting
  // that tab.
  Tab tab = Tab::view;
  bool syncAvailable = false;
  bool section = true;
  bool importing = true;
  bool adding = false;
  bool resolved = false;
  bool footage = false;
  bool disposed = false;
  int addMediaCalls = 0;
  // Every seek in call order as (milliseconds, pause), so a test can check both how many there
  // were and where each one went.
  std::vector<std::pair<std::int64_t, bool>> seeks;

  Tab mode() const override { return tab; }
  void setMode(Tab t) override {
    // Choosing the current tab again emits nothing, so modeChanged stands for a real change.
    if (t == tab) return;
    tab = t;
    emit modeChanged();
  }
  bool selectWorkspaceTab(Tab t) override {
    // A refusal leaves the tab as it was and emits no signal. Selecting the tab already open still
    // returns true, because only Sync can be refused.
    if (t == Tab::sync && !syncAvailable) return false;
    setMode(t);
    return true;
  }
  void seekTelemetry(std::int64_t ms, bool pause) override { seeks.emplace_back(ms, pause); }
  void addMedia() override { ++addMediaCalls; }
  void alignClip(const std::string&) override {}
  bool hasVideoSection() const override { return section; }
  bool canImport() const override { return importing; }
  bool isAddingVideo() const override { return adding; }
  bool footageResolved() const override { return resolved; }
  bool hasFootage() const override { return footage; }
  void dispose() override { disposed = true; }
};

class FakeVideoViewModel final : public DesktopSessionVideoViewModel {
 public:
  std::optional<std::string> selected;
  SessionReviewPlaybackDataPtr data;
  // Null until a test assigns data. The assignment alone is silent, so the test must also emit
  // changed for listeners to look again.
  SessionReviewPlaybackDataPtr playbackData() const override { return data; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return nullptr; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override { return {}; }
  void requestSectorTiming() override {}
  std::optional<std::string> selectedVideoPath() const override { return selected; }
  void selectVideo(std::string path) {
    // The path is stored before the signal, so a listener that reads selectedVideoPath during
    // changed gets the new value.
    selected = std::move(path);
    emit changed();
  }
};

class FakeImporter final : public DesktopSessionFootageImport {
 public:
  std::string scanning;
  // With scanning empty, no session with a non-empty id counts as busy; clearing the field
  // therefore ends the scan.
  bool isScanningFor(const std::string& id) const override { return id == scanning; }
};

// Laps 1 (out), 2 (best, from 95 s), 3 (from 190 s); "a" and "b" on one day.
SessionRecordingPtr session(const std::string& id, int timedLaps = 2) {
  auto s = std::make_shared<SessionRecordingSummary>();
  s->id = id;
  s->trackName = "Hillside Raceway";
  s->startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s->stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  s->laps.push_back(testing::sessionLap(1, 0, 95000, SessionLapType::out));
  for (int i = 0; i < timedLaps; ++i) {
    // Each timed lap starts where the previous one ended only for the first two: i = 0 gives lap 2
    // at 95000 ms lasting 95000, and i = 1 gives lap 3 at 190000 ms lasting 95200. Tests below
    // rely on the 190000 start. Only i = 0 is marked best.
    s->laps.push_back(testing::sessionLap(2 + i, 95000 * (i + 1), 95000 + i * 200, SessionLapType::timed, i == 0));
  }
  return s;
}

// Makes points 100 ms apart on a line due north: route(3) gives latitudes 47.0, 47.0001 and
// 47.0002 at 0, 100 and 200 ms.
samples::GpsSampleListPtr route(int points) {
  std::vector<samples::SessionGpsSample> rows;
  for (int i = 0; i < points; ++i) {
    samples::GpsSampleFields f;
    f.elapsedMs = i * 100;
    f.latitude = 47.0 + i * 1e-4;
    f.longitude = 8.0;
    rows.emplace_back(f);
  }
  return std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>(std::move(rows));
}

// A state over fake controllers, recording the modes told to the host and the rebuilds.
struct PageStateFixture {
  // Must stay above layoutStore, which is built from it; members are initialised in the order they
  // are declared.
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore{prefs};
  std::vector<Tab> reported;
  // Plain pointers that the fixture does not delete. A second controller made for the same key
  // replaces the first entry.
  std::map<std::string, FakeSectionController*> controllers;
  int rebuilds = 0;
  SessionRecordingPtr a = session("a");
  SessionRecordingPtr b = session("b");
  // Declared last, so it is destroyed first, while the members its callbacks write to still exist.
  // Those callbacks capture this, so a fixture must stay where it was built.
  std::unique_ptr<SessionDetailPageState> state =
      std::make_unique<SessionDetailPageState>([this] { ++rebuilds; });

  SessionDetailPageInputs inputs(SessionRecordingPtr shown) {
    SessionDetailPageInputs in;
    in.session = std::move(shown);
    in.layoutStore = &layoutStore;
    // Two sessions and a non-null onOpenSibling are what the strip needs, so it shows by default;
    // a test that wants it hidden takes one of them away.
    in.daySessions = {b, a};
    in.onOpenSibling = [](const SessionRecordingSummary&) {};
    // Makes no view model. Tests either publish their own with setVideoViewModel or replace this
    // factory.
    in.createVideoViewModel = [](const SessionRecordingSummary&) { return nullptr; };
    in.onModeChanged = [this](Tab tab) { reported.push_back(tab); };
    in.makeSectionController = [this](const SessionRecordingSummary& s) {
      auto* c = new FakeSectionController;
      controllers[s.storageKey()] = c;
      return c;
    };
    return in;
  }
  FakeSectionController& controllerOf(const std::string& key) {
    // Asking the state first makes the controller if there is none yet, which fills the map
    // through the factory. Without this call, at() would throw for a session whose controller
    // nobody had asked for.
    state->sectionController(key);
    return *controllers.at(key);
  }
};

TEST(SessionDetailPageState, ANewPageTellsItsHostViewAtOnceBeforeAnyController) {
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  EXPECT_EQ(f.reported, std::vector<Tab>{Tab::view});
  // existingController only looks up. Going through controllerOf here would make the very
  // controller whose absence is being checked.
  EXPECT_EQ(f.state->existingController("a"), nullptr);
  EXPECT_EQ(f.state->currentMode(), Tab::view);
}

TEST(SessionDetailPageState, TheModeOfTheSessionLeftCarriesOverSyncAsAPendingSwitch) {
  struct Case {
    Tab left;
    Tab opensIn;
    bool pending;
  };
  for (const auto& c : {Case{Tab::view, Tab::view, false}, Case{Tab::manage, Tab::manage, false},
                        Case{Tab::sync, Tab::view, true}}) {
    PageStateFixture f;
    f.state->start(f.inputs(f.a));
    auto& first = f.controllerOf("a");
    // Without this the fake would refuse Sync and the third case would leave from View, testing
    // nothing.
    first.syncAvailable = true;
    first.selectWorkspaceTab(c.left);
    f.state->update(f.inputs(f.b));
    // The controller for "b" is made by this call, after the update, so the carried mode has to be
    // applied as it is made. Its Sync is still unavailable, which is why the third case opens in
    // View and keeps a pending key.
    EXPECT_EQ(f.controllerOf("b").mode(), c.opensIn) << sessionVideoWorkspaceTabName(c.left);
    EXPECT_EQ(f.state->pendingSyncKey().has_value(), c.pending);
    EXPECT_EQ(f.reported.back(), c.opensIn);
  }
}

TEST(SessionDetailPageState, APendingSyncWaitsForASelectedVideoAndYieldsToAChosenTab) {
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  f.controllerOf("a").syncAvailable = true;
  f.controllerOf("a").selectWorkspaceTab(Tab::sync);
  f.state->update(f.inputs(f.b));
  auto& next = f.controllerOf("b");
  next.syncAvailable = true;
  // Declared after the fixture, so it is destroyed before the state it is registered with.
  FakeVideoViewModel viewModel;
  f.state->setVideoViewModel("b", &viewModel);
  EXPECT_EQ(next.mode(), Tab::view) << "no selected video yet";
  EXPECT_EQ(f.state->listedModes(), (std::vector<Tab>{Tab::view, Tab::manage}));

  // Selecting a video emits changed, which is what lets the pending switch go ahead; the key is
  // then cleared so that the switch happens once.
  viewModel.selectVideo("/videos/b.mp4");
  testing::drainEvents();
  EXPECT_EQ(next.mode(), Tab::sync);
  EXPECT_FALSE(f.state->pendingSyncKey());
  EXPECT_EQ(f.state->listedModes(), (std::vector<Tab>{Tab::view, Tab::sync, Tab::manage}));

  // The user's choice before the video arrives wins.
  PageStateFixture g;
  g.state->start(g.inputs(g.a));
  g.controllerOf("a").syncAvailable = true;
  g.controllerOf("a").selectWorkspaceTab(Tab::sync);
  g.state->update(g.inputs(g.b));
  g.controllerOf("b").syncAvailable = true;
  // Choosing a tab gives up the pending Sync. Sync is available and a video does arrive below, so
  // only this choice can keep the page in Manage.
  g.state->selectMode(Tab::manage);
  FakeVideoViewModel late;
  g.state->setVideoViewModel("b", &late);
  late.selectVideo("/videos/b.mp4");
  testing::drainEvents();
  EXPECT_EQ(g.controllerOf("b").mode(), Tab::manage);
}

TEST(SessionDetailPageState, ARevisitedSessionKeepsItsSelectedLapAndTakesTheModeJustLeft) {
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  auto* model = f.state->reviewModel("a");
  // Row 2 is the third lap, after the out lap and lap 2. Its key joins the lap number and start,
  // giving "3-190000".
  model->selectLap(model->rows()[2].lap);
  // Counted after the selection and after controllerOf, so whatever those two caused is part of
  // the baseline and only seeks from the return to "a" could change it.
  const auto seeks = f.controllerOf("a").seeks.size();
  f.state->update(f.inputs(f.b));
  f.controllerOf("b").selectWorkspaceTab(Tab::manage);
  f.state->update(f.inputs(f.a));

  auto* again = f.state->existingReviewModel("a");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, model) << "made anew";
  EXPECT_EQ(again->selectedLapKey(), "3-190000");
  EXPECT_EQ(f.controllerOf("a").mode(), Tab::manage);
  EXPECT_EQ(f.controllerOf("a").seeks.size(), seeks) << "a restored selection does not move the video";

  // A reloaded summary of the shown session (a new object) keeps the selection too.
  auto reloaded = std::make_shared<SessionRecordingSummary>(*f.a);
  // Same content and key as before but another pointer, so a selection kept by comparing pointers
  // would be lost here.
  f.state->update(f.inputs(reloaded));
  EXPECT_EQ(f.state->existingReviewModel("a")->selectedLapKey(), "3-190000");
}

TEST(SessionDetailPageState, SeeksOnlyWhenTheSelectionChanges) {
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  auto* model = f.state->reviewModel("a");
  auto& controller = f.controllerOf("a");
  EXPECT_TRUE(controller.seeks.empty()) << "the default selection does not move the video";
  model->selectLap(model->rows()[2].lap);
  // The second, identical selection must add nothing, hence one seek for two calls. It goes to
  // 190000 ms, the start of lap 3, and does not ask for a pause.
  model->selectLap(model->rows()[2].lap);
  ASSERT_EQ(controller.seeks.size(), 1u);
  EXPECT_EQ(controller.seeks[0], (std::pair<std::int64_t, bool>{190000, false}));
  model->selectLap(model->rows()[0].lap);
  ASSERT_EQ(controller.seeks.size(), 2u);
  EXPECT_EQ(controller.seeks[1].first, 0);
}

TEST(SessionDetailPageState, EscapeLeavesSyncAndManageAndIsLeftToTheWorkspaceInReview) {
  for (const auto tab : {Tab::view, Tab::sync, Tab::manage}) {
    PageStateFixture f;
    f.state->start(f.inputs(f.a));
    auto& controller = f.controllerOf("a");
    controller.syncAvailable = true;
    controller.selectWorkspaceTab(tab);
    // The return value says whether Escape was used up: true when it closed Sync or Manage, false
    // in View so that the workspace can act on it. In all three cases the page ends in View.
    EXPECT_EQ(f.state->onEscape(), tab != Tab::view) << sessionVideoWorkspaceTabName(tab);
    EXPECT_EQ(controller.mode(), Tab::view);
  }
  PageStateFixture none;
  none.state->start(none.inputs(none.a));
  EXPECT_FALSE(none.state->onEscape()) << "no controller yet";
}

TEST(SessionDetailPageState, AHiddenPageHoldsNoEscapeInterceptorAndTakesItBackWhenShown) {
  ObservableFlag collapsed(false);
  DesktopWorkspaceController workspace(collapsed);
  bool wentUp = false;
  workspace.setWorkspace(makeBreadcrumb({{QStringLiteral("Sessions"), [&] { wentUp = true; }}, {QStringLiteral("Day"), {}}}));
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  // The flag says whether the page is visible; only a visible page holds the interceptor.
  f.state->attachWorkspace(&workspace, true);
  EXPECT_TRUE(workspace.hasEscapeInterceptor(f.state->escapeOwner()));
  f.controllerOf("a").selectWorkspaceTab(Tab::manage);
  // goUp asks the interceptor first. The page uses it to leave Manage, so the call returns true
  // while the breadcrumb's parent action is not run.
  EXPECT_TRUE(workspace.goUp());
  EXPECT_EQ(f.controllerOf("a").mode(), Tab::view);
  EXPECT_FALSE(wentUp);

  f.state->attachWorkspace(&workspace, false);
  EXPECT_FALSE(workspace.hasEscapeInterceptor(f.state->escapeOwner()));
  f.state->attachWorkspace(&workspace, true);
  EXPECT_TRUE(workspace.hasEscapeInterceptor(f.state->escapeOwner()));
  // Taken before the reset because the state is gone afterwards. From then on the pointer serves
  // only as a lookup key and must not be dereferenced.
  const QObject* owner = f.state->escapeOwner();
  f.state.reset();
  EXPECT_FALSE(workspace.hasEscapeInterceptor(owner)) << "released at the end";
}

TEST(SessionDetailPageState, TheStripNeedsTwoDaySessionsAndAWayToOpenThem) {
  PageStateFixture f;
  auto in = f.inputs(f.a);
  f.state->start(in);
  EXPECT_TRUE(f.state->showsStrip());
  in.daySessions = {f.a};
  f.state->update(in);
  EXPECT_FALSE(f.state->showsStrip());
  in.daySessions = {f.b, f.a};
  // Two sessions are listed again, so the missing callback alone hides the strip.
  in.onOpenSibling = nullptr;
  f.state->update(in);
  EXPECT_FALSE(f.state->showsStrip());
}

TEST(SessionDetailPageState, TheAbsentBandShowsTheMapAreaWithARouteOrTwoTimedLaps) {
  struct Case {
    int routePoints;
    int timedLaps;
    bool area;
  };
  // Either condition is enough: two points make a route without timed laps, and two timed laps do
  // with a single point. One point with one lap meets neither.
  for (const auto& c : {Case{2, 0, true}, Case{1, 2, true}, Case{1, 1, false}, Case{0, 0, false}}) {
    PageStateFixture f;
    SessionRouteSamples samples;
    // Zero points means the samples never receive a value, which differs from receiving an empty
    // list.
    if (c.routePoints) samples.setValue(route(c.routePoints));
    auto in = f.inputs(session("a", c.timedLaps));
    in.routeSamples = &samples;
    f.state->start(in);
    f.state->reviewModel("a");
    EXPECT_EQ(f.state->showsMapArea(), c.area) << c.routePoints << " points, " << c.timedLaps << " laps";
  }

  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  auto& controller = f.controllerOf("a");
  EXPECT_FALSE(f.state->footageAbsent()) << "not resolved yet";
  // Footage counts as absent only when it is resolved and there is none, so an unfinished lookup
  // is not taken for an empty result. The flags are read on each call, which is why no signal is
  // needed here.
  controller.resolved = true;
  EXPECT_TRUE(f.state->footageAbsent());
  controller.footage = true;
  EXPECT_FALSE(f.state->footageAbsent());
}

TEST(SessionDetailPageState, TheRouteIsTheViewModelsOnceLoadedElseTheHostsElseNone) {
  PageStateFixture f;
  SessionRouteSamples samples;
  auto in = f.inputs(f.a);
  in.routeSamples = &samples;
  f.state->start(in);
  EXPECT_EQ(f.state->routeOf(nullptr), nullptr);
  const auto host = route(5);
  samples.setValue(host);
  FakeVideoViewModel viewModel;
  // This view model exists but has no data yet, so the host's list is still used. The comparison
  // is by pointer: the same list must come back, and the view model's own list wins once it is
  // there.
  EXPECT_EQ(f.state->routeOf(&viewModel), host);
  auto data = std::make_shared<SessionReviewPlaybackData>();
  data->gps = route(3);
  viewModel.data = data;
  EXPECT_EQ(f.state->routeOf(&viewModel), data->gps);
}

TEST(SessionDetailPageState, AddMediaRequestsRunAfterTheFrameWithTheirOutcomeLogged) {
  testing::ScopedAppLogging logging;
  // Collects the outcomes of all requests logged so far, oldest first, so back() is the latest
  // one.
  const auto outcomes = [&] {
    std::vector<std::string> found;
    for (const auto& r : logging.recordsOf("desktop.import", "Add media requested from a lap tile with no footage.")) {
      found.push_back(*r.fields->find("outcome")->asString());
    }
    return found;
  };
  PageStateFixture f;
  FakeImporter importer;
  int busyMessages = 0;
  f.state->onAddMediaBusyMessage = [&] { ++busyMessages; };
  auto in = f.inputs(f.a);
  in.importer = &importer;
  in.addMediaRequested = true;
  f.state->start(in);
  auto& controller = f.controllerOf("a");
  EXPECT_TRUE(outcomes().empty()) << "waits for the frame";
  testing::drainEvents();
  EXPECT_EQ(outcomes(), std::vector<std::string>{"opened"});
  EXPECT_EQ(controller.addMediaCalls, 1);

  // A request is raised when the flag goes from false to true. To ask again, the steps below first
  // update with false and then with true.
  f.state->update(in);  // still set: no new request
  testing::drainEvents();
  EXPECT_EQ(outcomes().size(), 1u);

  importer.scanning = "a";
  in.addMediaRequested = false;
  f.state->update(in);
  in.addMediaRequested = true;
  f.state->update(in);
  testing::drainEvents();
  EXPECT_EQ(outcomes().back(), "busy");
  EXPECT_EQ(busyMessages, 1);
  EXPECT_TRUE(f.state->addMediaBusy());

  // The host moves on before the request runs.
  importer.scanning.clear();
  in.addMediaRequested = false;
  f.state->update(in);
  in.addMediaRequested = true;
  f.state->update(in);
  // The request for "a" is still queued when "b" is shown. When it runs it finds another session,
  // logs session_changed and leaves the controller of "a" at its one earlier call. The flag was
  // already set, so it does not count as a fresh request for "b".
  auto other = f.inputs(f.b);
  other.importer = &importer;
  other.addMediaRequested = true;
  f.state->update(other);
  testing::drainEvents();
  EXPECT_EQ(outcomes().back(), "session_changed");
  EXPECT_EQ(controller.addMediaCalls, 1);

  // No video section, no importer.
  f.controllerOf("b").section = false;
  // Called directly, the request runs without waiting for the frame and returns the outcome as
  // text.
  EXPECT_EQ(f.state->runAddMediaRequest("b"), "no_video_section");
  f.controllerOf("b").section = true;
  other.importer = nullptr;
  f.state->update(other);
  EXPECT_EQ(f.state->runAddMediaRequest("b"), "no_importer");
}

TEST(SessionDetailPageState, TheSatelliteChoiceIsSharedAndSurvivesARestart) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  {
    // This scope ends both stores before the file is opened again, so the value read below can
    // only have come from disk.
    JsonFilePreferencesStore prefs(file);
    DesktopShellLayoutStore store(prefs);
    PageStateFixture f;
    auto in = f.inputs(f.a);
    in.layoutStore = &store;
    f.state->start(in);
    EXPECT_TRUE(f.state->mapSatellite()) << "satellite by default";
    f.state->setMapSatellite(false);
    EXPECT_FALSE(f.state->mapSatellite());
    // The inputs are built by hand because f.inputs would point back to the fixture's own
    // in-memory store, where the choice was never written.
    f.state->update([&] {
      auto next = f.inputs(f.b);
      next.layoutStore = &store;
      return next;
    }());
    EXPECT_FALSE(f.state->mapSatellite()) << "every session's map";
    EXPECT_FALSE(store.readLapMapSatellite()) << "the lap analysis map reads the same preference";
  }
  JsonFilePreferencesStore reopened(file);
  DesktopShellLayoutStore store(reopened);
  PageStateFixture g;
  auto in = g.inputs(g.a);
  in.layoutStore = &store;
  g.state->start(in);
  EXPECT_FALSE(g.state->mapSatellite());
}

TEST(SessionDetailPageState, CallbacksAfterTheEndDoNothing) {
  PageStateFixture f;
  FakeImporter importer;
  auto in = f.inputs(f.a);
  in.importer = &importer;
  in.addMediaRequested = true;
  // Starting with the flag set queues a request. The event loop is not run before end(), so the
  // request is still waiting when the state ends and must then do nothing.
  f.state->start(in);
  auto& controller = f.controllerOf("a");
  FakeVideoViewModel viewModel;
  f.state->setVideoViewModel("a", &viewModel);
  auto* model = f.state->reviewModel("a");
  QPointer<SessionReviewModel> watched(model);
  f.state->end();
  // Read after end(), so a rebuild that end() itself might cause is not counted against the late
  // signals.
  const int rebuilds = f.rebuilds;
  viewModel.selectVideo("/videos/a.mp4");
  f.state->setVideoViewModel("a", nullptr);
  emit controller.changed();
  testing::drainEvents();
  EXPECT_EQ(f.rebuilds, rebuilds);
  EXPECT_EQ(controller.addMediaCalls, 0);
  EXPECT_TRUE(controller.disposed);
  // The model is disposed by end() but has not been deleted yet; the QPointer would be null if it
  // had.
  EXPECT_TRUE(watched->isDisposed());
}

TEST(SessionDetailPageState, TheExportModeIsNeverListedAndTheBarNeedsAVideoWorkspace) {
  PageStateFixture f;
  auto in = f.inputs(f.a);
  f.state->start(in);
  FakeVideoViewModel viewModel;
  viewModel.selected = "/videos/a.mp4";
  f.state->setVideoViewModel("a", &viewModel);
  EXPECT_EQ(f.state->listedModes(), (std::vector<Tab>{Tab::view, Tab::sync, Tab::manage}));
  EXPECT_TRUE(f.state->hasModeBar());
  auto withoutSections = in;
  // The bar needs both factories, so each is taken away on its own: first the section factory,
  // then, with that one back in place, the view model factory.
  withoutSections.makeSectionController = nullptr;
  f.state->update(withoutSections);
  EXPECT_FALSE(f.state->hasModeBar());
  in.createVideoViewModel = nullptr;
  f.state->update(in);
  EXPECT_FALSE(f.state->hasModeBar());
}


// The next session's inputs with a view model the test feeds, and its route not read yet.
struct PreparedSession {
  SessionDetailPageInputs inputs;
  // Becomes null when the view model is deleted, which is how a test sees that an ended
  // preparation cleared it away.
  QPointer<FakeVideoViewModel> viewModel;
  std::unique_ptr<SessionRouteSamples> route = std::make_unique<SessionRouteSamples>();
};

void prepareInputs(PageStateFixture& f, SessionRecordingPtr next, PreparedSession& prepared) {
  prepared.inputs = f.inputs(std::move(next));
  // The factory keeps a reference to prepared, and routeSamples a plain pointer into it. The
  // struct must therefore not be copied or moved after this call and must stay alive while the
  // state may use these inputs.
  prepared.inputs.createVideoViewModel = [&prepared](const SessionRecordingSummary&) {
    auto* made = new FakeVideoViewModel;
    prepared.viewModel = made;
    return made;
  };
  prepared.inputs.routeSamples = prepared.route.get();
}

void feed(FakeVideoViewModel& viewModel) {
  auto data = std::make_shared<SessionReviewPlaybackData>();
  // Three points are enough for a route, while the other two lists are present but empty, so the
  // loaded data has no null list.
  data->gps = route(3);
  data->obd = session::emptyObdRows();
  data->heartRate = session::emptyHeartRateRows();
  viewModel.data = data;
  emit viewModel.changed();
}

// While "a" shows, "b" is prepared: its review model is made over the view model its inputs make, and the
// preparation is ready only once the route's read has ended and the model has analysed the loaded data. Shown
// from the summary it was prepared from, "b" keeps that model with its analysis, and its section takes the
// view model over; a reload of the shown session meanwhile leaves the preparation alone.
TEST(SessionDetailPageState, APreparedSessionIsReadyOnceSettledAndShowsWhatWasMadeForIt) {
  PageStateFixture f;
  f.state->start(f.inputs(f.a));
  PreparedSession b;
  prepareInputs(f, f.b, b);
  int ready = 0;
  // The review model and its view model are made inside this call, so both can be checked without
  // running the event loop.
  f.state->prepare(b.inputs, [&] { ++ready; });
  EXPECT_EQ(f.state->preparedKey(), "b");
  auto* model = f.state->existingReviewModel("b");
  ASSERT_NE(model, nullptr);
  ASSERT_FALSE(b.viewModel.isNull());
  EXPECT_EQ(f.state->videoViewModel("b"), b.viewModel.data());
  EXPECT_EQ(f.state->shownKey(), "a");
  f.state->update(f.inputs(std::make_shared<SessionRecordingSummary>(*f.a)));
  EXPECT_EQ(f.state->preparedKey(), "b") << "a reload of the shown session ended the preparation";

  feed(*b.viewModel);
  EXPECT_EQ(ready, 0) << "ready before the route was read";
  // The analysis is already done at this point, so the unread route alone holds ready back. Ending
  // that read without a value is enough; a route need not exist.
  EXPECT_TRUE(model->report().has_value());
  b.route->settleWithoutValue();
  EXPECT_EQ(ready, 1);
  const auto analysed = model->analysedData();
  EXPECT_TRUE(f.controllers.find("b") == f.controllers.end()) << "a controller made before the session shows";

  // A copy that still holds the same summary pointer, which is what lets the prepared model be
  // used again.
  auto shown = b.inputs;
  f.state->update(std::move(shown));
  EXPECT_EQ(f.state->shownKey(), "b");
  EXPECT_EQ(f.state->existingReviewModel("b"), model) << "made anew";
  EXPECT_TRUE(f.state->preparedKey().empty());
  EXPECT_EQ(f.state->reviewModel("b"), model);
  // The same analysed data as before showing means that the work was not repeated for the switch.
  EXPECT_EQ(model->analysedData(), analysed);
  EXPECT_TRUE(model->report().has_value());
  // Taking the view model hands it over once, so the second call gives null. The state goes on
  // naming it as the session's view model all the same.
  EXPECT_EQ(f.state->takeHeldViewModel("b"), b.viewModel.data());
  EXPECT_EQ(f.state->takeHeldViewModel("b"), nullptr) << "handed over twice";
  EXPECT_EQ(f.state->videoViewModel("b"), b.viewModel.data()) << "the model taken over is still the session's";
  EXPECT_EQ(ready, 1);
}

// The shown session, built behind another destination: it has settled once its data is analysed, its route read
// and, with a video section, its clips resolved and the clip to play selected; a session without a section does
// not wait for footage it will never resolve.
TEST(SessionDetailPageState, TheShownSessionSettlesWithItsFootageResolvedAndItsClipSelected) {
  for (const bool withSection : {true, false}) {
    SCOPED_TRACE(withSection ? "with a video section" : "without one");
    PageStateFixture f;
    PreparedSession a;
    prepareInputs(f, f.a, a);
    f.state->start(a.inputs);
    auto& controller = f.controllerOf("a");
    // Set before the waiter is added, because the answer decides whether clips are waited for at
    // all.
    controller.section = withSection;
    int ready = 0;
    f.state->whenShownSettled([&] { ++ready; });
    ASSERT_FALSE(a.viewModel.isNull());
    a.route->settleWithoutValue();
    feed(*a.viewModel);
    if (!withSection) {
      EXPECT_EQ(ready, 1);
      continue;
    }
    EXPECT_EQ(ready, 0) << "settled before its clips were resolved";
    controller.resolved = true;
    controller.footage = true;
    // Both flags are set first and announced by one signal, so the state never sees footage
    // resolved but absent in between.
    emit controller.changed();
    EXPECT_EQ(ready, 0) << "settled before its view model selected the clip";
    a.viewModel->selectVideo("/clips/GX010001.MP4");
    EXPECT_EQ(ready, 1);
    // No signal follows this call, so ready can reach 2 only if the waiter is told during it.
    f.state->whenShownSettled([&] { ++ready; });
    EXPECT_EQ(ready, 2) << "a session settled already is told at once";
  }
}

// The section publishes its own view model over the one the page held while its clips resolved: those waiting
// follow the model that selects the clip to play (the held one, gone, says nothing more).
TEST(SessionDetailPageState, TheShownSessionSettlesWhenTheSectionsViewModelSelectsTheClip) {
  PageStateFixture f;
  PreparedSession a;
  prepareInputs(f, f.a, a);
  f.state->start(a.inputs);
  auto& controller = f.controllerOf("a");
  int ready = 0;
  f.state->whenShownSettled([&] { ++ready; });
  ASSERT_FALSE(a.viewModel.isNull());
  a.route->settleWithoutValue();
  feed(*a.viewModel);
  controller.resolved = true;
  controller.footage = true;
  emit controller.changed();
  EXPECT_EQ(ready, 0) << "settled before a view model selected the clip";
  FakeVideoViewModel published;
  // Shares the data already fed to the held model, so the selected clip is the one thing still
  // missing.
  published.data = a.viewModel->data;
  f.state->setVideoViewModel("a", &published);
  EXPECT_EQ(ready, 0) << "settled before the section's view model selected the clip";
  published.selectVideo("/clips/GX010001.MP4");
  EXPECT_EQ(ready, 1) << "the waiter was never told";
  // Withdrawn by hand because published is a local declared after the fixture and would be
  // destroyed while still registered.
  f.state->setVideoViewModel("a", nullptr);
}

// What ends a preparation before its session shows: another session prepared, another session shown, the
// state's end. Those waiting are told at once; what was made for it goes; shown later, the session starts
// afresh.
TEST(SessionDetailPageState, APreparationEndsWhenAnotherSessionIsPreparedOrShownOrThePageGoes) {
  enum class Ending { anotherPrepared, anotherShown, theEnd };
  for (const auto ending : {Ending::anotherPrepared, Ending::anotherShown, Ending::theEnd}) {
    SCOPED_TRACE(static_cast<int>(ending));
    PageStateFixture f;
    const auto c = session("c");
    f.state->start(f.inputs(f.a));
    PreparedSession b;
    prepareInputs(f, f.b, b);
    int ready = 0;
    f.state->prepare(b.inputs, [&] { ++ready; });
    QPointer<SessionReviewModel> model(f.state->existingReviewModel("b"));
    ASSERT_FALSE(model.isNull());
    // Kept outside the switch because the state may hold inputs that refer to it until the end of
    // the round.
    PreparedSession other;
    prepareInputs(f, c, other);
    switch (ending) {
      case Ending::anotherPrepared: f.state->prepare(other.inputs, [] {}); break;
      case Ending::anotherShown: f.state->update(f.inputs(c)); break;
      case Ending::theEnd: f.state->end(); break;
    }
    // The waiter is told although "b" never settled: its route is unread and it was fed no data.
    EXPECT_EQ(ready, 1);
    // Delivers pending deleteLater calls, which Qt otherwise holds until control returns to the
    // right event loop level. Without it the pointers checked next could still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model.isNull() || model->isDisposed());
    // The checks below ask a running state about "b", so the ended one skips them.
    if (ending == Ending::theEnd) continue;
    EXPECT_TRUE(b.viewModel.isNull()) << "the prepared view model stays";
    EXPECT_EQ(f.state->existingReviewModel("b"), nullptr);
    // Preparing "c" takes the place of "b", while showing "c" leaves nothing prepared.
    EXPECT_EQ(f.state->preparedKey(), ending == Ending::anotherPrepared ? "c" : "");
    // A late change of what was made calls nobody.
    b.route->settleWithoutValue();
    EXPECT_EQ(ready, 1);
  }
}

}  // namespace
}  // namespace quorvane::desktop
