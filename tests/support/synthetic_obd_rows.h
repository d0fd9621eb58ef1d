#pragma once

// OBD rows for a generated session, from its exact motion: the pedal follows the
// acceleration, the brake the deceleration, the gear a fixed ladder of speed bands and the
// rpm the gear's ratio. Lets trace, marker and lap analysis tests see throttle pick-ups
// and braking points where the motion really has them.

#include <cstdint>

#include "core/features/samples/domain/obd_sample_table.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

struct SyntheticObdOptions {
  double rateHz = 10;
  std::int64_t offsetMs = 0;  // first row's elapsed time
};

samples::TelemetrySampleListPtr syntheticObdRows(const SyntheticSession& session, const SyntheticObdOptions& options = {});

}  // namespace quorvane::testing
