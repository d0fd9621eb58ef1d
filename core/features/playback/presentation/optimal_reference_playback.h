#pragma once

// An optimal lap made playable: the samples of the laps that set each section's best time, laid end
// to end on one timeline from the optimal lap's start, each section stretched or squeezed to last
// exactly its section time.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/platform/time/date_time.h"

namespace quorvane::playback {

struct OptimalReferencePlayback {
  SessionLapSummary lap;
  SessionPlaybackData::Ptr playback;
};

// One route point: a GPS sample and its distance along the route from the first point.
struct LapRoutePoint {
  samples::SessionGpsSample sample;
  double distanceMetres = 0;
};

// One lap's path in playback order with non-decreasing distance.
class LapRouteGeometry {
 public:
  LapRouteGeometry() = default;
  explicit LapRouteGeometry(std::vector<LapRoutePoint> points) : points_(std::move(points)) {}

  // The positioned rows around the lap, cut at its start and end; none below two samples.
  static std::optional<LapRouteGeometry> forLap(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows);

  const std::vector<LapRoutePoint>& points() const { return points_; }
  std::int64_t baseElapsedMs() const { return points_.empty() ? 0 : points_.front().sample.elapsedMs(); }
  double lapLengthMetres() const { return points_.empty() ? 0 : points_.back().distanceMetres; }
  // None before the first point or past the last.
  std::optional<samples::SessionGpsSample> sampleAtDistance(double metres) const;

 private:
  std::vector<LapRoutePoint> points_;
};

// Where one section's samples come from.
struct OptimalSectionSource {
  SessionPlaybackData::Ptr playback;
  std::int64_t lapNumber = 0;
  std::vector<SessionLapSummary> laps;
  std::string sessionKey;
};

// A section's start and end on its source session's GPS receipt clock.
struct OptimalSectionWindow {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

// The start and end distance of section `index` on a route, from the ascending boundary distances.
std::pair<double, double> optimalSectionBounds(const LapRouteGeometry& route, const std::vector<double>& boundaries,
                                               std::size_t index, std::size_t count);

struct StitchedOptimalInputs {
  CoastProfile coastProfile = CoastProfile::empty();
  std::vector<double> boundaryDistancesMetres;
  bool isSyntheticGearCalibrating = false;
  SessionLapSummary lap;
  std::optional<std::chrono::microseconds> optimalLapTime;
  std::vector<lap_timing::OptimalLapSectionResult> sections;
  DateTime startTime;
  SpeedUnit speedUnit = SpeedUnit::mph;
  VehicleType vehicleType = VehicleType::car;
  std::function<std::optional<OptimalSectionSource>(std::size_t)> sourceOf;
  std::function<std::optional<OptimalSectionWindow>(std::size_t, const OptimalSectionSource&,
                                                    const SessionLapSummary&)>
      sectionTimesOf;
};

std::optional<OptimalReferencePlayback> buildStitchedOptimalPlayback(const StitchedOptimalInputs& inputs);

// The optimal lap of one session, each section from the lap that set its best time.
std::optional<OptimalReferencePlayback> buildOptimalReferencePlayback(
    const lap_timing::SessionOptimalLapAnalysis& analysis, const SessionPlaybackData::Ptr& playback,
    const SessionLapSummary& optimalLap, const std::vector<SessionLapSummary>& laps, const std::string& sessionKey,
    DateTime startTime);

// The optimal lap of a day: each section from the session and lap the day analysis names for it, placed by its
// footage window when that names the same session and lap, else by distance. Playback data is looked up under
// dayOptimalLapPlaybackKey of the session key and lap first, then under the session key.
std::optional<OptimalReferencePlayback> buildDayOptimalReferencePlayback(
    const CoastProfile& coastProfile, const lap_timing::DayOptimalLapAnalysis& day, bool isSyntheticGearCalibrating,
    const SessionLapSummary& optimalLap, const std::map<std::string, std::vector<SessionLapSummary>>& lapsByKey,
    const std::map<std::string, SessionPlaybackData::Ptr>& playbackByKey, DateTime startTime, SpeedUnit speedUnit,
    VehicleType vehicleType);

// "K#lap7" for lap 7 of session key K.
std::string dayOptimalLapPlaybackKey(const std::string& sessionKey, std::int64_t lapNumber);

}  // namespace quorvane::playback
