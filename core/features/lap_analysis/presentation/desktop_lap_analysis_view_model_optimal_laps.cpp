// Optimal laps: this session's and the day's, resolved once per flag, stitched into playback data and added
// to the comparison as laps of their own.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/playback/presentation/optimal_video_plan_playback.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"
#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/playback/presentation/optimal_reference_playback.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::lap_analysis {

namespace desktop_lap_analysis_view_model {

// Resolves a lap built from best sections, for this session alone or for the whole day, and hands
// it to the comparison. optimalLap keeps one future per flag and starts runOptimalResolution,
// which traces resolveOptimalLapFor and turns its failures into an empty answer. Stitched
// telemetry waits in preparedOptimals_ under the lap's key until seedOptimal or
// addPreparedOptimalLap installs it. The model may be destroyed, reloaded or told to forget during
// a wait, so coroutines hold a QPointer and compare generation counters after resuming, before
// they touch members.
QCoro::Task<std::optional<ComparisonLap>> noOptimalLap() { co_return std::nullopt; }

// One other session of the day, read for its optimal lap.
struct DayCandidate {
  // Kept apart from the streams because the day analysis never receives it; it only goes into the
  // candidate's playback.
  samples::HeartRateSampleListPtr heartRate;
  DayOptimalSessionStreams streams;
};

// Streams and heart rate start together; a session that cannot be read is left out of the day.
QCoro::Task<std::optional<DayCandidate>> loadDayCandidate(std::shared_ptr<DayOptimalLapPreparer> preparer,
                                                          std::shared_ptr<session::SessionStreamSource> source,
                                                          SessionRecordingSummary session) {
  // QCoro tasks start running when they are created, so both reads are under way before the first
  // wait. Settling them turns an exception into a value, and both are awaited before either
  // outcome is judged.
  auto streamsLoad = settle(preparer->loadSessionStreams(session));
  auto heartRateLoad = settle(source->loadHeartRateSamples(session));
  auto streams = co_await std::move(streamsLoad);
  auto heartRate = co_await std::move(heartRateLoad);
  // If both reads failed, only the streams' error is logged.
  const std::exception_ptr failure = streams.failed() ? streams.error : heartRate.error;
  if (failure) {
    lapAnalysisLog().debug("Left a session out of the day optimal lap.", LogFields{{"error", db::errorTypeName(failure)}});
    co_return std::nullopt;
  }
  co_return DayCandidate{std::move(heartRate).get(), std::move(streams).get()};
}

// Takes the map and the key by value, so the coroutine owns what it reads. A key that isn't in the
// map gives empty streams, not an error.
QCoro::Task<DayOptimalSessionStreams> streamsOf(
    std::shared_ptr<const std::map<std::string, DayOptimalSessionStreams>> streams, std::string key) {
  const auto found = streams->find(key);
  co_return found == streams->end() ? DayOptimalSessionStreams{} : found->second;
}

}  // namespace desktop_lap_analysis_view_model

using namespace desktop_lap_analysis_view_model;

// ---- Optimal laps

QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::optimalLap(bool today) {
  auto future = optimalLapFutures_.find(today);
  if (!future) {
    Completer<std::optional<ComparisonLap>> done;
    future = done.future();
    // Stored before the run starts: the task begins executing at once, and a call made from inside
    // it must find this future instead of starting a second resolution.
    optimalLapFutures_.store(today, *future);
    auto running = runOptimalResolution(today, std::move(done));
    (void)running;
  }
  // From here on only the local future is used, so the wait doesn't depend on the model still
  // existing or on the memo entry still being there.
  auto waiting = future->wait();
  auto lap = co_await std::move(waiting);
  co_return lap;
}

// Its task is discarded by optimalLap, so nobody would see an exception from the resolution. The
// outcome is settled, reported if it failed, and passed to the waiters through the completer as a
// lap or nothing.
QCoro::Task<void> DesktopLapAnalysisViewModel::runOptimalResolution(bool today,
                                                                   Completer<std::optional<ComparisonLap>> done) {
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // Copied before the first suspension, because the failure report below needs the id even if the
  // model is gone by then.
  const std::string sessionId = session_.id;
  const std::string kind = today ? "today" : "this_session";
  // The trace may start its body later, so the body looks for the model again first.
  auto resolving = PerformanceMonitor::trace(
      "desktop_lap_analysis_optimal_lap",
      [self, today] { return self ? self->resolveOptimalLapFor(today) : noOptimalLap(); }, {{"kind", kind}});
  auto outcome = co_await settle(std::move(resolving));
  if (outcome.failed()) {
    // Only this resolution's own entry goes: forgetting may have stored a newer one under the flag.
    if (self) self->optimalLapFutures_.dropIfStill(today, done.future());
    auto recording = AppObservability::recordNonFatal(
        outcome.error, StackTrace{"DesktopLapAnalysisViewModel.optimalLap"}, "lap_analysis_optimal_lap_failed",
        kLapAnalysisLogScope, std::nullopt, LogFields{{"session", sessionId}, {"kind", kind}});
    co_await std::move(recording);
  }
  // Completed last, after a failed run has dropped its memo entry, so a waiter that asks again on
  // resuming gets a new attempt and not this finished future.
  done.complete(outcome.failed() ? std::nullopt : *outcome.value);
}

// Waits for the sectors, stitches the requested lap and parks it in preparedOptimals_. Returns
// nothing when the run has gone stale, when there is no playback, or when the stitched data has no
// GPS rows.
QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::resolveOptimalLapFor(bool today) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // Both counters are read before the first suspension. If optimalGeneration_ was 4 here and
  // forgetOptimalLaps makes it 5 during a wait, the result is dropped instead of being stored
  // among the newer ones.
  const int loadGeneration = loadGeneration_;
  const int optimalGeneration = optimalGeneration_;
  const std::string kind = today ? "today" : "this_session";
  const std::string sessionId = session_.id;
  // The order of the tests matters: self comes first, since the others read members of a model
  // that may be destroyed. The lambda refers to locals of this coroutine, so it may only be called
  // while this coroutine is still suspended or running.
  const auto current = [&] {
    return self && !disposed_ && loadGeneration == loadGeneration_ && optimalGeneration == optimalGeneration_;
  };
  auto ready = sectorsReady_;
  co_await ready.wait();
  // Checks the load but not optimalGeneration_; a run forgotten during this wait is stopped later
  // by a call to current().
  if (!self || disposed_ || loadGeneration != loadGeneration_ || !playback_) co_return std::nullopt;
  // One local copy serves the whole run, so a later change of playback_ can't mix two recordings
  // in one lap.
  const auto playback = playback_;
  // A failure from here on reaches runOptimalResolution, which records it and drops the memo entry.
  StitchResult result;
  if (today) {
    auto stitching = stitchTodayOptimal(playback, current);
    result = co_await std::move(stitching);
    if (!self) co_return std::nullopt;
  } else {
    result = stitchThisSessionOptimal(playback);
  }
  if (!current()) co_return std::nullopt;
  if (result.data && result.lap && rowCount(result.data->gpsSamples()) > 0) {
    auto lap = ComparisonLap::optimal(*result.lap, session_, today);
    // Stored under the lap's key before the lap is returned, because callers get only the lap and
    // look its telemetry up here. Resolving the same lap again replaces the entry.
    preparedOptimals_.insert_or_assign(lap.key(), PreparedOptimal{chartBundleOf(*result.data), result.data, result.footage});
    log.info("Optimal lap resolved.", LogFields{{"session", sessionId},
                                                {"kind", kind},
                                                {"duration_ms", lap.lap().durationMs},
                                                {"gps", rowCount(result.data->gpsSamples())},
                                                {"video_segments", LogValue()},
                                                {"video_sessions", LogValue()}});
    co_return lap;
  }
  log.info("Optimal lap unavailable.", LogFields{{"session", sessionId}, {"kind", kind}});
  co_return std::nullopt;
}

// Runs without suspending, so it can read members directly and needs no staleness checks. An empty
// result means there is no lap; a filled one carries no footage.
DesktopLapAnalysisViewModel::StitchResult DesktopLapAnalysisViewModel::stitchThisSessionOptimal(
    const playback::SessionPlaybackData::Ptr& playback) {
  const auto& log = lapAnalysisLog();
  if (!coachingTraces_) {
    log.debug("No sector traces to time an optimal lap against.", LogFields{{"session", session_.id}});
    return {};
  }
  const auto analysis = lap_timing::SessionOptimalLapAnalyzer{}.analyze(playback->gpsSamples(), session_.laps,
                                                                        cornerModel_, *coachingTraces_, sectorLines_);
  const auto summary = lap_timing::optimalLapSummaryForAnalysis(analysis);
  if (!summary) {
    log.debug("This session has no optimal lap.",
              LogFields{{"session", session_.id}, {"reason", lap_timing::optimalLapUnavailableReasonName(analysis.reason)}});
    return {};
  }
  const auto stitched = playback::buildOptimalReferencePlayback(analysis, playback, *summary, session_.laps,
                                                               session_.storageKey(), session_.startedAt);
  StitchResult result;
  if (stitched) {
    result.lap = stitched->lap;
    result.data = stitched->playback;
  }
  return result;
}

// Loads the day's other sessions, analyzes them together with this one and stitches the best
// sections. It also sets todaySessionCount_ and may prepare the Video Optimal lap, so its effects
// go beyond the returned result.
QCoro::Task<DesktopLapAnalysisViewModel::StitchResult> DesktopLapAnalysisViewModel::stitchTodayOptimal(
    playback::SessionPlaybackData::Ptr playback, std::function<bool()> current) {
  const auto& log = lapAnalysisLog();
  if (!options_.loadLibrarySessions || !options_.dayOptimalPreparer || sectorLines_.empty()) {
    // Only the first missing requirement is named, even when several are absent.
    const std::string reason =
        !options_.loadLibrarySessions ? "no_library" : (!options_.dayOptimalPreparer ? "no_preparer" : "no_split_lines");
    log.debug("Today has no optimal lap to offer.", LogFields{{"session", session_.id}, {"reason", reason}});
    co_return StitchResult{};
  }
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // These copies are taken before the first wait, so the whole run works on one session and one
  // set of split lines.
  const SessionRecordingSummary session = session_;
  const auto preparer = options_.dayOptimalPreparer;
  const auto splitLines = sectorLines_;
  const auto source = source_;
  const auto live = [&] { return self && current(); };

  // The other sessions of this layout, car and local day.
  const auto catalog = RuntimeTrackCatalog::shared();
  const auto scope = lap_timing::DayOptimalLapScope::forSession(session, *catalog);
  auto listing = options_.loadLibrarySessions();
  const auto library = co_await std::move(listing);
  if (!live()) co_return StitchResult{};
  std::vector<SessionRecordingSummary> candidates;
  for (const auto& other : library) {
    // This session is left out because it is added below as the anchor; listing it here would
    // count it twice.
    if (other.storageKey() != session.storageKey() && scope.includesSession(other, *catalog)) candidates.push_back(other);
  }
  std::vector<QCoro::Task<std::optional<DayCandidate>>> loads;
  loads.reserve(candidates.size());
  // All loads are started before the first is awaited, so they overlap. Awaiting them in the same
  // order keeps loaded[i] paired with candidates[i], which the loop below relies on.
  for (const auto& candidate : candidates) loads.push_back(loadDayCandidate(preparer, source, candidate));
  std::vector<std::optional<DayCandidate>> loaded;
  loaded.reserve(loads.size());
  for (auto& load : loads) loaded.push_back(co_await std::move(load));
  if (!live()) co_return StitchResult{};

  // This session's own streams anchor the day.
  const DayOptimalSessionStreams anchor{playback->coastProfile(), playback->gpsSamples(), playback->obdSamples()};
  // Shared, because the loader passed to the analysis keeps its own reference to the map. Nothing
  // is added after the loop below.
  auto streams = std::make_shared<std::map<std::string, DayOptimalSessionStreams>>();
  std::map<std::string, playback::SessionPlaybackData::Ptr> playbacks;
  (*streams)[session.storageKey()] = anchor;
  playbacks[session.storageKey()] = playback;
  std::vector<SessionRecordingSummary> day{session};
  std::int64_t skipped = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // With candidates A, B and C and B unreadable, skipped becomes 1 and day holds this session, A
    // and C. todaySessionCount_ is then 3, while the warning reports 4 sessions.
    if (!loaded[i]) {
      ++skipped;
      continue;
    }
    const auto& candidate = candidates[i];
    day.push_back(candidate);
    (*streams)[candidate.storageKey()] = loaded[i]->streams;
    playback::SessionPlaybackData::Inputs inputs;
    inputs.gpsSamples = loaded[i]->streams.gps;
    inputs.obdSamples = loaded[i]->streams.obd;
    inputs.heartRateSamples = loaded[i]->heartRate;
    // Units come from this session's playback, not the candidate's, so the stitched parts agree
    // with each other.
    inputs.speedUnit = playback->speedUnit();
    inputs.displayUnits = playback->displayUnits();
    // Coast profile, vehicle type and the synthetic gear's calibration come from the candidate's summary.
    playbacks[candidate.storageKey()] = playback::SessionPlaybackData::ofRecording(std::move(inputs), candidate);
  }
  // Counts this session too, so 1 means no other session could be used. seedOptimal reads it to
  // decide whether today's lap is worth listing.
  todaySessionCount_ = static_cast<int>(day.size());
  if (skipped > 0) {
    log.warning("Some of today's sessions could not be read for the optimal lap.",
                LogFields{{"skipped", skipped}, {"sessions", static_cast<std::int64_t>(candidates.size()) + 1}});
  }
  const std::string fingerprint = lap_timing::dayOptimalSessionsFingerprint(day);
  // The cache is created for this call alone, so no earlier result is found in it. The first
  // lambda turns true once the run is stale, the opposite sense of current().
  auto analyzing = preparer->analyze(
      session, anchor, std::make_shared<lap_timing::InMemoryDayOptimalLapCache>(), day, fingerprint,
      [self, current] { return !self || !current(); }, splitLines,
      [streams](SessionRecordingSummary other) { return streamsOf(streams, other.storageKey()); });
  const auto analysis = co_await std::move(analyzing);
  if (!live() || !analysis) co_return StitchResult{};

  const auto summary = analysis->analysis.reason ? std::nullopt
                                                 : lap_timing::optimalLapSummaryForAnalysis(analysis->analysis);
  if (!summary) {
    log.debug("Today has no optimal lap.",
              LogFields{{"session", session.id},
                        {"sessions", static_cast<std::int64_t>(day.size())},
                        {"reason", lap_timing::optimalLapUnavailableReasonName(analysis->analysis.reason)}});
    co_return StitchResult{};
  }
  // Built from day, not from the library listing, so it covers exactly the sessions that also have
  // a playback.
  std::map<std::string, std::vector<SessionLapSummary>> lapsByKey;
  for (const auto& member : day) lapsByKey[member.storageKey()] = member.laps;
  const auto stitched = playback::buildDayOptimalReferencePlayback(
      playback->coastProfile(), *analysis, playback->isSyntheticGearCalibrating(), *summary, lapsByKey, playbacks,
      session.startedAt, playback->speedUnit(), playback->vehicleType());
  StitchResult result;
  if (stitched) {
    result.lap = stitched->lap;
    result.data = stitched->playback;
  }
  if (!stitched || !options_.dayOptimalVideoPreparer) {
    log.debug("No footage resolver; today's optimal lap plays no video.", LogFields{{"session", session.id}});
    co_return result;
  }
  // The passes the day's footage can show, and the sessions they come from.
  const auto videoPreparer = options_.dayOptimalVideoPreparer;
  // Settled so that a footage failure costs only the video: the stitched lap is still returned,
  // without footage.
  auto resolving = settle(videoPreparer->resolvePlan(*analysis, session, day));
  auto resolved = co_await std::move(resolving);
  if (!live()) co_return StitchResult{};
  if (resolved.failed()) {
    log.warning("Today's optimal lap footage could not be resolved.",
                LogFields{{"session", session.id}, {"error_type", db::errorTypeName(resolved.error)}});
  } else if (resolved.value->planned) {
    const auto& planned = *resolved.value->planned;
    // The overlay of the footage's tile draws each cut from its own session's telemetry.
    video_overlay::DayOptimalContributors contributors;
    for (const auto& member : day) {
      if (const auto found = playbacks.find(member.storageKey()); found != playbacks.end()) {
        contributors.emplace(member.storageKey(), video_overlay::DayOptimalExportSession{member, found->second});
      }
    }
    auto footage = std::make_shared<const OptimalLapFootage>(OptimalLapFootage{
        resolved.value->summariesByKey, std::make_shared<const session_video::OptimalLapVideoPlan>(planned.plan), true,
        video_overlay::OptimalLapOverlaySource::day(session.storageKey(), *analysis, planned.plan,
                                              std::move(contributors))});
    // No substitutions means the footage shows the best sections themselves, so it can accompany
    // today's optimal lap directly.
    if (planned.substitutions.empty()) {
      result.footage = std::move(footage);
      log.debug("Today's optimal lap plays from footage.",
                LogFields{{"session", session.id},
                          {"segments", planned.plan.segments().size()},
                          {"substituted", planned.substitutions.size()}});
    } else {
      // Not every best section was filmed: the footage belongs to the Video Optimal lap, whose telemetry
      // follows the cuts; today's optimal lap plays without footage.
      playback::OptimalVideoPlanPlaybackInputs inputs{.defaultSessionKey = session.storageKey(),
                                                     .coastProfile = playback->coastProfile(),
                                                     .isSyntheticGearCalibrating = playback->isSyntheticGearCalibrating(),
                                                     .speedUnit = playback->speedUnit(),
                                                     .vehicleType = playback->vehicleType(),
                                                     .plan = planned.plan,
                                                     .playbackByKey = playbacks,
                                                     .startTime = session.startedAt};
      const auto video = playback::buildOptimalVideoPlanPlayback(inputs);
      if (video && rowCount(video->playback->gpsSamples()) > 0) {
        auto lap = ComparisonLap::videoOptimalToday(video->lap, session_);
        preparedOptimals_.insert_or_assign(lap.key(),
                                           PreparedOptimal{chartBundleOf(*video->playback), video->playback, footage});
        // The Video Optimal lap leaves through this member and not through the result;
        // videoOptimalLapToday reads it once the resolution is done.
        videoOptimalToday_ = lap;
        // The count is divided by 1000 and cut to a whole number for the log, so 1234567 is
        // written as 1234.
        const auto lost = planned.lostTime();
        log.info("Today's Video Optimal prepared.",
                 LogFields{{"session", session.id},
                           {"substituted", static_cast<std::int64_t>(planned.substitutions.size())},
                           {"lost_ms", lost ? LogValue(static_cast<std::int64_t>(lost->count() / 1000)) : LogValue()},
                           {"duration_ms", video->lap.durationMs},
                           {"video_segments", static_cast<std::int64_t>(planned.plan.segments().size())}});
      } else {
        log.warning("Today's Video Optimal could not be stitched from its sessions.",
                    LogFields{{"session", session.id},
                              {"sessions", static_cast<std::int64_t>(planned.plan.sessionKeys().size())}});
      }
    }
  } else {
    log.debug("Today's optimal lap is not filmed.", LogFields{{"session", session.id}});
  }
  co_return result;
}

// Awaits optimalLap(true) for its side effect and ignores the lap it returns, since that run is
// what fills videoOptimalToday_. Empty when no Video Optimal was prepared or the laps were
// forgotten meanwhile.
QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::videoOptimalLapToday() {
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = optimalGeneration_;
  auto waiting = optimalLap(true);
  co_await std::move(waiting);
  if (!self || disposed_ || generation != optimalGeneration_) co_return std::nullopt;
  std::optional<ComparisonLap> lap = videoOptimalToday_;
  co_return lap;
}

// Gives null for a lap that isn't optimal and for one with no installed footage. The lookup reads
// what installPreparedOptimal stored, not preparedOptimals_, so resolving a lap is not enough.
std::shared_ptr<const OptimalLapFootage> DesktopLapAnalysisViewModel::optimalFootageFor(const ComparisonLap& lap) const {
  if (!lap.isOptimal()) return nullptr;
  const auto found = optimalFootage_.find(lap.key());
  return found == optimalFootage_.end() ? nullptr : found->second;
}

// Starts the three seedings without waiting for them. Both of today's origins go through
// optimalLap(true) and so share its memoized work.
void DesktopLapAnalysisViewModel::seedDefaultOptimals() {
  for (const auto origin :
       {ComparisonLapOrigin::optimalLap, ComparisonLapOrigin::optimalLapToday, ComparisonLapOrigin::videoOptimalToday}) {
    auto seeding = seedOptimal(origin);
    (void)seeding;
  }
}

// Adds the lap for an origin if it isn't listed yet, or refreshes the listed one in place.
QCoro::Task<void> DesktopLapAnalysisViewModel::seedOptimal(ComparisonLapOrigin origin) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = loadGeneration_;
  const auto hasOrigin = [this, origin] {
    return std::any_of(addedLaps_.begin(), addedLaps_.end(),
                       [origin](const ComparisonLap& lap) { return lap.origin() == origin; });
  };
  // A dismissed origin that isn't listed ends here, before any resolving is started. One that is
  // still listed goes on, so that it can be refreshed.
  if (!hasOrigin() && dismissedOptimalOrigins_.contains(origin)) co_return;
  std::optional<ComparisonLap> lap;
  if (origin == ComparisonLapOrigin::videoOptimalToday) {
    auto waiting = videoOptimalLapToday();
    lap = co_await std::move(waiting);
  } else {
    auto waiting = optimalLap(origin == ComparisonLapOrigin::optimalLapToday);
    lap = co_await std::move(waiting);
  }
  if (!self || disposed_ || generation != loadGeneration_) co_return;
  if (!lap) {
    log.debug("No optimal lap to list by default.", LogFields{{"session", session_.id}, {"kind", nameOf(origin)}});
    co_return;
  }
  // Searched only after the wait, since addedLaps_ may have changed and an earlier iterator could
  // be invalid.
  const auto listed = std::find_if(addedLaps_.begin(), addedLaps_.end(),
                                   [&](const ComparisonLap& added) { return added.isSameAs(*lap); });
  if (listed == addedLaps_.end()) {
    // With one session in the day, today's lap would repeat this session's own optimal lap.
    if (origin == ComparisonLapOrigin::optimalLapToday && todaySessionCount_ <= 1) {
      log.debug("Today is this session alone; its optimal lap is not listed twice.",
                LogFields{{"session", session_.id}});
      co_return;
    }
    // Dismissal is tested again because it may have happened while the lap was resolving.
    if (!dismissedOptimalOrigins_.contains(origin)) addPreparedOptimalLap(*lap, false);
    co_return;
  }
  const auto prepared = preparedOptimals_.find(lap->key());
  // Without stitched telemetry the listed lap stays as it was, rather than pointing at data that
  // doesn't match it.
  if (prepared == preparedOptimals_.end()) co_return;
  *listed = *lap;
  // baseLap_ holds its own copy of the lap, so replacing the list entry alone would leave the base
  // with old values.
  if (baseLap_ && baseLap_->isSameAs(*lap)) baseLap_ = *lap;
  installPreparedOptimal(*lap, prepared->second);
  forgetLapDerivations();
  log.debug("Refreshed a listed optimal lap.",
            LogFields{{"session", session_.id}, {"kind", nameOf(origin)}, {"duration_ms", lap->lap().durationMs}});
  // Sent last, once the lap, its telemetry and the base all match, so listeners don't read a
  // half-refreshed state.
  notify();
}

// Needs the lap to have been resolved first, as the telemetry comes from preparedOptimals_. A
// duplicate is ignored without touching addLapError_ or notifying.
void DesktopLapAnalysisViewModel::addPreparedOptimalLap(const ComparisonLap& lap, bool shown) {
  const auto& log = lapAnalysisLog();
  for (const auto& added : addedLaps_) {
    if (added.isSameAs(lap)) {
      log.debug("Ignored a lap that is already on the comparison.", LogFields{{"origin", nameOf(lap.origin())}});
      return;
    }
  }
  const auto prepared = preparedOptimals_.find(lap.key());
  if (prepared == preparedOptimals_.end()) {
    addLapError_ = "optimal_unavailable";
    log.warning("An optimal lap was added without its stitched telemetry.",
                LogFields{{"session", session_.id}, {"origin", nameOf(lap.origin())}});
    notify();
    return;
  }
  addLapError_.reset();
  // Adding a lap as shown lifts an earlier dismissal of its origin; default seeding passes false
  // and leaves the dismissals alone.
  if (shown) dismissedOptimalOrigins_.erase(lap.origin());
  // Installed before the commit, so the telemetry is already in place under the recording key that
  // commitAddedLap is given.
  installPreparedOptimal(lap, prepared->second);
  commitAddedLap(lap, RecordingKey::ofOptimal(lap), shown);
}

// Telemetry and chart bundle go under the recording key, footage under the lap's own key. Both
// callers use it, so it must work over existing entries as well as for new ones.
void DesktopLapAnalysisViewModel::installPreparedOptimal(const ComparisonLap& lap, const PreparedOptimal& prepared) {
  const auto key = RecordingKey::ofOptimal(lap);
  recordings_[key] = prepared.data;
  recordingBundles_[key] = prepared.bundle;
  // The erase matters on a refresh: a new version without footage would otherwise keep playing the
  // previous version's.
  if (prepared.footage) optimalFootage_[lap.key()] = prepared.footage;
  else optimalFootage_.erase(lap.key());
}

// Raising the counter makes runs in progress discard their results, and clearing the futures lets
// the next request start afresh. Laps already listed keep their installed telemetry and footage
// until a later seeding refreshes them.
void DesktopLapAnalysisViewModel::forgetOptimalLaps() {
  ++optimalGeneration_;
  optimalLapFutures_.clear();
  preparedOptimals_.clear();
  videoOptimalToday_.reset();
}

}  // namespace quorvane::lap_analysis
