/*
 * Turns the corners detected on successive laps into one averaged, numbered model with boundaries
 * between the corners. Each usable lap is detected, matched against tracked_ and then either
 * refines the tracked corners or counts against them. Locking numbers the corners, builds the
 * boundaries and takes a snapshot, in that order, because boundaries pair neighbours in the sorted
 * list and the snapshot copies both. Distances are circular, so comparisons and averages go
 * through helpers that wrap at the lap length.
 */
#include "core/features/corners/domain/track_corner_model_builder.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvane::corners {

namespace track_corner_model_builder {
namespace {

// v modulo the lap length, never negative; unchanged without a lap length.
double wrapOnLap(double v, double lapLength) {
  // Written as a negated comparison so that a NaN length also counts as no lap length.
  if (!(lapLength > 0)) return v;
  double r = std::fmod(v, lapLength);
  if (r < 0) r += lapLength;
  return r >= lapLength ? 0.0 : r;
}

// Whether `distance` lies in [entry − tolerance, exit + tolerance] measured around the lap.
bool withinArc(double distance, double entry, double exit, double tolerance, double lapLength) {
  if (!(lapLength > 0)) return false;
  const double start = wrapOnLap(entry - tolerance, lapLength);
  // Measuring everything from the widened start removes the start/finish as a special case. On a
  // 1000 m lap with entry 980, exit 40 and tolerance 15, start is 965 and width 90; a distance of
  // 10 lies 45 past the start, so it is inside.
  const double width = wrapOnLap(wrapOnLap(exit + tolerance, lapLength) - start, lapLength);
  return wrapOnLap(distance - start, lapLength) <= width;
}

// Moves `from` by `weight` of its difference to `to`, the short way around the lap.
double blendOnLap(double from, double to, double weight, double lapLength) {
  // On a 1000 m lap, going from 990 to 10 with weight 0.25 turns the difference of -980 into 20
  // and gives 995. A plain average would put the corner far round the track.
  double difference = to - from;
  if (lapLength > 0) {
    if (difference > lapLength / 2) difference -= lapLength;
    if (difference < -lapLength / 2) difference += lapLength;
  }
  return wrapOnLap(from + difference * weight, lapLength);
}

// A corner across the start/finish exits below its entry, so a plain subtraction would be
// negative: entry 980 and exit 40 on a 1000 m lap give 60.
double cornerLength(double entry, double exit, bool wraps, double lapLength) {
  if (wraps && lapLength > 0) return lapLength - entry + exit;
  return exit - entry;
}

}  // namespace
}  // namespace track_corner_model_builder

TrackCornerModelBuilder::TrackCornerModelBuilder(CornerDetector detector, double matchToleranceMetres)
    : detector_(std::move(detector)), tolerance_(matchToleranceMetres) {}

void TrackCornerModelBuilder::reset() {
  tracked_.clear();
  boundaries_.clear();
  model_.reset();
  locked_ = false;
  lapsObserved_ = 0;
  cleanStreak_ = 0;
  mismatchStreak_ = 0;
}

TrackCornerModelBuilder::TrackedCorner TrackCornerModelBuilder::fromDetected(const DetectedCorner& corner) {
  TrackedCorner tracked;
  tracked.direction = corner.direction;
  tracked.entry = corner.entry;
  tracked.apex = corner.apex;
  tracked.exit = corner.exit;
  tracked.entryDistance = corner.entryDistance;
  tracked.apexDistance = corner.apexDistance;
  tracked.exitDistance = corner.exitDistance;
  if (corner.complexGroup) tracked.complexGroup = *corner.complexGroup;
  tracked.wrapsStartFinish = corner.wrapsStartFinish;
  tracked.observations = 1;
  // Only the magnitude is kept, since refine averages magnitudes and the direction is held
  // separately.
  tracked.peakCurvature = std::abs(corner.peakCurvature);
  tracked.apexSpeedKph = corner.apexSpeedKph;
  tracked.misses = 0;
  tracked.lastApexDistance = corner.apexDistance;
  return tracked;
}

// Folds one more sighting into the running means. Direction, complex group and the wrap flag stay
// as the first sighting set them.
void TrackCornerModelBuilder::refine(TrackedCorner& tracked, const DetectedCorner& detected, double lapLength) {
  using track_corner_model_builder::blendOnLap;
  // The count from before this lap sets the weight for the gates and distances alike, so it is
  // raised only after the averaging. The second sighting weighs 1/2, the third 1/3.
  const std::int64_t n = tracked.observations;
  const double weight = 1.0 / (static_cast<double>(n) + 1.0);
  tracked.entry = tracked.entry.blendedWith(detected.entry, n);
  tracked.apex = tracked.apex.blendedWith(detected.apex, n);
  tracked.exit = tracked.exit.blendedWith(detected.exit, n);
  tracked.entryDistance = blendOnLap(tracked.entryDistance, detected.entryDistance, weight, lapLength);
  tracked.apexDistance = blendOnLap(tracked.apexDistance, detected.apexDistance, weight, lapLength);
  tracked.exitDistance = blendOnLap(tracked.exitDistance, detected.exitDistance, weight, lapLength);
  tracked.peakCurvature += (std::abs(detected.peakCurvature) - tracked.peakCurvature) * weight;
  // A lap without an apex speed leaves the mean alone, and the first speed seen is taken whole.
  if (detected.apexSpeedKph) {
    tracked.apexSpeedKph = tracked.apexSpeedKph
                               ? *tracked.apexSpeedKph + (*detected.apexSpeedKph - *tracked.apexSpeedKph) * weight
                               : *detected.apexSpeedKph;
  }
  tracked.observations = n + 1;
  tracked.misses = 0;
  tracked.lastApexDistance = detected.apexDistance;
}

// Pairs detected and tracked corners one to one, nearest apexes first. The result holds indices
// into both lists, so it is valid only until tracked_ is reordered or shortened.
TrackCornerModelBuilder::LapMatch TrackCornerModelBuilder::match(const std::vector<DetectedCorner>& detected,
                                                                 double lapLength) const {
  struct Candidate {
    double gap;
    std::size_t detected;
    std::size_t tracked;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < detected.size(); ++i) {
    for (std::size_t j = 0; j < tracked_.size(); ++j) {
      const auto& t = tracked_[j];
      if (t.direction != detected[i].direction) continue;
      const double gap = std::hypot(t.apex.x - detected[i].apex.x, t.apex.y - detected[i].apex.y);
      // Either test is enough: apexes close on the plane, or the detected apex distance within the
      // tracked corner's widened arc. The second keeps a corner matched when its apex position
      // shifts by more than the tolerance.
      if (gap <= tolerance_ ||
          track_corner_model_builder::withinArc(detected[i].apexDistance, t.entryDistance, t.exitDistance, tolerance_, lapLength)) {
        candidates.push_back({gap, i, j});
      }
    }
  }
  // A NaN gap sorts last rather than breaking the ordering.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (std::isnan(a.gap)) return false;
    return std::isnan(b.gap) || a.gap < b.gap;
  });
  std::vector<bool> detectedTaken(detected.size(), false);
  std::vector<bool> trackedTaken(tracked_.size(), false);
  LapMatch result;
  for (const auto& c : candidates) {
    // Candidates come in order of gap, so a corner already taken went to a pair at least as close.
    if (detectedTaken[c.detected] || trackedTaken[c.tracked]) continue;
    detectedTaken[c.detected] = trackedTaken[c.tracked] = true;
    result.pairs.emplace_back(c.detected, c.tracked);
  }
  for (std::size_t i = 0; i < detected.size(); ++i) {
    if (detectedTaken[i]) continue;
    // One corner detected as two: the second half falls inside the corner already paired.
    const bool resplit = std::any_of(result.pairs.begin(), result.pairs.end(), [&](const auto& pair) {
      const auto& t = tracked_[pair.second];
      return t.direction == detected[i].direction &&
             track_corner_model_builder::withinArc(detected[i].apexDistance, t.entryDistance, t.exitDistance, tolerance_, lapLength);
    });
    // A half dropped here is in neither list, so it does not make the lap disagree and is not
    // averaged in.
    if (!resplit) result.newDetected.push_back(i);
  }
  for (std::size_t j = 0; j < tracked_.size(); ++j) {
    if (!trackedTaken[j]) result.unmatchedTracked.push_back(j);
  }
  return result;
}

// True when no corner found on one side only is significant to the detector. One significant
// corner, new or missing, makes the whole mismatch real; with both lists empty the answer is true.
bool TrackCornerModelBuilder::isMarginalMismatch(const std::vector<DetectedCorner>& detected, const LapMatch& match,
                                                 int smoothingLevel, double lapLength) const {
  using track_corner_model_builder::cornerLength;
  const auto marginal = [&](std::optional<double> apexSpeed, double length, double curvature) {
    return !detector_.isSignificantCorner(apexSpeed, smoothingLevel, length, std::abs(curvature), 2.0, 1.5);
  };
  for (const std::size_t i : match.newDetected) {
    const auto& c = detected[i];
    if (!marginal(c.apexSpeedKph, cornerLength(c.entryDistance, c.exitDistance, c.wrapsStartFinish, lapLength),
                  c.peakCurvature)) {
      return false;
    }
  }
  for (const std::size_t j : match.unmatchedTracked) {
    const auto& t = tracked_[j];
    if (!marginal(t.apexSpeedKph, cornerLength(t.entryDistance, t.exitDistance, t.wrapsStartFinish, lapLength),
                  t.peakCurvature)) {
      return false;
    }
  }
  return true;
}

std::optional<TrackCornerModel> TrackCornerModelBuilder::update(const CoachingLapTrace& trace) {
  // An unusable lap is not counted and leaves both streaks as they were, so it neither breaks nor
  // extends a run of agreeing laps.
  if (!trace.quality.isUsableForModel()) return model_;
  ++lapsObserved_;
  const auto detection = detector_.detectDetailed(trace);
  const double lapLength = trace.lapLengthMetres();
  const auto lapMatch = match(detection.corners, lapLength);
  // Agreement is judged before anything is refined, so the lap is compared with what earlier laps
  // established.
  const bool clean = (lapMatch.newDetected.empty() && lapMatch.unmatchedTracked.empty()) ||
                     isMarginalMismatch(detection.corners, lapMatch, detection.smoothingLevel, lapLength);
  if (locked_) {
    updateLocked(trace, detection, lapMatch, clean);
  } else {
    updateUnlocked(trace, detection, lapMatch, clean);
  }
  return model_;
}

void TrackCornerModelBuilder::updateUnlocked(const CoachingLapTrace& trace, const CornerDetection& detection,
                                             const LapMatch& lapMatch, bool clean) {
  const double lapLength = trace.lapLengthMetres();
  // Pairs are applied before the list is rebuilt, because their indices refer to the current order
  // of tracked_.
  for (const auto& [i, j] : lapMatch.pairs) refine(tracked_[j], detection.corners[i], lapLength);
  std::vector<bool> remove(tracked_.size(), false);
  for (const std::size_t j : lapMatch.unmatchedTracked) {
    // A match sets misses back to 0, so only two misses in a row remove a corner.
    if (++tracked_[j].misses >= 2) remove[j] = true;
  }
  std::vector<TrackedCorner> kept;
  kept.reserve(tracked_.size() + lapMatch.newDetected.size());
  for (std::size_t j = 0; j < tracked_.size(); ++j) {
    if (!remove[j]) kept.push_back(std::move(tracked_[j]));
  }
  for (const std::size_t i : lapMatch.newDetected) kept.push_back(fromDetected(detection.corners[i]));
  tracked_ = std::move(kept);
  // A disagreeing lap restarts the streak at 1, not 0, because its own corners are now in the list
  // and the next lap can confirm them. The earliest possible lock is therefore the second usable
  // lap.
  cleanStreak_ = clean ? cleanStreak_ + 1 : 1;
  if (cleanStreak_ >= 2 && !tracked_.empty()) lock(trace);
}

// Keeps the numbered set fixed: new marginal corners on a clean lap are ignored, and missing ones
// stay with their old averages. A disagreeing lap short of the third changes only the lap count in
// the snapshot.
void TrackCornerModelBuilder::updateLocked(const CoachingLapTrace& trace, const CornerDetection& detection,
                                           const LapMatch& lapMatch, bool clean) {
  if (clean) {
    mismatchStreak_ = 0;
    for (const auto& [i, j] : lapMatch.pairs) refine(tracked_[j], detection.corners[i], trace.lapLengthMetres());
    // Refining moved entries and exits, so the midpoints between corners have to be computed
    // again.
    buildBoundaries(trace);
  } else if (++mismatchStreak_ >= 3) {
    // The track no longer looks like the model: learn again from this lap.
    reset();
    // reset has also cleared the model, and returning before the snapshot keeps it absent until
    // the next lock. This lap counts as the first of the new run.
    lapsObserved_ = 1;
    cleanStreak_ = 1;
    for (const auto& corner : detection.corners) tracked_.push_back(fromDetected(corner));
    return;
  }
  model_ = snapshot();
}

void TrackCornerModelBuilder::numberCorners() {
  // Order follows the apex distance of the latest sighting, not the average. It must be settled
  // before buildBoundaries, which takes the next list element as the next corner on track.
  std::stable_sort(tracked_.begin(), tracked_.end(), [](const TrackedCorner& a, const TrackedCorner& b) {
    return a.lastApexDistance < b.lastApexDistance;
  });
  for (std::size_t k = 0; k < tracked_.size(); ++k) {
    tracked_[k].index = static_cast<int>(k) + 1;
    tracked_[k].id = "c" + std::to_string(k + 1);
  }
  locked_ = true;
}

void TrackCornerModelBuilder::lock(const CoachingLapTrace& trace) {
  // A corner must have been seen on the latest lap and at least twice in all, so one-off
  // detections never get a number.
  const auto settled = [](const TrackedCorner& c) { return c.misses == 0 && c.observations >= 2; };
  // Checked before erasing, so a refused lock leaves the tracked corners in place for the next lap
  // to confirm.
  if (std::none_of(tracked_.begin(), tracked_.end(), settled)) return;
  std::erase_if(tracked_, [&](const TrackedCorner& c) { return !settled(c); });
  numberCorners();
  mismatchStreak_ = 0;
  buildBoundaries(trace);
  model_ = snapshot();
}

// Unlike update, this counts sightings over the whole set and ignores misses and streaks. It
// discards earlier learning, and on success leaves the builder locked, so a later update refines
// this model.
std::optional<TrackCornerModel> TrackCornerModelBuilder::consensusOf(const std::vector<CoachingLapTrace>& traces) {
  reset();
  std::vector<const CoachingLapTrace*> kept;
  for (const auto& trace : traces) {
    if (trace.quality.isUsableForModel()) kept.push_back(&trace);
  }
  if (kept.size() < 2) return std::nullopt;
  for (const auto* trace : kept) {
    ++lapsObserved_;
    const auto detection = detector_.detectDetailed(*trace);
    const double lapLength = trace->lapLengthMetres();
    const auto lapMatch = match(detection.corners, lapLength);
    for (const auto& [i, j] : lapMatch.pairs) refine(tracked_[j], detection.corners[i], lapLength);
    for (const std::size_t i : lapMatch.newDetected) tracked_.push_back(fromDetected(detection.corners[i]));
  }
  // Matching is one to one, so observations equals the number of laps that showed the corner. Four
  // laps need ceil(2.4) = 3 sightings; two or three laps need 2.
  const auto needed = std::max<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(0.6 * static_cast<double>(kept.size()))), 2);
  std::erase_if(tracked_, [&](const TrackedCorner& c) { return c.observations < needed; });
  if (tracked_.empty()) {
    reset();
    return std::nullopt;
  }
  numberCorners();
  std::stable_sort(kept.begin(), kept.end(), [](const CoachingLapTrace* a, const CoachingLapTrace* b) {
    return a->lapLengthMetres() < b->lapLengthMetres();
  });
  // The lap of middle length supplies the path, so an unusually short or long lap does not place
  // the boundaries. With an even count it is the longer of the middle two.
  buildBoundaries(*kept[kept.size() / 2]);
  model_ = snapshot();
  return model_;
}

// Places one boundary after each corner, halfway between its exit and the next entry. When the lap
// has no length or no smoothed path, the previous boundaries are kept.
void TrackCornerModelBuilder::buildBoundaries(const CoachingLapTrace& trace) {
  if (tracked_.empty()) {
    boundaries_.clear();
    return;
  }
  const double lapLength = trace.lapLengthMetres();
  if (!(lapLength > 0)) return;
  const auto path = detector_.smoothedPath(trace);
  if (path.points.empty()) return;
  std::vector<CornerSegmentBoundaryPtr> boundaries;
  boundaries.reserve(tracked_.size());
  for (std::size_t i = 0; i < tracked_.size(); ++i) {
    const auto& next = tracked_[(i + 1) % tracked_.size()];
    const double e = track_corner_model_builder::wrapOnLap(tracked_[i].exitDistance, lapLength);
    const double s = track_corner_model_builder::wrapOnLap(next.entryDistance, lapLength);
    CornerSegmentBoundary boundary;
    // The gap after the last corner crosses the start/finish, so the lap is cut there instead of
    // at a midpoint. If the last corner itself wraps, with exit 40 and next entry 200, this test
    // fails and the boundary goes to 120.
    if (e > s && i + 1 == tracked_.size()) {
      boundary.gate = {0, 0, path.points.front().bearing};
      boundary.distance = 0;
      boundary.isStartFinish = true;
    } else {
      // The formula also serves neighbours that overlap: exit 310 and next entry 300 give 305.
      const double d = track_corner_model_builder::wrapOnLap(e + (s - e) / 2, lapLength);
      const auto point = path.pointAt(d);
      boundary.gate = {point.x, point.y, point.bearing};
      boundary.distance = d;
    }
    boundaries.push_back(std::make_shared<const CornerSegmentBoundary>(boundary));
  }
  // The last corner's boundary can be at distance 0, which belongs at the front. Each rebuild
  // makes new objects, while earlier models keep the ones they hold.
  std::stable_sort(boundaries.begin(), boundaries.end(),
                   [](const auto& a, const auto& b) { return a->distance < b->distance; });
  boundaries_ = std::move(boundaries);
}

TrackCornerModel TrackCornerModelBuilder::snapshot() const {
  std::vector<ModelCorner> corners;
  corners.reserve(tracked_.size());
  for (const auto& t : tracked_) {
    ModelCorner corner;
    // Callers take the snapshot after numberCorners has run, so these fallbacks only stand in for
    // a corner that has no number yet.
    corner.id = t.id.value_or("pending");
    corner.index = t.index.value_or(0);
    corner.direction = t.direction;
    corner.entry = t.entry;
    corner.apex = t.apex;
    corner.exit = t.exit;
    corner.entryDistance = t.entryDistance;
    corner.apexDistance = t.apexDistance;
    corner.exitDistance = t.exitDistance;
    corner.complexGroup = t.complexGroup;
    corner.observationCount = t.observations;
    corner.wrapsStartFinish = t.wrapsStartFinish;
    corner.peakCurvature = t.peakCurvature;
    corner.apexSpeedKph = t.apexSpeedKph;
    corners.push_back(std::move(corner));
  }
  return TrackCornerModel(std::move(corners), boundaries_, lapsObserved_);
}

}  // namespace quorvane::corners
