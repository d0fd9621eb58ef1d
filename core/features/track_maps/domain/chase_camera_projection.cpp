/*
 * Projects between latitude/longitude, ground pixels and the view for one camera pose, and picks
 * the map tiles for the visible ground. The constructor fixes the scale and trigonometry that the
 * other methods share. Ground points are turned by the bearing into u, across the view, and t,
 * which grows towards the camera. Tile selection takes the visible ground as its window, then
 * descends from coarse tiles, clipping each to the window and splitting it until it is fine enough
 * for its distance.
 */
#include "core/features/track_maps/domain/chase_camera_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "core/features/track_maps/domain/web_mercator.h"

namespace quorvane::track_maps {
namespace {

// Both limits guard divisions: kMinDepth the one by depth, kHorizonEpsilon the one that maps a
// view row back to the ground.
constexpr double kMinDepth = 1e-6;
constexpr double kHorizonEpsilon = 1e-9;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// Interpolates by the signed distances to the edge: sides 3 and -1 give f = 0.75. The callers pass
// points on different sides, so the divisor is not zero.
ChaseGroundPoint intersect(ChaseGroundPoint p, ChaseGroundPoint c, double sideP, double sideC) {
  const double f = sideP / (sideP - sideC);
  return {p.x + (c.x - p.x) * f, p.y + (c.y - p.y) * f};
}

// The corners run round the square, because clipping treats neighbours in the list as edges.
std::vector<ChaseGroundPoint> squareOf(const ChaseTileRect& r) {
  return {{r.left, r.top}, {r.left + r.size, r.top}, {r.left + r.size, r.top + r.size}, {r.left, r.top + r.size}};
}

}  // namespace

std::string ChaseTileKey::toString() const {
  return std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

// Members initialise in declaration order, so sinPitch_ and distance_ must stay declared before
// k_. A view 800 high gives a distance of 1200 and a k_ of about 0.00072.
ChaseCameraProjection::ChaseCameraProjection(double bearingDegrees, double centreLatitude, double centreLongitude,
                                             double viewHeight, double viewWidth, double zoom)
    : zoom_(zoom),
      width_(viewWidth),
      height_(viewHeight),
      worldSize_(kChaseTileSize * std::exp2(zoom)),
      cosBearing_(std::cos(radians(bearingDegrees))),
      sinBearing_(std::sin(radians(bearingDegrees))),
      cosPitch_(std::cos(std::numbers::pi / 3)),
      sinPitch_(std::sin(std::numbers::pi / 3)),
      distance_(kChaseCameraDistanceInViewHeights * viewHeight),
      k_(sinPitch_ / distance_) {
  const auto centre = webMercatorPoint(centreLatitude, centreLongitude, worldSize_);
  centreX_ = centre.x;
  centreY_ = centre.y;
}

ChaseGroundPoint ChaseCameraProjection::groundPoint(double latitude, double longitude) const {
  const auto world = webMercatorPoint(latitude, longitude, worldSize_);
  double x = world.x - centreX_;
  // Takes the shorter way round the world: in a world 1024 wide, a centre at 1000 and a point at
  // 10 give -990, which becomes 34.
  if (x > worldSize_ / 2) {
    x -= worldSize_;
  } else if (x < -worldSize_ / 2) {
    x += worldSize_;
  }
  return {x, world.y - centreY_};
}

double ChaseCameraProjection::depthAt(ChaseGroundPoint p) const {
  const double t = -p.x * sinBearing_ + p.y * cosBearing_;
  // Depth falls linearly as t grows towards the camera and reaches 0 at t = 1 / k_.
  return 1 - k_ * t;
}

std::optional<ChaseViewPoint> ChaseCameraProjection::groundToScreen(ChaseGroundPoint p) const {
  const double u = p.x * cosBearing_ + p.y * sinBearing_;
  const double t = -p.x * sinBearing_ + p.y * cosBearing_;
  const double w = 1 - k_ * t;
  // The negated comparison also rejects a NaN depth.
  if (!(w > kMinDepth)) return std::nullopt;
  return ChaseViewPoint{width_ / 2 + u / w, height_ / 2 + t * cosPitch_ / w, w};
}

// The same mapping as groundToScreen, but without its depth check. The fourth row yields w, and
// the centre offsets are multiplied by w in advance because the division comes last: halfH * w + t
// * cosPitch_ equals halfH + a * t.
std::array<double, 16> ChaseCameraProjection::groundToScreenMatrix() const {
  const double cb = cosBearing_, sb = sinBearing_, halfW = width_ / 2, halfH = height_ / 2;
  const double a = cosPitch_ - halfH * k_;
  const double r1c1 = cb + halfW * k_ * sb, r1c2 = sb - halfW * k_ * cb;
  const double r2c1 = -a * sb, r2c2 = a * cb;
  const double r4c1 = k_ * sb, r4c2 = -k_ * cb;
  return {r1c1, r2c1, 0, r4c1, r1c2, r2c2, 0, r4c2, 0, 0, 1, 0, halfW, halfH, 0, 1};
}

std::optional<ChaseGroundPoint> ChaseCameraProjection::groundPointAtScreen(double viewX, double viewY) const {
  const double d = viewY - height_ / 2;
  // Solving d = t * cosPitch_ / (1 - k_ * t) for t gives d / q. q reaches 0 at the horizon, about
  // 693 pixels above the centre for a view 800 high.
  const double q = cosPitch_ + d * k_;
  if (!(q > kHorizonEpsilon)) return std::nullopt;
  const double t = d / q;
  const double w = 1 - k_ * t;
  if (!(w > kMinDepth)) return std::nullopt;
  const double u = (viewX - width_ / 2) * w;
  return ChaseGroundPoint{u * cosBearing_ - t * sinBearing_, u * sinBearing_ + t * cosBearing_};
}

const std::optional<std::vector<ChaseGroundPoint>>& ChaseCameraProjection::visibleGround() const {
  if (frontWindowComputed_) return frontWindow_;
  // Set before the work, so that a result of none is remembered as well.
  frontWindowComputed_ = true;
  const std::array<std::pair<double, double>, 4> corners{
      {{-2, -2}, {width_ + 2, -2}, {width_ + 2, height_ + 2}, {-2, height_ + 2}}};
  std::vector<ChaseGroundPoint> polygon;
  for (const auto& [x, y] : corners) {
    auto ground = groundPointAtScreen(x, y);
    // A single corner without ground leaves the whole window none, and coveringTiles then returns
    // no tiles.
    if (!ground) return frontWindow_;
    polygon.push_back(*ground);
  }
  frontWindow_ = std::move(polygon);
  return frontWindow_;
}

ChaseTileRect ChaseCameraProjection::tileRect(const ChaseTileKey& key) const {
  const double n = std::exp2(key.zoom);
  const double size = worldSize_ / n;
  double left = static_cast<double>(key.x) * size - centreX_;
  // A tile moves by one world width only when it lies wholly beyond half a world, hence the left
  // edge is tested here and the right edge below.
  if (left > worldSize_ / 2) {
    left -= worldSize_;
  } else if (left + size < -worldSize_ / 2) {
    left += worldSize_;
  }
  return {left, static_cast<double>(key.y) * size - centreY_, size};
}

int ChaseCameraProjection::desiredZoomFor(const std::vector<ChaseGroundPoint>& polygon, int targetZoom) const {
  double nearest = std::numeric_limits<double>::infinity();
  for (const auto& p : polygon) {
    const double u = p.x * cosBearing_ + p.y * sinBearing_;
    const double t = -p.x * sinBearing_ + p.y * cosBearing_;
    // The camera stands sinPitch_ * distance_ behind the centre and cosPitch_ * distance_ above
    // it, so the centre itself is exactly distance_ away.
    const double back = t - sinPitch_ * distance_;
    const double up = cosPitch_ * distance_;
    nearest = std::min(nearest, std::sqrt(u * u + back * back + up * up));
  }
  const double ratio = nearest / distance_;
  if (ratio <= 1) return targetZoom;
  // Each doubling of the distance to the nearest corner drops one zoom level: a ratio of 1.9 keeps
  // the target, 4 drops two.
  return targetZoom - static_cast<int>(std::floor(std::log2(ratio)));
}

void ChaseCameraProjection::visitTile(const ChaseTileKey& key, int target, const std::vector<ChaseGroundPoint>& window,
                                      std::vector<ChaseTileKey>& out) const {
  // The visible part, not the whole tile, decides the zoom, so a tile reaching far outside the
  // window is not split for its hidden near end.
  const auto clipped = clipConvexPolygon(squareOf(tileRect(key)), window);
  if (clipped.empty()) return;
  if (key.zoom >= target || key.zoom >= desiredZoomFor(clipped, target)) {
    out.push_back(key);
    return;
  }
  const int z = key.zoom + 1;
  // A tile is either kept or replaced by its four children, so kept tiles do not overlap within
  // one descent. Tile 1/1/0 splits into 2/2/0, 2/3/0, 2/2/1 and 2/3/1.
  visitTile({z, 2 * key.x, 2 * key.y}, target, window, out);
  visitTile({z, 2 * key.x + 1, 2 * key.y}, target, window, out);
  visitTile({z, 2 * key.x, 2 * key.y + 1}, target, window, out);
  visitTile({z, 2 * key.x + 1, 2 * key.y + 1}, target, window, out);
}

std::vector<ChaseTileKey> ChaseCameraProjection::coveringTiles(int requestedZoom) const {
  const auto& window = visibleGround();
  if (!window) return {};
  // Caps the request at one level above the camera's zoom: 15.4 allows at most 16. The descent
  // then starts at 13, so one starting tile yields at most 64 tiles.
  const int target = std::max(0, std::min(requestedZoom, static_cast<int>(std::lround(zoom_ + 1))));
  const int startZoom = std::max(target - 3, 0);
  const auto n = static_cast<std::int64_t>(1) << startZoom;
  const double span = worldSize_ / static_cast<double>(n);
  double minX = centreX_, maxX = centreX_, minY = centreY_, maxY = centreY_;
  for (const auto& p : *window) {
    // Window points are relative to the centre; adding it back gives world pixels, in which the
    // tile grid is counted.
    minX = std::min(minX, p.x + centreX_);
    maxX = std::max(maxX, p.x + centreX_);
    minY = std::min(minY, p.y + centreY_);
    maxY = std::max(maxY, p.y + centreY_);
  }
  // Rows stop at the world's top and bottom, while columns may run past its sides and are wrapped
  // below.
  const auto firstRow = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(minY / span)), 0);
  const auto lastRow = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::floor(maxY / span)));
  const auto firstColumn = static_cast<std::int64_t>(std::floor(minX / span));
  const auto lastColumn = static_cast<std::int64_t>(std::floor(maxX / span));
  std::vector<ChaseTileKey> out;
  for (auto row = firstRow; row <= lastRow; ++row) {
    for (auto column = firstColumn; column <= lastColumn; ++column) {
      // The remainder keeps its sign in C++, so n is added: column -1 with n = 8 becomes 7.
      visitTile({startZoom, ((column % n) + n) % n, row}, target, *window, out);
    }
  }
  // A stable sort keeps the order of the descent among tiles of equal zoom.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.zoom < b.zoom; });
  return out;
}

std::vector<ChaseGroundPoint> clipConvexPolygon(const std::vector<ChaseGroundPoint>& subject,
                                                const std::vector<ChaseGroundPoint>& clip) {
  if (subject.size() < 3 || clip.size() < 3) return {};
  double area = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    const auto& a = clip[i];
    const auto& b = clip[(i + 1) % clip.size()];
    area += a.x * b.y - b.x * a.y;
  }
  // The sum is twice the signed area; its sign makes side() non-negative inside for either
  // orientation of the clip polygon.
  const double sign = area >= 0 ? 1 : -1;
  std::vector<ChaseGroundPoint> working = subject;
  std::vector<ChaseGroundPoint> next;
  // Each pass cuts the polygon left by the previous one along one clip edge.
  for (std::size_t i = 0; i < clip.size() && !working.empty(); ++i) {
    const auto a = clip[i];
    const auto b = clip[(i + 1) % clip.size()];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const auto side = [&](ChaseGroundPoint c) { return (ex * (c.y - a.y) - ey * (c.x - a.x)) * sign; };
    next.clear();
    for (std::size_t j = 0; j < working.size(); ++j) {
      const auto c = working[j];
      // Adding the size before subtracting 1 keeps the unsigned index from wrapping at j = 0,
      // where the predecessor is the last corner.
      const auto p = working[(j + working.size() - 1) % working.size()];
      const double sc = side(c), sp = side(p);
      const bool cIn = sc >= 0, pIn = sp >= 0;
      if (cIn) {
        // On entering, the crossing goes in before the corner, so the outline stays in sequence
        // for the next pass.
        if (!pIn) next.push_back(intersect(p, c, sp, sc));
        next.push_back(c);
      } else if (pIn) {
        next.push_back(intersect(p, c, sp, sc));
      }
    }
    working.swap(next);
  }
  if (working.size() < 3) return {};
  return working;
}

}  // namespace quorvane::track_maps
