#pragma once

#include <array>
#include <cstdint>

namespace quorvane::video_overlay {

// How often an overlay's values are sampled. Exports always sample at the smooth rate.
enum class OverlayRefresh { staticContent, smooth, fast, standard };

inline constexpr std::array<std::int64_t, 4> kOverlayRefreshIntervalsMs{0, 33, 100, 200};

constexpr std::int64_t overlayRefreshIntervalMs(OverlayRefresh refresh) {
  return kOverlayRefreshIntervalsMs[static_cast<std::size_t>(refresh)];
}

// One overlay frame per this many ms of an exported clip.
inline constexpr std::int64_t kExportOverlayFrameIntervalMs = overlayRefreshIntervalMs(OverlayRefresh::smooth);

}  // namespace quorvane::video_overlay
