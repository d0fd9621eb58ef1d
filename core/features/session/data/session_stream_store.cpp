/*
 * Loads a session's streams together, fills one LoadedSession and runs a result-less body over it,
 * here or on the worker pool. The body hands its result back through whatever it captured, as
 * computeOver does with its shared slot. Completion of this task therefore has to mean that the
 * body has finished.
 */
#include "core/features/session/data/session_stream_store.h"

#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::session {

namespace session_stream_store {

// The session is a by-value copy owned by the call; the body's captures may still be shared with
// the caller, which is how a result gets out.
void runBody(std::function<void(const LoadedSession&)> body, LoadedSession session) { body(session); }

}  // namespace session_stream_store

samples::GpsSampleListPtr emptyGpsRows() { return samples::GpsSampleTableBuilder(0).build()->rows(); }
samples::TelemetrySampleListPtr emptyObdRows() { return samples::ObdSampleTableBuilder(0).build()->rows(); }
samples::HeartRateSampleListPtr emptyHeartRateRows() { return samples::HeartRateSampleTableBuilder(0).build()->rows(); }

// A load that throws leaves at its co_await, before the body runs, so computeOver gets the
// exception and never reads its unfilled slot.
QCoro::Task<void> SessionStreamSource::runOverLoadedSession(SessionRecordingSummary summary,
                                                            std::function<void(const LoadedSession&)> body,
                                                            LoadedSessionStreams streams) {
  // All loads start before the first is awaited.
  auto gpsLoad = loadGpsSamples(summary);
  std::optional<QCoro::Task<samples::TelemetrySampleListPtr>> obdLoad;
  // An unset optional means the stream was not requested, and the await below tests that same
  // optional instead of the flag.
  if (streams.obd) obdLoad.emplace(loadObdSamples(summary));
  std::optional<QCoro::Task<samples::HeartRateSampleListPtr>> heartRateLoad;
  if (streams.heartRate) heartRateLoad.emplace(loadHeartRateSamples(summary));
  std::optional<QCoro::Task<SessionCanBusChannelData>> canBusLoad;
  if (streams.canBus) canBusLoad.emplace(loadCanBusChannels(summary));

  // Plain statements around each co_await: g++ 12 mishandles co_await inside a conditional expression.
  LoadedSession session;
  session.gpsRows = co_await std::move(gpsLoad);
  if (!session.gpsRows) session.gpsRows = emptyGpsRows();
  if (obdLoad) session.obdSamples = co_await std::move(*obdLoad);
  if (!session.obdSamples) session.obdSamples = emptyObdRows();
  if (heartRateLoad) session.heartRateSamples = co_await std::move(*heartRateLoad);
  if (!session.heartRateSamples) session.heartRateSamples = emptyHeartRateRows();
  if (canBusLoad) session.canBusChannels = co_await std::move(*canBusLoad);
  session.speedAlignment = gps::gpsSpeedAlignmentOf(session.gpsRows);
  // Needs the awaited GPS list, and must come before the session is moved to the worker.
  session.deliveryLag = gps::rememberedGpsDeliveryLag(session.gpsRows);

  // With 4096 GPS rows and no OBD rows the sum is not below the limit, so the body goes to the
  // worker.
  if (session.gpsRows->size() + session.obdSamples->size() < kInlineSessionComputationRowLimit) {
    body(session);
    co_return;
  }
  // A named task: g++ 12 can end a temporary awaited in place before the worker is done with its arguments.
  auto onWorker = WorkerPool::shared().run(&session_stream_store::runBody, std::move(body), std::move(session));
  // Waiting here is essential: computeOver dereferences the result slot as soon as this task
  // completes.
  co_await std::move(onWorker);
}

}  // namespace quorvane::session
