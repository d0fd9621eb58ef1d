#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_axis_repair_status.h"
#include "core/features/samples/domain/sample_bool_column.h"
#include "core/features/samples/domain/sample_int_column.h"

namespace quorvane::samples {

// The session's position fixes within one horizontal-accuracy limit: how many, and the median gap
// between their times (none below two fixes).
struct GpsSessionFixSummary {
  std::int64_t count = 0;
  std::optional<std::int64_t> medianGapMs;

  bool operator==(const GpsSessionFixSummary&) const = default;
};

// Keyed by the accuracy limit in metres; infinity stands for no limit.
using GpsSessionFixSummaries = std::map<double, GpsSessionFixSummary>;

// The per-row session time axis a GPS table may carry: each row's playback time
// as an offset from its elapsed time, and whether the row is a position fix.
// Measured once over a whole session, so windows cut from it keep the session's
// times. Immutable; shared through Ptr.
class GpsSessionAxis {
 public:
  using Ptr = std::shared_ptr<const GpsSessionAxis>;

  // `playbackOffsetMs` is absent when every row plays at its elapsed time;
  // either column, when present, has `rowCount` rows.
  // `repairStatus` is that of the whole-session timeline the axis was measured from.
  GpsSessionAxis(std::size_t rowCount, SampleIntColumn::Ptr playbackOffsetMs, SampleBoolColumn::Ptr fixFlags,
                 GpsAxisRepairStatus repairStatus = GpsAxisRepairStatus::tooFewFixes,
                 GpsSessionFixSummaries fixSummaries = {})
      : rowCount_(rowCount),
        playbackOffsetMs_(std::move(playbackOffsetMs)),
        fixFlags_(std::move(fixFlags)),
        repairStatus_(repairStatus),
        fixSummaries_(std::move(fixSummaries)) {}

  std::size_t rowCount() const { return rowCount_; }
  const SampleIntColumn::Ptr& playbackOffsetMs() const { return playbackOffsetMs_; }
  const SampleBoolColumn::Ptr& fixFlags() const { return fixFlags_; }
  GpsAxisRepairStatus repairStatus() const { return repairStatus_; }
  // Of the whole session, kept by every slice.
  const GpsSessionFixSummaries& fixSummaries() const { return fixSummaries_; }

  // An absent flag reads false.
  bool isFixAt(std::size_t row) const { return fixFlags_ && (*fixFlags_)[row].value_or(false); }

  std::int64_t playbackMsAt(std::size_t row, std::int64_t elapsedMs) const {
    if (!playbackOffsetMs_) return elapsedMs;
    return elapsedMs + (*playbackOffsetMs_)[row].value_or(0);
  }

  // The axis of rows start … end − 1; the caller has checked the range.
  Ptr slice(std::size_t start, std::size_t end) const {
    return std::make_shared<const GpsSessionAxis>(end - start,
                                                  playbackOffsetMs_ ? playbackOffsetMs_->slice(start, end) : nullptr,
                                                  fixFlags_ ? fixFlags_->slice(start, end) : nullptr, repairStatus_,
                                                  fixSummaries_);
  }

 private:
  std::size_t rowCount_;
  SampleIntColumn::Ptr playbackOffsetMs_;
  SampleBoolColumn::Ptr fixFlags_;
  GpsAxisRepairStatus repairStatus_;
  GpsSessionFixSummaries fixSummaries_;
};

}  // namespace quorvane::samples
