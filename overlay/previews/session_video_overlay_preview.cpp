/*
 * Paints a layout's widgets over whatever lies below and keeps them in step with a playback
 * position. `setInputs` delivers the position; between deliveries a 16 ms ticker extrapolates from
 * it, and each new frame goes into a shared holder whose signal repaints the widget. Painters are
 * rebuilt when the source, the layout, the language or the track catalogue changes. When chase
 * maps are present the painters are split into bands, and `paintEvent` draws the maps between
 * them. Route windows, corner markers and the source's series are cached and have to be dropped or
 * rebuilt when the source changes.
 */
#include "overlay/previews/session_video_overlay_preview.h"

#include "core/features/track_maps/domain/chase_route_windower.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::video_overlay {

using overlay_layouts::OverlayWidgetType;
using std::chrono::microseconds;

namespace {

// The chase map's rounded corner, as exports draw it: 0.04 of the shorter side.
constexpr double kChaseCornerFraction = 0.04;

// The chase map's own route windower.
class WindowerRouteSampler final : public ChaseRouteSampler {
 public:
  // `createRouteWindow` builds this only when there are rows.
  explicit WindowerRouteSampler(samples::GpsSampleListPtr rows) : windower_(std::move(rows)) {}
  std::optional<double> firstLatitude() const override { return windower_.firstLatitude(); }
  std::vector<samples::SessionGpsSample> sampleWindowAt(std::int64_t telemetryMs, double aheadMetres,
                                                        double behindMetres) const override {
    return windower_.sampleWindowAt(telemetryMs, aheadMetres, behindMetres);
  }

 private:
  track_maps::RouteWindower windower_;
};

}  // namespace


// Channel ids are set before the first frame is fetched, because the request for it carries them.
SessionVideoOverlayPreview::SessionVideoOverlayPreview(SessionVideoOverlayPreviewInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), frame_(std::make_shared<OverlayFrameHolder>()) {
  setObjectName(QStringLiteral("session-video-overlay-preview"));
  // Clicks pass through to the widgets below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // `update` is overloaded, so the version without arguments has to be picked. With this
  // connection, setting a frame in the holder is enough to repaint.
  connect(frame_.get(), &OverlayFrameHolder::frameChanged, this, qOverload<>(&QWidget::update));
  // Qt's default coarse timer may be off by about 5 percent, which would make the motion uneven.
  ticker_.setTimerType(Qt::PreciseTimer);
  ticker_.setInterval(16);
  // Time is read from the clock and not counted in ticks, so late or missed ticks do not add up to
  // a lag.
  connect(&ticker_, &QTimer::timeout, this,
          [this] { handlePlaybackTick(microseconds(tickerClock_.nsecsElapsed() / 1000)); });
  // Corner names and track texts come from the catalogue: a new catalogue redraws them.
  if (const auto catalog = RuntimeTrackCatalog::shared()) {
    connect(catalog.get(), &RuntimeTrackCatalog::changes, this, &SessionVideoOverlayPreview::onCatalogChanged);
  }
  if (inputs_.layout) channelIds_ = overlay_layouts::overlayChannelIdsOf(inputs_.layout->widgets);
  anchor_ = inputs_.position;
  if (inputs_.frameSource) {
    frame_->setFrame(std::make_shared<const video_overlay::SessionVideoOverlayFrame>(frameForElapsed(inputs_.position)));
  }
  createRouteWindow();
  syncPlaybackTicker();
  createPainters();
}

SessionVideoOverlayPreview::~SessionVideoOverlayPreview() = default;

// Needs a frame source; callers check for one. The position is cut down to the frame grid: with a
// grid of 10 ms, 1,234,567 µs becomes 1230 ms. Both the lap time override and the frame are asked
// for at that cut time.
video_overlay::SessionVideoOverlayFrame SessionVideoOverlayPreview::frameForElapsed(microseconds position) {
  const std::int64_t ms = position.count() / (kFrameGridMs * 1000) * kFrameGridMs;
  video_overlay::SessionVideoFrameRequest request;
  if (inputs_.lapElapsedMsOverrideFor) request.lapElapsedMsOverride = inputs_.lapElapsedMsOverrideFor(ms);
  request.channelIds = channelIds_;
  auto frame = inputs_.frameSource->frameAt(ms, request);
  // Footage that runs on past the recorded data shows no readings there, as its export does.
  if (const auto end = inputs_.frameSource->recordedDataEndMs(); end && ms > *end) {
    return pastRecordedDataFrame(std::move(frame));
  }
  return frame;
}

// Several ticks can fall on the same grid step; an equal time then leaves the holder alone and
// saves a repaint. `force` is for a frame whose content changed though its time did not.
void SessionVideoOverlayPreview::setFrameForElapsed(microseconds position, bool force) {
  if (!inputs_.frameSource) return;
  auto frame = frameForElapsed(position);
  if (!force && frame_->frame() && frame_->frame()->telemetryMs == frame.telemetryMs) return;
  frame_->setFrame(std::make_shared<const video_overlay::SessionVideoOverlayFrame>(std::move(frame)));
}

// Ties the position just delivered to the latest tick, so that extrapolation restarts from there.
// If 10 s arrives when the last tick was at 500 ms, a tick at 532 ms and double rate shows 10 s +
// 32 ms * 2 = 10.064 s.
void SessionVideoOverlayPreview::syncPlaybackTicker() {
  anchor_ = inputs_.position;
  tickBase_ = ticker_.isActive() ? lastTick_ : microseconds(0);
  if (!inputs_.isPlaying) {
    ticker_.stop();
    tickBase_ = lastTick_ = microseconds(0);
  } else if (!ticker_.isActive()) {
    // The clock restarts from zero with the ticker, so the base has to be zero as well.
    tickBase_ = lastTick_ = microseconds(0);
    tickerClock_.start();
    ticker_.start();
  }
}

void SessionVideoOverlayPreview::handlePlaybackTick(microseconds elapsed) {
  lastTick_ = elapsed;
  if (!inputs_.isPlaying) return;
  // A tick that reads earlier than the base counts as no time passed and does not step back behind
  // the anchor.
  const double since = static_cast<double>(std::max<std::int64_t>(0, (elapsed - tickBase_).count()));
  const auto advance = microseconds(std::llround(since * inputs_.playbackRate));
  setFrameForElapsed(anchor_ + advance);
}

// Compares old and new inputs before the move, since the old ones are gone after it. The steps
// then run in the order of their needs: caches, route window, channel ids, painters, frame,
// ticker.
void SessionVideoOverlayPreview::setInputs(SessionVideoOverlayPreviewInputs next) {
  const bool sourceChanged = next.frameSource != inputs_.frameSource;
  const bool layoutChanged = next.layout != inputs_.layout;
  // Only the presence of a builder is compared, so the painters are rebuilt here when it appears
  // or goes away.
  const bool builderToggled = static_cast<bool>(next.chaseMapLayerBuilder) != static_cast<bool>(inputs_.chaseMapLayerBuilder);
  const bool timingChanged = sourceChanged || next.position != inputs_.position || next.isPlaying != inputs_.isPlaying ||
                             next.playbackRate != inputs_.playbackRate;
  inputs_ = std::move(next);
  if (layoutChanged) routeCache_.clear();
  if (sourceChanged) {
    routeCache_.clear();
    // `createPainters` loads markers only while there are none, so they have to be cleared before
    // it runs for the new source.
    markers_.reset();
    createRouteWindow();
  }
  bool channelsChanged = false;
  if (layoutChanged) {
    auto ids = inputs_.layout ? overlay_layouts::overlayChannelIdsOf(inputs_.layout->widgets) : std::vector<std::string>{};
    channelsChanged = ids != channelIds_;
    // Has to be stored before the frame is fetched below, or the frame would carry the old
    // layout's channels.
    channelIds_ = std::move(ids);
  }
  if (sourceChanged || layoutChanged || builderToggled) createPainters();
  if (timingChanged) {
    // A new source or channel set can yield the same time with other readings, so the equal-time
    // shortcut is bypassed.
    setFrameForElapsed(inputs_.position, sourceChanged || channelsChanged);
    syncPlaybackTicker();
  } else if (channelsChanged && !inputs_.isPlaying) {
    // While paused no tick will fetch the new channels, so the frame is fetched here; during
    // playback the next grid step brings them.
    setFrameForElapsed(inputs_.position, true);
  }
  update();
}

// Clears the old window first, so that none is left over when there is no source or no rows. A
// supplied factory is called even when `rows` is null; the built-in sampler is not.
void SessionVideoOverlayPreview::createRouteWindow() {
  routeWindow_.reset();
  if (!inputs_.frameSource) return;
  const auto& data = inputs_.playbackData;
  auto rows = data ? data->positionedGpsSamples() : nullptr;
  if (inputs_.chaseRouteSamplerFactory) {
    routeWindow_ = inputs_.chaseRouteSamplerFactory(rows);
  } else if (rows) {
    routeWindow_ = std::make_shared<WindowerRouteSampler>(std::move(rows));
  }
}

// Rebuilds painters and chase layers from nothing, and leaves both empty without a source or a
// layout, in which case `paintEvent` draws nothing.
void SessionVideoOverlayPreview::createPainters() {
  painters_.clear();
  chaseLayers_.clear();
  if (!inputs_.frameSource || !inputs_.layout) return;
  auto& source = *inputs_.frameSource;
  // The series depend on the source alone, so a rebuild for a new layout or language reuses them.
  if (series_.source != &source) {
    series_.source = &source;
    series_.route = OverlayRoute::of(source.route());
    series_.outline = std::make_shared<const OverlayOutline>(source.outline());
    series_.heartRate = OverlayHeartRateTrace::of(source.heartRateTrace());
    series_.input = std::make_shared<const OverlayInputTrace>(source.inputTrace());
  }
  const auto& labels = inputs_.labels;
  std::shared_ptr<const CameraSourceLabelResolver> resolver;
  // The scope is looked up only once localizations are known to exist. The resolver's lambda holds
  // its own shared reference to them; without localizations the resolver stays null.
  if (const auto l10n = l10n::appLocalizationsOf(this) ? l10n::LocalizationScope::of(this)->sharedLocalizations() : nullptr) {
    resolver = std::make_shared<const CameraSourceLabelResolver>([l10n](const std::string& id) -> std::optional<QString> {
      return QString::fromStdString(l10n::cameraTileKindLabel(*l10n, id));
    });
  }
  std::shared_ptr<const video_overlay::SessionVideoTrackOverlayText> trackText;
  if (auto text = source.trackOverlayTextFor(*inputs_.layout)) {
    trackText = std::make_shared<const video_overlay::SessionVideoTrackOverlayText>(std::move(*text));
  }

  if (inputs_.chaseMapLayerBuilder) {
    // Layers are collected from bottom to top, so that the n-th layer belongs right above the n-th
    // band.
    const auto indexes = overlay_layouts::visibleWidgetIndexesInZOrder(*inputs_.layout);
    const auto& data = inputs_.playbackData;
    for (const std::size_t index : indexes) {
      const auto& widget = inputs_.layout->widgets[index];
      if (widget.type != OverlayWidgetType::mapboxChaseMap) continue;
      ChaseMapLayerSpec spec;
      spec.positionedRows = data ? data->positionedGpsSamples() : nullptr;
      // Layer and painters share the holder, so a new frame reaches them without a rebuild.
      spec.frame = frame_;
      if (data) {
        spec.speedUnit = data->speedUnit();
        spec.vehicleType = data->vehicleType();
      }
      spec.minSpeedLabel = labels.minSpeed;
      auto layer = inputs_.chaseMapLayerBuilder(spec);
      // The callback may be kept longer than this widget lives; the `QPointer` then makes it do
      // nothing.
      if (layer) layer->requestRepaint = [self = QPointer<SessionVideoOverlayPreview>(this)] { if (self) self->update(); };
      // Added even when the builder returned no layer, so that the number of bands still matches
      // the visible chase maps; `paintEvent` skips the empty ones.
      chaseLayers_.push_back({static_cast<std::int64_t>(index), widget, std::move(layer)});
    }
    if (!chaseLayers_.empty() && !markers_) loadMarkers(this, inputs_.frameSource);
  }

  // Without a band one painter draws the whole layout; with a band it draws only its share around
  // the chase maps.
  const auto make = [&](std::optional<int> band) {
    SessionVideoOverlayPainterInputs in;
    in.frame = frame_;
    in.heartRateLabel = QString::fromStdString(labels.heartRateShort);
    in.heartRateTrace = series_.heartRate;
    in.lapTimeLogLabel = QString::fromStdString(labels.lapTimeLog);
    in.layout = *inputs_.layout;
    in.revLightsMaxRpm = source.maxDisplayRevs();
    in.maxDisplaySpeed = source.maxDisplaySpeed();
    in.outline = series_.outline;
    in.route = series_.route;
    in.trackText = trackText;
    in.inputTrace = series_.input;
    in.inputTelemetryLabel = QString::fromStdString(labels.telemetry);
    in.timelineMode = inputs_.timelineMode;
    in.cameraSourceLabelResolver = resolver;
    in.chaseMapBand = band;
    return std::make_unique<SessionVideoOverlayPainter>(std::move(in));
  };
  if (chaseLayers_.empty()) {
    painters_.push_back(make(std::nullopt));
  } else {
    // One more band than maps: two maps give bands 0, 1 and 2, with a map after band 0 and another
    // after band 1.
    for (int band = 0; band <= static_cast<int>(chaseLayers_.size()); ++band) painters_.push_back(make(band));
  }
}

QCoro::Task<void> SessionVideoOverlayPreview::loadMarkers(QPointer<SessionVideoOverlayPreview> self,
                                                          std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> source) {
  // The widget may be destroyed or given another source while this waits. That is why it is held
  // by a `QPointer`, while the source is held by a shared pointer that keeps it alive.
  auto markers = co_await source->loadChaseMapCornerMarkers();
  // A result for a source the preview no longer shows is dropped.
  if (!self || self->inputs_.frameSource != source) co_return;
  self->markers_ = source->labelChaseMapCornerMarkers(markers);
  self->update();
}

// Mirrors the order of `paintEvent`. With one chase map at layout index 3 it gives band 0, chase
// map 3, band 1.
std::vector<std::pair<std::string, std::int64_t>> SessionVideoOverlayPreview::stackOrder() const {
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (std::size_t i = 0; i < painters_.size(); ++i) {
    order.emplace_back("overlay-band", static_cast<std::int64_t>(i));
    if (i < chaseLayers_.size()) order.emplace_back("chase-map", chaseLayers_[i].layoutIndex);
  }
  return order;
}

// Keeps one result per window size, that of the latest time bucket, so repaints within a bucket do
// not sample again. The behind distance comes first in the parameters here, but the cache key and
// the sampler take the ahead distance first.
std::vector<samples::SessionGpsSample> SessionVideoOverlayPreview::windowedChaseRoute(std::int64_t telemetryMs,
                                                                                      double behindMetres,
                                                                                      double aheadMetres) {
  if (!routeWindow_) return {};
  const std::int64_t bucket = telemetryMs / kRouteBucketMs * kRouteBucketMs;
  const auto key = std::make_pair(aheadMetres, behindMetres);
  if (const auto found = routeCache_.find(key); found != routeCache_.end() && found->second.second == bucket) {
    return found->second.first;
  }
  auto& entry = routeCache_[key];
  entry = {routeWindow_->sampleWindowAt(bucket, aheadMetres, behindMetres), bucket};
  return entry.first;
}

// Gives no view for an unknown layer, a missing source or a position past the route's end, and the
// map is then not painted.
std::optional<ChaseMapLayerView> SessionVideoOverlayPreview::chaseMapViewFor(std::int64_t layoutIndex) {
  const auto found = std::find_if(chaseLayers_.begin(), chaseLayers_.end(),
                                  [&](const ChaseLayer& layer) { return layer.layoutIndex == layoutIndex; });
  if (found == chaseLayers_.end() || !inputs_.frameSource) return std::nullopt;
  const double w = width();
  const double h = height();
  // Worked out from the current size on each call, so resizing needs no rebuild.
  const auto rect = overlay_layouts::resolveWidgetRect(found->widget, w, h);
  ChaseMapLayerView view;
  view.rect = toQRectF(rect);
  view.cornerLabelScale = overlay_layouts::mapboxChaseCornerLabelScale(rect, h, w);
  const auto& data = inputs_.playbackData;
  const VehicleType vehicle = data ? data->vehicleType() : VehicleType::car;
  view.zoom = track_maps::chaseBaseZoomForVehicle(vehicle, track_maps::chaseFollowZoomForViewHeight(rect.height));
  // The latitude goes into the conversion from view height to metres; without a known position it
  // is taken as 0.
  const double latitude = routeWindow_ ? routeWindow_->firstLatitude().value_or(0.0) : 0.0;
  const auto window = track_maps::chaseRouteWindowMetres(latitude, rect.height, view.zoom);
  // This is the position last given to `setInputs`, not the one the ticker extrapolates.
  view.positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(inputs_.position).count();
  // Past the last recorded position there is no car to follow: the chase map shows nothing, as the mini-map.
  if (series_.route && isPastRouteEnd(series_.route->points(), view.positionMs)) return std::nullopt;
  view.routeSamples = windowedChaseRoute(view.positionMs, window.behindMetres, window.aheadMetres);
  // A line needs at least two points.
  if (view.routeSamples.size() < 2) {
    // Too short a window: the whole session's route.
    view.routeSamples.clear();
    if (data && data->positionedGpsSamples()) {
      const auto& rows = *data->positionedGpsSamples();
      for (std::size_t i = 0; i < rows.size(); ++i) view.routeSamples.push_back(rows[i]);
    }
  }
  // A map of 300 by 200 gets a radius of 0.04 * 200 = 8.
  view.cornerRadius = kChaseCornerFraction * std::min(view.rect.width(), view.rect.height());
  view.markers = markers_;
  return view;
}

// Alternates band and map from bottom to top, so widgets above a map in the layout also cover it
// here.
void SessionVideoOverlayPreview::paintEvent(QPaintEvent*) {
  if (painters_.empty()) return;
  QPainter painter(this);
  const QSizeF canvas(size());
  for (std::size_t i = 0; i < painters_.size(); ++i) {
    painters_[i]->paint(painter, canvas);
    // The last band has no map above it.
    if (i >= chaseLayers_.size() || !chaseLayers_[i].layer) continue;
    const auto view = chaseMapViewFor(chaseLayers_[i].layoutIndex);
    if (!view || !view->rect.isValid()) continue;
    // Clip and antialiasing must end with this map; a clip left on would cut the next band down to
    // the map's rectangle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(view->rect, view->cornerRadius, view->cornerRadius);
    painter.setClipPath(clip);
    chaseLayers_[i].layer->paint(painter, *view);
    painter.restore();
  }
}

// Painters hold the track texts and the frame is fetched for an unchanged time, so the painters
// are rebuilt and the frame is forced.
void SessionVideoOverlayPreview::onCatalogChanged() {
  createPainters();
  setFrameForElapsed(inputs_.position, true);
  update();
}

void SessionVideoOverlayPreview::changeEvent(QEvent* event) {
  // Words follow the language: the painters carry them.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
    // A new parent counts too, because localizations are looked up starting from this widget and
    // may differ there.
    createPainters();
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace quorvane::video_overlay
