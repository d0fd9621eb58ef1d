#pragma once

// The identity of a pre-rendered chase-map frame sequence: a 64-bit FNV-1a hash of everything that
// decides how the frames look, and the small "manifest.json" that lists a sequence's frames so a later
// export can reuse the folder instead of rendering again. Pure functions; the prerenderer does the I/O.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/settings/domain/display_units.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"

namespace quorvane::session_video {

// FNV-1a over 64 bits, fed with integers (little-endian), doubles (big-endian IEEE bits) and texts
// (byte length, then the UTF-8 bytes).
class ChaseFingerprintHash {
 public:
  void addInt(std::int64_t value);
  void addDouble(double value);
  void addString(std::string_view utf8);
  void addBytes(const unsigned char* bytes, std::size_t count);
  std::uint64_t state() const { return state_; }
  // 16 lower-case hexadecimal digits.
  std::string digest() const;

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

enum class ChaseTextDirection { ltr, rtl };

// A route row as the prerenderer draws it; a missing coordinate hashes as the quiet NaN.
struct ChaseRoutePoint {
  std::int64_t elapsedMs = 0;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

struct ChaseMapSize {
  double width = 0;
  double height = 0;
};

// Changes whenever any input that shows in the frames changes.
std::string chaseFrameRequestFingerprint(const std::vector<corners::CornerSpeedMarker>& markers,
                                         const std::vector<std::int64_t>& frameTimesMs, std::string_view caption,
                                         const std::vector<ChaseRoutePoint>& route, ChaseMapSize mapSize,
                                         SpeedUnit speedUnit, double labelScale, std::string_view styleSignature,
                                         std::string_view imagerySource, ChaseTextDirection direction,
                                         VehicleType vehicleType);

// The folder of one sequence inside a session's chase folder (nothing is created).
std::filesystem::path chaseFrameSequenceDirectory(const std::filesystem::path& sessionFolder,
                                                  std::string_view fingerprint);

// Compact {"version": 1, "fingerprint", "frames": [{"telemetryMs", "file"}]}.
std::string encodeChaseFrameManifest(std::string_view fingerprint,
                                     const std::vector<video_overlay::SessionVideoMapboxChaseFrame>& frames);

// The frames of a manifest for `fingerprint`, with image paths inside `folder`; none for anything that
// is not a whole, matching manifest with at least one frame and plain file names.
std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>> decodeChaseFrameManifest(
    std::string_view text, std::string_view fingerprint, const std::string& folder);

// The last non-empty component of a path split at "/" and "\", or the whole path when there is none.
std::string chaseCacheDirectoryName(std::string_view path);

}  // namespace quorvane::session_video
