#pragma once

// Synthetic circuit and lap generator for lap, sector, delta and optimal-lap
// tests and benchmarks. Everything it makes has an exact ground truth.
//
// The track
//   SyntheticTrack::circuit() is a closed clockwise circuit of 2.9 km built from
//   straights and circular arcs (a 700 m main straight, a 35 m hairpin, an S of
//   two 70 m arcs, a 100 m sweeper, ...), laid on a local plane in metres and
//   turned into latitude/longitude around (47.0°, 8.5°) with 111,320 m per degree.
//   pointAt(distance) gives the centre line's position and heading at any
//   distance from the track's origin (wrapping past its length). Timing lines:
//   startFinishLine() at kStartFinishDistance on the main straight, and
//   sectorLines() at sectorLineDistances() (two lines on straights), both as
//   the core line types, square to the track and centred on it. lineAt() puts a
//   gate anywhere else.
//
// A session
//   generateSyntheticSession(track, options) drives the car from
//   `startDistanceMetres` (standing for `standingStartSeconds` first, or rolling
//   at the speed it has there on later laps), then `laps.size()` full laps from
//   one start/finish crossing to the next, then `inLapMetres` further (at
//   `inLapPace`) before braking to a stop and standing for `standingEndSeconds`. Speed follows a physical profile: cornering speed
//   from the arc radius and `lateralAccelerationMps2`, limited acceleration and
//   braking, times each lap's pace (SyntheticLapPlan: a whole-lap factor and
//   optional zones of lap distance with their own factor, to lose or gain time
//   in chosen places; `laps = {1.0, 1.02}` gives two laps by pace alone).
//   Between knots about 1 m apart, placed alike on every lap so equal plans
//   drive equal laps, speed is linear in distance: time at any distance and
//   distance at any time are exact closed forms.
//   GPS rows come at `rateHz` (10 or 25 Hz: 100 or 40 ms apart, elapsedMs
//   exact), with speed, accuracy, fresh-fix flags and the receiver's week time
//   as chosen; `positionNoiseMetres` adds seeded Gaussian noise; `dropouts`
//   remove rows (or only their positions) over time windows;
//   `pitLaneOffsetMetres` keeps the car beside the track (left of it) until
//   `pitExitMetres` of session distance, so a pit start passes the line's
//   extension outside its gate.
//
// Ground truth (SyntheticSession)
//   timeAtSessionDistanceMs / sessionDistanceAtMs / speedAtMs: the exact motion.
//   gateCrossingsMs(lineDistance): the forward passes of the line at that track
//   distance, leaving out passes made beside the track in the pit lane;
//   startFinishCrossingsMs(): those of the start/finish line, so lap k (0-based
//   from the first crossing) runs from crossing k to k + 1.
//   lapElapsedAtDistanceMs(k, d): time into lap k at lap distance d (from the
//   start/finish line). Lap deltas and sector splits follow from these.
//
// Rows go into a GpsSampleTable (session.table, session.rows()).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/tracks/domain/track_sector_split_line.h"
#include "core/features/tracks/domain/track_start_finish_line.h"

namespace quorvane::testing {

struct SyntheticTrackPoint {
  double x = 0;  // metres east of the origin
  double y = 0;  // metres north of the origin
  double headingDegrees = 0;
  double latitude = 0;
  double longitude = 0;
  // Arc radius at the point; 0 on a straight.
  double radiusMetres = 0;
};

class SyntheticTrack {
 public:
  // A straight (turnDegrees 0) or an arc turning right (positive) or left.
  struct Piece {
    double lengthMetres = 0;
    double turnDegrees = 0;
  };

  static constexpr double kStartFinishDistance = 150;

  // The standard circuit.
  static SyntheticTrack circuit();

  // Pieces must close the loop; the track starts at the plane's origin heading north.
  SyntheticTrack(std::vector<Piece> pieces, double originLatitude = 47.0, double originLongitude = 8.5);

  double lengthMetres() const { return length_; }
  SyntheticTrackPoint pointAt(double distanceMetres) const;
  // A position `lateralMetres` to the right of the centre line.
  SyntheticTrackPoint pointBeside(double distanceMetres, double lateralMetres) const;

  double originLatitude() const { return originLatitude_; }
  double originLongitude() const { return originLongitude_; }
  void toLatLon(double x, double y, double& latitude, double& longitude) const;

  TrackStartFinishLine startFinishLine(double widthMetres = 14) const;
  TrackSectorSplitLine lineAt(double distanceMetres, double widthMetres = 14) const;
  // Distances of the standard sector lines, in track order after the start/finish line.
  std::vector<double> sectorLineDistances() const;
  std::vector<TrackSectorSplitLine> sectorLines(double widthMetres = 14) const;

 private:
  struct Placed {
    Piece piece;
    double startDistance = 0;
    double x = 0;
    double y = 0;
    double headingDegrees = 0;
  };

  std::vector<Placed> placed_;
  double length_ = 0;
  double originLatitude_;
  double originLongitude_;
};

struct SyntheticPaceZone {
  double fromMetres = 0;  // lap distance from the start/finish line
  double toMetres = 0;
  double pace = 1;
};

struct SyntheticLapPlan {
  SyntheticLapPlan() = default;
  SyntheticLapPlan(double pace, std::vector<SyntheticPaceZone> zones = {}) : pace(pace), zones(std::move(zones)) {}

  double pace = 1;  // speed factor over the whole lap
  std::vector<SyntheticPaceZone> zones;
};

struct SyntheticDropout {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;  // exclusive
  // Keep the rows without a position instead of leaving them out.
  bool keepRowsWithoutPosition = false;
};

struct SyntheticSessionOptions {
  double rateHz = 25;
  std::vector<SyntheticLapPlan> laps = {{}, {}, {}};
  double startDistanceMetres = 0;
  double standingStartSeconds = 0;  // 0: the recording begins at speed
  double outLapPace = 1;
  double inLapMetres = 600;
  double inLapPace = 0.8;
  double standingEndSeconds = 5;
  double positionNoiseMetres = 0;
  std::uint64_t seed = 1;
  std::vector<SyntheticDropout> dropouts;
  std::optional<double> horizontalAccuracyMetres = 1.0;
  bool reportSpeed = true;
  bool flagFreshFixes = true;  // isFreshPositionFix true; absent otherwise
  std::optional<std::int64_t> weekTimeAtStartMs;  // receiver time of week at elapsed 0
  double pitLaneOffsetMetres = 0;
  double pitExitMetres = 0;  // session distance where the car has rejoined the track
  double lateralAccelerationMps2 = 12;
  double accelerationMps2 = 5;
  double brakingMps2 = 9;
  double topSpeedMps = 65;
};

class SyntheticSession {
 public:
  samples::GpsSampleTable::Ptr table;

  samples::GpsSampleListPtr rows() const { return table->rows(); }
  // Elapsed time of the last row.
  std::int64_t durationMs() const;

  double timeAtSessionDistanceMs(double sessionDistance) const;
  double sessionDistanceAtMs(double timeMs) const;
  double speedAtMs(double timeMs) const;  // m/s
  double totalDistanceMetres() const { return knotDistance_.back(); }

  // Session distance of the first start/finish crossing.
  double firstCrossingDistance() const { return firstCrossing_; }
  double trackLengthMetres() const { return trackLength_; }

  std::vector<double> gateCrossingsMs(double lineTrackDistance) const;
  std::vector<double> startFinishCrossingsMs() const;
  double lapElapsedAtDistanceMs(int lap, double lapDistance) const;
  double lapDurationMs(int lap) const;

 private:
  friend SyntheticSession generateSyntheticSession(const SyntheticTrack&, const SyntheticSessionOptions&);

  std::vector<double> knotDistance_;
  std::vector<double> knotSpeed_;
  std::vector<double> knotTimeMs_;
  double startDistance_ = 0;
  double firstCrossing_ = 0;
  double trackLength_ = 0;
  double startFinishDistance_ = 0;
  double pitLaneOffset_ = 0;
  double pitExit_ = 0;
  std::int64_t lastRowMs_ = 0;
};

SyntheticSession generateSyntheticSession(const SyntheticTrack& track, const SyntheticSessionOptions& options = {});

}  // namespace quorvane::testing
