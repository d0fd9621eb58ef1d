#pragma once

// Five laps around the test circuit at 10 Hz from a standing start: an out lap, timed laps of different pace, an
// in lap. The same drive stands for every session of a day in the export tests, so the day has an optimal lap.

#include <chrono>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

struct CircuitDrive {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  std::vector<SessionLapSummary> laps;
  std::int64_t durationMs = 0;

  // A session of this drive in a GT86 on the circuit's full layout, on 1 August 2026 at `hour` local time.
  SessionRecordingSummary sessionOf(const std::string& id, int hour) const {
    SessionRecordingSummary session;
    session.id = id;
    session.localKey = "k-" + id;
    session.trackId = "circuit";
    session.trackName = "Kessel Ring";
    session.layoutId = "full";
    session.carId = "gt86";
    session.carName = "GT86";
    session.laps = laps;
    session.startedAt = DateTime::local(2026, 8, 1, hour);
    session.stoppedAt = session.startedAt.plusMilliseconds(durationMs + 1000);
    return session;
  }
};

inline const CircuitDrive& circuitDrive() {
  static const CircuitDrive drive = [] {
    using namespace std::chrono_literals;
    const auto circuit = SyntheticTrack::circuit();
    SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {1.0}, {0.97}, {1.03}, {1.0}};
    options.standingStartSeconds = 1;
    const auto generated = generateSyntheticSession(circuit, options);
    CircuitDrive d;
    d.gps = generated.rows();
    d.obd = syntheticObdRows(generated);
    d.laps = lap_timing::recomputeRecordedLaps(d.gps, circuit.startFinishLine(), 0us);
    d.durationMs = generated.durationMs();
    return d;
  }();
  return drive;
}

}  // namespace quorvane::testing
