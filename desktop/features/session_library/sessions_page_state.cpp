/*
 * Keeps which view, day, session and lap the sessions page shows, and derives rows, records,
 * breadcrumb and level from the current session list. What is open or selected is stored as keys
 * and ids and looked up again in that list on each read, so a list swapped in by setLibrary needs
 * no pointers repaired. The open keys nest: a lap counts only within an open session, a session
 * only within an open day. After a new list arrives, reconcile() drops the keys that no longer
 * resolve. Table rows and fastest-lap entries are cached together with the inputs they were built
 * from, and the free functions at the end choose the filter bar arrangement and the library body
 * from plain values.
 */
#include "desktop/features/session_library/sessions_page_state.h"

#include "core/features/session_import/domain/import_fingerprint.h"

#include <algorithm>
#include <set>

#include "core/platform/logging/app_log.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/labels/session_history_format.h"

namespace quorvane::desktop {

namespace {

AppLogger pageLog() { return AppLog::of("desktop.sessions"); }

// The result points into `sessions`, so it lives only as long as that list does; null when no id
// matches.
const SessionRecordingSummary* findSession(const SessionRecordingList& sessions, const std::string& id) {
  for (const auto& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

const char* sessionLibraryViewName(SessionLibraryView view) {
  return view == SessionLibraryView::trackDays ? "trackDays" : "fastestLaps";
}

const char* sessionTrackRecordGroupingName(SessionTrackRecordGrouping grouping) {
  switch (grouping) {
    case SessionTrackRecordGrouping::none: return "none";
    case SessionTrackRecordGrouping::track: return "track";
    case SessionTrackRecordGrouping::car: return "car";
  }
  // Reached only by a value outside the enumerators.
  return "none";
}

// Members are initialised in declaration order, so catalog_ must be declared before records_,
// which moves the parameter away.
SessionsPageState::SessionsPageState(std::shared_ptr<const TrackLayoutCatalog> catalog)
    : catalog_(catalog),
      sessions_(std::make_shared<const SessionRecordingList>()),
      records_(std::move(catalog)),
      tableSort_(std::make_shared<const SessionTableSort>()),
      recordsSort_(std::make_shared<const FastestLapSort>(FastestLapSort{FastestLapColumn::time, true})) {}

// A null list becomes an empty one, which lets the other methods dereference sessions_ unchecked.
// Open keys stay untouched here; reconcile() is what fits them to the new list.
void SessionsPageState::setLibrary(SessionRecordingListPtr sessions, bool isLoading, bool hasError) {
  sessions_ = sessions ? std::move(sessions) : std::make_shared<const SessionRecordingList>();
  isLoading_ = isLoading;
  hasError_ = hasError;
}

// The duplicate ids are computed once per list: they are worked out again only when sessions_ is
// no longer the list they were taken from.
bool SessionsPageState::isPossibleDuplicate(const std::string& sessionId) {
  if (duplicatesOf_ != sessions_) {
    possibleDuplicates_ = session_import::possibleDuplicateImportIds(*sessions_);
    duplicatesOf_ = sessions_;
  }
  return possibleDuplicates_.contains(sessionId);
}

// False means the view was already shown and nothing changed.
bool SessionsPageState::setLibraryView(SessionLibraryView view) {
  if (view == view_) return false;
  pageLog().info("Library view changed.", {{"from", sessionLibraryViewName(view_)}, {"to", sessionLibraryViewName(view)}});
  view_ = view;
  return true;
}

// Each press makes a new sort object instead of changing the old one, because rows() notices a new
// sort by comparing pointers.
void SessionsPageState::pressDayHeader(SessionTableColumn column) {
  tableSort_ = std::make_shared<const SessionTableSort>(tableSort_->toggled(column));
}

void SessionsPageState::pressRecordsHeader(FastestLapColumn column) {
  recordsSort_ = std::make_shared<const FastestLapSort>(fastestLapSortClicked(*recordsSort_, column));
}

bool SessionsPageState::setRecordsGrouping(SessionTrackRecordGrouping grouping) {
  if (grouping == grouping_) return false;
  pageLog().debug("Fastest laps grouping changed.", {{"from", sessionTrackRecordGroupingName(grouping_)},
                                                     {"to", sessionTrackRecordGroupingName(grouping)}});
  grouping_ = grouping;
  return true;
}

// Rebuilds only when the list, the best laps, the filter text or the sort differs from what the
// cache was built with. The returned reference points into rowCache_ and ends with the next
// rebuild.
const std::vector<SessionDayRow>& SessionsPageState::rows() {
  const auto best = bestLaps();
  if (rowCache_ && rowCache_->sessions == sessions_ && rowCache_->bestLaps == best && rowCache_->filter == filterText_ &&
      rowCache_->sort == tableSort_) {
    return rowCache_->rows;
  }
  const auto months = groupSessionsByMonth(sessions_, *catalog_);
  // Best days are gathered over the whole library, before the filter applies, so filtering does
  // not change which days are marked.
  std::set<std::string> bestDays;
  for (const auto& month : months) {
    for (const auto& group : month.dayVenueGroups) {
      if (best->dayBestIsAllTimeBest(group)) bestDays.insert(group.key());
    }
  }
  rowCache_ = RowCache{sessions_, best, filterText_, tableSort_,
                       sortSessionDayRows(buildSessionDayRows(months, bestDays, filterText_), *tableSort_)};
  return rowCache_->rows;
}

// Besides the list, the address of the unfiltered records is compared, so a new records object
// also forces a rebuild. The entries mix group headings and record rows.
const std::vector<FastestLapEntry>& SessionsPageState::recordEntries() {
  const auto& all = records_.records(sessions_);
  if (entryCache_ && entryCache_->records == &all && entryCache_->sessions == sessions_ &&
      entryCache_->filter == filterText_ && entryCache_->grouping == grouping_ && entryCache_->sort == recordsSort_) {
    return entryCache_->entries;
  }
  entryCache_ = EntryCache{&all, sessions_, filterText_, grouping_, recordsSort_,
                           buildFastestLapEntries(filterFastestLaps(all, filterText_), grouping_, *recordsSort_)};
  return entryCache_->entries;
}

// Headings are skipped. The pointers lead into the cached entries and dangle once recordEntries()
// rebuilds them.
std::vector<const SessionTrackRecord*> SessionsPageState::records() {
  std::vector<const SessionTrackRecord*> out;
  for (const auto& entry : recordEntries()) {
    if (const auto* row = std::get_if<FastestLapRowEntry>(&entry)) out.push_back(&row->record);
  }
  return out;
}

// A selected day that the filter hides yields the first row, but selectedDayKey_ stays, so the
// selection is back when the day is listed again.
const SessionDayRow* SessionsPageState::inspectedRow() {
  const auto& all = rows();
  if (all.empty()) return nullptr;
  if (selectedDayKey_) {
    for (const auto& row : all) {
      if (row.key() == *selectedDayKey_) return &row;
    }
  }
  return &all.front();
}

// Tries the exact record first, then a record of the same session, then the first one listed; null
// only when nothing is listed.
const SessionTrackRecord* SessionsPageState::inspectedRecord() {
  const auto all = records();
  if (all.empty()) return nullptr;
  if (inspectedRecordKey_) {
    for (const auto* r : all) {
      if (r->key() == *inspectedRecordKey_) return r;
    }
  }
  if (inspectedRecordSessionId_) {
    for (const auto* r : all) {
      if (r->session->id == *inspectedRecordSessionId_) return r;
    }
  }
  return all.front();
}

void SessionsPageState::inspectRecord(const SessionTrackRecord& record) {
  inspectedRecordKey_ = record.key();
  inspectedRecordSessionId_ = record.session->id;
}

// An existing selection is kept even if its row is not listed at the moment.
void SessionsPageState::selectFirstRowIfNone() {
  if (selectedDayKey_ || hasError_) return;
  const auto& all = rows();
  if (!all.empty()) selectedDayKey_ = all.front().key();
}

bool SessionsPageState::handleLibraryKey(DesktopKeyPhase phase, DesktopTableKey key,
                                         const std::function<void(const SessionDayRow&)>& openDay,
                                         const std::function<void(const SessionTrackRecord&)>& openRecord,
                                         std::vector<int>* revealEntries) {
  if (view_ == SessionLibraryView::trackDays) {
    const auto& all = rows();
    if (all.empty()) return false;
    const auto* current = inspectedRow();
    // inspectedRow() returns an element of this same cached vector, so the pointer difference is
    // its index: the third row gives 2.
    const int index = static_cast<int>(current - all.data());
    return handleDesktopTableKey(
        phase, key, index,
        [&](int i) {
          // The selected day is not among the inputs of the row cache, so `all` stays valid after
          // this write.
          selectedDayKey_ = all[static_cast<std::size_t>(i)].key();
          if (revealEntries) revealEntries->assign({i});
        },
        [&] {
          if (openDay) openDay(*current);
        },
        static_cast<int>(all.size()));
  }
  const auto all = records();
  if (all.empty()) return false;
  const auto* current = inspectedRecord();
  // The search compares addresses, which works because records() and inspectedRecord() both point
  // into the same cached entries.
  const int index = static_cast<int>(std::find(all.begin(), all.end(), current) - all.begin());
  return handleDesktopTableKey(
      phase, key, index,
      [&](int i) {
        const auto* record = all[static_cast<std::size_t>(i)];
        inspectRecord(*record);
        if (!revealEntries) return;
        // `i` counts records only, while the table's entries count headings too. With heading, A,
        // B, heading, C, record 2 is C at entry 4 and reveals 3 and 4; record 1 is B at entry 2
        // and reveals just 2.
        const auto& entries = recordEntries();
        for (std::size_t e = 0; e < entries.size(); ++e) {
          const auto* row = std::get_if<FastestLapRowEntry>(&entries[e]);
          if (row && &row->record == record) {
            revealEntries->clear();
            // The group's heading comes into view with its first record.
            if (e > 0 && std::holds_alternative<FastestLapHeadingEntry>(entries[e - 1])) {
              revealEntries->push_back(static_cast<int>(e - 1));
            }
            revealEntries->push_back(static_cast<int>(e));
          }
        }
      },
      [&] {
        if (openRecord) openRecord(*current);
      },
      static_cast<int>(all.size()));
}

// The group is looked up and returned by value on each call; none when the key no longer matches a
// day.
std::optional<SessionDayVenueGroup> SessionsPageState::openDay() const {
  if (!openDayKey_) return std::nullopt;
  return findDayVenueGroup(sessions_, *openDayKey_, *catalog_);
}

// Searches the whole library without looking at the open day, which is why level() and trail()
// check the day first.
const SessionRecordingSummary* SessionsPageState::openSession() const {
  if (!openSessionId_) return nullptr;
  return findSession(*sessions_, *openSessionId_);
}

const SessionLapSummary* SessionsPageState::openLap() const {
  const auto* session = openSession();
  if (!session || !openLapKey_) return nullptr;
  for (const auto& lap : session->laps) {
    if (sessionLapKey(lap) == *openLapKey_) return &lap;
  }
  return nullptr;
}

// Goes by what still resolves, not by which keys are set: a lap key without its lap gives the
// session level. Without lap analysis an open lap also stays at the session level.
SessionsPageLevel SessionsPageState::level() const {
  if (!openDay()) return SessionsPageLevel::library;
  if (!openSession()) return SessionsPageLevel::day;
  if (!openLap() || !hasLapAnalysis_) return SessionsPageLevel::session;
  return SessionsPageLevel::lap;
}

// Sorts a copy, leaving the group's order alone; sessions with equal start times keep their
// relative order.
std::vector<SessionRecordingPtr> SessionsPageState::newestFirst(const SessionDayVenueGroup& group) const {
  auto sessions = group.sessions;
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const auto& a, const auto& b) { return b->startedAt.isBefore(a->startedAt); });
  return sessions;
}

// An unknown key changes nothing. Otherwise the day is also selected in the library, so it is the
// selected row on the way back, and its newest session is inspected.
bool SessionsPageState::openDayByKey(const std::string& key) {
  const auto group = findDayVenueGroup(sessions_, key, *catalog_);
  if (!group) return false;
  selectedDayKey_ = key;
  openDayKey_ = key;
  openSessionId_.reset();
  openLapKey_.reset();
  const auto sessions = newestFirst(*group);
  inspectedSessionId_ = sessions.empty() ? std::nullopt : std::optional(sessions.front()->id);
  return true;
}

// Only membership in the library is checked, so the caller passes a session of the open day;
// reconcile() closes one that is not on it.
bool SessionsPageState::openSessionOfDay(const std::string& sessionId) {
  if (!findSession(*sessions_, sessionId)) return false;
  inspectedSessionId_ = sessionId;
  openSessionId_ = sessionId;
  openLapKey_.reset();
  return true;
}

bool SessionsPageState::inspectSessionOfDay(const std::string& sessionId) {
  const auto day = openDay();
  if (!day || std::none_of(day->sessions.begin(), day->sessions.end(),
                           [&](const SessionRecordingPtr& s) { return s->id == sessionId; })) {
    return false;
  }
  inspectedSessionId_ = sessionId;
  return true;
}

// When no lap has the key, the lap that was open stays open.
bool SessionsPageState::openLapByKey(const std::string& lapKey) {
  const auto* session = openSession();
  if (!session) return false;
  for (const auto& lap : session->laps) {
    if (sessionLapKey(lap) == lapKey) {
      openLapKey_ = lapKey;
      return true;
    }
  }
  return false;
}

// The selected day, view and filter are kept, so the library comes back as it was left.
void SessionsPageState::returnToLibrary() {
  openDayKey_.reset();
  openSessionId_.reset();
  openLapKey_.reset();
}

// The inspected session stays, so the day still points at the session just left.
void SessionsPageState::returnToDay() {
  openSessionId_.reset();
  openLapKey_.reset();
}

void SessionsPageState::returnToSession() { openLapKey_.reset(); }

// While the list is loading or empty the id is only remembered as pending and nothing opens. An id
// missing from a filled library leaves the open levels as they were.
SessionsPageState::OpenById SessionsPageState::openSessionById(const std::string& sessionId) {
  if (isLoading_ || sessions_->empty()) {
    pendingSessionId_ = sessionId;
    return OpenById::pending;
  }
  pendingSessionId_.reset();
  // Goes through the day groups rather than the flat list because the key of the session's day is
  // needed as well.
  for (const auto& month : groupSessionsByMonth(sessions_, *catalog_)) {
    for (const auto& group : month.dayVenueGroups) {
      for (const auto& session : group.sessions) {
        if (session->id != sessionId) continue;
        pageLog().debug("Session opened from elsewhere.", {{"sessionId", sessionId}});
        selectedDayKey_ = group.key();
        openDayKey_ = group.key();
        inspectedSessionId_ = sessionId;
        openSessionId_ = sessionId;
        openLapKey_.reset();
        return OpenById::opened;
      }
    }
  }
  pageLog().info("Session to open is no longer in the library.", {{"sessionId", sessionId}});
  return OpenById::notInLibrary;
}

// Meant to follow setLibrary(): closes what the new list no longer holds, from the day down.
void SessionsPageState::reconcile() {
  if (!openDayKey_) return;
  const auto day = openDay();
  if (!day) {
    openDayKey_.reset();
    openSessionId_.reset();
    inspectedSessionId_.reset();
    openLapKey_.reset();
    return;
  }
  const auto onDay = [&](const std::optional<std::string>& id) {
    return id && std::any_of(day->sessions.begin(), day->sessions.end(), [&](const auto& s) { return s->id == *id; });
  };
  if (openSessionId_ && !onDay(openSessionId_)) {
    openSessionId_.reset();
    openLapKey_.reset();
  }
  // Covers a session that is still on the day but has lost the open lap.
  if (openLapKey_ && !openLap()) openLapKey_.reset();
  // True for no inspected session as well as for one that left the day; both fall back to the
  // newest.
  if (!onDay(inspectedSessionId_)) {
    const auto sessions = newestFirst(*day);
    inspectedSessionId_ = sessions.empty() ? std::nullopt : std::optional(sessions.front()->id);
  }
}

// Not a pure read: away from the session level it forgets the session mode, so the next session
// starts as plain "session" until a mode is set.
std::string SessionsPageState::place() {
  const auto current = level();
  if (current != SessionsPageLevel::session) sessionMode_.reset();
  switch (current) {
    case SessionsPageLevel::library:
      return view_ == SessionLibraryView::trackDays ? "library.trackDays" : "library.fastestLaps";
    case SessionsPageLevel::day: return "day";
    case SessionsPageLevel::lap: return "lapAnalysis";
    case SessionsPageLevel::session: return sessionMode_ ? "session." + *sessionMode_ : "session";
  }
  return "library.trackDays";
}

// A segment carries the level it leads back to, and the last one carries none, being where the
// user is. With a session open and no lap, the three segments lead to library, day and nowhere.
std::vector<SessionsTrailSegment> SessionsPageState::trail(
    const std::string& sessionsLabel, const std::string& locale,
    const std::function<std::string(const SessionLapSummary&)>& lapLabel, bool rightToLeft) const {
  std::vector<SessionsTrailSegment> segments;
  const auto day = openDay();
  const auto* session = day ? openSession() : nullptr;
  const auto* lap = session && hasLapAnalysis_ ? openLap() : nullptr;
  segments.push_back({sessionsLabel, day ? std::optional(SessionsPageLevel::library) : std::nullopt});
  if (day) {
    segments.push_back({joinedValues({day->displayName(), l10n::formatSessionHistoryDate(day->day, locale)}, " · ",
                                     rightToLeft),
                        session ? std::optional(SessionsPageLevel::day) : std::nullopt});
  }
  if (session) {
    segments.push_back({l10n::formatSessionHistoryTime(session->startedAt),
                        lap ? std::optional(SessionsPageLevel::session) : std::nullopt});
  }
  if (lap) segments.push_back({lapLabel ? lapLabel(*lap) : std::to_string(lap->number), std::nullopt});
  return segments;
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// Larger text counts as a narrower bar: 1000 wide at scale 1.25 is 800, below 820, so it is not
// wide. A scale of zero or less counts as 1.
SessionsFilterBarLayout sessionsFilterBarLayout(double width, double textScale, bool tallEnough) {
  const double scaled = width / (textScale > 0 ? textScale : 1);
  if (scaled >= 820) return SessionsFilterBarLayout::wide;
  return tallEnough ? SessionsFilterBarLayout::stackedSelector : SessionsFilterBarLayout::compact;
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// The order of the checks is the priority: loading hides an error, and an error hides emptiness.
// An empty library is told apart from a filled one whose view has no rows.
SessionsLibraryBody sessionsLibraryBody(bool isLoading, bool hasError, bool libraryEmpty, bool viewHasRows) {
  if (isLoading) return SessionsLibraryBody::loading;
  if (hasError) return SessionsLibraryBody::error;
  if (libraryEmpty) return SessionsLibraryBody::empty;
  return viewHasRows ? SessionsLibraryBody::table : SessionsLibraryBody::noMatch;
}

}  // namespace quorvane::desktop
