#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <typeinfo>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/corners/domain/corner_detector.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/lap_analysis/domain/lap_track_positions.h"
#include "core/features/lap_analysis/presentation/lap_sector_resolution.h"
#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/presentation/optimal_reference_playback.h"
#include "core/features/session/presentation/session_recording_window.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::lap_analysis {

namespace desktop_lap_analysis_view_model {

constexpr const char* kLapAnalysisLogScope = "desktop_lap_analysis";

const AppLogger& lapAnalysisLog() { return AppLog::of(kLapAnalysisLogScope); }

LapChartSeriesList emptySeriesList() {
  static const LapChartSeriesList empty = std::make_shared<const std::vector<TelemetryTraceSeries>>();
  return empty;
}

LapSectorBands emptyBands() {
  static const LapSectorBands empty = std::make_shared<const std::vector<LapSectorBand>>();
  return empty;
}

LapApexTimes emptyApexTimes() {
  static const LapApexTimes empty = std::make_shared<const std::vector<std::int64_t>>();
  return empty;
}

LapStretchNames emptyStretchNames() {
  static const LapStretchNames empty = std::make_shared<const std::vector<std::optional<std::string>>>();
  return empty;
}

std::string_view unavailableReasonName(const std::optional<lap_timing::OptimalLapUnavailableReason>& reason) {
  if (!reason) return "none";
  switch (*reason) {
    case lap_timing::OptimalLapUnavailableReason::insufficientLaps: return "insufficientLaps";
    case lap_timing::OptimalLapUnavailableReason::noCornerModel: return "noCornerModel";
    case lap_timing::OptimalLapUnavailableReason::noGps: return "noGps";
  }
  return "none";
}

std::string gearSourceOf(const SessionRecordingSummary& session) {
  const auto stream = session.streamById("obd");
  if (!stream || !stream->gearSource) return "none";
  return std::string(storageValueOf(*stream->gearSource));
}

std::size_t rowCount(const auto& list) { return list ? list->size() : 0; }

// A delta trace as a chart series: seconds behind the base at each point.
LapTraceSeriesPtr deltaTraceSeries(const lap_timing::LapDeltaTrace& trace) {
  TracePointsBuilder builder(trace.points().size());
  for (const auto& point : trace.points()) builder.add(point.sessionMs, point.deltaSeconds);
  return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, builder.build());
}

// Everything a telemetry load derives from the streams.
struct LoadedTelemetry {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  samples::HeartRateSampleListPtr heartRate;
  session::SessionCanBusChannelData canBus;
  SpeedUnit speedUnit = SpeedUnit::kph;
  TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
  PressureUnit pressureUnit = PressureUnit::kpa;
};

// The seven loads run at once; the first failure (in load order) fails the whole.
QCoro::Task<LoadedTelemetry> loadTelemetryStreams(std::shared_ptr<session::SessionStreamSource> source,
                                                  SessionRecordingSummary session,
                                                  settings::UnitPreferences::Ptr units) {
  auto gpsLoad = source->loadGpsSamples(session);
  auto obdLoad = source->loadObdSamples(session);
  auto heartRateLoad = source->loadHeartRateSamples(session);
  auto canBusLoad = source->loadCanBusChannels(session);
  auto speedLoad = units->loadSpeedUnit();
  auto temperatureLoad = units->loadTemperatureUnit();
  auto pressureLoad = units->loadPressureUnit();
  auto gps = co_await settle(std::move(gpsLoad));
  auto obd = co_await settle(std::move(obdLoad));
  auto heartRate = co_await settle(std::move(heartRateLoad));
  auto canBus = co_await settle(std::move(canBusLoad));
  auto speed = co_await settle(std::move(speedLoad));
  auto temperature = co_await settle(std::move(temperatureLoad));
  auto pressure = co_await settle(std::move(pressureLoad));
  LoadedTelemetry loaded;
  loaded.gps = std::move(gps).get();
  loaded.obd = std::move(obd).get();
  loaded.heartRate = std::move(heartRate).get();
  loaded.canBus = std::move(canBus).get();
  loaded.speedUnit = std::move(speed).get();
  loaded.temperatureUnit = std::move(temperature).get();
  loaded.pressureUnit = std::move(pressure).get();
  co_return loaded;
}

struct DerivedTelemetry {
  LapChartSeriesList bundle;
  std::shared_ptr<const session::SessionAnalysisReport> report;
};

QCoro::Task<DerivedTelemetry> deriveTelemetry(session::SessionPlaybackData::Ptr playback,
                                              std::vector<SessionLapSummary> laps) {
  DerivedTelemetry derived;
  derived.bundle = chartBundleOf(*playback);
  derived.report = std::make_shared<const session::SessionAnalysisReport>(session::SessionAnalysisReport::build(
      *playback->gpsSamples(), *playback->heartRateSamples(), laps, *playback->obdSamples()));
  co_return derived;
}

QCoro::Task<std::optional<ComparisonLap>> noOptimalLap() { co_return std::nullopt; }

// One other session of the day, read for its optimal lap.
struct DayCandidate {
  samples::HeartRateSampleListPtr heartRate;
  DayOptimalSessionStreams streams;
};

// Streams and heart rate start together; a session that cannot be read is left out of the day.
QCoro::Task<std::optional<DayCandidate>> loadDayCandidate(std::shared_ptr<DayOptimalLapPreparer> preparer,
                                                          std::shared_ptr<session::SessionStreamSource> source,
                                                          SessionRecordingSummary session) {
  auto streamsLoad = settle(preparer->loadSessionStreams(session));
  auto heartRateLoad = settle(source->loadHeartRateSamples(session));
  auto streams = co_await std::move(streamsLoad);
  auto heartRate = co_await std::move(heartRateLoad);
  const std::exception_ptr failure = streams.failed() ? streams.error : heartRate.error;
  if (failure) {
    lapAnalysisLog().debug("Left a session out of the day optimal lap.", LogFields{{"error", db::errorTypeName(failure)}});
    co_return std::nullopt;
  }
  co_return DayCandidate{std::move(heartRate).get(), std::move(streams).get()};
}

QCoro::Task<DayOptimalSessionStreams> streamsOf(
    std::shared_ptr<const std::map<std::string, DayOptimalSessionStreams>> streams, std::string key) {
  const auto found = streams->find(key);
  co_return found == streams->end() ? DayOptimalSessionStreams{} : found->second;
}

corners::CornerDetector markerDetectorFor(VehicleType vehicleType) {
  return vehicleType == VehicleType::kart ? corners::CornerDetector::kartTuning()
                                          : corners::CornerDetector::carTuning();
}

}  // namespace desktop_lap_analysis_view_model

using namespace desktop_lap_analysis_view_model;

LapChartSeriesList chartBundleOf(const session::SessionPlaybackData& playback) {
  const auto& window = playback.sessionWindow();
  if (window && window->chartBundle) {
    return std::make_shared<const std::vector<TelemetryTraceSeries>>(window->chartBundle->series());
  }
  const auto bundle = TelemetryTraceBundle::build(playback.canBusChannels(), playback.coastProfile(),
                                                  playback.estimatedBrakeSeries(), playback.gpsSamples(),
                                                  playback.heartRateSamples(), playback.obdSamples(),
                                                  playback.vehicleType());
  return std::make_shared<const std::vector<TelemetryTraceSeries>>(bundle.series());
}

DesktopLapAnalysisViewModel::DesktopLapAnalysisViewModel(std::shared_ptr<session::SessionStreamSource> source,
                                                         SessionRecordingSummary session,
                                                         settings::UnitPreferences::Ptr unitPreferences,
                                                         DesktopLapAnalysisViewModelOptions options, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      session_(std::move(session)),
      unitPreferences_(std::move(unitPreferences)),
      options_(std::move(options)),
      chartBundle_(emptySeriesList()),
      plottableChannels_(emptySeriesList()),
      sectorBands_(emptyBands()) {}

DesktopLapAnalysisViewModel::~DesktopLapAnalysisViewModel() = default;

void DesktopLapAnalysisViewModel::notify() { emit changed(); }

// ---- Session and telemetry

QCoro::Task<void> DesktopLapAnalysisViewModel::load() {
  const auto& log = lapAnalysisLog();
  if (disposed_) {
    log.debug("Ignored a load on a disposed model.");
    co_return;
  }
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = ++loadGeneration_;
  isLoading_ = true;
  loadError_.reset();
  notify();
  const SessionRecordingSummary session = session_;
  auto loading = loadTelemetryStreams(source_, session, unitPreferences_);
  auto loaded = co_await settle(std::move(loading));
  // Called only while the model exists.
  const auto droppedAsStale = [&] {
    if (generation == loadGeneration_) return false;
    log.debug("Dropped a telemetry load that no longer applies.",
              LogFields{{"session", session.id}, {"reason", disposed_ ? "disposed" : "superseded"}});
    return true;
  };
  if (!self || droppedAsStale()) co_return;
  std::exception_ptr failure = loaded.error;
  session::SessionPlaybackData::Ptr playback;
  if (!failure) {
    const auto& streams = *loaded.value;
    auto built = settleNow([&] {
      session::SessionPlaybackData::Inputs inputs;
      inputs.gpsSamples = streams.gps;
      inputs.obdSamples = streams.obd;
      inputs.heartRateSamples = streams.heartRate;
      inputs.canBusChannels = streams.canBus;
      inputs.speedUnit = streams.speedUnit;
      inputs.displayUnits = DisplayUnitPreferences{streams.speedUnit, streams.temperatureUnit, streams.pressureUnit};
      return session::SessionPlaybackData::fromRecording(std::move(inputs), session);
    });
    if (built.failed()) failure = built.error;
    else playback = *built.value;
  }
  if (!failure) {
    auto deriving = PerformanceMonitor::trace("desktop_lap_analysis_derive",
                                              [playback, laps = session.laps] { return deriveTelemetry(playback, laps); });
    auto derived = co_await settle(std::move(deriving));
    if (!self || droppedAsStale()) co_return;
    if (derived.failed()) {
      failure = derived.error;
    } else {
      playback_ = playback;
      chartBundle_ = derived.value->bundle;
      auto plottable = std::make_shared<std::vector<TelemetryTraceSeries>>();
      for (const auto& series : *chartBundle_) {
        if (series.kind() != TelemetryTraceKind::delta) plottable->push_back(series);
      }
      plottableChannels_ = std::move(plottable);
      report_ = derived.value->report;
    }
  }
  if (failure) {
    loadError_ = cloud::cloudFailureCode(failure).value_or("unknown");
    isLoading_ = false;
    notify();
    auto recording = cloud::recordCloudSyncFailure(failure, StackTrace{"DesktopLapAnalysisViewModel.load"},
                                                   LogFields{{"session", session.id}},
                                                   "lap_analysis_telemetry_load_failed", kLapAnalysisLogScope);
    co_await std::move(recording);
    co_return;
  }
  forgetOptimalLaps();
  startSectorResolution();
  auto ready = sectorsReady_;
  co_await ready.wait();
  if (!self) co_return;
  if (generation != loadGeneration_) co_return;
  forgetLapDerivations();
  if (openedLap_ && !baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
  seedDefaultOptimals();
  if (!self) co_return;
  log.info("Lap analysis telemetry loaded.",
           LogFields{{"session", session.id},
                     {"gps", rowCount(playback_->gpsSamples())},
                     {"obd", rowCount(playback_->obdSamples())},
                     {"gearSource", gearSourceOf(session_)},
                     {"gearCalibrating", playback_->isSyntheticGearCalibrating()},
                     {"channels", chartBundle_->size()},
                     {"laps", session_.laps.size()},
                     {"speedUnit", std::string(nameOf(playback_->displayUnits().speedUnit))},
                     {"temperatureUnit", std::string(nameOf(playback_->displayUnits().temperatureUnit))},
                     {"pressureUnit", std::string(nameOf(playback_->displayUnits().pressureUnit))}});
  if (generation == loadGeneration_) {
    isLoading_ = false;
    notify();
  }
}

void DesktopLapAnalysisViewModel::adoptSession(SessionRecordingSummary summary) {
  if (summary.id != session_.id) return;
  const auto sameLap = [](const SessionLapSummary& a, const SessionLapSummary& b) {
    return a.number == b.number && a.startedAtMs == b.startedAtMs && a.endedAtMs == b.endedAtMs &&
           a.durationMs == b.durationMs && a.type == b.type;
  };
  const bool lapsChanged = !std::equal(session_.laps.begin(), session_.laps.end(), summary.laps.begin(),
                                       summary.laps.end(), sameLap);
  session_ = std::move(summary);
  const auto remap = [this](const std::optional<ComparisonLap>& lap) -> std::optional<ComparisonLap> {
    if (!lap || lap->origin() != ComparisonLapOrigin::thisSession) return lap;
    for (const auto& candidate : session_.laps) {
      if (candidate.number == lap->lap().number && candidate.startedAtMs == lap->lap().startedAtMs) {
        return ComparisonLap::thisSession(session_, candidate);
      }
    }
    return std::nullopt;
  };
  baseLap_ = remap(baseLap_);
  openedLap_ = remap(openedLap_);
  forgetLapDerivations();
  if (playback_) {
    rebuildReport();
    if (!openedLap_ && !session_.laps.empty()) openedLap_ = ComparisonLap::thisSession(session_, session_.laps.front());
    if (!baseLap_ || !baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
    if (lapsChanged) forgetOptimalLaps();
    startSectorResolution();
    if (lapsChanged) seedDefaultOptimals();
  }
  lapAnalysisLog().debug("Adopted a refreshed session summary.",
                         LogFields{{"session", session_.id}, {"laps", session_.laps.size()}});
  notify();
}

void DesktopLapAnalysisViewModel::rebuildReport() {
  if (!playback_) return;
  report_ = std::make_shared<const session::SessionAnalysisReport>(session::SessionAnalysisReport::build(
      *playback_->gpsSamples(), *playback_->heartRateSamples(), session_.laps, *playback_->obdSamples()));
}

void DesktopLapAnalysisViewModel::dispose() {
  disposed_ = true;
  ++loadGeneration_;
  disconnect(this, &DesktopLapAnalysisViewModel::changed, nullptr, nullptr);
}

bool DesktopLapAnalysisViewModel::hasTelemetry() const {
  return playback_ && playback_->gpsSamples() && playback_->gpsSamples()->size() > 0;
}

bool DesktopLapAnalysisViewModel::drawnGearCalibrating() const {
  for (const auto& lap : drawnLaps()) {
    const auto playback = playbackOf(lap);
    if (playback && playback->isSyntheticGearCalibrating()) return true;
  }
  return false;
}

DisplayUnitPreferences DesktopLapAnalysisViewModel::displayUnits() const {
  return playback_ ? playback_->displayUnits() : DisplayUnitPreferences{};
}

// ---- Comparison laps

std::vector<SessionLapSummary> DesktopLapAnalysisViewModel::lapsInSessionOrder() const {
  auto laps = session_.laps;
  std::stable_sort(laps.begin(), laps.end(),
                   [](const SessionLapSummary& a, const SessionLapSummary& b) { return a.startedAtMs < b.startedAtMs; });
  return laps;
}

std::vector<ComparisonLap> DesktopLapAnalysisViewModel::comparisonLaps() const {
  std::vector<ComparisonLap> laps;
  for (const auto& lap : lapsInSessionOrder()) laps.push_back(ComparisonLap::thisSession(session_, lap));
  laps.insert(laps.end(), addedLaps_.begin(), addedLaps_.end());
  return laps;
}

void DesktopLapAnalysisViewModel::openLap(const SessionLapSummary& lap) {
  openedLap_ = ComparisonLap::thisSession(session_, lap);
  if (!baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
  notify();
}

std::optional<ComparisonLap> DesktopLapAnalysisViewModel::subjectLap() const {
  if (openedLap_) return openedLap_;
  if (baseLap_ && baseLap_->origin() == ComparisonLapOrigin::thisSession) return baseLap_;
  return std::nullopt;
}

RecordingKey DesktopLapAnalysisViewModel::recordingKeyOf(const ComparisonLap& lap) const {
  if (lap.isOptimal()) return RecordingKey::ofOptimal(lap);
  if (const auto stored = recordingKeyOfLap_.find(lap.key()); stored != recordingKeyOfLap_.end()) {
    return stored->second;
  }
  const std::string owner = lap.ownerUid().value_or("");
  const std::string& sessionId = lap.session().id;
  const auto& span = lap.lap();
  for (const auto& [key, playback] : recordings_) {
    if (key.isOfSession(owner, sessionId) && key.covers(span.startedAtMs, span.endedAtMs)) return key;
  }
  for (const auto& [key, pending] : recordingLoads_) {
    if (key.isOfSession(owner, sessionId) && key.covers(span.startedAtMs, span.endedAtMs)) return key;
  }
  const auto window = session::sessionWindowSpanAroundLap(lap.session(), lap.lap());
  RecordingKey key;
  key.ownerUid = owner;
  key.sessionId = sessionId;
  key.fromMs = window.fromMs;
  key.toMs = window.toMs;
  return key;
}

QCoro::Task<void> DesktopLapAnalysisViewModel::addComparisonLap(
    ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> playbackDataSource) {
  const auto& log = lapAnalysisLog();
  if (disposed_) co_return;
  if (lap.isOptimal()) {
    addPreparedOptimalLap(lap, true);
    co_return;
  }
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
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const RecordingKey key = recordingKeyOf(lap);
  addLapError_.reset();
  if (!recordings_.contains(key)) {
    if (const auto pending = recordingLoads_.find(key); pending != recordingLoads_.end()) {
      log.debug("Joining a recording load already in flight.",
                LogFields{{"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
      auto waiting = pending->second.wait();
      co_await settle(std::move(waiting));
      if (!self) co_return;
    } else {
      Completer<void> done;
      recordingLoads_.emplace(key, done.future());
      notify();
      auto loading = loadRecording(lap, key, std::move(playbackDataSource));
      auto loaded = co_await settle(std::move(loading));
      if (!self) {
        done.complete();
        co_return;
      }
      recordingLoads_.erase(key);
      if (loaded.failed()) {
        done.complete();
        if (disposed_) co_return;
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
        if (recordings_.contains(key)) commitAddedLap(lap, key);
        else notify();
      }
      // Laps that joined this load commit after this one, in the order they were asked for.
      done.complete();
      co_return;
    }
  }
  if (disposed_) co_return;
  if (recordings_.contains(key)) commitAddedLap(lap, key);
  else notify();
}

QCoro::Task<void> DesktopLapAnalysisViewModel::loadRecording(ComparisonLap lap, RecordingKey key,
                                                             std::shared_ptr<session::SessionStreamSource> source) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = loadGeneration_;
  log.info("Loading an added comparison lap.",
           LogFields{{"session", session_.id}, {"origin", nameOf(lap.origin())}, {"lap", lap.lap().number}});
  const auto units = playback_ ? playback_->displayUnits() : DisplayUnitPreferences{};
  const auto speedUnit = playback_ ? playback_->speedUnit() : SpeedUnit::kph;
  std::vector<session::SessionLapSpan> spans{{key.fromMs, key.toMs}};
  auto traced = PerformanceMonitor::trace("desktop_lap_analysis_added_lap_load", [=, &source = *source] {
    return session::loadSessionPlaybackWindows(units, lap.session(), source, spans, speedUnit);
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
  recordings_[key] = playback;
  recordingBundles_[key] = bundle;
  log.info("Added comparison lap loaded.", LogFields{{"origin", nameOf(lap.origin())},
                                                     {"gps", rowCount(playback->gpsSamples())},
                                                     {"obd", rowCount(playback->obdSamples())},
                                                     {"gearSource", gearSourceOf(lap.session())},
                                                     {"channels", bundle->size()}});
}

void DesktopLapAnalysisViewModel::commitAddedLap(const ComparisonLap& lap, std::optional<RecordingKey> recording,
                                                 bool shown) {
  const bool drawn = shown && drawnLaps().size() < kDrawnLapCap;
  recordingKeyOfLap_.insert_or_assign(lap.key(), recording ? *recording : recordingKeyOf(lap));
  addedLaps_.push_back(lap);
  shown_[lap.key()] = drawn;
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
    baseIsExplicit_ = false;
    baseLap_ = defaultBaseFor(openedLap_);
  }
  if (lap.isOptimal()) dismissedOptimalOrigins_.insert(lap.origin());
  optimalFootage_.erase(lap.key());
  recordingKeyOfLap_.erase(lap.key());
  std::set<RecordingKey> referenced;
  for (const auto& [lapKey, key] : recordingKeyOfLap_) referenced.insert(key);
  const auto unused = [&](const RecordingKey& key) {
    return !referenced.contains(key) && !recordingLoads_.contains(key);
  };
  std::erase_if(recordings_, [&](const auto& entry) { return unused(entry.first); });
  std::erase_if(recordingBundles_, [&](const auto& entry) { return unused(entry.first); });
  forgetLapDerivations();
  lapAnalysisLog().info("Comparison lap removed.", LogFields{{"session", session_.id},
                                                             {"origin", nameOf(lap.origin())},
                                                             {"added", addedLaps_.size()}});
  notify();
}

session::SessionPlaybackData::Ptr DesktopLapAnalysisViewModel::playbackOf(const ComparisonLap& lap) const {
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

void DesktopLapAnalysisViewModel::forgetLapDerivations() {
  pairDeltaTraces_.clear();
  pairDeltaSeries_.clear();
  outlines_.clear();
  axes_.clear();
  lapSeries_.clear();
  distanceProfiles_.clear();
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
  const auto fields = [&] {
    return LogFields{{"session", session_.id},
                     {"lap", lap.lap().number},
                     {"origin", nameOf(lap.origin())},
                     {"drawn", drawnLaps().size()}};
  };
  if (show && drawnLaps().size() >= kDrawnLapCap) {
    lapAnalysisLog().debug("Lap visibility refused at the drawn-lap cap.", fields());
    return;
  }
  shown_[lap.key()] = show;
  lapAnalysisLog().debug("Lap visibility toggled.", fields());
  notify();
}

void DesktopLapAnalysisViewModel::selectBaseLap(std::optional<ComparisonLap> lap) {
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
  if (!playback) return nullptr;
  if (const auto found = distanceProfiles_.find(lap.key()); found != distanceProfiles_.end()) return found->second;
  auto profile = lap_timing::LapDeltaReferenceLap::fromGpsSamples(lap.lap(), playback->gpsSamples());
  distanceProfiles_.emplace(lap.key(), profile);
  return profile;
}

bool DesktopLapAnalysisViewModel::canBeBase(const ComparisonLap& lap) const {
  if (lap.lap().type != SessionLapType::timed || lap.lap().durationMs <= 0) return false;
  if (lap.origin() == ComparisonLapOrigin::thisSession) {
    const auto* row = report_ ? report_->rowForLap(lap.lap()) : nullptr;
    return row == nullptr || (!row->isOutlier && row->hasGpsCoverage);
  }
  const auto profile = profileOf(lap);
  const auto total = profile ? profile->totalDistanceMetres() : std::nullopt;
  return total && *total > 0;
}

std::optional<ComparisonLap> DesktopLapAnalysisViewModel::defaultBaseFor(const std::optional<ComparisonLap>& lap) const {
  std::optional<ComparisonLap> best;
  for (const auto& candidate : comparisonLaps()) {
    if (lap && candidate.key() == lap->key()) continue;
    if (candidate.isOptimal() || !canBeBase(candidate)) continue;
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
  colors_.settleIfNeeded(drawnState());
  return colors_.colorOf(lap.key());
}

std::optional<LapIdentityColor> DesktopLapAnalysisViewModel::chosenColorOf(const ComparisonLap& lap) const {
  return colors_.chosenColorOf(lap.key());
}

void DesktopLapAnalysisViewModel::chooseLapColor(const ComparisonLap& lap, std::optional<LapIdentityColor> color) {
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
  colors_.settleIfNeeded(state);
  const auto subject = subjectLap();
  std::vector<DrawnLapView> views;
  for (const auto& lap : drawnLaps()) {
    views.push_back({lap, colors_.colorOf(lap.key()), lap.isSameAs(baseLap_), lap.isSameAs(openedLap_),
                     lap.isSameAs(subject)});
  }
  return views;
}

// ---- Distance axes, series and deltas

std::string DesktopLapAnalysisViewModel::subjectKeyText() const {
  const auto subject = subjectLap();
  return subject ? subject->key() : std::string("null");
}

lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::distanceProfileFor(const ComparisonLap& lap) {
  return profileOf(lap);
}

lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::projectedProfileFor(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject || subject->isSameAs(lap)) return nullptr;
  const std::string key = subject->key() + "|" + lap.key();
  if (const auto found = projectedProfiles_.find(key); found != projectedProfiles_.end()) return found->second;
  const auto own = profileOf(lap);
  const auto path = profileOf(*subject);
  lap_timing::LapDeltaReferenceLap::Ptr projected;
  if (own && path) projected = lap_timing::projectProfileOntoPath(*path, *own);
  projectedProfiles_.emplace(key, projected);
  return projected;
}

lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::placedProfileFor(const ComparisonLap& lap) {
  const auto own = profileOf(lap);
  if (!own) return nullptr;
  const auto projected = projectedProfileFor(lap);
  return projected ? projected : own;
}

LapComparisonAxisPtr DesktopLapAnalysisViewModel::distanceAxis() {
  const auto subject = subjectLap();
  if (!subject || !playback_) return nullptr;
  const std::string key = subject->key() + ">" + (baseLap_ ? baseLap_->key() : std::string("none"));
  if (const auto found = axes_.find(key); found != axes_.end()) return found->second;
  const auto subjectProfile = profileOf(*subject);
  const auto baseProfile = baseLap_ ? profileOf(*baseLap_) : nullptr;
  LapComparisonAxisPtr axis;
  if (subjectProfile) {
    if (auto built = lap_timing::LapComparisonAxis::build(subjectProfile, baseProfile)) {
      axis = std::make_shared<const lap_timing::LapComparisonAxis>(std::move(*built));
    }
  }
  axes_.emplace(key, axis);
  return axis;
}

LapChartSeriesList DesktopLapAnalysisViewModel::seriesForLap(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject) return emptySeriesList();
  const std::string key = subject->key() + "<" + lap.key();
  if (const auto found = lapSeries_.find(key); found != lapSeries_.end()) return found->second;
  const auto bundle = chartBundleOfLap(lap);
  const std::int64_t shift = subject->lap().startedAtMs - lap.lap().startedAtMs;
  auto series = std::make_shared<std::vector<TelemetryTraceSeries>>();
  for (const auto& one : *bundle) {
    auto cut = one.windowed(lap.lap().startedAtMs, lap.lap().endedAtMs + 1);
    if (!cut) continue;
    series->push_back(shift != 0 ? cut->shifted(shift) : *cut);
  }
  LapChartSeriesList result = std::move(series);
  lapSeries_.emplace(key, result);
  return result;
}

LapTraceSeriesPtr DesktopLapAnalysisViewModel::deltaSeries() {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || !playback_) return nullptr;
  const std::string key = subject->key() + ">" + baseLap_->key();
  if (const auto found = pairDeltaSeries_.find(key); found != pairDeltaSeries_.end()) return found->second;
  lap_timing::LapDeltaTrace::Ptr trace;
  if (const auto found = pairDeltaTraces_.find(key); found != pairDeltaTraces_.end()) {
    trace = found->second;
  } else {
    const auto own = placedProfileFor(*subject);
    const auto base = placedProfileFor(*baseLap_);
    if (own && base) trace = lap_timing::LapDeltaTrace::fromProfiles(*own, subject->lap(), *base);
    pairDeltaTraces_.emplace(key, trace);
  }
  LapTraceSeriesPtr series = trace ? deltaTraceSeries(*trace) : nullptr;
  pairDeltaSeries_.emplace(key, series);
  return series;
}

lap_timing::LapDeltaTrace::Ptr DesktopLapAnalysisViewModel::deltaTraceForLap(const ComparisonLap& lap) {
  if (!baseLap_ || baseLap_->isSameAs(lap)) return nullptr;
  const std::string key = subjectKeyText() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = lapDeltaTraces_.find(key); found != lapDeltaTraces_.end()) return found->second;
  const auto own = placedProfileFor(lap);
  const auto base = placedProfileFor(*baseLap_);
  lap_timing::LapDeltaTrace::Ptr trace;
  if (own && base) trace = lap_timing::LapDeltaTrace::fromProfiles(*own, lap.lap(), *base);
  lapDeltaTraces_.emplace(key, trace);
  return trace;
}

lap_timing::LapDeltaTrace::Ptr DesktopLapAnalysisViewModel::displayDeltaTraceForLap(const ComparisonLap& lap) {
  if (!baseLap_) return nullptr;
  const std::string key = subjectKeyText() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = displayDeltaTraces_.find(key); found != displayDeltaTraces_.end()) return found->second;
  const auto trace = deltaTraceForLap(lap);
  lap_timing::LapDeltaTrace::Ptr smoothed = trace ? trace->toDisplaySmoothed() : nullptr;
  displayDeltaTraces_.emplace(key, smoothed);
  return smoothed;
}

LapTraceSeriesPtr DesktopLapAnalysisViewModel::deltaSeriesForLap(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || !playback_) return nullptr;
  if (baseLap_->isSameAs(lap)) {
    const std::int64_t start = subject->lap().startedAtMs;
    TracePoints flat({start, start + baseLap_->lap().durationMs}, {0.0, 0.0});
    TelemetryTraceSeriesOptions options;
    options.minValue = 0;
    options.maxValue = 0;
    return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, std::move(flat), options);
  }
  const std::string key = subject->key() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = lapDeltaSeries_.find(key); found != lapDeltaSeries_.end()) return found->second;
  const auto trace = deltaTraceForLap(lap);
  LapTraceSeriesPtr series;
  if (trace) {
    series = deltaTraceSeries(*trace);
    const std::int64_t shift = subject->lap().startedAtMs - lap.lap().startedAtMs;
    if (shift != 0) series = std::make_shared<const TelemetryTraceSeries>(series->shifted(shift));
  }
  lapDeltaSeries_.emplace(key, series);
  return series;
}

std::optional<std::int64_t> DesktopLapAnalysisViewModel::alignedInstantFor(const ComparisonLap& lap,
                                                                           std::int64_t instantMs) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  if (subject->isSameAs(lap)) return instantMs;
  const auto subjectProfile = profileOf(*subject);
  const auto placed = placedProfileFor(lap);
  if (!subjectProfile || !placed) return std::nullopt;
  const auto distance =
      subjectProfile->distanceAtElapsed(std::chrono::milliseconds(instantMs - subject->lap().startedAtMs));
  if (!distance) return std::nullopt;
  const auto elapsed = placed->elapsedAtDistance(*distance);
  if (!elapsed) return std::nullopt;
  return subject->lap().startedAtMs + elapsed->count() / 1000;
}

// ---- Sectors and corners

void DesktopLapAnalysisViewModel::startSectorResolution() {
  Completer<void> done;
  sectorsReady_ = done.future();
  auto resolving = resolveSectors(session_, playback_, std::move(done));
  (void)resolving;
}

QCoro::Task<void> DesktopLapAnalysisViewModel::resolveSectors(SessionRecordingSummary session,
                                                              session::SessionPlaybackData::Ptr playback,
                                                              Completer<void> done) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = ++sectorGeneration_;
  sectorLines_.clear();
  sectorBands_ = emptyBands();
  cornerModel_.reset();
  coachingTraces_.reset();
  const auto subject = subjectLap();
  const auto loadCatalog = options_.loadTrackCatalog ? options_.loadTrackCatalog : TrackCatalogLoader(&loadSharedTrackCatalog);
  auto catalogLoad = loadCatalog();
  auto catalog = co_await settle(std::move(catalogLoad));
  if (!self) {
    done.complete();
    co_return;
  }
  LapSectorResolutionInputs inputs;
  inputs.playback = playback;
  inputs.laps = session.laps;
  if (subject) inputs.subjectLap = subject->lap();
  if (!catalog.failed()) {
    const auto& tracks = *catalog.value;
    inputs.curatedLines = lap_timing::curatedSectorSplitLinesFromTracks(tracks, session);
    inputs.catalogTrack = findCatalogTrack(tracks, session.trackId, session.layoutId);
    catalogCorners_ = inputs.catalogTrack ? inputs.catalogTrack->namedCorners : std::vector<TrackNamedCorner>{};
    catalogStraights_ = inputs.catalogTrack ? inputs.catalogTrack->namedStraights : std::vector<TrackNamedStraight>{};
    straightNames_.clear();
    rotations_.clear();
    cornerStretches_.clear();
  }
  std::optional<Settled<LapSectorResolution>> work;
  if (playback) {
    auto working = WorkerPool::shared().runOrInline(&resolveLapSectors, std::move(inputs));
    work = co_await settle(std::move(working));
    if (!self) {
      done.complete();
      co_return;
    }
  }
  if (generation != sectorGeneration_ || disposed_) {
    done.complete();
    co_return;
  }
  if (work && work->failed()) {
    auto recording = AppObservability::recordNonFatal(work->error, StackTrace{"DesktopLapAnalysisViewModel.sectors"},
                                                      "lap_analysis_sectors_failed", kLapAnalysisLogScope, std::nullopt,
                                                      LogFields{{"session", session.id}});
    co_await std::move(recording);
    done.complete();
    co_return;
  }
  if (work) {
    auto& resolved = *work->value;
    sectorLines_ = std::move(resolved.lines);
    sectorBands_ = std::make_shared<const std::vector<LapSectorBand>>(std::move(resolved.bands));
    cornerModel_ = std::move(resolved.cornerModel);
    coachingTraces_ = std::move(resolved.traces);
  }
  std::string source = "none";
  if (!sectorLines_.empty()) source = sectorLines_.front().source.value_or("curated");
  log.info("Lap analysis sectors resolved.",
           LogFields{{"session", session.id}, {"sectors", sectorBands_->size()}, {"source", source}});
  done.complete();
}

bool DesktopLapAnalysisViewModel::sectorsAreEstimated() const {
  return !sectorLines_.empty() && sectorLines_.front().source == "estimated";
}

std::vector<SectorMarkerPosition> DesktopLapAnalysisViewModel::sectorMarkerPositions() const {
  std::vector<SectorMarkerPosition> positions;
  for (const auto& line : sectorLines_) positions.push_back({line.latitude, line.longitude});
  return positions;
}

LapApexTimes DesktopLapAnalysisViewModel::cornerApexElapsedMsFor(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  if (!playback) return emptyApexTimes();
  const std::string key = "corners:" + lap.key();
  if (const auto found = apexTimes_.find(key); found != apexTimes_.end()) return found->second;
  const auto rows = samples::gpsRowsBetween(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs);
  auto markers = corners::detectCornerSpeedMarkers(*rows, {}, markerDetectorFor(playback->vehicleType()), {}, {});
  auto times = std::make_shared<std::vector<std::int64_t>>();
  for (const auto& marker : markers) times->push_back(marker.elapsedMs);
  cornerMarkers_[key] = std::move(markers);
  LapApexTimes result = std::move(times);
  apexTimes_.emplace(key, result);
  return result;
}

std::vector<std::optional<std::string>> DesktopLapAnalysisViewModel::cornerStretchNamesFor(
    const ComparisonLap& lap) const {
  const auto found = cornerMarkers_.find("corners:" + lap.key());
  static const std::vector<corners::CornerSpeedMarker> none;
  return corners::cornerStretchNames(lap.lap().startedAtMs, lap.lap().endedAtMs,
                                     found == cornerMarkers_.end() ? none : found->second, catalogCorners_);
}

std::vector<std::optional<std::string>> DesktopLapAnalysisViewModel::cornerStretchTurnsFor(
    const ComparisonLap& lap) const {
  const auto found = cornerMarkers_.find("corners:" + lap.key());
  static const std::vector<corners::CornerSpeedMarker> none;
  return corners::cornerStretchTurns(lap.lap().startedAtMs, lap.lap().endedAtMs,
                                     found == cornerMarkers_.end() ? none : found->second, catalogCorners_);
}

LapStretchNames DesktopLapAnalysisViewModel::cornerStretchStraightNamesFor(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  const auto markers = cornerMarkers_.find("corners:" + lap.key());
  if (!playback || markers == cornerMarkers_.end()) return emptyStretchNames();
  if (const auto found = straightNames_.find(lap.key()); found != straightNames_.end()) return found->second;
  LapStretchNames names = std::make_shared<const std::vector<std::optional<std::string>>>(
      corners::cornerStretchStraightNames(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs,
                                          markers->second, catalogStraights_));
  straightNames_.emplace(lap.key(), names);
  return names;
}

std::optional<std::string> DesktopLapAnalysisViewModel::cursorCornerAt(const ComparisonLap& lap,
                                                                       std::int64_t instantMs) {
  if (catalogCorners_.empty()) return std::nullopt;
  const auto apexes = cornerApexElapsedMsFor(lap);
  if (apexes->empty()) return std::nullopt;
  const std::string key = "corners:" + lap.key();
  auto found = cornerStretches_.find(key);
  if (found == cornerStretches_.end()) {
    std::optional<CornerStretches> stretches;
    auto boundaries = lap_timing::cornerSegmentBoundariesMs(*apexes, lap.lap().endedAtMs, lap.lap().startedAtMs);
    if (!boundaries.empty()) {
      const auto names = cornerStretchNamesFor(lap);
      const auto turns = cornerStretchTurnsFor(lap);
      CornerStretches built;
      for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto name = i < names.size() ? names[i] : std::nullopt;
        const auto turn = i < turns.size() ? turns[i] : std::nullopt;
        if (turn && name && *turn != *name) built.labels.push_back(*turn + " · " + *name);
        else if (!turn) built.labels.push_back(name);
        else built.labels.push_back(turn);
      }
      built.boundaries = std::move(boundaries);
      stretches = std::move(built);
    }
    found = cornerStretches_.emplace(key, std::move(stretches)).first;
  }
  if (!found->second) return std::nullopt;
  const auto index = lap_timing::stretchIndexAt(found->second->boundaries, instantMs);
  if (!index || static_cast<std::size_t>(*index) >= found->second->labels.size()) return std::nullopt;
  return found->second->labels[static_cast<std::size_t>(*index)];
}

LapCornerRotations DesktopLapAnalysisViewModel::cornerRotations() {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || subject->isSameAs(baseLap_)) return nullptr;
  const std::string key = subject->key() + ">" + baseLap_->key();
  if (const auto found = rotations_.find(key); found != rotations_.end()) return found->second;
  const auto subjectPlayback = playbackOf(*subject);
  const auto basePlayback = playbackOf(*baseLap_);
  const auto axis = distanceAxis();
  if (!subjectPlayback || !basePlayback || !axis || !axis->reference()) return nullptr;
  LapCornerRotationInputs inputs;
  inputs.apexTimesMs = *cornerApexElapsedMsFor(*subject);
  inputs.axis = axis;
  inputs.cornerNames = cornerStretchNamesFor(*subject);
  inputs.turnNames = cornerStretchTurnsFor(*subject);
  inputs.playback = subjectPlayback;
  inputs.lap = subject->lap();
  inputs.referencePlayback = basePlayback;
  inputs.referenceLap = baseLap_->lap();
  auto rotations = measureLapCornerRotations(inputs);
  lapAnalysisLog().debug("Corner rotation measured.",
                         LogFields{{"apexes", inputs.apexTimesMs.size()},
                                   {"corners", lapCornerRotationCount(rotations)}});
  rotations_.emplace(key, rotations);
  return rotations;
}

// ---- Track positions

std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAt(std::int64_t instantMs) const {
  if (!playback_) return std::nullopt;
  return playback_->gpsAtInterpolated(std::chrono::duration<double, std::milli>(static_cast<double>(instantMs)));
}

std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtLapFraction(double fraction) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  const auto profile = profileOf(*subject);
  const auto total = profile ? profile->totalDistanceMetres() : std::nullopt;
  if (!total || !(*total > 0)) return std::nullopt;
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  const auto elapsed = profile->elapsedAtDistance(clamped * *total);
  if (!elapsed) return std::nullopt;
  return gpsAt(subject->lap().startedAtMs + elapsed->count() / 1000);
}

std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtSameElapsedInto(
    const ComparisonLap& lap, std::optional<std::int64_t> subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subjectInstantMs || !subject) return std::nullopt;
  const std::int64_t into = *subjectInstantMs - subject->lap().startedAtMs;
  if (into < 0 || into > lap.lap().durationMs) return std::nullopt;
  const auto playback = playbackOf(lap);
  if (!playback) return std::nullopt;
  return playback->gpsAtInterpolated(
      std::chrono::duration<double, std::milli>(static_cast<double>(lap.lap().startedAtMs + into)));
}

samples::GpsSampleListPtr DesktopLapAnalysisViewModel::lapSamples(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  if (!playback) return session::emptyGpsRows();
  if (const auto found = lapSampleCache_.find(lap.key()); found != lapSampleCache_.end()) return found->second;
  const auto around = samples::gpsRowsAroundSpan(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs);
  const auto ordered = gps::gpsSamplesInPlaybackOrder(*around);
  auto kept = std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>();
  for (std::size_t i = 0; i < ordered->size(); ++i) {
    const auto sample = (*ordered)[i];
    if (sample.elapsedMs() >= lap.lap().startedAtMs && sample.elapsedMs() <= lap.lap().endedAtMs) kept->add(sample);
  }
  samples::GpsSampleListPtr result = std::move(kept);
  lapSampleCache_.emplace(lap.key(), result);
  return result;
}

std::optional<std::size_t> DesktopLapAnalysisViewModel::nearestIndexByPosition(const ComparisonLap& lap,
                                                                               const samples::GpsSampleList& samples,
                                                                               std::int64_t subjectInstantMs,
                                                                               double latitude, double longitude) {
  std::size_t centre = samples.size() / 2;
  const auto subject = subjectLap();
  const auto aligned = alignedInstantFor(lap, subjectInstantMs);
  if (aligned && subject) {
    const std::int64_t target =
        lap.lap().startedAtMs +
        std::clamp<std::int64_t>(*aligned - subject->lap().startedAtMs, 0, std::max<std::int64_t>(lap.lap().durationMs, 0));
    std::size_t lo = 0;
    std::size_t hi = samples.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (samples[mid].elapsedMs() < target) lo = mid + 1;
      else hi = mid;
    }
    centre = lo < samples.size() ? lo : samples.size() - 1;
  }
  return nearestSampleIndexByPosition(samples, centre, latitude, longitude);
}

std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtTrackPositionOf(
    const ComparisonLap& lap, std::optional<std::int64_t> subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subjectInstantMs || !subject) return std::nullopt;
  const auto fix = gpsAt(*subjectInstantMs);
  if (!fix || !fix->latitude() || !fix->longitude()) return std::nullopt;
  const auto samples = lapSamples(lap);
  if (samples->size() == 0) return std::nullopt;
  if (subject->isSameAs(lap)) return fix;
  const auto index = nearestIndexByPosition(lap, *samples, *subjectInstantMs, *fix->latitude(), *fix->longitude());
  if (!index) return std::nullopt;
  return (*samples)[*index];
}

std::optional<std::int64_t> DesktopLapAnalysisViewModel::trackPositionMsFor(const ComparisonLap& lap,
                                                                            std::int64_t subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  if (subject->isSameAs(lap)) return subjectInstantMs;
  const auto fix = gpsAt(subjectInstantMs);
  const auto samples = lapSamples(lap);
  if (fix && fix->latitude() && fix->longitude() && samples->size() >= 2) {
    const auto index = nearestIndexByPosition(lap, *samples, subjectInstantMs, *fix->latitude(), *fix->longitude());
    if (index) return interpolatedElapsedNear(*samples, *index, *fix->latitude(), *fix->longitude());
  }
  const auto aligned = alignedInstantFor(lap, subjectInstantMs);
  if (!aligned) return std::nullopt;
  return lap.lap().startedAtMs + (*aligned - subject->lap().startedAtMs);
}

TrackOutline DesktopLapAnalysisViewModel::pathFor(const ComparisonLap& lap) {
  if (const auto found = paths_.find(lap.key()); found != paths_.end()) return found->second;
  const auto samples = lapSamples(lap);
  auto points = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const auto sample = (*samples)[i];
    const auto latitude = sample.latitude();
    const auto longitude = sample.longitude();
    if (latitude && longitude) points->push_back({*latitude, *longitude});
  }
  TrackOutline path = std::move(points);
  paths_.emplace(lap.key(), path);
  return path;
}

TrackOutline DesktopLapAnalysisViewModel::lapOutline() {
  const auto subject = subjectLap();
  if (!subject || !playback_) return emptyTrackOutline();
  const std::string key = "outline:" + subject->key();
  if (const auto found = outlines_.find(key); found != outlines_.end()) return found->second;
  auto outline = TrackOutlineBuilder::build(*playback_->gpsSamples(), subject->lap().startedAtMs,
                                            subject->lap().endedAtMs);
  outlines_.emplace(key, outline);
  return outline;
}

// ---- Optimal laps

QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::optimalLap(bool today) {
  auto future = optimalLapFutures_.find(today);
  if (!future) {
    Completer<std::optional<ComparisonLap>> done;
    future = done.future();
    optimalLapFutures_.store(today, *future);
    auto running = runOptimalResolution(today, std::move(done));
    (void)running;
  }
  auto waiting = future->wait();
  auto lap = co_await std::move(waiting);
  co_return lap;
}

QCoro::Task<void> DesktopLapAnalysisViewModel::runOptimalResolution(bool today,
                                                                   Completer<std::optional<ComparisonLap>> done) {
  QPointer<DesktopLapAnalysisViewModel> self(this);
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
  done.complete(outcome.failed() ? std::nullopt : *outcome.value);
}

QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::resolveOptimalLapFor(bool today) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int loadGeneration = loadGeneration_;
  const int optimalGeneration = optimalGeneration_;
  const std::string kind = today ? "today" : "this_session";
  const std::string sessionId = session_.id;
  const auto current = [&] {
    return self && !disposed_ && loadGeneration == loadGeneration_ && optimalGeneration == optimalGeneration_;
  };
  auto ready = sectorsReady_;
  co_await ready.wait();
  if (!self || disposed_ || loadGeneration != loadGeneration_ || !playback_) co_return std::nullopt;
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

DesktopLapAnalysisViewModel::StitchResult DesktopLapAnalysisViewModel::stitchThisSessionOptimal(
    const session::SessionPlaybackData::Ptr& playback) {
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
              LogFields{{"session", session_.id}, {"reason", unavailableReasonName(analysis.reason)}});
    return {};
  }
  const auto stitched = session::buildOptimalReferencePlayback(analysis, playback, *summary, session_.laps,
                                                               session_.storageKey(), session_.startedAt);
  StitchResult result;
  if (stitched) {
    result.lap = stitched->lap;
    result.data = stitched->playback;
  }
  return result;
}

QCoro::Task<DesktopLapAnalysisViewModel::StitchResult> DesktopLapAnalysisViewModel::stitchTodayOptimal(
    session::SessionPlaybackData::Ptr playback, std::function<bool()> current) {
  const auto& log = lapAnalysisLog();
  if (!options_.loadLibrarySessions || !options_.dayOptimalPreparer || sectorLines_.empty()) {
    const std::string reason =
        !options_.loadLibrarySessions ? "no_library" : (!options_.dayOptimalPreparer ? "no_preparer" : "no_split_lines");
    log.debug("Today has no optimal lap to offer.", LogFields{{"session", session_.id}, {"reason", reason}});
    co_return StitchResult{};
  }
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const SessionRecordingSummary session = session_;
  const auto preparer = options_.dayOptimalPreparer;
  const auto splitLines = sectorLines_;
  const auto source = source_;
  const auto live = [&] { return self && current(); };

  // The other sessions of this layout, car and local day.
  const auto scope = lap_timing::DayOptimalLapScope::forSession(session);
  auto listing = options_.loadLibrarySessions();
  const auto library = co_await std::move(listing);
  if (!live()) co_return StitchResult{};
  std::vector<SessionRecordingSummary> candidates;
  for (const auto& other : library) {
    if (other.storageKey() != session.storageKey() && scope.includesSession(other)) candidates.push_back(other);
  }
  std::vector<QCoro::Task<std::optional<DayCandidate>>> loads;
  loads.reserve(candidates.size());
  for (const auto& candidate : candidates) loads.push_back(loadDayCandidate(preparer, source, candidate));
  std::vector<std::optional<DayCandidate>> loaded;
  loaded.reserve(loads.size());
  for (auto& load : loads) loaded.push_back(co_await std::move(load));
  if (!live()) co_return StitchResult{};

  // This session's own streams anchor the day.
  const DayOptimalSessionStreams anchor{playback->coastProfile(), playback->gpsSamples(), playback->obdSamples()};
  auto streams = std::make_shared<std::map<std::string, DayOptimalSessionStreams>>();
  std::map<std::string, session::SessionPlaybackData::Ptr> playbacks;
  (*streams)[session.storageKey()] = anchor;
  playbacks[session.storageKey()] = playback;
  std::vector<SessionRecordingSummary> day{session};
  std::int64_t skipped = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!loaded[i]) {
      ++skipped;
      continue;
    }
    const auto& candidate = candidates[i];
    day.push_back(candidate);
    (*streams)[candidate.storageKey()] = loaded[i]->streams;
    session::SessionPlaybackData::Inputs inputs;
    inputs.gpsSamples = loaded[i]->streams.gps;
    inputs.obdSamples = loaded[i]->streams.obd;
    inputs.heartRateSamples = loaded[i]->heartRate;
    inputs.speedUnit = playback->speedUnit();
    inputs.displayUnits = playback->displayUnits();
    // Coast profile, vehicle type and the synthetic gear's calibration come from the candidate's summary.
    playbacks[candidate.storageKey()] = session::SessionPlaybackData::ofRecording(std::move(inputs), candidate);
  }
  todaySessionCount_ = static_cast<int>(day.size());
  if (skipped > 0) {
    log.warning("Some of today's sessions could not be read for the optimal lap.",
                LogFields{{"skipped", skipped}, {"sessions", static_cast<std::int64_t>(candidates.size()) + 1}});
  }
  const std::string fingerprint = lap_timing::dayOptimalSessionsFingerprint(day);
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
                        {"reason", unavailableReasonName(analysis->analysis.reason)}});
    co_return StitchResult{};
  }
  std::map<std::string, std::vector<SessionLapSummary>> lapsByKey;
  for (const auto& member : day) lapsByKey[member.storageKey()] = member.laps;
  const auto stitched = session::buildDayOptimalReferencePlayback(
      playback->coastProfile(), *analysis, playback->isSyntheticGearCalibrating(), *summary, lapsByKey, playbacks,
      session.startedAt, playback->speedUnit(), playback->vehicleType());
  // Footage of the day's optimal lap comes with the lap video band.
  log.debug("No footage resolver; today's optimal lap plays no video.", LogFields{{"session", session.id}});
  StitchResult result;
  if (stitched) {
    result.lap = stitched->lap;
    result.data = stitched->playback;
  }
  co_return result;
}

QCoro::Task<std::optional<ComparisonLap>> DesktopLapAnalysisViewModel::videoOptimalLapToday() {
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = optimalGeneration_;
  auto waiting = optimalLap(true);
  co_await std::move(waiting);
  if (!self || disposed_ || generation != optimalGeneration_) co_return std::nullopt;
  std::optional<ComparisonLap> lap = videoOptimalToday_;
  co_return lap;
}

std::shared_ptr<const OptimalLapFootage> DesktopLapAnalysisViewModel::optimalFootageFor(const ComparisonLap& lap) const {
  if (!lap.isOptimal()) return nullptr;
  const auto found = optimalFootage_.find(lap.key());
  return found == optimalFootage_.end() ? nullptr : found->second;
}

void DesktopLapAnalysisViewModel::seedDefaultOptimals() {
  for (const auto origin :
       {ComparisonLapOrigin::optimalLap, ComparisonLapOrigin::optimalLapToday, ComparisonLapOrigin::videoOptimalToday}) {
    auto seeding = seedOptimal(origin);
    (void)seeding;
  }
}

QCoro::Task<void> DesktopLapAnalysisViewModel::seedOptimal(ComparisonLapOrigin origin) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  const int generation = loadGeneration_;
  const auto hasOrigin = [this, origin] {
    return std::any_of(addedLaps_.begin(), addedLaps_.end(),
                       [origin](const ComparisonLap& lap) { return lap.origin() == origin; });
  };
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
  const auto listed = std::find_if(addedLaps_.begin(), addedLaps_.end(),
                                   [&](const ComparisonLap& added) { return added.isSameAs(*lap); });
  if (listed == addedLaps_.end()) {
    if (origin == ComparisonLapOrigin::optimalLapToday && todaySessionCount_ <= 1) {
      log.debug("Today is this session alone; its optimal lap is not listed twice.",
                LogFields{{"session", session_.id}});
      co_return;
    }
    if (!dismissedOptimalOrigins_.contains(origin)) addPreparedOptimalLap(*lap, false);
    co_return;
  }
  const auto prepared = preparedOptimals_.find(lap->key());
  if (prepared == preparedOptimals_.end()) co_return;
  *listed = *lap;
  if (baseLap_ && baseLap_->isSameAs(*lap)) baseLap_ = *lap;
  installPreparedOptimal(*lap, prepared->second);
  forgetLapDerivations();
  log.debug("Refreshed a listed optimal lap.",
            LogFields{{"session", session_.id}, {"kind", nameOf(origin)}, {"duration_ms", lap->lap().durationMs}});
  notify();
}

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
  if (shown) dismissedOptimalOrigins_.erase(lap.origin());
  installPreparedOptimal(lap, prepared->second);
  commitAddedLap(lap, RecordingKey::ofOptimal(lap), shown);
}

void DesktopLapAnalysisViewModel::installPreparedOptimal(const ComparisonLap& lap, const PreparedOptimal& prepared) {
  const auto key = RecordingKey::ofOptimal(lap);
  recordings_[key] = prepared.data;
  recordingBundles_[key] = prepared.bundle;
  if (prepared.footage) optimalFootage_[lap.key()] = prepared.footage;
  else optimalFootage_.erase(lap.key());
}

void DesktopLapAnalysisViewModel::forgetOptimalLaps() {
  ++optimalGeneration_;
  optimalLapFutures_.clear();
  preparedOptimals_.clear();
  videoOptimalToday_.reset();
}

}  // namespace quorvane::lap_analysis
