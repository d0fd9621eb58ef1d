/*
 * Turns overlay widgets into rectangles, gauge circles and text sizes in the units of the frame's
 * width W and height H. Stored bounds are scaled by the frame; a widget without them gets a
 * formula rectangle chosen by its type. The readout functions size text by its ink, the ascent and
 * descent around the baseline as fractions of the font size, so that a value and its label fill a
 * box. No state is kept between calls.
 */
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane::overlay_layouts {

namespace {

// A fraction of the frame's width, while the centre below is a fraction of its height.
constexpr double kGaugeRadius = 0.061;
constexpr double kGaugeCenterY = 0.84;
// Height the label adds to a readout, in value font sizes: 0.7 × 0.636, about 0.445, for the
// label's ink and about 0.605 for the gap.
constexpr double kLabelExtra = 1.0502045454545457;
constexpr double kLabelToValue = 0.6363636363636365;
constexpr double kReadoutPadWithPlate = 0.15;
constexpr double kReadoutPadBare = 0.07;
constexpr double kReadoutWidthOfRef = 0.128;
constexpr double kReadoutHeightOfShort = 0.1;
constexpr double kReadoutFontOfRef = 0.022;
constexpr OverlayInk kValueBaseInk{0.73, 0.0};
constexpr OverlayInk kLabelBaseInk{0.7, 0.0};

double readoutPad(bool hasBackground) { return hasBackground ? kReadoutPadWithPlate : kReadoutPadBare; }

// The width of a 16:9 frame with the same short side.
double referenceWidth(double W, double H) { return std::min(W, H) * 16.0 / 9.0; }

OverlayRect gaugeBox(const OverlayGaugeGeometry& g) {
  return {g.centerX - g.radius, g.centerY - g.radius, 2 * g.radius, 2 * g.radius};
}

// Estimates a character's ink from fixed classes, without measuring a font. Unlisted ASCII counts
// as having no descent, and everything beyond ASCII gets a generous box, including each half of a
// surrogate pair.
OverlayInk valueCharInk(char16_t c) {
  switch (c) {
    case u',': case u';': case u'g': case u'p': case u'q': case u'y': case u'\u00B5': return {0.73, 0.18};
    case u'_': return {0.73, 0.14};
    case u'i': return {0.79, 0.0};
    case u'j': return {0.79, 0.18};
    case u'(': case u')': case u'/': case u'[': case u']': case u'{': case u'}': case u'|': return {0.84, 0.12};
    case u'\u00B0': return {0.73, 0.0};
    default: break;
  }
  return c < 0x80 ? OverlayInk{0.73, 0.0} : OverlayInk{1.0, 0.22};
}

OverlayInk labelCharInk(char16_t c) {
  switch (c) {
    case u',': case u';': case u'Q': return {0.7, 0.13};
    case u'_': return {0.7, 0.11};
    case u'(': case u')': case u'[': case u']': case u'{': case u'}': return {0.82, 0.12};
    case u'|': return {0.85, 0.2};
    default: break;
  }
  return c < 0x80 ? OverlayInk{0.7, 0.0} : OverlayInk{0.97, 0.23};
}

template <typename CharInk>
OverlayInk textInk(std::u16string_view text, OverlayInk base, CharInk charInk) {
  // The ink can only grow from the base, so empty text yields the base and changing digits leave
  // the line height alone.
  for (char16_t c : text) base = base.unionWith(charInk(c));
  return base;
}

bool drawsEverythingInValuePass(OverlayWidgetType type) {
  return type == OverlayWidgetType::mapboxChaseMap || type == OverlayWidgetType::trackDate ||
         type == OverlayWidgetType::introTitle || type == OverlayWidgetType::currentCorner;
}

}  // namespace

bool overlaps(const OverlayRect& a, const OverlayRect& b) {
  // The comparisons are strict, so boxes that merely share an edge do not overlap.
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

OverlayInk OverlayInk::unionWith(const OverlayInk& other) const {
  return {std::max(ascent, other.ascent), std::max(descent, other.descent)};
}

OverlayGaugeGeometry formulaSpeedGauge(double W, double H) {
  // The radius follows the width alone, so the circle stays round in any frame: at 1920 × 1080 its
  // centre is (134.4, 907.2) and its radius 117.12.
  return {0.07 * W, kGaugeCenterY * H, kGaugeRadius * W};
}

OverlayGaugeGeometry formulaGForceGauge(double W, double H) {
  return {0.93 * W, kGaugeCenterY * H, kGaugeRadius * W};
}

OverlayRect formulaTrackDateRect(TrackDateOverlayStyle style, double W, double H) {
  if (style == TrackDateOverlayStyle::pill) return {0.29 * W, 0.093 * H, 0.42 * W, 0.052 * H};
  return {0.781 * W, 0.4 * H, 0.202 * W, 0.156 * H};
}

OverlayRect formulaWidgetRect(OverlayWidgetType type, double W, double H) {
  using T = OverlayWidgetType;
  switch (type) {
    // The pill follows the frame's width alone, also vertically.
    case T::topTimingPill: return {W / 2 - 0.19 * W, 0.014 * W, 0.38 * W, 0.048 * W};
    case T::routeMap: return {0.84 * W, 0.1 * H, 0.15 * W, 0.28 * H};
    case T::mapboxChaseMap: return {0.64 * W, 0.08 * H, 0.34 * W, 0.3 * H};
    case T::speedGauge: return gaugeBox(formulaSpeedGauge(W, H));
    case T::gForceGauge: return gaugeBox(formulaGForceGauge(W, H));
    case T::metricStrip: return {0.18 * W, 0.78 * H, 0.64 * W, 0.2 * H};
    case T::metricValue: return {0.436 * W, 0.45 * H, 0.128 * W, 0.1 * H};
    case T::panel: return {0.25 * W, 0.25 * H, 0.5 * W, 0.5 * H};
    case T::inputTelemetry: return {0.02 * W, 0.4 * H, 0.34 * W, 0.16 * H};
    case T::heartRateGraph: return {0.02 * W, 0.08 * H, 0.2 * W, 0.18 * H};
    case T::lapTimeLog: return {0.04 * W, 0.1 * H, 0.2 * W, H * 0.42 * 0.815};
    case T::revLights: return {0.3 * W, 0.03 * H, 0.4 * W, 0.05 * H};
    // The box (657, 77, 606, 84) of a 1920 × 1080 frame.
    case T::sectorStatus:
      return {0.3421875 * W, 0.0712962962962963 * H, 0.315625 * W, 0.07777777777777778 * H};
    case T::watermark: return {0.835 * W, 0.91 * H, 0.13 * W, 0.05 * H};
    case T::camera: return {0.66 * W, 0.66 * H, 0.31 * W, 0.31 * H};
    case T::trackDate: return formulaTrackDateRect(TrackDateOverlayStyle::card, W, H);
    case T::introTitle: return {0.271 * W, 0.289 * H, 0.458 * W, 0.296 * H};
    case T::currentCorner: return {0.02 * W, 0.58 * H, 0.2 * W, 0.085 * H};
  }
  // Reached only by a value outside the enumeration, which gets an empty rectangle.
  return {};
}

OverlayRect resolveWidgetRect(const SessionVideoLayoutWidget& widget, double W, double H) {
  if (const auto* b = boundsOf(widget.placement)) return {b->x * W, b->y * H, b->width * W, b->height * H};
  return formulaWidgetRect(widget.type, W, H);
}

OverlayBoundsPlacement materializeFormulaPlacement(OverlayWidgetType type, double W, double H) {
  const OverlayRect r = formulaWidgetRect(type, W, H);
  // Undoes the scaling of resolveWidgetRect, so the stored bounds give the same rectangle in this
  // frame. In a frame of another aspect they can differ from the formula: the timing pill's height
  // of 0.048 W becomes 0.0853 of H at 1920 × 1080. W and H must not be zero.
  return {r.left / W, r.top / H, r.width / W, r.height / H};
}

OverlayGaugeGeometry resolveGaugeGeometry(const SessionVideoLayoutWidget& widget, double W, double H) {
  if (!boundsOf(widget.placement)) {
    // Any type other than the speed gauge gets the g-force circle, so callers should pass gauges
    // only.
    return widget.type == OverlayWidgetType::speedGauge ? formulaSpeedGauge(W, H) : formulaGForceGauge(W, H);
  }
  const OverlayRect r = resolveWidgetRect(widget, W, H);
  // The largest circle that fits the box, centred; the longer side keeps spare room at both ends.
  return {r.left + r.width / 2, r.top + r.height / 2, std::min(r.width, r.height) / 2};
}

OverlayInk overlayValueTextInk(std::u16string_view text) { return textInk(text, kValueBaseInk, valueCharInk); }

OverlayInk overlayLabelTextInk(std::u16string_view text) { return textInk(text, kLabelBaseInk, labelCharInk); }

OverlayInk metricReadoutReferenceInk(const SessionVideoLayoutWidget& widget) {
  // The choice rests on what the widget shows, not on its current text, so the reference stays put
  // while the value changes.
  const bool deep = widget.channelId.has_value() || widget.metric == OverlayMetric::speed ||
                    widget.metric == OverlayMetric::heartRate || widget.metric == OverlayMetric::gForce;
  return deep ? OverlayInk{0.73, 0.18} : OverlayInk{0.73, 0.0};
}

MetricReadoutLayout metricReadoutLayout(const OverlayRect& rect, bool hasBackground, bool labelled,
                                        const OverlayInk& ink) {
  // Padding is a share of the height and is used at the sides as well.
  const double pad = readoutPad(hasBackground) * rect.height;
  const double innerHeight = std::max(0.0, rect.height - 2 * pad);
  MetricReadoutLayout layout;
  layout.ink = ink;
  layout.maxWidth = std::max(0.0, rect.width - 2 * pad);
  const double inkHeight = ink.ascent + ink.descent;
  if (labelled) {
    // With a plate, a height of 100 and ink of 0.73 without descent, the padding is 15 and the
    // inner height 70, so the value size is 70 / 1.78, about 39.3. The value's ink rests on the
    // bottom padding and the label's on the top one.
    layout.valueSize = innerHeight / (inkHeight + kLabelExtra);
    layout.valueCenterY = rect.top + rect.height - pad - layout.valueSize * inkHeight / 2;
    layout.labelSize = layout.valueSize * kLabelToValue;
    layout.labelCenterY = rect.top + pad + 0.7 * *layout.labelSize / 2;
  } else {
    layout.valueSize = inkHeight > 0 ? innerHeight / inkHeight : 0.0;
    layout.valueCenterY = rect.top + rect.height / 2;
  }
  return layout;
}

// Returns the baseline and the font size for a line whose ink is centred on centerY. Text with
// deeper ink than the base is shrunk to the same ink height: at size 40, going from 0.73 to 0.73 +
// 0.18 gives about 32.1. The two inks together must have some height, as it is the divisor.
std::pair<double, double> fitMetricReadoutLine(const OverlayInk& baseInk, const OverlayInk& textInk,
                                               double centerY, double size, double maxSize) {
  const OverlayInk u = baseInk.unionWith(textInk);
  const double fontSize =
      std::min(maxSize, size * (baseInk.ascent + baseInk.descent) / (u.ascent + u.descent));
  return {centerY + (u.ascent - u.descent) * fontSize / 2, fontSize};
}

double metricReadoutHeightForValueSize(bool hasBackground, bool labelled, const OverlayInk& ink, double valueSize) {
  const double inkHeight = ink.ascent + ink.descent;
  // The inverse of metricReadoutLayout: a value size of 39.3 with the ink above needs 70 inside,
  // and 70 / 0.7 restores the height of 100.
  return valueSize * (labelled ? inkHeight + kLabelExtra : inkHeight) / (1 - 2 * readoutPad(hasBackground));
}

double scaledMetricReadoutValueSize(const OverlayRect& rect, double W, double H) {
  const double ref = referenceWidth(W, H);
  // The scale is 1 for a box of 0.128 by 0.1 of a 16:9 frame, and the tighter side decides. At
  // 1920 × 1080 that box is 245.76 × 108 and gives a size of 42.24.
  const double scale = std::min(rect.width / (kReadoutWidthOfRef * ref),
                                rect.height / (kReadoutHeightOfShort * std::min(W, H)));
  return ref * kReadoutFontOfRef * scale;
}

OverlayRect fittedMetricReadoutBoxFor(const OverlayRect& rect, bool hasBackground, bool labelled,
                                      const OverlayInk& ink, double W, double H) {
  const double v = scaledMetricReadoutValueSize(rect, W, H);
  const double h = metricReadoutHeightForValueSize(hasBackground, labelled, ink, v);
  const double pad = readoutPad(hasBackground) * h;
  // Taking the padding off again leaves the text exactly 0.9 of the old width.
  const double width = 0.9 * rect.width + 2 * pad;
  const double left = rect.left + rect.width / 2 - width / 2;
  // The new box is built around this baseline, taken from the old rectangle; the bottom edge
  // follows from descent and padding, and the top from the height.
  const double baseline =
      rect.top + (labelled ? 0.42 * rect.height + 1.02 * v : 0.5 * rect.height + 0.36 * v);
  const double bottom = baseline + ink.descent * v + pad;
  return {left, bottom - h, width, h};
}

OverlayRect metricReadoutSlotRect(const OverlayInk& ink, double W, double H) {
  const double ref = referenceWidth(W, H);
  const double width = std::min(W, kReadoutWidthOfRef * ref);
  // Sized for a labelled readout without a plate, and held within the frame when that is smaller.
  const double height = std::min(H, metricReadoutHeightForValueSize(false, true, ink, kReadoutFontOfRef * ref));
  return {(W - width) / 2, (H - height) / 2, width, height};
}

OverlayBoundsPlacement fitBoundsInsideToAspect(const OverlayBoundsPlacement& bounds, double targetAspect,
                                               double frameAspect) {
  // Written as negations so that NaN, too, returns the bounds unchanged.
  if (!(targetAspect > 0) || !(frameAspect > 0) || !(bounds.width > 0) || !(bounds.height > 0)) return bounds;
  OverlayBoundsPlacement fitted = bounds;
  // Bounds are fractions of the frame, so the frame's aspect is needed to get the shape on screen.
  // Half by half of a 16:9 frame is 1.78; for a target of 1 the width drops to 0.28125 and x moves
  // right by 0.109375.
  const double boxAspect = bounds.width / bounds.height * frameAspect;
  if (targetAspect < boxAspect) {
    fitted.width = targetAspect * bounds.height / frameAspect;
  } else {
    fitted.height = frameAspect * bounds.width / targetAspect;
  }
  fitted.x += (bounds.width - fitted.width) / 2;
  fitted.y += (bounds.height - fitted.height) / 2;
  return fitted;
}

double mapboxChaseCornerLabelScale(const OverlayRect& rect, double W, double H) {
  const double ref = referenceWidth(W, H);
  if (!std::isfinite(ref) || ref <= 0) return 1.0;
  // The chase map's formula box in a 16:9 frame of the same short side serves as size 1, so a
  // widget of that size in a 1920 × 1080 frame gets a scale of 2.
  const OverlayRect f = formulaWidgetRect(OverlayWidgetType::mapboxChaseMap, ref, ref / (16.0 / 9.0));
  if (!(f.width > 0) || !(f.height > 0)) return 1.0;
  double s = std::min(rect.width / f.width, rect.height / f.height);
  if (!std::isfinite(s) || s <= 0) return 1.0;
  constexpr double kStep = 0.0625;
  // Rounding to sixteenths keeps the scale steady through small size changes; the lower bound
  // stops a tiny box from rounding to 0.
  s = std::max(kStep, std::round(s / kStep) * kStep);
  return ref / 960.0 * s;
}

// Returns the list positions of widgets whose chrome has to be drawn above the value pass. The
// walk follows list order, so a widget is tested only against those before it.
std::set<std::size_t> chromeLiftedAboveValuePassWidgets(const std::vector<SessionVideoLayoutWidget>& widgets,
                                                        double W, double H) {
  std::set<std::size_t> lifted;
  std::vector<OverlayRect> occupied;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& widget = widgets[i];
    OverlayRect box = resolveWidgetRect(widget, W, H);
    if (widget.type == OverlayWidgetType::speedGauge || widget.type == OverlayWidgetType::gForceGauge) {
      // Gauges claim a quarter of their longer side extra on every edge, so a 240 square is tested
      // as 360.
      const double grow = std::max(box.width, box.height) / 4;
      box = {box.left - grow, box.top - grow, box.width + 2 * grow, box.height + 2 * grow};
    }
    if (drawsEverythingInValuePass(widget.type)) {
      // These widgets cover what came before but are never lifted themselves.
      occupied.push_back(box);
      continue;
    }
    if (std::any_of(occupied.begin(), occupied.end(), [&](const OverlayRect& o) { return overlaps(box, o); })) {
      lifted.insert(i);
      // A lifted widget covers its area as well, so a later one that overlaps it is lifted too and
      // the two keep their order.
      occupied.push_back(box);
    }
  }
  return lifted;
}

}  // namespace quorvane::overlay_layouts
