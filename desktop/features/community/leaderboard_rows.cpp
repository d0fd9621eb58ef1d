/*
 * Works out what the leaderboard table and the track picker list, and in which order, without
 * touching a widget. For the table, the entries are numbered in board order first and sorted
 * afterwards, so a rank stays with its entry. For the picker, the tracks are filtered by the
 * query, ordered by name and, when nothing is typed, split into the member's own layouts and the
 * rest.
 */
#include "desktop/features/community/leaderboard_rows.h"

#include <algorithm>

namespace quorvane::desktop {
namespace {

QString textOf(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct SortableRow {
  RankedLeaderboardEntry ranked;
  QString driverKey;
  QString carKey;  // empty for an entry without a car name
};

int compareNumbers(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::string_view leaderboardColumnName(LeaderboardColumn column) {
  switch (column) {
    case LeaderboardColumn::rank: return "rank";
    case LeaderboardColumn::driver: return "driver";
    case LeaderboardColumn::car: return "car";
    case LeaderboardColumn::time: return "time";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // still warn when a new column is left out.
  return "rank";
}

int compareLeaderboardText(const QString& a, const QString& b) {
  return QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
}

std::vector<RankedLeaderboardEntry> sortedLeaderboardRows(const std::vector<community::LeaderboardEntry>& board,
                                                          const LeaderboardSort& sort) {
  std::vector<SortableRow> rows;
  rows.reserve(board.size());
  for (std::size_t i = 0; i < board.size(); ++i) {
    // The rank is the index plus one, so the third entry of the board is 3 even when a sort by
    // driver moves it to the top. The board must therefore arrive in ranking order.
    SortableRow row{{static_cast<int>(i) + 1, board[i]}, {}, {}};
    // Only the sorted column's key is needed; lower-casing once per row keeps the comparisons cheap.
    if (sort.column == LeaderboardColumn::driver) row.driverKey = textOf(board[i].displayName).toLower();
    if (sort.column == LeaderboardColumn::car && board[i].carName) row.carKey = textOf(*board[i].carName).toLower();
    rows.push_back(std::move(row));
  }
  const auto sorted = sortDesktopGridRows<SortableRow, LeaderboardColumn>(
      rows, sort,
      [](LeaderboardColumn column, const SortableRow& a, const SortableRow& b) {
        switch (column) {
          case LeaderboardColumn::rank: return compareNumbers(a.ranked.rank, b.ranked.rank);
          case LeaderboardColumn::driver: return QString::compare(a.driverKey, b.driverKey, Qt::CaseSensitive);
          case LeaderboardColumn::car: return QString::compare(a.carKey, b.carKey, Qt::CaseSensitive);
          case LeaderboardColumn::time: return compareNumbers(a.ranked.entry.bestLapMs, b.ranked.entry.bestLapMs);
        }
        return 0;
      },
      [](LeaderboardColumn column, const SortableRow& row) {
        // Looks at the entry itself, not at carKey, and treats an empty name like a missing one.
        // Other columns have no blank values.
        return column == LeaderboardColumn::car && (!row.ranked.entry.carName || row.ranked.entry.carName->empty());
      });
  std::vector<RankedLeaderboardEntry> out;
  out.reserve(sorted.size());
  for (const auto& row : sorted) out.push_back(row.ranked);
  return out;
}

std::vector<LeaderboardPickerRow> leaderboardPickerRows(const std::vector<TestTrackPtr>& tracks,
                                                        const std::set<std::string>& myTrackKeys,
                                                        const QString& query) {
  const QString needle = query.trimmed().toLower();
  struct Named {
    QString name;
    TestTrackPtr track;
  };
  std::vector<Named> matches;
  for (const auto& track : tracks) {
    // Dropping null tracks here is what lets the code below dereference every match unchecked.
    if (!track) continue;
    QString name = textOf(track->displayName());
    if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
    matches.push_back({std::move(name), track});
  }
  // Case counts here, unlike in the filter: "Zolder" comes before "imola" because Z (90) is less
  // than i (105). Tracks with equal names keep the order they were passed in.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Named& a, const Named& b) { return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0; });
  std::vector<LeaderboardPickerRow> rows;
  if (!needle.isEmpty()) {
    for (const auto& m : matches) rows.push_back({LeaderboardPickerRow::Kind::track, m.track});
    return rows;
  }
  const auto isMine = [&](const TestTrack& track) {
    // The key needs both the track and the layout, so a track without a layout id always lands
    // among the others.
    return track.layoutId && !track.layoutId->empty() &&
           myTrackKeys.contains(community::leaderboardTrackKey(track.id, *track.layoutId));
  };
  std::vector<TestTrackPtr> mine;
  std::vector<TestTrackPtr> others;
  for (const auto& m : matches) (isMine(*m.track) ? mine : others).push_back(m.track);
  if (!mine.empty()) {
    rows.push_back({LeaderboardPickerRow::Kind::header, nullptr});
    for (const auto& track : mine) rows.push_back({LeaderboardPickerRow::Kind::track, track});
    rows.push_back({LeaderboardPickerRow::Kind::divider, nullptr});
  }
  for (const auto& track : others) rows.push_back({LeaderboardPickerRow::Kind::track, track});
  return rows;
}

}  // namespace quorvane::desktop
