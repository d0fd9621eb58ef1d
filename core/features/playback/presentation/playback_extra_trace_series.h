#pragma once

// The lap charts' series beyond the standard chart bundle: gear, lateral and longitudinal acceleration
// in g, how far the car is out of shape (the absolute slip angle), and the recorded extra channels.

#include <vector>

#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::playback {

// In this order: "gear", "lateral_g", "out_of_shape", "longitudinal_g", then "recorded.<channel>" for
// every recorded channel but the tyres'. Each series is there only with at least 2 finite points. GPS
// series sit at the rows' playback times, OBD series at the samples' own elapsed times.
std::vector<TelemetryTraceSeries> extraTraceSeries(const SessionPlaybackData& playback);

}  // namespace quorvane::playback
