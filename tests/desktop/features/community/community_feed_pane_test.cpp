// The Activity and Shared sections: the feed pane over a scripted feed (sorting, paging, opening), the shared
// pane's layouts, and two members on one cloud, bob opening alice's shared session from his feed and from
// Shared. With QUORVANE_SCREENSHOT_DIR set, pictures of both sections (one language per process, as the
// page's other screenshot test):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='CommunityFeedScreenshot*'

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/features/community/data/shared_session_playback_data_source.h"
#include "core/platform/async/completer.h"
#include "core/platform/compression/gzip_bytes.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/community/feed_columns.h"
#include "desktop/features/community/feed_pane.h"
#include "desktop/features/community/shared_pane.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_page/session_detail_page_state.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community::ActivityEvent;
using community::FeedPaginationDrainResult;
using community::FeedViewModel;
using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::drainEvents;
using quorvane::testing::runLoopUntil;

ActivityEvent feedEvent(const std::string& author, const std::string& session, const std::string& track,
                        std::optional<std::int64_t> best, std::optional<std::int64_t> rate, int minutesAgo = 0) {
  ActivityEvent e;
  e.authorUid = author;
  e.displayName = author;
  e.sessionId = session;
  e.trackId = track;
  e.trackName = track;
  e.bestLapMs = best;
  e.gpsNominalSampleRateHz = rate;
  e.lapCount = 3;
  e.occurredAt = DateTime::fromEpochMilliseconds(1'780'000'000'000 - minutesAgo * 60'000LL, true);
  return e;
}

std::vector<std::string> sessionsOf(const std::vector<ActivityEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.sessionId);
  return ids;
}

// --- the order of the grid's columns: plain values

TEST(FeedColumnsTest, EachColumnSortsByItsRuleWithTiesInLoadOrder) {
  const std::vector<ActivityEvent> events = {
      feedEvent("b", "1", "spa", 120'000, 10), feedEvent("A", "2", "Zolder", std::nullopt, 2),
      feedEvent("a", "3", "assen", 118'000, std::nullopt), feedEvent("c", "4", "Spa", 121'000, 3)};
  const struct {
    FeedSort sort;
    std::vector<std::string> order;
  } cases[] = {
      {{FeedColumn::driver, true}, {"2", "3", "1", "4"}},
      {{FeedColumn::driver, false}, {"4", "1", "2", "3"}},
      {{FeedColumn::track, true}, {"3", "1", "4", "2"}},
      // Without a best lap: last in both directions.
      {{FeedColumn::bestLap, true}, {"3", "1", "4", "2"}},
      {{FeedColumn::bestLap, false}, {"4", "1", "3", "2"}},
      {{FeedColumn::gps, true}, {"1", "2", "4", "3"}},
      {{FeedColumn::gps, false}, {"3", "2", "4", "1"}},
      {{FeedColumn::laps, false}, {"1", "2", "3", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(feedColumnName(c.sort.column)) + (c.sort.ascending ? " up" : " down"));
    EXPECT_EQ(sessionsOf(sortFeedEvents(events, c.sort)), c.order);
  }
}

TEST(FeedColumnsTest, TrackLabelAndTextOrder) {
  auto e = feedEvent("a", "1", "spa", std::nullopt, std::nullopt);
  e.trackName = "";
  EXPECT_EQ(feedTrackLabel(e), QStringLiteral("spa"));
  e.trackName = "Spa-Francorchamps";
  e.layoutName = "GP";
  EXPECT_EQ(feedTrackLabel(e), QStringLiteral("Spa-Francorchamps \u2014 GP"));
  // Lower case first, then UTF-16 code units: "é" (U+00E9) after "z".
  EXPECT_LT(compareFeedText(QStringLiteral("Zolder"), QStringLiteral("\u00e9tape")), 0);
  EXPECT_EQ(compareFeedText(QStringLiteral("SPA"), QStringLiteral("spa")), 0);
}

// --- the feed pane over a scripted feed

// A feed of events in pages of 20 from an offset; a session load per event that the test may hold open.
struct ScriptedFeed {
  std::vector<ActivityEvent> events;
  std::vector<std::string> sharers{"x", "y"};
  std::map<std::string, std::shared_ptr<Completer<std::optional<SessionRecordingSummary>>>> heldSessions;
  std::map<const community::ActivityFeedPageToken*, std::size_t> offsets;
  std::vector<community::ActivityFeedPageTokenPtr> tokens;
  bool emptyPagesClaimMore = false;
  int feedCalls = 0;

  community::FeedSources sources() {
    community::FeedSources s;
    s.acceptedFriendUids = []() -> QCoro::Task<std::vector<std::string>> {
      co_return std::vector<std::string>{"x", "y"};
    };
    s.loadFeed = [this](std::vector<std::string>, std::size_t size,
                        community::ActivityFeedPageTokenPtr token) -> QCoro::Task<community::ActivityFeedPage> {
      ++feedCalls;
      const std::size_t offset = token ? offsets.at(token.get()) : 0;
      community::ActivityFeedPage page;
      if (!(emptyPagesClaimMore && token)) {
        for (std::size_t i = offset; i < std::min(events.size(), offset + size); ++i) page.events.push_back(events[i]);
      }
      const std::size_t end = std::min(events.size(), offset + size);
      page.hasMore = emptyPagesClaimMore || end < events.size();
      auto next = std::make_shared<const community::ActivityFeedPageToken>();
      offsets[next.get()] = end;
      tokens.push_back(next);
      page.nextPageToken = next;
      co_return page;
    };
    s.loadInboundSharerUids = [this]() -> QCoro::Task<std::vector<std::string>> {
      std::vector<std::string> copy = sharers;
      co_return copy;
    };
    s.loadSharedSession = [this](std::string owner,
                                 std::string session) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      auto held = std::make_shared<Completer<std::optional<SessionRecordingSummary>>>();
      heldSessions[session] = held;
      auto found = co_await held->future().wait();
      co_return found;
    };
    return s;
  }
};

class FeedPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktopTheme().applyTo(*qApp);
    setDesktopPrefersReducedMotion(true);
    const char* tracks[] = {"monza", "Assen", "zolder", "spa", "Brno"};
    for (int i = 0; i < 45; ++i) {
      feed.events.push_back(feedEvent(i % 2 ? "x" : "y", "s" + std::to_string(i), tracks[i % 5], 100'000 + i,
                                      i % 3 ? 10 : 2, i));
    }
    model = std::make_unique<FeedViewModel>(feed.sources());
    FeedPane::Inputs in;
    in.viewModel = model.get();
    in.onOpenSession = [this](OpenSharedSession s) { opened.push_back(s.session.id); };
    in.showMessage = [this](const QString& text) { messages.push_back(text); };
    pane = new FeedPane(std::move(in), &window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pane);
    pane->setActive(true);
    window.resize(1000, 420);
    window.show();
    // The pane refreshes an empty feed once it is on screen.
    ASSERT_TRUE(runLoopUntil([&] { return !model->events().empty() && !model->loading(); }));
  }
  void TearDown() override {
    delete pane;
    model.reset();
  }

  ScriptedFeed feed;
  std::unique_ptr<FeedViewModel> model;
  QWidget window;
  FeedPane* pane = nullptr;
  std::vector<std::string> opened;
  std::vector<QString> messages;
};

TEST_F(FeedPaneTest, SortingByTrackLoadsTheWholeFeedOnceThenFlips) {
  ASSERT_TRUE(pane->isWide());
  ASSERT_TRUE(model->hasMore());
  await(pane->clickHeader(FeedColumn::track));
  EXPECT_FALSE(pane->sortLoading());
  EXPECT_FALSE(model->hasMore());
  EXPECT_EQ(model->events().size(), 45u);
  const auto ascending = pane->shownIds();
  ASSERT_EQ(ascending.size(), 45u);
  const int calls = feed.feedCalls;
  await(pane->clickHeader(FeedColumn::track));
  EXPECT_EQ(feed.feedCalls, calls);
  const auto descending = pane->shownIds();
  EXPECT_EQ(pane->sort(), (FeedSort{FeedColumn::track, false}));
  // Zolder first, Assen last.
  const auto byId = [&](const std::string& id) {
    for (const auto& e : model->events())
      if (e.id() == id) return e.trackId;
    return std::string();
  };
  EXPECT_EQ(byId(ascending.front()), "Assen");
  EXPECT_EQ(byId(ascending.back()), "zolder");
  EXPECT_EQ(byId(descending.front()), "zolder");
  EXPECT_EQ(byId(descending.back()), "Assen");
}

TEST_F(FeedPaneTest, ADrainThatCannotAdvanceLeavesTheSortAndSaysSo) {
  feed.emptyPagesClaimMore = true;
  await(pane->clickHeader(FeedColumn::driver));
  EXPECT_EQ(pane->sort(), kNewestFirst);
  EXPECT_TRUE(model->paginationStalled());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Couldn't load the activity feed"));
  // No end-of-list indicator and no paging until a refresh.
  auto* more = window.findChild<QWidget*>(QStringLiteral("community-feed-more"));
  EXPECT_FALSE(more->isVisible());
}

TEST_F(FeedPaneTest, OnlyTheLastOpenCounts) {
  const auto events = model->events();
  auto first = pane->openEvent(events[0]);
  auto second = pane->openEvent(events[1]);
  SessionRecordingSummary a, b;
  a.id = events[0].sessionId;
  b.id = events[1].sessionId;
  feed.heldSessions.at(b.id)->complete(b);
  feed.heldSessions.at(a.id)->complete(a);
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(opened, std::vector<std::string>{b.id});

  // Leaving the section before the session arrives opens nothing.
  auto third = pane->openEvent(events[2]);
  pane->setActive(false);
  SessionRecordingSummary c;
  c.id = events[2].sessionId;
  feed.heldSessions.at(c.id)->complete(c);
  await(std::move(third));
  EXPECT_EQ(opened.size(), 1u);
  pane->setActive(true);

  // A session that is gone says so.
  auto fourth = pane->openEvent(events[3]);
  feed.heldSessions.at(events[3].sessionId)->complete(std::nullopt);
  await(std::move(fourth));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("This session isn't available right now"));
}

TEST_F(FeedPaneTest, TheGridNeedsItsWidthAndScrollingLoadsMore) {
  window.resize(747, 420);
  drainEvents();
  EXPECT_FALSE(pane->isWide());
  EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("community-feed-header"))->isVisible());
  window.resize(748, 420);
  drainEvents();
  EXPECT_TRUE(pane->isWide());
  EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("community-feed-header-track"))->isVisible());
  auto* list = window.findChild<QScrollArea*>(QStringLiteral("community-feed-list"));
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  ASSERT_TRUE(runLoopUntil([&] { return model->events().size() > 20u && !model->loadingMore(); }));
}

// The list is in the compact density in both layouts, also for rows made again when the layout changes; the
// grid's header above it and the messages in its place are not.
TEST_F(FeedPaneTest, TheListIsDenseAndWhatSurroundsItIsNot) {
  for (const int width : {1000, 600, 1000}) {
    SCOPED_TRACE(width);
    window.resize(width, 420);
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(pane->isWide(), width >= 748);
    int rows = 0;
    for (auto* row : window.findChildren<QWidget*>()) {
      if (!row->objectName().startsWith(QStringLiteral("community-feed-row-")) || !row->isVisible()) continue;
      ++rows;
      EXPECT_TRUE(DenseRegion::isDense(row)) << row->objectName().toStdString();
    }
    EXPECT_EQ(rows, static_cast<int>(model->events().size()));
    EXPECT_TRUE(DenseRegion::isDense(window.findChild<QWidget*>(QStringLiteral("community-feed-more"))));
    for (const char* outside : {"community-feed-header", "community-feed-header-track", "community-feed-error",
                                "community-feed-empty", "community-feed-sort-loading"}) {
      EXPECT_FALSE(DenseRegion::isDense(window.findChild<QWidget*>(QString::fromLatin1(outside)))) << outside;
    }
  }
}

// Names and tracks are member text: shown as written, never as markup; a changed event is drawn again.
TEST_F(FeedPaneTest, MemberTextStaysPlain) {
  feed.events[0].displayName = "<b>Bold</b>";
  feed.events[0].trackName = "<i>Spa</i>";
  await(model->refresh());
  drainEvents();
  const auto labels = window.findChildren<QLabel*>();
  int seen = 0;
  for (auto* label : labels) {
    if (label->text() != QStringLiteral("<b>Bold</b>") && label->text() != QStringLiteral("<i>Spa</i>")) continue;
    ++seen;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(seen, 2);
}

// A row's avatar asks for its author's photo, to draw over the letter, in both layouts; an author without one
// keeps the letter. The address is one the photo loader refuses (loopback), so nothing is fetched.
TEST_F(FeedPaneTest, RowsShowTheAuthorsPhoto) {
  feed.events[0].photoUrl = "https://127.0.0.1/x.png";
  feed.events[1].photoUrl = "";
  await(model->refresh());
  const auto avatarOf = [&](const ActivityEvent& event) -> CommunityAvatar* {
    auto* row = window.findChild<QWidget*>(QStringLiteral("community-feed-row-") + QString::fromStdString(event.id()));
    return row == nullptr ? nullptr : row->findChild<CommunityAvatar*>();
  };
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide);
    window.resize(wide ? 1000 : 700, 420);
    drainEvents();
    // The rows drawn before are gone, not only on their way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(pane->isWide(), wide);
    auto* withPhoto = avatarOf(feed.events[0]);
    ASSERT_NE(withPhoto, nullptr);
    EXPECT_EQ(withPhoto->photoUrl(), QStringLiteral("https://127.0.0.1/x.png"));
    auto* withoutPhoto = avatarOf(feed.events[1]);
    ASSERT_NE(withoutPhoto, nullptr);
    EXPECT_TRUE(withoutPhoto->photoUrl().isEmpty());
    EXPECT_FALSE(withoutPhoto->showsPhoto());
    EXPECT_EQ(withoutPhoto->initial(), QStringLiteral("X"));
  }
}

// --- the shared pane's layouts

class FakeShares final : public session::DataShareRepository {
 public:
  QCoro::Task<std::vector<std::string>> loadInboundSharerUids() override { co_return std::vector<std::string>{"ann"}; }
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string) override {
    SessionRecordingSummary s;
    s.id = "one";
    s.trackName = "Spa";
    co_return std::vector<SessionRecordingSummary>{s};
  }
  std::shared_ptr<session::SessionStreamSource> playbackDataSourceFor(const std::string&) override { return nullptr; }
};

TEST(SharedPaneTest, ColumnsFollowTheWidth) {
  desktopTheme().applyTo(*qApp);
  community::SharedViewModel model(std::make_shared<FakeShares>(),
                                   [](std::string) -> QCoro::Task<std::optional<community::CommunityProfile>> {
                                     co_return std::nullopt;
                                   });
  await(model.load());
  ASSERT_EQ(model.friends().size(), 1u);
  EXPECT_EQ(model.friends()[0].shownName(), "ann");
  QWidget window;
  auto* pane = new SharedPane({&model, {}, {}, {}}, &window);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(pane);
  window.show();
  pane->openFriend(model.friends()[0]);
  ASSERT_TRUE(runLoopUntil([&] { return pane->sessions().has_value(); }));
  pane->openSession(pane->sessions()->front());
  const struct {
    int width;
    SharedPane::Layout layout;
  } cases[] = {{759, SharedPane::Layout::oneColumn}, {760, SharedPane::Layout::twoColumns},
               {919, SharedPane::Layout::twoColumns}, {920, SharedPane::Layout::threeColumns}};
  for (const auto& c : cases) {
    window.resize(c.width, 500);
    drainEvents();
    EXPECT_EQ(pane->currentLayout(), c.layout) << c.width;
  }
  SessionLapSummary lap;
  lap.number = 1;
  pane->openLap(lap);
  EXPECT_EQ(pane->currentLayout(), SharedPane::Layout::lap);
  EXPECT_EQ(pane->place(), "people.shared.lapAnalysis");
  pane->openLap(std::nullopt);
  EXPECT_EQ(pane->currentLayout(), SharedPane::Layout::threeColumns);
}

// --- two members on one cloud

constexpr std::string_view kGpsCsv =
    "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,accelZ\n"
    "0,1710331200000000,52.1,4.3,1,90,10,1,0,0,0\n"
    "40,1710331200040000,52.1001,4.3001,1,91,10,1,0,0,0\n"
    "80,1710331200080000,52.1002,4.3002,1,92,10,1,0,0,0\n";

class CommunitySharedFlowTest : public community::testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    desktopTheme().applyTo(*qApp);
    setDesktopPrefersReducedMotion(true);
    alice.runBackendFunctions();
    await(alice.profiles->saveProfile("Alice Martin", "alice_fast", true, true));
    await(bob.profiles->saveProfile("Bob Okafor", "bob_racer", true, true));
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
    await(alice.shares->setSharing(true, "bob"));
    settleBackend();
  }

  SessionRecordingSummary saveAlicesSession(const std::string& id) {
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    session::SessionTelemetryUpload prepared;
    prepared.stream.streamId = "gps";
    prepared.stream.deviceType = "gps";
    prepared.stream.format = "csv";
    prepared.fileSizeBytes = static_cast<std::int64_t>(kGpsCsv.size());
    prepared.checksumSha256 = QCryptographicHash::hash(QByteArray(kGpsCsv.data(), kGpsCsv.size()),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .toStdString();
    prepared.bytes = gzipBytes(kGpsCsv);
    SessionRecordingSummary session;
    session.id = id;
    session.trackId = "zandvoort";
    session.trackName = "Zandvoort";
    session.carName = "GT86";
    session.startedAt = DateTime::utc(2026, 7, 3, 9);
    session.stoppedAt = DateTime::utc(2026, 7, 3, 10);
    SessionLapSummary lap;
    lap.number = 1;
    lap.startedAtMs = 0;
    lap.endedAtMs = 80;
    lap.durationMs = 80;
    session.laps.push_back(lap);
    session.telemetryStreams.push_back(await(alice.sessions->saveTelemetryStream(id, prepared, savedAt, "alice")));
    auto saved = await(alice.sessions->saveSession(true, session, savedAt, "alice", {})).session;
    settleBackend();
    return saved;
  }

  // The shared view shows alice's route, read through a source over alice's shares, and her lap.
  static void expectAlicesSession(SharedSessionView* view) {
    ASSERT_NE(view, nullptr);
    auto source = std::dynamic_pointer_cast<community::SharedSessionPlaybackDataSource>(view->source());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ownerUid(), "alice");
    ASSERT_TRUE(runLoopUntil([&] { return view->route()->value() && view->route()->value()->size() == 3; }));
    EXPECT_NE(view->sessionPage(), nullptr);
  }
};

TEST_F(CommunitySharedFlowTest, BobOpensAlicesSessionFromTheFeedAndFromShared) {
  const auto session = saveAlicesSession("late");
  PageWindow w(servicesOf(bob), {1300, 800});
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));

  w.page->selectSection(CommunitySection::activity);
  auto* feedModel = w.page->feedViewModel();
  ASSERT_NE(feedModel, nullptr);
  ASSERT_TRUE(runLoopUntil([&] {
    return feedModel->events().size() == 1 && feedModel->canOpenSession(feedModel->events()[0]);
  }));
  QWidget* row = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    row = w.find<QWidget>(QStringLiteral("community-feed-row-alice__late"));
    return row != nullptr && row->isVisible();
  }));
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return w.page->openFeedSession().has_value(); }));
  EXPECT_EQ(w.page->openFeedSession()->ownerName, "Alice Martin");
  auto* feedPane = w.find<FeedPane>(QStringLiteral("community-feed-pane"));
  expectAlicesSession(feedPane->sessionView());
  EXPECT_EQ(w.places.back(), "activity.session");

  w.page->selectFeedLap(session.laps.front());
  ASSERT_NE(feedPane->sessionView()->lapPage(), nullptr);
  EXPECT_EQ(w.places.back(), "activity.lapAnalysis");
  // Back: the lap, then the session, then the root.
  w.page->goBack();
  EXPECT_FALSE(w.page->openFeedSession()->lap.has_value());
  w.page->goBack();
  EXPECT_FALSE(w.page->openFeedSession().has_value());
  w.page->goBack();
  EXPECT_EQ(w.page->currentSection(), CommunitySection::leaderboards);

  w.page->selectSection(CommunitySection::people);
  auto* people = qobject_cast<PeoplePane*>(w.page->sectionWidget(CommunitySection::people));
  people->showSurface(PeoplePane::Surface::shared);
  QPushButton* friendRow = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    friendRow = w.find<QPushButton>(QStringLiteral("shared-friend-alice"));
    return friendRow != nullptr && friendRow->isVisible();
  }));
  friendRow->click();
  QPushButton* sessionRow = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    sessionRow = w.find<QPushButton>(QStringLiteral("shared-session-late"));
    return sessionRow != nullptr && sessionRow->isVisible();
  }));
  sessionRow->click();
  expectAlicesSession(people->sharedPane()->sessionView());
  people->sharedPane()->openLap(session.laps.front());
  EXPECT_NE(people->sharedPane()->sessionView()->lapPage(), nullptr);
  EXPECT_EQ(w.places.back(), "people.shared.lapAnalysis");
}

// Another of alice's sessions in the open view: until its route is read the route is not known (the map
// says it is loading, not that the session has no GPS route), then it is hers.
TEST_F(CommunitySharedFlowTest, AnotherSessionInTheOpenViewIsLoadingUntilItsRouteIsRead) {
  saveAlicesSession("late");
  const auto second = saveAlicesSession("second");
  PageWindow w(servicesOf(bob), {1300, 800});
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  w.page->selectSection(CommunitySection::activity);
  auto* feedModel = w.page->feedViewModel();
  ASSERT_NE(feedModel, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return !feedModel->events().empty(); }));
  QWidget* row = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    row = w.find<QWidget>(QStringLiteral("community-feed-row-alice__late"));
    return row != nullptr && row->isVisible();
  }));
  QTest::mouseClick(row, Qt::LeftButton);
  auto* feedPane = w.find<FeedPane>(QStringLiteral("community-feed-pane"));
  ASSERT_NE(feedPane, nullptr);
  expectAlicesSession(feedPane->sessionView());

  auto* view = feedPane->sessionView();
  view->showSession(second, std::nullopt);
  EXPECT_FALSE(view->route()->settled());
  EXPECT_EQ(view->route()->value(), nullptr);
  expectAlicesSession(view);
}

// --- pictures

class CommunityFeedScreenshot : public community_testing::CommunityScreenshotTest {
 protected:
  void SetUp() override {
    CommunityScreenshotTest::SetUp();
    if (IsSkipped()) return;
    await(carol.profiles->saveProfile("Carol Ng", "carol", true, true));
    for (auto* other : {&alice, &carol}) {
      await(other->friends->sendRequest("bob"));
      await(bob.friends->sendRequest(other->uid));
    }
    await(alice.shares->setSharing(true, "bob"));
    await(carol.shares->setSharing(true, "bob"));
    const char* tracks[] = {"Zandvoort", "Spa-Francorchamps", "Assen", "Brands Hatch"};
    const std::int64_t now = Clock::current().nowMs() * 1000;
    for (int i = 0; i < 45; ++i) {
      const std::string author = i % 3 ? "alice" : "carol";
      cloud::CloudMap data{{"authorUid", author},
                           {"displayName", author == "alice" ? "Alice Martin" : "Carol Ng"},
                           {"handle", author == "alice" ? "alice_fast" : ""},
                           {"sessionId", "s" + std::to_string(i)},
                           {"trackId", "t"},
                           {"trackName", tracks[i % 4]},
                           {"layoutName", i % 2 ? "GP" : ""},
                           {"carName", i % 2 ? "GT86" : "Clio Cup"},
                           {"lapCount", static_cast<std::int64_t>(4 + i % 9)},
                           {"gpsNominalSampleRateHz", static_cast<std::int64_t>(i % 4 ? 10 : 1)},
                           {"occurredAt", cloud::CloudTimestamp{now - static_cast<std::int64_t>(i) * 5'400'000'000}}};
      if (i % 5) data.set("bestLapMs", static_cast<std::int64_t>(92'000 + i * 311));
      cloudOperator.write("activityEvents/" + author + "__s" + std::to_string(i), data);
    }
    for (const char* track : {"Zandvoort", "Spa-Francorchamps"}) {
      SessionRecordingSummary session;
      session.id = std::string("shared-") + track;
      session.trackId = "t";
      session.trackName = track;
      session.carName = "GT86";
      session.startedAt = DateTime::utc(2026, 7, track[0] == 'Z' ? 3 : 2, 9);
      session.stoppedAt = session.startedAt;
      SessionLapSummary lap;
      lap.number = 1;
      lap.durationMs = 93'412;
      lap.isBest = true;
      session.laps.push_back(lap);
      await(alice.sessions->saveSession(true, session, DateTime::utc(2026, 8, 2, 9), "alice", {}));
    }
  }
};

TEST_F(CommunityFeedScreenshot, FeedAndShared) {
  for (const int width : {700, 1300}) {
    PageWindow w(servicesOf(bob), {width, 760}, texts);
    ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
    w.page->selectSection(CommunitySection::activity);
    ASSERT_TRUE(runLoopUntil([&] {
      return w.page->feedViewModel() && w.page->feedViewModel()->events().size() >= 20 &&
             !w.page->feedViewModel()->sharerUids().empty();
    }));
    save(w.window, width < 1000 ? QStringLiteral("feed-list") : QStringLiteral("feed-grid"));
    if (width > 1000) {
      auto* pane = w.find<FeedPane>(QStringLiteral("community-feed-pane"));
      auto sorting = pane->clickHeader(FeedColumn::bestLap);
      QPixmap draining = w.window.grab();
      draining.save(QDir(folder).filePath(QStringLiteral("community-feed-sorting-%1.png").arg(language)));
      await(std::move(sorting));
      save(w.window, QStringLiteral("feed-sorted"));
    }
  }
  for (const auto& [width, name] : std::vector<std::pair<int, QString>>{
           {900, QStringLiteral("shared-1")}, {1100, QStringLiteral("shared-2")}, {1300, QStringLiteral("shared-3")}}) {
    PageWindow w(servicesOf(bob), {width, 700}, texts);
    ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
    w.page->selectSection(CommunitySection::people);
    auto* people = qobject_cast<PeoplePane*>(w.page->sectionWidget(CommunitySection::people));
    people->showSurface(PeoplePane::Surface::shared);
    QPushButton* friendRow = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (friendRow = w.find<QPushButton>(QStringLiteral("shared-friend-alice"))); }));
    friendRow->click();
    runLoopUntil([&] { return people->sharedPane()->sessions().has_value(); });
    if (width > 1000) {
      auto* sessionRow = w.find<QPushButton>(QStringLiteral("shared-session-shared-Zandvoort"));
      ASSERT_NE(sessionRow, nullptr);
      sessionRow->click();
    }
    save(w.window, name);
  }
}

}  // namespace
}  // namespace quorvane::desktop
