#pragma once

// How far the creation time in a GoPro clip's MP4 header can be trusted. Several camera generations
// write the camera's local wall-clock time there instead of UTC; the first chapter of a recording is
// corrected with the camera's GPS time when the two differ by a plausible time-zone offset.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

enum class GoProHeaderClock {
  utc,                // the header time is UTC
  cameraClock,        // the header time is the camera's local clock
  likelyCameraClock,  // it may be: corrected by the GPS time when that shows a zone offset, else trusted
};

// "GoProHeaderClock.cameraClock".
std::string_view nameOf(GoProHeaderClock clock);

// The header clock kind of a firmware family and the family ("HD7").
struct GoProCamera {
  GoProHeaderClock headerClock = GoProHeaderClock::utc;
  std::string family{};

  bool operator==(const GoProCamera&) const = default;
};

// The family a clip's firmware was checked for and the zone offset found between its header and GPS
// times, in whole minutes (a multiple of 15); none when it could not be found.
struct GoProHeaderClockCheck {
  std::string family{};
  std::optional<std::int64_t> cameraOffsetMinutes{};

  bool operator==(const GoProHeaderClockCheck&) const = default;
};

struct ResolvedHeaderCreationTime {
  // The header time when it is known to be the camera's local clock reading rather than an instant.
  std::optional<DateTime> cameraClockStartedAt{};
  std::optional<DateTime> createdAt{};  // to be treated as UTC
  std::optional<GoProHeaderClockCheck> goProCheck{};

  bool operator==(const ResolvedHeaderCreationTime&) const = default;
};

// Reads a clip's first GPS fix as a UTC time; none when the clip has none.
using GoProGpsFixReader = std::function<std::optional<DateTime>()>;

// The family of a firmware text ("HD7.01.01.90.00" → "HD7", "H21.01.01.10.00" → "H21"): "HD1"…"HD9" or
// "H" and two digits, followed by a point, upper case only; none for anything else.
std::optional<std::string> goProFirmwareFamily(const std::optional<std::string>& firmware);
// HD5–HD8 and H19 write the camera clock, HD9, H20 and H21 likely do, every other family writes UTC.
std::optional<GoProCamera> goProCameraFor(const std::optional<std::string>& firmware);

// The creation time of a probed clip from its header time, file name and firmware. Only the first
// chapter of a recording reads its GPS fix (through `readFirstGpsFix`); a failure of the reader reaches
// the caller.
ResolvedHeaderCreationTime resolveHeaderCreationTime(const std::optional<DateTime>& headerCreatedAt,
                                                     const std::string& fileName,
                                                     const std::optional<std::string>& firmware,
                                                     const GoProGpsFixReader& readFirstGpsFix);

// The zone offset of (header − GPS time), within 5 minutes of a quarter hour; none otherwise.
std::optional<std::chrono::milliseconds> goProHeaderOffset(const DateTime& gpsTime, const DateTime& headerCreatedAt);
// The difference rounded to quarter hours when that lies within −12 h…+14 h and the difference is no
// further from it than the tolerance; none otherwise.
std::optional<std::chrono::milliseconds> cameraZoneOffset(std::chrono::microseconds difference,
                                                          std::chrono::microseconds tolerance);
// Whole milliseconds (truncated) to the nearest quarter hour, halves away from zero.
std::chrono::milliseconds roundToQuarterHour(std::chrono::microseconds duration);

// The sync seed a GoPro capture window gives: minus (camera start acknowledged − session start), when the
// window has an acknowledgement within 6 hours of the start; none otherwise.
std::optional<std::int64_t> goProCaptureWindowSeedOffsetMs(const SessionRecordingSummary& session);

// Raised by the camera and card importers when no camera answers over USB and no paired camera can be used
// instead.
class UsbCameraNotFoundException : public std::runtime_error {
 public:
  UsbCameraNotFoundException()
      : std::runtime_error(
            "UsbCameraNotFoundException: no camera reachable over USB and no paired camera to fall back to") {}
};

}  // namespace quorvane::session_video
