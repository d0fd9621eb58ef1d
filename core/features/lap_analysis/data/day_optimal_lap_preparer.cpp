/*
 * Gathers the streams of a list of sessions and runs the optimal-lap analysis over them, unless
 * the cache already holds a result for the key and fingerprint. After the cache, analyze builds
 * one input per session, from the anchor's streams already in hand, the caller's loader or
 * loadSessionStreams, and then awaits the run. The preparer must outlive that task, because its
 * members are used after suspension points.
 */
#include "core/features/lap_analysis/data/day_optimal_lap_preparer.h"

#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/tracks/data/runtime_track_catalog.h"

namespace quorvane::lap_analysis {

DayOptimalLapPreparer::DayOptimalLapPreparer(std::shared_ptr<session::SessionStreamSource> source,
                                             lap_timing::MicrosecondClock clock)
    : source_(std::move(source)), clock_(std::move(clock)) {}

QCoro::Task<DayOptimalSessionStreams> DayOptimalLapPreparer::loadSessionStreams(SessionRecordingSummary session) const {
  auto source = source_;
  // Both loads are requested before either is awaited, so the OBD request need not wait for the
  // GPS rows to arrive.
  auto gpsLoad = source->loadGpsSamples(session);
  auto obdLoad = source->loadObdSamples(session);
  auto gps = co_await std::move(gpsLoad);
  auto obd = co_await std::move(obdLoad);
  // The OBD rows corrected in time, with their synthetic gears, as the lap analysis reads them.
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = std::move(gps);
  inputs.obdSamples = std::move(obd);
  const auto playback = playback::SessionPlaybackData::fromRecording(std::move(inputs), session);
  co_return DayOptimalSessionStreams{session.coastProfile, playback->gpsSamples(), playback->obdSamples()};
}

QCoro::Task<std::optional<lap_timing::DayOptimalLapAnalysis>> DayOptimalLapPreparer::analyze(
    SessionRecordingSummary anchor, DayOptimalSessionStreams anchorStreams,
    std::shared_ptr<lap_timing::InMemoryDayOptimalLapCache> cache, std::vector<SessionRecordingSummary> sessions,
    std::string fingerprint, std::function<bool()> isCancelled, std::vector<TrackSectorSplitLine> splitLines,
    DayOptimalStreamsLoader loadStreams) const {
  // The key comes from the anchor's scope in the track catalogue; a hit returns before any stream
  // is loaded.
  const std::string key = lap_timing::DayOptimalLapScope::forSession(anchor, *RuntimeTrackCatalog::shared()).cacheKey();
  if (cache) {
    if (auto held = cache->get(key, fingerprint)) co_return held;
  }
  // Cancellation is tested before the loading starts, and the same callback is later handed to the
  // run.
  if (isCancelled && isCancelled()) co_return std::nullopt;
  std::vector<lap_timing::DayOptimalSessionInput> inputs;
  inputs.reserve(sessions.size());
  for (const auto& session : sessions) {
    DayOptimalSessionStreams streams;
    // The anchor takes part only if it is listed in sessions; its streams are then reused, not
    // loaded again.
    if (session.storageKey() == anchor.storageKey()) {
      streams = anchorStreams;
    } else if (loadStreams) {
      streams = co_await loadStreams(session);
    } else {
      streams = co_await loadSessionStreams(session);
    }
    inputs.push_back({session.storageKey(), session.laps, streams.gps, streams.obd, streams.coast,
                      session.vehicleType});
  }
  auto run = lap_timing::DayOptimalLapAnalyzer::shared().analysisRun(fingerprint, std::move(splitLines),
                                                                     std::move(inputs));
  auto running = lap_timing::runDayOptimalAnalysis(std::move(run), clock_, isCancelled);
  auto outcome = co_await std::move(running);
  // A run that ends without a result yields none and leaves the cache untouched.
  if (!outcome.result) co_return std::nullopt;
  // A day without a corner model may gain one (a catalogue update): it is worked out again next time.
  if (cache && outcome.result->analysis.reason != lap_timing::OptimalLapUnavailableReason::noCornerModel) {
    cache->put(key, *outcome.result);
  }
  co_return outcome.result;
}

}  // namespace quorvane::lap_analysis
