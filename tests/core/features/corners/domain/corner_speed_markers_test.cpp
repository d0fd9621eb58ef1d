/*
 * Checks the markers that show a lap's slowest point in each bend, with their braking point, power
 * point and gear, and then the names given to the markers and to the stretches between them. The
 * detection tests drive one shared synthetic session and hand its OBD readings over as functions
 * of time. The naming tests mostly build markers by hand, so that side, speed and time can be
 * chosen freely. Markers are tied to named corners by position and side, and to laps by their
 * elapsed time.
 */
#include "core/features/corners/domain/corner_speed_markers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using testing::SyntheticTrack;

const CornerDetector kCar = CoachingTuningProfile::car().detector;

// Lookups over the generated OBD rows: the last row at or before a time.
struct ObdLookups {
  // Ascending, as the binary search in rowAt needs. The other vectors run parallel to it, one
  // entry per row.
  std::vector<std::int64_t> times;
  std::vector<std::optional<double>> brake;
  std::vector<std::optional<double>> pedal;
  std::vector<std::optional<std::int64_t>> gear;

  explicit ObdLookups(const samples::TelemetrySampleListPtr& rows) {
    const ObdRowColumns columns(rows.get());
    times = columns.elapsedMs();
    brake = columns.doubles(samples::ObdDoubleChannel::brakePositionPercent);
    pedal = columns.doubles(samples::ObdDoubleChannel::acceleratorPedalPositionPercent);
    gear = columns.ints(samples::ObdIntChannel::selectedGear);
  }
  std::optional<std::size_t> rowAt(std::int64_t t) const {
    // upper_bound finds the first row later than t, and the row before it is the wanted one: with
    // rows at 0, 100 and 200 ms, t = 150 gives row 1. A time before the first row has no reading.
    const auto at = std::upper_bound(times.begin(), times.end(), t);
    if (at == times.begin()) return std::nullopt;
    return static_cast<std::size_t>(at - times.begin()) - 1;
  }
  PercentAtTime brakeLookup() const {
    // The returned function holds a pointer to this object, as do the two below, so the lookups
    // must not be used after it is gone.
    return [this](std::int64_t t) { return rowAt(t) ? brake[*rowAt(t)] : std::nullopt; };
  }
  PercentAtTime throttleLookup() const {
    return [this](std::int64_t t) { return rowAt(t) ? pedal[*rowAt(t)] : std::nullopt; };
  }
  GearAtTime gearLookup() const {
    return [this](std::int64_t t) -> std::optional<int> {
      // A time before the first row and a row without a gear both give no value, so the
      // dereferences below are reached only when there is one.
      if (!rowAt(t) || !gear[*rowAt(t)]) return std::nullopt;
      return static_cast<int>(*gear[*rowAt(t)]);
    };
  }
};

struct Drive {
  // Members are initialised in the order they are declared, and each of these is built from the
  // one above, so the order must stay.
  SyntheticTrack track = SyntheticTrack::circuit();
  testing::SyntheticSession session = testing::generateSyntheticSession(track, {});
  ObdLookups obd{testing::syntheticObdRows(session)};

  // The rows of the second lap, from `trackDistance` round to the same point.
  samples::GpsSampleListPtr lapFrom(double trackDistance) const {
    const double L = track.lengthMetres();
    // Adding one track length skips the first lap, so the session also holds rows from before the
    // cut. Row times are whole milliseconds, hence the rounding.
    const auto from = std::llround(session.timeAtSessionDistanceMs(trackDistance + L));
    const auto to = std::llround(session.timeAtSessionDistanceMs(trackDistance + 2 * L));
    return samples::gpsRowsBetween(session.rows(), from, to);
  }
  // How far before `trackDistance` along the track a point lies (metres, by the nearest centre-line point).
  double metresBefore(double latitude, double longitude, double trackDistance) const {
    double best = 1e18;
    double bestBack = 0;
    // Tries the centre line every half metre from 50 m past the point to 400 m before it. The
    // result is therefore good to about half a metre, and negative when the position lies past
    // trackDistance.
    for (double back = -50; back <= 400; back += 0.5) {
      // The added track length keeps the distance positive when stepping back crosses the track's
      // zero.
      const auto p = track.pointAt(trackDistance - back + track.lengthMetres());
      const double d = gps::haversineMetres(latitude, longitude, p.latitude, p.longitude);
      if (d < best) {
        best = d;
        bestBack = back;
      }
    }
    return bestBack;
  }
};

const Drive& drive() {
  // Built on first use and then shared, as generating the session for each test would repeat the
  // same work. It is const, so no test can change it for another.
  static const Drive d;
  return d;
}

TEST(CornerSpeedMarkers, MarksEveryCornerOfALapWithBrakingAndPowerPoints) {
  const auto& d = drive();
  const auto rows = d.lapFrom(SyntheticTrack::kStartFinishDistance);
  const auto markers =
      detectCornerSpeedMarkers(*rows, d.obd.brakeLookup(), kCar, d.obd.gearLookup(), d.obd.throttleLookup());
  ASSERT_EQ(markers.size(), 6u);
  // 1 is a right-hander and -1 a left-hander, in the order the circuit's bends follow the
  // start/finish line.
  const std::vector<double> signs = {1, 1, -1, 1, 1, 1};
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const auto& m = markers[i];
    EXPECT_EQ(m.turnSign, signs[i]) << i;
    EXPECT_TRUE(m.gear) << i;
    EXPECT_TRUE(m.brakingLatitude && m.brakingLongitude) << i;
    EXPECT_TRUE(m.powerLatitude && m.powerLongitude) << i;
    if (i > 0) EXPECT_GT(m.elapsedMs, markers[i - 1].elapsedMs);
    // The apex is the slowest point of the bend.
    EXPECT_NEAR(m.speedKph, d.session.speedAtMs(static_cast<double>(m.elapsedMs)) * 3.6, 1e-6);
  }
}

TEST(CornerSpeedMarkers, BrakingAndPowerNeedTheirReadings) {
  const auto& d = drive();
  const auto rows = d.lapFrom(SyntheticTrack::kStartFinishDistance);
  // A brake that reads 0 differs from having no brake lookup: the first gives no braking point,
  // the second falls back to the speed peak.
  const PercentAtTime never = [](std::int64_t) { return std::optional<double>(0); };
  const PercentAtTime floored = [](std::int64_t) { return std::optional<double>(25); };
  // No 8 % reading: no braking point, and no fall back to the speed peak.
  for (const auto& m : detectCornerSpeedMarkers(*rows, never, kCar, nullptr, floored)) {
    EXPECT_FALSE(m.brakingLatitude);
    EXPECT_FALSE(m.powerLatitude);  // the throttle never drops below 20 %
    EXPECT_FALSE(m.gear);
  }
  // Braking that never stops before the 300 m limit: the speed peak within 150 m stands in.
  const PercentAtTime always = [](std::int64_t) { return std::optional<double>(50); };
  for (const auto& m : detectCornerSpeedMarkers(*rows, always, kCar, nullptr, nullptr)) {
    ASSERT_TRUE(m.brakingLatitude);
    // The straight-line distance cannot exceed the distance along the track, so the 150 m limit
    // holds here too, with half a metre to spare.
    EXPECT_LE(gps::haversineMetres(m.latitude, m.longitude, *m.brakingLatitude, *m.brakingLongitude), 150.5);
  }
  // Without a brake lookup the speed peak before the apex stands in.
  for (const auto& m : detectCornerSpeedMarkers(*rows, nullptr, kCar, nullptr, nullptr)) {
    EXPECT_TRUE(m.brakingLatitude);
    EXPECT_FALSE(m.powerLatitude);
  }
}

TEST(CornerSpeedMarkers, AClosedLapFindsTheFirstBrakingPointAtItsEnd) {
  const auto& d = drive();
  // The lap starts 30 m before turn 1's arc (700 m), after braking has begun.
  const double start = 670;
  const auto rows = d.lapFrom(start);
  const auto closed = detectCornerSpeedMarkers(*rows, d.obd.brakeLookup(), kCar, nullptr, nullptr);
  ASSERT_FALSE(closed.empty());
  ASSERT_TRUE(closed.front().brakingLatitude);
  // More than 20 m before the lap's first row can only come from its last rows, so the search went
  // back across the line.
  EXPECT_GT(d.metresBefore(*closed.front().brakingLatitude, *closed.front().brakingLongitude, start), 20);

  const auto open =
      detectCornerSpeedMarkers(*rows, d.obd.brakeLookup(), kCar.withClosedLoopWrapDisabled(), nullptr, nullptr);
  ASSERT_FALSE(open.empty());
  // Without the wrap the search cannot go behind the first row. It may then find no braking point,
  // or one that lies no more than a metre before the start.
  if (open.front().brakingLatitude) {
    EXPECT_LT(d.metresBefore(*open.front().brakingLatitude, *open.front().brakingLongitude, start), 1);
  }
}

TEST(CornerSpeedMarkers, TooFewRowsWithSpeedGiveNoMarkers) {
  samples::GpsSampleTableBuilder builder;
  for (int i = 0; i < 5; ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = i * 100;
    row.timestamp = DateTime::fromEpochMicroseconds((1'710'000'000'000 + row.elapsedMs) * 1000, true);
    row.latitude = 47.0 + i * 1e-5;
    row.longitude = 8.5;
    // Five rows have a position but only two a speed, so it is the rows with speed that count.
    if (i < 2) row.speedKph = 40;
    builder.add(row);
  }
  EXPECT_TRUE(detectCornerSpeedMarkers(*builder.build()->rows(), nullptr, kCar, nullptr, nullptr).empty());
}

CornerSpeedMarker markerAt(const SyntheticTrack& track, double trackDistance, double sign, double speed,
                           std::int64_t elapsedMs) {
  const auto p = track.pointAt(trackDistance);
  CornerSpeedMarker m;
  m.latitude = p.latitude;
  m.longitude = p.longitude;
  m.turnSign = sign;
  m.speedKph = speed;
  m.elapsedMs = elapsedMs;
  // A name already present lets the tests tell a marker whose name was cleared from one that was
  // left alone.
  m.name = "stale";
  return m;
}

TrackNamedCorner named(const SyntheticTrack& track, double trackDistance, std::string name,
                       std::optional<std::string> turn, std::string direction) {
  const auto p = track.pointAt(trackDistance);
  TrackNamedCorner c;
  c.name = std::move(name);
  c.turn = std::move(turn);
  c.direction = std::move(direction);
  c.latitude = p.latitude;
  c.longitude = p.longitude;
  return c;
}

TEST(CornerSpeedMarkers, LabelsByOfficialTurnsOnePerPass) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  auto reference = std::make_shared<TrackCornerReference>();
  reference->version = 1;
  reference->vehicleType = "car";
  reference->lapLengthMetres = track.lengthMetres();
  reference->lapsObserved = 3;
  reference->corners = {TrackCornerReferenceCorner{CornerDirection::right, 700, 747, 794}};
  // A path point every 5 m round the whole circuit lets markers and named corners be placed along
  // the lap. The single reference corner does not cover either named turn.
  for (double dd = 0; dd < track.lengthMetres(); dd += 5) {
    const auto p = track.pointAt(dd);
    reference->path.push_back({p.latitude, p.longitude});
  }
  // The left half of the S (arc from 1540 m) is turn 5 named "T5"; the sweeper turn 7 "Parabolica".
  const double leftS = 1567;
  const double sweeper = 2160;
  const std::vector<TrackNamedCorner> corners = {named(track, leftS, "T5", "5", "left"),
                                                 named(track, sweeper, "Parabolica", "7", "right")};
  // The laps meet at 100 s. A marker at exactly that time belongs to the second lap, which the
  // last marker below relies on.
  const std::vector<SessionLapSummary> laps = {{1, 0, 100'000, 100'000, SessionLapType::timed, false, {}},
                                               {2, 100'000, 200'000, 100'000, SessionLapType::timed, false, {}}};
  // In the first lap two markers claim turn 5, and the one at 85 km/h beats the one at 90. In the
  // second lap the marker at 90 km/h beats the one at 95, although it comes earlier in time.
  const std::vector<CornerSpeedMarker> markers = {
      markerAt(track, leftS - 5, -1, 90, 40'000), markerAt(track, leftS + 5, -1, 85, 41'000),
      markerAt(track, sweeper, 1, 120, 60'000),   markerAt(track, leftS, -1, 95, 140'000),
      markerAt(track, sweeper, -1, 120, 160'000),  // the wrong side for a right-hander
      markerAt(track, leftS, -1, 90, 100'000),     // on the lap boundary: with marker 3 in the next pass
  };
  const auto labelled = labelCornerSpeedMarkers(markers, laps, corners, reference);
  ASSERT_EQ(labelled.size(), markers.size());
  EXPECT_EQ(labelled[0].name, std::nullopt);  // the slower marker of the pass keeps turn 5
  EXPECT_EQ(labelled[1].name, "T5");           // not "T5 · T5"
  // The turn number is put in front of the name when the two differ; a name that only repeats the
  // number stands alone.
  EXPECT_EQ(labelled[2].name, "T7 · Parabolica");
  EXPECT_EQ(labelled[3].name, std::nullopt);  // the marker at 100 s is slower
  EXPECT_EQ(labelled[4].name, std::nullopt);
  EXPECT_EQ(labelled[5].name, "T5");

  // Without a reference the names come from the nearest named corner of the same side.
  const auto plain = labelCornerSpeedMarkers(markers, laps, corners, nullptr);
  EXPECT_EQ(plain[1].name, "T5");
  EXPECT_EQ(plain[2].name, "T7 · Parabolica");
  EXPECT_EQ(plain[4].name, std::nullopt);
  // With no named corners the markers come back untouched, so the old names stay.
  EXPECT_EQ(labelCornerSpeedMarkers(markers, laps, {}, reference), markers);
}

TEST(CornerSpeedMarkers, StretchNamesCountOnlyMarkersStrictlyInside) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  const std::vector<TrackNamedCorner> corners = {named(track, 1567, "Esses", "5", "left")};
  // The markers at 1000 and 9000 ms sit on the limits and drop out. The other two are returned in
  // time order, not list order: first the one at 3000 ms, whose sign of 0 matches no side, then
  // the one at 5000 ms.
  std::vector<CornerSpeedMarker> markers = {markerAt(track, 1567, -1, 80, 5000), markerAt(track, 1567, -1, 80, 1000),
                                            markerAt(track, 1567, 0, 80, 3000), markerAt(track, 1567, -1, 80, 9000)};
  EXPECT_EQ(cornerStretchNames(1000, 9000, markers, corners),
            (std::vector<std::optional<std::string>>{std::nullopt, "Esses"}));
  // The turns variant uses the same markers but gives the turn number in place of the name.
  EXPECT_EQ(cornerStretchTurns(1000, 9000, markers, corners),
            (std::vector<std::optional<std::string>>{std::nullopt, "T5"}));
}

TEST(CornerSpeedMarkers, StraightNamesFollowTheCornerBeforeThem) {
  const auto& d = drive();
  const auto rows = d.lapFrom(SyntheticTrack::kStartFinishDistance);
  const auto markers = detectCornerSpeedMarkers(*rows, nullptr, kCar, nullptr, nullptr);
  ASSERT_EQ(markers.size(), 6u);
  const auto straightAt = [&](std::string name, double trackDistance) {
    const auto p = d.track.pointAt(trackDistance);
    return TrackNamedStraight{std::move(name), p.latitude, p.longitude};
  };
  const std::int64_t start = (*rows)[0].elapsedMs();
  const std::int64_t end = (*rows)[rows->size() - 1].elapsedMs();
  // The main straight is passed after the lap starts, before turn 1: it follows the lap's last corner.
  const auto names = cornerStretchStraightNames(
      d.session.rows(), start, end, markers, {straightAt("Main", 400), straightAt("Back", 970)});
  // One entry per marker: entry i names the straight driven after marker i. Back, at 970 m,
  // follows turn 1, whose arc ends at 794 m, and so lands in entry 0.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], "Back");
  EXPECT_EQ(names[5], "Main");
  // Stretches on which no named straight was passed stay empty instead of taking the nearest name.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(names[i], std::nullopt);
}

}  // namespace
}  // namespace quorvane::corners
