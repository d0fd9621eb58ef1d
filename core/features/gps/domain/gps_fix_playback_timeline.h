#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/features/samples/domain/gps_axis_repair_status.h"
#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

// One position fix with its playback time.
struct TimedPositionFix {
  samples::SessionGpsSample row;
  std::size_t rowIndex = 0;
  std::int64_t elapsedMs = 0;
};

// The playback time of every row of a GPS row list: the rows' arrival times, except
// that when fixes arrived in a backlog their times are rebuilt from the GNSS clock
// and the rows between fixes are held between their neighbouring fixes. A table
// that carries a session axis supplies the whole session's measured times instead.
class GpsFixPlaybackTimeline {
 public:
  using Ptr = std::shared_ptr<const GpsFixPlaybackTimeline>;

  GpsFixPlaybackTimeline() = default;
  GpsFixPlaybackTimeline(std::vector<std::int32_t> fixRowIndexes, std::vector<std::int64_t> fixPlaybackMs,
                         samples::GpsAxisRepairStatus repairStatus);

  // Runs the GNSS-clock repair over the given fixes (their row indexes, arrival
  // times and times of week, in row order).
  static GpsFixPlaybackTimeline fromFixes(std::vector<std::int32_t> fixRowIndexes,
                                          std::span<const std::int64_t> fixElapsedMs,
                                          std::span<const std::optional<std::int64_t>> fixWeekTimeMs);

  // A new timeline of the rows; see gpsFixPlaybackTimeline for the cached one.
  static Ptr build(const samples::GpsSampleListPtr& rows);

  const std::vector<std::int32_t>& fixRowIndexes() const { return fixRowIndexes_; }
  const std::vector<std::int64_t>& fixPlaybackMs() const { return fixPlaybackMs_; }
  samples::GpsAxisRepairStatus repairStatus() const { return repairStatus_; }

  // The row list it was built for, and the table whose session axis it read; null
  // once they are gone (a timeline never keeps its rows alive).
  samples::GpsSampleListPtr rows() const { return rows_.lock(); }
  samples::GpsSampleTable::Ptr axisTable() const { return axisTable_.lock(); }

  // One entry per fix, made on demand; empty once the rows are gone.
  std::vector<TimedPositionFix> fixes() const;

  // Playback ms of row `index` of `rows`.
  std::int64_t playbackMsForRow(const samples::GpsSampleList& rows, std::size_t index) const;
  // The same of every row of `rows`, in order, with the timeline's rows and table looked up once.
  std::vector<std::int64_t> playbackMsForRows(const samples::GpsSampleList& rows) const;

  // Playback ms of row `rowIndex` whose arrival time is `elapsedMs`, from the fixes.
  std::int64_t playbackMsAt(std::size_t rowIndex, std::int64_t elapsedMs) const;

 private:
  std::vector<std::int32_t> fixRowIndexes_;
  std::vector<std::int64_t> fixPlaybackMs_;
  samples::GpsAxisRepairStatus repairStatus_ = samples::GpsAxisRepairStatus::tooFewFixes;
  std::weak_ptr<samples::GpsSampleList> rows_;
  std::weak_ptr<const samples::GpsSampleTable> axisTable_;
};

// The timeline of a row list, kept per list object on this thread and rebuilt when
// the list's length, first row or last row changed since it was built.
GpsFixPlaybackTimeline::Ptr gpsFixPlaybackTimeline(const samples::GpsSampleListPtr& rows);

// Whether row `index` is a new position fix rather than a repeated position.
bool isPositionFixRow(const samples::GpsSampleList& rows, std::size_t index);

// Playback ms of a row by the cached timeline of its list.
std::int64_t routeRowPlaybackMs(const samples::GpsSampleListPtr& rows, std::size_t index);

// A new list of the rows by elapsed time, then time of week (rows without it last),
// then their position in the given list.
samples::GpsSampleListPtr gpsSamplesInPlaybackOrder(const samples::GpsSampleList& rows);

}  // namespace quorvane::gps
