#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/platform/time/date_time.h"

namespace quorvane::video_sync {

// Where a camera fix's UTC came from: the stream's GPSU time plus the fix's place in the payload, or the date
// and time each GPS9 record carries.
enum class GoProGpsUtcSource { payload, perFix };
const char* goProGpsUtcSourceName(GoProGpsUtcSource source);

// One GPS fix of a GoPro clip, on the clip's own timeline.
struct GoProGpsSample {
  double timeMs = 0;  // from the start of the file
  double latitude = 0;
  double longitude = 0;
  double speedMps = 0;  // 2D ground speed
  std::optional<DateTime> utc{};
  std::optional<GoProGpsUtcSource> utcSource{};  // present exactly when utc is
  std::optional<int> fixStatus{};                // 0 none, 2 2D, 3 3D
  std::optional<double> dilutionOfPrecision{};
};

// What one GPMF payload holds: its GPS9 fixes when it has any, else its GPS5 fixes, and how many of its streams
// carried a GPSU time without a lock.
struct GpmfGpsPayload {
  std::vector<GoProGpsSample> samples{};
  int unlockedGpsuStreams = 0;
};

// The GPS fixes of one payload that plays from `startMs` for `durationMs`. Nesting deeper than 32 levels is
// not followed; a record with a value out of range is dropped on its own.
GpmfGpsPayload parseGpmfGpsPayload(std::span<const std::uint8_t> payload, double startMs, double durationMs);

// Every GPS fix of a GoPro MP4 file, sorted by time. Never fails: a file without GPS, or one that cannot be read,
// gives an empty list and a log record (scope "gopro_gps").
std::vector<GoProGpsSample> extractGoProGps(const std::filesystem::path& path);
// "payload" or "perFix" of the first sample with a UTC source, else "none".
std::string goProGpsUtcSourceOf(const std::vector<GoProGpsSample>& samples);

}  // namespace quorvane::video_sync
