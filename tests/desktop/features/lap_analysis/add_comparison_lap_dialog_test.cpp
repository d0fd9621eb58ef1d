/*
 * Drives the dialog that picks a comparison lap from the page's side, with in-memory repositories
 * in place of stored data. DialogFixture holds the state, inputs() turns it into callbacks, open()
 * builds the dialog and lets its loads run, and row() finds a button by object name so that a test
 * can click it. A click ends in onAdd, which records the lap's key and then stores the lap, waits
 * or throws as the fixture says. The analysed session, repositories and offers are copied by
 * inputs() and must be set before it; the library, gates and added laps are read when a callback
 * runs.
 */
#include "desktop/features/lap_analysis/add_comparison_lap_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <map>
#include <stdexcept>

#include "core/platform/async/completer.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using lap_analysis::ComparisonLap;

// The start time follows from the number, so lapOf(2, 81'000) runs from 200'000 to 281'000. The
// lap keys the tests expect end in number and start, as in "1-100000", and change if this spacing
// does.
SessionLapSummary lapOf(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed) {
  return {.number = number, .startedAtMs = number * 100'000, .endedAtMs = number * 100'000 + durationMs,
          .durationMs = durationMs, .type = type};
}

// Track and car are the same for every session built here, so the tests vary only id, laps and
// date. The day is a day of May 2026 and orders the sessions in time.
SessionRecordingSummary sessionOn(std::string id, std::vector<SessionLapSummary> laps, int day = 1) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.trackId = "test-circuit";
  session.trackName = "Test Circuit";
  session.carName = "Car <i>";
  session.laps = std::move(laps);
  session.startedAt = DateTime::local(2026, 5, day, 10);
  return session;
}

class FakeShares : public session::DataShareRepository {
 public:
  // Both members are read when a load runs, so a test can fill them after one dialog is open and
  // see the result in the next.
  std::vector<std::string> sharers;
  std::map<std::string, std::vector<SessionRecordingSummary>> sessionsBy;
  QCoro::Task<std::vector<std::string>> loadInboundSharerUids() override {
    std::vector<std::string> copy = sharers;
    co_return copy;
  }
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string uid) override {
    // For a uid without an entry, operator[] creates an empty list, so an unknown friend has no
    // sessions instead of causing an exception.
    std::vector<SessionRecordingSummary> copy = sessionsBy[uid];
    co_return copy;
  }
  std::shared_ptr<session::SessionStreamSource> playbackDataSourceFor(const std::string&) override { return nullptr; }
};

class FakeProfiles : public session::CommunityProfileRepository {
 public:
  QCoro::Task<std::optional<session::CommunityProfile>> loadProfile(std::string uid) override {
    co_return session::CommunityProfile{uid + " name"};
  }
};

// The page's side of the dialog: the library, the added laps and an add that a test can hold or fail.
struct DialogFixture : ::testing::Test {
  testing::ScopedAppLogging logging;
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  // Lap 1 at 80'000 is also the lap handed to the dialog. A library lap must be quicker than that
  // to take the all-time best from this session.
  SessionRecordingSummary analysed = sessionOn("mine", {lapOf(1, 80'000), lapOf(2, 81'000)}, 3);
  std::vector<SessionRecordingSummary> library;
  // While this is set, a library load waits on it and ends as the test completes or fails it.
  // Without it the load returns the library at once.
  std::optional<Completer<std::vector<SessionRecordingSummary>>> libraryGate;
  std::vector<ComparisonLap> addedLaps;
  std::vector<std::string> addCalls;
  // Checked each time an add starts, so a test can let one add run through and hold the next.
  std::optional<Completer<void>> addGate;
  bool addThrows = false;
  bool addRefuses = false;
  // Null unless a test creates them, which is the case of a dialog without a friends' section.
  std::shared_ptr<FakeShares> shares;
  std::shared_ptr<FakeProfiles> profiles;
  OptimalLapOffers offers;

  // An owner uid marks the analysed session as a friend's; without one it counts as the user's
  // own.
  AddComparisonLapDialogInputs inputs(std::optional<std::string> owner = std::nullopt) {
    AddComparisonLapDialogInputs in;
    in.session = analysed;
    in.sessionOwnerUid = owner;
    in.lap = analysed.laps[0];
    // Looks at the live list, so a row turns to its added state once onAdd has stored the lap.
    in.isAdded = [this](const ComparisonLap& lap) {
      for (const auto& a : addedLaps)
        if (a.isSameAs(lap)) return true;
      return false;
    };
    // The key is recorded before the gate and the throw, so addCalls counts attempts while
    // addedLaps holds only the adds that succeeded.
    in.onAdd = [this](ComparisonLap lap, std::shared_ptr<session::SessionStreamSource>) -> QCoro::Task<void> {
      addCalls.push_back(lap.key());
      if (addGate) co_await addGate->future().wait();
      if (addThrows) throw std::runtime_error("window cut failed");
      if (!addRefuses) addedLaps.push_back(lap);
    };
    in.offers = offers;
    in.sources.loadLibrarySessions = [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
      if (libraryGate) co_return co_await libraryGate->future().wait();
      std::vector<SessionRecordingSummary> copy = library;
      co_return copy;
    };
    in.sources.dataShares = shares;
    in.sources.profiles = profiles;
    return in;
  }

  // The window is the dialog's parent and deletes it with the fixture, unless a test deletes it
  // earlier. Draining events lets loads that are not gated finish, so rows can be looked up as
  // soon as this returns.
  AddComparisonLapDialog* open(AddComparisonLapDialogInputs in) {
    auto* dialog = new AddComparisonLapDialog(std::move(in), window.get());
    testing::drainEvents();
    return dialog;
  }

  // Gives null when no such button exists, which the tests use to prove absence. After an action
  // they look the row up again and so do not rely on the old widget surviving a rebuild of the
  // pane.
  static QAbstractButton* row(QWidget* pane, const QString& key) { return pane->findChild<QAbstractButton*>(key); }
  // The texts come grouped by label class and not in screen order, so check them for containment
  // and not by position.
  static QStringList texts(QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<DesktopElidedLabel*>()) out << l->text();
    for (auto* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
  }
};

// The lap of duration 0 and the 60'000 in-lap would both beat 79'000 if they counted. Three laps
// then tie at 79'000, and the first lap of the first candidate wins.
TEST(AllTimeBestLap, FastestTimedLapAcrossCandidatesFirstOfEqualTimes) {
  const auto analysed = sessionOn("mine", {lapOf(1, 80'000), lapOf(2, 0), lapOf(3, 60'000, SessionLapType::inLap)});
  const auto a = sessionOn("a", {lapOf(1, 79'000), lapOf(2, 79'000)});
  const auto b = sessionOn("b", {lapOf(1, 79'000)});
  auto best = allTimeBestLapOf(analysed, true, {a, b});
  ASSERT_TRUE(best);
  EXPECT_EQ(best->session.id, "a");
  EXPECT_EQ(best->lap.number, 1);
  // Only the analysed session's own laps count when it is included.
  best = allTimeBestLapOf(analysed, true, {});
  ASSERT_TRUE(best);
  EXPECT_EQ(best->lap.number, 1);
  EXPECT_FALSE(allTimeBestLapOf(analysed, false, {}));
}

// The library contains the analysed session itself, which must be left out of the list. Its 80'000
// beats the older session's 82'500, so the tile names this session, and it is disabled because
// that lap is already the one under analysis.
TEST_F(DialogFixture, OwnSessionHoldingTheAllTimeBestNamesThisSessionAndIsNeverListed) {
  library = {analysed, sessionOn("older", {lapOf(1, 83'000), lapOf(2, 82'500)}, 1)};
  auto* dialog = open(inputs());
  auto* best = row(dialog->leftPane(), "add-lap-all-time-best");
  ASSERT_NE(best, nullptr);
  EXPECT_FALSE(best->isEnabled());
  EXPECT_TRUE(texts(best).contains("This session · Lap 1"));
  EXPECT_EQ(row(dialog->leftPane(), "add-lap-session-mine"), nullptr);
  ASSERT_NE(row(dialog->leftPane(), "add-lap-session-older"), nullptr);
  // Without community repositories there is no friends' section.
  EXPECT_FALSE(texts(dialog->leftPane()).contains("FRIEND LAPS"));
}

// The friend's 70'000 is quicker than the user's own 83'000, yet the tile must offer the latter,
// because with an owner uid the analysed laps do not compete.
TEST_F(DialogFixture, AFriendsSessionLooksOnlyAtOwnSessionsForTheAllTimeBest) {
  analysed = sessionOn("shared", {lapOf(1, 70'000), lapOf(2, 81'000)}, 3);
  library = {sessionOn("older", {lapOf(1, 83'000)}, 1)};
  auto* dialog = open(inputs("friend-uid"));
  auto* best = row(dialog->leftPane(), "add-lap-all-time-best");
  ASSERT_NE(best, nullptr);
  EXPECT_TRUE(best->isEnabled());
  EXPECT_FALSE(texts(best).join("|").contains("This session"));
  best->click();
  ASSERT_EQ(addCalls.size(), 1u);
  // A key is made of the owner, the session id, the lap number and the lap's start; sessions from
  // the user's library have "own" as owner.
  EXPECT_EQ(addCalls[0], "own/older/1-100000");
}

// With repositories present but nobody sharing, the section stays and says so. The second dialog
// is opened after the fakes are filled and walks from friend to session to lap, then back.
TEST_F(DialogFixture, FriendsSectionWithAndWithoutFriends) {
  shares = std::make_shared<FakeShares>();
  profiles = std::make_shared<FakeProfiles>();
  auto* empty = open(inputs());
  EXPECT_TRUE(texts(empty->leftPane()).contains("No compatible laps shared by friends"));

  shares->sharers = {"ann"};
  shares->sessionsBy["ann"] = {sessionOn("a1", {lapOf(1, 78'000), lapOf(2, 79'000)}, 2)};
  auto* dialog = open(inputs());
  ASSERT_NE(row(dialog->leftPane(), "add-lap-fastest-friend"), nullptr);
  auto* friendTile = row(dialog->leftPane(), "add-lap-friend-ann");
  ASSERT_NE(friendTile, nullptr);
  friendTile->click();
  auto* session = row(dialog->leftPane(), "add-lap-session-ann-a1");
  ASSERT_NE(session, nullptr);
  session->click();
  auto* lap = row(dialog->rightPane(), "add-lap-lap-ann/a1/1-100000");
  ASSERT_NE(lap, nullptr);
  lap->click();
  // The friend's uid takes the place of "own", so equal session ids of two owners cannot clash.
  EXPECT_EQ(addCalls, std::vector<std::string>{"ann/a1/1-100000"});
  ASSERT_NE(row(dialog->rightPane(), "add-lap-lap-ann/a1/1-100000"), nullptr);
  EXPECT_FALSE(row(dialog->rightPane(), "add-lap-lap-ann/a1/1-100000")->isEnabled());  // added
  // Going back also drops the chosen session, so the right pane returns to its prompt instead of
  // showing laps of a session no longer listed.
  row(dialog->leftPane(), "add-lap-friends-back")->click();
  EXPECT_NE(row(dialog->leftPane(), "add-lap-friend-ann"), nullptr);
  EXPECT_TRUE(texts(dialog->rightPane()).contains("Select a session to see its laps"));
}

// An empty list means nothing until the load has ended, so the "No compatible sessions" text may
// appear only after the gate completes.
TEST_F(DialogFixture, WhileALoadRunsAnEmptyOwnListSaysNothingYet) {
  libraryGate.emplace();
  auto* dialog = open(inputs());
  EXPECT_NE(dialog->leftPane()->findChild<QProgressBar*>(), nullptr);
  EXPECT_FALSE(texts(dialog->leftPane()).contains("No compatible sessions"));
  EXPECT_TRUE(texts(row(dialog->leftPane(), "add-lap-all-time-best")).contains("Loading sessions..."));
  libraryGate->complete({});
  testing::drainEvents();
  EXPECT_EQ(dialog->leftPane()->findChild<QProgressBar*>(), nullptr);
  EXPECT_TRUE(texts(dialog->leftPane()).contains("No compatible sessions"));
}

TEST_F(DialogFixture, AFailedLoadOffersARetry) {
  libraryGate.emplace();
  auto* dialog = open(inputs());
  libraryGate->fail(std::make_exception_ptr(std::runtime_error("database gone")));
  testing::drainEvents();
  EXPECT_TRUE(texts(dialog->leftPane()).contains("Could not load reference laps"));
  EXPECT_TRUE(texts(row(dialog->leftPane(), "add-lap-all-time-best")).contains("No compatible all-time lap"));
  // Without this reset the retry would wait on the gate that has already failed and never reach
  // the library set below.
  libraryGate.reset();
  library = {sessionOn("older", {lapOf(1, 83'000)}, 1)};
  auto* retry = dialog->leftPane()->findChild<QPushButton*>("add-lap-retry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  testing::drainEvents();
  EXPECT_NE(row(dialog->leftPane(), "add-lap-session-older"), nullptr);
}

// One click is enough: it starts the calculation, and the lap is added when the result arrives,
// with no second click.
TEST_F(DialogFixture, TodaysOptimalLapIsWorkedOutOnRequestAndAddedWhenItArrives) {
  // The offer captures a copy of this completer, and completing the one here resumes it, since
  // copies share their state.
  Completer<std::optional<ComparisonLap>> today;
  const auto todayLap = ComparisonLap::optimal(lapOf(0, 77'000), analysed, true);
  offers.sessionOptimal = []() -> QCoro::Task<std::optional<ComparisonLap>> { co_return std::nullopt; };
  offers.todayOptimal = [today]() -> QCoro::Task<std::optional<ComparisonLap>> {
    co_return co_await today.future().wait();
  };
  offers.videoOptimalToday = []() -> QCoro::Task<std::optional<ComparisonLap>> { co_return std::nullopt; };
  auto* dialog = open(inputs());
  EXPECT_TRUE(texts(row(dialog->leftPane(), "add-lap-optimal-this-session")).contains("Optimal lap unavailable"));
  auto* todayRow = row(dialog->leftPane(), "add-lap-optimal-today");
  EXPECT_TRUE(texts(todayRow).contains("Best across today"));
  todayRow->click();
  testing::drainEvents();
  EXPECT_TRUE(texts(row(dialog->leftPane(), "add-lap-optimal-today")).contains("Calculating…"));
  EXPECT_EQ(row(dialog->leftPane(), "add-lap-video-optimal-today"), nullptr);  // the day has none
  today.complete(todayLap);
  testing::drainEvents();
  EXPECT_EQ(addCalls, std::vector<std::string>{todayLap.key()});
  EXPECT_TRUE(texts(row(dialog->leftPane(), "add-lap-optimal-today")).contains("Added"));
}

TEST_F(DialogFixture, EqualFastestLapsAreAllMarked) {
  library = {sessionOn("older", {lapOf(1, 79'000), lapOf(2, 79'000), lapOf(3, 80'000)}, 1)};
  auto* dialog = open(inputs());
  row(dialog->leftPane(), "add-lap-session-older")->click();
  // 79'000 occurs twice and 80'000 once, so two labels must be bold. The count covers the whole
  // right pane, so another bold elided label there would break it.
  int bold = 0;
  for (auto* label : dialog->rightPane()->findChildren<DesktopElidedLabel*>()) {
    if (label->font().weight() == QFont::Bold) ++bold;
  }
  EXPECT_EQ(bold, 2);
}

// The first attempt throws inside onAdd. The dialog must catch that, log it once, show the text on
// the row and leave the row enabled for another try.
TEST_F(DialogFixture, AFailingAddIsCaughtMarkedLoggedAndCanBeRetried) {
  library = {sessionOn("older", {lapOf(1, 83'000)}, 1)};
  addThrows = true;
  auto* dialog = open(inputs());
  row(dialog->leftPane(), "add-lap-session-older")->click();
  const QString key = "add-lap-lap-own/older/1-100000";
  row(dialog->rightPane(), key)->click();
  testing::drainEvents();
  EXPECT_TRUE(dialog->hasFailed("own/older/1-100000"));
  EXPECT_TRUE(texts(row(dialog->rightPane(), key)).contains("That lap's telemetry could not be loaded."));
  EXPECT_EQ(logging.recordsOf("desktop.lap_analysis", "A lap could not be added to the comparison.").size(), 1u);
  EXPECT_TRUE(row(dialog->rightPane(), key)->isEnabled());
  // Tapped again: the failed text is gone while it is being added.
  addThrows = false;
  // Holding the second add makes the state between click and result visible: adding, disabled and
  // without the old failure text.
  addGate.emplace();
  row(dialog->rightPane(), key)->click();
  testing::drainEvents();
  EXPECT_TRUE(dialog->isAdding("own/older/1-100000"));
  EXPECT_FALSE(texts(row(dialog->rightPane(), key)).contains("That lap's telemetry could not be loaded."));
  EXPECT_FALSE(row(dialog->rightPane(), key)->isEnabled());
  addGate->complete();
  testing::drainEvents();
  EXPECT_FALSE(dialog->hasFailed("own/older/1-100000"));
  EXPECT_EQ(addCalls.size(), 2u);
}

TEST_F(DialogFixture, AnAddThatEndsAfterTheDialogClosedChangesNothing) {
  library = {sessionOn("older", {lapOf(1, 83'000)}, 1)};
  addGate.emplace();
  auto* dialog = open(inputs());
  row(dialog->leftPane(), "add-lap-session-older")->click();
  row(dialog->rightPane(), "add-lap-lap-own/older/1-100000")->click();
  // The add is suspended on its gate at this point. Completing the gate afterwards lets it store
  // the lap, which is why one added lap is expected although the dialog is gone.
  delete dialog;
  addGate->complete();
  testing::drainEvents();
  EXPECT_EQ(addedLaps.size(), 1u);
}

}  // namespace
}  // namespace quorvane::desktop
