/*
 * Averages corner gates over laps and makes rescaled copies of a finished model. Bearings are
 * brought back into [0, 360) at each step, so averages across north stay correct.
 */
#include "core/features/corners/domain/track_corner_model.h"

#include <cmath>
#include <utility>

namespace quorvane::corners {

namespace {

double bearingInCircle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // A tiny negative remainder lifted by 360 can round to 360 itself.
  return r >= 360.0 ? 0.0 : r;
}

}  // namespace

std::string_view cornerDirectionName(CornerDirection direction) {
  return direction == CornerDirection::left ? "left" : "right";
}

CornerGate CornerGate::blendedWith(const CornerGate& other, std::int64_t observations) const {
  // With 3 gates already averaged, the new one weighs 1/4. From bearing 350 to 10 the raw
  // difference of -340 becomes 20, so the mean moves to 355 and not backwards through south.
  const double weight = 1.0 / (static_cast<double>(observations) + 1.0);
  double turn = bearingInCircle(other.bearing - bearing);
  if (turn > 180.0) turn -= 360.0;
  return {x + (other.x - x) * weight, y + (other.y - y) * weight, bearingInCircle(bearing + turn * weight)};
}

TrackCornerModel::TrackCornerModel(std::vector<ModelCorner> corners, std::vector<CornerSegmentBoundaryPtr> boundaries,
                                   std::int64_t lapsObserved, std::optional<std::int64_t> referenceVersion)
    : corners_(std::move(corners)),
      boundaries_(std::move(boundaries)),
      lapsObserved_(lapsObserved),
      referenceVersion_(referenceVersion) {}

TrackCornerModel TrackCornerModel::withDistancesScaled(double factor) const {
  std::vector<ModelCorner> corners = corners_;
  for (auto& corner : corners) {
    corner.entryDistance *= factor;
    corner.apexDistance *= factor;
    corner.exitDistance *= factor;
  }
  std::vector<CornerSegmentBoundaryPtr> boundaries;
  boundaries.reserve(boundaries_.size());
  for (const auto& boundary : boundaries_) {
    // Boundaries are const and may be shared with other models, so each is copied before scaling.
    // The copies have new identities: a pointer taken from the source model matches none in the
    // result.
    auto scaled = std::make_shared<CornerSegmentBoundary>(*boundary);
    scaled->distance *= factor;
    boundaries.push_back(std::move(scaled));
  }
  return TrackCornerModel(std::move(corners), std::move(boundaries), lapsObserved_, referenceVersion_);
}

}  // namespace quorvane::corners
