/*
 * Holds the rules of the wide activity feed's columns: their names, widths, alignment, first sort
 * direction and headers, and the order of the rows under them. sortFeedEvents works on light rows
 * that point into the caller's events, prepares lower-cased keys for the two text columns, hands a
 * comparison and a last-place rule to sortDesktopGridRows, and copies the events out at the end.
 * The input itself is left as it was.
 */
#include "desktop/features/community/feed_columns.h"

#include "desktop/features/community/community_widgets.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// Compares instead of subtracting, so a large difference in milliseconds cannot overflow the int
// result: 3 against 5 gives -1, equal values give 0.
template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Sets the order of an ascending sort on the GPS column: high, then basic, then unknown.
int tierRank(community::GpsQualityTier tier) {
  switch (tier) {
    case community::GpsQualityTier::high: return 0;
    case community::GpsQualityTier::basic: return 1;
    case community::GpsQualityTier::unknown: return 2;
  }
  // Reached only by a value outside the enumerators, which then ranks with unknown.
  return 2;
}

}  // namespace

std::string_view feedColumnName(FeedColumn column) {
  switch (column) {
    case FeedColumn::driver: return "driver";
    case FeedColumn::track: return "track";
    case FeedColumn::laps: return "laps";
    case FeedColumn::bestLap: return "bestLap";
    case FeedColumn::gps: return "gps";
    case FeedColumn::date: return "date";
  }
  return "date";
}

std::optional<double> feedColumnWidth(FeedColumn column) {
  switch (column) {
    case FeedColumn::driver: return 190;
    case FeedColumn::track: return std::nullopt;
    case FeedColumn::laps: return 54;
    case FeedColumn::bestLap: return 92;
    case FeedColumn::gps: return 94;
    case FeedColumn::date: return 128;
  }
  return std::nullopt;
}

bool feedColumnAlignsEnd(FeedColumn column) {
  return column == FeedColumn::laps || column == FeedColumn::bestLap || column == FeedColumn::date;
}

// Laps and date start with the largest value, so the longest or newest session leads; the rest
// start with the smallest, which puts the fastest best lap on top.
bool feedColumnFirstClickAscending(FeedColumn column) {
  return column != FeedColumn::laps && column != FeedColumn::date;
}

QString feedColumnHeader(const l10n::AppLocalizations& t, FeedColumn column) {
  switch (column) {
    case FeedColumn::driver: return communityText(t.communityDisplayNameLabel());
    case FeedColumn::track: return communityText(t.desktopColumnTrack());
    case FeedColumn::laps: return communityText(t.communityFeedLapsLabel());
    case FeedColumn::bestLap: return communityText(t.communityFeedBestLapLabel());
    case FeedColumn::gps: return communityText(t.gps());
    case FeedColumn::date: return communityText(t.communityFeedDateLabel());
  }
  return {};
}

int compareFeedText(const QString& a, const QString& b) {
  // Lower-casing makes "Bob" and "bob" equal. Code unit order knows no language: "zoe" comes
  // before "émile", as z is 0x7A and é is 0xE9.
  const QString la = a.toLower();
  const QString lb = b.toLower();
  // QString::compare with case sensitivity orders by UTF-16 code units.
  const int c = la.compare(lb, Qt::CaseSensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString feedTrackLabel(const community::ActivityEvent& event) {
  // An empty name counts as missing: with an empty track name, the id "t7" and the layout "GP" the
  // label is "t7 — GP".
  QString label = event.trackName && !event.trackName->empty() ? QString::fromStdString(*event.trackName)
                                                                : QString::fromStdString(event.trackId);
  if (event.layoutName && !event.layoutName->empty()) {
    label += QStringLiteral(" \u2014 ") + QString::fromStdString(*event.layoutName);
  }
  return label;
}

std::vector<community::ActivityEvent> sortFeedEvents(const std::vector<community::ActivityEvent>& events,
                                                     const FeedSort& sort) {
  using community::ActivityEvent;
  // Text keys are folded once per row, not once per comparison.
  std::vector<QString> keys;
  if (sort.column == FeedColumn::driver || sort.column == FeedColumn::track) {
    keys.reserve(events.size());
    for (const auto& e : events) {
      keys.push_back((sort.column == FeedColumn::driver ? QString::fromStdString(e.displayName) : feedTrackLabel(e))
                         .toLower());
    }
  }
  // The index is the event's place in the input and travels with the row, so its key can still be
  // found after rows have moved.
  struct Row {
    const ActivityEvent* event;
    std::size_t index;
  };
  std::vector<Row> rows;
  rows.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) rows.push_back({&events[i], i});
  const auto sorted = sortDesktopGridRows<Row, FeedColumn>(
      rows, sort,
      [&keys](FeedColumn column, const Row& a, const Row& b) -> int {
        const ActivityEvent& x = *a.event;
        const ActivityEvent& y = *b.event;
        switch (column) {
          case FeedColumn::driver:
          case FeedColumn::track: {
            const int c = keys[a.index].compare(keys[b.index], Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
          }
          case FeedColumn::laps: return threeWay(x.lapCount, y.lapCount);
          // Both values must be present here. Rows without a best lap are singled out by the
          // predicate below, and the grid sort must place them without calling this comparison.
          case FeedColumn::bestLap: return threeWay(*x.bestLapMs, *y.bestLapMs);
          case FeedColumn::gps: return threeWay(tierRank(x.gpsQualityTier()), tierRank(y.gpsQualityTier()));
          case FeedColumn::date:
            return threeWay(x.occurredAt.millisecondsSinceEpoch(), y.occurredAt.millisecondsSinceEpoch());
        }
        return 0;
      },
      [](FeedColumn column, const Row& row) { return column == FeedColumn::bestLap && !row.event->bestLapMs; });
  std::vector<ActivityEvent> out;
  out.reserve(sorted.size());
  for (const auto& row : sorted) out.push_back(*row.event);
  return out;
}

}  // namespace quorvane::desktop
