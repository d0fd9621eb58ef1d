#pragma once

// Where every consumer of a layout (live preview, static previews, the editor, export preparation) puts a
// widget in a frame of W × H pixels, how it lays out a metric readout, and which widgets draw their static
// parts late. Pure functions of their arguments.

#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"

namespace quorvane::overlay_layouts {

// The reference frame where no live canvas gives a size.
inline constexpr double kReferenceFrameLong = 1920.0;
inline constexpr double kReferenceFrameShort = 1080.0;

struct OverlayRect {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;

  bool operator==(const OverlayRect&) const = default;
};

struct OverlayGaugeGeometry {
  double centerX = 0.0;
  double centerY = 0.0;
  double radius = 0.0;

  bool operator==(const OverlayGaugeGeometry&) const = default;
};

// How far a text's glyph ink reaches above and below the baseline, as fractions of the font size.
struct OverlayInk {
  double ascent = 0.0;
  double descent = 0.0;

  OverlayInk unionWith(const OverlayInk& other) const;
  bool operator==(const OverlayInk&) const = default;
};

struct MetricReadoutLayout {
  double valueSize = 0.0;
  double valueCenterY = 0.0;
  OverlayInk ink;
  std::optional<double> labelSize;     // only for a labelled readout
  std::optional<double> labelCenterY;  // only for a labelled readout
  double maxWidth = 0.0;
};

// Whether two boxes share an area (open intervals: boxes that only touch do not overlap).
bool overlaps(const OverlayRect& a, const OverlayRect& b);

OverlayRect resolveWidgetRect(const SessionVideoLayoutWidget& widget, double W, double H);
OverlayRect formulaWidgetRect(OverlayWidgetType type, double W, double H);
OverlayBoundsPlacement materializeFormulaPlacement(OverlayWidgetType type, double W, double H);
OverlayRect formulaTrackDateRect(TrackDateOverlayStyle style, double W, double H);
OverlayGaugeGeometry formulaSpeedGauge(double W, double H);
OverlayGaugeGeometry formulaGForceGauge(double W, double H);
OverlayGaugeGeometry resolveGaugeGeometry(const SessionVideoLayoutWidget& widget, double W, double H);

// Ink of a text in the value font and in the label font (per UTF-16 code unit).
OverlayInk overlayValueTextInk(std::u16string_view text);
OverlayInk overlayLabelTextInk(std::u16string_view text);
// The ink a readout's layout is made for: deeper for channels and the metrics whose units hang below.
OverlayInk metricReadoutReferenceInk(const SessionVideoLayoutWidget& widget);

MetricReadoutLayout metricReadoutLayout(const OverlayRect& rect, bool hasBackground, bool labelled,
                                        const OverlayInk& ink);
// (baseline y, font size) of one line kept inside the ink box the layout reserved.
std::pair<double, double> fitMetricReadoutLine(const OverlayInk& baseInk, const OverlayInk& textInk, double centerY,
                                               double size, double maxSize);
double metricReadoutHeightForValueSize(bool hasBackground, bool labelled, const OverlayInk& ink, double valueSize);
double scaledMetricReadoutValueSize(const OverlayRect& rect, double W, double H);
OverlayRect fittedMetricReadoutBoxFor(const OverlayRect& rect, bool hasBackground, bool labelled,
                                      const OverlayInk& ink, double W, double H);
OverlayRect metricReadoutSlotRect(const OverlayInk& ink, double W, double H);

// The largest box of the target aspect centred inside the bounds (all in frame fractions).
OverlayBoundsPlacement fitBoundsInsideToAspect(const OverlayBoundsPlacement& bounds, double targetAspect,
                                               double frameAspect);

double mapboxChaseCornerLabelScale(const OverlayRect& rect, double W, double H);

// Indexes (into the visible widgets in draw order) of the widgets whose static parts are drawn in the value
// pass, because they lie over a widget that draws everything there.
std::set<std::size_t> chromeLiftedAboveValuePassWidgets(const std::vector<SessionVideoLayoutWidget>& widgets,
                                                        double W, double H);

}  // namespace quorvane::overlay_layouts
