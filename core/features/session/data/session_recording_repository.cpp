/*
 * Finds a stored session by its key and runs type-erased computations over a session's sample
 * streams. A source that is also a SessionStreamsWorker takes over the whole job; for others the
 * streams are loaded here, gathered into one LoadedSession and passed to the computation, inline
 * or on the worker pool by row count. Null lists are replaced before anything reads them.
 */
#include "core/features/session/data/session_recording_repository.h"

#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::session {

namespace {

// Takes both arguments by value, so the background call owns its computation and session and does
// not depend on the awaiting coroutine's locals.
std::any runComputation(SessionComputation computation, LoadedSession session) { return computation(session); }

}  // namespace

samples::GpsSampleListPtr emptyGpsRows() { return samples::GpsSampleTableBuilder(0).build()->rows(); }
samples::TelemetrySampleListPtr emptyObdRows() { return samples::ObdSampleTableBuilder(0).build()->rows(); }
samples::HeartRateSampleListPtr emptyHeartRateRows() { return samples::HeartRateSampleTableBuilder(0).build()->rows(); }

QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionRecordingRepository& repository,
                                                                    SessionRecordingSummary summary) {
  const std::vector<SessionRecordingSummary> sessions = co_await repository.loadSessions();
  for (const SessionRecordingSummary& session : sessions) {
    // Keys decide the match, so the summary returned may differ from the one passed in; an empty
    // list or an unknown key gives none.
    if (session.storageKey() == summary.storageKey()) co_return session;
  }
  co_return std::nullopt;
}

QCoro::Task<std::any> computeOverLoadedSession(SessionStreamSource& source, SessionRecordingSummary summary,
                                               SessionComputation computation, bool includeObd,
                                               bool includeHeartRate, bool includeCanBus) {
  // A cross-cast: the two interfaces are unrelated, so it succeeds just for an object that
  // implements both. includeObd and includeHeartRate are not passed on, as such a worker includes
  // both regardless.
  if (auto* worker = dynamic_cast<SessionStreamsWorker*>(&source)) {
    co_return co_await worker->computeOverLoadedSession(std::move(summary), std::move(computation), includeCanBus);
  }
  // All loads start before the first is awaited.
  auto gpsLoad = source.loadGpsSamples(summary);
  std::optional<QCoro::Task<samples::TelemetrySampleListPtr>> obdLoad;
  if (includeObd) obdLoad.emplace(source.loadObdSamples(summary));
  std::optional<QCoro::Task<samples::HeartRateSampleListPtr>> heartRateLoad;
  if (includeHeartRate) heartRateLoad.emplace(source.loadHeartRateSamples(summary));
  std::optional<QCoro::Task<SessionCanBusChannelData>> canBusLoad;
  if (includeCanBus) canBusLoad.emplace(source.loadCanBusChannels(summary));

  // Plain statements around each co_await: g++ 12 mishandles co_await inside a conditional expression.
  LoadedSession session;
  session.gpsRows = co_await std::move(gpsLoad);
  if (!session.gpsRows) session.gpsRows = emptyGpsRows();
  if (obdLoad) session.obdSamples = co_await std::move(*obdLoad);
  // Covers both a stream not asked for and a load that returned null; the size check below
  // dereferences this list.
  if (!session.obdSamples) session.obdSamples = emptyObdRows();
  if (heartRateLoad) session.heartRateSamples = co_await std::move(*heartRateLoad);
  if (!session.heartRateSamples) session.heartRateSamples = emptyHeartRateRows();
  if (canBusLoad) session.canBusChannels = co_await std::move(*canBusLoad);
  // Both lookups go by the row list, so they must follow the GPS await.
  session.speedAlignment = gps::gpsSpeedAlignmentOf(session.gpsRows);
  session.deliveryLag = gps::rememberedGpsDeliveryLag(session.gpsRows);

  // Heart rate and CAN bus rows do not count: 4000 GPS plus 95 OBD rows (4095) run inline, one
  // more row goes to the worker.
  if (session.gpsRows->size() + session.obdSamples->size() < kInlineSessionComputationRowLimit) {
    co_return computation(session);
  }
  // A named task: g++ 12 can end a temporary awaited in place before the worker is done with its arguments.
  auto onWorker = WorkerPool::shared().run(&runComputation, std::move(computation), std::move(session));
  co_return co_await std::move(onWorker);
}

}  // namespace quorvane::session
