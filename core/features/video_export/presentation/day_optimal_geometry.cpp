/*
 * Draws a lap composed from several sessions on one map. A single outline and a single set of
 * bounds are made first, then every outline point and route point is normalized through those
 * bounds, which is what keeps the sessions aligned. Route points are also moved from their
 * session's playback time to the output clock, window by window.
 */
#include "core/features/video_export/presentation/day_optimal_geometry.h"

#include <algorithm>
#include <ranges>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/track_maps/domain/chase_route_windower.h"

namespace quorvane::video_export {

std::vector<TrackOutlinePoint> bestLapOutlineOf(const playback::SessionPlaybackData& data, const SessionRecordingSummary& summary) {
  const auto* best = bestCountingLap(summary);
  const auto& rows = data.positionedGpsSamples();
  // No counting best lap, no positioned rows and a failed build all end in an empty outline, which
  // the caller reads as the signal to fit over raw positions.
  if (!best || !rows) return {};
  const auto built = TrackOutlineBuilder::build(*rows, best->startedAtMs, best->endedAtMs);
  return built ? *built : std::vector<TrackOutlinePoint>{};
}

video_overlay::SessionVideoSharedGeometry buildDayOptimalSharedGeometryFrame(const std::vector<playback::SessionPlaybackData::Ptr>& sessions,
                                                              const playback::SessionPlaybackData& geometryData,
                                                              const SessionRecordingSummary& geometrySummary) {
  video_overlay::SessionVideoSharedGeometry frame;
  frame.outline = bestLapOutlineOf(geometryData, geometrySummary);
  std::vector<TrackOutlinePoint> positions;
  // Raw positions are gathered only when there is no outline, so otherwise the bounds follow the
  // best lap alone and rows elsewhere do not widen the map. Sessions without rows are passed over.
  if (frame.outline.empty()) {
    for (const auto& data : sessions) {
      const auto& rows = data ? data->positionedGpsSamples() : nullptr;
      if (!rows) continue;
      for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto row = (*rows)[i];
        if (row.latitude() && row.longitude()) positions.push_back({*row.latitude(), *row.longitude()});
      }
    }
  }
  frame.bounds = video_overlay::SessionVideoGeoBounds::over(positions, frame.outline);
  return frame;
}

DayOptimalCompositeGeometry buildDayOptimalCompositeGeometry(const playback::SessionPlaybackData& geometryData,
                                                             const SessionRecordingSummary& geometrySummary,
                                                             const std::vector<DayOptimalRouteWindow>& windows) {
  std::vector<playback::SessionPlaybackData::Ptr> sessions;
  sessions.reserve(windows.size());
  for (const auto& window : windows) sessions.push_back(window.data);
  const auto frame = buildDayOptimalSharedGeometryFrame(sessions, geometryData, geometrySummary);
  DayOptimalCompositeGeometry geometry;
  // Returning here leaves the outline empty as well as the route, since neither can be normalized.
  if (!frame.bounds.usable) return geometry;
  for (const auto& p : frame.outline) {
    const auto [x, y] = frame.bounds.normalize(p.latitude, p.longitude);
    geometry.outline.push_back({x, y});
  }
  for (const auto& window : windows) {
    const auto& rows = window.data ? window.data->positionedGpsSamples() : nullptr;
    if (!rows || rows->empty()) continue;
    const auto timeline = gps::gpsFixPlaybackTimeline(rows);
    const auto playbackMs = [&](std::size_t i) { return timeline->playbackMsForRow(*rows, i); };
    const auto indexes = std::views::iota(std::size_t{0}, rows->size());
    // A binary search for the first row at or after the window's start. It relies on playback
    // times that never decrease from row to row.
    const auto first = std::ranges::partition_point(
        indexes, [&](std::size_t i) { return playbackMs(i) < window.telemetryStartMs; });
    for (std::size_t i = first == indexes.end() ? rows->size() : *first; i < rows->size(); ++i) {
      const std::int64_t ms = playbackMs(i);
      // A row exactly at the window's end is kept; the first one beyond it ends the scan.
      if (ms > window.telemetryEndMs) break;
      const auto row = (*rows)[i];
      if (ms < window.telemetryStartMs || !row.latitude() || !row.longitude()) continue;
      // Prefers the position interpolated for this playback time and falls back to the row's own
      // coordinates when there is none.
      const auto position = track_maps::interpolatedRoutePosition(rows, ms);
      const auto [x, y] = position ? frame.bounds.normalize(position->latitude, position->longitude)
                                   : frame.bounds.normalize(*row.latitude(), *row.longitude());
      // With a window starting at telemetry 60000 and placed at output 8000, a row at 61500 lands
      // at 9500.
      geometry.route.push_back({ms - window.telemetryStartMs + window.outputStartMs, x, y});
    }
  }
  return geometry;
}

}  // namespace quorvane::video_export
