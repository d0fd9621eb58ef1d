/*
 * Moves OBD rows back towards the time the device captured their values, then fills in missing
 * gears. rowTimesOf extracts each row's elapsed time and staleness. correct decides from the
 * capture clock, or from drifts when the clock is unknown, whether to shift at all; it then works
 * out a target per row, makes the targets non-decreasing and lets withNewTimes build the list.
 * correctRecordedObdSamples adds the log entry, and the two process functions add the gear fill,
 * in one go or in slices. No state is kept between calls.
 */
#include "core/features/session/data/obd_time_corrector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/data/synthetic_gear_fill_slices.h"
#include "core/features/session/domain/synthetic_gear_fill.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session {

namespace {

// Per-row facts the corrector reads, straight from the columns for a table's rows.
struct RowTimes {
  // Both vectors are indexed by row and have the same length.
  std::vector<std::int64_t> elapsedMs;
  std::vector<std::optional<std::int64_t>> staleMs;  // none without a device capture time
};

// Staleness is the host stamp minus the capture time, cut to whole milliseconds towards zero:
// 250,900 µs gives 250. A capture up to 999 µs after the stamp gives 0, so it doesn't count as a
// clock anomaly later.
RowTimes rowTimesOf(const samples::TelemetrySampleList& rows) {
  RowTimes times;
  const std::size_t n = rows.size();
  times.elapsedMs.resize(n);
  times.staleMs.resize(n);
  // A table is read straight from its columns, while other lists need a whole sample per row. Both
  // paths must yield the same numbers, or the correction would depend on how the rows are stored.
  if (const auto* view = dynamic_cast<const samples::ObdTableRows*>(&rows)) {
    const auto table = view->table();
    const auto& captures = table->extras().deviceCaptureTimes;
    for (std::size_t i = 0; i < n; ++i) {
      times.elapsedMs[i] = table->elapsedMsAt(i);
      if (!captures) continue;
      const std::int64_t stamp = table->timestampMicrosAt(i);
      const auto capture = captures->at(i, stamp);
      if (capture) times.staleMs[i] = (stamp - *capture) / 1000;
    }
    return times;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const samples::SessionTelemetrySample sample = rows[i];
    times.elapsedMs[i] = sample.elapsedMs();
    if (const auto capture = sample.deviceCapturedAt()) {
      times.staleMs[i] = (sample.timestamp().microsecondsSinceEpoch() - capture->microsecondsSinceEpoch()) / 1000;
    }
  }
  return times;
}

// Needs at least one value, as the even branch reads the entry before the middle; drifts passes at
// least 20. The argument is a copy because sorting reorders it.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Compares the median staleness of the first and last fifth of the usable rows, so single outliers
// don't decide. Medians of 100 ms at 10,000 ms and 150 ms at 110,000 ms give 50 / 100,000, which
// is 500 ppm and counts as drift. Falling staleness counts like rising.
bool drifts(const RowTimes& times) {
  std::vector<std::pair<std::int64_t, std::int64_t>> kept;  // (elapsed, stale)
  for (std::size_t i = 0; i < times.elapsedMs.size(); ++i) {
    const auto& stale = times.staleMs[i];
    // Negative and over-ceiling values are left out here, just as correct refuses to shift by
    // them.
    if (stale && *stale >= 0 && *stale <= ObdTimeCorrector::kCeilingMs) kept.emplace_back(times.elapsedMs[i], *stale);
  }
  if (kept.size() < 100 || kept.back().first - kept.front().first < 30000) return false;
  const std::size_t b = kept.size() / 5;
  if (b < 2) return false;
  auto medians = [&](std::size_t from) {
    std::vector<double> elapsed;
    std::vector<double> stale;
    for (std::size_t i = from; i < from + b; ++i) {
      elapsed.push_back(static_cast<double>(kept[i].first));
      stale.push_back(static_cast<double>(kept[i].second));
    }
    return std::pair{median(elapsed), median(stale)};
  };
  const auto [earlyElapsed, earlyStale] = medians(0);
  const auto [lateElapsed, lateStale] = medians(kept.size() - b);
  const double span = lateElapsed - earlyElapsed;
  // Also protects the division below when both medians fall on the same time.
  if (!(span > 0)) return false;
  const double ppm = std::fabs((lateStale - earlyStale) / span) * 1'000'000.0;
  return ppm >= 500.0;
}

samples::TelemetrySampleListPtr withNewTimes(const samples::TelemetrySampleListPtr& rows,
                                             const std::vector<std::int64_t>& before,
                                             const std::vector<std::int64_t>& after) {
  // With nothing to change the caller gets the very same list back, without a copy. Both vectors
  // need one entry per row.
  if (before == after) return rows;
  if (const auto* view = dynamic_cast<const samples::ObdTableRows*>(rows.get())) {
    samples::SampleIntColumnBuilder column(after.size());
    for (const std::int64_t t : after) column.add(t);
    return view->table()->withElapsedMs(column.build())->rows();
  }
  std::vector<samples::SessionTelemetrySample> copy;
  copy.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const samples::SessionTelemetrySample sample = (*rows)[i];
    copy.push_back(after[i] == before[i] ? sample : sample.copyWith(after[i]));
  }
  return samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(copy));
}

}  // namespace

std::string ObdCorrectionStats::toString() const {
  auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
  return "ObdCorrectionStats(enabled: " + b(enabled) + ", corrected: " + std::to_string(corrected) +
         ", nullSkipped: " + std::to_string(nullSkipped) + ", clockAnomaly: " + std::to_string(clockAnomaly) +
         ", overCeiling: " + std::to_string(overCeiling) + ", guardCapped: " + std::to_string(guardCapped) +
         ", skippedDeviceClock: " + std::to_string(skippedDeviceClock) +
         ", captureClockInferred: " + b(captureClockInferred) + ", meanShiftMs: " + std::to_string(meanShiftMs) +
         ", p95ShiftMs: " + std::to_string(p95ShiftMs) + ")";
}

bool ObdTimeCorrector::staleIntervalDrifts(const samples::TelemetrySampleList& rows) {
  return drifts(rowTimesOf(rows));
}

ObdCorrectionResult ObdTimeCorrector::correct(const samples::TelemetrySampleListPtr& rows,
                                              std::optional<SessionCaptureClock> captureClock) {
  ObdCorrectionResult result{rows, {}};
  // Null or empty input comes back as it is, with zero counts; the code below relies on a first
  // row when it reads targets[0].
  if (!rows || rows->empty()) return result;
  const RowTimes times = rowTimesOf(*rows);
  const std::size_t n = times.elapsedMs.size();

  bool skip = false;
  // A recorded clock settles the question. Drift is judged only without one, and only then can
  // captureClockInferred become true.
  if (captureClock) {
    skip = *captureClock == SessionCaptureClock::device;
  } else {
    skip = drifts(times);
    result.stats.captureClockInferred = skip;
  }
  if (skip) {
    // The rows keep their times, yet each is still counted: with a capture time as
    // skippedDeviceClock, without one as nullSkipped.
    for (const auto& stale : times.staleMs) (stale ? result.stats.skippedDeviceClock : result.stats.nullSkipped) += 1;
    return result;
  }

  ObdCorrectionStats& stats = result.stats;
  std::vector<std::int64_t> targets(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t elapsed = times.elapsedMs[i];
    // Without a capture time a row has no shift of its own, but the pass below can still raise its
    // time to that of an earlier row.
    if (!times.staleMs[i]) {
      targets[i] = elapsed;
      ++stats.nullSkipped;
      continue;
    }
    std::int64_t shift = *times.staleMs[i];
    // A negative or over-ceiling staleness can't be trusted as an age, so the row gets no shift.
    // It still adds to corrected, which counts every row with a capture time, not just the moved
    // ones.
    if (shift < 0) {
      shift = 0;
      ++stats.clockAnomaly;
    } else if (shift > kCeilingMs) {
      shift = 0;
      ++stats.overCeiling;
    }
    // At elapsed 10,000 a staleness of 250 gives 9,750, while 900 gives 9,100 and is then capped
    // to 9,600. At elapsed 300 a staleness of 900 stops at 0, a move of only 300, so the cap isn't
    // counted.
    std::int64_t target = std::max<std::int64_t>(elapsed - shift, 0);
    if (elapsed - target > kGuardCapMs) {
      target = elapsed - kGuardCapMs;
      ++stats.guardCapped;
    }
    targets[i] = target;
    ++stats.corrected;
  }

  std::vector<std::int64_t> newTimes(n);
  std::vector<std::int64_t> shifts;
  shifts.reserve(static_cast<std::size_t>(stats.corrected));
  std::int64_t running = targets[0];
  for (std::size_t i = 0; i < n; ++i) {
    // The running maximum keeps time from going backwards: if the row ahead ended at 10,000 and
    // this one, recorded at 10,100, has the target 9,800, it gets 10,000 and its effective shift
    // is 100.
    running = std::max(running, targets[i]);
    newTimes[i] = running;
    // Measures the shift actually applied, after cap and ordering. The floor of 0 covers a row
    // that the running maximum placed later than it was recorded.
    if (times.staleMs[i]) shifts.push_back(std::max<std::int64_t>(times.elapsedMs[i] - running, 0));
  }
  result.rows = withNewTimes(rows, times.elapsedMs, newTimes);

  if (!shifts.empty()) {
    // Whole milliseconds: the sum is exact in any order.
    long double sum = 0;
    for (const std::int64_t s : shifts) sum += s;
    // Halves round away from zero: shifts of 100 and 101 give a mean of 101.
    stats.meanShiftMs = static_cast<std::int64_t>(std::llround(static_cast<double>(sum / shifts.size())));
    const auto count = static_cast<std::int64_t>(shifts.size());
    // Nearest-rank percentile as a zero-based index: 30 shifts give ceil(28.5) - 1 = 28, the
    // second largest. A single shift gives index 0.
    auto index = static_cast<std::int64_t>(std::ceil(0.95 * static_cast<double>(count))) - 1;
    index = std::clamp<std::int64_t>(index, 0, count - 1);
    // The entry a full sort would put there, without sorting the rest.
    const auto at = shifts.begin() + index;
    std::nth_element(shifts.begin(), at, shifts.end());
    stats.p95ShiftMs = *at;
  }
  return result;
}

samples::TelemetrySampleListPtr correctRecordedObdSamples(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary,
                                                          const std::optional<std::string>& surface) {
  const ObdCorrectionResult result = ObdTimeCorrector::correct(rows, summary.obdCaptureClock());
  const ObdCorrectionStats& stats = result.stats;
  const auto& log = AppLog::of("session_obd_alignment");
  LogFields fields;
  if (surface) fields.set("surface", *surface);
  const std::size_t rowCount = rows ? rows->size() : 0;
  // Tested first, because a skipped stream also has corrected at 0 and would otherwise be logged
  // as having no capture time.
  if (stats.skippedDeviceClock >= 1) {
    log.info("OBD alignment skipped (device-stamped capture time" +
                 std::string(stats.captureClockInferred
                                 ? ", INFERRED from a drifting stale interval — this session predates recorded provenance"
                                 : "") +
                 "): session=" + summary.id + " rows=" + std::to_string(stats.skippedDeviceClock) +
                 ". The stale interval on this stream is the device clock error, not held-value age.",
             std::move(fields));
  } else if (stats.corrected == 0) {
    log.info("OBD alignment no-op (no device-capture time): session=" + summary.id + " rows=" +
                 std::to_string(rowCount) + " (pre-DR-3 or shared/old session).",
             std::move(fields));
  } else if (stats.corrected >= 20 && 2 * stats.guardCapped > stats.corrected) {
    // Needs 20 corrected rows and more than half of them capped: 11 of 20 warns, 10 of 20 does
    // not. The rows are returned corrected either way.
    log.warning("OBD alignment capped on most rows — the stale interval does not look like held-value age: session=" +
                    summary.id + " " + stats.toString() + ". Check the stream's capture-clock classification.",
                std::move(fields));
  } else {
    log.info("OBD alignment applied: session=" + summary.id + " " + stats.toString() + ".", std::move(fields));
  }
  return result.rows;
}

samples::TelemetrySampleListPtr processRecordedObdSamples(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary,
                                                          const std::optional<std::string>& surface) {
  // Time correction comes first, so the gear fill works on the corrected times.
  return fillMissingSyntheticGears(correctRecordedObdSamples(rows, summary, surface), summary);
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments once it
// suspends. The correction and its log entry run before the first co_await; only the gear fill is
// sliced.
QCoro::Task<samples::TelemetrySampleListPtr> processRecordedObdSamplesInSlices(samples::TelemetrySampleListPtr rows,
                                                                               SessionRecordingSummary summary,
                                                                               std::optional<std::string> surface) {
  samples::TelemetrySampleListPtr corrected = correctRecordedObdSamples(rows, summary, surface);
  co_return co_await fillMissingSyntheticGearsInSlices(std::move(corrected), std::move(summary));
}

}  // namespace quorvane::session
