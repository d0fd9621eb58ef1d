#include "desktop/features/session_video/desktop_sector_timing.h"

#include <QCoreApplication>
#include <pthread.h>

#include <coroutine>
#include <exception>
#include <system_error>
#include <utility>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/platform/async/resume_on.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {
namespace {

void reportFailure(std::exception_ptr error, const char* key, const std::string& scope, const std::string& sessionId) {
  AppObservability::recordNonFatal(std::move(error), StackTrace{std::string("desktop_sector_timing.") + key}, key,
                                   scope, std::nullopt, LogFields{{"session", sessionId}});
}

// The landed analysis reads the tables through non-const handles; it never writes them.
samples::GpsSampleListPtr readOnly(const std::shared_ptr<const samples::GpsSampleList>& rows) {
  return std::const_pointer_cast<samples::GpsSampleList>(rows);
}
samples::TelemetrySampleListPtr readOnly(const std::shared_ptr<const samples::TelemetrySampleList>& rows) {
  return std::const_pointer_cast<samples::TelemetrySampleList>(rows);
}

lap_timing::SessionSectorAnalysis analyzeSectors(const SectorTimingRequest& request,
                                                 const std::optional<std::vector<TrackSectorSplitLine>>& lines) {
  return lap_timing::analyzeSessionSectors(request.coastProfile, request.cornerReference.get(), lines,
                                           readOnly(request.gpsSamples), request.session.laps,
                                           readOnly(request.obdSamples), request.vehicleType);
}

// What the worker thread hands back: the result, or the error it caught.
struct SectorTimingAnswer {
  std::optional<SectorTimingResult> result;
  std::exception_ptr crash;
};

// Runs the timing on a thread of its own and resumes the waiting coroutine on the main loop. The thread
// object and the flag live in the waiting coroutine's frame; a worker that cannot start leaves the flag unset.
struct SectorTimingWorker {
  const SectorTimingRequest* request;
  const SectorTimingEnvironment* environment;
  std::shared_ptr<SectorTimingAnswer> answer;
  std::jthread* thread;
  bool* started;

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    QObject* context = QCoreApplication::instance();
    try {
      *thread = environment->startWorker(
          [request = request, environment = environment, answer = answer, handle, context] {
            try {
              answer->result = environment->build(*request);
            } catch (...) {
              answer->crash = std::current_exception();
            }
            resumeOn(context, handle);
          });
      *started = true;
    } catch (const std::system_error&) {
      return false;  // not suspended: the caller runs the timing inline
    }
    return true;
  }
  void await_resume() const noexcept {}
};

}  // namespace

std::vector<TrackSectorSplitLine> sectorHistoryLinesFor(
    const std::optional<session_video::SessionVideoSectorTimingBasis>& basis) {
  if (!basis || basis->splitLines.empty()) return {};
  if (static_cast<int>(basis->splitLines.size()) != basis->snapshot.sectorCount() - 1) return {};
  return basis->splitLines;
}

SectorTimingResult buildSectorTiming(const SectorTimingRequest& request) {
  SectorTimingResult result;
  const auto gps = readOnly(request.gpsSamples);
  if (!request.curatedSplitLines.empty()) {
    const auto basis =
        session_video::buildSessionVideoSectorTimingBasis(request.curatedSplitLines, gps, nullptr, request.session);
    if (basis) result.snapshot = basis->snapshot;
    result.lineCount = request.curatedSplitLines.size();
    result.source = "curated";
    result.historyLines = sectorHistoryLinesFor(basis);
    result.splitLines = request.curatedSplitLines;
    if (request.includeOptimalLap) result.optimalLap = analyzeSectors(request, request.curatedSplitLines).optimalLap;
    return result;
  }
  auto analysis = analyzeSectors(request, std::nullopt);
  const auto basis = session_video::buildSessionVideoSectorTimingBasis({}, gps, &analysis.optimalLap, request.session);
  if (basis) result.snapshot = basis->snapshot;
  result.lineCount = analysis.splitLines.size();
  result.source = analysis.splitLines.empty() ? "none" : "estimated";
  // Estimated sectors never claim an all-time record.
  result.historyLines = sectorHistoryLinesFor(basis);
  result.splitLines = std::move(analysis.splitLines);
  if (request.includeOptimalLap) result.optimalLap = std::move(analysis.optimalLap);
  return result;
}

SectorTimingEnvironment defaultSectorTimingEnvironment() {
  SectorTimingEnvironment environment;
  environment.loadCatalog = [] { return loadSharedTrackCatalog(); };
  environment.startWorker = [](std::function<void()> work) {
    return std::jthread([work = std::move(work)] {
      pthread_setname_np(pthread_self(), "sector_timing");
      work();
    });
  };
  return environment;
}

namespace {

QCoro::Task<SectorTimingResult> runSectorTimingWorker(const SectorTimingRequest& request,
                                                      const SectorTimingEnvironment& environment,
                                                      const std::string& scope) {
  auto answer = std::make_shared<SectorTimingAnswer>();
  std::jthread thread;
  bool started = false;
  // Named, not a temporary: GCC 12 mishandles awaited temporaries (docs/async.md).
  SectorTimingWorker worker{&request, &environment, answer, &thread, &started};
  co_await worker;
  if (!started) {
    reportFailure(std::make_exception_ptr(std::runtime_error("The sector timing worker could not start.")),
                  "sector_overlay_timing_worker_unavailable", scope, request.session.id);
    co_return environment.build(request);
  }
  if (thread.joinable()) thread.join();
  if (answer->crash) std::rethrow_exception(answer->crash);
  co_return std::move(*answer->result);
}

}  // namespace

QCoro::Task<DesktopSectorTiming> resolveDesktopSectorTimingSnapshot(std::string scope,
                                                                    playback::SessionPlaybackData::Ptr playback,
                                                                    SessionRecordingSummary session,
                                                                    bool includeOptimalLap,
                                                                    SectorTimingEnvironment environment) {
  const auto defaults = defaultSectorTimingEnvironment();
  if (!environment.loadCatalog) environment.loadCatalog = defaults.loadCatalog;
  if (!environment.build) environment.build = defaults.build;
  if (!environment.startWorker) environment.startWorker = defaults.startWorker;
  if (!playback || !playback->gpsSamples() || playback->gpsSamples()->empty()) co_return DesktopSectorTiming{};

  std::exception_ptr failure;
  DesktopSectorTiming timing;
  try {
    auto loading = environment.loadCatalog();
    const auto tracks = co_await std::move(loading);
    SectorTimingRequest request;
    request.session = session;
    request.gpsSamples = playback->gpsSamples();
    request.obdSamples = playback->obdSamples();
    request.coastProfile = playback->coastProfile();
    request.vehicleType = playback->vehicleType();
    request.curatedSplitLines = lap_timing::curatedSectorSplitLinesFromTracks(tracks, session).value_or(
        std::vector<TrackSectorSplitLine>{});
    if (const auto track = findCatalogTrack(tracks, session.trackId, session.layoutId)) {
      request.cornerReference = track->cornerReference;
    }
    request.includeOptimalLap = includeOptimalLap;

    const std::size_t workUnits = (request.gpsSamples ? request.gpsSamples->size() : 0) +
                                  (request.obdSamples ? request.obdSamples->size() : 0);
    const bool isolated = workUnits >= kSectorTimingWorkerThreshold;
    SectorTimingResult result;
    if (isolated) {
      auto running = runSectorTimingWorker(request, environment, scope);
      result = co_await std::move(running);
    } else {
      result = environment.build(request);
    }
    LogFields fields{{"session", session.id},
                     {"source", result.source},
                     {"lines", result.lineCount},
                     {"sectors", result.snapshot ? result.snapshot->sectorCount() : 0},
                     {"timedLaps", result.snapshot ? result.snapshot->laps().size() : 0},
                     {"workUnits", workUnits},
                     {"isolated", isolated}};
    if (includeOptimalLap) fields.set("optimalLap", result.optimalLap.has_value());
    AppLog::of(scope).info("Sector overlay timing resolved.", std::move(fields));
    timing = {false, std::move(result.historyLines), std::move(result.optimalLap), std::move(result.snapshot),
              std::move(result.splitLines)};
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    reportFailure(failure, "sector_overlay_timing_failed", scope, session.id);
    co_return DesktopSectorTiming{.failed = true};
  }
  co_return timing;
}

QCoro::Task<session_video::SessionVideoSectorTimingSnapshot> withDesktopSectorHistory(
    std::shared_ptr<lap_timing::LiveSectorHistoryLoader> loader, std::vector<TrackSectorSplitLine> historyLines,
    std::string scope, SessionRecordingSummary session, session_video::SessionVideoSectorTimingSnapshot snapshot) {
  if (!loader || historyLines.empty() ||
      static_cast<int>(historyLines.size()) != snapshot.sectorCount() - 1) {
    co_return snapshot;
  }
  lap_timing::LiveSectorHistoryQuery query{.carId = session.carId,
                                           .sessionKey = session.storageKey(),
                                           .layoutId = session.layoutId,
                                           .splitLines = historyLines,
                                           .sectorCount = snapshot.sectorCount(),
                                           .startedAt = session.startedAtUtc(),
                                           .trackId = session.trackId};
  auto loading = settle(loader->load(std::move(query)));
  auto loaded = co_await std::move(loading);
  if (loaded.failed()) {
    reportFailure(loaded.error, "sector_all_time_history_failed", scope, session.id);
    co_return snapshot;
  }
  const auto& history = *loaded.value;
  std::size_t records = 0;
  for (const auto& best : history.sectorBestMicros) records += best.has_value() ? 1 : 0;
  AppLog::of(scope).info("Sector all-time history resolved.", {{"session", session.id},
                                                               {"complete", history.complete},
                                                               {"scannedSessions", history.scannedSessions},
                                                               {"donorSessions", history.donorSessions},
                                                               {"records", records}});
  if (!history.complete) co_return snapshot;
  co_return snapshot.withAllTimeReferences(
      session_video::SectorMicrosList(history.sectorBestMicros.begin(), history.sectorBestMicros.end()));
}

}  // namespace quorvane::desktop
