#pragma once

// What the sessions page knows between builds, without any widget: the library
// view, filter, sorts and selection of the library level; which day, session
// and lap are open; and the caches that keep the tables cheap to rebuild. The
// page feeds it the library's list and asks it what to show.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/track_layout_records_cache.h"
#include "desktop/features/session_library/domain/fastest_lap_entries.h"
#include "desktop/features/session_library/domain/session_day_rows.h"
#include "desktop/widgets/desktop_table_keys.h"

namespace quorvane::desktop {

enum class SessionLibraryView { trackDays, fastestLaps };
const char* sessionLibraryViewName(SessionLibraryView view);
const char* sessionTrackRecordGroupingName(SessionTrackRecordGrouping grouping);

enum class SessionsPageLevel { library, day, session, lap };

// One breadcrumb segment: its text and the level a tap returns to (none: no tap).
struct SessionsTrailSegment {
  std::string label;
  std::optional<SessionsPageLevel> returnsTo;
};

class SessionsPageState {
 public:
  explicit SessionsPageState(std::shared_ptr<const TrackLayoutCatalog> catalog);

  // ---- The library as the view model holds it.
  // A new list object rebuilds the caches; the same object keeps them.
  void setLibrary(SessionRecordingListPtr sessions, bool isLoading, bool hasError);
  const SessionRecordingListPtr& sessions() const { return sessions_; }
  bool isLoading() const { return isLoading_; }
  // Whether the session may repeat another imported drive (their import fingerprints share an identity);
  // worked out once per library list the view model hands over, handed to the session's review.
  bool isPossibleDuplicate(const std::string& sessionId);
  bool hasData() const { return !isLoading_ && !hasError_ && !sessions_->empty(); }

  // ---- Library level.
  SessionLibraryView libraryView() const { return view_; }
  // Answers whether the view changed.
  bool setLibraryView(SessionLibraryView view);
  const std::string& filterText() const { return filterText_; }
  void setFilterText(std::string text) { filterText_ = std::move(text); }
  const SessionTableSort& tableSort() const { return *tableSort_; }
  void pressDayHeader(SessionTableColumn column);
  const FastestLapSort& recordsSort() const { return *recordsSort_; }
  void pressRecordsHeader(FastestLapColumn column);
  SessionTrackRecordGrouping recordsGrouping() const { return grouping_; }
  bool setRecordsGrouping(SessionTrackRecordGrouping grouping);

  // The filtered, sorted track-day rows; rebuilt only when the list, the
  // best-lap index, the filter or the sort changed.
  const std::vector<SessionDayRow>& rows();
  // The filtered, grouped, sorted fastest-lap entries, cached the same way.
  const std::vector<FastestLapEntry>& recordEntries();
  // The records of those entries' rows in entry order.
  std::vector<const SessionTrackRecord*> records();
  // The selected row, else the first; none without rows. A key filtered out stays for when the row returns.
  const SessionDayRow* inspectedRow();
  const SessionTrackRecord* inspectedRecord();
  const std::optional<std::string>& selectedDayKey() const { return selectedDayKey_; }
  void selectDay(const std::string& key) { selectedDayKey_ = key; }
  void inspectRecord(const SessionTrackRecord& record);
  // After the first load: selects the first row when none is.
  void selectFirstRowIfNone();

  // Arrow, Home, End and Enter over the current view's rows or records. A move
  // selects; Enter asks `open` for the inspected day or record. Answers whether
  // the key was taken; `movedTo` is the entry index to reveal (and a heading just above it).
  bool handleLibraryKey(DesktopKeyPhase phase, DesktopTableKey key,
                        const std::function<void(const SessionDayRow&)>& openDay,
                        const std::function<void(const SessionTrackRecord&)>& openRecord,
                        std::vector<int>* revealEntries = nullptr);

  // ---- Levels and navigation.
  SessionsPageLevel level() const;
  std::optional<SessionDayVenueGroup> openDay() const;
  const SessionRecordingSummary* openSession() const;
  const SessionLapSummary* openLap() const;
  const std::optional<std::string>& inspectedSessionId() const { return inspectedSessionId_; }
  const std::optional<std::string>& pendingSessionId() const { return pendingSessionId_; }
  // Whether the page can show a lap; without it the session level shows instead.
  void setHasLapAnalysis(bool has) { hasLapAnalysis_ = has; }

  // Each answers whether anything changed. A day opens on its newest session.
  bool openDayByKey(const std::string& key);
  bool openSessionOfDay(const std::string& sessionId);
  // Makes a session of the open day the inspected one (the day's table and inspector follow it).
  bool inspectSessionOfDay(const std::string& sessionId);
  bool openLapByKey(const std::string& lapKey);
  void returnToLibrary();
  void returnToDay();
  void returnToSession();

  enum class OpenById { pending, opened, notInLibrary };
  // From elsewhere (the shell, the fastest laps): pending while loading or empty.
  OpenById openSessionById(const std::string& sessionId);
  // After a library change: closes one level per vanished item and keeps the
  // inspected session on the day when it is still there.
  void reconcile();

  // "library.trackDays", "day", "session.review", …; clears the session mode outside the session level.
  std::string place();
  void setSessionMode(std::optional<std::string> mode) { sessionMode_ = std::move(mode); }

  // The breadcrumb: the destination's label, the day ("Venue · date", each value isolated in right-to-left
  // text), the session's "HH:mm", the lap.
  std::vector<SessionsTrailSegment> trail(const std::string& sessionsLabel, const std::string& locale,
                                          const std::function<std::string(const SessionLapSummary&)>& lapLabel,
                                          bool rightToLeft = false) const;

  // The best lap index over the current list (rebuilt with a new list or a catalogue reload).
  std::shared_ptr<const TrackLayoutBestLaps> bestLaps() { return records_.bestLaps(sessions_); }

 private:
  std::vector<SessionRecordingPtr> newestFirst(const SessionDayVenueGroup& group) const;

  std::shared_ptr<const TrackLayoutCatalog> catalog_;
  SessionRecordingListPtr sessions_;
  // The possible duplicate imports with the list they were worked out from.
  SessionRecordingListPtr duplicatesOf_;
  std::set<std::string> possibleDuplicates_;
  bool isLoading_ = true;
  bool hasError_ = false;
  TrackLayoutRecordsCache records_;

  SessionLibraryView view_ = SessionLibraryView::trackDays;
  std::string filterText_;
  // Held as objects: a header press makes a new one, which the caches compare by identity.
  std::shared_ptr<const SessionTableSort> tableSort_;
  std::shared_ptr<const FastestLapSort> recordsSort_;
  SessionTrackRecordGrouping grouping_ = SessionTrackRecordGrouping::track;
  std::optional<std::string> selectedDayKey_;
  std::optional<std::string> inspectedRecordKey_;
  std::optional<std::string> inspectedRecordSessionId_;

  struct RowCache {
    SessionRecordingListPtr sessions;
    std::shared_ptr<const TrackLayoutBestLaps> bestLaps;
    std::string filter;
    std::shared_ptr<const SessionTableSort> sort;
    std::vector<SessionDayRow> rows;
  };
  std::optional<RowCache> rowCache_;
  struct EntryCache {
    const std::vector<SessionTrackRecord>* records = nullptr;
    SessionRecordingListPtr sessions;
    std::string filter;
    SessionTrackRecordGrouping grouping{};
    std::shared_ptr<const FastestLapSort> sort;
    std::vector<FastestLapEntry> entries;
  };
  std::optional<EntryCache> entryCache_;

  std::optional<std::string> openDayKey_;
  std::optional<std::string> openSessionId_;
  std::optional<std::string> openLapKey_;
  std::optional<std::string> inspectedSessionId_;
  std::optional<std::string> pendingSessionId_;
  std::optional<std::string> sessionMode_;
  bool hasLapAnalysis_ = false;
};

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// The three arrangements of the library's filter bar: one line with labelled
// selector and commands; the selector on its own line above the field; or one
// line with icon-only selector and commands.
enum class SessionsFilterBarLayout { wide, stackedSelector, compact };

// Wide from 820 logical pixels (the width over the text scale); narrower, the
// selector takes its own line when the library has at least 400 pixels of height.
SessionsFilterBarLayout sessionsFilterBarLayout(double width, double textScale, bool tallEnough);

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// What the library level's body shows.
enum class SessionsLibraryBody { loading, error, empty, noMatch, table };

// Loading, then a failure, then an empty library, then a filter that keeps
// nothing; else the table of the current view.
SessionsLibraryBody sessionsLibraryBody(bool isLoading, bool hasError, bool libraryEmpty, bool viewHasRows);

}  // namespace quorvane::desktop
