#pragma once

namespace quorvane::overlay_layouts {

// Whether a text widget shows the time of day: not at all, the session's start time, or a running clock.
enum class OverlayTrackTimeMode { off, startTime, liveClock };
enum class TrackDateOverlayStyle { card, pill };
enum class OverlayTextAlignment { left, center, right };

struct TrackDateOverlayConfig {
  TrackDateOverlayStyle style = TrackDateOverlayStyle::card;
  OverlayTextAlignment alignment = OverlayTextAlignment::left;
  bool showLayoutName = true;
  bool showCar = false;
  bool showDate = true;
  bool showDayOfWeek = true;
  OverlayTrackTimeMode timeMode = OverlayTrackTimeMode::startTime;

  bool operator==(const TrackDateOverlayConfig&) const = default;
};

struct IntroTitleOverlayConfig {
  bool showLayoutName = true;
  bool showCar = false;
  bool showDate = true;
  bool showDayOfWeek = true;
  OverlayTrackTimeMode timeMode = OverlayTrackTimeMode::startTime;
  int durationSeconds = 5;

  bool operator==(const IntroTitleOverlayConfig&) const = default;
};

}  // namespace quorvane::overlay_layouts
