/*
 * Draws the lap video band as a child-widget tree that mirrors the engine's state. Each engine
 * change and each new input set goes through rebuild, which picks one of five states; in the tiles
 * state it syncs one widget per side, lays the grid out and places the widgets, and otherwise it
 * shows a single message view or nothing. Dragging a tile only previews a new order until the
 * drop, after which the page is told the order. Tile callbacks return here by entry id and are
 * passed on to the engine, its clock or the page, so no playback state is kept in the view.
 */
#include "desktop/features/lap_analysis/video/lap_video_band_view.h"

#include <QBoxLayout>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_video_band_view {

const AppLogger& bandLog() { return AppLog::of("desktop.lap_analysis.video"); }

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont feedbackFont() {
  QFont font = desktopTheme().fontOfSize(11, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  return font;
}

// What of a picture setting makes the tile draw its footage anew.
QString pictureSignature(const lap_analysis::LapVideoPicture& picture) {
  // Two pictures with the same five values give the same string, which lets syncTiles keep the
  // widget it has.
  return QStringLiteral("%1/%2/%3/%4/%5")
      .arg(picture.transform.mirror ? 1 : 0)
      .arg(picture.transform.quarterTurns)
      .arg(picture.framing.panX)
      .arg(picture.framing.panY)
      .arg(picture.framing.zoomScale);
}

}  // namespace lap_video_band_view

using namespace lap_video_band_view;
using lap_analysis::LapVideoEntry;

// ---- LapVideoTileDragFeedback

LapVideoTileDragFeedback::LapVideoTileDragFeedback(QString label, QColor color, double width, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), color_(std::move(color)) {
  setObjectName(QStringLiteral("lap-video-drag-feedback"));
  // The card lies under the pointer, so mouse events have to pass through it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The card is 16:9: a width of 220 gives a height of 123.75, rounded to 124.
  resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(width * 9.0 / 16.0)));
}

void LapVideoTileDragFeedback::follow(const QPoint& point) {
  // Centres the card on the point. Half of a 16:9 height is width * 9 / 32, so a 220 wide card
  // moves 110 to the left and 62 up.
  move(point.x() - width() / 2, point.y() - static_cast<int>(std::lround(width() * 9.0 / 32.0)));
  // Tiles rebuilt during the drag are newer siblings and would otherwise be stacked above the
  // card.
  raise();
}

void LapVideoTileDragFeedback::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(0.85);
  // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole stroke inside
  // the widget.
  const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(color_, 2));
  p.setBrush(Qt::black);
  p.drawRoundedRect(card, 10, 10);
  const QFont font = feedbackFont();
  const QFontMetrics metrics(font);
  // Of the 40 kept free, 16 go to the dot and its gap and the other 24 stay as margin. A very
  // narrow card gets room 0 instead of a negative width.
  const int room = std::max(0, width() - 40);
  const QString text = elideToWidth(metrics, label_, room);
  const double textWidth = metrics.horizontalAdvance(text);
  // Dot, gap and text are centred as one group: with a width of 220 and a text of 100 the group is
  // 116 wide, the dot starts at 52 and the text at 68.
  const double total = 8 + 8 + textWidth;
  const double left = (width() - total) / 2;
  const double middle = height() / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(left, middle - 4, 8, 8));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(left + 16, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

// ---- LapCompareLapBox

LapCompareLapBox::LapCompareLapBox(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("lap-analysis-compare-lap"));
  setCursor(Qt::PointingHandCursor);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  text_ = utf8(texts->desktopLapAnalysisCompareLap());
  setToolTip(utf8(texts->desktopLapAnalysisCompareHint()));
  // The painted text may be elided, so the full wording is also given as the accessible name.
  setAccessibleName(text_);
}

void LapCompareLapBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  p.setPen(QPen(colors.outline, 1));
  p.setBrush(Qt::NoBrush);
  // The half pixel inset puts the 1 wide pen on whole pixels and keeps it inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const QFont font = desktopTheme().fontOfSize(12);
  const QFontMetrics metrics(font);
  const QString text = elideToWidth(metrics, text_, std::max(0, width() - 16));
  // A 20 high plus sign, a gap of 6 and one line of text, centred together. The strokes below
  // cross at top + 10 and the text begins at top + 26, so these numbers must change together.
  const double total = 20 + 6 + metrics.height();
  const double top = (height() - total) / 2;
  const double cx = width() / 2.0;
  p.setPen(QPen(colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(cx - 7, top + 10), QPointF(cx + 7, top + 10));
  p.drawLine(QPointF(cx, top + 3), QPointF(cx, top + 17));
  p.setFont(font);
  p.setPen(colors.mutedText);
  p.drawText(QRectF(0, top + 26, width(), metrics.height()), Qt::AlignCenter, text);
}

void LapCompareLapBox::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release inside the box counts, so a press can be abandoned by moving off the box
  // before letting go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// ---- LapVideoBandView

LapVideoBandView::LapVideoBandView(LapVideoBandEngine* engine, LapVideoBandViewInputs inputs, QWidget* parent)
    : QWidget(parent), engine_(engine), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("lap-video-band"));
  setFocusPolicy(Qt::ClickFocus);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The band's height follows from its width through heightForWidth, and the surrounding layout
  // only asks for it when the policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A null engine is allowed and gives the empty state. With the band as context object, the
  // connection ends when either side is destroyed.
  if (engine_) connect(engine_, &LapVideoBandEngine::changed, this, [this] { rebuild(); });
  rebuild();
}

LapVideoBandView::~LapVideoBandView() {
  // startDrag may still hold the mouse grab when the band is destroyed in the middle of a drag.
  if (grabbing_) releaseMouse();
}

void LapVideoBandView::setInputs(LapVideoBandViewInputs inputs) {
  // The whole set is replaced, tile order included, so the page has to hand back an order it was
  // told about or the tiles return to the order it passes here.
  in_ = std::move(inputs);
  rebuild();
}

LapVideoTile* LapVideoBandView::tile(const std::string& id) const {
  const auto found = tiles_.find(id);
  return found == tiles_.end() ? nullptr : found->second.widget.data();
}

QVariantAnimation* LapVideoBandView::slide(const std::string& id) const {
  const auto found = tiles_.find(id);
  return found == tiles_.end() ? nullptr : found->second.slide.data();
}

double LapVideoBandView::bandHeightFor(int count) const {
  // A height given by the page wins over the automatic one, which depends on the number of tiles.
  return in_.bandHeight ? *in_.bandHeight : automaticBandHeight(count);
}

// Must use the same layout arguments as relayout; otherwise the height promised here and the
// height wanted there differ, and relayout keeps asking for new geometry. The message states take
// their view's hint plus 24, and the empty state takes no height.
int LapVideoBandView::heightForWidth(int width) const {
  if (state_ == QStringLiteral("empty")) return 0;
  if (state_ != QStringLiteral("tiles")) return stateView_ ? stateView_->sizeHint().height() + 24 : 0;
  const auto layout = layoutLapTiles(static_cast<int>(arranged_.size()), static_cast<double>(width),
                                     bandHeightFor(static_cast<int>(arranged_.size())), desktopTheme().textScale(),
                                     static_cast<bool>(in_.besideSingle));
  return static_cast<int>(std::ceil(layout.height));
}

// Before the first layout the width may be 0, so 640 stands in for it.
QSize LapVideoBandView::sizeHint() const { return {width() > 0 ? width() : 640, heightForWidth(width() > 0 ? width() : 640)}; }

void LapVideoBandView::clearStateView() {
  // Deleted later because the call can come from a click on the view's own button, whose handler
  // is then still running.
  if (stateView_) stateView_->deleteLater();
  stateView_ = nullptr;
}

void LapVideoBandView::showStateView(QWidget* view) {
  clearStateView();
  // The band takes ownership. The view is in no layout, so its geometry is set here and again by
  // relayout on each resize.
  view->setParent(this);
  stateView_ = view;
  view->setGeometry(rect());
  view->show();
}

// Derives the state anew each time. The order of the checks matters: loading hides everything
// else, a failed load wins over footage found in other sessions, and the absent state needs both
// no clip in the page's session and no shown lap with footage elsewhere.
void LapVideoBandView::rebuild() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  QString state;
  if (!engine_) {
    state = QStringLiteral("empty");
  } else if (engine_->loading()) {
    state = QStringLiteral("loading");
  } else if (engine_->loadFailed()) {
    state = QStringLiteral("failed");
  } else if (engine_->clips().empty() && !engine_->hasOtherSessionFootage()) {
    state = QStringLiteral("absent");
  } else if (engine_->shown().empty()) {
    state = QStringLiteral("empty");
  } else {
    state = QStringLiteral("tiles");
  }
  // The absent band's words follow whether footage was ever linked.
  const bool linked = engine_ && engine_->hasLinkedFootage();
  // The linked flag counts only in the absent state: if footage becomes linked while the band
  // stays absent, the message is built again although the state's name is the same.
  const bool stateChanged = state != state_ || (state == QStringLiteral("absent") && linked != absentLinked_);
  state_ = state;
  absentLinked_ = linked;
  if (state_ != QStringLiteral("tiles")) {
    // The drag ends first, while the tiles and their order still exist, because endDrag places the
    // slots once more and releases the mouse.
    if (drag_.dragging()) endDrag(false);
    for (auto& [id, slot] : tiles_) {
      if (slot.widget) slot.widget->deleteLater();
    }
    tiles_.clear();
    arranged_.clear();
    if (prompt_) prompt_->deleteLater();
    prompt_ = nullptr;
    // An unchanged state keeps its view, so repeated engine changes do not restart the busy
    // indicator.
    if (stateChanged || !stateView_) {
      if (state_ == QStringLiteral("loading")) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addWidget(new DesktopBusyIndicator(28), 0, Qt::AlignCenter);
        box->setObjectName(QStringLiteral("lap-video-loading"));
        showStateView(box);
      } else if (state_ == QStringLiteral("failed")) {
        auto* label = new QLabel(utf8(texts->desktopSessionVideoLoadError()));
        label->setObjectName(QStringLiteral("lap-video-load-error"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.error)));
        showStateView(label);
      } else if (state_ == QStringLiteral("absent")) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("lap-video-absent"));
        auto* column = new QVBoxLayout(box);
        column->setAlignment(Qt::AlignCenter);
        // As the session page says it: only footage that was linked is not on this computer.
        auto* label = new QLabel(in_.ownSession && !linked
                                     ? utf8(texts->videoCameraTileNoFootage())
                                     : utf8(texts->desktopSessionVideoAbsent()));
        label->setObjectName(QStringLiteral("lap-video-absent-text"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.mutedText)));
        column->addWidget(label);
        if (in_.onAddFootage) {
          auto* add = new QPushButton(utf8(texts->desktopAddFootage()));
          add->setObjectName(QStringLiteral("lap-video-add-session-footage"));
          add->setFlat(true);
          add->setCursor(Qt::PointingHandCursor);
          add->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(cssColor(colors.primary)));
          connect(add, &QPushButton::clicked, this, [this] { addFootage(std::nullopt); });
          column->addWidget(add, 0, Qt::AlignCenter);
        }
        showStateView(box);
      } else {
        clearStateView();
      }
    }
    updateGeometry();
    return;
  }
  clearStateView();
  // syncTiles has to run before the geometry calls, since both the band's height and the grid
  // depend on the count in arranged_. relayout is called directly because no resize event comes
  // when the size stays the same.
  syncTiles();
  updateGeometry();
  relayout();
}

// Brings the tile widgets in line with the engine's sides: drops those no longer shown, fills
// fresh inputs for the rest and replaces a widget only when its signature changed. Expects an
// engine; rebuild calls it only in the tiles state, which guarantees one.
void LapVideoBandView::syncTiles() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto entries = engine_->shown();
  std::map<std::string, LapVideoEntry> byId;
  std::vector<std::string> ids;
  for (const auto& entry : entries) {
    // An entry without a side gets no tile, so the tile count can be lower than the number of
    // shown laps.
    if (!engine_->side(entry.id())) continue;
    ids.push_back(entry.id());
    byId.emplace(entry.id(), entry);
  }
  arranged_ = arrangeLapTileIds(ids, in_.tileOrder);
  // The primary tile follows the engine's entry order, not the slots, so moving tiles does not
  // change which one is primary.
  const std::string primaryId = entries.empty() ? std::string() : entries.front().id();
  const auto audible = engine_->audibleEntryId();
  const bool reorderable = arranged_.size() >= 2;

  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (!byId.count(it->first)) {
      if (it->second.widget) it->second.widget->deleteLater();
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& id : arranged_) {
    const auto& entry = byId.at(id);
    const auto side = engine_->side(id);
    LapVideoTileInputs tile;
    tile.id = id;
    tile.title = entry.sourceLabel ? QString::fromStdString(*entry.sourceLabel)
                                   : QString::fromStdString(texts->liveLapNumber(entry.lap.number));
    tile.lapTime = QString::fromStdString(formatLapDurationMs(entry.lap.durationMs));
    tile.color = QColor::fromRgb(entry.colorRgb);
    tile.noFootageText = utf8(texts->desktopLapAnalysisNoLapFootage());
    if (engine_->unalignedIds().count(id)) tile.notMatchedText = utf8(texts->desktopLapAnalysisNotTrackMatched());
    tile.primary = id == primaryId;
    tile.audible = audible && *audible == id;
    tile.awaitingComposition = engine_->awaitingComposition(id);
    const auto composition = engine_->compositionFor(id);
    // Without a composition the tile takes 16:9.
    tile.aspectRatio = composition ? composition->frameAspectRatio : 16.0 / 9.0;
    tile.picture = engine_->pictureOf(id, side->clip);
    tile.standbyPicture = engine_->pictureOf(id, side->standbyClip);
    if (in_.cameraTilesFor) {
      // The closure holds its own copies of the entry and the shared side, so the side lives at
      // least as long as the closure.
      tile.cameraTiles = [make = in_.cameraTilesFor, entry, side] { return make(entry, side); };
    }
    if (in_.overlayFor) tile.overlay = in_.overlayFor(entry, side);
    if (tile.overlay) {
      // The tile may outlive the engine, so the lookup goes through a guarded pointer and then
      // gives no time.
      QPointer<LapVideoBandEngine> engine(engine_);
      tile.telemetryAt = [engine, id](std::int64_t filePositionMs) -> std::optional<std::int64_t> {
        return engine ? engine->telemetryMsForFrame(id, filePositionMs) : std::nullopt;
      };
    }
    tile.side = side;
    tile.clock = engine_->inputs().clock;
    tile.onTogglePlayback = [this, id] { togglePlaybackFrom(id); };
    tile.onListen = [this, id] { listenTo(id); };
    tile.onRetry = [this, id] {
      if (engine_) engine_->retry(id);
    };
    // The tile offers to add footage only when the page can do so, the entry has neither a video
    // plan nor a session of its own, and no clip of the page's session overlaps the lap.
    if (in_.onAddFootage && !entry.videoPlan && !entry.session && !engine_->lapHasAnyFootage(entry.lap)) {
      tile.onAddFootage = [this, id] { addFootage(id); };
    }
    if (reorderable) {
      tile.onDragStart = [this, id](const QPoint&) { startDrag(id); };
    }
    // A tile keeps its widget, and the inputs filled above are dropped, while this string stays
    // the same; a value that must reach an existing tile through its inputs belongs in here.
    // Players and sides count by address, so a new player gives a new widget. When the sound moves
    // from one lap to another, the audible flag flips in two signatures and two widgets are
    // replaced. For callbacks and overlays only their presence counts, and the page raises
    // decorationRevision to force a rebuild.
    const QString signature =
        QStringList{tile.title, tile.lapTime, tile.color.name(), tile.notMatchedText.value_or(QString()),
                    QString::number(tile.primary), QString::number(tile.audible),
                    QString::number(tile.awaitingComposition), QString::number(side->failedClip.has_value()),
                    QString::number(side->covered), QString::number(reinterpret_cast<quintptr>(side->player.get())),
                    QString::number(reinterpret_cast<quintptr>(side->standbyPlayer.get())),
                    QString::number(static_cast<bool>(tile.onAddFootage)), QString::number(reorderable),
                    QString::number(reinterpret_cast<quintptr>(side.get())), QString::number(in_.decorationRevision),
                    pictureSignature(tile.picture), pictureSignature(tile.standbyPicture),
                    QString::number(static_cast<bool>(tile.overlay))}
            .join(QLatin1Char('|'));
    auto& slot = tiles_[id];
    if (slot.widget && slot.signature == signature) continue;
    QRect previous;
    if (slot.widget) {
      previous = slot.widget->geometry();
      slot.widget->deleteLater();
    }
    auto* widget = new LapVideoTile(std::move(tile), this);
    widget->setCursor(reorderable ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    // Without this the replacement would start at Qt's default place in the top left corner and
    // could slide in from there during a drag.
    if (!previous.isNull()) widget->setGeometry(previous);
    widget->show();
    slot.widget = widget;
    slot.signature = signature;
  }
}

// Computes the grid for the current width and then places the slots. The prompt beside a single
// tile is created on demand and removed as soon as the layout has no place for it.
void LapVideoBandView::relayout() {
  if (state_ != QStringLiteral("tiles")) {
    if (stateView_) stateView_->setGeometry(rect());
    return;
  }
  const int count = static_cast<int>(arranged_.size());
  layout_ = layoutLapTiles(count, static_cast<double>(width()), bandHeightFor(count), desktopTheme().textScale(),
                           static_cast<bool>(in_.besideSingle));
  if (layout_.promptShown && !prompt_ && in_.besideSingle) {
    prompt_ = in_.besideSingle();
    prompt_->setParent(this);
    prompt_->setProperty("slotKey", QStringLiteral("lap-video-beside-single"));
    prompt_->show();
  } else if (!layout_.promptShown && prompt_) {
    prompt_->deleteLater();
    prompt_ = nullptr;
  }
  const int wanted = static_cast<int>(std::ceil(layout_.height));
  // The parent layout is asked for another height only when the present one is wrong; the resize
  // that follows runs relayout again and then finds the heights equal.
  if (height() != wanted) updateGeometry();
  placeSlots();
}

void LapVideoBandView::placeSlots() {
  // During a drag this is the previewed order, while arranged_ keeps the order from before the
  // drop.
  const auto order = drag_.slotOrder(arranged_);
  // Tiles slide only while a drag runs or settles; on a resize or a plain rebuild they are put in
  // place at once.
  const bool animate = drag_.dragging() || drag_.settling();
  const auto& grid = layout_.grid;
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto found = tiles_.find(order[i]);
    if (found == tiles_.end() || !found->second.widget) continue;
    auto& slot = found->second;
    // Rounds outwards to whole pixels: a box from 10.4 to 110.6 becomes 10 to 111.
    const QRect target = slotBox(static_cast<int>(i)).toAlignedRect();
    auto* widget = slot.widget.data();
    // The dragged tile stays where it was, faded.
    const bool dragged = drag_.draggingId() && *drag_.draggingId() == order[i];
    if (dragged) {
      // The method runs many times during a drag, so the effect is installed only once. The widget
      // owns it, and setting null below deletes it.
      if (!widget->graphicsEffect()) {
        auto* fade = new QGraphicsOpacityEffect(widget);
        fade->setOpacity(0.4);
        widget->setGraphicsEffect(fade);
      }
    } else if (widget->graphicsEffect()) {
      widget->setGraphicsEffect(nullptr);
    }
    if (slot.slide) {
      // A slide already heading for this slot goes on undisturbed; restarting it at each pass
      // would stretch the movement. One with another target is stopped, which does not emit
      // finished, and a new one starts from where the tile is now.
      if (slot.slide->endValue().toRect() == target) continue;
      slot.slide->stop();
      slot.slide->deleteLater();
      slot.slide = nullptr;
    }
    if (!animate || widget->geometry().isNull() || widget->geometry() == target) {
      widget->setGeometry(target);
      continue;
    }
    auto* move = new QVariantAnimation(this);
    move->setDuration(static_cast<int>(kLapTileSettleDuration.count()));
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setStartValue(widget->geometry());
    move->setEndValue(target);
    QPointer<LapVideoTile> tile(widget);
    connect(move, &QVariantAnimation::valueChanged, widget, [tile](const QVariant& value) {
      if (tile) tile->setGeometry(value.toRect());
    });
    // The context is the band and not the tile, so the end of the move is still reported when the
    // tile was replaced meanwhile.
    connect(move, &QVariantAnimation::finished, this, [this, move] {
      move->deleteLater();
      moveSettled();
    });
    slot.slide = move;
    move->start();
  }
  if (prompt_ && layout_.promptShown && !order.empty()) {
    const QRectF tileBox = slotBox(0);
    // The prompt shares the tile's bottom edge. Its height is that of a 16:9 picture in a tile 9
    // narrower, plus 9: a tile width of 329 gives 320 * 9 / 16 + 9 = 189.
    const double promptHeight = (grid.tileWidth - 9) * 9.0 / 16.0 + 9;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double left = rtl ? tileBox.left() - kLapTilePromptGap - layout_.promptWidth
                            : tileBox.right() + kLapTilePromptGap;
    prompt_->setGeometry(QRectF(left, tileBox.bottom() - promptHeight, layout_.promptWidth, promptHeight).toAlignedRect());
  }
}

QRectF LapVideoBandView::slotBox(int index) const {
  QRectF box = layout_.grid.slotRect(index);
  // The grid counts from left to right, so right-to-left layouts mirror the box: in a grid 600
  // wide, a slot from 0 to 290 moves to 310 to 600.
  if (layoutDirection() == Qt::RightToLeft) box.moveLeft(layout_.grid.width - box.right());
  return box;
}

void LapVideoBandView::moveSettled() {
  if (drag_.moveSettled()) placeSlots();
}

void LapVideoBandView::resizeEvent(QResizeEvent*) { relayout(); }

void LapVideoBandView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A switch of the window's language between left-to-right and right-to-left turns the slots round.
  if (event->type() == QEvent::LayoutDirectionChange) placeSlots();
}

void LapVideoBandView::startDrag(const std::string& id) {
  // Requests are ignored with fewer than two tiles, during a running drag and, below, for an id
  // that has no slot.
  if (arranged_.size() < 2 || drag_.dragging()) return;
  if (std::find(arranged_.begin(), arranged_.end(), id) == arranged_.end()) return;
  drag_.start(id, arranged_);
  if (auto* dragged = tile(id)) {
    // Wide tiles get a card of at most 220; a tile 180 wide gets a card of 180.
    const double w = std::min(layout_.grid.tileWidth, 220.0);
    feedback_ = new LapVideoTileDragFeedback(dragged->inputs().title, dragged->inputs().color, w, this);
    feedback_->follow(mapFromGlobal(QCursor::pos()));
    feedback_->show();
  }
  // With the grab, moves and the release reach the band even outside its bounds and even if a
  // rebuild deletes the tile where the drag began.
  grabMouse(Qt::ClosedHandCursor);
  grabbing_ = true;
  // Escape cancels the drag through keyPressEvent, which needs the keyboard focus.
  setFocus(Qt::OtherFocusReason);
  placeSlots();
}

void LapVideoBandView::dragOver(const QPoint& point) {
  if (!drag_.dragging() || layout_.grid.count == 0) return;
  if (feedback_) feedback_->follow(point);
  QPointF onGrid(point);
  // The pointer is mirrored like the slots before the lookup: x 500 in a grid 600 wide is looked
  // up at 100.
  if (layoutDirection() == Qt::RightToLeft) onGrid.setX(layout_.grid.width - onGrid.x());
  if (drag_.over(layout_.grid.indexAt(onGrid))) placeSlots();
}

void LapVideoBandView::dragLeft() {
  if (drag_.left(arranged_)) placeSlots();
}

// Ends a drag from a drop, from Escape or because the tiles go away. The grab and the card are
// released before the result is looked at, so they are gone even when there was no drag to end.
void LapVideoBandView::endDrag(bool accepted) {
  if (grabbing_) {
    releaseMouse();
    grabbing_ = false;
  }
  if (feedback_) feedback_->deleteLater();
  feedback_ = nullptr;
  const auto ended = drag_.end(accepted, arranged_);
  if (!ended) return;
  // A rejected drop, or one that leaves the order as it was, is neither logged nor reported; the
  // tiles are just placed again below.
  if (ended->accepted && ended->changed) {
    bandLog().info("Lap analysis video tile moved.",
                   LogFields{{"session", engine_ ? engine_->inputs().session.id : std::string()},
                             {"from", static_cast<std::int64_t>(ended->from)},
                             {"to", static_cast<std::int64_t>(ended->to)},
                             {"tiles", static_cast<std::int64_t>(ended->order.size())}});
    // The page keeps the order and hands it back; the band shows it from now on.
    in_.tileOrder = ended->order;
    arranged_ = arrangeLapTileIds(arranged_, in_.tileOrder);
    // Called after the band has taken the new order, so a rebuild triggered from inside the
    // callback already finds it.
    if (in_.onTileOrderChanged) in_.onTileOrderChanged(ended->order);
  }
  placeSlots();
}

void LapVideoBandView::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.dragging()) return QWidget::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  if (rect().contains(point)) {
    dragOver(point);
  } else {
    // Outside the band the card keeps following the pointer, but the preview is withdrawn.
    if (feedback_) feedback_->follow(point);
    dragLeft();
  }
}

void LapVideoBandView::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_.dragging()) return QWidget::mouseReleaseEvent(event);
  // A release outside the band counts as a cancelled drop.
  endDrag(rect().contains(event->position().toPoint()));
}

void LapVideoBandView::keyPressEvent(QKeyEvent* event) {
  if (drag_.dragging() && event->key() == Qt::Key_Escape) {
    // The preview is taken back first, then the drag ends without being accepted.
    dragLeft();
    endDrag(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

// All tiles share one clock, so any tile starts or stops the whole band; the id is used only for
// the log.
void LapVideoBandView::togglePlaybackFrom(const std::string& id) {
  if (!engine_ || !engine_->inputs().clock) return;
  auto* clock = engine_->inputs().clock;
  const auto entries = engine_->shown();
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const LapVideoEntry& e) { return e.id() == id; });
  // Logged before the toggle, so the negated state is the one the clock is about to be switched
  // to. An entry no longer shown is logged as lap 0.
  bandLog().debug("Playback toggled from a lap tile.",
                  LogFields{{"session", engine_->inputs().session.id},
                            {"lap", entry == entries.end() ? std::int64_t{0} : entry->lap.number},
                            {"optimal", entry != entries.end() && entry->isOptimal()},
                            {"play", !clock->isPlaying()}});
  clock->togglePlayback();
}

void LapVideoBandView::listenTo(const std::string& id) {
  if (!engine_) return;
  const auto audible = engine_->audibleEntryId();
  // A click on the tile already heard does nothing, not even a log line.
  if (audible && *audible == id) return;
  const auto entries = engine_->shown();
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const LapVideoEntry& e) { return e.id() == id; });
  bandLog().info("Lap analysis sound moved to another lap.",
                 LogFields{{"session", engine_->inputs().session.id},
                           {"lap", entry == entries.end() ? std::int64_t{0} : entry->lap.number},
                           {"optimal", entry != entries.end() && entry->isOptimal()}});
  engine_->listenTo(id);
}

// The id only tells the log whether a tile or the absent band asked; the page's callback gets no
// lap.
void LapVideoBandView::addFootage(const std::optional<std::string>& id) {
  LogFields fields;
  fields.set("session", engine_ ? engine_->inputs().session.id : std::string());
  if (id && engine_) {
    for (const auto& entry : engine_->shown()) {
      if (entry.id() == *id) fields.set("lap", entry.lap.number);
    }
  }
  fields.set("from", std::string(id ? "tile" : "band"));
  bandLog().debug("Add footage requested from lap comparison.", fields);
  if (in_.onAddFootage) in_.onAddFootage();
}

}  // namespace quorvane::desktop
