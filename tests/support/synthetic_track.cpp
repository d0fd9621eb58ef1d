/*
 * Builds a closed track from straights and arcs, then drives a car round it and samples the drive
 * as GPS rows. The generator limits speed at closely spaced knots by cornering, pace, acceleration
 * and braking, and integrates those speeds into knot times. The session's queries interpolate in
 * the same knots with the same speed law, so lap times and line crossings are exact for the motion
 * that the rows sample. Session distance runs on from the start of the drive, whereas track
 * distance wraps every lap.
 */
#include "tests/support/synthetic_track.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "tests/support/seeded_noise.h"

namespace quorvane::testing {

namespace {

constexpr double kMetresPerDegree = 111320.0;
constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kKnotMetres = 1.0;
// Keeps every knot speed above zero, since the travel times divide by speed and take logarithms of
// speed ratios.
constexpr double kMinimumSpeedMps = 0.3;
constexpr std::int64_t kWeekMs = 604'800'000;

// Position and heading after `u` metres of a piece that starts at (x, y) with `heading`.
void advance(const SyntheticTrack::Piece& piece, double x, double y, double heading, double u, double& outX,
             double& outY, double& outHeading) {
  // Headings run clockwise from north with x east and y north, so sine goes with x and cosine with
  // y. The start pose is passed by value, which lets callers give the same variables as outputs.
  const double h = heading * kRad;
  if (piece.turnDegrees == 0) {
    outX = x + u * std::sin(h);
    outY = y + u * std::cos(h);
    outHeading = heading;
    return;
  }
  const double sign = piece.turnDegrees > 0 ? 1.0 : -1.0;
  // The centre lies one radius to the right for a right turn, to the left for a left one. From (0,
  // 700) heading north, a 90° right turn of radius 60 has its centre at (60, 700) and ends at (60,
  // 760) heading east.
  const double radius = piece.lengthMetres / (std::abs(piece.turnDegrees) * kRad);
  const double cx = x + sign * radius * std::cos(h);
  const double cy = y - sign * radius * std::sin(h);
  const double h2 = h + sign * u / radius;
  outX = cx - sign * radius * std::cos(h2);
  outY = cy + sign * radius * std::sin(h2);
  outHeading = heading + sign * u / radius / kRad;
}

double arcLength(double radius, double degrees) { return radius * std::abs(degrees) * kRad; }

}  // namespace

SyntheticTrack SyntheticTrack::circuit() {
  std::vector<Piece> pieces = {
      {700, 0},                    // main straight, heading north
      {arcLength(60, 90), 90},     // turn 1
      {350, 0},                    // back straight, heading east
      {arcLength(35, 90), 90},     // hairpin
      {250, 0},                    //
      {arcLength(70, 45), -45},    // S, left
      {200, 0},                    //
      {arcLength(70, 45), 45},     // S, right
      {300, 0},                    //
      {arcLength(100, 90), 90},    // sweeper
      {0, 0},                      // westward straight, closed below
      {arcLength(50, 90), 90},     // last corner
      {0, 0},                      // northward straight back to the origin
  };
  // Close the loop with the two open straights: the first runs west, the second north.
  double x = 0, y = 0, heading = 0;
  // The two open straights still have length 0 here, so x and y end as the gap they must close.
  // Lengthening a straight shifts what follows without turning it, which is why each gap can be
  // read off directly.
  for (const Piece& piece : pieces) advance(piece, x, y, heading, piece.lengthMetres, x, y, heading);
  pieces[10].lengthMetres = x;
  pieces[12].lengthMetres = -y;
  return SyntheticTrack(std::move(pieces));
}

// Stores each piece with its start distance and pose, so pointAt can evaluate one piece without
// walking the track. Empty pieces are left out, so positions in placed_ can differ from those in
// the given list.
SyntheticTrack::SyntheticTrack(std::vector<Piece> pieces, double originLatitude, double originLongitude)
    : originLatitude_(originLatitude), originLongitude_(originLongitude) {
  double x = 0, y = 0, heading = 0;
  for (const Piece& piece : pieces) {
    if (piece.lengthMetres < 0) throw std::invalid_argument("A track piece cannot be negative.");
    if (piece.lengthMetres == 0) continue;
    placed_.push_back({piece, length_, x, y, heading});
    advance(piece, x, y, heading, piece.lengthMetres, x, y, heading);
    length_ += piece.lengthMetres;
  }
  // The tolerance of a millionth of a metre absorbs rounding in the summed arcs.
  if (std::hypot(x, y) > 1e-6) throw std::invalid_argument("The track pieces do not close the loop.");
}

// A flat projection around the origin: the longitude scale uses the origin's latitude for every
// point, so straight pieces stay straight in degrees too.
void SyntheticTrack::toLatLon(double x, double y, double& latitude, double& longitude) const {
  latitude = originLatitude_ + y / kMetresPerDegree;
  longitude = originLongitude_ + x / (kMetresPerDegree * std::cos(originLatitude_ * kRad));
}

SyntheticTrackPoint SyntheticTrack::pointAt(double distanceMetres) const {
  // Any distance is accepted: later laps wrap round, and a negative distance counts back from the
  // end of the loop.
  double d = std::fmod(distanceMetres, length_);
  if (d < 0) d += length_;
  // Finds the first piece starting beyond d; the one before it contains d. A distance exactly on a
  // joint belongs to the piece that starts there.
  auto it = std::upper_bound(placed_.begin(), placed_.end(), d,
                             [](double value, const Placed& p) { return value < p.startDistance; });
  const Placed& p = *std::prev(it);
  SyntheticTrackPoint point;
  advance(p.piece, p.x, p.y, p.headingDegrees, d - p.startDistance, point.x, point.y, point.headingDegrees);
  point.headingDegrees = std::fmod(point.headingDegrees + 360.0, 360.0);
  // Set on arcs only. The session generator applies its cornering limit where the radius is above
  // zero.
  if (p.piece.turnDegrees != 0) point.radiusMetres = p.piece.lengthMetres / (std::abs(p.piece.turnDegrees) * kRad);
  toLatLon(point.x, point.y, point.latitude, point.longitude);
  return point;
}

SyntheticTrackPoint SyntheticTrack::pointBeside(double distanceMetres, double lateralMetres) const {
  SyntheticTrackPoint point = pointAt(distanceMetres);
  const double h = point.headingDegrees * kRad;
  // Positive is to the right of travel: heading north, 3 m moves the point 3 m east. The heading
  // stays that of the track.
  point.x += lateralMetres * std::cos(h);
  point.y -= lateralMetres * std::sin(h);
  toLatLon(point.x, point.y, point.latitude, point.longitude);
  return point;
}

TrackStartFinishLine SyntheticTrack::startFinishLine(double widthMetres) const {
  const SyntheticTrackPoint p = pointAt(kStartFinishDistance);
  return {p.latitude, p.longitude, p.headingDegrees, widthMetres};
}

TrackSectorSplitLine SyntheticTrack::lineAt(double distanceMetres, double widthMetres) const {
  const SyntheticTrackPoint p = pointAt(distanceMetres);
  return {p.latitude, p.longitude, p.headingDegrees, widthMetres, std::nullopt};
}

// Relies on the circuit's piece order, so adding or removing a piece before these straights moves
// the lines. The first lies at 700 + 94.2 + 175, about 969 m.
std::vector<double> SyntheticTrack::sectorLineDistances() const {
  // The middle of the back straight and of the straight before the sweeper.
  return {placed_[2].startDistance + placed_[2].piece.lengthMetres / 2,
          placed_[8].startDistance + placed_[8].piece.lengthMetres / 2};
}

std::vector<TrackSectorSplitLine> SyntheticTrack::sectorLines(double widthMetres) const {
  std::vector<TrackSectorSplitLine> lines;
  for (double d : sectorLineDistances()) lines.push_back(lineAt(d, widthMetres));
  return lines;
}

// The time of the last row kept, which is earlier than the end of the drive when a dropout removes
// the final rows.
std::int64_t SyntheticSession::durationMs() const { return lastRowMs_; }

// Distances outside the drive give the time of its first or last knot.
double SyntheticSession::timeAtSessionDistanceMs(double s) const {
  if (s <= 0) return knotTimeMs_.front();
  if (s >= knotDistance_.back()) return knotTimeMs_[knotTimeMs_.size() - 1];
  const auto i = static_cast<std::size_t>(
      std::upper_bound(knotDistance_.begin(), knotDistance_.end(), s) - knotDistance_.begin() - 1);
  const double h = knotDistance_[i + 1] - knotDistance_[i];
  const double v0 = knotSpeed_[i];
  const double k = (knotSpeed_[i + 1] - v0) / h;
  const double ds = s - knotDistance_[i];
  // Speed is linear in distance between knots, so time is a logarithm: from 10 to 12 m/s over 1 m,
  // k is 2 and the time ln(1.2) / 2, about 0.091 s. With almost equal speeds k nears zero and
  // plain division takes over.
  const double seconds = std::abs(k) < 1e-12 ? ds / v0 : std::log((v0 + k * ds) / v0) / k;
  return knotTimeMs_[i] + seconds * 1000.0;
}

double SyntheticSession::sessionDistanceAtMs(double t) const {
  if (t <= knotTimeMs_.front()) return 0;
  if (t >= knotTimeMs_.back()) return knotDistance_.back();
  const auto i = static_cast<std::size_t>(
      std::upper_bound(knotTimeMs_.begin(), knotTimeMs_.end(), t) - knotTimeMs_.begin() - 1);
  const double h = knotDistance_[i + 1] - knotDistance_[i];
  const double v0 = knotSpeed_[i];
  const double k = (knotSpeed_[i + 1] - v0) / h;
  const double tau = (t - knotTimeMs_[i]) / 1000.0;
  // The inverse of timeAtSessionDistanceMs: 0.0912 s from 10 m/s with k = 2 gives back 1 m. expm1
  // keeps precision for small exponents, and the minimum below stops rounding from passing the
  // next knot.
  const double ds = std::abs(k) < 1e-12 ? v0 * tau : v0 * std::expm1(k * tau) / k;
  return knotDistance_[i] + std::min(ds, h);
}

double SyntheticSession::speedAtMs(double t) const {
  // Outside the knot times the car stands still, before the start as after the stop.
  if (t < knotTimeMs_.front() || t > knotTimeMs_.back()) return 0;
  const double s = sessionDistanceAtMs(t);
  // At the very end the search would land on the last knot, which has no successor, so the index
  // stops one earlier.
  const auto i = static_cast<std::size_t>(std::min<std::ptrdiff_t>(
      std::upper_bound(knotDistance_.begin(), knotDistance_.end(), s) - knotDistance_.begin() - 1,
      static_cast<std::ptrdiff_t>(knotDistance_.size()) - 2));
  const double h = knotDistance_[i + 1] - knotDistance_[i];
  return knotSpeed_[i] + (knotSpeed_[i + 1] - knotSpeed_[i]) * (s - knotDistance_[i]) / h;
}

std::vector<double> SyntheticSession::gateCrossingsMs(double lineTrackDistance) const {
  // The first pass lies in (0, lap length]: with a 2,000 m lap, a start at 400 m and a line at 100
  // m, −300 becomes 1,700. A line exactly at the start is first crossed a full lap later.
  double first = std::fmod(lineTrackDistance - startDistance_, trackLength_);
  if (first <= 0) first += trackLength_;
  std::vector<double> times;
  for (double s = first; s <= knotDistance_.back(); s += trackLength_) {
    // A pass made in the pit lane is beside the line and does not count.
    const bool besideTrack = pitLaneOffset_ != 0 && s < pitExit_;
    if (!besideTrack) times.push_back(timeAtSessionDistanceMs(s));
  }
  return times;
}

std::vector<double> SyntheticSession::startFinishCrossingsMs() const {
  return gateCrossingsMs(startFinishDistance_);
}

// Lap 0 starts at the first pass of the start/finish distance, even if gateCrossingsMs leaves that
// pass out because of the pit lane. Beyond the end of the drive the time stays at the last knot's.
double SyntheticSession::lapElapsedAtDistanceMs(int lap, double lapDistance) const {
  const double start = firstCrossing_ + lap * trackLength_;
  return timeAtSessionDistanceMs(start + lapDistance) - timeAtSessionDistanceMs(start);
}

double SyntheticSession::lapDurationMs(int lap) const { return lapElapsedAtDistanceMs(lap, trackLength_); }

SyntheticSession generateSyntheticSession(const SyntheticTrack& track, const SyntheticSessionOptions& o) {
  SyntheticSession session;
  const double length = track.lengthMetres();
  session.trackLength_ = length;
  session.startDistance_ = o.startDistanceMetres;
  session.startFinishDistance_ = SyntheticTrack::kStartFinishDistance;
  session.pitLaneOffset_ = o.pitLaneOffsetMetres;
  session.pitExit_ = o.pitExitMetres;
  double first = std::fmod(SyntheticTrack::kStartFinishDistance - o.startDistanceMetres, length);
  if (first <= 0) first += length;
  session.firstCrossing_ = first;
  const double total = first + static_cast<double>(o.laps.size()) * length + o.inLapMetres;

  // Pace at a session distance: the out lap's, a planned lap's (with its zones) or the in lap's.
  auto paceAt = [&](double s) {
    if (s < first) return o.outLapPace;
    const auto lap = static_cast<std::size_t>((s - first) / length);
    if (lap >= o.laps.size()) return o.inLapPace;
    const SyntheticLapPlan& plan = o.laps[lap];
    const double d = s - first - static_cast<double>(lap) * length;
    for (const SyntheticPaceZone& zone : plan.zones) {
      // Zones include their start and exclude their end; where they overlap, the first in the list
      // wins.
      if (d >= zone.fromMetres && d < zone.toMetres) return zone.pace;
    }
    return plan.pace;
  };

  // Knots about 1 m apart that repeat exactly every lap, so equal plans drive equal laps.
  const double knotMetres = length / std::round(length / kKnotMetres);
  // The small subtraction keeps rounding from adding a knot at the same distance as the last one,
  // which would leave a segment of zero length to divide by.
  const auto knots = static_cast<std::size_t>(std::ceil(total / knotMetres - 1e-9)) + 1;
  std::vector<double>& s = session.knotDistance_;
  std::vector<double>& v = session.knotSpeed_;
  s.resize(knots);
  v.resize(knots);
  std::vector<double> caps(knots);
  for (std::size_t i = 0; i < knots; ++i) {
    s[i] = std::min(static_cast<double>(i) * knotMetres, total);
    const double radius = track.pointAt(o.startDistanceMetres + s[i]).radiusMetres;
    double cap = o.topSpeedMps;
    // The speed at which v² / radius reaches the lateral limit: 10 m/s² on a 35 m radius allows
    // about 18.7 m/s. Pace then scales this cap, but not the acceleration and braking limits.
    if (radius > 0) cap = std::min(cap, std::sqrt(o.lateralAccelerationMps2 * radius));
    caps[i] = cap * paceAt(s[i]);
  }
  // Forward pass limited by acceleration, backward pass by braking to the final stop.
  auto shape = [&](double startSpeed) {
    // Starts again from the caps, so a second call owes nothing to the first. Both passes use v² =
    // v₀² + 2 × a × distance and only lower speeds. The backward pass lowers a knot only to a
    // speed at or above the next one's, so the acceleration limit still holds.
    v = caps;
    v[0] = std::min(v[0], startSpeed);
    for (std::size_t i = 1; i < knots; ++i) {
      v[i] = std::min(v[i], std::sqrt(v[i - 1] * v[i - 1] + 2 * o.accelerationMps2 * (s[i] - s[i - 1])));
    }
    v[knots - 1] = 0;
    for (std::size_t i = knots - 1; i-- > 0;) {
      v[i] = std::min(v[i], std::sqrt(v[i + 1] * v[i + 1] + 2 * o.brakingMps2 * (s[i + 1] - s[i])));
    }
  };
  if (o.standingStartSeconds > 0) {
    shape(0);
  } else {
    // A rolling start at the speed the car has at the same place one lap later,
    // so the first laps are driven like the others.
    shape(o.topSpeedMps);
    // The knot spacing divides the lap evenly, so this many knots later is the same place on the
    // track. A drive shorter than that keeps the first profile.
    const auto lapLater = static_cast<std::size_t>(std::llround(length / knotMetres));
    if (lapLater < knots) shape(v[lapLater]);
  }
  // Must follow the shaping and precede the timing, because a standing start and the final stop
  // leave knots at zero.
  for (double& speed : v) speed = std::max(speed, kMinimumSpeedMps);

  std::vector<double>& t = session.knotTimeMs_;
  t.resize(knots);
  t[0] = o.standingStartSeconds * 1000.0;
  for (std::size_t i = 1; i < knots; ++i) {
    const double h = s[i] - s[i - 1];
    const double k = (v[i] - v[i - 1]) / h;
    // The same law as timeAtSessionDistanceMs, here over a whole segment; both have to change
    // together or the queries no longer match the knot times.
    const double seconds = std::abs(k) < 1e-12 ? h / v[i - 1] : std::log(v[i] / v[i - 1]) / k;
    t[i] = t[i - 1] + seconds * 1000.0;
  }

  const double endMs = t.back() + o.standingEndSeconds * 1000.0;
  SeededNoise noise(o.seed);
  samples::GpsSampleTableBuilder builder;
  const double stepMs = 1000.0 / o.rateHz;
  for (std::int64_t k = 0;; ++k) {
    // Rounded from the index, so 30 Hz gives 0, 33, 67, 100 ms without drift.
    const auto elapsedMs = static_cast<std::int64_t>(std::llround(static_cast<double>(k) * stepMs));
    if (static_cast<double>(elapsedMs) > endMs) break;
    bool dropPosition = false;
    bool dropRow = false;
    for (const SyntheticDropout& dropout : o.dropouts) {
      if (elapsedMs >= dropout.fromMs && elapsedMs < dropout.toMs) {
        (dropout.keepRowsWithoutPosition ? dropPosition : dropRow) = true;
      }
    }
    // When dropouts overlap, one that removes the row wins over one that removes only the
    // position. A removed row draws no noise, so the noise of later rows shifts; a row without a
    // position still draws.
    if (dropRow) continue;

    const double sd = session.sessionDistanceAtMs(static_cast<double>(elapsedMs));
    double lateral = 0;
    if (o.pitLaneOffsetMetres != 0 && sd < o.pitExitMetres) {
      // Beside the track, merging over the last 50 m before the exit.
      lateral = -o.pitLaneOffsetMetres * std::min(1.0, (o.pitExitMetres - sd) / 50.0);
    }
    SyntheticTrackPoint p = track.pointBeside(o.startDistanceMetres + sd, lateral);
    if (o.positionNoiseMetres > 0) {
      // East and north are drawn in separate statements, which fixes their order and keeps a seed
      // repeatable.
      const double nx = noise.gaussian() * o.positionNoiseMetres;
      const double ny = noise.gaussian() * o.positionNoiseMetres;
      track.toLatLon(p.x + nx, p.y + ny, p.latitude, p.longitude);
    }

    samples::GpsSampleFields row;
    row.elapsedMs = elapsedMs;
    row.timestamp = DateTime::fromEpochMicroseconds((1'710'331'200'000 + elapsedMs) * 1000, true);
    if (!dropPosition) {
      row.latitude = p.latitude;
      row.longitude = p.longitude;
      row.horizontalAccuracyMetres = o.horizontalAccuracyMetres;
    }
    if (o.reportSpeed) {
      const bool moving = elapsedMs >= t.front() && elapsedMs <= t.back();
      // Standing rows report exactly 0, while the slowest moving ones report 0.3 m/s, or 1.08
      // km/h.
      row.speedKph = moving ? session.speedAtMs(static_cast<double>(elapsedMs)) * 3.6 : 0.0;
    }
    if (o.flagFreshFixes) row.isFreshPositionFix = true;
    // Wraps at the end of the week: a start at 604,799,900 ms gives 100 after 200 ms.
    if (o.weekTimeAtStartMs) row.gpsWeekTimeMs = (*o.weekTimeAtStartMs + elapsedMs) % kWeekMs;
    builder.add(row);
    session.lastRowMs_ = elapsedMs;
  }
  session.table = builder.build();
  return session;
}

}  // namespace quorvane::testing
