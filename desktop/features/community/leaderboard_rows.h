#pragma once

#include <QString>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/community/domain/leaderboard_entry.h"
#include "core/features/tracks/domain/test_track.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::desktop {

// The leaderboard table's columns, in their order.
enum class LeaderboardColumn { rank, driver, car, time };
inline constexpr LeaderboardColumn kLeaderboardColumns[] = {LeaderboardColumn::rank, LeaderboardColumn::driver,
                                                            LeaderboardColumn::car, LeaderboardColumn::time};
std::string_view leaderboardColumnName(LeaderboardColumn column);

using LeaderboardSort = DesktopGridSort<LeaderboardColumn>;

// A board entry with its place on the board (1 for the fastest), which it keeps whatever the sort.
struct RankedLeaderboardEntry {
  int rank = 0;
  community::LeaderboardEntry entry;
};

// Member-written text as a sort compares it: lower-cased, then by UTF-16 code units.
int compareLeaderboardText(const QString& a, const QString& b);

// The board's entries ranked in board order, then sorted by the column: names and cars ignore case, an entry
// without a car name goes last in both directions, and equal values keep board order.
std::vector<RankedLeaderboardEntry> sortedLeaderboardRows(const std::vector<community::LeaderboardEntry>& board,
                                                          const LeaderboardSort& sort);

// One row of the track picker's list.
struct LeaderboardPickerRow {
  enum class Kind { track, header, divider };
  Kind kind = Kind::track;
  TestTrackPtr track;
};

// The picker's rows for the typed query: with text, the tracks whose display name holds it (ignoring case);
// without (blank counts as none), all of them, the member's own layouts first under a header and a divider.
// Tracks are ordered by display name in code-unit order.
std::vector<LeaderboardPickerRow> leaderboardPickerRows(const std::vector<TestTrackPtr>& tracks,
                                                        const std::set<std::string>& myTrackKeys,
                                                        const QString& query);

}  // namespace quorvane::desktop
