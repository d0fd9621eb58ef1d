/*
 * Makes predictable track days and turns them into the entries and columns a grid is configured
 * with. makeTrackDays() computes every value from the day's index, so tests can work out expected
 * rows by hand. groupByMonth() sorts each month separately with compareDays() and dayMissing(),
 * and dayColumns() supplies the matching three columns.
 */
#pragma once

#include <QString>
#include <cmath>
#include <optional>
#include <vector>

#include "desktop/widgets/desktop_data_grid.h"

namespace quorvane::desktop::testing {

// A page-like fixture: track days in month groups, sorted the way a page sorts them.
enum class DayColumn { track, sessions, best };

struct TrackDay {
  QString id;
  QString track;
  int sessions = 0;
  // Code that reads the value has to check for it first: dayMissing() does so for sorting, the
  // best column's cell for display.
  std::optional<double> bestLap;  // seconds; none before a timed lap
  // Counts from 0 to 11. Headings show it one higher, so month 0 becomes "m1".
  int month = 0;
};

// These names become part of the keys and object names the tests look up, such as
// "days-header-track".
inline QString dayColumnName(DayColumn c) {
  switch (c) {
    case DayColumn::track:
      return QStringLiteral("track");
    case DayColumn::sessions:
      return QStringLiteral("sessions");
    case DayColumn::best:
      return QStringLiteral("best");
  }
  return {};
}

inline QString lapText(double seconds) {
  const int minutes = static_cast<int>(seconds) / 60;
  // The seconds are padded to six characters: 65.25 gives 1 minute and 5.25 seconds, shown as
  // "1:05.250".
  return QStringLiteral("%1:%2").arg(minutes).arg(seconds - minutes * 60, 6, 'f', 3, QLatin1Char('0'));
}

// count days over a few tracks; every seventh has no timed lap.
inline std::vector<TrackDay> makeTrackDays(int count, const std::vector<QString>& tracks) {
  std::vector<TrackDay> days;
  for (int i = 0; i < count; ++i) {
    TrackDay d;
    d.id = QStringLiteral("day%1").arg(i);
    // The index makes each name unique, so sorting by track has no ties. The list of tracks must
    // not be empty when count is above 0.
    d.track = tracks[static_cast<std::size_t>(i) % tracks.size()] + QStringLiteral(" %1").arg(i);
    d.sessions = 1 + (i * 7) % 9;
    // Laps lie from 88 up to just under 102 seconds: day 20 gets 88 + (27.4 mod 14) = 101.4.
    if (i % 7 != 3) d.bestLap = 88.0 + std::fmod(i * 1.37, 14.0);
    // Spreads the days evenly over the months in index order. With 50 days, days 0 to 4 fall in
    // month 0 and day 5 starts month 1.
    d.month = i * 12 / std::max(1, count);
    days.push_back(d);
  }
  return days;
}

inline int compareDays(DayColumn c, const TrackDay& a, const TrackDay& b) {
  switch (c) {
    case DayColumn::track:
      // Plain text order, not numeric: "Hillside 10" comes before "Hillside 2".
      return a.track.compare(b.track);
    case DayColumn::sessions:
      return a.sessions - b.sessions;
    case DayColumn::best:
      // Both laps must be present here, which is why dayMissing() has to be passed along to the
      // sort.
      return *a.bestLap < *b.bestLap ? -1 : (*a.bestLap > *b.bestLap ? 1 : 0);
  }
  return 0;
}

inline bool dayMissing(DayColumn c, const TrackDay& d) { return c == DayColumn::best && !d.bestLap; }

// The entries of a grid: the days sorted within month headings.
inline std::vector<DesktopGridEntry<TrackDay>> groupByMonth(const std::vector<TrackDay>& days,
                                                            const DesktopGridSort<DayColumn>& sort) {
  std::vector<DesktopGridEntry<TrackDay>> entries;
  for (int month = 0; month < 12; ++month) {
    std::vector<TrackDay> inMonth;
    for (const auto& d : days) {
      if (d.month == month) inMonth.push_back(d);
    }
    // A month without days gets no heading, so an empty list of days gives an empty grid.
    if (inMonth.empty()) continue;
    entries.push_back(DesktopGridHeading{QStringLiteral("m%1").arg(month + 1),
                                         QStringLiteral("2026-%1").arg(month + 1, 2, 10, QLatin1Char('0'))});
    for (auto& d : sortDesktopGridRows(inMonth, sort, compareDays, dayMissing)) {
      entries.push_back(DesktopGridRow<TrackDay>{std::move(d)});
    }
  }
  return entries;
}

struct DayColumnLabels {
  QString track = QStringLiteral("Track");
  QString sessions = QStringLiteral("Sessions");
  QString best = QStringLiteral("Best lap");
};

inline std::vector<DesktopGridColumn<DayColumn, TrackDay>> dayColumns(const DayColumnLabels& labels = {}) {
  std::vector<DesktopGridColumn<DayColumn, TrackDay>> columns(3);
  columns[0].identifier = DayColumn::track;
  columns[0].label = labels.track;
  // Of the width left after the fixed columns, track gets three parts and best two. In a compact
  // grid best is hidden and track takes it all.
  columns[0].flex = 3;
  columns[0].cell = [](const TrackDay& d) { return DesktopGridCell{d.track}; };
  columns[1].identifier = DayColumn::sessions;
  columns[1].label = labels.sessions;
  columns[1].width = 110;
  columns[1].alignEnd = true;
  columns[1].cell = [](const TrackDay& d) { return DesktopGridCell{QString::number(d.sessions), {}, true}; };
  columns[2].identifier = DayColumn::best;
  columns[2].label = labels.best;
  columns[2].flex = 2;
  columns[2].alignEnd = true;
  columns[2].hideWhenCompact = true;
  columns[2].cell = [](const TrackDay& d) {
    return DesktopGridCell{d.bestLap ? lapText(*d.bestLap) : QStringLiteral("–"), {}, true};
  };
  return columns;
}

}  // namespace quorvane::desktop::testing
