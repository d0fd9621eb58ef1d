/*
 * Builds a session detail page in a shown window and checks the widgets it holds as the session,
 * route, footage state and window size change. PageFixture supplies the stores, the localized
 * window and a minimal set of inputs; a test adds the callbacks it needs, creates the page, and
 * drains the event loop before reading most results. Where a test leaves out that drain, it is
 * checking what the page does before a call returns. Widgets are found by object name, so a
 * renamed object breaks these tests. Build counts and unchanged pointers tell an update in place
 * from a rebuild.
 */
#include "desktop/features/session_page/session_detail_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_page/session_page_host.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_review/session_review_inspector.h"
#include "desktop/features/track_map/session_route_map.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/lap_table_rows.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/session_lap.h"

namespace quorvane::desktop {
namespace {

using Tab = SessionVideoWorkspaceTab;

// Only what the page reads of a controller whose clips were resolved.
class ResolvedController final : public DesktopSessionVideoSectionController {
 public:
  // With the defaults the clips are resolved, not linked and not there, which is the state that
  // puts the absent band on the stage. Tests set this to true to have the section shown instead.
  bool footage = false;
  // Whether the clips are resolved yet, and from links at all.
  bool resolved = true;
  bool linked = false;
  Tab tab = Tab::view;
  Tab mode() const override { return tab; }
  // Emits even when the tab does not change. The public fields have no setter, so a test that
  // alters footage on a page already shown must emit changed() itself.
  void setMode(Tab t) override {
    tab = t;
    emit modeChanged();
  }
  // Grants every tab, so a mode change asked of this controller is never refused.
  bool selectWorkspaceTab(Tab t) override {
    setMode(t);
    return true;
  }
  void seekTelemetry(std::int64_t, bool) override {}
  void addMedia() override {}
  void alignClip(const std::string&) override {}
  bool hasVideoSection() const override { return true; }
  bool canImport() const override { return true; }
  bool isAddingVideo() const override { return false; }
  bool footageResolved() const override { return resolved; }
  bool hasFootage() const override { return footage; }
  bool hasLinkedFootage() const override { return linked; }
  void dispose() override {}
};

// Gives a session with one out lap and two timed laps. Tests lean on these counts: two timed laps
// bring the lap times, and lap 2 is the best lap, picked first.
SessionRecordingPtr threeLaps(const std::string& id) {
  auto s = std::make_shared<SessionRecordingSummary>();
  s->id = id;
  s->trackName = "Hillside Raceway";
  s->startedAt = DateTime::utc(2026, 8, 1, 10, 5, 0);
  s->stoppedAt = DateTime::utc(2026, 8, 1, 10, 35, 0);
  // Each lap starts where the one before it ends: 0 + 95000 = 95000, then 95000 + 95000 = 190000.
  // The out lap lasts as long as lap 2, so only its type sets it apart from a timed one.
  s->laps = {testing::sessionLap(1, 0, 95000, SessionLapType::out),
             testing::sessionLap(2, 95000, 95000, SessionLapType::timed, true),
             testing::sessionLap(3, 190000, 95200, SessionLapType::timed)};
  return s;
}

// Member order matters: the layout store is built from prefs, and members are destroyed in
// reverse, so the window and the page it owns go before the stores the page was given.
struct PageFixture {
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore{prefs};
  QWidget window;
  // Owned by the window through its Qt parent, so the fixture never deletes it. It stays null
  // until make() runs or a test assigns it.
  SessionDetailPage* page = nullptr;

  // The localization is installed on the window before any page is created under it, and the tests
  // that compare literal texts count on it being English.
  explicit PageFixture(QSize size = {1280, 800}) {
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
    // A layout constructed with a widget installs itself there, which is why window.layout() is
    // valid on the next line. Zero margins give the page the window's full size, so the sizes in
    // the tests are the page's own.
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(size);
  }
  // Fills in just the session and the layout store. Importer, route, factories and callbacks stay
  // at their defaults, so each test states the one it depends on.
  SessionDetailPageInputs inputs(SessionRecordingPtr session) {
    SessionDetailPageInputs in;
    in.session = std::move(session);
    in.layoutStore = &layoutStore;
    return in;
  }
  // Draining events after show() lets layouts and queued work settle, so heights and visibility
  // can be read on return. Tests that pass factories to the constructor repeat these steps by
  // hand.
  SessionDetailPage& make(SessionDetailPageInputs in) {
    page = new SessionDetailPage(std::move(in), &window);
    window.layout()->addWidget(page);
    window.show();
    testing::drainEvents();
    return *page;
  }
  // Searches all descendants of the page and needs both the name and the type to match. A null
  // result is how tests establish that something is absent, so callers assert before
  // dereferencing.
  template <class T = QWidget>
  T* find(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
};

TEST(SessionDetailPage, ReviewModeShowsTheLapTableInAtLeastItsMinimumHeightWithoutModeBarOrExports) {
  // The window is 260 high against the fixture's usual 800, which puts the table's minimum height
  // to the test instead of letting spare room meet it.
  PageFixture f({1280, 260});
  f.make(f.inputs(threeLaps("a")));
  ASSERT_NE(f.find("desktop-session-review-scroll"), nullptr);
  auto* table = f.find("desktop-session-lap-table");
  ASSERT_NE(table, nullptr);
  EXPECT_GE(table->height(), SessionDetailPage::kMinimumLapTableHeight);
  EXPECT_EQ(f.find("desktop-session-mode"), nullptr) << "no video workspace, no mode bar";
  EXPECT_EQ(f.find("desktop-session-export-action"), nullptr);
  EXPECT_EQ(f.find("desktop-session-data-export-action"), nullptr);
  EXPECT_EQ(f.find("desktop-session-add-media"), nullptr) << "no importer";
  EXPECT_NE(f.find("desktop-session-review-inspector"), nullptr);
}

TEST(SessionDetailPage, TheLapsPanelShowsWholeRowsAndScrollsToTheLast) {
  auto many = std::make_shared<SessionRecordingSummary>(*threeLaps("many"));
  many->laps.clear();
  // Every lap gets its own duration, from 95010 ms for lap 1 to 95400 ms for lap 40, so no two
  // rows tie.
  for (int n = 1; n <= 40; ++n) many->laps.push_back(testing::sessionLap(n, (n - 1) * 95000, 95000 + n * 10));
  const SessionRecordingPtr session = many;
  // The first height is a 1,600 × 1,000 window's; the others leave the table other remainders of a row.
  for (const QSize size : {QSize(1600, 1000), QSize(1600, 260), QSize(1600, 717), QSize(1280, 800)}) {
    SCOPED_TRACE(size.height());
    PageFixture f(size);
    f.make(f.inputs(session));
    // This looks up the table by its own name and type, which differ from the
    // desktop-session-lap-table name that other tests use to measure height and position.
    auto* table = f.page->findChild<SessionLapTable*>(QStringLiteral("session-lap-table"));
    ASSERT_NE(table, nullptr);
    auto* bar = table->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible()) << "40 laps do not fit: the table scrolls";
    EXPECT_TRUE(testing::stripUnderTheWholeRowsIsEmpty(*table)) << "a row cut at the bottom";
    // The strip is no row: a click there marks none.
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(40, table->height() - 2));
    testing::drainEvents();
    EXPECT_TRUE(testing::stripUnderTheWholeRowsIsEmpty(*table)) << "after a click under the rows";
    // The strip is checked at rest, after a click and at the end of the range, because each of
    // these can leave the rows at another offset or repaint them.
    bar->setValue(bar->maximum());
    testing::drainEvents();
    EXPECT_TRUE(testing::stripUnderTheWholeRowsIsEmpty(*table)) << "scrolled to the end";
  }
}

TEST(SessionDetailPage, TheMapAndLapTimesShowFromTheHostsRouteAndTwoTimedLaps) {
  PageFixture f;
  SessionRouteSamples route;
  auto in = f.inputs(threeLaps("a"));
  // The route holder is passed while still empty, so the card must exist with a notice in place of
  // a track.
  in.routeSamples = &route;
  f.make(in);
  auto* map = f.find<SessionTrackMapCard>("desktop-session-track-map");
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->showsNoRouteNotice());
  EXPECT_NE(f.find("desktop-session-lap-times"), nullptr);
  // Both sides are compared in upper case, so the check holds whether or not the card capitalises
  // the name.
  EXPECT_EQ(map->shownTrackName().toUpper(), QStringLiteral("HILLSIDE RACEWAY"));
}

// Makes a line running due north with a sample every 100 ms. With 20 points the last one is at
// 1900 ms and latitude 47.0019; neighbours are about 11 m apart, so there is a real length to
// draw. Zero points give an empty list, not a null pointer.
samples::GpsSampleListPtr straightRoute(int points) {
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

// The page is rebuilt only when what its frame is made of changes: a route arriving for a page that already
// shows the map area reaches the map in place, the footage turning out absent (or back) changes the stage in
// the frame already shown.
TEST(SessionDetailPage, OnlyAChangeOfTheFramesShapeRebuildsThePage) {
  PageFixture f;
  SessionRouteSamples route;
  ResolvedController* controller = nullptr;
  auto in = f.inputs(threeLaps("a"));
  in.routeSamples = &route;
  // The factory keeps the controller's address aside so that the test can change its state later,
  // after the page has taken it. The test does not delete it.
  in.makeSectionController = [&controller](const SessionRecordingSummary&) {
    controller = new ResolvedController;
    controller->footage = true;
    return controller;
  };
  f.make(in);
  ASSERT_NE(controller, nullptr);
  auto* map = f.find<SessionTrackMapCard>("desktop-session-track-map");
  ASSERT_NE(map, nullptr);
  // Both counters are read once the first frame has settled, so the later checks measure only what
  // the route and the footage cause.
  const int builds = f.page->buildCount();
  const int outlines = map->outlineBuilds();

  route.setValue(straightRoute(20));
  testing::drainEvents();
  EXPECT_EQ(f.page->buildCount(), builds) << "the same frame with a route in its map";
  // The same address under the same name shows that the card was kept and not replaced by an equal
  // one.
  ASSERT_EQ(f.find<SessionTrackMapCard>("desktop-session-track-map"), map);
  EXPECT_GT(map->outlineBuilds(), outlines) << "the map drew the route given";
  EXPECT_EQ(f.find("desktop-session-video-absent"), nullptr);

  // These three pointers are remembered to be compared after the footage changes; a rebuild would
  // put other widgets in their place even if the page looked the same.
  auto* workbench = f.page->workbench();
  auto* inspector = f.find("desktop-session-review-inspector");
  auto* section = f.find("desktop-session-video-section");
  ASSERT_NE(section, nullptr);
  // The field has to change before the signal goes out, because hasFootage() answers with whatever
  // the field holds when the page asks.
  controller->footage = false;
  emit controller->changed();
  testing::drainEvents();
  EXPECT_EQ(f.page->buildCount(), builds) << "the footage found absent changes the stage alone";
  EXPECT_EQ(f.page->workbench(), workbench);
  EXPECT_EQ(f.find("desktop-session-review-inspector"), inspector);
  auto* absent = f.find("desktop-session-video-absent");
  ASSERT_NE(absent, nullptr);
  EXPECT_TRUE(absent->isVisible());
  // This is an assertion because section is dereferenced next: finding it still in the tree proves
  // the pointer is valid.
  ASSERT_EQ(f.find("desktop-session-video-section"), section) << "the section stays alive behind the band";
  EXPECT_FALSE(section->isVisible());
  // Cards are filtered by visibility, not merely counted, because the section's own card stays
  // alive while the section is hidden behind the band. A widget is also not visible when one of
  // its ancestors is hidden.
  const auto shownMaps = [&] {
    std::vector<SessionTrackMapCard*> shown;
    for (auto* card : f.page->findChildren<SessionTrackMapCard*>()) {
      if (card->isVisible()) shown.push_back(card);
    }
    return shown;
  };
  ASSERT_EQ(shownMaps().size(), 1u) << "the band's map, under the row";
  EXPECT_TRUE(f.find("desktop-session-absent-band")->isAncestorOf(shownMaps().front()));
  EXPECT_EQ(shownMaps().front()->shownTrackName(), map->shownTrackName()) << "given the session as the first was";
  EXPECT_GE(shownMaps().front()->outlineBuilds(), 1) << "the band's map drew the route given";
  EXPECT_GE(f.find("desktop-session-lap-table")->y(), f.find("desktop-session-absent-band")->height())
      << "the lap table below the band";

  // Footage found again: the band goes, the section shows again, still in the same frame.
  controller->footage = true;
  emit controller->changed();
  testing::drainEvents();
  EXPECT_EQ(f.page->buildCount(), builds);
  EXPECT_EQ(f.find("desktop-session-absent-band"), nullptr);
  EXPECT_EQ(f.find("desktop-session-video-absent"), nullptr);
  EXPECT_TRUE(section->isVisible());
  // Comparing whole vectors checks two things at once: exactly one card is visible, and it is the
  // card from the first build.
  ASSERT_EQ(shownMaps(), std::vector<SessionTrackMapCard*>{map});

  // Any other change of the frame's shape still rebuilds it.
  f.page->state().selectMode(Tab::manage);
  testing::drainEvents();
  // One mode change must cost exactly one build; a higher count would mean that the same change
  // was handled twice.
  EXPECT_EQ(f.page->buildCount(), builds + 1);
  EXPECT_NE(f.page->workbench(), workbench);
}

// Collects the texts of all labels below the widget, hidden ones included. A null widget gives an
// empty list, so a missing band fails the check on its text instead of crashing.
QStringList labelsIn(QWidget* within) {
  QStringList texts;
  if (!within) return texts;
  for (auto* label : within->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// A new summary of the session shown (a reload of the library, a car saved) makes a fresh review model that
// keeps the picked lap. The table on screen picks in that model at once: a lap picked before the next event is
// the page's pick, not one lost with the model the summary replaced.
TEST(SessionDetailPage, ALapPickedAsANewSummaryOfTheSessionComesIsThePagesPick) {
  PageFixture f;
  const auto session = threeLaps("a");
  f.make(f.inputs(session));
  // The table is looked up again for each summary and must be visible, since a table from an
  // earlier summary may still be among the page's children.
  const auto shownTable = [&]() -> SessionLapTable* {
    for (auto* table : f.page->findChildren<SessionLapTable*>(QStringLiteral("session-lap-table"))) {
      if (table->isVisible()) return table;
    }
    return nullptr;
  };
  // The model is fetched anew on each call because a new summary replaces it; a pointer kept from
  // before would show the pick of the old model. A model for the shown key must exist when this is
  // called.
  const auto picked = [&] { return f.page->state().existingReviewModel(f.page->state().shownKey())->selectedLapKey(); };
  // The keys are computed once from the original session and stay comparable, because the renamed
  // copies below keep the same laps.
  const auto outLap = sessionLapKey(session->laps.front());
  const auto bestLap = sessionLapKey(session->laps[1]);
  ASSERT_EQ(picked(), bestLap) << "the best lap is picked first";

  // Step 1 moves the pick from the best lap to the out lap and step 2 moves it back. Each expected
  // pick differs from the one before, so a click that is lost cannot pass unnoticed.
  for (const int step : {1, 2}) {
    SCOPED_TRACE("summary " + std::to_string(step));
    auto renamed = std::make_shared<SessionRecordingSummary>(*session);
    renamed->carName = "GT86 " + std::to_string(step);
    // Draining events after this call would let the page settle before the click, and the test
    // would no longer reach the moment it is about.
    f.page->setInputs(f.inputs(renamed));
    // The driver's click comes before any other event: on the out lap, then back on the best.
    auto* table = shownTable();
    ASSERT_NE(table, nullptr);
    const int row = step == 1 ? 0 : 1;
    // Row numbers match laps only while the table is sorted in lap order, so this stops the test
    // before it clicks on a different lap than it means to.
    ASSERT_EQ(sessionLapKey(table->sortedRows()[row].lap), step == 1 ? outLap : bestLap);
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(20, static_cast<int>(testing::shownRowMiddle(*table, row))));
    testing::drainEvents();
    EXPECT_EQ(picked(), step == 1 ? outLap : bestLap);
  }
}

// The page says only what it knows: a route still being read is loading, not missing; footage is said not to
// be on this computer only when it was linked; the library's known "none plays" puts the band on the stage
// before the clips are resolved; another session takes the page at once.
TEST(SessionDetailPage, TheMapTheBandAndTheFrameShowOnlyWhatIsKnownOfTheSessionShown) {
  // The expected texts are read from the same localizations the page uses, so rewording them does
  // not break the test. english stays in scope because t refers to the object it points to.
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto& t = *english;
  const QString loading = QString::fromUtf8(t.loading());
  const QString noRoute = QString::fromUtf8(t.noGpsRoutePoints());
  const QString notHere = QString::fromUtf8(t.desktopSessionVideoAbsent());
  const QString noFootage = QString::fromUtf8(t.videoCameraTileNoFootage());
  {
    SCOPED_TRACE("a route on its way, then none");
    PageFixture f;
    SessionRouteSamples route;
    auto in = f.inputs(threeLaps("a"));
    in.routeSamples = &route;
    f.make(in);
    auto* map = f.find<SessionTrackMapCard>("desktop-session-track-map");
    ASSERT_NE(map, nullptr);
    // A route with no value counts as still being read until it is settled, so the notice may turn
    // from loading to none only after settleWithoutValue().
    EXPECT_EQ(map->routeMap()->noticeText(), loading);
    route.settleWithoutValue();
    testing::drainEvents();
    EXPECT_EQ(map->routeMap()->noticeText(), noRoute);
  }
  struct Case {
    const char* name;
    bool resolved;
    bool linked;
    // Three answers are possible: true and false are what the library knows, and no value means
    // that it knows nothing. The last must not be read as false, or a band would appear too early.
    std::optional<bool> hasLocalVideo;
    bool band;
    QString says;
  };
  // The controller's footage stays false in all five cases, so hasFootage() alone cannot decide on
  // the band. In the last two cases the clips are unresolved and the library does not say none
  // plays, so no band may show.
  for (const auto& c : std::vector<Case>{
           {"resolved, linked footage missing", true, true, std::nullopt, true, notHere},
           {"resolved, never linked", true, false, std::nullopt, true, noFootage},
           {"not resolved, the library knows none plays", false, false, false, true, noFootage},
           {"not resolved, the library knows footage plays", false, false, true, false, {}},
           {"not resolved, nothing known", false, false, std::nullopt, false, {}},
       }) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    auto in = f.inputs(threeLaps("a"));
    in.hasLocalVideo = c.hasLocalVideo;
    // Capturing c by reference holds because the list lives until the loop ends, while the page
    // that keeps this factory goes at the end of each pass.
    in.makeSectionController = [&c](const SessionRecordingSummary&) {
      auto* controller = new ResolvedController;
      controller->resolved = c.resolved;
      controller->linked = c.linked;
      return controller;
    };
    f.make(in);
    auto* row = f.find("desktop-session-video-absent");
    EXPECT_EQ(row != nullptr, c.band);
    if (c.band) {
      EXPECT_TRUE(labelsIn(row).contains(c.says)) << labelsIn(row).join(" | ").toStdString();
      // Checks the opposite too: the text for linked footage must be missing whenever another text
      // is expected.
      EXPECT_EQ(labelsIn(row).contains(notHere), c.says == notHere);
    }
  }
  {
    SCOPED_TRACE("another session");
    PageFixture f;
    f.make(f.inputs(threeLaps("a")));
    // A QPointer becomes null when its object is deleted, so the last check can accept either
    // outcome for the old frame, deleted or just hidden, without touching freed memory.
    QPointer<DesktopWorkbench> last = f.page->workbench();
    ASSERT_TRUE(last);
    // No events are drained after this call, so the two checks see only what setInputs() did
    // before it returned.
    f.page->setInputs(f.inputs(threeLaps("b")));
    EXPECT_NE(f.page->workbench(), last.data()) << "built before the event that asked returned";
    EXPECT_TRUE(!last || !last->isVisible()) << "the last session's frame hidden at once";
  }
}

// Made with its factories, the page's first build is the one it shows: the factory's section, built once.
TEST(SessionDetailPage, APageMadeWithItsFactoriesBuildsOnce) {
  PageFixture f;
  int sections = 0;
  SessionVideoSectionFactory factory = [&sections](const SessionVideoSectionInputs&) -> QWidget* {
    ++sections;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("factory-section"));
    return section;
  };
  // The factory goes in through the constructor so that the first build can already use it; make()
  // takes no factories, so its steps follow by hand.
  f.page = new SessionDetailPage(f.inputs(threeLaps("a")), factory, {}, &f.window);
  f.window.layout()->addWidget(f.page);
  f.window.show();
  testing::drainEvents();
  EXPECT_EQ(f.page->buildCount(), 1);
  EXPECT_NE(f.find("factory-section"), nullptr);
  // At the default width of 1280 the page lies side by side, so a second section here would mean
  // that the stacked form was built before it was needed.
  EXPECT_EQ(sections, 1) << "side by side, the stacked stage is not built";
  EXPECT_EQ(f.find("desktop-session-stacked-body"), nullptr);
}

// A view model with nothing loaded: what the page reads of one a section publishes.
class BareVideoViewModel final : public DesktopSessionVideoViewModel {
 public:
  using DesktopSessionVideoViewModel::DesktopSessionVideoViewModel;
  // Every answer here is null, empty or without a value, so the page has to cope with a model that
  // exists but has nothing to play.
  SessionReviewPlaybackDataPtr playbackData() const override { return nullptr; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return nullptr; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override { return {}; }
  // The request is dropped, so sectorTiming() stays null however often the page asks.
  void requestSectorTiming() override {}
  std::optional<std::string> selectedVideoPath() const override { return std::nullopt; }
};

// A section that publishes its view model as it is made: the page's first build already holds it (the mode bar,
// the inspector's footage actions), no second build follows, and the page makes no view model of its own to
// read meanwhile.
TEST(SessionDetailPage, AViewModelPublishedAsTheSectionIsMadeIsInTheFirstBuild) {
  PageFixture f;
  QPointer<BareVideoViewModel> published;
  int sections = 0;
  SessionVideoSectionFactory factory = [&](const SessionVideoSectionInputs& in) -> QWidget* {
    ++sections;
    // The model is created and published on the first call only, so that a further section would
    // raise the count without replacing the model.
    if (!published) {
      published = new BareVideoViewModel(&f.window);
      // Publishing happens before the factory returns its section, so the page receives the model
      // in the middle of its own build.
      in.publish(published);
    }
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("factory-section"));
    return section;
  };
  int made = 0;
  auto in = f.inputs(threeLaps("a"));
  // This is the page's own way to get a model. Counting its calls shows whether the page fell back
  // on it before it noticed the published one.
  in.createVideoViewModel = [&made](const SessionRecordingSummary&) -> DesktopSessionVideoViewModel* {
    ++made;
    return new BareVideoViewModel;
  };
  // With footage, so that the section shows on the stage.
  in.makeSectionController = [](const SessionRecordingSummary&) {
    auto* controller = new ResolvedController;
    controller->footage = true;
    return controller;
  };
  f.page = new SessionDetailPage(std::move(in), factory, {}, &f.window);
  // Checked straight after construction, before the window is shown or an event runs, so the
  // results belong to the build made by the constructor. The same checks after the drain rule out
  // a second build that was merely queued.
  EXPECT_EQ(f.page->buildCount(), 1);
  EXPECT_EQ(f.page->state().videoViewModel("a"), published.data()) << "published within the first build";
  ASSERT_NE(f.find("session-review-video-manage"), nullptr) << "the inspector of the first build has the model";
  f.window.layout()->addWidget(f.page);
  f.window.show();
  testing::drainEvents();
  EXPECT_EQ(f.page->buildCount(), 1);
  EXPECT_EQ(sections, 1);
  EXPECT_EQ(made, 0) << "the published model is read from the start";
  EXPECT_EQ(f.page->state().videoViewModel("a"), published.data());
  EXPECT_NE(f.find("session-review-video-manage"), nullptr);
}

// The stacked body and its inspector are made when the window first stacks, within the same build, and show
// what the side-by-side forms show; widening and narrowing again makes nothing anew.
TEST(SessionDetailPage, TheStackedFormsAreMadeWhenTheWindowFirstStacks) {
  PageFixture f;
  int sections = 0;
  SessionVideoSectionFactory factory = [&sections](const SessionVideoSectionInputs& in) -> QWidget* {
    ++sections;
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    // buildMapArea may be empty or may return null, and then the section has no map. When it gives
    // one, each section holds its own card, which lets the cards be counted per layout.
    if (QWidget* map = in.buildMapArea ? in.buildMapArea() : nullptr) column->addWidget(map);
    return section;
  };
  SessionRouteSamples route;
  route.setValue(straightRoute(20));
  auto in = f.inputs(threeLaps("a"));
  in.routeSamples = &route;
  f.page = new SessionDetailPage(std::move(in), factory, {}, &f.window);
  f.window.layout()->addWidget(f.page);
  f.window.show();
  testing::drainEvents();
  ASSERT_EQ(sections, 1);
  // One card and one inspector before the window narrows show that the stacked forms do not exist
  // yet.
  ASSERT_EQ(f.page->findChildren<SessionTrackMapCard*>().size(), 1);
  auto* sideBySide = f.page->findChildren<SessionTrackMapCard*>().front();
  ASSERT_EQ(f.page->findChildren<SessionReviewInspector*>().size(), 1);

  ASSERT_EQ(sideBySide->shownTrackName().toUpper(), QStringLiteral("HILLSIDE RACEWAY"));
  // 600 stacks the page, 1280 puts it side by side and 600 stacks it again. The section count
  // should go from 1 to 2 on the first step and stay there; ending on 600 leaves the stacked body
  // visible for the checks below.
  for (const int width : {600, 1280, 600}) {
    f.window.resize(width, 800);
    testing::drainEvents();
  }
  EXPECT_EQ(f.page->buildCount(), 1) << "stacking is no rebuild";
  EXPECT_EQ(sections, 2) << "the stacked stage, once";
  auto* stacked = f.find("desktop-session-stacked-body");
  ASSERT_NE(stacked, nullptr);
  EXPECT_TRUE(stacked->isVisible());
  const auto maps = stacked->findChildren<SessionTrackMapCard*>();
  ASSERT_EQ(maps.size(), 1);
  EXPECT_EQ(maps.front()->shownTrackName(), sideBySide->shownTrackName()) << "the stacked map is given the session";
  EXPECT_EQ(maps.front()->shownTrackName().toUpper(), QStringLiteral("HILLSIDE RACEWAY"));
  EXPECT_EQ(f.page->findChildren<SessionReviewInspector*>().size(), 2);
}

TEST(SessionDetailPage, AbsentFootageShowsTheBandWithOrWithoutTheMapArea) {
  struct Case {
    int timedLaps;
    bool area;
  };
  for (const auto& c : {Case{2, true}, Case{0, false}}) {
    PageFixture f;
    auto session = threeLaps("a");
    if (c.timedLaps == 0) {
      auto copy = std::make_shared<SessionRecordingSummary>(*session);
      // Keeping only the first lap leaves the out lap and no timed one. With no route given
      // either, there is nothing to fill a map area, yet the band must still appear.
      copy->laps.resize(1);
      session = copy;
    }
    auto in = f.inputs(session);
    in.makeSectionController = [](const SessionRecordingSummary&) { return new ResolvedController; };
    f.make(in);
    auto* row = f.find("desktop-session-video-absent");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(f.find("desktop-session-video-absent-add"), nullptr) << "no importer, no button";
    EXPECT_EQ(f.find("desktop-session-map-area") != nullptr, c.area) << c.timedLaps;
  }
}

TEST(SessionDetailPage, TheModeBarListsReviewAndManageAndAClickOnTheCurrentTabSelectsAgain) {
  std::vector<Tab> chosen;
  // The bar is tested alone first, with its current mode, its tabs and a callback, so the clicks
  // reach only the list chosen.
  SessionModeBar bar(Tab::view, {Tab::view, Tab::manage}, [&](Tab t) { chosen.push_back(t); });
  ASSERT_EQ(bar.tabs().size(), 2u);
  EXPECT_EQ(bar.tabs()[0]->objectName(), QStringLiteral("session-video-tab-view"));
  EXPECT_TRUE(bar.tabs()[0]->isSelected());
  EXPECT_EQ(bar.accessibleName(), QStringLiteral("Session workspace"));
  // Two clicks on the tab already selected must both be reported, followed by one on manage, which
  // gives view, view, manage.
  bar.tabs()[0]->click();
  bar.tabs()[0]->click();
  bar.tabs()[1]->click();
  EXPECT_EQ(chosen, (std::vector<Tab>{Tab::view, Tab::view, Tab::manage}));
  EXPECT_TRUE(bar.tabs()[0]->isSelected()) << "the bar shows the mode it is given, not the click";

  PageFixture f;
  auto in = f.inputs(threeLaps("a"));
  // A callback that is set but returns null differs from one that is not set: the page must still
  // offer its modes with no model behind them.
  in.createVideoViewModel = [](const SessionRecordingSummary&) { return nullptr; };
  // A section factory that makes none leaves the interim controller, which switches modes alone.
  in.makeSectionController = [](const SessionRecordingSummary&) { return nullptr; };
  auto& page = f.make(in);
  auto* manage = f.find<SessionModeTab>("session-video-tab-manage");
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(f.find("session-video-tab-sync"), nullptr) << "no selected video";
  EXPECT_EQ(f.find("session-video-tab-export"), nullptr);
  manage->click();
  testing::drainEvents();
  EXPECT_EQ(page.state().currentMode(), Tab::manage);
  EXPECT_NE(f.find("desktop-session-mode-pane"), nullptr);
  // In manage mode the mode pane is there and the lap table is gone from the tree, not just
  // hidden.
  EXPECT_EQ(f.find("desktop-session-lap-table"), nullptr);
}

TEST(SessionDetailPage, APanelIsAsTallAsItsContentUnlessScrollable) {
  QScrollArea scroll;
  scroll.setWidgetResizable(true);
  auto* holder = new QWidget;
  auto* col = new QVBoxLayout(holder);
  auto* content = new QWidget;
  content->setFixedHeight(120);
  auto* fixed = new SessionPagePanel(QStringLiteral("Laps"), content, nullptr, false);
  col->addWidget(fixed);
  // The stretch takes up the spare height of the 600 high area, so the panel's height comes from
  // its content. The bounds of 120 and 300 leave room for a heading around the 120 of content.
  col->addStretch(1);
  scroll.setWidget(holder);
  scroll.resize(400, 600);
  scroll.show();
  testing::drainEvents();
  EXPECT_LT(fixed->height(), 300) << "as tall as its content";
  EXPECT_GE(fixed->height(), 120);

  QWidget box;
  auto* boxColumn = new QVBoxLayout(&box);
  // The last argument makes this panel fill its space. The box is 500 high with no stretch below,
  // and the bound of 400 leaves room for the layout's margins.
  auto* filling = new SessionPagePanel(QStringLiteral("Lap times"), new QWidget, nullptr, true);
  boxColumn->addWidget(filling);
  box.resize(400, 500);
  box.show();
  testing::drainEvents();
  EXPECT_GT(filling->height(), 400) << "fills the height it is given";
}

TEST(SessionDetailPage, AbsentFootageRowHasItsButtonOnlyWithAnAction) {
  int added = 0;
  SessionAbsentFootageRow with([&] { ++added; });
  ASSERT_NE(with.addButton(), nullptr);
  with.addButton()->click();
  EXPECT_EQ(added, 1);
  // An empty callback is what leaves the button out, so addButton() may be null and must be
  // checked before use.
  SessionAbsentFootageRow without(nullptr);
  EXPECT_EQ(without.addButton(), nullptr);
}

TEST(SessionDetailPage, TheStripStandsUnderTheHeaderFromTwoDaySessions) {
  const auto a = threeLaps("a");
  auto b = std::make_shared<SessionRecordingSummary>(*threeLaps("b"));
  b->startedAt = DateTime::utc(2026, 8, 1, 14, 0, 0);
  b->stoppedAt = DateTime::utc(2026, 8, 1, 14, 30, 0);
  for (const bool two : {false, true}) {
    PageFixture f;
    std::vector<std::string> opened;
    auto in = f.inputs(a);
    // b is listed first although it starts at 14:00, after a at 10:05. A step of 1 from a must
    // still open b, the later session.
    in.daySessions = two ? std::vector<SessionRecordingPtr>{b, a} : std::vector<SessionRecordingPtr>{a};
    in.onOpenSibling = [&](const SessionRecordingSummary& s) { opened.push_back(s.id); };
    f.make(in);
    auto* strip = f.find<SessionDayTimeline>("desktop-session-day-strip");
    ASSERT_EQ(strip != nullptr, two);
    if (!strip) continue;
    strip->inputs().onSelectSession(a);  // the session shown: nothing
    strip->step(1);
    // A single entry shows both that the step was reported and that selecting the session already
    // shown was not.
    EXPECT_EQ(opened, std::vector<std::string>{"b"});
  }
}

// The sessions page lends its one kept page to a new host on every switch and deletes the old host later:
// the old host going must not take the page back from the host now showing it.
TEST(SessionDetailPage, AHostDeletedAfterTheNextTookThePageLeavesItShown) {
  PageFixture f;
  f.make(f.inputs(threeLaps("a")));
  // A widget deletes its children when it is destroyed, so the page survives its host only if the
  // host hands it back first. The window is both the keeper and the parent here, so a page handed
  // back ends up directly under it.
  auto* first = new SessionDetailPageHost(f.page, &f.window, &f.window);
  first->show();
  auto* second = new SessionDetailPageHost(f.page, &f.window, &f.window);
  second->show();
  // The deletion is deferred until events are drained, which puts it after the second host took
  // the page, in the order the test is about.
  first->deleteLater();
  testing::drainEvents();
  EXPECT_EQ(f.page->parentWidget(), second);
  EXPECT_TRUE(f.page->isVisible());

  // The host that still holds it gives it back to the keeper, hidden and alive.
  delete second;
  ASSERT_NE(f.page, nullptr);
  EXPECT_EQ(f.page->parentWidget(), &f.window);
  EXPECT_FALSE(f.page->isVisible());
}

TEST(SessionDetailPage, TheSubtitleIsTheLocalesWeekdayDateAndThe24HourTime) {
  PageFixture f;
  f.make(f.inputs(threeLaps("a")));
  // Only the start, 10:05, belongs in the subtitle; the session's stop at 10:35 must not appear.
  auto* subtitle = f.find<DesktopElidedLabel>("desktop-workbench-subtitle");
  ASSERT_NE(subtitle, nullptr);
  // The same 24-hour clock as the breadcrumb, the day's table and the inspectors.
  EXPECT_EQ(subtitle->text(), QStringLiteral("Sat, Aug 1, 2026 10:05"));
}

TEST(SessionDetailPage, NamesArePlainTextAndAScanningImporterMakesAddMediaBusyWithoutTheBandsButton) {
  // Reports a scan for every session, so the page meets an importer that exists but is busy from
  // the start.
  class ScanningImporter final : public DesktopSessionFootageImport {
   public:
    bool isScanningFor(const std::string&) const override { return true; }
  };
  PageFixture f;
  ScanningImporter importer;
  auto session = std::make_shared<SessionRecordingSummary>(*threeLaps("a"));
  // A QLabel left on its automatic format would render this name as bold text. The checks on
  // format and text below prove that the tags are shown as typed.
  session->trackName = "<b>Bay</b> Ring";
  auto in = f.inputs(session);
  in.importer = &importer;
  in.makeSectionController = [](const SessionRecordingSummary&) { return new ResolvedController; };
  std::vector<QString> messages;
  in.showMessage = [&](const QString& text) { messages.push_back(text); };
  // Asks the page to add media as soon as it is made. As a scan is running, the expected result is
  // one message and no more, which the comparison of the whole list checks.
  in.addMediaRequested = true;
  f.make(in);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Looking for footage…")});
  auto* title = f.find<QLabel>("desktop-workbench-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(title->text(), QStringLiteral("<b>Bay</b> Ring"));
  auto* add = f.find<DesktopWorkbenchCommand>("desktop-session-add-media");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->isBusy());
  EXPECT_NE(f.find("desktop-session-video-absent"), nullptr);
  // Here an importer is set, unlike in the other tests of the band, so it is the running scan that
  // keeps the button away.
  EXPECT_EQ(f.find("desktop-session-video-absent-add"), nullptr);
}

}  // namespace
}  // namespace quorvane::desktop
