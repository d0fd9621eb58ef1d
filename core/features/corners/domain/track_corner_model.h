#pragma once

// The settled corners of a layout for one session, on the session's local plane
// (metres, x east, y north), and the boundaries that cut the lap into one
// segment per corner. A model is either learned from the session's laps or
// taken from the layout's stored corner reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::corners {

enum class CornerDirection { left, right };

// "left" or "right": the text the JSON form and the named corners use.
std::string_view cornerDirectionName(CornerDirection direction);

// A line across the track at one point; `bearing` is the travel direction in
// degrees [0, 360) clockwise from north.
struct CornerGate {
  double x = 0;
  double y = 0;
  double bearing = 0;

  // The running mean once `other` joins the `observations` gates this one
  // already averages; the bearing moves along the shorter arc.
  CornerGate blendedWith(const CornerGate& other, std::int64_t observations) const;

  bool operator==(const CornerGate&) const = default;
};

struct ModelCorner {
  std::string id;  // "c1", "c2", ...
  int index = 0;   // from 1 along the lap
  CornerDirection direction = CornerDirection::left;
  CornerGate entry;
  CornerGate apex;
  CornerGate exit;
  // Metres from the start/finish; a corner across the start/finish exits below its entry.
  double entryDistance = 0;
  double apexDistance = 0;
  double exitDistance = 0;
  // Corners with equal groups form one complex.
  std::optional<std::int64_t> complexGroup;
  std::int64_t observationCount = 0;
  bool wrapsStartFinish = false;
  double peakCurvature = 0;
  std::optional<double> apexSpeedKph;

  bool operator==(const ModelCorner&) const = default;
};

struct CornerSegmentBoundary {
  CornerGate gate;
  double distance = 0;
  bool isStartFinish = false;

  bool operator==(const CornerSegmentBoundary&) const = default;
};

using CornerSegmentBoundaryPtr = std::shared_ptr<const CornerSegmentBoundary>;

// Immutable once built. Boundaries are shared by pointer because analyses tell
// them apart by identity.
class TrackCornerModel {
 public:
  TrackCornerModel(std::vector<ModelCorner> corners, std::vector<CornerSegmentBoundaryPtr> boundaries,
                   std::int64_t lapsObserved, std::optional<std::int64_t> referenceVersion = std::nullopt);

  // In order along the lap.
  const std::vector<ModelCorner>& corners() const { return corners_; }
  // Ascending distance.
  const std::vector<CornerSegmentBoundaryPtr>& boundaries() const { return boundaries_; }
  // Every model is created locked.
  bool locked() const { return true; }
  std::int64_t lapsObserved() const { return lapsObserved_; }
  // Present only for a model taken from a stored corner reference.
  const std::optional<std::int64_t>& referenceVersion() const { return referenceVersion_; }

  // Every distance multiplied by `factor`; gates and everything else unchanged.
  TrackCornerModel withDistancesScaled(double factor) const;

 private:
  std::vector<ModelCorner> corners_;
  std::vector<CornerSegmentBoundaryPtr> boundaries_;
  std::int64_t lapsObserved_ = 0;
  std::optional<std::int64_t> referenceVersion_;
};

}  // namespace quorvane::corners
