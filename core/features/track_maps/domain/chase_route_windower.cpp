/*
 * Indexes a GPS route by cumulative distance and answers the chase camera's questions about it.
 * RouteWindower builds its arrays once; a query turns a time into a distance, widens that to an
 * index window and reads coordinates or samples from it. The free functions for position and
 * bearing work from the fix timeline of the rows instead and need no RouteWindower.
 * ChaseBearingSmoother carries state between calls, so its answer depends on the calls before it.
 * The zoom functions at the end are plain arithmetic.
 */
#include "core/features/track_maps/domain/chase_route_windower.h"

#include <cmath>
#include <numbers>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"

namespace quorvane::track_maps {
namespace {

constexpr double kMinTravelMetres = 3;

std::optional<ChaseRoutePosition> positionOf(const samples::SessionGpsSample& row) {
  const auto lat = row.latitude();
  const auto lon = row.longitude();
  if (!lat || !lon) return std::nullopt;
  return ChaseRoutePosition{*lat, *lon, row.speedKph()};
}

// The fixes of the rows' playback timeline: their row indexes and ascending playback times.
struct FixTimes {
  gps::GpsFixPlaybackTimeline::Ptr timeline;
  // Row indexes and times are read in pairs by position, so lists of different length count as
  // empty rather than risk an index past the shorter one.
  bool empty() const {
    return !timeline || timeline->fixRowIndexes().empty() ||
           timeline->fixRowIndexes().size() != timeline->fixPlaybackMs().size();
  }
  const std::vector<std::int32_t>& rows() const { return timeline->fixRowIndexes(); }
  const std::vector<std::int64_t>& times() const { return timeline->fixPlaybackMs(); }
  // How many fixes lie at or before the time.
  std::size_t countUpTo(std::int64_t timeMs) const {
    // The upper bound lands after equal times: for 0, 1000, 1000, 2000 and time 1000 the count is
    // 3, so the later of two simultaneous fixes is the current one.
    return static_cast<std::size_t>(std::upper_bound(times().begin(), times().end(), timeMs) - times().begin());
  }
};

FixTimes fixTimesOf(const samples::GpsSampleListPtr& rows) {
  if (!rows) return {};
  return {gps::gpsFixPlaybackTimeline(rows)};
}

}  // namespace

// The vectors grow together, one entry per row that has both coordinates, and share one index;
// rowIndex_ leads back to the full list. A null list leaves them empty, which the queries check
// for.
RouteWindower::RouteWindower(samples::GpsSampleListPtr rows) : rows_(std::move(rows)) {
  if (!rows_) return;
  const auto timeline = gps::gpsFixPlaybackTimeline(rows_);
  const auto& list = *rows_;
  double sum = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto row = list[i];
    const auto lat = row.latitude();
    const auto lon = row.longitude();
    if (!lat || !lon) continue;
    // The step is measured from the previous positioned row, so a stretch without coordinates is
    // bridged by a straight line. The first positioned row stays at 0.
    if (!latitude_.empty()) sum += gps::haversineMetres(latitude_.back(), longitude_.back(), *lat, *lon);
    rowIndex_.push_back(static_cast<std::int32_t>(i));
    latitude_.push_back(*lat);
    longitude_.push_back(*lon);
    distance_.push_back(sum);
    playbackMs_.push_back(timeline->playbackMsForRow(list, i));
    elapsedMs_.push_back(row.elapsedMs());
  }
}

std::optional<double> RouteWindower::firstLatitude() const {
  if (latitude_.empty()) return std::nullopt;
  return latitude_.front();
}

double RouteWindower::arcAtElapsed(std::int64_t timeMs, bool onPlaybackAxis) const {
  if (distance_.empty()) return 0;
  const auto& times = onPlaybackAxis ? playbackMs_ : elapsedMs_;
  if (timeMs <= times.front()) return distance_.front();
  if (timeMs >= times.back()) return distance_.back();
  // The two returns above leave a time strictly between first and last, so with ascending times
  // there is a row on either side and i + 1 is valid. Times 1000 and 2000 with distances 40 and 60
  // give 50 at 1500.
  const auto after = std::upper_bound(times.begin(), times.end(), timeMs);
  const auto i = static_cast<std::size_t>(after - times.begin()) - 1;
  const double span = static_cast<double>(times[i + 1] - times[i]);
  const double f = span > 0 ? std::clamp(static_cast<double>(timeMs - times[i]) / span, 0.0, 1.0) : 0.0;
  return distance_[i] + (distance_[i + 1] - distance_[i]) * f;
}

std::optional<std::pair<std::size_t, std::size_t>> RouteWindower::indexWindowAt(std::int64_t timeMs,
                                                                                double aheadMetres,
                                                                                double behindMetres) const {
  if (distance_.size() < 2) return std::nullopt;
  const double s = arcAtElapsed(timeMs);
  const double behind = std::abs(behindMetres), ahead = std::abs(aheadMetres);
  const double low = std::clamp(s - behind, distance_.front(), distance_.back());
  const double high = std::clamp(s + ahead, distance_.front(), distance_.back());
  // Written as a negation so that a NaN bound is refused too, along with a window of no length,
  // such as on a route that never moves.
  if (!(low < high)) return std::nullopt;
  const auto count = distance_.size();
  const auto lo = static_cast<std::size_t>(std::lower_bound(distance_.begin(), distance_.end(), low) - distance_.begin());
  // Starts one row before the window so the drawn line reaches past its edge. With rows at 0, 10,
  // 20, 30 and 40 m and a window from 17 to 32, start is 1 (10 m) and the end is 4 (40 m).
  const std::size_t start = lo > 0 ? lo - 1 : 0;
  const auto hi = static_cast<std::size_t>(std::lower_bound(distance_.begin(), distance_.end(), high) - distance_.begin());
  std::size_t end = std::min(hi, count - 1);
  if (start >= end) end = std::min(start + 1, count - 1);
  return std::pair{start, end};
}

std::vector<ChaseCoordinateRun> RouteWindower::coordinateRunsAt(std::int64_t timeMs, double aheadMetres,
                                                               double behindMetres) const {
  const auto window = indexWindowAt(timeMs, aheadMetres, behindMetres);
  if (!window) return {};
  std::vector<ChaseCoordinateRun> runs;
  ChaseCoordinateRun current;
  const auto close = [&] {
    // A run of one point makes no line and is dropped. The clear afterwards is needed in both
    // cases: it discards that point, or brings the moved-from vector back to a known empty state.
    if (current.size() >= 2) runs.push_back(std::move(current));
    current.clear();
  };
  for (auto i = window->first; i <= window->second; ++i) {
    // A gap of exactly kChaseRouteGapMs still joins. A non-empty run means an earlier row of this
    // window was added, so i - 1 is in range.
    if (!current.empty() && playbackMs_[i] - playbackMs_[i - 1] > kChaseRouteGapMs) close();
    current.push_back({longitude_[i], latitude_[i]});
  }
  close();
  return runs;
}

std::vector<samples::SessionGpsSample> RouteWindower::sampleWindowAt(std::int64_t timeMs, double aheadMetres,
                                                                     double behindMetres) const {
  const auto window = indexWindowAt(timeMs, aheadMetres, behindMetres);
  if (!window) return {};
  std::vector<samples::SessionGpsSample> out;
  out.reserve(window->second - window->first + 1);
  // Window indexes count positioned rows, so they go through rowIndex_ to reach the right row of
  // the full list.
  for (auto i = window->first; i <= window->second; ++i) out.push_back((*rows_)[static_cast<std::size_t>(rowIndex_[i])]);
  return out;
}

std::optional<ChaseRoutePosition> interpolatedRoutePosition(const samples::GpsSampleListPtr& rows,
                                                            std::int64_t timeMs) {
  const auto fixes = fixTimesOf(rows);
  if (fixes.empty()) return std::nullopt;
  const auto& times = fixes.times();
  const auto at = [&](std::size_t fix) { return (*rows)[static_cast<std::size_t>(fixes.rows()[fix])]; };
  const auto i = fixes.countUpTo(timeMs);
  if (i == 0) return positionOf(at(0));
  if (i == times.size()) return positionOf(at(times.size() - 1));
  const auto a = at(i - 1);
  const auto b = at(i);
  const std::int64_t gap = times[i] - times[i - 1];
  // Nothing is blended across a long gap: the earlier fix answers until the next one is reached.
  if (gap > kChaseRouteGapMs) return positionOf(a);
  const auto pa = positionOf(a);
  const auto pb = positionOf(b);
  // With one end lacking coordinates the other end stands in as it is; with neither, the result is
  // none.
  if (!pa || !pb) return pa ? pa : pb;
  const double f = gap > 0 ? std::clamp(static_cast<double>(timeMs - times[i - 1]) / static_cast<double>(gap), 0.0, 1.0)
                           : 0.0;
  std::optional<double> speed;
  // Speed is blended only when both ends have one: 100 and 120 a quarter of the way give 105.
  // Otherwise the one known speed is used unblended.
  if (pa->speedKph && pb->speedKph) {
    speed = *pa->speedKph + (*pb->speedKph - *pa->speedKph) * f;
  } else {
    speed = pa->speedKph ? pa->speedKph : pb->speedKph;
  }
  return ChaseRoutePosition{pa->latitude + (pb->latitude - pa->latitude) * f,
                            pa->longitude + (pb->longitude - pa->longitude) * f, speed};
}

std::optional<double> forwardTravelBearingDegrees(const samples::GpsSampleListPtr& rows, std::int64_t timeMs) {
  const auto fixes = fixTimesOf(rows);
  if (fixes.empty()) return std::nullopt;
  const auto& fixRows = fixes.rows();
  const auto positionAt = [&](std::size_t fix) { return positionOf((*rows)[static_cast<std::size_t>(fixRows[fix])]); };
  const auto after = fixes.countUpTo(timeMs);
  // The anchor is the last fix at or before the time, or the first fix when the time lies before
  // them all.
  const std::size_t anchorIndex = after == 0 ? 0 : after - 1;
  const auto anchor = positionAt(anchorIndex);
  if (!anchor) return std::nullopt;
  for (auto j = anchorIndex + 1; j < fixRows.size(); ++j) {
    const auto p = positionAt(j);
    // Distance is taken from the anchor, not from fix to fix, so slow movement adds up over
    // several fixes while jitter under kMinTravelMetres gives no bearing.
    if (p && gps::haversineMetres(anchor->latitude, anchor->longitude, p->latitude, p->longitude) >= kMinTravelMetres) {
      return gps::bearingDegrees(anchor->latitude, anchor->longitude, p->latitude, p->longitude);
    }
  }
  // Near the end of the recording nothing ahead may be far enough, so the search goes back from
  // the anchor. The bearing then runs from the older fix to the anchor and still points the way
  // the car travelled.
  for (auto j = anchorIndex; j-- > 0;) {
    const auto p = positionAt(j);
    if (p && gps::haversineMetres(anchor->latitude, anchor->longitude, p->latitude, p->longitude) >= kMinTravelMetres) {
      return gps::bearingDegrees(p->latitude, p->longitude, anchor->latitude, anchor->longitude);
    }
  }
  return std::nullopt;
}

double smoothBearingDegrees(double current, double target, double factor) {
  double delta = std::fmod(target - current, 360.0);
  if (delta < 0) delta += 360;
  // From 350 towards 10 the raw difference is -340, which becomes 20; with factor 0.4 the turn is
  // 8 and the result 358, not a long swing back through south.
  if (delta > 180) delta -= 360;
  double result = std::fmod(current + delta * factor + 360, 360.0);
  if (result < 0) result += 360;
  return result;
}

double ChaseBearingSmoother::bearingFor(const samples::GpsSampleListPtr& rows, std::int64_t timeMs) {
  const auto bearing = forwardTravelBearingDegrees(rows, timeMs);
  if (!bearing) return last_;
  // The first known bearing is taken whole; smoothing it from the initial 0 would swing the camera
  // round from north.
  if (set_) {
    last_ = smoothBearingDegrees(last_, *bearing, kFactor);
    return last_;
  }
  set_ = true;
  last_ = *bearing;
  return last_;
}

double chaseFollowZoomForViewHeight(double viewHeight) {
  if (!std::isfinite(viewHeight) || viewHeight <= 0) return kChaseFollowZoomAtReference;
  // Doubling the height adds one zoom level, so the view covers the same ground: 162 gives 17 and
  // 324 gives 18, until a limit is reached.
  return std::clamp(kChaseFollowZoomAtReference + std::log2(viewHeight / kChaseReferenceViewHeight), kChaseMinZoom,
                    kChaseMaxZoom);
}

double chaseBaseZoomForVehicle(VehicleType vehicle, double zoom) {
  const double offset = vehicle == VehicleType::kart ? kChaseKartZoomOffset : 0.0;
  // Without an offset the zoom passes through unclamped; a kart at 19.5 would reach 20.5 and is
  // held at 20.
  if (offset == 0) return zoom;
  return std::clamp(zoom + offset, kChaseMinZoom, kChaseMaxZoom);
}

ChaseRouteWindow chaseRouteWindowMetres(double latitude, double viewHeight, double zoom) {
  const double metresPerPixel = std::cos(latitude * std::numbers::pi / 180) * 156543.03392 / std::exp2(zoom);
  const double half = std::abs(viewHeight) / 2 * metresPerPixel;
  // Ahead is the ground length of the whole view height and behind is three tenths of it: 400
  // pixels at 0.5 m each give a half of 100, so 200 ahead and 60 behind.
  return {2 * half, 0.6 * half};
}

double chaseGroundDistanceScaleForZoom(double baseZoom, double zoom) {
  if (!std::isfinite(baseZoom) || !std::isfinite(zoom)) return 1;
  // One level further out doubles ground distances: base 17 at zoom 16 gives 2, so lengths scaled
  // by it keep their size on screen.
  return std::exp2(baseZoom - zoom);
}

}  // namespace quorvane::track_maps
