/*
 * Stacks a caption row over a body in which a track map, a corner pill and a rotation dial
 * overlap. Setters store plain values and then take one or both of two paths: rebuildScene()
 * composes what the map's layer painter draws and asks for a repaint only when one is needed, and
 * layoutOverlays() sizes the map and places the pill and dial over it. Body resizes reach the
 * second path through an event filter. Signals from the map, toggle and dial are passed on without
 * changing any state here.
 */
#include "desktop/features/lap_analysis/map/lap_analysis_map_panel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/track_map/lap_map_alignment_toggle.h"
#include "desktop/features/track_map/map_tile_loader.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_analysis_map_panel {
namespace {

constexpr double kDialInset = 4;
constexpr double kCompactBelow = 480;
constexpr double kDialMaxWidthShare = 0.6;
constexpr double kDialMaxHeightShare = 0.8;
constexpr int kPillTop = 8;

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

}  // namespace
}  // namespace lap_analysis_map_panel

using namespace lap_analysis_map_panel;
using lap_timing::LapComparisonAlignment;

// A hovered band wins over the zoom. With no band, a window of 0.25 to 0.6 is returned as it is,
// while the full 0 to 1 gives nothing, since marking the whole lap would tell the user nothing.
std::optional<std::pair<double, double>> lapMapHighlightedStretch(
    const std::optional<std::pair<double, double>>& hoveredBand, double windowStart, double windowEnd) {
  if (hoveredBand) return hoveredBand;
  if (windowStart > 0 || windowEnd < 1) return std::make_pair(windowStart, windowEnd);
  return std::nullopt;
}

LapRotationDialFit lapRotationDialFit(QSizeF layer) {
  const bool compact = layer.width() < kCompactBelow || layer.height() < kCompactBelow;
  return {compact, compact ? LapCornerRotationDial::kCompactWidth : LapCornerRotationDial::kRegularWidth};
}

double lapRotationDialScale(QSizeF layer, QSizeF card) {
  // A card without a size would divide by zero. For a 200 by 150 layer and a 152 by 200 card the
  // shares give 120/152 = 0.79 and 120/200 = 0.6, so the tighter 0.6 is used. The upper limit of 1
  // means the card is shrunk but never enlarged.
  if (card.width() <= 0 || card.height() <= 0) return 1;
  return std::clamp(std::min(layer.width() * kDialMaxWidthShare / card.width(),
                             layer.height() * kDialMaxHeightShare / card.height()),
                    0.1, 1.0);
}

LapTrackRotationArrows LapRotationArrowMemo::arrowsFor(bool rotationByCornerShown, const void* rotationsIdentity,
                                                       const std::function<std::vector<LapRotationApex>()>& apexes,
                                                       const QColor& lapColour, const QColor& baseColour) {
  if (!rotationByCornerShown) return nullptr;
  // Only the address of the rotations is compared, not their content, so a caller must pass a
  // different one when the list changes. Hiding the graph returns null above but keeps the cached
  // arrows for the next time.
  if (arrows_ && identity_ == rotationsIdentity && lapColour_ == lapColour && baseColour_ == baseColour) return arrows_;
  // A fresh list is built rather than refilling the old one, because a scene may still share it.
  auto arrows = std::make_shared<std::vector<LapTrackRotationArrow>>();
  for (const auto& apex : apexes()) {
    arrows->push_back({apex.latitude, apex.longitude, apex.referenceCourseDegrees, baseColour});
    arrows->push_back({apex.latitude, apex.longitude, apex.courseDegrees, lapColour});
  }
  identity_ = rotationsIdentity;
  lapColour_ = lapColour;
  baseColour_ = baseColour;
  arrows_ = std::move(arrows);
  return arrows_;
}

LapAnalysisMapPanel::LapAnalysisMapPanel(QWidget* parent) : LapAnalysisMapPanel(configuredMapTileOrigin(), parent) {}

LapAnalysisMapPanel::LapAnalysisMapPanel(const QString& tileOrigin, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lap-analysis-map"));
  const auto& c = desktopTheme().colors();
  lapColour_ = c.primary;
  baseColour_ = c.tertiary;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  header_ = new QWidget(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(8, 2, 8, 2);
  caption_ = new QLabel(header_);
  caption_->setObjectName(QStringLiteral("lap-analysis-map-caption"));
  caption_->setTextFormat(Qt::PlainText);
  caption_->setFont(desktopTheme().font(DesktopTextRole::labelMedium, 600));
  caption_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.mutedText)));
  // The caption gives way to the toggle in a narrow panel rather than widening it.
  caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  toggle_ = new LapMapAlignmentToggle(header_);
  toggle_->setVisible(false);
  row->addWidget(caption_, 1);
  row->addWidget(toggle_);
  column->addWidget(header_);

  body_ = new QWidget(this);
  // The map reads the same in every language; only the cards over it follow the reading direction.
  body_->setLayoutDirection(Qt::LeftToRight);
  body_->installEventFilter(this);
  column->addWidget(body_, 1);
  map_ = new DesktopTrackMap(tileOrigin, body_);
  map_->setLayerPainter([this](QPainter& painter, const MapProjection& projection) {
    // The projection of the latest paint is kept for the comparison in rebuildScene().
    sceneProjection_ = projection;
    paintLapTrackMap(painter, scene_, projection, &worldCache_);
  });
  pill_ = new QLabel(body_);
  pill_->setObjectName(QStringLiteral("lap-analysis-map-corner"));
  pill_->setTextFormat(Qt::PlainText);
  // Drags and clicks on the pill go through to the map.
  pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
  pill_->setFont(desktopTheme().fontOfSize(12, 600));
  pill_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; }")
                           .arg(cssColor(c.surface, 0.78), cssColor(c.text)));
  pill_->setVisible(false);
  dial_ = new LapCornerRotationDial(body_);
  dial_->setVisible(false);

  connect(map_, &DesktopTrackMap::satelliteToggled, this, &LapAnalysisMapPanel::satelliteToggled);
  connect(toggle_, &LapMapAlignmentToggle::alignmentChosen, this, &LapAnalysisMapPanel::alignmentChosen);
  connect(dial_, &LapCornerRotationDial::closeRequested, this, &LapAnalysisMapPanel::dialCloseRequested);
  applyTexts();
}

void LapAnalysisMapPanel::setLaps(LapAnalysisMapLaps laps) {
  laps_ = std::move(laps);
  map_->setOutline(laps_.outline);
  // With a single lap there is nothing to align.
  toggle_->setVisible(laps_.drawnLapCount >= 2);
  rebuildScene();
}

void LapAnalysisMapPanel::setCursorState(LapAnalysisMapCursor cursor) {
  cursor_ = std::move(cursor);
  map_->setFollowPosition(cursor_.follow);
  rebuildScene();
  layoutOverlays();
}

void LapAnalysisMapPanel::setSatellite(bool shown) {
  satellite_ = shown;
  map_->setSatellite(shown);
  rebuildScene();
}

void LapAnalysisMapPanel::setAlignment(LapComparisonAlignment alignment) {
  alignment_ = alignment;
  toggle_->setAlignment(alignment);
  layoutOverlays();
}

void LapAnalysisMapPanel::setDialEnabled(bool enabled) {
  dialEnabled_ = enabled;
  layoutOverlays();
}

void LapAnalysisMapPanel::setRotationColours(const QColor& lapColour, const QColor& baseColour) {
  lapColour_ = lapColour;
  baseColour_ = baseColour;
  layoutOverlays();
}

void LapAnalysisMapPanel::setHeaderShown(bool shown) { header_->setVisible(shown); }

void LapAnalysisMapPanel::rebuildScene() {
  const auto& c = desktopTheme().colors();
  LapTrackMapScene scene;
  scene.outline = laps_.outline;
  scene.cars = cursor_.cars;
  scene.outlineColour = satellite_ ? c.text : c.outline;
  scene.markerColour = c.text;
  scene.ringColour = c.surface;
  scene.startPosition = laps_.startPosition;
  scene.sectorPositions = laps_.sectorPositions;
  scene.windowStart = cursor_.windowStart;
  scene.windowEnd = cursor_.windowEnd;
  scene.windowColour = withAlpha(c.primary, 0.55);
  scene.arrows = laps_.arrows;
  // Both sides get the same projection, so only a change in the scene itself counts here. The new
  // scene is stored either way.
  const bool changed = lapTrackMapNeedsRepaint(scene_, sceneProjection_, scene, sceneProjection_);
  scene_ = std::move(scene);
  if (!changed) return;
  ++sceneRepaints_;
  map_->update();
}

void LapAnalysisMapPanel::layoutOverlays() {
  const QRect area = body_->rect();
  map_->setGeometry(area);

  const bool pill = cursor_.cornerName.has_value() && !cursor_.cornerName->isEmpty();
  pill_->setVisible(pill);
  if (pill) {
    // The pill keeps 8 pixels free on each side, and its text gives up 16 more for the style
    // sheet's padding: a 300 wide body leaves 284 for the pill and 268 for the text.
    const int room = std::max(area.width() - 16, 0);
    const QFontMetricsF metrics(pill_->font());
    pill_->setText(metrics.elidedText(*cursor_.cornerName, Qt::ElideRight, std::max(room - 16, 0)));
    pill_->adjustSize();
    const int width = std::min(pill_->width(), room);
    pill_->setGeometry((area.width() - width) / 2, kPillTop, width, pill_->height());
    pill_->raise();
  }

  // The dial needs all three: its switch on, the laps aligned by position and a rotation reading
  // at the cursor.
  const bool dial = dialEnabled_ && alignment_ == LapComparisonAlignment::position && cursor_.rotation.has_value();
  dial_->setVisible(dial);
  if (dial) {
    const QSizeF layer(std::max(area.width() - 2 * kDialInset, 0.0), std::max(area.height() - 2 * kDialInset, 0.0));
    const auto fit = lapRotationDialFit(layer);
    // The body is fixed left to right and the card would inherit that, so it gets the panel's own
    // direction instead.
    dial_->setLayoutDirection(layoutDirection());
    // The card must be measured at full size before the scale is worked out. In a layer 190 wide,
    // a 152 wide card needs 114/152 = 0.75; measured while already at 0.75 it would be 114 wide
    // and come out at 1, so the size would flip from pass to pass.
    dial_->setScale(1);
    dial_->setValues(*cursor_.rotation, lapColour_, baseColour_, fit.width, fit.compact);
    dial_->setScale(lapRotationDialScale(layer, QSizeF(dial_->size())));
    dial_->move(static_cast<int>(kDialInset), static_cast<int>(kDialInset));
    dial_->raise();
  }
}

bool LapAnalysisMapPanel::eventFilter(QObject* watched, QEvent* event) {
  // No layout manages the map and the overlays inside the body, so each resize has to place them
  // again. The event still goes on to the body.
  if (watched == body_ && event->type() == QEvent::Resize) layoutOverlays();
  return QWidget::eventFilter(watched, event);
}

void LapAnalysisMapPanel::retranslate() { applyTexts(); }

void LapAnalysisMapPanel::applyTexts() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  caption_->setText(QString::fromUtf8(catalogue->videoLayoutWidgetRouteMap()));
  map_->retranslate();
  toggle_->retranslate();
  // A hidden dial can wait: when layoutOverlays() next shows it, setValues() reads the catalogue
  // afresh.
  if (dial_->isVisible()) dial_->retranslate();
}

// The page may build the panel before placing it under the window's catalogue, and the window can switch
// language live: either way the panel's texts, and its children's, follow the catalogue it stands under.
void LapAnalysisMapPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) {
    // Checking for the scope already followed keeps applyTexts() from being connected twice, and a
    // move to another scope drops the old connection.
    if (auto* scope = l10n::LocalizationScope::of(this); scope != nullptr && scope != followedScope_) {
      if (followedScope_) disconnect(followedScope_, nullptr, this, nullptr);
      followedScope_ = scope;
      connect(scope, &l10n::LocalizationScope::localizationsChanged, this, &LapAnalysisMapPanel::applyTexts);
    }
    applyTexts();
  }
  // The body stays left to right for the map; the dial card reads in the page's direction.
  if (event->type() == QEvent::LayoutDirectionChange) layoutOverlays();
}

}  // namespace quorvane::desktop
