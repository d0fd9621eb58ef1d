/*
 * Exercises the state behind the sessions page without building a widget: which level is open,
 * which day, session or lap is selected, and what the tables list. A library is handed over first
 * and the open items are then reconciled with it; user actions such as opening, filtering, sorting
 * and key presses change the state, and place, trail and inspected item are read back. The
 * navigator tested near the end keeps a session id requested from elsewhere until a page is
 * attached to take it. Days and sessions are found by key or id, so a selection can outlive a
 * reload.
 */
#include "desktop/features/session_library/sessions_page_state.h"

#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "l10n/app_localizations_lookup.h"

#include <gtest/gtest.h>

#include "tests/desktop/features/session_library/library_table_sessions.h"
#include "tests/support/fake_track_layout_catalog.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

// Two days at the Ring (the 2nd with two sessions) and one at the Bay.
const std::vector<TableSession> kLibrary{
    {.id = "ring-a", .day = 2, .hour = 9, .timedLapsMs = {90'000, 91'000}},
    {.id = "ring-b", .day = 2, .hour = 14, .timedLapsMs = {92'000}},
    {.id = "ring-old", .day = 1, .timedLapsMs = {95'000}},
    {.id = "bay", .track = "bay", .trackName = "Bay", .day = 3, .timedLapsMs = {70'000}, .carId = "b"},
};

struct Page {
  Page() : state(std::make_shared<testing::FakeTrackLayoutCatalog>()) {}
  // Reconciling after the new list is in place is what closes levels whose item has disappeared,
  // so the reload tests depend on this order.
  void load(const std::vector<TableSession>& sessions = kLibrary) {
    state.setLibrary(testing::tableLibrary(sessions), false, false);
    state.reconcile();
  }
  // Searches only the rows now visible, so a key needed later must be fetched before a filter
  // hides its row. Sessions of one day share a key: ring-a and ring-b give the same one. An
  // unknown id gives an empty string.
  std::string dayKeyOf(const std::string& sessionId) {
    for (const auto& row : state.rows()) {
      for (const auto& s : row.group.sessions) {
        if (s->id == sessionId) return row.key();
      }
    }
    return {};
  }
  SessionsPageState state;
};

TEST(SessionsPageState, OpeningByIdWaitsForALoadedNonEmptyLibrary) {
  Page page;
  page.state.setLibrary(nullptr, true, false);
  EXPECT_EQ(page.state.openSessionById("ring-b"), SessionsPageState::OpenById::pending);
  page.state.setLibrary(nullptr, false, false);  // loaded, but empty
  // An empty library does not prove the id wrong, as sessions may still arrive, so the request is
  // kept just as it is during loading.
  EXPECT_EQ(page.state.openSessionById("ring-b"), SessionsPageState::OpenById::pending);
  EXPECT_EQ(page.state.pendingSessionId(), "ring-b");

  page.load();
  EXPECT_EQ(page.state.openSessionById(*page.state.pendingSessionId()), SessionsPageState::OpenById::opened);
  EXPECT_FALSE(page.state.pendingSessionId());
  EXPECT_EQ(page.state.level(), SessionsPageLevel::session);
  EXPECT_EQ(page.state.openSession()->id, "ring-b");
  // Opening by id also selects the session's day, so going back one level leads to the right
  // place.
  EXPECT_EQ(page.state.selectedDayKey(), page.dayKeyOf("ring-b"));
}

TEST(SessionsPageState, AnUnknownIdIsDroppedAndTheLevelStays) {
  Page page;
  page.load();
  ASSERT_TRUE(page.state.openDayByKey(page.dayKeyOf("bay")));
  // With sessions loaded, a missing id is final: nothing stays pending and the open day is left
  // alone.
  EXPECT_EQ(page.state.openSessionById("gone"), SessionsPageState::OpenById::notInLibrary);
  EXPECT_FALSE(page.state.pendingSessionId());
  EXPECT_EQ(page.state.level(), SessionsPageLevel::day);
}

TEST(SessionsPageState, PlacesFollowLevelsViewsAndTheSessionMode) {
  Page page;
  page.load();
  EXPECT_EQ(page.state.place(), "library.trackDays");
  // The chosen view belongs to the library level and survives the trip through a session and its
  // day, which the last check of this test relies on.
  page.state.setLibraryView(SessionLibraryView::fastestLaps);
  EXPECT_EQ(page.state.place(), "library.fastestLaps");

  // A fastest lap opens its session; back at the library the fastest laps are still shown.
  ASSERT_EQ(page.state.openSessionById("ring-old"), SessionsPageState::OpenById::opened);
  EXPECT_EQ(page.state.place(), "session");
  page.state.setSessionMode("sync");
  EXPECT_EQ(page.state.place(), "session.sync");
  page.state.returnToDay();
  EXPECT_EQ(page.state.place(), "day");
  ASSERT_TRUE(page.state.openSessionOfDay("ring-old"));
  EXPECT_EQ(page.state.place(), "session");  // the mode was forgotten outside the session level
  page.state.returnToLibrary();
  EXPECT_EQ(page.state.place(), "library.fastestLaps");
}

TEST(SessionsPageState, ALapOpensOnlyWithLapAnalysis) {
  Page page;
  auto withLaps = kLibrary;
  page.load(withLaps);
  ASSERT_EQ(page.state.openSessionById("ring-a"), SessionsPageState::OpenById::opened);
  const auto lapKey = sessionLapKey(page.state.openSession()->laps[1]);
  // The lap is accepted and remembered although the level does not change yet. Turning lap
  // analysis on afterwards is enough to show it, without a second call.
  ASSERT_TRUE(page.state.openLapByKey(lapKey));
  EXPECT_EQ(page.state.level(), SessionsPageLevel::session);
  EXPECT_EQ(page.state.place(), "session");
  page.state.setHasLapAnalysis(true);
  EXPECT_EQ(page.state.level(), SessionsPageLevel::lap);
  EXPECT_EQ(page.state.place(), "lapAnalysis");
  // A key that matches no lap of the open session is refused.
  EXPECT_FALSE(page.state.openLapByKey("9-0"));
}

TEST(SessionsPageState, ReloadsCloseOneLevelPerVanishedItem) {
  Page page;
  // Without lap analysis the lap level would not be reached, and the first step down could not be
  // seen.
  page.state.setHasLapAnalysis(true);
  page.load();
  ASSERT_EQ(page.state.openSessionById("ring-a"), SessionsPageState::OpenById::opened);
  ASSERT_TRUE(page.state.openLapByKey(sessionLapKey(page.state.openSession()->laps[1])));

  // The lap goes: back to its session.
  auto library = kLibrary;
  // Only the second lap, the open one, is removed; ring-a itself stays in the library.
  library[0].timedLapsMs = {90'000};
  page.load(library);
  EXPECT_EQ(page.state.level(), SessionsPageLevel::session);

  // The session goes: back to its day, now inspecting the day's newest session.
  library.erase(library.begin());
  page.load(library);
  EXPECT_EQ(page.state.level(), SessionsPageLevel::day);
  EXPECT_EQ(page.state.inspectedSessionId(), "ring-b");

  // The day goes: back to the library.
  library.erase(library.begin());
  page.load(library);
  EXPECT_EQ(page.state.level(), SessionsPageLevel::library);
  EXPECT_FALSE(page.state.inspectedSessionId());
}

TEST(SessionsPageState, DaysOpenOnTheirNewestSessionAndTheTrailFollows) {
  Page page;
  page.load();
  const auto ring = page.dayKeyOf("ring-a");
  ASSERT_TRUE(page.state.openDayByKey(ring));
  // ring-b started at 14 hours and ring-a at 9, so the later one is inspected first.
  EXPECT_EQ(page.state.inspectedSessionId(), "ring-b");
  ASSERT_TRUE(page.state.openSessionOfDay("ring-a"));
  page.state.returnToDay();
  EXPECT_EQ(page.state.inspectedSessionId(), "ring-a");  // back to the day keeps the session just left
  page.state.returnToLibrary();
  EXPECT_EQ(page.state.selectedDayKey(), ring);
  ASSERT_TRUE(page.state.openDayByKey(ring));
  EXPECT_EQ(page.state.inspectedSessionId(), "ring-b");  // reopening starts from the newest again

  ASSERT_TRUE(page.state.openSessionOfDay("ring-a"));
  auto trail = page.state.trail("Sessions", "en", {});
  ASSERT_EQ(trail.size(), 3u);
  EXPECT_EQ(trail[0].label, "Sessions");
  EXPECT_EQ(trail[0].returnsTo, SessionsPageLevel::library);
  EXPECT_EQ(trail[1].label, "Ring · Jun 2, 2026");
  EXPECT_EQ(trail[1].returnsTo, SessionsPageLevel::day);
  EXPECT_EQ(trail[2].label, "09:05");
  // The last part of the trail is the current place, so it has no level to return to.
  EXPECT_FALSE(trail[2].returnsTo);
  ASSERT_TRUE(page.state.openSessionOfDay("ring-b"));  // a sibling: same day, another time
  // The sibling replaces the open session directly, with no return to the day in between.
  EXPECT_EQ(page.state.trail("Sessions", "en", {})[2].label, "14:05");
}

TEST(SessionsPageState, FilterKeepsTheSelectionForWhenItsRowReturns) {
  Page page;
  page.load();
  page.state.selectFirstRowIfNone();
  EXPECT_EQ(page.state.selectedDayKey(), page.dayKeyOf("bay"));  // newest day first
  // The key is taken while the row is visible, since the lookup would find nothing under the "bay"
  // filter.
  const auto ring = page.dayKeyOf("ring-old");
  page.state.selectDay(ring);

  // Text made only of spaces counts as no filter, so the three days remain.
  page.state.setFilterText("   ");
  EXPECT_EQ(page.state.rows().size(), 3u);
  page.state.setFilterText("bay");
  // While the selected day is filtered out, inspection falls back to a visible row. The stored
  // selection is not overwritten, so clearing the filter brings it back.
  EXPECT_EQ(page.state.inspectedRow()->key(), page.dayKeyOf("bay"));
  EXPECT_EQ(page.state.selectedDayKey(), ring);
  page.state.setFilterText("");
  EXPECT_EQ(page.state.inspectedRow()->key(), ring);

  page.state.setFilterText("nowhere");
  EXPECT_TRUE(page.state.rows().empty());
  // With no rows left there is nothing to fall back to, and callers get a null pointer.
  EXPECT_EQ(page.state.inspectedRow(), nullptr);
  EXPECT_EQ(page.state.inspectedRecord(), nullptr);
}

TEST(SessionsPageState, AllTimeBestMarksAnEqualTimeAndCachesFollowTheirInputs) {
  Page page;
  page.load({{.id = "a", .day = 1, .timedLapsMs = {90'000}}, {.id = "b", .day = 2, .timedLapsMs = {90'000}},
             {.id = "c", .day = 3, .timedLapsMs = {90'001}}, {.id = "d", .day = 4}});
  const auto* rows = &page.state.rows();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ(page.state.rows()[0].group.sessions[0]->id, "d");
  std::vector<bool> marks;
  for (const auto& row : *rows) marks.push_back(row.dayOwnsAllTimeBestLap);
  // Newest first the rows are d, c, b, a. d has no lap and c misses the best by 1 ms, while b and
  // a share 90,000 ms and are both marked.
  EXPECT_EQ(marks, (std::vector<bool>{false, false, true, true}));

  EXPECT_EQ(&page.state.rows()[0], &(*rows)[0]);  // nothing changed: the same rows
  // A first press on the track column sorts ascending and a second press reverses it. The date
  // column starts the other way round.
  page.state.pressDayHeader(SessionTableColumn::track);
  EXPECT_TRUE(page.state.tableSort().ascending);
  page.state.pressDayHeader(SessionTableColumn::track);
  EXPECT_FALSE(page.state.tableSort().ascending);
  page.state.pressDayHeader(SessionTableColumn::date);
  EXPECT_FALSE(page.state.tableSort().ascending);  // a first press on the date: newest first
}

TEST(SessionsPageState, KeysMoveOverRecordsAndRevealTheirGroupHeading) {
  Page page;
  page.load();
  page.state.setLibraryView(SessionLibraryView::fastestLaps);
  // Grouped by track: [Bay heading, bay record, Ring heading, ring record].
  ASSERT_EQ(page.state.recordEntries().size(), 4u);
  std::vector<int> reveal;
  // Nothing was selected, so movement starts from the first record, entry 1. The next record is
  // entry 3, because headings are skipped; its heading, entry 2, is reported too so that both can
  // be scrolled into view.
  EXPECT_TRUE(page.state.handleLibraryKey(DesktopKeyPhase::press, DesktopTableKey::arrowDown, {}, {}, &reveal));
  EXPECT_EQ(reveal, (std::vector<int>{2, 3}));
  // The Ring record comes from ring-a, whose 90,000 ms beats 92,000 and 95,000 for the same car.
  EXPECT_EQ(page.state.inspectedRecord()->session->id, "ring-a");
  // The key still counts as handled at the end of the list, although the selection does not move.
  EXPECT_TRUE(page.state.handleLibraryKey(DesktopKeyPhase::press, DesktopTableKey::arrowDown, {}, {}, &reveal));
  EXPECT_EQ(page.state.inspectedRecord()->session->id, "ring-a");  // the last record stays

  page.state.setRecordsGrouping(SessionTrackRecordGrouping::none);
  EXPECT_EQ(page.state.inspectedRecord()->session->id, "ring-a");  // regrouping keeps the record
  std::string opened;
  EXPECT_TRUE(page.state.handleLibraryKey(DesktopKeyPhase::press, DesktopTableKey::enter, {},
                                          [&](const SessionTrackRecord& r) { opened = r.session->id; }));
  EXPECT_EQ(opened, "ring-a");

  page.state.setLibraryView(SessionLibraryView::trackDays);
  page.state.setFilterText("zzz");
  // With no rows to move over, the key is reported as not handled.
  EXPECT_FALSE(page.state.handleLibraryKey(DesktopKeyPhase::press, DesktopTableKey::arrowDown, {}, {}, &reveal));
}

TEST(DesktopSessionsNavigator, KeepsTheLatestIdUntilAPageAttachesAndForgetsADetachedPage) {
  DesktopSessionsNavigator navigator;
  std::vector<std::string> opened;
  navigator.openSession("a");
  // There is a single waiting place, so the second request replaces the first. Attaching delivers
  // it at once and clears it.
  navigator.openSession("b");
  // Only the addresses matter here: they tell one page from another when detaching.
  int page = 0, other = 0;
  navigator.attach(&page, [&](const std::string& id) { opened.push_back(id); });
  EXPECT_EQ(opened, std::vector<std::string>{"b"});
  EXPECT_FALSE(navigator.pendingId());
  navigator.detach(&other);  // not the attached page: nothing changes
  navigator.openSession("c");
  navigator.detach(&page);
  // No page is attached by now, so the id waits again instead of reaching the old callback.
  navigator.openSession("d");
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(navigator.pendingId(), "d");
}

TEST(DesktopSessionsNavigator, LapTrailLabelNamesTimedLapsByNumberAndOthersByType) {
  const auto en = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  EXPECT_EQ(sessionLapTrailLabel(*en, {.number = 3, .type = SessionLapType::timed}), "Lap 3");
  // An out lap takes its label from its type, so its number 0 must not appear as a lap number.
  EXPECT_NE(sessionLapTrailLabel(*en, {.number = 0, .type = SessionLapType::out}), "Lap 0");
}

// Two imports of one drive (fingerprints of one identity, one in the older form) are marked; the same path from
// another logger, another drive and a session without a fingerprint are not; the next list the view model hands
// over is worked out afresh.
TEST(SessionsPageState, PossibleDuplicatesFollowTheFingerprintsOfTheListHandedOver) {
  // The sessions get the same lap time and differ only in id and fingerprint, so nothing else can
  // explain a mark.
  auto withFingerprint = [](std::string id, std::optional<std::string> fingerprint) {
    auto session = testing::tableSession({.id = std::move(id), .timedLapsMs = {90'000}});
    session.importFingerprint = std::move(fingerprint);
    return session;
  };
  Page page;
  page.state.setLibrary(std::make_shared<const SessionRecordingList>(SessionRecordingList{
                            withFingerprint("gpx", "v2:gpx:62:1:abc"), withFingerprint("again", "v1:gpx:x:62:1:abc"),
                            withFingerprint("vbo", "v2:vbo:62:1:abc"), withFingerprint("other", "v2:gpx:62:1:xyz"),
                            withFingerprint("recorded", std::nullopt)}),
                        false, false);
  EXPECT_TRUE(page.state.isPossibleDuplicate("gpx"));
  EXPECT_TRUE(page.state.isPossibleDuplicate("again"));
  EXPECT_FALSE(page.state.isPossibleDuplicate("vbo"));
  EXPECT_FALSE(page.state.isPossibleDuplicate("other"));
  EXPECT_FALSE(page.state.isPossibleDuplicate("recorded"));

  // The driver deleted one copy: the other is no longer a possible duplicate.
  page.state.setLibrary(std::make_shared<const SessionRecordingList>(
                            SessionRecordingList{withFingerprint("gpx", "v2:gpx:62:1:abc")}),
                        false, false);
  EXPECT_FALSE(page.state.isPossibleDuplicate("gpx"));
}

}  // namespace
}  // namespace quorvane::desktop
