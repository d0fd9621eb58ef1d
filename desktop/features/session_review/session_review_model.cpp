/*
 * Turns a recorded session into the lap rows, selection and sector statuses of the review. The
 * source loads three sample streams and, once asked, times the sectors on a worker; it signals
 * changed() as results arrive. The model answers that signal in sync(), which analyses a new
 * sample set and compares sector timing, video segments and clip order with what it holds before
 * it rebuilds the rows. New results are recognised by pointer, so a source must publish a new
 * object instead of altering one in place. Background work holds only guarded pointers and copies,
 * so either object may go away while it runs.
 */
#include "desktop/features/session_review/session_review_model.h"

#include <algorithm>

#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/session_video/domain/session_video_sector_timing_basis.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace session_review_model {
namespace {

// The default analysis of the model. It reads only its arguments, which lets startAnalysis() run
// it on a worker as well as on the calling thread.
session::SessionAnalysisReport buildReport(std::vector<SessionLapSummary> laps, samples::GpsSampleListPtr gps,
                                           samples::TelemetrySampleListPtr obd,
                                           samples::HeartRateSampleListPtr heartRate,
                                           std::optional<std::int64_t> allTimeBestLapDurationMs) {
  // Empty lists take the place of absent streams. They have to outlive the build() call below,
  // since the references may bind to them.
  const samples::StoredSampleList<samples::SessionGpsSample> noGps;
  const samples::StoredSampleList<samples::SessionTelemetrySample> noObd;
  const samples::StoredSampleList<samples::SessionHeartRateSample> noHeartRate;
  const samples::GpsSampleList& gpsRows = gps ? *gps : static_cast<const samples::GpsSampleList&>(noGps);
  const samples::TelemetrySampleList& obdRows = obd ? *obd : static_cast<const samples::TelemetrySampleList&>(noObd);
  const samples::HeartRateSampleList& heartRateRows =
      heartRate ? *heartRate : static_cast<const samples::HeartRateSampleList&>(noHeartRate);
  // The parameter order differs from this function's: heart rate comes second here and telemetry
  // after the laps.
  return session::SessionAnalysisReport::build(gpsRows, heartRateRows, laps, obdRows, allTimeBestLapDurationMs);
}

// Absent streams count as zero: 12,000 GPS rows, no telemetry and 3,000 heart rate rows give
// 15,000, the figure startAnalysis() holds against its inline limit.
std::size_t rowCount(const SessionReviewPlaybackData& data) {
  return (data.gps ? data.gps->size() : 0) + (data.obd ? data.obd->size() : 0) +
         (data.heartRate ? data.heartRate->size() : 0);
}

const AppLogger& reviewLog() { return AppLog::of("desktop.session.review"); }

}  // namespace
}  // namespace session_review_model

using namespace session_review_model;

PlaybackSessionReviewSource::PlaybackSessionReviewSource(std::shared_ptr<session::SessionStreamSource> streams,
                                                         SessionRecordingSummary session,
                                                         SpeedUnit speedUnit, QObject* parent)
    : SessionReviewSource(parent), streams_(std::move(streams)), session_(std::move(session)), speedUnit_(speedUnit) {}

// Runs once per source: started_ is never reset, so a failed load is not repeated by calling this
// again.
void PlaybackSessionReviewSource::load() {
  if (started_ || !streams_) return;
  started_ = true;
  // The coroutine takes its state as parameters because they are copied into its frame; captures
  // would die with the temporary lambda at the first suspension.
  [](QPointer<PlaybackSessionReviewSource> self, std::shared_ptr<session::SessionStreamSource> streams,
     SessionRecordingSummary session, SpeedUnit unit) -> QCoro::Task<void> {
    auto data = std::make_shared<SessionReviewPlaybackData>();
    data->speedUnit = unit;
    // The streams load one after another, and settle() keeps an error as a value, so a failure is
    // dealt with only after all three have ended.
    auto gps = co_await settle(streams->loadGpsSamples(session));
    auto obd = co_await settle(streams->loadObdSamples(session));
    auto heartRate = co_await settle(streams->loadHeartRateSamples(session));
    if (!self) co_return;
    // Set before the errors are examined, so that a failed load also counts as ended and settled()
    // can become true.
    self->loadEnded_ = true;
    // One failed stream discards the other two as well: data_ stays null, and only the first error
    // found is logged.
    for (const auto* failure : {&gps.error, &obd.error, &heartRate.error}) {
      if (!*failure) continue;
      reviewLog().warning("Could not load the session's samples for the lap table.",
                          {{"sessionId", session.id}, {"error", db::errorTypeName(*failure)}});
      emit self->changed();
      co_return;
    }
    data->gps = std::move(*gps.value);
    data->obd = std::move(*obd.value);
    data->heartRate = std::move(*heartRate.value);
    self->data_ = std::move(data);
    // Started before the news of the samples, so that a listener never takes the source for settled while its
    // sector timing is still to come.
    self->resolveSectorTiming();
    emit self->changed();
  }(QPointer<PlaybackSessionReviewSource>(this), streams_, session_, speedUnit_);
}

void PlaybackSessionReviewSource::requestSectorTiming() {
  sectorTimingRequested_ = true;
  resolveSectorTiming();
}

bool PlaybackSessionReviewSource::settled() const {
  if (!loadEnded_) return false;
  // Sector timing is awaited only if it was requested and there are GPS samples. With an empty GPS
  // list the source is settled as soon as the load ends, because resolveSectorTiming() never
  // starts.
  const bool timed = sectorTimingRequested_ && data_ && data_->gps && !data_->gps->empty();
  return !timed || sectorTimingAnswered_;
}

// Once per source, when asked and the samples are in.
void PlaybackSessionReviewSource::resolveSectorTiming() {
  // Both load() and requestSectorTiming() come through here, as the request and the samples can
  // arrive in either order; the later of the two passes this check.
  if (!sectorTimingRequested_ || sectorTimingStarted_ || !data_ || !data_->gps || data_->gps->empty()) return;
  sectorTimingStarted_ = true;
  auto lines = lap_timing::curatedSectorSplitLinesFromTracks(RuntimeTrackCatalog::shared()->tracks(), session_);
  if (!lines || lines->empty()) {
    // No split lines for this session counts as an answer without a timing. No signal is sent from
    // here: load() emits right afterwards, and attach() syncs after its request.
    sectorTimingAnswered_ = true;
    return;
  }
  [](QPointer<PlaybackSessionReviewSource> self, std::vector<TrackSectorSplitLine> lines,
     samples::GpsSampleListPtr gps, SessionRecordingSummary session) -> QCoro::Task<void> {
    auto built = co_await settle(WorkerPool::shared().run(
        [](std::vector<TrackSectorSplitLine> lines, samples::GpsSampleListPtr gps, SessionRecordingSummary session) {
          return session_video::buildSessionVideoSectorTimingBasis(lines, gps, nullptr, session);
        },
        std::move(lines), std::move(gps), session));
    if (!self) co_return;
    // Marked before the outcome is looked at, so that a failure or an empty result also ends the
    // wait in settled().
    self->sectorTimingAnswered_ = true;
    if (built.failed()) {
      reviewLog().warning("Could not time the session's sectors.",
                          {{"sessionId", session.id}, {"error", db::errorTypeName(built.error)}});
      emit self->changed();
      co_return;
    }
    if (!*built.value) {
      emit self->changed();
      co_return;
    }
    self->sectorTiming_ =
        std::make_shared<const session_video::SessionVideoSectorTimingSnapshot>(std::move((*built.value)->snapshot));
    emit self->changed();
  }(QPointer<PlaybackSessionReviewSource>(this), std::move(*lines), data_->gps, session_);
}

SessionReviewModel::SessionReviewModel(SessionRecordingSummary session,
                                       std::optional<std::int64_t> allTimeBestLapDurationMs, bool ownsAllTimeBest,
                                       Analysis analysis, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      allTimeBestLapDurationMs_(allTimeBestLapDurationMs),
      ownsAllTimeBest_(ownsAllTimeBest),
      analysis_(analysis ? std::move(analysis) : Analysis(&buildReport)) {
  // Gives the model rows and a selection from the laps alone, before any source is attached.
  rebuildRows();
}

SessionReviewModel::~SessionReviewModel() { dispose(); }

// Passing null detaches: the sync() below then drops the sector timing, segments and clip order,
// while a report already built is kept.
void SessionReviewModel::attach(SessionReviewSource* source) {
  if (state_->disposed || source == source_) return;
  QObject::disconnect(sourceConnection_);
  source_ = source;
  if (source_) {
    sourceConnection_ = connect(source_, &SessionReviewSource::changed, this, [this] { sync(); });
    source_->requestSectorTiming();
  }
  sync();
}

// Samples that are loaded but not yet analysed keep the model unsettled. A source that ended
// without data does not, since there is nothing to analyse.
bool SessionReviewModel::settled() const {
  if (!source_) return true;
  if (!source_->settled() || isAnalysing_) return false;
  const auto data = source_->playbackData();
  return !data || data == analysedData_;
}

void SessionReviewModel::selectLap(const SessionLapSummary& lap) {
  auto key = session::sessionLapKey(lap);
  if (key == selectedLapKey_) return;
  selectedLapKey_ = std::move(key);
  emit changed();
}

void SessionReviewModel::dispose() {
  if (state_->disposed) return;
  // The flag lives in shared state that a running analysis also holds, so its result is dropped
  // even if the model object still exists.
  state_->disposed = true;
  QObject::disconnect(sourceConnection_);
  source_ = nullptr;
}

// The pointer leads into rows_, which rebuildRows() replaces, so it must not be kept across a
// change.
const session::SessionReviewLapRow* SessionReviewModel::selectedRow() const {
  if (!selectedLapKey_) return nullptr;
  for (const auto& row : rows_) {
    if (session::sessionLapKey(row.lap) == *selectedLapKey_) return &row;
  }
  return nullptr;
}

// Finds the latest timed lap that started strictly earlier. With timed laps starting at 1000 and
// 3000 and an untimed one at 2000, the lap at 3000 yields the one at 1000; the lap at 1000 yields
// none. Sorting a copy leaves the session's own lap order alone.
std::optional<SessionLapSummary> SessionReviewModel::previousTimedLap(const SessionLapSummary& lap) const {
  if (lap.type != SessionLapType::timed) return std::nullopt;
  std::vector<SessionLapSummary> ordered = session_.laps;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.startedAtMs < b.startedAtMs; });
  std::optional<SessionLapSummary> previous;
  for (const auto& other : ordered) {
    if (other.startedAtMs >= lap.startedAtMs) break;
    if (other.type == SessionLapType::timed) previous = other;
  }
  return previous;
}

void SessionReviewModel::sync() {
  if (state_->disposed) return;
  const SessionReviewSource* source = source_;
  if (source) {
    auto data = source->playbackData();
    // A small session is analysed within this call, which emits changed(); a listener may dispose
    // the model there, hence the second check below.
    if (data && data != analysedData_ && !isAnalysing_) startAnalysis(std::move(data));
  }
  if (state_->disposed) return;
  bool changedAnything = false;
  const auto snapshot = source ? source->sectorTiming() : nullptr;
  if (snapshot != sectorTiming_) {
    sectorTiming_ = snapshot;
    // The statuses were derived from the old snapshot; sectorStatusesFor() builds them anew on the
    // next request.
    sectorStatuses_.reset();
    changedAnything = true;
  }
  auto segments = source ? source->telemetryVideoSegments() : std::vector<session_video::SessionVideoSegment>{};
  if (!session::sameSessionVideoSegments(segments, segments_)) {
    segments_ = std::move(segments);
    changedAnything = true;
  }
  if (auto order = source ? source->clipOrder() : std::vector<std::string>{}; order != clipOrder_) {
    clipOrder_ = std::move(order);
    changedAnything = true;
  }
  // Without a difference the rows are still rebuilt when a report outlives its source or when
  // there are no rows.
  if (!changedAnything && !(!source && report_) && !rows_.empty()) return;
  rebuildRows();
  emit changed();
}

std::optional<std::vector<session_video::SessionVideoSectorStatus>> SessionReviewModel::sectorStatusesFor(
    const SessionLapSummary& lap) const {
  if (!sectorTiming_) return std::nullopt;
  if (!sectorStatuses_) sectorStatuses_ = session_video::buildSessionVideoSectorFinalStatuses(session_, *sectorTiming_);
  const auto found = sectorStatuses_->find(lap.number);
  if (found == sectorStatuses_->end()) return std::nullopt;
  return found->second;
}

void SessionReviewModel::rebuildRows() {
  std::optional<session::SessionReviewSectorTimes> sectors;
  if (sectorTiming_) {
    sectors.emplace();
    sectors->sectorCount = sectorCount();
    // The lambda holds its own reference to the snapshot, so the durations stay valid for as long
    // as the callback is kept.
    sectors->durationsForLap = [snapshot = sectorTiming_](std::int64_t lapNumber)
        -> std::optional<std::vector<std::optional<std::int64_t>>> {
      const auto* durations = snapshot->durationsForLap(lapNumber);
      if (!durations) return std::nullopt;
      return *durations;
    };
  }
  rows_ = session::buildSessionReviewRows(session_.laps, report_ ? &*report_ : nullptr, sectors ? &*sectors : nullptr,
                                          segments_);
  // The previous key is passed in and the result replaces it, so the selection is decided afresh
  // against the new rows.
  selectedLapKey_ = session::sessionReviewSelection(rows_, session_.laps, selectedLapKey_);
}

void SessionReviewModel::startAnalysis(SessionReviewPlaybackDataPtr data) {
  // Set before any work starts, so that a sync() arriving meanwhile does not begin a second
  // analysis.
  isAnalysing_ = true;
  const bool offThread = rowCount(*data) >= kInlineAnalysisRowLimit;
  if (!offThread) {
    // Small sessions: at once, here.
    auto outcome = settleNow([&] {
      return analysis_(session_.laps, data->gps, data->obd, data->heartRate, allTimeBestLapDurationMs_);
    });
    finishAnalysis(std::move(data), std::move(outcome.value), outcome.error, false);
    return;
  }
  // Large sessions: a worker gets copies of the laps and the immutable sample lists.
  [](QPointer<SessionReviewModel> self, std::shared_ptr<State> state, Analysis analysis,
     std::vector<SessionLapSummary> laps, SessionReviewPlaybackDataPtr data,
     std::optional<std::int64_t> allTimeBest) -> QCoro::Task<void> {
    auto running = WorkerPool::shared().run(analysis, std::move(laps), data->gps, data->obd, data->heartRate, allTimeBest);
    auto outcome = co_await settle(std::move(running));
    // The guarded pointer covers a destroyed model, the shared flag one that was disposed but
    // still exists; the latter only has its busy mark cleared.
    if (!self || state->disposed) {
      if (self) self->isAnalysing_ = false;
      co_return;
    }
    self->finishAnalysis(std::move(data), std::move(outcome.value), outcome.error, true);
  }(QPointer<SessionReviewModel>(this), state_, analysis_, session_.laps, std::move(data), allTimeBestLapDurationMs_);
}

void SessionReviewModel::finishAnalysis(SessionReviewPlaybackDataPtr data,
                                        std::optional<session::SessionAnalysisReport> report,
                                        std::exception_ptr error, bool offThread) {
  isAnalysing_ = false;
  if (state_->disposed) return;
  // Recorded for failures too; otherwise the next sync() would take the same samples as new and
  // analyse them again.
  analysedData_ = std::move(data);
  if (error) {
    reviewLog().warning("Could not analyse the session for the lap table; showing the summary alone.",
                        {{"sessionId", session_.id}, {"error", db::errorTypeName(error)},
                         {"stackTrace", db::errorMessage(error)}});
  } else {
    report_ = std::move(report);
    reviewLog().debug("Analysed the session for the lap table.",
                      {{"sessionId", session_.id},
                       {"lapRows", static_cast<std::int64_t>(report_->rows().size())},
                       {"timedLaps", report_->insights().timedLapCount},
                       {"outliers", report_->insights().outlierLapCount},
                       {"offThread", offThread}});
  }
  rebuildRows();
  emit changed();
}

}  // namespace quorvane::desktop
