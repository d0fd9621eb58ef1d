/*
 * Places a stored corner reference in a session's own metre frame, and names its corners.
 * cornerReferenceModelFor builds the model at the session's origin, asks cornerModelFitsLap
 * whether some lap passes its apexes, then stretches it by the factor from
 * cornerReferenceLapScale. cornerReferenceNames needs no session: it treats the reference path as
 * a driven lap and matches the names against that.
 */
#include "core/features/corners/domain/corner_reference_fit.h"

#include <algorithm>
#include <cmath>

#include "core/features/corners/domain/named_corner_matching.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"

namespace quorvane::corners {

namespace corner_reference_fit {
namespace {

constexpr double kMaxApexOffsetMetres = 40;
// The share is not rounded, so a track of 19 corners or fewer needs every apex to fit (0.95 × 19 =
// 18.05), while one of 20 may miss one.
constexpr double kRequiredFitShare = 0.95;
constexpr double kMaxScaleDeviation = 0.05;

}  // namespace
}  // namespace corner_reference_fit

std::optional<TrackCornerModel> cornerReferenceModelFor(const TrackCornerReference* reference,
                                                        const RecordedCoachingLapTraces& traces,
                                                        VehicleType vehicleType) {
  if (reference == nullptr || reference->vehicleType != nameOf(vehicleType)) return std::nullopt;
  if (!traces.originLatitude || !traces.originLongitude) return std::nullopt;
  auto model = modelAt(*reference, *traces.originLatitude, *traces.originLongitude);
  // One lap on the racing line is enough: out laps through the pits must not spoil the fit.
  const bool fits = std::any_of(traces.traces.begin(), traces.traces.end(),
                                [&](const CoachingLapTrace& lap) { return cornerModelFitsLap(model, lap); });
  if (!fits) return std::nullopt;
  std::vector<double> lengths;
  for (const auto& lap : traces.traces) {
    if (lap.quality.isUsableForModel()) lengths.push_back(lap.lapLengthMetres());
  }
  if (lengths.empty()) return model;
  std::sort(lengths.begin(), lengths.end());
  // The median keeps one odd lap from setting the scale. With an even count it is the upper of the
  // middle two: index 2 of four lengths.
  const double scale = cornerReferenceLapScale(reference->lapLengthMetres, lengths[lengths.size() / 2]);
  if (scale == 1.0) return model;
  return model.withDistancesScaled(scale);
}

bool cornerModelFitsLap(const TrackCornerModel& model, const CoachingLapTrace& lap) {
  using namespace corner_reference_fit;
  if (model.corners().empty() || lap.samples.size() < 2) return false;
  std::size_t count = 0;
  for (const auto& corner : model.corners()) {
    const auto projection = nearestPointOnLap(lap, corner.apex.x, corner.apex.y);
    if (projection && projection->offset <= kMaxApexOffsetMetres) ++count;
  }
  return static_cast<double>(count) >= kRequiredFitShare * static_cast<double>(model.corners().size());
}

double cornerReferenceLapScale(double referenceLapLengthMetres, double lapLengthMetres) {
  using namespace corner_reference_fit;
  // Negated comparisons turn away NaN as well as zero and negative lengths.
  if (!(referenceLapLengthMetres > 0) || !(lapLengthMetres > 0)) return 1.0;
  const double ratio = lapLengthMetres / referenceLapLengthMetres;
  // Against a 5000 m reference, a 5100 m lap gives 1.02. A 5400 m lap is 8 % off and gives 1.0,
  // which leaves the distances as stored but does not reject the model.
  return std::abs(ratio - 1.0) <= kMaxScaleDeviation ? ratio : 1.0;
}

std::map<int, std::string> cornerReferenceNames(const TrackCornerReference& reference,
                                                const std::vector<TrackNamedCorner>& namedCorners) {
  using namespace corner_reference_fit;
  if (namedCorners.empty() || reference.path.empty()) return {};
  const double originLatitude = reference.path.front().latitude;
  const double originLongitude = reference.path.front().longitude;
  // Degrees of longitude shrink with the cosine of the latitude, so east needs its own scale.
  const double eastScale = lap_timing::kMetresPerDegree * std::cos(originLatitude * M_PI / 180.0);
  CoachingLapTrace lap;
  lap.samples.reserve(reference.path.size());
  double distance = 0;
  for (const auto& point : reference.path) {
    CoachingTraceSample sample;
    sample.xMetres = (point.longitude - originLongitude) * eastScale;
    sample.yMetres = (point.latitude - originLatitude) * lap_timing::kMetresPerDegree;
    if (!lap.samples.empty()) {
      const auto& previous = lap.samples.back();
      distance += std::hypot(sample.xMetres - previous.xMetres, sample.yMetres - previous.yMetres);
    }
    sample.distanceMetres = distance;
    lap.samples.push_back(sample);
  }
  lap.quality = CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(lap.samples.size()));
  // The origin must be the one used for the path samples, so that corners and lap share one frame.
  const auto model = modelAt(reference, originLatitude, originLongitude);
  return matchNamedCorners(model.corners(), lap, namedCorners, originLatitude, originLongitude);
}

}  // namespace quorvane::corners
