// The laps on the comparison: this session's, laps added from other recordings (each recording loaded once),
// which of them are drawn, the base lap and the identity colours.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"
#include "core/features/playback/presentation/session_recording_window.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/data/session_telemetry_load.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::lap_analysis {

using namespace desktop_lap_analysis_view_model;

// ---- Comparison laps

std::vector<SessionLapSummary> DesktopLapAnalysisViewModel::lapsInSessionOrder() const {
  // Sorts a copy, so the stored summary keeps its own order. Laps with equal start times stay in
  // the order the summary lists them, which keeps every list built from this one repeatable.
  auto laps = session_.laps;
  std::stable_sort(laps.begin(), laps.end(),
                   [](const SessionLapSummary& a, const SessionLapSummary& b) { return a.startedAtMs < b.startedAtMs; });
  return laps;
}

std::vector<ComparisonLap> DesktopLapAnalysisViewModel::comparisonLaps() const {
  std::vector<ComparisonLap> laps;
  // Laps are wrapped anew on each call, so callers match them by key or `isSameAs`, not by
  // address. The order produced here also decides the drawn order and which lap wins a tie for
  // default base.
  for (const auto& lap : lapsInSessionOrder()) laps.push_back(ComparisonLap::thisSession(session_, lap));
  laps.insert(laps.end(), addedLaps_.begin(), addedLaps_.end());
  return laps;
}

void DesktopLapAnalysisViewModel::openLap(const SessionLapSummary& lap) {
  openedLap_ = ComparisonLap::thisSession(session_, lap);
  // The default excludes the opened lap, so opening the fastest lap moves the base to the next
  // fastest. An explicit choice stays as it is, even when that choice was to have no base.
  if (!baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
  notify();
}

std::optional<ComparisonLap> DesktopLapAnalysisViewModel::subjectLap() const {
  if (openedLap_) return openedLap_;
  // Only a base from this session can stand in for an opened lap. With nothing opened and an added
  // lap as base there is no subject, so callers must handle an empty result.
  if (baseLap_ && baseLap_->origin() == ComparisonLapOrigin::thisSession) return baseLap_;
  return std::nullopt;
}

// Picks the recording window a lap reads from, preferring one that exists over a new one. The
// order is: the optimal lap's own key, the key stored at commit, a loaded window covering the lap,
// a window still loading, and last a fresh window around the lap. Two nearby laps of one recording
// can therefore share a single load.
RecordingKey DesktopLapAnalysisViewModel::recordingKeyOf(const ComparisonLap& lap) const {
  if (lap.isOptimal()) return RecordingKey::ofOptimal(lap);
  // The stored key comes before any search, so a committed lap stays tied to the recording it was
  // added with, even if another loaded window also covers it.
  if (const auto stored = recordingKeyOfLap_.find(lap.key()); stored != recordingKeyOfLap_.end()) {
    return stored->second;
  }
  // A lap without an owner uid gets an empty owner in its key, so the same session id under a
  // friend's uid remains a different recording.
  const std::string owner = lap.ownerUid().value_or("");
  const std::string& sessionId = lap.session().id;
  const auto& span = lap.lap();
  for (const auto& [key, playback] : recordings_) {
    // Both the session and the time span must match. For example, a loaded window from 60000 to
    // 300000 ms serves a lap from 100000 to 190000 ms, while a lap starting at 400000 ms of the
    // same session needs another window.
    if (key.isOfSession(owner, sessionId) && key.covers(span.startedAtMs, span.endedAtMs)) return key;
  }
  for (const auto& [key, pending] : recordingLoads_) {
    if (key.isOfSession(owner, sessionId) && key.covers(span.startedAtMs, span.endedAtMs)) return key;
  }
  const auto window = playback::sessionWindowSpanAroundLap(lap.session(), lap.lap());
  RecordingKey key;
  key.ownerUid = owner;
  key.sessionId = sessionId;
  key.fromMs = window.fromMs;
  key.toMs = window.toMs;
  return key;
}

// Checks the lap first, then follows one of three paths: its recording is already loaded, it is
// loading for another lap and this call waits, or this call starts the load. The lap reaches
// `commitAddedLap` only when `recordings_` holds its key, so a dropped load adds nothing.
QCoro::Task<void> DesktopLapAnalysisViewModel::addComparisonLap(
    ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> playbackDataSource) {
  const auto& log = lapAnalysisLog();
  if (disposed_) co_return;
  // Optimal laps are put together by this model rather than read from `playbackDataSource`, so
  // they skip the recording load altogether.
  if (lap.isOptimal()) {
    addPreparedOptimalLap(lap, true);
    co_return;
  }
  // The origin alone is not enough: a lap may be offered as coming from elsewhere and still have
  // this session's owner and id. Two absent owners compare equal, which covers the driver's own
  // session.
  if (lap.origin() == ComparisonLapOrigin::thisSession ||
      (lap.ownerUid() == options_.sessionOwnerUid && lap.session().id == session_.id)) {
    log.debug("Ignored an add of a lap that belongs to this session.", LogFields{{"lap", lap.lap().number}});
    co_return;
  }
  for (const auto& added : addedLaps_) {
    if (added.isSameAs(lap)) {
      log.debug("Ignored a lap that is already on the comparison.",
                LogFields{{"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
      co_return;
    }
  }
  if (!isComparableRecordedLap(lap.session(), lap.lap())) {
    addLapError_ = "lap_not_comparable";
    log.warning("Refused a lap whose times do not fit its recording.",
                LogFields{{"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
    notify();
    co_return;
  }
  // The model can be destroyed while this coroutine is suspended. The guarded pointer turns null
  // then, and it must be tested after an await before any member is touched.
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const RecordingKey key = recordingKeyOf(lap);
  // Cleared only once the lap has passed the checks, so an ignored duplicate leaves the last error
  // on display.
  addLapError_.reset();
  if (!recordings_.contains(key)) {
    if (const auto pending = recordingLoads_.find(key); pending != recordingLoads_.end()) {
      log.debug("Joining a recording load already in flight.",
                LogFields{{"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
      auto waiting = pending->second.wait();
      // Waits for the other call's load to end, whatever its outcome. The result is judged further
      // down by whether the recording is now present.
      co_await settle(std::move(waiting));
      if (!self) co_return;
    } else {
      Completer<void> done;
      // Registered before the first suspension, so a second add for the same window finds this
      // entry and joins it instead of loading again. The entry also makes `isAddingLap()` true for
      // the notification that follows.
      recordingLoads_.emplace(key, done.future());
      notify();
      auto loading = loadRecording(lap, key, std::move(playbackDataSource));
      auto loaded = co_await settle(std::move(loading));
      if (!self) {
        // Joined calls are still waiting on this completer even though the model is gone.
        // Completing it lets them resume, see their own null pointer and end.
        done.complete();
        co_return;
      }
      // Removed before any outcome is announced, so listeners no longer see this load as running
      // when they read `isAddingLap()`.
      recordingLoads_.erase(key);
      if (loaded.failed()) {
        done.complete();
        if (disposed_) co_return;
        // The error is set and announced before the failure report is awaited, so the page does
        // not wait for reporting. No member is used after that await, which is why no further
        // existence check follows it.
        addLapError_ = cloud::cloudFailureCode(loaded.error).value_or("unknown");
        notify();
        auto recording = cloud::recordCloudSyncFailure(
            loaded.error, StackTrace{"DesktopLapAnalysisViewModel.addComparisonLap"},
            LogFields{{"session", session_.id}, {"origin", nameOf(lap.origin())}}, "lap_analysis_added_lap_load_failed",
            kLapAnalysisLogScope);
        co_await std::move(recording);
        co_return;
      }
      if (!disposed_) {
        // A load can end without an error and still store nothing, because `loadRecording` drops
        // outdated results. The notification is then needed only to show that loading has ended.
        if (recordings_.contains(key)) commitAddedLap(lap, key);
        else notify();
      }
      // Laps that joined this load commit after this one, in the order they were asked for.
      done.complete();
      co_return;
    }
  }
  if (disposed_) co_return;
  // Reached by laps whose recording was already loaded and by those that joined a load. If the
  // joined load failed or was dropped, the lap is not added and listeners are just told to
  // refresh.
  if (recordings_.contains(key)) commitAddedLap(lap, key);
  else notify();
}

QCoro::Task<void> DesktopLapAnalysisViewModel::loadRecording(ComparisonLap lap, RecordingKey key,
                                                             std::shared_ptr<session::SessionStreamSource> source) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // Remembered before suspending and compared afterwards, so a window requested before the
  // generation moved on is not stored in the newer state.
  const int generation = loadGeneration_;
  log.info("Loading an added comparison lap.",
           LogFields{{"session", session_.id}, {"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
  // Added recordings are loaded in the units of this session's playback data, so their values can
  // share a chart with its laps. Before that data exists the default units and km/h apply.
  const auto units = playback_ ? playback_->displayUnits() : DisplayUnitPreferences{};
  const auto speedUnit = playback_ ? playback_->speedUnit() : SpeedUnit::kph;
  std::vector<playback::SessionLapSpan> spans{{key.fromMs, key.toMs}};
  // The lambda holds the stream source by reference. The `source` parameter lives in this
  // coroutine's frame and keeps the object alive until the awaited load has ended.
  auto traced = PerformanceMonitor::trace("desktop_lap_analysis_added_lap_load", [=, &source = *source] {
    return playback::loadSessionPlaybackWindows(units, lap.session(), source, spans, speedUnit);
  });
  auto windows = co_await std::move(traced);
  if (!self) co_return;
  if (disposed_ || generation != loadGeneration_ || windows.empty() || !windows.front()) {
    log.debug("Dropped an added-lap load that no longer applies.",
              LogFields{{"origin", nameOf(lap.origin())}, {"session", lap.session().id}});
    co_return;
  }
  const auto& playback = windows.front();
  auto bundle = chartBundleOf(*playback);
  // Playback data and chart series are stored under the same key with no suspension in between, so
  // a lap does not find one without the other.
  recordings_[key] = playback;
  recordingBundles_[key] = bundle;
  log.info("Added comparison lap loaded.", LogFields{{"origin", nameOf(lap.origin())},
                                                     {"gps", rowCount(playback->gpsSamples())},
                                                     {"obd", rowCount(playback->obdSamples())},
                                                     {"gearSource", session::sessionObdGearSourceName(lap.session())},
                                                     {"channels", bundle->size()}});
}

void DesktopLapAnalysisViewModel::commitAddedLap(const ComparisonLap& lap, std::optional<RecordingKey> recording,
                                                 bool shown) {
  // Counted before the lap joins the list, so it does not count itself. With five laps drawn it
  // becomes the sixth; with six it is still added, but starts hidden.
  const bool drawn = shown && drawnLaps().size() < kDrawnLapCap;
  // The key must be stored before the default base is sought, because `canBeBase` measures an
  // added lap through `playbackOf`, which looks the recording up by this key.
  recordingKeyOfLap_.insert_or_assign(lap.key(), recording ? *recording : recordingKeyOf(lap));
  addedLaps_.push_back(lap);
  shown_[lap.key()] = drawn;
  // An added lap can become the base only when there is none and the user has not chosen to go
  // without. An existing automatic base is kept even if the new lap is faster.
  if (!baseLap_ && !baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
  lapAnalysisLog().info("Comparison lap added.", LogFields{{"session", session_.id},
                                                           {"origin", nameOf(lap.origin())},
                                                           {"added", addedLaps_.size()},
                                                           {"drawn", drawn}});
  notify();
}

void DesktopLapAnalysisViewModel::removeComparisonLap(const ComparisonLap& lap) {
  const auto removed = std::erase_if(addedLaps_, [&](const ComparisonLap& added) { return added.isSameAs(lap); });
  if (removed == 0) return;
  shown_.erase(lap.key());
  colors_.forget(lap.key());
  if (baseLap_ && baseLap_->isSameAs(lap)) {
    // Losing the base lap also ends the explicit choice, so the base follows the automatic rule
    // again. The lap has already left `addedLaps_` and cannot be picked anew.
    baseIsExplicit_ = false;
    baseLap_ = defaultBaseFor(openedLap_);
  }
  if (lap.isOptimal()) dismissedOptimalOrigins_.insert(lap.origin());
  optimalFootage_.erase(lap.key());
  recordingKeyOfLap_.erase(lap.key());
  // Several laps may read from one recording, so it is released only when no remaining lap refers
  // to it and no load is pending under its key. Removing one of two laps that share a window keeps
  // the window.
  std::set<RecordingKey> referenced;
  for (const auto& [lapKey, key] : recordingKeyOfLap_) referenced.insert(key);
  const auto unused = [&](const RecordingKey& key) {
    return !referenced.contains(key) && !recordingLoads_.contains(key);
  };
  std::erase_if(recordings_, [&](const auto& entry) { return unused(entry.first); });
  // Uses the same test as the line above, so playback data and chart series are dropped together.
  std::erase_if(recordingBundles_, [&](const auto& entry) { return unused(entry.first); });
  forgetLapDerivations();
  lapAnalysisLog().info("Comparison lap removed.", LogFields{{"session", session_.id},
                                                             {"origin", nameOf(lap.origin())},
                                                             {"added", addedLaps_.size()}});
  notify();
}

playback::SessionPlaybackData::Ptr DesktopLapAnalysisViewModel::playbackOf(const ComparisonLap& lap) const {
  if (lap.origin() == ComparisonLapOrigin::thisSession) return playback_;
  const auto key = recordingKeyOfLap_.find(lap.key());
  const RecordingKey recording = key != recordingKeyOfLap_.end() ? key->second : recordingKeyOf(lap);
  const auto found = recordings_.find(recording);
  return found == recordings_.end() ? nullptr : found->second;
}

LapChartSeriesList DesktopLapAnalysisViewModel::chartBundleOfLap(const ComparisonLap& lap) const {
  if (lap.origin() == ComparisonLapOrigin::thisSession) return chartBundle_;
  const auto key = recordingKeyOfLap_.find(lap.key());
  const RecordingKey recording = key != recordingKeyOfLap_.end() ? key->second : recordingKeyOf(lap);
  const auto found = recordingBundles_.find(recording);
  return found == recordingBundles_.end() ? emptySeriesList() : found->second;
}

// Empties the memos together because they build on each other: a distance profile, for instance,
// is computed on a driven clock. Values already handed out live on through their shared pointers,
// while the next request builds new ones with a new identity.
void DesktopLapAnalysisViewModel::forgetLapDerivations() {
  pairDeltaTraces_.clear();
  pairDeltaSeries_.clear();
  outlines_.clear();
  axes_.clear();
  lapSeries_.clear();
  distanceProfiles_.clear();
  drivenClocks_.clear();
  projectedProfiles_.clear();
  lapDeltaSeries_.clear();
  lapSampleCache_.clear();
  paths_.clear();
  apexTimes_.clear();
  cornerStretches_.clear();
  cornerMarkers_.clear();
  rotations_.clear();
  lapDeltaTraces_.clear();
  displayDeltaTraces_.clear();
}

// ---- Drawn laps, base lap and colours

bool DesktopLapAnalysisViewModel::isShown(const ComparisonLap& lap) const {
  // A stored entry wins, even for the opened lap, which can thus be hidden. Without an entry only
  // the opened lap is drawn: opening lap 3 and then lap 5, with nothing toggled, leaves only lap 5
  // drawn.
  if (const auto found = shown_.find(lap.key()); found != shown_.end()) return found->second;
  return lap.isSameAs(openedLap_);
}

std::vector<ComparisonLap> DesktopLapAnalysisViewModel::drawnLaps() const {
  std::vector<ComparisonLap> drawn;
  for (const auto& lap : comparisonLaps()) {
    if (isShown(lap)) drawn.push_back(lap);
  }
  return drawn;
}

void DesktopLapAnalysisViewModel::toggleShownLap(const ComparisonLap& lap) {
  const bool show = !isShown(lap);
  // Built on demand so that the count is taken at the moment of logging: before any change when
  // the toggle is refused, and after it when the toggle succeeds.
  const auto fields = [&] {
    return LogFields{{"session", session_.id},
                     {"lap", lap.lap().number},
                     {"origin", nameOf(lap.origin())},
                     {"drawn", drawnLaps().size()}};
  };
  // The cap limits showing only; hiding a lap is possible at any count.
  if (show && drawnLaps().size() >= kDrawnLapCap) {
    lapAnalysisLog().debug("Lap visibility refused at the drawn-lap cap.", fields());
    return;
  }
  shown_[lap.key()] = show;
  lapAnalysisLog().debug("Lap visibility toggled.", fields());
  notify();
}

void DesktopLapAnalysisViewModel::selectBaseLap(std::optional<ComparisonLap> lap) {
  // Set even when `lap` is empty, so a cleared base stays cleared when another lap is opened or
  // added.
  baseIsExplicit_ = true;
  baseLap_ = std::move(lap);
  lapAnalysisLog().debug("Base lap selected.",
                         LogFields{{"session", session_.id},
                                   {"base", baseLap_ ? LogValue(baseLap_->lap().number) : LogValue()},
                                   {"origin", baseLap_ ? LogValue(nameOf(baseLap_->origin())) : LogValue()},
                                   {"explicit", true}});
  notify();
}

lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::profileOf(const ComparisonLap& lap) const {
  const auto playback = playbackOf(lap);
  // Checked before the memo and without storing anything, so a lap asked about too early gets its
  // profile once its recording is there.
  if (!playback) return nullptr;
  if (const auto found = distanceProfiles_.find(lap.key()); found != distanceProfiles_.end()) return found->second;
  auto profile = lap_timing::drivenLapProfile(lap.lap(), playback->gpsSamples(), drivenClockOf(lap));
  distanceProfiles_.emplace(lap.key(), profile);
  return profile;
}

lap_timing::LapDrivenClock DesktopLapAnalysisViewModel::drivenClockOf(const ComparisonLap& lap) const {
  // A lap without undriven time uses the default clock and needs neither playback data nor a memo
  // entry.
  if (lap_timing::undrivenMsOf(lap.lap()) <= 0) return {};
  const auto playback = playbackOf(lap);
  if (!playback) return {};
  if (const auto found = drivenClocks_.find(lap.key()); found != drivenClocks_.end()) return found->second;
  const auto clock = lap_timing::LapDrivenClock::of(lap.lap(), playback->gpsSamples());
  drivenClocks_.emplace(lap.key(), clock);
  return clock;
}

bool DesktopLapAnalysisViewModel::canBeBase(const ComparisonLap& lap) const {
  if (lap.lap().type != SessionLapType::timed || lap.lap().durationMs <= 0) return false;
  if (lap.origin() == ComparisonLapOrigin::thisSession) {
    // Laps of this session are judged by the report, which rules out outliers and laps without GPS
    // coverage. A missing report or row does not exclude a lap.
    const auto* row = report_ ? report_->rowForLap(lap.lap()) : nullptr;
    return row == nullptr || (!row->isOutlier && row->hasGpsCoverage);
  }
  // Laps from elsewhere are not looked up in this session's report, so they must prove a positive
  // distance from their own GPS samples. While their recording is not loaded there is no profile,
  // and they cannot be base.
  const auto profile = profileOf(lap);
  const auto total = profile ? profile->totalDistanceMetres() : std::nullopt;
  return total && *total > 0;
}

std::optional<ComparisonLap> DesktopLapAnalysisViewModel::defaultBaseFor(const std::optional<ComparisonLap>& lap) const {
  std::optional<ComparisonLap> best;
  for (const auto& candidate : comparisonLaps()) {
    if (lap && candidate.key() == lap->key()) continue;
    // Optimal laps are left out of the automatic choice only; `baseCandidates` still offers them.
    if (candidate.isOptimal() || !canBeBase(candidate)) continue;
    // The strict comparison lets the first of equal laps win. With 92400, 91800 and 91800 ms in
    // comparison order, the second lap is chosen.
    if (!best || candidate.lap().durationMs < best->lap().durationMs) best = candidate;
  }
  return best;
}

std::vector<ComparisonLap> DesktopLapAnalysisViewModel::baseCandidates() const {
  std::vector<ComparisonLap> candidates;
  for (const auto& lap : comparisonLaps()) {
    if (canBeBase(lap)) candidates.push_back(lap);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const ComparisonLap& a, const ComparisonLap& b) {
    return a.lap().durationMs < b.lap().durationMs;
  });
  return candidates;
}

LapColorBook::DrawnState DesktopLapAnalysisViewModel::drawnState() const {
  LapColorBook::DrawnState state;
  for (const auto& lap : drawnLaps()) state.drawnKeys.push_back(lap.key());
  if (openedLap_) state.openedKey = openedLap_->key();
  if (baseLap_) state.baseKey = baseLap_->key();
  return state;
}

std::optional<LapIdentityColor> DesktopLapAnalysisViewModel::drawnColorOf(const ComparisonLap& lap) {
  // Colours are settled against the current drawn, opened and base laps before reading, which is
  // why this getter is not const.
  colors_.settleIfNeeded(drawnState());
  return colors_.colorOf(lap.key());
}

std::optional<LapIdentityColor> DesktopLapAnalysisViewModel::chosenColorOf(const ComparisonLap& lap) const {
  return colors_.chosenColorOf(lap.key());
}

void DesktopLapAnalysisViewModel::chooseLapColor(const ComparisonLap& lap, std::optional<LapIdentityColor> color) {
  // A false result ends the call without a log entry or a notification.
  if (!colors_.choose(lap.key(), color, drawnState())) return;
  lapAnalysisLog().debug("Lap colour chosen.",
                         LogFields{{"session", session_.id},
                                   {"lap", lap.lap().number},
                                   {"origin", nameOf(lap.origin())},
                                   {"colour", color ? nameOf(*color) : std::string_view("automatic")},
                                   {"chosen", colors_.chosenCount()}});
  notify();
}

std::vector<DrawnLapView> DesktopLapAnalysisViewModel::drawnLapViews() {
  const auto state = drawnState();
  // Settled once before the loop, so all views in the list take their colours from the same
  // assignment.
  colors_.settleIfNeeded(state);
  const auto subject = subjectLap();
  std::vector<DrawnLapView> views;
  for (const auto& lap : drawnLaps()) {
    // The roles can overlap. With no lap opened, a drawn base of this session is both base and
    // subject but not opened.
    views.push_back({lap, colors_.colorOf(lap.key()), lap.isSameAs(baseLap_), lap.isSameAs(openedLap_),
                     lap.isSameAs(subject)});
  }
  return views;
}

}  // namespace quorvane::lap_analysis
