/*
 * Gives GPS rows their playback times and keeps the resulting timelines in a per-thread cache.
 * Building either copies times from a table's session axis or collects the fix rows and runs the
 * GNSS-clock repair over them. Lookups then use the axis for the very list the timeline was built
 * from, and otherwise work from the fix times. Rows and table are held weakly, so each use locks
 * them first and has a path for when they are gone.
 */
#include "core/features/gps/domain/gps_fix_playback_timeline.h"

#include <algorithm>

#include "core/features/gps/domain/gnss_clock_repair.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/row_list_memory.h"

namespace quorvane::gps {
namespace {

using samples::GpsSampleList;
using samples::GpsSampleListPtr;
using samples::SessionGpsSample;

// A row as the cache compares it: the same row of the same table, or an equal
// stored sample. Holds no reference to a table, so an entry never keeps its list alive.
struct RowMark {
  // Compared by address and never dereferenced.
  const void* table = nullptr;
  std::size_t row = 0;
  std::optional<samples::SessionGpsSample> stored;

  static RowMark of(const samples::SessionGpsSample& sample) {
    if (sample.isTableRow()) return {sample.table().get(), sample.rowIndex(), std::nullopt};
    return {nullptr, 0, sample};
  }

  bool matches(const samples::SessionGpsSample& sample) const {
    if (sample.isTableRow()) return table == sample.table().get() && row == sample.rowIndex();
    return stored && *stored == sample;
  }
};

struct CachedTimeline {
  std::size_t length = 0;
  // Both marks are set when the list has rows and stay empty otherwise, which is why matches()
  // returns on length 0 before reading them.
  std::optional<RowMark> first;
  std::optional<RowMark> last;
  GpsFixPlaybackTimeline::Ptr timeline;

  bool matches(const samples::GpsSampleList& rows) const {
    if (rows.size() != length) return false;
    if (length == 0) return true;
    return first->matches(rows.front()) && last->matches(rows.back());
  }
};

RowListMemory<samples::GpsSampleList, CachedTimeline>& timelineCache() {
  // One cache per thread means lookups need no lock; a list used on two threads gets a timeline
  // built on each.
  thread_local RowListMemory<samples::GpsSampleList, CachedTimeline> cache;
  return cache;
}

}  // namespace

GpsFixPlaybackTimeline::GpsFixPlaybackTimeline(std::vector<std::int32_t> fixRowIndexes,
                                               std::vector<std::int64_t> fixPlaybackMs,
                                               samples::GpsAxisRepairStatus repairStatus)
    : fixRowIndexes_(std::move(fixRowIndexes)), fixPlaybackMs_(std::move(fixPlaybackMs)), repairStatus_(repairStatus) {}

GpsFixPlaybackTimeline GpsFixPlaybackTimeline::fromFixes(
    std::vector<std::int32_t> fixRowIndexes, std::span<const std::int64_t> fixElapsedMs,
    std::span<const std::optional<std::int64_t>> fixWeekTimeMs) {
  if (fixRowIndexes.empty()) return {};
  GnssClockRepair repair = repairFixTimesFromGnssClock(fixElapsedMs, fixWeekTimeMs);
  // Without rebuilt times the arrival times stand in, so there is one playback time per fix either
  // way. The status is passed on in both cases, and playbackMsAt depends on it.
  std::vector<std::int64_t> playback =
      repair.hasTimes() ? std::move(repair.times)
                        : std::vector<std::int64_t>(fixElapsedMs.begin(), fixElapsedMs.end());
  return {std::move(fixRowIndexes), std::move(playback), repair.status};
}

GpsFixPlaybackTimeline::Ptr GpsFixPlaybackTimeline::build(const samples::GpsSampleListPtr& rows) {
  auto timeline = std::make_shared<GpsFixPlaybackTimeline>();
  timeline->rows_ = rows;
  if (!rows) return timeline;
  const GpsRowColumns columns(*rows);
  const samples::GpsSampleTable* table = columns.table();
  // A session axis already holds measured times, so its fixes are copied as they are and no repair
  // runs here.
  if (table && table->sessionAxis()) {
    const samples::GpsSessionAxis& axis = *table->sessionAxis();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!axis.isFixAt(i)) continue;
      timeline->fixRowIndexes_.push_back(static_cast<std::int32_t>(i));
      timeline->fixPlaybackMs_.push_back(axis.playbackMsAt(i, table->elapsedMsAt(i)));
    }
    timeline->repairStatus_ = axis.repairStatus();
    // Set on this path alone; a locked axisTable_ therefore tells the lookups that a session axis
    // exists.
    timeline->axisTable_ = table->shared_from_this();
    return timeline;
  }

  const std::vector<std::uint8_t> flags = columns.positionFixFlags();
  const std::vector<std::int64_t> elapsed = columns.elapsedMs();
  const std::vector<std::optional<std::int64_t>> weekTime = columns.gpsWeekTimeMs();
  std::vector<std::int32_t> fixRows;
  std::vector<std::int64_t> fixElapsed;
  std::vector<std::optional<std::int64_t>> fixWeek;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    fixRows.push_back(static_cast<std::int32_t>(i));
    fixElapsed.push_back(elapsed[i]);
    fixWeek.push_back(weekTime[i]);
  }
  GpsFixPlaybackTimeline built = fromFixes(std::move(fixRows), fixElapsed, fixWeek);
  // The members are moved one by one because assigning the whole object would wipe the rows_ link
  // set above.
  timeline->fixRowIndexes_ = std::move(built.fixRowIndexes_);
  timeline->fixPlaybackMs_ = std::move(built.fixPlaybackMs_);
  timeline->repairStatus_ = built.repairStatus_;
  return timeline;
}

std::vector<TimedPositionFix> GpsFixPlaybackTimeline::fixes() const {
  std::vector<TimedPositionFix> out;
  // The locked pointer keeps the list alive for the whole loop.
  const samples::GpsSampleListPtr list = rows_.lock();
  if (!list) return out;
  out.reserve(fixRowIndexes_.size());
  for (std::size_t i = 0; i < fixRowIndexes_.size(); ++i) {
    const auto rowIndex = static_cast<std::size_t>(fixRowIndexes_[i]);
    out.push_back({(*list)[rowIndex], rowIndex, fixPlaybackMs_[i]});
  }
  return out;
}

std::int64_t GpsFixPlaybackTimeline::playbackMsForRow(const samples::GpsSampleList& rows, std::size_t index) const {
  if (const auto table = axisTable_.lock()) {
    // The axis is indexed by the rows of the original list, so it is used only when the caller
    // passes that same object. An equal copy or a sublist goes through the fix times below.
    if (&rows == rows_.lock().get()) return table->sessionAxis()->playbackMsAt(index, table->elapsedMsAt(index));
  }
  const samples::GpsSampleTable* table = tableBehindRows(rows);
  const std::int64_t elapsed = table ? table->elapsedMsAt(index) : rows[index].elapsedMs();
  return playbackMsAt(index, elapsed);
}

std::vector<std::int64_t> GpsFixPlaybackTimeline::playbackMsForRows(const samples::GpsSampleList& rows) const {
  const std::size_t count = rows.size();
  std::vector<std::int64_t> times(count);
  if (const auto table = axisTable_.lock()) {
    // The same identity test as in playbackMsForRow, made once for the whole list, so both methods
    // give a row the same time.
    if (&rows == rows_.lock().get()) {
      const auto& axis = *table->sessionAxis();
      for (std::size_t i = 0; i < count; ++i) times[i] = axis.playbackMsAt(i, table->elapsedMsAt(i));
      return times;
    }
  }
  const samples::GpsSampleTable* table = tableBehindRows(rows);
  for (std::size_t i = 0; i < count; ++i) {
    times[i] = playbackMsAt(i, table ? table->elapsedMsAt(i) : rows[i].elapsedMs());
  }
  return times;
}

// A fix row takes its rebuilt time and other rows are clamped between the fixes around them. With
// repaired fixes at row 4 (1,000 ms) and row 8 (1,400 ms), row 6 arriving at 1,700 plays at 1,400,
// while one arriving at 1,200 keeps 1,200. The search needs fix row indexes in ascending order.
std::int64_t GpsFixPlaybackTimeline::playbackMsAt(std::size_t rowIndex, std::int64_t elapsedMs) const {
  if (repairStatus_ != samples::GpsAxisRepairStatus::repaired) return elapsedMs;
  const auto found = std::lower_bound(fixRowIndexes_.begin(), fixRowIndexes_.end(),
                                      static_cast<std::int64_t>(rowIndex),
                                      [](std::int32_t entry, std::int64_t index) { return entry < index; });
  const auto p = static_cast<std::size_t>(found - fixRowIndexes_.begin());
  if (p < fixRowIndexes_.size() && static_cast<std::size_t>(fixRowIndexes_[p]) == rowIndex) {
    return fixPlaybackMs_[p];
  }
  // Rows before the first fix keep their arrival time; rows after the last may not play earlier
  // than that fix.
  if (p == 0) return elapsedMs;
  if (p >= fixRowIndexes_.size()) return std::max(elapsedMs, fixPlaybackMs_.back());
  // Fix times run forward from the repair's anchor on; arrival times before it may
  // not, so the bounds are ordered before the row is held between them.
  const std::int64_t a = fixPlaybackMs_[p - 1];
  const std::int64_t b = fixPlaybackMs_[p];
  return std::clamp(elapsedMs, std::min(a, b), std::max(a, b));
}

GpsFixPlaybackTimeline::Ptr gpsFixPlaybackTimeline(const samples::GpsSampleListPtr& rows) {
  auto& cache = timelineCache();
  if (const CachedTimeline* cached = cache.find(rows); cached && cached->matches(*rows)) {
    return cached->timeline;
  }
  GpsFixPlaybackTimeline::Ptr timeline = GpsFixPlaybackTimeline::build(rows);
  // A null list has an empty timeline and is not cached, as the entry below reads its length and
  // end rows.
  if (!rows) return timeline;
  CachedTimeline entry;
  entry.length = rows->size();
  if (entry.length > 0) {
    entry.first = RowMark::of(rows->front());
    entry.last = RowMark::of(rows->back());
  }
  entry.timeline = timeline;
  cache.put(rows, std::move(entry));
  return timeline;
}

// The evidence is tried in order: the session axis, the row's own freshness flag, then a
// comparison with the nearest earlier row that has a position. A row lacking latitude or longitude
// is no fix unless an axis says so.
bool isPositionFixRow(const samples::GpsSampleList& rows, std::size_t index) {
  const samples::GpsSampleTable* table = tableBehindRows(rows);
  if (table) {
    if (table->sessionAxis()) return table->sessionAxis()->isFixAt(index);
    const auto latitude = table->latitudeAt(index);
    const auto longitude = table->longitudeAt(index);
    if (!latitude || !longitude) return false;
    if (const auto fresh = table->isFreshPositionFixAt(index)) return *fresh;
    // Counts from index - 1 down to 0 without unsigned wrap-around. Rows without a position are
    // skipped, so for positions A, none, A the third row is a repeat, while A, none, B makes it a
    // fix. With no earlier position the row counts as new.
    for (std::size_t k = index; k-- > 0;) {
      const auto lat = table->latitudeAt(k);
      const auto lon = table->longitudeAt(k);
      if (lat && lon) return !(*lat == *latitude && *lon == *longitude);
    }
    return true;
  }
  // The same rules read through the row objects, for lists with no single table behind them; a
  // change to one branch belongs in the other too.
  const samples::SessionGpsSample row = rows[index];
  const auto latitude = row.latitude();
  const auto longitude = row.longitude();
  if (!latitude || !longitude) return false;
  if (const auto fresh = row.isFreshPositionFix()) return *fresh;
  for (std::size_t k = index; k-- > 0;) {
    const samples::SessionGpsSample earlier = rows[k];
    const auto lat = earlier.latitude();
    const auto lon = earlier.longitude();
    if (lat && lon) return !(*lat == *latitude && *lon == *longitude);
  }
  return true;
}

// The list must not be null, because it is dereferenced for the lookup.
std::int64_t routeRowPlaybackMs(const samples::GpsSampleListPtr& rows, std::size_t index) {
  return gpsFixPlaybackTimeline(rows)->playbackMsForRow(*rows, index);
}

samples::GpsSampleListPtr gpsSamplesInPlaybackOrder(const samples::GpsSampleList& rows) {
  std::vector<samples::SessionGpsSample> sorted(rows.begin(), rows.end());
  // Sorts a copy by arrival time, not by timeline times. Three rows at 500 ms with times of week
  // 20, none and 10 come out as 10, 20, none; the stable sort keeps full ties in their given
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const samples::SessionGpsSample& a, const samples::SessionGpsSample& b) {
                     if (a.elapsedMs() != b.elapsedMs()) return a.elapsedMs() < b.elapsedMs();
                     const auto ga = a.gpsWeekTimeMs();
                     const auto gb = b.gpsWeekTimeMs();
                     if (ga && gb) return *ga < *gb;
                     return ga.has_value() && !gb.has_value();
                   });
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(sorted));
}

}  // namespace quorvane::gps
