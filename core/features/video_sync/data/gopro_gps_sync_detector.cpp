/*
 * Finds the time offset between a GoPro clip and a recorded session by laying the camera's GPS
 * route over the session's. An offset is camera time minus session time, so a clip that starts 30
 * s into the session has -30,000 ms. detect filters and sorts both sides, derives a starting
 * offset from GPS time or the clip's start time, and has a worker score candidates around it,
 * where a lower score is better. The winner is then graded, and a second search around the clip's
 * start time may replace it. The traces have to be in ascending time order for the scoring to
 * work.
 */
#include "core/features/video_sync/data/gopro_gps_sync_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane::video_sync {

namespace {

constexpr std::size_t kGpsCameraThin = 300;
constexpr std::size_t kGpsSeedThin = 200;
constexpr std::size_t kGpsMinCameraSamples = 20;
constexpr std::size_t kGpsMinSessionSamples = 10;
constexpr double kGpsMinRouteExtentMetres = 80;
// Search radius around an offset from GPS time, which is far tighter than the two radii used
// around the clip's start time.
constexpr std::int64_t kGpsUtcRadiusMs = 1'500;
constexpr std::int64_t kGpsApproximateRadiusMs = 60'000;
constexpr std::int64_t kGpsPreciseRadiusMs = 8'000;
constexpr std::int64_t kGpsMinScoredSamples = 15;
// Marks a missing speed in a trace, so that the parallel lists keep equal lengths.
const double kGpsNaN = std::numeric_limits<double>::quiet_NaN();

const AppLogger& goProGpsSyncLog() { return AppLog::of("gopro_gps"); }

// Picks an existing element by rounded rank, without interpolation: ten values at 0.9 give index
// 8. The list has to be sorted and not empty, since size() - 1 would wrap on an empty one.
template <typename T>
T gpsPercentileOfSorted(const std::vector<T>& sorted, double p) {
  return sorted[static_cast<std::size_t>(std::llround((sorted.size() - 1) * p))];
}

// Takes evenly spaced elements and keeps their order. 500 elements thinned to 200 use a stride of
// 2.5, so indices 0, 2, 5, 7 and so on; the first is kept, the last need not be.
template <typename T>
std::vector<T> gpsDownsample(const std::vector<T>& list, std::size_t n) {
  if (list.size() <= n) return list;
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(list[static_cast<std::size_t>(std::floor(static_cast<double>(list.size()) / n * i))]);
  }
  return out;
}

// Missing quality data does not disqualify a fix; only a stated status of 1 or less, or a stated
// dilution above 5, does.
bool usableCameraFix(const GoProGpsSample& s) {
  return std::isfinite(s.latitude) && std::isfinite(s.longitude) && (!s.fixStatus || *s.fixStatus > 1) &&
         (!s.dilutionOfPrecision || *s.dilutionOfPrecision <= 5);
}

// Passing this test guarantees that latitude and longitude are present, which the code below
// relies on when it dereferences them unchecked.
bool usableSessionFix(const samples::SessionGpsSample& s) {
  const auto lat = s.latitude(), lon = s.longitude();
  const auto fix = s.fixStatus();
  const auto pdop = s.positionDilutionOfPrecision();
  return lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && (!fix || *fix > 1) && (!pdop || *pdop <= 5);
}

// An offset taken from matching clock times. spreadMs is the median distance of the single
// differences from that offset, so a small value means they agree.
struct GpsUtcSeed {
  std::int64_t offsetMs = 0;
  double spreadMs = 0;
  GoProGpsUtcSource source = GoProGpsUtcSource::perFix;
};

// The graded result of one search. The score comes from the fine pass, while the sample maximum
// and the uniqueness of the peak come from the coarse pass.
struct GpsEvaluation {
  GpsOffsetScore score;
  std::int64_t maxComparedSamples = 0;
  GoProGpsSyncConfidence confidence = GoProGpsSyncConfidence::none;
  bool uniquePeak = false;
  bool utcReliable = false;
  std::optional<GpsUtcSeed> utcSeed;
};

// Pairs camera fixes with the session fixes closest in UTC and takes the median of their time
// differences. The session is passed by value because it is re-sorted by timestamp here, while the
// caller needs its own order by elapsed time.
std::optional<GpsUtcSeed> gpsAbsoluteTimeSeed(const std::vector<GoProGpsSample>& camera, std::vector<samples::SessionGpsSample> session) {
  std::stable_sort(session.begin(), session.end(),
                   [](const auto& a, const auto& b) { return a.timestamp().isBefore(b.timestamp()); });
  if (session.empty()) return std::nullopt;
  std::vector<std::int64_t> stamps;
  stamps.reserve(session.size());
  for (const auto& s : session) stamps.push_back(s.timestamp().microsecondsSinceEpoch());
  std::vector<double> differences;
  GoProGpsUtcSource source = GoProGpsUtcSource::perFix;
  for (const auto& c : gpsDownsample(camera, kGpsSeedThin)) {
    if (!c.utc) continue;
    const std::int64_t at = c.utc->microsecondsSinceEpoch();
    // Gives the first session fix at or after the camera's time, so the nearest one is either this
    // or the one before. The two ends have only one neighbour.
    auto index = static_cast<std::size_t>(std::lower_bound(stamps.begin(), stamps.end(), at) - stamps.begin());
    std::size_t nearest;
    if (index == 0) {
      nearest = 0;
    } else if (index == stamps.size()) {
      nearest = stamps.size() - 1;
    } else {
      nearest = std::llabs(stamps[index] - at) < std::llabs(at - stamps[index - 1]) ? index : index - 1;
    }
    const auto& s = session[nearest];
    const std::int64_t apartMs = (stamps[nearest] - at) / 1000;
    if (apartMs < -1000 || apartMs > 1000) continue;
    const double metres = gps::haversineMetres(c.latitude, c.longitude, *s.latitude(), *s.longitude());
    // Clock agreement alone is not enough: the paired fixes also have to lie within 100 m of each
    // other.
    if (metres > 100) continue;
    // A fix at 5,000 ms in the clip matched to 65,000 ms in the session contributes -60,000.
    differences.push_back(c.timeMs - static_cast<double>(s.elapsedMs()));
    // One pair with a payload time marks the whole seed as payload, which keeps it from counting
    // as reliable later.
    if (c.utcSource == GoProGpsUtcSource::payload) source = GoProGpsUtcSource::payload;
  }
  if (differences.size() < 10) return std::nullopt;
  std::sort(differences.begin(), differences.end());
  // Medians are used for both the offset and its spread, so a few wrong pairs hardly move them.
  const double median = gpsPercentileOfSorted(differences, 0.5);
  std::vector<double> deviations;
  for (const double d : differences) deviations.push_back(std::abs(d - median));
  std::sort(deviations.begin(), deviations.end());
  return GpsUtcSeed{std::llround(median), gpsPercentileOfSorted(deviations, 0.5), source};
}

GpsTrace gpsCameraTrace(const std::vector<GoProGpsSample>& samples) {
  GpsTrace t;
  for (const auto& s : samples) {
    t.timesMs.push_back(s.timeMs);
    t.latitudes.push_back(s.latitude);
    t.longitudes.push_back(s.longitude);
    // Metres per second become km/h, the unit of the session's speeds.
    t.speedsKph.push_back(s.speedMps * 3.6);
  }
  return t;
}

GpsTrace gpsSessionTrace(const std::vector<samples::SessionGpsSample>& samples) {
  GpsTrace t;
  for (const auto& s : samples) {
    t.timesMs.push_back(static_cast<double>(s.elapsedMs()));
    t.latitudes.push_back(*s.latitude());
    t.longitudes.push_back(*s.longitude());
    t.speedsKph.push_back(s.speedKph().value_or(kGpsNaN));
  }
  return t;
}

// Runs one search from seed - radius to seed + radius on a worker and grades the outcome. The
// traces are taken by value so that the coroutine owns them and can move them into the job. An
// empty result means that no candidate had enough overlap to be scored.
QCoro::Task<std::optional<GpsEvaluation>> evaluateGpsOffsets(GpsTrace camera, GpsTrace session, std::int64_t radius, std::int64_t seed,
                                                std::optional<GpsUtcSeed> utcSeed) {
  const auto outcome = co_await autoSyncWorkers().run(&searchGpsOffsets, std::move(camera), std::move(session),
                                                      seed - radius, seed + radius);
  if (!outcome) {
    goProGpsSyncLog().debug("GoPro GPS match unavailable: no candidate offset overlaps the telemetry",
                {{"seedMs", seed}, {"radiusMs", radius}});
    co_return std::nullopt;
  }
  GpsEvaluation e;
  e.score = outcome->fine.best;
  e.maxComparedSamples = outcome->coarse.maxComparedSamples;
  e.utcSeed = utcSeed;
  // Only times carried by the single fixes count as reliable, and only when their differences
  // agree to within 500 ms.
  e.utcReliable = utcSeed && utcSeed->source == GoProGpsUtcSource::perFix && utcSeed->spreadMs <= 500;
  const double coarseBest = outcome->coarse.best.score;
  // The runner-up has to be worse by 12 % of the best score and by at least 1: a best of 10 needs
  // 11.2 or more, a best of 4 needs 5. Without a runner-up the peak does not count as unique. The
  // coarse pass is used because the fine one spans only 400 ms, too little to hold a runner-up 500
  // ms away.
  e.uniquePeak = outcome->coarse.runnerUp &&
                 outcome->coarse.runnerUp->score - coarseBest >= std::max(1.0, 0.12 * coarseBest);
  const auto& s = e.score;
  // Half of the best overlap seen is required, but never fewer than 20: a maximum of 150 needs 75,
  // a maximum of 30 needs 20. This stops a good score on a short overlap from being graded high.
  const auto needed = std::max<std::int64_t>(20, static_cast<std::int64_t>(std::ceil(0.5 * e.maxComparedSamples)));
  // A close fit alone is not enough for high; the peak also has to be unique or backed by reliable
  // GPS time. Medium asks for neither.
  if (s.comparedSamples >= needed && s.medianDistanceMetres <= 18 && s.p90DistanceMetres <= 45 &&
      s.medianSpeedDeltaKph <= 15 && (e.uniquePeak || e.utcReliable)) {
    e.confidence = GoProGpsSyncConfidence::high;
  } else if (s.comparedSamples >= 15 && s.medianDistanceMetres <= 35 && s.p90DistanceMetres <= 80 &&
             s.medianSpeedDeltaKph <= 25) {
    e.confidence = GoProGpsSyncConfidence::medium;
  }
  co_return e;
}

}  // namespace

const char* goProGpsSyncConfidenceName(GoProGpsSyncConfidence confidence) {
  switch (confidence) {
    case GoProGpsSyncConfidence::high: return "high";
    case GoProGpsSyncConfidence::medium: return "medium";
    default: return "none";
  }
}

// Shifts the camera onto the session's timeline and measures how far apart the two routes are at
// equal times. Returns nothing when fewer than 15 camera fixes fall within the session.
std::optional<GpsOffsetScore> scoreGpsOffset(const GpsTrace& camera, const GpsTrace& session, std::int64_t offsetMs) {
  const auto& st = session.timesMs;
  if (st.empty()) return std::nullopt;
  std::vector<double> distances, speedDeltas;
  // Carried from one camera fix to the next, so the search never restarts at the beginning. This
  // holds only while camera times ascend.
  std::size_t lo = 0;
  for (std::size_t i = 0; i < camera.timesMs.size(); ++i) {
    const double t = camera.timesMs[i] - static_cast<double>(offsetMs);
    // Positions are not extrapolated beyond the session. The check also ensures that the search
    // below finds an element, so st[lo] is valid.
    if (t < st.front() || t > st.back()) continue;
    lo = static_cast<std::size_t>(std::lower_bound(st.begin() + static_cast<std::ptrdiff_t>(lo), st.end(), t) - st.begin());
    double lat, lon, speed;
    if (st[lo] == t || lo == 0) {
      lat = session.latitudes[lo];
      lon = session.longitudes[lo];
      speed = session.speedsKph[lo];
    } else {
      const std::size_t a = lo - 1, b = lo;
      const double span = st[b] - st[a];
      // Fraction of the way from a to b: t = 1,250 between 1,000 and 2,000 gives 0.25. Equal times
      // give 0 in place of a division by zero.
      const double f = span == 0 ? 0 : (t - st[a]) / span;
      lat = session.latitudes[a] + (session.latitudes[b] - session.latitudes[a]) * f;
      lon = session.longitudes[a] + (session.longitudes[b] - session.longitudes[a]) * f;
      const double sa = session.speedsKph[a], sb = session.speedsKph[b];
      // If one neighbour has no speed, the other's is used as it is; if both lack it, the result
      // stays NaN and the speed comparison is skipped.
      speed = std::isnan(sb) ? sa : std::isnan(sa) ? sb : sa + (sb - sa) * f;
    }
    distances.push_back(gps::haversineMetres(camera.latitudes[i], camera.longitudes[i], lat, lon));
    if (!std::isnan(camera.speedsKph[i]) && !std::isnan(speed)) speedDeltas.push_back(std::abs(camera.speedsKph[i] - speed));
  }
  if (distances.size() < static_cast<std::size_t>(kGpsMinScoredSamples)) return std::nullopt;
  std::sort(distances.begin(), distances.end());
  std::sort(speedDeltas.begin(), speedDeltas.end());
  GpsOffsetScore score;
  score.offsetMs = offsetMs;
  score.comparedSamples = static_cast<std::int64_t>(distances.size());
  score.medianDistanceMetres = gpsPercentileOfSorted(distances, 0.5);
  score.p90DistanceMetres = gpsPercentileOfSorted(distances, 0.9);
  // With no comparable speeds the term is 0, so the score rests on distance alone.
  score.medianSpeedDeltaKph = speedDeltas.empty() ? 0 : gpsPercentileOfSorted(speedDeltas, 0.5);
  // A median of 8 m, a 90th percentile of 20 m and a speed difference of 4 km/h give 8 + 5 + 1.4 =
  // 14.4.
  score.score = score.medianDistanceMetres + 0.25 * score.p90DistanceMetres + 0.35 * score.medianSpeedDeltaKph;
  return score;
}

// Scores the offsets from first up to and including last. The step has to be positive, or the loop
// would not end.
std::optional<GpsOffsetSearch> searchGpsOffsetRange(const GpsTrace& camera, const GpsTrace& session, std::int64_t first,
                                                    std::int64_t step, std::int64_t last) {
  std::vector<GpsOffsetScore> scores;
  std::int64_t maxCompared = 0;
  for (std::int64_t offset = first; offset <= last; offset += step) {
    if (auto s = scoreGpsOffset(camera, session, offset)) {
      maxCompared = std::max(maxCompared, s->comparedSamples);
      scores.push_back(*s);
    }
  }
  if (scores.empty()) return std::nullopt;
  // Stable over ascending offsets, so among equal scores the smallest offset wins.
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.score < b.score; });
  GpsOffsetSearch search{scores.front(), std::nullopt, maxCompared};
  for (std::size_t i = 1; i < scores.size(); ++i) {
    // Offsets close to the best one score similarly because they belong to the same match. Only
    // one at least 500 ms away counts as a rival.
    if (std::llabs(scores[i].offsetMs - scores.front().offsetMs) >= 500) {
      search.runnerUp = scores[i];
      break;
    }
  }
  return search;
}

std::optional<GpsOffsetSearchOutcome> searchGpsOffsets(const GpsTrace& camera, const GpsTrace& session,
                                                       std::int64_t minOffsetMs, std::int64_t maxOffsetMs) {
  const auto coarse = searchGpsOffsetRange(camera, session, minOffsetMs, 100, maxOffsetMs);
  if (!coarse) return std::nullopt;
  // The fine grid reaches 200 ms to both sides in steps of 20 and includes the coarse winner
  // itself, so refinement cannot end in a worse score. It may step slightly outside the requested
  // range.
  const auto fine = searchGpsOffsetRange(camera, session, coarse->best.offsetMs - 200, 20, coarse->best.offsetMs + 200);
  return GpsOffsetSearchOutcome{*coarse, fine.value_or(*coarse)};
}

GoProGpsSyncDetector::GoProGpsSyncDetector(Extract extract) : extract_(std::move(extract)) {
  // An empty function selects the real file reader, so a caller can supply its own source of
  // fixes.
  if (!extract_) extract_ = [](const std::string& path) { return extractGoProGps(path); };
}

QCoro::Task<GoProGpsSyncResult> GoProGpsSyncDetector::detect(bool anchorIsApproximate, std::string videoPath,
                                                             std::optional<DateTime> clipStartAnchor,
                                                             DateTime sessionStartedAt,
                                                             std::vector<samples::SessionGpsSample> sessionGps) const {
  // Reading the file is handed to a worker, and the coroutine resumes with the fixes.
  auto extracted = co_await autoSyncWorkers().run(extract_, videoPath);
  std::vector<GoProGpsSample> camera;
  std::copy_if(extracted.begin(), extracted.end(), std::back_inserter(camera), usableCameraFix);
  std::stable_sort(camera.begin(), camera.end(), [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
  std::vector<samples::SessionGpsSample> session;
  std::copy_if(sessionGps.begin(), sessionGps.end(), std::back_inserter(session), usableSessionFix);
  // Ordered by elapsed time because scoring searches this list by those times.
  std::stable_sort(session.begin(), session.end(), [](const auto& a, const auto& b) { return a.elapsedMs() < b.elapsedMs(); });
  const auto cameraCount = static_cast<std::int64_t>(camera.size());
  const auto sessionCount = static_cast<std::int64_t>(session.size());
  // Also guarantees that the lists are not empty, which the access to the first thinned sample
  // needs.
  if (camera.size() < kGpsMinCameraSamples || session.size() < kGpsMinSessionSamples) {
    goProGpsSyncLog().debug("GoPro GPS match unavailable: insufficient usable samples",
                {{"cameraSamples", cameraCount}, {"telemetrySamples", sessionCount}});
    co_return GoProGpsSyncResult{};
  }
  const auto thinned = gpsDownsample(camera, kGpsCameraThin);
  double minLat = thinned[0].latitude, maxLat = minLat, minLon = thinned[0].longitude, maxLon = minLon;
  for (const auto& s : thinned) {
    minLat = std::min(minLat, s.latitude);
    maxLat = std::max(maxLat, s.latitude);
    minLon = std::min(minLon, s.longitude);
    maxLon = std::max(maxLon, s.longitude);
  }
  // Diagonal of the box around the route. A camera that barely moved would fit many offsets about
  // equally well, so this case is reported with its own flag.
  const double extent = gps::haversineMetres(minLat, minLon, maxLat, maxLon);
  if (extent < kGpsMinRouteExtentMetres) {
    goProGpsSyncLog().debug("GoPro GPS match rejected: clip covers too little ground",
                {{"cameraSamples", cameraCount}, {"routeExtentMetres", fixedDecimalText(extent, 1)}});
    co_return GoProGpsSyncResult{.coveredTooLittleGround = true};
  }
  // Gets the full camera list, since the function does its own thinning, to 200 fixes.
  const auto utcSeed = gpsAbsoluteTimeSeed(camera, session);
  std::optional<std::int64_t> anchorSeed;
  // Negated to fit the offset's sign: a clip starting 30 s after the session gives -30,000.
  if (clipStartAnchor) anchorSeed = -(clipStartAnchor->microsecondsSince(sessionStartedAt) / 1000);
  if (!utcSeed && !anchorSeed) {
    goProGpsSyncLog().debug("GoPro GPS match unavailable: no GPS UTC or wall-clock seed",
                {{"cameraSamples", cameraCount}, {"telemetrySamples", sessionCount}});
    co_return GoProGpsSyncResult{};
  }
  // Only the camera side is thinned. The session keeps its full density, because positions are
  // interpolated between its fixes.
  const GpsTrace cameraT = gpsCameraTrace(thinned);
  const GpsTrace sessionT = gpsSessionTrace(session);
  const std::int64_t anchorRadius = anchorIsApproximate ? kGpsApproximateRadiusMs : kGpsPreciseRadiusMs;
  std::optional<GpsEvaluation> chosen;
  if (utcSeed) {
    chosen = co_await evaluateGpsOffsets(cameraT, sessionT, kGpsUtcRadiusMs, utcSeed->offsetMs, utcSeed);
  } else {
    chosen = co_await evaluateGpsOffsets(cameraT, sessionT, anchorRadius, *anchorSeed, std::nullopt);
  }
  // A second search pays off only when the two seeds differ by more than the radius already
  // searched and the first result is not high.
  if (utcSeed && anchorSeed && std::llabs(utcSeed->offsetMs - *anchorSeed) > kGpsUtcRadiusMs &&
      (!chosen || chosen->confidence != GoProGpsSyncConfidence::high)) {
    auto retry = co_await evaluateGpsOffsets(cameraT, sessionT, anchorRadius, *anchorSeed, std::nullopt);
    goProGpsSyncLog().trace("GoPro GPS match retried around the header",
                {{"gpsTimeConfidence", chosen ? goProGpsSyncConfidenceName(chosen->confidence) : "none"},
                 {"headerConfidence", retry ? goProGpsSyncConfidenceName(retry->confidence) : "none"}});
    // The retry wins on higher confidence, or on a lower score at equal confidence. Comparing
    // confidences with > relies on the enumerators being ordered from weakest to strongest.
    if (retry && (!chosen || retry->confidence > chosen->confidence ||
                  (retry->confidence == chosen->confidence && retry->score.score < chosen->score.score))) {
      chosen = retry;
    }
  }
  if (!chosen) co_return GoProGpsSyncResult{};
  const auto& s = chosen->score;
  goProGpsSyncLog().info("GoPro GPS auto-sync evaluated",
             {{"offsetMs", s.offsetMs},
              {"confidence", goProGpsSyncConfidenceName(chosen->confidence)},
              {"comparedSamples", s.comparedSamples},
              {"maxComparedSamples", chosen->maxComparedSamples},
              {"medianDistanceMetres", fixedDecimalText(s.medianDistanceMetres, 1)},
              {"p90DistanceMetres", fixedDecimalText(s.p90DistanceMetres, 1)},
              {"medianSpeedDeltaKph", fixedDecimalText(s.medianSpeedDeltaKph, 1)},
              {"usedAbsoluteTime", chosen->utcSeed.has_value()},
              {"absoluteTimeSource", chosen->utcSeed ? goProGpsUtcSourceName(chosen->utcSeed->source) : "none"},
              {"gpsTimeSeedAvailable", utcSeed.has_value()},
              {"utcReliable", chosen->utcReliable},
              {"uniquePeak", chosen->uniquePeak}});
  // The rejected offset appears in the log above but is not handed to the caller.
  if (chosen->confidence == GoProGpsSyncConfidence::none) co_return GoProGpsSyncResult{};
  co_return GoProGpsSyncResult{s.offsetMs, chosen->confidence, s.comparedSamples, s.medianDistanceMetres,
                               s.p90DistanceMetres, s.medianSpeedDeltaKph};
}

}  // namespace quorvane::video_sync
