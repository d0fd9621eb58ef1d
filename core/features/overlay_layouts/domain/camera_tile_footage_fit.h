#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "core/features/overlay_layouts/domain/overlay_widget_settings.h"

namespace quorvane::overlay_layouts {

// How a picture is framed in its box: the offset of its centre from the box's centre in units of the box's
// width and height (positive right and down), and its magnification (1–8, 1 = fitted size).
struct CameraTileFraming {
  double panX = 0.0;
  double panY = 0.0;
  double zoomScale = 1.0;

  bool operator==(const CameraTileFraming&) const = default;
};

// How a piece of footage (its aspect after rotation) fills one box of a given aspect.
struct CameraTileFootageFit {
  double footageAspect = 1.0;
  double tileAspect = 1.0;
  CameraOverlayFit fit = CameraOverlayFit::cover;

  // None when a size is not a positive number. An odd quarter-turn count swaps the footage's sides.
  static std::optional<CameraTileFootageFit> measure(CameraOverlayFit fit, int rotationQuarterTurns,
                                                     double tileWidth, double tileHeight, double footageWidth,
                                                     double footageHeight);

  // The displayed footage's size in units of the box's size.
  std::pair<double, double> extentAt(double zoom) const;
  // The largest pan that keeps the box covered.
  std::pair<double, double> panLimitAt(double zoom) const;
  CameraTileFraming clamp(const CameraTileFraming& framing) const;
  // A zoom step about the box's centre.
  CameraTileFraming zoom(const CameraTileFraming& framing, double factor) const;

  bool operator==(const CameraTileFootageFit&) const = default;
};

std::size_t hashValue(const CameraTileFootageFit& fit);

double clampCameraZoom(double zoom);

// The framing of a whole picture inside a box of its own shape (the stage's picture, a lap tile's footage):
// zoom 1–8 and each pan within ±(zoom − 1)/2, so the box stays covered; a pan that is not a finite number
// counts as 0.
CameraTileFraming framedPictureFraming(const CameraTileFraming& framing);

// The workspace's zoom command: with a known fit the fit's zoom step, else only the zoom changes.
CameraTileFraming stepCameraTileZoom(const CameraTileFraming& framing, const std::optional<CameraTileFootageFit>& fit,
                                     double factor);

}  // namespace quorvane::overlay_layouts
