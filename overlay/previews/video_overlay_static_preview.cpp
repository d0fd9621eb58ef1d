/*
 * Draws a layout with made-up session values and no recording behind it. A sample frame, fixed
 * traces and localised texts are gathered into painter inputs, from which the static preview
 * builds its painter at the next paint; a change of layout, language, direction or parent only
 * drops that painter. The composite preview fits a rounded stage of fixed aspect into its space
 * and restacks background, static preview and builder layers on it at each resize. The camera
 * placeholder works apart from both and draws the box of a single camera widget.
 */
#include "overlay/previews/video_overlay_static_preview.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "core/features/session/domain/recorded_lap_channel.h"
#include "core/features/video_overlay/presentation/session_video_track_text.h"
#include "core/platform/time/date_time.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"
#include "overlay/painters/camera_watermark_painters.h"

namespace quorvane::video_overlay {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutDocumentPtr;
using video_overlay::labelledMetric;
using lap_timing::SessionVideoSectorStatus;

namespace {

constexpr std::int64_t kSampleTimeMs = 60'000;

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::shared_ptr<const OverlayHeartRateTrace> sampleHeartRateTrace() {
  static const auto trace = OverlayHeartRateTrace::of(
      {{0, 118}, {15'000, 132}, {30'000, 148}, {45'000, 141}, {60'000, 154}});
  return trace;
}

const std::vector<std::pair<double, double>>& sampleShape() {
  static const std::vector<std::pair<double, double>> shape = {{0.12, 0.72}, {0.28, 0.34}, {0.62, 0.22}, {0.86, 0.48},
                                                               {0.72, 0.78}, {0.36, 0.84}, {0.12, 0.72}};
  return shape;
}

std::shared_ptr<const OverlayOutline> sampleOutline() {
  static const auto outline = [] {
    OverlayOutline points;
    for (const auto& [x, y] : sampleShape()) points.push_back({x, y});
    return std::make_shared<const OverlayOutline>(std::move(points));
  }();
  return outline;
}

// Walks the outline's own points, 15 s apart, so the route lies exactly on the outline. Seven
// points give times 0 to 90'000 ms, and the sample time of 60'000 lands on the fifth, (0.72,
// 0.78).
std::shared_ptr<const OverlayRoute> sampleRoute() {
  static const auto route = [] {
    std::vector<SessionVideoRoutePoint> points;
    std::int64_t ms = 0;
    for (const auto& [x, y] : sampleShape()) {
      points.push_back({ms, x, y});
      ms += 15'000;
    }
    return OverlayRoute::of(std::move(points));
  }();
  return route;
}

video_overlay::SessionVideoSectorComparison sampleComparison(std::string label, const video_overlay::SessionVideoOverlayLabels& labels,
                                                       std::string latestDelta) {
  using S = SessionVideoSectorStatus;
  video_overlay::SessionVideoSectorComparison comparison;
  comparison.label = std::move(label);
  // Nine settled sectors followed by two pending ones: the latest label is therefore sector 9, and
  // the frame's current sector index of 9, counted from zero, is the first pending entry.
  comparison.states = {S::sessionBest, S::offTarget, S::allTimeBest, S::offTarget, S::sessionBest, S::offTarget,
                       S::allTimeBest, S::sessionBest, S::offTarget, S::pending,     S::pending};
  comparison.latestSectorLabel = labels.sectorLabel(9);
  comparison.latestDelta = std::move(latestDelta);
  return comparison;
}

}  // namespace

// Goes by unit, not by channel, so two channels that share a unit show the same reading. An
// unknown id and a unit outside the table both end at 4.2.
std::string videoOverlaySampleChannelReading(const std::string& channelId) {
  const auto channel = recordedChannelForTraceId(channelId);
  if (!channel) return "4.2";
  static const std::vector<std::pair<std::string_view, std::string_view>> readings = {
      {"°C", "92°C"},      {"kPa", "145 kPa"}, {"V", "13.8 V"}, {"%", "64%"},           {"L/h", "18.2 L/h"},
      {"g/s", "38.5 g/s"}, {"°", "12°"},       {"m", "104 m"},  {"deg/s", "12.5 deg/s"}};
  const std::string_view unit = unitOf(*channel);
  for (const auto& [u, reading] : readings) {
    if (u == unit) return std::string(reading);
  }
  return "4.2";
}

// Only the channel ids are taken from the layout. Related values are written out separately and
// have to be kept in agreement by hand.
video_overlay::SessionVideoOverlayFrame videoOverlaySampleFrame(const l10n::AppLocalizations& l10n,
                                                          const video_overlay::SessionVideoOverlayLabels& labels,
                                                          const SessionVideoLayoutDocument& layout) {
  video_overlay::SessionVideoOverlayFrame frame;
  frame.videoMs = kSampleTimeMs;
  frame.telemetryMs = kSampleTimeMs;
  frame.speed = labelledMetric(labels.speed, "124 kph");
  frame.speedKph = 124;
  frame.revs = labelledMetric(labels.revs, "6200");
  frame.gear = labelledMetric(labels.gear, "4");
  frame.heartRate = labelledMetric(labels.heartRate, "154");
  frame.heartRateBpm = 154;
  frame.throttle = labelledMetric(labels.throttle, "82%");
  frame.brake = labelledMetric(labels.brake, "12%");
  frame.gForceX = 0.44;
  frame.gForceY = -0.18;
  // The length of the two components above: the root of 0.44² + 0.18² is about 0.475, shown as
  // 0.48.
  frame.gForce = labelledMetric(labels.gForce, "0.48 g");
  frame.lap = labelledMetric(labels.lap, "6");
  frame.lapIsTimed = true;
  frame.lapTime = labelledMetric(labels.lapTime, "1:24.32");
  frame.delta = labelledMetric(labels.delta, "-0.18");
  frame.sessionBestLap = labelledMetric(labels.sessionBest, "1:23.09");
  frame.allTimeBestLap = labelledMetric(labels.allTimeBest, "1:22.91");
  frame.corner = labelledMetric(labels.corner, "T3");
  // Newest lap first, starting at lap 5 because lap 6 is the current one. Each gap is measured
  // from the session best of 1:23.09: 1:24.08 gives +0.99, and lap 1, the best itself, gives 0.00.
  frame.lapLog = {{"5", "1:24.08", "+0.99"},
                  {"4", "1:24.30", "+1.21"},
                  {"3", "1:23.84", "+0.75"},
                  {"2", "1:24.15", "+1.06"},
                  {"1", "1:23.09", "0.00"}};
  frame.sectorComparisons.sessionBestSlot = sampleComparison(std::string(l10n.videoOverlaySectorVsSessionBest()), labels, "+0.056");
  frame.sectorComparisons.allTimeBestSlot =
      sampleComparison(std::string(l10n.videoOverlaySectorVsAllTimeBest()), labels, "+0.118");
  frame.sectorComparisons.optimalSlot = sampleComparison(std::string(l10n.videoOverlaySectorVsOptimal()), labels, "+0.241");
  frame.sectorProgress.currentSectorIndex = 9;
  frame.sectorProgress.currentSectorLabel = labels.sectorLabel(10);
  frame.sectorProgress.currentSectorElapsed = "12.384";
  for (const auto& id : overlay_layouts::overlayChannelIdsOf(layout.widgets)) {
    std::string label;
    // A recorded channel takes its localised label, or its plain name when the labels hold none;
    // an id that is no recorded channel gets its label from the id itself.
    if (const auto channel = recordedChannelForTraceId(id)) {
      const auto* localised = labels.recordedChannelLabels.find(nameOf(*channel));
      label = localised ? *localised : std::string(nameOf(*channel));
    } else {
      label = overlayExtraChannelLabel(id);
    }
    frame.channelValues.emplace_back(id, labelledMetric(label, videoOverlaySampleChannelReading(id)));
  }
  return frame;
}

// The layout is taken by value and moved into the inputs only after the sample frame and the track
// text have read it; moving it earlier would leave them a moved-from layout.
SessionVideoOverlayPainterInputs videoOverlayStaticPainterInputs(const l10n::AppLocalizations& l10n,
                                                                 const video_overlay::SessionVideoOverlayLabels& labels,
                                                                 SessionVideoLayoutDocument layout) {
  SessionVideoOverlayPainterInputs inputs;
  // A holder that only ever holds the sample frame.
  inputs.frame = std::make_shared<OverlayFrameHolder>(
      std::make_shared<const video_overlay::SessionVideoOverlayFrame>(videoOverlaySampleFrame(l10n, labels, layout)));
  video_overlay::SessionVideoTrackTextSource source;
  source.trackName = std::string(l10n.videoOverlaySampleTrackName());
  source.layoutName = std::string(l10n.videoOverlaySampleLayoutName());
  source.carName = std::string(l10n.videoOverlaySampleCar());
  source.startReading = DateTime::utc(2026, 6, 14, 10, 42, 7);
  source.timeOfDayApplies = true;
  if (auto text = video_overlay::resolveSessionVideoTrackOverlayText(labels, layout, source)) {
    inputs.trackText = std::make_shared<const video_overlay::SessionVideoTrackOverlayText>(std::move(*text));
  }
  inputs.heartRateLabel = qText(l10n.heartRateAbbreviation());
  inputs.heartRateTrace = sampleHeartRateTrace();
  inputs.lapTimeLogLabel = qText(l10n.videoOverlayLapTimeLog());
  inputs.layout = std::move(layout);
  inputs.revLightsMaxRpm = 8000;
  inputs.maxDisplaySpeed = 200;
  inputs.outline = sampleOutline();
  inputs.route = sampleRoute();
  inputs.peakHeartRateLabel = qText(l10n.peakHeartRate());
  inputs.timelineMode = OverlayTimelineMode::design;
  return inputs;
}

VideoOverlayStaticPreview::VideoOverlayStaticPreview(SessionVideoLayoutDocumentPtr layout, QWidget* parent)
    : QWidget(parent), layout_(std::move(layout)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("video-overlay-static-preview"));
}

// Only drops the painter; the next paint builds a new one, so several changes in a row cost one
// rebuild. Until then painter() returns null.
void VideoOverlayStaticPreview::setLayout(SessionVideoLayoutDocumentPtr layout) {
  layout_ = std::move(layout);
  painter_.reset();
  update();
}

// With no layout the painter stays null and nothing is painted. Otherwise the painter gets its own
// copy of the layout, taken at this moment.
void VideoOverlayStaticPreview::rebuild() {
  if (!layout_) {
    painter_.reset();
    return;
  }
  const auto l10n = l10n::appLocalizationsOrSystem(this);
  const auto labels = l10n::buildVideoOverlayLabels(*l10n, l10n::VideoOverlayLabelContext::ofSystem());
  painter_ = std::make_unique<SessionVideoOverlayPainter>(videoOverlayStaticPainterInputs(*l10n, labels, *layout_));
}

void VideoOverlayStaticPreview::changeEvent(QEvent* event) {
  // The words and the text direction follow the language.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange ||
      event->type() == QEvent::ParentChange) {
    // The words are looked up through this widget, so a new parent can bring other words too. The
    // base class still gets every event.
    painter_.reset();
    update();
  }
  QWidget::changeEvent(event);
}

void VideoOverlayStaticPreview::paintEvent(QPaintEvent*) {
  if (!painter_) rebuild();
  if (!painter_) return;
  QPainter painter(this);
  painter_->paint(painter, QSizeF(size()));
}

// An aspect that is zero, negative, infinite or not a number becomes 16:9, since later geometry
// divides by it. The builder can already run during construction, through layoutStage().
VideoOverlayCompositePreview::VideoOverlayCompositePreview(double aspectRatio, QWidget* background,
                                                           VideoOverlayStaticPreview* preview, double cornerRadius,
                                                           LayersBuilder layersBuilder, QWidget* parent)
    : QWidget(parent),
      aspectRatio_(std::isfinite(aspectRatio) && aspectRatio > 0 ? aspectRatio : 16.0 / 9.0),
      cornerRadius_(std::max(0.0, cornerRadius)),
      background_(background),
      preview_(preview),
      layersBuilder_(std::move(layersBuilder)),
      stage_(new QWidget(this)) {
  setObjectName(QStringLiteral("video-overlay-composite-preview"));
  stage_->setObjectName(QStringLiteral("video-overlay-stage"));
  // Reparenting hands ownership to the stage, which is itself a child of this widget, so both die
  // with it. The stored pointers are plain ones: neither widget may be deleted while this one
  // lives.
  if (background_) background_->setParent(stage_);
  if (preview_) preview_->setParent(stage_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  layoutStage();
}

// Takes the full width first and falls back to the full height when that is too tall. At 16:9, a
// space of 1600 x 1200 gives a 1600 x 900 stage at y 150; 1600 x 600 would need a height of 900,
// so the stage becomes about 1067 x 600, starting near x 267.
QRect VideoOverlayCompositePreview::stageRect() const {
  const double w = width();
  const double h = height();
  double stageW = w;
  double stageH = w / aspectRatio_;
  if (stageH > h) {
    stageH = h;
    stageW = h * aspectRatio_;
  }
  return QRectF((w - stageW) / 2, (h - stageH) / 2, stageW, stageH).toRect();
}

int VideoOverlayCompositePreview::heightForWidth(int width) const {
  return static_cast<int>(std::lround(width / aspectRatio_));
}

QSize VideoOverlayCompositePreview::sizeHint() const { return {480, heightForWidth(480)}; }

// Places and masks the stage first, because the layers are built for its new size. They are made
// afresh each time, so a layer keeps no state across a resize.
void VideoOverlayCompositePreview::layoutStage() {
  const QRect stage = stageRect();
  stage_->setGeometry(stage);
  // The stage's corners are cut round.
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(stage.size())), cornerRadius_, cornerRadius_);
  stage_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
  for (QWidget* layer : layers_) layer->deleteLater();
  layers_.clear();
  // The builder is skipped for an empty stage. Its result must hold no null pointers, as the loop
  // below uses each entry unchecked.
  if (layersBuilder_ && !stage.isEmpty()) layers_ = layersBuilder_(stage.size(), stage_);
  children_.clear();
  for (QWidget* child : {background_, static_cast<QWidget*>(preview_)}) {
    if (child) children_.push_back(child);
  }
  children_.insert(children_.end(), layers_.begin(), layers_.end());
  // Each raise() puts a child above those before it, so list order becomes stacking order.
  // setParent() hides a widget even when the parent is unchanged, which is why show() ends every
  // round.
  for (QWidget* child : children_) {
    child->setParent(stage_);
    child->setGeometry(QRect(QPoint(0, 0), stage.size()));
    child->raise();
    child->show();
  }
}

void VideoOverlayCompositePreview::resizeEvent(QResizeEvent*) { layoutStage(); }

void VideoOverlayCompositePreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(stageRect()), cornerRadius_, cornerRadius_);
  painter.fillPath(rounded, Qt::black);
}

VideoOverlayCameraPlaceholder::VideoOverlayCameraPlaceholder(SessionVideoLayoutDocumentPtr layout,
                                                             std::int64_t widgetIndex, QWidget* parent)
    : QWidget(parent), layout_(std::move(layout)), widgetIndex_(widgetIndex) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!cameraWidget()) setFixedSize(0, 0);
}

// The signed index is checked against both ends before the cast to an unsigned one, where -1 would
// become a huge number. The result is a copy.
std::optional<SessionVideoLayoutWidget> VideoOverlayCameraPlaceholder::cameraWidget() const {
  if (!layout_ || widgetIndex_ < 0 || widgetIndex_ >= static_cast<std::int64_t>(layout_->widgets.size())) {
    return std::nullopt;
  }
  const auto& widget = layout_->widgets[static_cast<std::size_t>(widgetIndex_)];
  if (!widget.visible || widget.type != OverlayWidgetType::camera) return std::nullopt;
  return widget;
}

QString VideoOverlayCameraPlaceholder::sourceLabel() const {
  const auto widget = cameraWidget();
  if (!widget) return {};
  // With no localisation reachable from this widget, the raw source id serves as the label.
  if (const auto* l10n = l10n::appLocalizationsOf(this)) {
    return QString::fromStdString(l10n::cameraTileKindLabel(*l10n, widget->cameraConfig.sourceId));
  }
  return QString::fromStdString(widget->cameraConfig.sourceId);
}

void VideoOverlayCameraPlaceholder::paintEvent(QPaintEvent*) {
  const auto widget = cameraWidget();
  if (!widget) return;
  QPainter painter(this);
  const OverlayPaintContext context(painter, QSizeF(size()));
  CameraOverlayPainter().drawChrome(context, *widget, sourceLabel());
}

}  // namespace quorvane::video_overlay
