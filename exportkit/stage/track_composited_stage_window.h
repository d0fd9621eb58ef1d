#pragma once

#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/models/track_video_overlay_widget_settings.h"

// What a composited stage is described with: stretches of source files on the stage timeline, and where each
// camera tile is drawn over the stage. The parses never throw; what does not qualify yields nothing.
namespace quorvane::exportkit {

// One stretch [readStartMs, readEndMs) of a source file, shown from compositionStartMs of the stage.
struct TrackCompositedStageWindow {
  std::string path;
  std::int64_t readStartMs = 0;
  std::int64_t readEndMs = 0;
  std::int64_t compositionStartMs = 0;

  // "path", "readStartMs", "readEndMs" and "compositionStartMs", all required.
  static std::optional<TrackCompositedStageWindow> parse(const QVariantMap& map);
  bool operator==(const TrackCompositedStageWindow&) const = default;
};

// Where and how one tile is drawn: `rect` in fractions of the stage's render size. Turns, zoom and pan are
// kept as given; the compositor limits them when it draws.
struct TrackCompositedStagePlacement {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  std::string key;
  Rect rect;
  TrackVideoCameraOverlayFit fit = TrackVideoCameraOverlayFit::cover;
  bool mirror = false;
  std::int64_t quarterTurns = 0;
  double zoom = 1.0;
  double panX = 0.0, panY = 0.0;

  // "key" and a "rect" of positive "width" and "height" are required; the rest have defaults.
  static std::optional<TrackCompositedStagePlacement> parse(const QVariantMap& map);
  // Floating fields compare as numbers: a NaN equals nothing, itself included.
  bool operator==(const TrackCompositedStagePlacement& other) const;
};

// A number as a channel delivers it: an integer, a float or a boolean (a string is not a number).
bool isStageNumber(const QVariant& value);

// "contain" gives contain; any other value, and none, cover.
TrackVideoCameraOverlayFit parseCameraOverlayFit(const QVariant& value);

// Every element that parses, in list order; empty unless the value is a list of maps only.
std::vector<TrackCompositedStagePlacement> parseStagePlacements(const QVariant& value);

// A list whose every element is a map; none for anything else.
std::optional<std::vector<QVariantMap>> stageMapList(const QVariant& value);

}  // namespace quorvane::exportkit
