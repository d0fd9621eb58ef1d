#pragma once

// Learns a session's corner model from its laps: each lap's detected corners are
// matched to the corners being tracked and averaged in, and a numbered model locks
// once two laps in a row agree. After the lock agreeing laps keep refining it, laps
// that differ only by marginal corners still count as agreeing, and three real
// disagreements in a row start the learning over. `consensusOf` builds a model from
// a whole set of laps at once for sessions that never locked. Mutable and owned by
// one analysis; not for sharing between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/corner_detector.h"
#include "core/features/corners/domain/track_corner_model.h"

namespace quorvane::corners {

class TrackCornerModelBuilder {
 public:
  TrackCornerModelBuilder(CornerDetector detector, double matchToleranceMetres);

  // Feeds one lap; the current model, absent until the first lock and after a restart.
  std::optional<TrackCornerModel> update(const CoachingLapTrace& trace);
  // A model from the usable laps at once; absent with fewer than two or when no corner
  // was seen often enough.
  std::optional<TrackCornerModel> consensusOf(const std::vector<CoachingLapTrace>& traces);
  void reset();

  bool locked() const { return locked_; }

 private:
  struct TrackedCorner {
    CornerDirection direction = CornerDirection::left;
    CornerGate entry;
    CornerGate apex;
    CornerGate exit;
    double entryDistance = 0;
    double apexDistance = 0;
    double exitDistance = 0;
    std::optional<std::int64_t> complexGroup;
    bool wrapsStartFinish = false;
    std::int64_t observations = 1;
    double peakCurvature = 0;
    std::optional<double> apexSpeedKph;
    int misses = 0;
    double lastApexDistance = 0;
    std::optional<std::string> id;
    std::optional<int> index;
  };

  struct LapMatch {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (detected, tracked)
    std::vector<std::size_t> newDetected;
    std::vector<std::size_t> unmatchedTracked;
  };

  LapMatch match(const std::vector<DetectedCorner>& detected, double lapLength) const;
  bool isMarginalMismatch(const std::vector<DetectedCorner>& detected, const LapMatch& match, int smoothingLevel,
                          double lapLength) const;
  void updateUnlocked(const CoachingLapTrace& trace, const CornerDetection& detection, const LapMatch& match,
                      bool clean);
  void updateLocked(const CoachingLapTrace& trace, const CornerDetection& detection, const LapMatch& match,
                    bool clean);
  void lock(const CoachingLapTrace& trace);
  void numberCorners();
  void buildBoundaries(const CoachingLapTrace& trace);
  TrackCornerModel snapshot() const;

  static TrackedCorner fromDetected(const DetectedCorner& corner);
  static void refine(TrackedCorner& tracked, const DetectedCorner& detected, double lapLength);

  CornerDetector detector_;
  double tolerance_ = 0;
  std::vector<TrackedCorner> tracked_;
  std::vector<CornerSegmentBoundaryPtr> boundaries_;
  std::optional<TrackCornerModel> model_;
  bool locked_ = false;
  std::int64_t lapsObserved_ = 0;
  int cleanStreak_ = 0;
  int mismatchStreak_ = 0;
};

}  // namespace quorvane::corners
