#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"
#include "tests/support/export_footage.h"
#include "tests/support/sample_tables.h"

namespace quorvane::testing {

// A minute-long session under `key`: GPS rows every 100 ms on a circle around (47.0, 8.5) and one camera
// recording of `group` covering the whole minute from telemetry 0.
inline video_overlay::DayOptimalExportSession dayOptimalSessionOf(const std::string& key, const std::string& group = "G1") {
  std::vector<samples::GpsSampleFields> rows;
  for (std::int64_t t = 0; t <= 60'000; t += 100) {
    const double angle = static_cast<double>(t) / 60'000.0 * 2 * std::numbers::pi;
    rows.push_back({.elapsedMs = t, .latitude = 47.0 + 0.0045 * std::sin(angle), .longitude = 8.5 + 0.007 * std::cos(angle)});
  }
  video_overlay::DayOptimalExportSession session;
  session.summary.id = key;
  session.summary.startedAt = DateTime::local(2025, 3, 5, 10);
  session.summary.stoppedAt = DateTime::local(2025, 3, 5, 10, 1);
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = gpsTableOf(rows);
  inputs.videoSegments = recordingOf(group, 0, 60'000, 1, "gopro", "/footage/" + key);
  session.data = playback::SessionPlaybackData::make(std::move(inputs));
  return session;
}

}  // namespace quorvane::testing
