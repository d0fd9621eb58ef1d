/*
 * Works out how large a camera's footage appears in its box and how far it can be panned. A fit
 * boils footage and box down to two aspects; extentAt combines them with a zoom into a displayed
 * size, panLimitAt derives the pan limits from that size, and clamp and zoom apply them. Zooms
 * pass through clampCameraZoom, which keeps the division in zoom away from zero.
 */
#include "core/features/overlay_layouts/domain/camera_tile_footage_fit.h"

#include <algorithm>
#include <cmath>

#include "core/features/overlay_layouts/domain/layout_hash.h"

namespace quorvane::overlay_layouts {

namespace {

// A side no longer than the box cannot be panned; an extent of 1.5 leaves 0.25 either way.
double panLimit(double extent) { return extent > 1 ? (extent - 1) / 2 : 0.0; }

}  // namespace

double clampCameraZoom(double zoom) {
  // The negated comparison also sends NaN to the minimum; a plain less-than would let it through.
  if (!(zoom >= CameraOverlayConfig::kMinZoom)) return CameraOverlayConfig::kMinZoom;
  return std::min(zoom, CameraOverlayConfig::kMaxZoom);
}

CameraTileFraming framedPictureFraming(const CameraTileFraming& framing) {
  // std::clamp hands a NaN pan back unchanged, so it has to be replaced beforehand.
  const auto finite = [](double pan) { return std::isfinite(pan) ? pan : 0.0; };
  // A picture in a box of its own shape: the footage and the box have one aspect, and it covers the box.
  return CameraTileFootageFit{}.clamp({finite(framing.panX), finite(framing.panY), framing.zoomScale});
}

std::optional<CameraTileFootageFit> CameraTileFootageFit::measure(CameraOverlayFit fit, int rotationQuarterTurns,
                                                                  double tileWidth, double tileHeight,
                                                                  double footageWidth, double footageHeight) {
  if (!(tileWidth > 0) || !(tileHeight > 0) || !(footageWidth > 0) || !(footageHeight > 0)) return std::nullopt;
  double footageAspect = footageWidth / footageHeight;
  // The low bit is set for negative odd counts too, so -1 swaps the sides just as 3 does.
  if ((rotationQuarterTurns & 1) != 0) footageAspect = 1 / footageAspect;
  return CameraTileFootageFit{footageAspect, tileWidth / tileHeight, fit};
}

std::pair<double, double> CameraTileFootageFit::extentAt(double zoom) const {
  const double z = clampCameraZoom(zoom);
  const double r = footageAspect / tileAspect;
  std::pair<double, double> extent;
  if (fit == CameraOverlayFit::cover) {
    // For 16:9 footage in a square box r is about 1.78: cover gives 1.78 by 1, the other fit 1 by
    // 0.5625.
    extent = r >= 1 ? std::pair{r, 1.0} : std::pair{1.0, 1 / r};
  } else {
    extent = r >= 1 ? std::pair{1.0, 1 / r} : std::pair{r, 1.0};
  }
  return {extent.first * z, extent.second * z};
}

std::pair<double, double> CameraTileFootageFit::panLimitAt(double zoom) const {
  const auto [x, y] = extentAt(zoom);
  return {panLimit(x), panLimit(y)};
}

CameraTileFraming CameraTileFootageFit::clamp(const CameraTileFraming& framing) const {
  const double zoom = clampCameraZoom(framing.zoomScale);
  const auto [limitX, limitY] = panLimitAt(zoom);
  return {std::clamp(framing.panX, -limitX, limitX), std::clamp(framing.panY, -limitY, limitY), zoom};
}

CameraTileFraming CameraTileFootageFit::zoom(const CameraTileFraming& framing, double factor) const {
  const double z0 = clampCameraZoom(framing.zoomScale);
  const double z1 = clampCameraZoom(factor * z0);
  // Pans grow by the ratio of the clamped zooms, not by the factor, so a step at the maximum zoom
  // moves nothing.
  return clamp({framing.panX * z1 / z0, framing.panY * z1 / z0, z1});
}

std::size_t hashValue(const CameraTileFootageFit& fit) {
  return LayoutHash{}.add(fit.footageAspect).add(fit.tileAspect).add(fit.fit).value();
}

CameraTileFraming stepCameraTileZoom(const CameraTileFraming& framing, const std::optional<CameraTileFootageFit>& fit,
                                     double factor) {
  if (fit) return fit->zoom(framing, factor);
  return {framing.panX, framing.panY, clampCameraZoom(framing.zoomScale * factor)};
}

}  // namespace quorvane::overlay_layouts
