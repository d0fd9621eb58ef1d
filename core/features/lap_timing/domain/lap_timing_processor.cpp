/*
 * Turns a session's GPS rows into laps by watching for the moment the car passes from the negative
 * to the positive side of the start/finish line within its width. Each row goes through addSample,
 * which updates the clocks, projects the position onto the line's plane, tests for a crossing
 * against the last tracked point, and then either closes the lap or extends the one in progress.
 * Only after that does the row become the new tracked point, so this order matters. Rows must
 * arrive in time order, because laps, gaps and the live delta share one mutable state. The
 * functions at the end replay stored rows and convert the final state to summaries.
 */
#include "core/features/lap_timing/domain/lap_timing_processor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"

namespace quorvane::lap_timing {

namespace {

using namespace std::chrono_literals;

constexpr double kMinimumCrossingSpeedKph = 15;
constexpr double kMaximumAccuracyMetres = 25;
constexpr Micros kGpsGap = 30s;
// Rows an hour or more apart: the logger's clock jumped or the recording paused. No lap runs across.
constexpr Micros kRecordingGap = 1h;
constexpr Micros kOutLapDwell = 30s;
constexpr double kStationarySpeedKph = 5;
constexpr Micros kPublishInterval = 200ms;
// The first opening reading must come within 2 s of session time, and the readings must then span
// 1 s before a verdict, unless a crossing asks for it sooner.
constexpr Micros kOpeningWindow = 2s;
constexpr Micros kOpeningSpan = 1s;
constexpr double kAtSpeedKph = 100;
// Milliseconds in seven days (7 × 24 × 3,600 × 1,000), used to undo the weekly restart of the
// receiver's time of week.
constexpr std::int64_t kWeekMs = 604'800'000;
constexpr Micros kClockAgreement = 1500ms;

struct ProjectedGpsPoint {
  double latitude = 0;
  double longitude = 0;
  double x = 0;
  double y = 0;
  // Position along the line, compared with half the line's width to decide whether a pass counts.
  double alongMetres = 0;
  // Signed distance from the line: negative before it, positive after it in the direction that
  // closes laps.
  double offsetMetres = 0;
  Micros elapsed{0};
};

// Rounds to the nearest microsecond. With f = 0.25, times of 80.0 s and 80.2 s give 80.05 s.
Micros lerpDuration(Micros a, Micros b, double f) {
  return a + Micros(std::llround(static_cast<double>((b - a).count()) * f));
}

// The distance/time profile of the lap in progress.
class LapProfileBuilder {
 public:
  struct Mark {
    std::size_t count = 0;
    double distance = 0;
    std::optional<ProjectedGpsPoint> last;
  };

  // The returned reference points into the vector, so it holds only until the next change to the
  // profile; callers read the distance from it at once.
  const LapDeltaReferencePoint& add(const ProjectedGpsPoint& point, Micros lapElapsed) {
    if (last_) {
      distance_ += equirectangularDistanceMetres(last_->latitude, point.latitude, last_->longitude, point.longitude);
    }
    last_ = point;
    points_.push_back({distance_, lapElapsed, std::nullopt, std::nullopt});
    return points_.back();
  }
  Mark mark() const { return {points_.size(), distance_, last_}; }
  // Drops the points added after the mark and restores the distance and last point with them, so
  // the next add measures from the marked point. The min keeps resize from growing the list with
  // blank points.
  void rewindTo(const Mark& mark) {
    points_.resize(std::min(points_.size(), mark.count));
    distance_ = mark.distance;
    last_ = mark.last;
  }
  // Clearing the last point first makes the new lap's first entry sit at distance 0 and time 0.
  void restartAt(const ProjectedGpsPoint& point) {
    points_.clear();
    distance_ = 0;
    last_.reset();
    add(point, Micros{0});
  }
  LapDeltaReferenceLap::Ptr toReferenceLap() const {
    return std::make_shared<const LapDeltaReferenceLap>(points_, std::nullopt, true, true);
  }

  const std::optional<ProjectedGpsPoint>& last() const { return last_; }
  double distance() const { return distance_; }

 private:
  std::vector<LapDeltaReferencePoint> points_;
  std::optional<ProjectedGpsPoint> last_;
  double distance_ = 0;
};

// Works on its own copy of the list, so lists handed out earlier keep their flags. The strict
// comparison lets the earlier of two equal times stay best, and matching by number is enough
// because timed laps have distinct numbers while out and in laps are excluded by type.
std::shared_ptr<const std::vector<LapTimingLap>> withBestLap(std::vector<LapTimingLap> laps) {
  const LapTimingLap* best = nullptr;
  for (const LapTimingLap& lap : laps) {
    if (lap.type == SessionLapType::timed && (!best || lap.duration < best->duration)) best = &lap;
  }
  const bool hasBest = best != nullptr;
  const std::int64_t bestNumber = hasBest ? best->number : 0;
  for (LapTimingLap& lap : laps) {
    lap.isBest = hasBest && lap.type == SessionLapType::timed && lap.number == bestNumber;
  }
  return std::make_shared<const std::vector<LapTimingLap>>(std::move(laps));
}

}  // namespace

// The filter sees each update, even those whose result is held back, so its smoothing doesn't
// depend on the publishing rate.
std::optional<LapDelta> LapDeltaPublisher::update(Micros lapElapsed, const LapDeltaReferenceLap* referenceLap,
                                                  Micros sessionTime, double distanceMetres) {
  const std::optional<LapDelta> raw = LapDeltaCalculator::compareAtDistance(lapElapsed, referenceLap, distanceMetres);
  const std::optional<LapDelta> filtered = filter_.update(raw, sessionTime);
  // A lost delta is cleared at once but also restarts the interval: if it vanishes at 10.0 s, a
  // value at 10.1 s is still withheld and one at 10.2 s is shown.
  if (!filtered) {
    lastPublishedAt_ = sessionTime;
    lastDelta_.reset();
    return std::nullopt;
  }
  if (lastPublishedAt_ && sessionTime - *lastPublishedAt_ < kPublishInterval) return lastDelta_;
  lastPublishedAt_ = sessionTime;
  lastDelta_ = filtered;
  return filtered;
}

void LapDeltaPublisher::restartAtLapStart(Micros lapStart, const LapDeltaReferenceLap* referenceLap) {
  seedLapStartDelta(filter_, lapStart, referenceLap);
  lastPublishedAt_.reset();
}

struct LapTimingProcessor::Impl {
  Impl(TrackStartFinishLine line, bool trackLiveDelta)
      : line(line), plane(line.latitude, line.longitude, line.bearingDegrees), trackLiveDelta(trackLiveDelta) {}

  TrackStartFinishLine line;
  SplitLinePlane plane;
  bool trackLiveDelta;
  LapTimingState state;
  // The last point accepted by trackSide, not simply the last row: slow rows and repeated fixes
  // leave it alone.
  std::optional<ProjectedGpsPoint> lastTrackedPoint;
  // The last side that was not 0, so that a point too near the line to call doesn't lose where the
  // car came from.
  std::optional<int> lastSide;
  Micros lapStartedAt{0};
  LapDeltaPublisher publisher;
  LapProfileBuilder profile;
  LapDeltaReferenceLap::Ptr deltaReferenceLap;
  // Makes the lap in progress close as an out lap; cleared when a lap closes.
  bool resetByGap = false;
  std::vector<double> openingSpeedsKph;
  std::optional<Micros> openingStartedAt;
  std::optional<ProjectedGpsPoint> lastOpeningPoint;
  std::optional<bool> startedAtSpeed;
  bool sawFirstCrossing = false;
  Micros longestStationaryDwell{0};
  std::optional<Micros> stationarySince;
  // The two points around the line when the second was still too near it to confirm a crossing.
  // They give the crossing time once a later point does confirm it.
  std::optional<ProjectedGpsPoint> bandEntryBefore;
  std::optional<ProjectedGpsPoint> bandEntryAfter;
  // The profile as it stood at the last point before the line, to which completeLap rewinds.
  std::optional<LapProfileBuilder::Mark> profileMark;
  // A time of week and the lap time that belonged to it; later receiver times are measured from
  // this pair.
  std::optional<std::pair<std::int64_t, Micros>> deltaClockAnchor;
  Micros deltaClockFloor{0};
  std::optional<Micros> lastSampleAt;

  double captureHalfWidth() const { return line.widthMetres / 2; }

  // Gives nothing when a coordinate is missing or the accuracy is worse than 25 m. A row with no
  // accuracy at all is accepted.
  std::optional<ProjectedGpsPoint> project(const LapTimingSample& sample) const {
    if (!sample.latitude || !sample.longitude) return std::nullopt;
    // An accuracy that is not a number is not "at most 25 m" either.
    if (sample.horizontalAccuracyMetres && !(*sample.horizontalAccuracyMetres <= kMaximumAccuracyMetres)) {
      return std::nullopt;
    }
    const SplitLinePlaneOffset offset = plane.offsetOf(*sample.latitude, *sample.longitude);
    const SplitLineProjection projection = plane.project(offset.x, offset.y);
    return ProjectedGpsPoint{*sample.latitude,          *sample.longitude,           offset.x, offset.y,
                             projection.alongMetres,    projection.offsetMetres,     sample.elapsed};
  }

  // True only for a move from side -1 to side 1, with the interpolated meeting point inside the
  // line's half width. A previous point on side 0 borrows lastSide, and a current point on side 0
  // doesn't confirm yet, so jitter close to the line can't count as a crossing.
  bool crossesStartFinishLine(const ProjectedGpsPoint& previous, const ProjectedGpsPoint& current) const {
    int previousSide = splitLineSideOf(previous.offsetMetres);
    if (previousSide == 0) previousSide = lastSide.value_or(0);
    const int currentSide = splitLineSideOf(current.offsetMetres);
    if (previousSide != -1 || currentSide != 1) return false;
    const double along = interpolatedCrossingAlongLine(current.alongMetres, current.offsetMetres,
                                                       previous.alongMetres, previous.offsetMetres);
    return std::abs(along) <= captureHalfWidth();
  }

  static ProjectedGpsPoint interpolatedCrossingPoint(const ProjectedGpsPoint& a, const ProjectedGpsPoint& b) {
    const double f = splitLineCrossingFraction(b.offsetMetres, a.offsetMetres);
    auto lerp = [f](double from, double to) { return from + (to - from) * f; };
    return {lerp(a.latitude, b.latitude),       lerp(a.longitude, b.longitude),
            lerp(a.x, b.x),                     lerp(a.y, b.y),
            lerp(a.alongMetres, b.alongMetres), lerp(a.offsetMetres, b.offsetMetres),
            lerpDuration(a.elapsed, b.elapsed, f)};
  }

  // Measures the longest single standstill, not the sum: slow rows from 100 s to 131 s give 31 s,
  // enough for an out lap. A row without speed ends the standstill. It runs before the position is
  // checked, so rows with no usable position count too.
  void updateStationaryDwell(const LapTimingSample& sample) {
    const Micros t = sample.elapsed;
    if (sample.speedKph && *sample.speedKph < kStationarySpeedKph) {
      if (!stationarySince) stationarySince = t;
      longestStationaryDwell = std::max(longestStationaryDwell, t - *stationarySince);
    } else {
      stationarySince.reset();
    }
  }

  // Takes the lower median, so one stray reading can't decide: 98, 104, 110 and 120 km/h give 104,
  // which is at speed. Fewer than three readings answer false without fixing the verdict;
  // otherwise it is kept for the session.
  bool decideStartedAtSpeed() {
    if (startedAtSpeed) return *startedAtSpeed;
    const std::size_t n = openingSpeedsKph.size();
    if (n < 3) return false;
    std::vector<double> sorted = openingSpeedsKph;
    std::sort(sorted.begin(), sorted.end());
    openingSpeedsKph.clear();
    startedAtSpeed = sorted[(n - 1) / 2] >= kAtSpeedKph;
    return *startedAtSpeed;
  }

  // Repeated fixes are skipped, so the median rests on separate measurements. Without a reported
  // speed it is worked out from the last two positions: 5 m in 0.1 s is 50 m/s, or 180 km/h.
  void recordOpeningSpeed(const LapTimingSample& sample, const ProjectedGpsPoint& p) {
    if (startedAtSpeed) return;
    if (sample.isFreshPositionFix == false) return;
    if (lastOpeningPoint && lastOpeningPoint->x == p.x && lastOpeningPoint->y == p.y) return;
    const std::optional<ProjectedGpsPoint> previous = lastOpeningPoint;
    lastOpeningPoint = p;
    std::optional<double> v;
    if (sample.speedKph && std::isfinite(*sample.speedKph)) {
      v = *sample.speedKph;
    } else if (previous) {
      const double dt = static_cast<double>((p.elapsed - previous->elapsed).count()) / 1e6;
      if (dt > 0) v = std::hypot(p.x - previous->x, p.y - previous->y) / dt * 3.6;
    }
    if (!v) return;
    const Micros t = sample.elapsed;
    // A session whose first reading comes this late can't show how it began, so it is settled as
    // not started at speed.
    if (!openingStartedAt && t > kOpeningWindow) {
      startedAtSpeed = false;
      return;
    }
    if (!openingStartedAt) openingStartedAt = t;
    openingSpeedsKph.push_back(*v);
    if (openingSpeedsKph.size() >= 3 && t - *openingStartedAt >= kOpeningSpan) decideStartedAtSpeed();
  }

  // Keeps the lap clock from running backwards within a lap when the source switches between
  // receiver and sample time.
  Micros atLeastFloor(Micros d) {
    Micros m = std::max(d, deltaClockFloor);
    if (m < Micros{0}) m = Micros{0};
    deltaClockFloor = m;
    return m;
  }

  void resetDeltaClock() {
    deltaClockAnchor.reset();
    deltaClockFloor = Micros{0};
  }

  // The receiver's time of week, while it agrees with the sample clock,
  // steadies the lap clock against uneven sample delivery.
  Micros deltaLapElapsed(const LapTimingSample& sample, Micros lapTime) {
    if (!sample.gpsWeekTimeMs) {
      deltaClockAnchor.reset();
      return atLeastFloor(lapTime);
    }
    if (!deltaClockAnchor) {
      deltaClockAnchor = {*sample.gpsWeekTimeMs, lapTime};
      return atLeastFloor(lapTime);
    }
    std::int64_t diff = *sample.gpsWeekTimeMs - deltaClockAnchor->first;
    // Across the week's end the raw difference is hugely negative: from 604,799,900 to 100 it is
    // -604,799,800, and adding a week gives the true 200 ms.
    if (diff < -kWeekMs / 2) diff += kWeekMs;
    const Micros gpsTime = deltaClockAnchor->second + std::chrono::milliseconds(diff);
    const Micros gap = gpsTime > lapTime ? gpsTime - lapTime : lapTime - gpsTime;
    if (diff >= 0 && gap <= kClockAgreement) return atLeastFloor(std::min(gpsTime, lapTime));
    deltaClockAnchor = {*sample.gpsWeekTimeMs, lapTime};
    return atLeastFloor(lapTime);
  }

  // Advances `s`, the state after the previous sample with this sample's lap time.
  void lapInProgress(const LapTimingSample& sample, const ProjectedGpsPoint& p, LapTimingState& s) {
    if (!trackLiveDelta) return;
    const Micros e = deltaLapElapsed(sample, s.currentLapTime.value_or(Micros{0}));
    bool enters = sample.isFreshPositionFix.value_or(false);
    // Without a freshness flag, a changed position stands in for a new fix, so repeated rows don't
    // add points to the profile.
    if (!sample.isFreshPositionFix) {
      const auto& last = profile.last();
      enters = !last || last->latitude != p.latitude || last->longitude != p.longitude;
    }
    double d = profile.distance();
    if (enters) {
      d = profile.add(p, e).distanceMetres;
      // Only points before the line move the mark. Points close past it, recorded before the
      // crossing is confirmed, are thus cut off when the lap closes.
      if (p.offsetMetres < 0) profileMark = profile.mark();
    }
    s.currentLapDistanceMetres = d;
    if (sample.isFreshPositionFix != false) {
      s.currentLapDeltaToBestLap = publisher.update(e, deltaReferenceLap.get(), sample.elapsed, d);
    }
  }

  // Closes the lap at crossing `c` and starts the next; `s` as in lapInProgress.
  void completeLap(const LapTimingSample& sample, const ProjectedGpsPoint& p, LapTimingState& s,
                   const ProjectedGpsPoint& c, Micros lapTime) {
    const Micros t = sample.elapsed;
    const Micros crossedAt = c.elapsed;
    LapDeltaReferenceLap::Ptr reference;
    if (trackLiveDelta) {
      // The old lap's profile must end exactly at the crossing, so points beyond the mark go
      // before the crossing is added; they would otherwise lengthen the reference lap.
      if (profileMark) profile.rewindTo(*profileMark);
      profile.add(c, lapTime);
      reference = profile.toReferenceLap();
    }
    // A lap is out if the car stood for 30 s, if a gap broke it, or if no lap was closed before
    // it.
    const bool isOut = longestStationaryDwell >= kOutLapDwell || resetByGap || s.completedLaps->empty();
    const bool isTimed = !isOut;
    const std::int64_t endedAtMs = crossedAt.count() / 1000;
    // Must be judged before bestLapTime is updated below, or the lap would be compared with
    // itself.
    const bool better = isBetterDeltaReferenceLap(s.bestLapTime, lapTime, endedAtMs, isTimed);

    std::vector<LapTimingLap> laps = *s.completedLaps;
    laps.push_back({isOut ? 0 : s.lapCount + 1, lapStartedAt, crossedAt, lapTime,
                    isOut ? SessionLapType::out : SessionLapType::timed, false});
    if (better) deltaReferenceLap = reference;

    lapStartedAt = crossedAt;
    const Micros current = t - crossedAt;
    if (trackLiveDelta) {
      profile = LapProfileBuilder();
      profile.restartAt(c);
      profileMark.reset();
      // The floor belongs to the finished lap: left at, say, 90 s, it would hold the new lap's
      // clock there.
      resetDeltaClock();
      const Micros e = deltaLapElapsed(sample, current);
      const double q = profile.add(p, e).distanceMetres;
      // Comes after deltaReferenceLap is replaced, so the new lap is compared with the one just
      // finished if that was better.
      publisher.restartAtLapStart(crossedAt, deltaReferenceLap.get());
      s.currentLapDistanceMetres = q;
      s.currentLapDeltaToBestLap = publisher.update(e, deltaReferenceLap.get(), t, q);
    }

    if (isTimed) ++s.lapCount;
    s.currentLapStartedAt = crossedAt;
    s.currentLapTime = current;
    // The first lap of a start at speed may be shorter than the minimum and is not reported as a
    // last lap time.
    if (lapTime >= kMinimumLapTime) s.lastCompletedLapTime = lapTime;
    if (isTimed && (!s.bestLapTime || lapTime < *s.bestLapTime)) s.bestLapTime = lapTime;
    if (better) s.bestLapReferenceLap = reference;
    s.completedLaps = withBestLap(std::move(laps));

    resetByGap = false;
    longestStationaryDwell = Micros{0};
    stationarySince.reset();
  }

  void trackSide(const LapTimingSample& sample, const ProjectedGpsPoint& p, bool speedGate) {
    // A repeated position at speed keeps the older point and its time; taking the later time for
    // the same place would shift the interpolated crossing.
    const bool repeat = lastTrackedPoint && p.x == lastTrackedPoint->x && p.y == lastTrackedPoint->y &&
                        sample.speedKph.value_or(0) >= kMinimumCrossingSpeedKph;
    if (!speedGate || repeat) return;
    const int side = splitLineSideOf(p.offsetMetres);
    if (side != 0) {
      bandEntryBefore.reset();
      // Remembers the pair that straddles the line while the newer point is still on side 0. If
      // offsets run -4, a small positive one on side 0, then 6, the crossing is confirmed at the
      // third row but timed between the first two.
      bandEntryAfter.reset();
    } else if (lastTrackedPoint && lastTrackedPoint->offsetMetres < 0 && p.offsetMetres >= 0 &&
               std::abs(interpolatedCrossingAlongLine(p.alongMetres, p.offsetMetres, lastTrackedPoint->alongMetres,
                                                      lastTrackedPoint->offsetMetres)) <= captureHalfWidth()) {
      bandEntryBefore = lastTrackedPoint;
      bandEntryAfter = p;
    }
    lastTrackedPoint = p;
    if (side != 0) lastSide = side;
  }

  // Ends the lap in progress at the last row before a gap of kRecordingGap or more (an in lap after laps,
  // else the out lap) and starts the next at the first row after it, which the next crossing closes as an
  // out lap: the hours between are neither a lap nor part of one. The in lap is numbered 0, as out laps are:
  // the next timed lap takes the next number, and laps are looked up by their numbers.
  void breakAtRecordingGap(Micros before, Micros after, LapTimingState& s) {
    // No lap is recorded if no usable position has been seen yet or the lap would have no length.
    if (s.hasTimingData && before > lapStartedAt) {
      std::vector<LapTimingLap> laps = *s.completedLaps;
      const bool afterLaps = !laps.empty();
      laps.push_back({0, lapStartedAt, before, before - lapStartedAt,
                      afterLaps ? SessionLapType::inLap : SessionLapType::out, false});
      s.completedLaps = withBestLap(std::move(laps));
    }
    lapStartedAt = after;
    s.currentLapStartedAt = after;
    lastTrackedPoint.reset();
    lastSide.reset();
    bandEntryBefore.reset();
    bandEntryAfter.reset();
    profileMark.reset();
    if (trackLiveDelta) profile = LapProfileBuilder();
    resetDeltaClock();
    resetByGap = true;
    longestStationaryDwell = Micros{0};
    stationarySince.reset();
  }

  const LapTimingState& addSample(const LapTimingSample& sample) {
    const Micros t = sample.elapsed;
    // Runs before the lap time is computed, so the first row after the break starts at 0 instead
    // of carrying the gap.
    if (lastSampleAt && t - *lastSampleAt >= kRecordingGap) breakAtRecordingGap(*lastSampleAt, t, state);
    lastSampleAt = t;
    // The state is advanced in place: callers that keep a snapshot copy it.
    state.currentLapTime = t - lapStartedAt;
    updateStationaryDwell(sample);
    const std::optional<ProjectedGpsPoint> p = project(sample);
    if (!p) return state;
    // Measured from the last tracked point, so more than 30 s below 15 km/h counts as a gap just
    // as missing rows do. The lap goes on, but it will close as an out lap and needs a new point
    // before the line to see a crossing.
    if (lastTrackedPoint && t - lastTrackedPoint->elapsed > kGpsGap) {
      lastTrackedPoint.reset();
      lastSide.reset();
      bandEntryBefore.reset();
      bandEntryAfter.reset();
      profileMark.reset();
      resetDeltaClock();
      resetByGap = true;
    }
    const bool speedGate = !sample.speedKph || *sample.speedKph >= kMinimumCrossingSpeedKph;
    std::optional<ProjectedGpsPoint> crossing;
    if (speedGate && lastTrackedPoint && crossesStartFinishLine(*lastTrackedPoint, *p)) {
      crossing = interpolatedCrossingPoint(bandEntryBefore.value_or(*lastTrackedPoint), bandEntryAfter.value_or(*p));
    }
    const Micros lapTime = crossing ? crossing->elapsed - lapStartedAt : Micros{0};
    // Comes before the verdict below so that this row's speed is included.
    recordOpeningSpeed(sample, *p);
    // Lets only the session's first crossing close a short lap: after a start at speed, a crossing
    // at 8 s ends an 8 s out lap and timing begins there. Otherwise a crossing under 20 s leaves
    // the lap running.
    const bool beganAtSpeed = crossing && !sawFirstCrossing && !resetByGap && decideStartedAtSpeed();
    if (crossing) {
      sawFirstCrossing = true;
      bandEntryBefore.reset();
      bandEntryAfter.reset();
    }
    if (crossing && (lapTime >= kMinimumLapTime || beganAtSpeed)) {
      completeLap(sample, *p, state, *crossing, lapTime);
    } else {
      lapInProgress(sample, *p, state);
    }
    // Must come last, since the crossing test above needs the previous point and side.
    trackSide(sample, *p, speedGate);
    state.hasTimingData = true;
    return state;
  }
};

LapTimingProcessor::LapTimingProcessor(TrackStartFinishLine startFinishLine, bool trackLiveDelta)
    : impl_(std::make_unique<Impl>(startFinishLine, trackLiveDelta)) {}
// The destructor and moves are defined here because unique_ptr needs the complete Impl to delete
// it.
LapTimingProcessor::~LapTimingProcessor() = default;
// A moved-from processor has no Impl, so it must not be given samples or asked for its state until
// it is assigned again.
LapTimingProcessor::LapTimingProcessor(LapTimingProcessor&&) noexcept = default;
LapTimingProcessor& LapTimingProcessor::operator=(LapTimingProcessor&&) noexcept = default;

const LapTimingState& LapTimingProcessor::addSample(const LapTimingSample& sample) { return impl_->addSample(sample); }
const LapTimingState& LapTimingProcessor::state() const { return impl_->state; }

// Each time is cut to whole milliseconds on its own, so a duration can differ by 1 ms from end
// minus start. The lap in progress is added only if it began before the session's end; after an
// out lap and five timed laps it is in lap number 6.
std::vector<SessionLapSummary> sessionLapSummariesFromTimingState(const LapTimingState& state, Micros sessionEnd) {
  std::vector<SessionLapSummary> summaries;
  for (const LapTimingLap& lap : *state.completedLaps) {
    summaries.push_back({lap.number, lap.startedAt.count() / 1000, lap.endedAt.count() / 1000,
                         lap.duration.count() / 1000, lap.type, lap.isBest, std::nullopt});
  }
  if (!state.hasTimingData && summaries.empty()) return summaries;
  if (state.currentLapStartedAt < sessionEnd) {
    const bool afterLaps = !summaries.empty();
    summaries.push_back({afterLaps ? state.lapCount + 1 : 0, state.currentLapStartedAt.count() / 1000,
                         sessionEnd.count() / 1000, (sessionEnd - state.currentLapStartedAt).count() / 1000,
                         afterLaps ? SessionLapType::inLap : SessionLapType::out, false, std::nullopt});
  }
  return summaries;
}

// The values are matched by position, so their order must follow the fields of LapTimingSample.
LapTimingSample lapTimingSampleAt(const GpsRowReader& rows, std::size_t i) {
  return {std::chrono::milliseconds(rows.elapsedMs(i)),
          rows.isFreshPositionFix(i),
          rows.latitude(i),
          rows.longitude(i),
          rows.speedKph(i),
          rows.horizontalAccuracyMetres(i),
          rows.gpsWeekTimeMs(i)};
}

// Null or empty rows give an empty list whatever the session's duration, because no sample ever
// sets hasTimingData.
std::vector<SessionLapSummary> recomputeRecordedLaps(const samples::GpsSampleListPtr& rows,
                                                     const TrackStartFinishLine& startFinishLine,
                                                     Micros sessionDuration) {
  LapTimingProcessor processor(startFinishLine, false);
  Micros lastElapsed{0};
  if (rows && !rows->empty()) {
    const GpsRowReader reader(*rows);
    const std::size_t count = reader.size();
    for (std::size_t i = 0; i < count; ++i) {
      processor.addSample(lapTimingSampleAt(reader, i));
      // Checked after each sample, so a changed list stops the replay before the next row is read
      // by index.
      if (rows->size() != count) throw std::logic_error("The GPS rows changed during the lap replay.");
    }
    lastElapsed = std::chrono::milliseconds(reader.elapsedMs(count - 1));
  }
  return sessionLapSummariesFromTimingState(processor.state(), std::max(lastElapsed, sessionDuration));
}

}  // namespace quorvane::lap_timing
