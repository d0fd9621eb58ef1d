/*
 * Builds a repeatable hour of telemetry in memory, with each value computed from its time alone.
 * One loop walks a shared clock and emits the merged GPS and OBD samples in time order; a second
 * adds the extra channels, which keep their own time lists.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::bench {

inline constexpr std::int64_t kHourMs = 3'600'000;

// An hour of laps as a logger file gives it: GPS every 40 ms and OBD every 50 ms merged into one time-ordered
// sample list, and `extraChannels` channels in bar read every 100 ms.
inline session_import::ParsedImportSession hourOfImportedTelemetry(int extraChannels) {
  using namespace session_import;
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  session.metadata.startedAt = DateTime::utc(2026, 4, 30, 9, 0, 0);
  session.metadata.gpsRateHz = 25;
  // 10 ms is the largest step that meets both 40 and 50. Every 200 ms the two fall together and
  // share one sample, so the hour holds 90,001 + 72,001 - 18,001 = 144,001 samples, both ends
  // included.
  for (std::int64_t t = 0; t <= kHourMs; t += 10) {
    const bool gps = t % 40 == 0;
    const bool obd = t % 50 == 0;
    if (!gps && !obd) continue;
    ParsedImportSample sample;
    sample.elapsedMs = t;
    if (gps) {
      // One lap takes 90 s, so the hour has 40.
      const double angle = static_cast<double>(t) / 90'000.0 * 2 * M_PI;
      sample.latitude = 47.0 + 0.004 * std::sin(angle);
      sample.longitude = 8.5 + 0.006 * std::cos(angle);
      sample.speedKph = 120 + 40 * std::sin(angle * 3);
      sample.heading = std::fmod(angle * 180 / M_PI, 360);
      sample.satellites = 12;
    }
    if (obd) {
      sample.rpm = 3000 + static_cast<int>(t / 50 % 4000);
      sample.throttlePlate = static_cast<double>(t / 50 % 100);
      sample.coolant = 90;
      sample.gear = 3;
    }
    session.samples.push_back(std::move(sample));
  }
  for (int c = 0; c < extraChannels; ++c) {
    ParsedImportExtraChannel channel;
    channel.id = "Channel " + std::to_string(c);
    channel.unit = "bar";
    for (std::int64_t t = 0; t <= kHourMs; t += 100) {
      channel.elapsedMs.push_back(t);
      // A one-second sawtooth above the channel's number: channel 2 at 1,300 ms reads 2.3.
      channel.values.push_back(static_cast<double>(c) + static_cast<double>(t % 1000) / 1000.0);
    }
    session.extraChannels.push_back(std::move(channel));
  }
  return session;
}

}  // namespace quorvane::bench
