#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/video_sync/data/gopro_gps_extractor.h"

namespace quorvane::video_sync {

// Ordered: a later grade is better.
enum class GoProGpsSyncConfidence { none, medium, high };
const char* goProGpsSyncConfidenceName(GoProGpsSyncConfidence confidence);

// offsetMs = video time − session time.
struct GoProGpsSyncResult {
  std::int64_t offsetMs = 0;
  GoProGpsSyncConfidence confidence = GoProGpsSyncConfidence::none;
  std::int64_t comparedSamples = 0;
  std::optional<double> medianDistanceMetres{};
  std::optional<double> p90DistanceMetres{};
  std::optional<double> medianSpeedDeltaKph{};
  // The camera's fixes were usable but its route spans too little ground to be matched against the session's.
  bool coveredTooLittleGround = false;
};

// A track as four equal columns; speeds are NaN where unknown.
struct GpsTrace {
  std::vector<double> timesMs{};
  std::vector<double> latitudes{};
  std::vector<double> longitudes{};
  std::vector<double> speedsKph{};
};

struct GpsOffsetScore {
  std::int64_t offsetMs = 0;
  std::int64_t comparedSamples = 0;
  double medianDistanceMetres = 0;
  double p90DistanceMetres = 0;
  double medianSpeedDeltaKph = 0;
  double score = 0;  // lower is better
};

struct GpsOffsetSearch {
  GpsOffsetScore best{};
  std::optional<GpsOffsetScore> runnerUp{};
  std::int64_t maxComparedSamples = 0;
};

struct GpsOffsetSearchOutcome {
  GpsOffsetSearch coarse{};
  GpsOffsetSearch fine{};
};

// The pure steps of the match, run on a worker.
std::optional<GpsOffsetScore> scoreGpsOffset(const GpsTrace& camera, const GpsTrace& session, std::int64_t offsetMs);
std::optional<GpsOffsetSearch> searchGpsOffsetRange(const GpsTrace& camera, const GpsTrace& session, std::int64_t first,
                                                    std::int64_t step, std::int64_t last);
// A 100 ms scan of [minOffsetMs, maxOffsetMs], then a 20 ms scan of ±200 ms around its best.
std::optional<GpsOffsetSearchOutcome> searchGpsOffsets(const GpsTrace& camera, const GpsTrace& session,
                                                       std::int64_t minOffsetMs, std::int64_t maxOffsetMs);

// Places a GoPro clip on a session by matching the GPS track the camera embedded against the session's own GPS,
// seeded by the cameras' UTC fixes when they agree with the session's clock, else by the wall-clock anchor.
class GoProGpsSyncDetector {
 public:
  using Extract = std::function<std::vector<GoProGpsSample>(const std::string& path)>;

  // `extract` reads the clip's fixes (on a worker); the file reader by default.
  explicit GoProGpsSyncDetector(Extract extract = {});

  // A failed match gives the no-match result; a worker's error reaches the caller.
  QCoro::Task<GoProGpsSyncResult> detect(bool anchorIsApproximate, std::string videoPath,
                                         std::optional<DateTime> clipStartAnchor, DateTime sessionStartedAt,
                                         std::vector<samples::SessionGpsSample> sessionGps) const;

 private:
  Extract extract_;
};

}  // namespace quorvane::video_sync
