// The analysed session: construction, the telemetry load and what it derives, a refreshed summary and
// disposal. The model's other jobs have their own files beside this one: comparison laps (with the drawn
// laps, base lap and colours), series and deltas, sectors and corners, track positions and optimal laps.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <QPointer>
#include <exception>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/data/session_telemetry_load.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::lap_analysis {

namespace desktop_lap_analysis_view_model {

const AppLogger& lapAnalysisLog() { return AppLog::of(kLapAnalysisLogScope); }

// One shared empty list stands for "nothing yet", so the pointer is not null and readers can
// iterate it before a load.
LapChartSeriesList emptySeriesList() {
  static const LapChartSeriesList empty = std::make_shared<const std::vector<TelemetryTraceSeries>>();
  return empty;
}

LapSectorBands emptyBands() {
  static const LapSectorBands empty = std::make_shared<const std::vector<LapSectorBand>>();
  return empty;
}

// Holds both results until they are complete, so a failure halfway leaves the model's members as
// they were.
struct DerivedTelemetry {
  LapChartSeriesList bundle;
  std::shared_ptr<const session::SessionAnalysisReport> report;
};

// The parameters are taken by value so that the coroutine owns the playback and laps it works on.
// An exception from either build is stored in the task and surfaces where load settles it.
QCoro::Task<DerivedTelemetry> deriveTelemetry(playback::SessionPlaybackData::Ptr playback,
                                              std::vector<SessionLapSummary> laps) {
  DerivedTelemetry derived;
  derived.bundle = chartBundleOf(*playback);
  derived.report = std::make_shared<const session::SessionAnalysisReport>(session::SessionAnalysisReport::build(
      *playback->gpsSamples(), *playback->heartRateSamples(), laps, *playback->obdSamples()));
  co_return derived;
}

}  // namespace desktop_lap_analysis_view_model

using namespace desktop_lap_analysis_view_model;

// A bundle that came with the session window is used as it is; otherwise the series are built from
// the playback's samples and channels.
LapChartSeriesList chartBundleOf(const playback::SessionPlaybackData& playback) {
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
  // The model can be destroyed while this coroutine is suspended. The guarded pointer then reads
  // null, and it is tested after a wait before members are touched again.
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // Each accepted load takes a new number, and dispose advances it as well. If load 1 is still
  // waiting when load 2 starts, it finds 1 against 2 on resuming and gives up.
  const int generation = ++loadGeneration_;
  isLoading_ = true;
  loadError_.reset();
  notify();
  // A copy keeps one state of the session for the whole load, as adoptSession may replace session_
  // during a wait.
  const SessionRecordingSummary session = session_;
  auto loading = session::loadSessionTelemetry(source_, session, unitPreferences_);
  // Settling turns an exception into a stored error, so reading, building and deriving all end in
  // the single failure branch below.
  auto loaded = co_await settle(std::move(loading));
  // Called only while the model exists.
  const auto droppedAsStale = [&] {
    if (generation == loadGeneration_) return false;
    log.debug("Dropped a telemetry load that no longer applies.",
              LogFields{{"session", session.id}, {"reason", disposed_ ? "disposed" : "superseded"}});
    return true;
  };
  // The order matters: the lambda reads members through `this`, so `self` has to be tested first.
  // A dropped load leaves isLoading_ alone, because that flag may belong to a newer load.
  if (!self || droppedAsStale()) co_return;
  std::exception_ptr failure = loaded.error;
  playback::SessionPlaybackData::Ptr playback;
  if (!failure) {
    const auto& streams = *loaded.value;
    // Building the playback can throw as well; it is caught here and joins the same failure path.
    auto built = settleNow([&] {
      playback::SessionPlaybackData::Inputs inputs;
      inputs.gpsSamples = streams.gps;
      inputs.obdSamples = streams.obd;
      inputs.heartRateSamples = streams.heartRate;
      inputs.canBusChannels = streams.canBus;
      inputs.speedUnit = streams.speedUnit;
      inputs.displayUnits = DisplayUnitPreferences{streams.speedUnit, streams.temperatureUnit, streams.pressureUnit};
      return playback::SessionPlaybackData::fromRecording(std::move(inputs), session);
    });
    if (built.failed()) failure = built.error;
    else playback = *built.value;
  }
  // The derivation uses the laps of the copied session, captured by value together with the
  // playback.
  if (!failure) {
    auto deriving = PerformanceMonitor::trace("desktop_lap_analysis_derive",
                                              [playback, laps = session.laps] { return deriveTelemetry(playback, laps); });
    auto derived = co_await settle(std::move(deriving));
    // This was a second wait, so both the model's existence and the generation are checked again.
    if (!self || droppedAsStale()) co_return;
    if (derived.failed()) {
      failure = derived.error;
    } else {
      // Members change only after the playback and everything derived from it succeeded, and
      // without a wait in between. A failed reload therefore keeps the earlier telemetry, with
      // loadError_ set beside it.
      playback_ = playback;
      chartBundle_ = derived.value->bundle;
      // Delta series are filtered out of the plottable list but stay in chartBundle_.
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
    // Views learn of the failure before it is recorded, so they do not wait for the recording.
    // After that wait no member is used, which is why no check of `self` follows.
    isLoading_ = false;
    notify();
    auto recording = cloud::recordCloudSyncFailure(failure, StackTrace{"DesktopLapAnalysisViewModel.load"},
                                                   LogFields{{"session", session.id}},
                                                   "lap_analysis_telemetry_load_failed", kLapAnalysisLogScope);
    co_await std::move(recording);
    co_return;
  }
  // Optimal laps kept from an earlier load are dropped before sectors are resolved for the new
  // telemetry; the defaults are seeded only once the sectors are ready.
  forgetOptimalLaps();
  startSectorResolution();
  // The wait runs on a local copy, so the awaited object lives in the coroutine even if the model
  // is destroyed meanwhile.
  auto ready = sectorsReady_;
  co_await ready.wait();
  if (!self) co_return;
  if (generation != loadGeneration_) co_return;
  forgetLapDerivations();
  // The base follows the opened lap until one has been set explicitly.
  if (openedLap_ && !baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
  seedDefaultOptimals();
  if (!self) co_return;
  log.info("Lap analysis telemetry loaded.",
           LogFields{{"session", session.id},
                     {"gps", rowCount(playback_->gpsSamples())},
                     {"obd", rowCount(playback_->obdSamples())},
                     {"gearSource", session::sessionObdGearSourceName(session_)},
                     {"gearCalibrating", playback_->isSyntheticGearCalibrating()},
                     {"channels", chartBundle_->size()},
                     {"laps", session_.laps.size()},
                     {"speedUnit", std::string(nameOf(playback_->displayUnits().speedUnit))},
                     {"temperatureUnit", std::string(nameOf(playback_->displayUnits().temperatureUnit))},
                     {"pressureUnit", std::string(nameOf(playback_->displayUnits().pressureUnit))}});
  // Only the latest load may clear the loading flag; a superseded one would end the newer load's
  // busy state too early.
  if (generation == loadGeneration_) {
    isLoading_ = false;
    notify();
  }
}

// A summary of another session is ignored. For the same one, the laps are compared, the held laps
// rebuilt, and what depends on them renewed without reading the telemetry again.
void DesktopLapAnalysisViewModel::adoptSession(SessionRecordingSummary summary) {
  if (summary.id != session_.id) return;
  const auto sameLap = [](const SessionLapSummary& a, const SessionLapSummary& b) {
    return a.number == b.number && a.startedAtMs == b.startedAtMs && a.endedAtMs == b.endedAtMs &&
           a.durationMs == b.durationMs && a.type == b.type;
  };
  // Has to run before session_ is overwritten. The form with both end iterators also reports a
  // difference when the lists have different lengths.
  const bool lapsChanged = !std::equal(session_.laps.begin(), session_.laps.end(), summary.laps.begin(),
                                       summary.laps.end(), sameLap);
  session_ = std::move(summary);
  // A lap of this session carries its own copy of the lap and summary, so it is rebuilt from the
  // new ones, matched on number and start. If lap 3 no longer starts at the same time the result
  // is none. Laps of other origins pass through unchanged.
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
  // Before telemetry is loaded there is no report to renew, and load itself starts the sector
  // resolution and seeds the optimal laps.
  if (playback_) {
    rebuildReport();
    // Must precede the base lap's line, since the default base is worked out from the opened lap.
    // If the opened lap has vanished, the first listed lap takes its place.
    if (!openedLap_ && !session_.laps.empty()) openedLap_ = ComparisonLap::thisSession(session_, session_.laps.front());
    if (!baseLap_ || !baseIsExplicit_) baseLap_ = defaultBaseFor(openedLap_);
    // Optimal laps survive a refresh that leaves each lap's number, times, duration and type as
    // they were. When they are forgotten, sector resolution is started before the defaults are
    // seeded again.
    if (lapsChanged) forgetOptimalLaps();
    startSectorResolution();
    if (lapsChanged) seedDefaultOptimals();
  }
  lapAnalysisLog().debug("Adopted a refreshed session summary.",
                         LogFields{{"session", session_.id}, {"laps", session_.laps.size()}});
  notify();
}

// Reuses the loaded samples and takes the laps from the current session_, so it has to run after
// session_ is replaced.
void DesktopLapAnalysisViewModel::rebuildReport() {
  if (!playback_) return;
  report_ = std::make_shared<const session::SessionAnalysisReport>(session::SessionAnalysisReport::build(
      *playback_->gpsSamples(), *playback_->heartRateSamples(), session_.laps, *playback_->obdSamples()));
}

// Does not delete the object. Advancing the generation makes a suspended load drop out at its next
// check, and disconnecting all receivers of changed() means later notifications reach none of
// them.
void DesktopLapAnalysisViewModel::dispose() {
  disposed_ = true;
  ++loadGeneration_;
  disconnect(this, &DesktopLapAnalysisViewModel::changed, nullptr, nullptr);
}

// A playback without GPS samples, or with an empty list, counts as no telemetry even if it holds
// other streams.
bool DesktopLapAnalysisViewModel::hasTelemetry() const {
  return playback_ && playback_->gpsSamples() && playback_->gpsSamples()->size() > 0;
}

// One calibrating lap among those drawn is enough; laps without a playback are skipped.
bool DesktopLapAnalysisViewModel::drawnGearCalibrating() const {
  for (const auto& lap : drawnLaps()) {
    const auto playback = playbackOf(lap);
    if (playback && playback->isSyntheticGearCalibrating()) return true;
  }
  return false;
}

// Default preferences apply until a load has succeeded.
DisplayUnitPreferences DesktopLapAnalysisViewModel::displayUnits() const {
  return playback_ ? playback_->displayUnits() : DisplayUnitPreferences{};
}

}  // namespace quorvane::lap_analysis
