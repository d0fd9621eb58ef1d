#pragma once

// The route arithmetic of the chase camera: an index of a session's GPS route by cumulative distance that
// answers how far along the car is at a time and which stretch lies behind and ahead of it; the car's
// interpolated position and direction of travel; bearing smoothing; the three items around a value; and the
// camera's zoom and window lengths from the view height and the vehicle. Times are playback milliseconds
// (the repaired GPS fix timeline) unless a function says it reads a row's own elapsed time.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::track_maps {

// A gap longer than this between two rows breaks the drawn line, and the car holds its last fix through it.
inline constexpr std::int64_t kChaseRouteGapMs = 3000;

struct ChaseRouteWindow {
  double aheadMetres = 0;
  double behindMetres = 0;
  bool operator==(const ChaseRouteWindow&) const = default;
};

struct ChaseRoutePosition {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> speedKph;
};

// [longitude, latitude].
using ChaseLonLat = std::array<double, 2>;
using ChaseCoordinateRun = std::vector<ChaseLonLat>;

class RouteWindower {
 public:
  // Rows added to the list later are not indexed.
  explicit RouteWindower(samples::GpsSampleListPtr rows);

  std::size_t length() const { return rowIndex_.size(); }
  std::optional<double> firstLatitude() const;
  const samples::GpsSampleListPtr& rows() const { return rows_; }

  // Metres along the route at a playback time (or at a row's own elapsed time); 0 without positioned rows.
  double arcAtElapsed(std::int64_t timeMs, bool onPlaybackAxis = true) const;
  std::vector<ChaseCoordinateRun> coordinateRunsAt(std::int64_t timeMs, double aheadMetres, double behindMetres) const;
  std::vector<samples::SessionGpsSample> sampleWindowAt(std::int64_t timeMs, double aheadMetres,
                                                        double behindMetres) const;
  // First and last index (inclusive) into the positioned rows.
  std::optional<std::pair<std::size_t, std::size_t>> indexWindowAt(std::int64_t timeMs, double aheadMetres,
                                                                   double behindMetres) const;

 private:
  samples::GpsSampleListPtr rows_;
  std::vector<std::int32_t> rowIndex_;
  std::vector<double> latitude_;
  std::vector<double> longitude_;
  std::vector<double> distance_;
  std::vector<std::int64_t> playbackMs_;
  std::vector<std::int64_t> elapsedMs_;
};

std::optional<ChaseRoutePosition> interpolatedRoutePosition(const samples::GpsSampleListPtr& rows,
                                                            std::int64_t timeMs);
// None when the car has not moved 3 m around the time in the whole recording.
std::optional<double> forwardTravelBearingDegrees(const samples::GpsSampleListPtr& rows, std::int64_t timeMs);
// Turns from current towards target by `factor` along the shorter way; exactly opposite turns clockwise.
double smoothBearingDegrees(double current, double target, double factor);

class ChaseBearingSmoother {
 public:
  static constexpr double kFactor = 0.4;
  // Moves 40 % of the way towards the direction of travel; keeps the last bearing (0 at first) without one.
  double bearingFor(const samples::GpsSampleListPtr& rows, std::int64_t timeMs);

 private:
  double last_ = 0;
  bool set_ = false;
};

// The last item at or before the target and the two after it, shifted inwards at either end; the items are
// sorted ascending by value, and an item whose value is not a number counts as greater than any target.
template <typename T>
std::vector<T> selectPivotWindow(const std::vector<T>& items, const std::function<double(const T&)>& valueOf,
                                 double target) {
  if (items.size() <= 3) return items;
  const auto greater = std::partition_point(items.begin(), items.end(), [&](const T& item) {
    const double v = valueOf(item);
    return !std::isnan(v) && v <= target;
  });
  const auto index = static_cast<std::ptrdiff_t>(greater - items.begin());
  const auto start = std::clamp<std::ptrdiff_t>(index - 1, 0, static_cast<std::ptrdiff_t>(items.size()) - 3);
  return std::vector<T>(items.begin() + start, items.begin() + start + 3);
}

inline constexpr double kChaseFollowZoomAtReference = 17;
inline constexpr double kChaseReferenceViewHeight = 162;
inline constexpr double kChaseMinZoom = 13.5;
inline constexpr double kChaseMaxZoom = 20;
inline constexpr double kChaseKartZoomOffset = 1;

double chaseFollowZoomForViewHeight(double viewHeight);
double chaseBaseZoomForVehicle(VehicleType vehicle, double zoom);
ChaseRouteWindow chaseRouteWindowMetres(double latitude, double viewHeight, double zoom);
double chaseGroundDistanceScaleForZoom(double baseZoom, double zoom);

}  // namespace quorvane::track_maps
