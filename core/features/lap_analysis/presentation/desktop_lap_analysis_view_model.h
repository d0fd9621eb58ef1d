#pragma once

// The state behind one lap analysis page: the analysed session and its playback data, the laps on the
// comparison (this session's, laps added from other recordings, optimal laps), which of them are drawn,
// the base lap every delta is measured against, the identity colours, sectors and corners, and a memo of
// every derived profile, axis, series and delta.
//
// Everything runs on the main loop. Long work (the telemetry load, recording windows, sector resolution,
// optimal laps) is awaited; a result that arrives after the state moved on is dropped by generation
// counters, and every resumed step first checks that the model still exists. Derived values are
// computed once per key and handed out as shared immutable values: a list keeps its identity until the
// derivations are forgotten, so painters may compare what they drew by pointer.

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/lap_analysis/data/day_optimal_lap_preparer.h"
#include "core/features/lap_analysis/domain/comparison_lap.h"
#include "core/features/lap_analysis/domain/lap_identity_color.h"
#include "core/features/lap_analysis/domain/lap_sector_band.h"
#include "core/features/lap_analysis/presentation/lap_corner_rotations.h"
#include "core/features/lap_analysis/presentation/optimal_lap_memo.h"
#include "core/features/lap_timing/domain/lap_comparison_axis.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/lap_delta_trace.h"
#include "core/features/lap_timing/domain/lap_driven_clock.h"
#include "core/features/obd/domain/display_unit_preferences.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/session/domain/session_analysis_report.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/telemetry_trace_series.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_named_straight.h"
#include "core/features/tracks/domain/track_outline.h"
#include "core/features/tracks/domain/track_sector_split_line.h"
#include "core/features/video_overlay/presentation/optimal_lap_overlay_source.h"
#include "core/platform/async/completer.h"

namespace quorvane::video_export {
class DayOptimalVideoExportPreparer;
}  // namespace quorvane::video_export
namespace quorvane::session {
class SessionStreamSource;
}  // namespace quorvane::session

namespace quorvane::lap_analysis {

// Chart series of one recording, in bundle order.
using LapChartSeriesList = std::shared_ptr<const std::vector<TelemetryTraceSeries>>;
using LapComparisonAxisPtr = std::shared_ptr<const lap_timing::LapComparisonAxis>;
using LapTraceSeriesPtr = std::shared_ptr<const TelemetryTraceSeries>;
using LapApexTimes = std::shared_ptr<const std::vector<std::int64_t>>;
using LapStretchNames = std::shared_ptr<const std::vector<std::optional<std::string>>>;
using LapSectorBands = std::shared_ptr<const std::vector<LapSectorBand>>;

// The chart series of a playback data: a recording window's own cut of its session's series, otherwise
// the series built over its streams.
LapChartSeriesList chartBundleOf(const playback::SessionPlaybackData& playback);

// Where a sector split line crosses the track.
struct SectorMarkerPosition {
  double latitude = 0;
  double longitude = 0;

  bool operator==(const SectorMarkerPosition&) const = default;
};

// One drawn lap with what the views paint it with.
struct DrawnLapView {
  ComparisonLap lap;
  std::optional<LapIdentityColor> color;
  bool isBase = false;
  bool isOpened = false;
  bool isSubject = false;
};

// Footage an optimal lap plays. Footage of optimal laps comes with the lap video band; until then no
// optimal lap carries any, and the record only names the sessions its plan would cut from.
struct OptimalLapFootage {
  std::map<std::string, SessionRecordingSummary> sessions;
  // The cut list the footage follows; none when only the sessions are known.
  std::shared_ptr<const session_video::OptimalLapVideoPlan> plan;
  // Cut from several sessions of the day.
  bool isDayPlan = false;
  // What the lap's video tile draws its overlay from; none when not known.
  std::shared_ptr<video_overlay::OptimalLapOverlaySource> overlaySource;
};

using LibrarySessionsLoader = std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()>;
using TrackCatalogLoader = std::function<QCoro::Task<std::vector<TestTrackPtr>>()>;

struct DesktopLapAnalysisViewModelOptions {
  // The sharer's uid when the session is a friend's shared session; none for the driver's own.
  std::optional<std::string> sessionOwnerUid;
  // All sessions of the library, for the day's optimal lap; none from the community view.
  LibrarySessionsLoader loadLibrarySessions;
  // Reads the day's other sessions and runs the day analysis; without it today has no optimal lap.
  std::shared_ptr<DayOptimalLapPreparer> dayOptimalPreparer;
  // Finds which filmed passes can show today's optimal lap; without it that lap plays no video.
  std::shared_ptr<video_export::DayOptimalVideoExportPreparer> dayOptimalVideoPreparer;
  // Unset: the shared track catalogue. Tests give their own.
  TrackCatalogLoader loadTrackCatalog;
};

class DesktopLapAnalysisViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kDrawnLapCap = 6;

  DesktopLapAnalysisViewModel(std::shared_ptr<session::SessionStreamSource> source, SessionRecordingSummary session,
                              settings::UnitPreferences::Ptr unitPreferences,
                              DesktopLapAnalysisViewModelOptions options = {}, QObject* parent = nullptr);
  ~DesktopLapAnalysisViewModel() override;

  // ---- Session and telemetry
  // Loads (or reloads) the session's streams and everything derived from them. Never fails: a failure
  // ends in `loadError()`, with the data of an earlier load kept.
  QCoro::Task<void> load();
  // A refreshed summary of the same session (another id is ignored).
  void adoptSession(SessionRecordingSummary summary);
  // Ends the model: running loads apply nothing, later loads and adds do nothing.
  void dispose();
  bool isDisposed() const { return disposed_; }

  const SessionRecordingSummary& session() const { return session_; }
  const std::optional<std::string>& sessionOwnerUid() const { return options_.sessionOwnerUid; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  // Playback data exists and has a GPS row.
  bool hasTelemetry() const;
  const playback::SessionPlaybackData::Ptr& playback() const { return playback_; }
  // This session's chart series (never null).
  const LapChartSeriesList& chartBundle() const { return chartBundle_; }
  // This session's chart series without delta series, in bundle order (never null).
  const LapChartSeriesList& plottableChannels() const { return plottableChannels_; }
  // Any drawn lap's playback data still calibrates its synthetic gear.
  bool drawnGearCalibrating() const;
  // The playback data's display units; km/h, °C and kPa before the first load.
  DisplayUnitPreferences displayUnits() const;
  const std::shared_ptr<const session::SessionAnalysisReport>& report() const { return report_; }

  // ---- Comparison laps
  std::vector<SessionLapSummary> lapsInSessionOrder() const;
  // This session's laps by start, then the added laps in the order added.
  std::vector<ComparisonLap> comparisonLaps() const;
  void openLap(const SessionLapSummary& lap);
  const std::optional<ComparisonLap>& openedLap() const { return openedLap_; }
  // The lap every chart, axis and delta is measured on: the opened lap, else a base of this session.
  std::optional<ComparisonLap> subjectLap() const;
  // Adds a lap of another recording (or an optimal lap) once its recording is loaded from
  // `playbackDataSource`. Never fails: a failure ends in `addLapError()`.
  QCoro::Task<void> addComparisonLap(ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> playbackDataSource);
  void removeComparisonLap(const ComparisonLap& lap);
  std::vector<ComparisonLap> addedLaps() const { return addedLaps_; }
  bool isAddingLap() const { return !recordingLoads_.empty(); }
  const std::optional<std::string>& addLapError() const { return addLapError_; }
  // This session's playback data for its laps, the loaded recording for others; null while not loaded.
  playback::SessionPlaybackData::Ptr playbackOf(const ComparisonLap& lap) const;
  // The lap's recording's chart series (never null).
  LapChartSeriesList chartBundleOfLap(const ComparisonLap& lap) const;

  // ---- Drawn laps, base lap and colours
  bool isShown(const ComparisonLap& lap) const;
  std::vector<ComparisonLap> drawnLaps() const;
  bool isDrawnFull() const { return drawnLaps().size() >= kDrawnLapCap; }
  void toggleShownLap(const ComparisonLap& lap);
  const std::optional<ComparisonLap>& baseLap() const { return baseLap_; }
  bool baseIsExplicit() const { return baseIsExplicit_; }
  void selectBaseLap(std::optional<ComparisonLap> lap);
  // Laps that may serve as base, shortest first.
  std::vector<ComparisonLap> baseCandidates() const;
  bool canBeBase(const ComparisonLap& lap) const;
  std::optional<LapIdentityColor> drawnColorOf(const ComparisonLap& lap);
  std::optional<LapIdentityColor> chosenColorOf(const ComparisonLap& lap) const;
  // None returns the lap to automatic colouring.
  void chooseLapColor(const ComparisonLap& lap, std::optional<LapIdentityColor> color);
  // The drawn laps with their colours and roles, in drawn order.
  std::vector<DrawnLapView> drawnLapViews();

  // ---- Distance axes, series and deltas (memoised until the lap set or session changes)
  // The lap's time as it was driven: every series, profile and delta of a lap the logger's clock was set ahead
  // in is drawn on it, the time nobody drove left out, so the lap spans its start to its start plus its duration.
  lap_timing::LapDrivenClock drivenClockOf(const ComparisonLap& lap) const;
  lap_timing::LapDeltaReferenceLap::Ptr distanceProfileFor(const ComparisonLap& lap);
  lap_timing::LapDeltaReferenceLap::Ptr projectedProfileFor(const ComparisonLap& lap);
  lap_timing::LapDeltaReferenceLap::Ptr placedProfileFor(const ComparisonLap& lap);
  LapComparisonAxisPtr distanceAxis();
  // The lap's chart series moved onto the subject lap's clock (never null).
  LapChartSeriesList seriesForLap(const ComparisonLap& lap);
  // The subject against the base.
  LapTraceSeriesPtr deltaSeries();
  lap_timing::LapDeltaTrace::Ptr deltaTraceForLap(const ComparisonLap& lap);
  lap_timing::LapDeltaTrace::Ptr displayDeltaTraceForLap(const ComparisonLap& lap);
  // The lap against the base on the subject lap's clock; flat zero for the base itself.
  LapTraceSeriesPtr deltaSeriesForLap(const ComparisonLap& lap);
  // The instant on the subject lap's clock at which the lap had covered the distance the subject had
  // covered at `instantMs`.
  std::optional<std::int64_t> alignedInstantFor(const ComparisonLap& lap, std::int64_t instantMs);

  // ---- Sectors and corners
  // Completes when the last started sector resolution has ended.
  SharedFuture<void> sectorsReady() const { return sectorsReady_; }
  bool sectorsAreEstimated() const;
  const std::vector<TrackSectorSplitLine>& sectorLines() const { return sectorLines_; }
  std::vector<SectorMarkerPosition> sectorMarkerPositions() const;
  // Sectors of the subject lap at the last resolution (never null).
  const LapSectorBands& sectorBands() const { return sectorBands_; }
  const std::optional<corners::TrackCornerModel>& cornerModel() const { return cornerModel_; }
  // Session times of the lap's corner apexes (never null).
  LapApexTimes cornerApexElapsedMsFor(const ComparisonLap& lap);
  std::vector<std::optional<std::string>> cornerStretchNamesFor(const ComparisonLap& lap) const;
  std::vector<std::optional<std::string>> cornerStretchTurnsFor(const ComparisonLap& lap) const;
  LapStretchNames cornerStretchStraightNamesFor(const ComparisonLap& lap);
  // The label of the lap's corner stretch holding the instant (session ms of the lap's recording).
  std::optional<std::string> cursorCornerAt(const ComparisonLap& lap, std::int64_t instantMs);
  // The subject lap's rotation through each corner against the base; null when it cannot be measured.
  LapCornerRotations cornerRotations();

  // ---- Track positions (instants are session ms of the lap's own recording)
  std::optional<samples::SessionGpsSample> gpsAt(std::int64_t instantMs) const;
  std::optional<samples::SessionGpsSample> gpsAtLapFraction(double fraction);
  std::optional<samples::SessionGpsSample> gpsAtSameElapsedInto(const ComparisonLap& lap,
                                                                std::optional<std::int64_t> subjectInstantMs);
  std::optional<samples::SessionGpsSample> gpsAtTrackPositionOf(const ComparisonLap& lap,
                                                                std::optional<std::int64_t> subjectInstantMs);
  std::optional<std::int64_t> trackPositionMsFor(const ComparisonLap& lap, std::int64_t subjectInstantMs);
  TrackOutline pathFor(const ComparisonLap& lap);
  // The subject lap's closed outline; empty without a subject or playback data.
  TrackOutline lapOutline();

  // ---- Optimal laps
  // This session's optimal lap, or the day's when `today`; callers of one flag share one resolution.
  QCoro::Task<std::optional<ComparisonLap>> optimalLap(bool today);
  QCoro::Task<std::optional<ComparisonLap>> videoOptimalLapToday();
  std::shared_ptr<const OptimalLapFootage> optimalFootageFor(const ComparisonLap& lap) const;
  // Sessions today's optimal lap was built from, this one included.
  int todaySessionCount() const { return todaySessionCount_; }

 signals:
  void changed();

 private:
  struct PreparedOptimal {
    LapChartSeriesList bundle;
    playback::SessionPlaybackData::Ptr data;
    std::shared_ptr<const OptimalLapFootage> footage;
  };
  struct StitchResult {
    std::shared_ptr<const OptimalLapFootage> footage;
    std::optional<SessionLapSummary> lap;
    playback::SessionPlaybackData::Ptr data;
  };
  struct CornerStretches {
    std::vector<std::int64_t> boundaries;
    std::vector<std::optional<std::string>> labels;
  };
  struct RecordingLoad {
    RecordingKey key;
    SharedFuture<void> done;
  };

  QCoro::Task<void> resolveSectors(SessionRecordingSummary session, playback::SessionPlaybackData::Ptr playback,
                                   Completer<void> done);
  void startSectorResolution();
  QCoro::Task<void> loadRecording(ComparisonLap lap, RecordingKey key,
                                  std::shared_ptr<session::SessionStreamSource> source);
  StitchResult stitchThisSessionOptimal(const playback::SessionPlaybackData::Ptr& playback);
  QCoro::Task<StitchResult> stitchTodayOptimal(playback::SessionPlaybackData::Ptr playback,
                                               std::function<bool()> current);
  QCoro::Task<void> seedOptimal(ComparisonLapOrigin origin);
  void seedDefaultOptimals();
  void forgetOptimalLaps();
  void addPreparedOptimalLap(const ComparisonLap& lap, bool shown);
  void installPreparedOptimal(const ComparisonLap& lap, const PreparedOptimal& prepared);

  void commitAddedLap(const ComparisonLap& lap, std::optional<RecordingKey> recording, bool shown = true);
  RecordingKey recordingKeyOf(const ComparisonLap& lap) const;
  void forgetLapDerivations();
  std::optional<ComparisonLap> defaultBaseFor(const std::optional<ComparisonLap>& lap) const;
  LapColorBook::DrawnState drawnState() const;
  // The lap's distance profile, memoised once its playback data exists.
  lap_timing::LapDeltaReferenceLap::Ptr profileOf(const ComparisonLap& lap) const;
  QCoro::Task<void> runOptimalResolution(bool today, Completer<std::optional<ComparisonLap>> done);
  QCoro::Task<std::optional<ComparisonLap>> resolveOptimalLapFor(bool today);
  void rebuildReport();
  std::string subjectKeyText() const;
  samples::GpsSampleListPtr lapSamples(const ComparisonLap& lap);
  std::optional<std::size_t> nearestIndexByPosition(const ComparisonLap& lap, const samples::GpsSampleList& samples,
                                                    std::int64_t subjectInstantMs, double latitude, double longitude);
  void notify();

  std::shared_ptr<session::SessionStreamSource> source_;
  SessionRecordingSummary session_;
  settings::UnitPreferences::Ptr unitPreferences_;
  DesktopLapAnalysisViewModelOptions options_;

  SharedFuture<void> sectorsReady_ = SharedFuture<void>::completed();
  std::optional<corners::TrackCornerModel> cornerModel_;
  std::shared_ptr<const corners::RecordedCoachingLapTraces> coachingTraces_;
  OptimalLapMemo<bool, std::optional<ComparisonLap>> optimalLapFutures_;
  int optimalGeneration_ = 0;
  std::map<std::string, PreparedOptimal> preparedOptimals_;
  std::map<std::string, std::shared_ptr<const OptimalLapFootage>> optimalFootage_;
  std::optional<ComparisonLap> videoOptimalToday_;
  std::set<ComparisonLapOrigin> dismissedOptimalOrigins_;
  int todaySessionCount_ = 0;
  int loadGeneration_ = 0;
  int sectorGeneration_ = 0;
  bool disposed_ = false;
  bool isLoading_ = false;
  std::optional<std::string> loadError_;
  playback::SessionPlaybackData::Ptr playback_;
  LapChartSeriesList chartBundle_;
  LapChartSeriesList plottableChannels_;
  std::shared_ptr<const session::SessionAnalysisReport> report_;
  std::vector<TrackSectorSplitLine> sectorLines_;
  LapSectorBands sectorBands_;
  std::optional<ComparisonLap> baseLap_;
  bool baseIsExplicit_ = false;

  // Derived caches, keyed by the texts built from lap keys; forgetting empties them.
  std::unordered_map<std::string, lap_timing::LapDeltaTrace::Ptr> pairDeltaTraces_;
  std::unordered_map<std::string, LapTraceSeriesPtr> pairDeltaSeries_;
  std::unordered_map<std::string, TrackOutline> outlines_;
  std::unordered_map<std::string, LapComparisonAxisPtr> axes_;
  std::unordered_map<std::string, LapChartSeriesList> lapSeries_;
  mutable std::unordered_map<std::string, lap_timing::LapDeltaReferenceLap::Ptr> distanceProfiles_;
  mutable std::unordered_map<std::string, lap_timing::LapDrivenClock> drivenClocks_;
  std::unordered_map<std::string, lap_timing::LapDeltaReferenceLap::Ptr> projectedProfiles_;
  std::unordered_map<std::string, LapTraceSeriesPtr> lapDeltaSeries_;
  std::unordered_map<std::string, samples::GpsSampleListPtr> lapSampleCache_;
  std::unordered_map<std::string, TrackOutline> paths_;
  std::unordered_map<std::string, LapApexTimes> apexTimes_;
  std::unordered_map<std::string, std::optional<CornerStretches>> cornerStretches_;
  std::unordered_map<std::string, std::vector<corners::CornerSpeedMarker>> cornerMarkers_;
  std::unordered_map<std::string, LapCornerRotations> rotations_;
  std::unordered_map<std::string, lap_timing::LapDeltaTrace::Ptr> lapDeltaTraces_;
  std::unordered_map<std::string, lap_timing::LapDeltaTrace::Ptr> displayDeltaTraces_;
  // Kept across forgetting; emptied when a catalogue is read.
  std::unordered_map<std::string, LapStretchNames> straightNames_;
  std::vector<TrackNamedCorner> catalogCorners_;
  std::vector<TrackNamedStraight> catalogStraights_;

  std::vector<ComparisonLap> addedLaps_;
  std::map<RecordingKey, playback::SessionPlaybackData::Ptr> recordings_;
  std::map<RecordingKey, LapChartSeriesList> recordingBundles_;
  std::map<RecordingKey, SharedFuture<void>> recordingLoads_;
  std::map<std::string, RecordingKey> recordingKeyOfLap_;
  std::optional<std::string> addLapError_;
  std::map<std::string, bool> shown_;
  LapColorBook colors_;
  std::optional<ComparisonLap> openedLap_;
};

}  // namespace quorvane::lap_analysis
