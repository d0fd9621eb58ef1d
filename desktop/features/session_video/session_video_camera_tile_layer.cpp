/*
 * Places live camera pictures over a session video stage and lets the user pan them inside their
 * frames. Free functions turn a layout document and a camera source into tile placements,
 * placeholder slots and picture rectangles. The layer's rebuild matches tile widgets to those
 * placements, and applySnapshots then hands them the companion decoders' current state. A tile and
 * the background frame share one gesture scheme: a press starts a CameraTileFramingDrag, moves
 * update it and a release saves the result through the editor. While a drag or its save is
 * pending, shownFraming prefers the dragged framing to the stored one. Setting inputs must come
 * before snapshots can show, because snapshots are looked up by the placed tile's group.
 */
#include "desktop/features/session_video/session_video_camera_tile_layer.h"

#include "desktop/features/session_video/session_video_view_model.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/session_video/session_video_manage_icons.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "overlay/previews/video_overlay_static_preview.h"

namespace quorvane::desktop {

using overlay_layouts::CameraOverlayFit;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutDocumentPtr;

namespace {

// The index is not range-checked here, so callers must pass a valid position in layout.widgets.
bool isVisibleCamera(const SessionVideoLayoutDocument& layout, std::size_t index) {
  const auto& widget = layout.widgets[index];
  return widget.type == OverlayWidgetType::camera && widget.visible;
}

// Gives nullopt for a hidden widget, a widget that is not a camera, a source without the callback,
// or a slot the source has no group for. Callers treat these cases alike.
std::optional<std::string> groupOfSlot(const SessionVideoLayoutDocument& layout, std::size_t index,
                                       const SessionVideoCameraTileSource& source) {
  if (!isVisibleCamera(layout, index) || !source.cameraClipGroupIdForSlot) return std::nullopt;
  return source.cameraClipGroupIdForSlot(static_cast<std::int64_t>(index));
}

std::optional<std::string> pathOfGroup(const std::string& group, const SessionVideoCameraTileSource& source) {
  return source.videoFilePathForSource ? source.videoFilePathForSource(group) : std::nullopt;
}

// The remembered hidden-slot copies: per layout object (held weakly), per sorted index key.
struct HiddenSlotMemo {
  // Guards entries, because the memo is one static object shared by every caller in the process.
  std::mutex mutex;
  // The raw pointer is just a lookup key. The weak_ptr beside it tells whether that address still
  // belongs to the same layout, and holding it weakly means the memo does not keep a layout alive.
  std::map<const SessionVideoLayoutDocument*,
           std::pair<std::weak_ptr<const SessionVideoLayoutDocument>, std::map<std::string, SessionVideoLayoutDocumentPtr>>>
      entries;
};

HiddenSlotMemo& hiddenSlotMemo() {
  static HiddenSlotMemo memo;
  return memo;
}

}  // namespace

// Builds the list in draw order, back to front as the layer later raises it. A visible camera slot
// gets a placement when it has a group other than the left-out one and that group has a file path.
// With a path missing, sessionVideoCameraPlaceholderSlots reports the slot instead, so the two
// functions must keep the same conditions.
std::vector<SessionVideoCameraTilePlacement> sessionVideoCameraTilePlacements(
    double width, double height, const SessionVideoLayoutDocument& layout, const std::optional<std::string>& leftOutGroup,
    const SessionVideoCameraTileSource& source) {
  std::vector<SessionVideoCameraTilePlacement> placements;
  for (const auto index : overlay_layouts::widgetIndexesInDrawOrder(layout)) {
    const auto group = groupOfSlot(layout, index, source);
    // With no left-out group the comparison is between a filled and an empty optional, which is
    // false, so nothing is skipped on that account.
    if (!group || group == leftOutGroup) continue;
    const auto path = pathOfGroup(*group, source);
    if (!path) continue;
    const auto& widget = layout.widgets[index];
    SessionVideoCameraTilePlacement placement;
    placement.slot = static_cast<std::int64_t>(index);
    placement.groupId = *group;
    placement.path = *path;
    placement.rect = overlay_layouts::resolveWidgetRect(widget, width, height);
    placement.fit = widget.cameraConfig.fit;
    // The first segment of the group decides the mirroring. If no segment matches, the placement
    // keeps its default value.
    for (const auto& segment : source.segments) {
      if (segment.groupId == *group) {
        placement.mirrorImage = segment.mirrorImage;
        break;
      }
    }
    const auto turns = source.videoClipRotationQuarterTurns ? source.videoClipRotationQuarterTurns(*group) : 0;
    // In C++ the remainder of a negative number is negative, so 4 is added before the second
    // modulo. For example, -1 gives -1, then 3, then 3, and 5 gives 1, then 5, then 1.
    placement.quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
    if (source.videoClipFraming) placement.framing = source.videoClipFraming(*group);
    placements.push_back(std::move(placement));
  }
  return placements;
}

// Collects the visible camera slots that have no picture to show, either because no group is
// assigned or because the group has no file path. The result is a set of widget indexes,
// independent of draw order.
std::set<std::int64_t> sessionVideoCameraPlaceholderSlots(const SessionVideoLayoutDocument& layout,
                                                          const std::optional<std::string>& leftOutGroup,
                                                          const SessionVideoCameraTileSource& source) {
  std::set<std::int64_t> placeholderSlots;
  for (std::size_t index = 0; index < layout.widgets.size(); ++index) {
    if (!isVisibleCamera(layout, index)) continue;
    const auto group = groupOfSlot(layout, index, source);
    // The stage itself shows the left-out group.
    if (group && leftOutGroup && *group == *leftOutGroup) continue;
    if (!group || !pathOfGroup(*group, source)) placeholderSlots.insert(static_cast<std::int64_t>(index));
  }
  return placeholderSlots;
}

// Hides all visible cameras in the layout, so that an overlay drawn from the result does not draw
// them a second time over the tiles. A null layout comes back as null, and a layout without
// visible cameras comes back as the same pointer.
SessionVideoLayoutDocumentPtr sessionVideoOverlayLayoutOverTiles(const SessionVideoLayoutDocumentPtr& layout) {
  if (!layout) return layout;
  std::vector<std::int64_t> cameras;
  for (std::size_t index = 0; index < layout->widgets.size(); ++index) {
    if (isVisibleCamera(*layout, index)) cameras.push_back(static_cast<std::int64_t>(index));
  }
  return sessionVideoLayoutWithSlotsHidden(layout, cameras);
}

// Returns a copy of the layout with the given widgets made invisible. Repeated calls with the same
// layout object and the same set of indexes return the same pointer while the memo holds it, so
// callers can compare layouts by address.
SessionVideoLayoutDocumentPtr sessionVideoLayoutWithSlotsHidden(const SessionVideoLayoutDocumentPtr& layout,
                                                                 const std::vector<std::int64_t>& indexes) {
  if (!layout) return layout;
  std::vector<std::int64_t> sorted = indexes;
  // Sorting and removing duplicates makes the key independent of how the caller listed the slots:
  // {3, 1, 3} and {1, 3} both become "1,3".
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.empty()) return layout;
  std::string key;
  for (const auto index : sorted) key += (key.empty() ? "" : ",") + std::to_string(index);
  auto& memo = hiddenSlotMemo();
  // The lock is held until the function returns, so two threads asking for the same copy cannot
  // both build it.
  std::lock_guard lock(memo.mutex);
  // Layouts that went out of use take their copies with them.
  std::erase_if(memo.entries, [](const auto& entry) { return entry.second.first.expired(); });
  auto& [owner, copies] = memo.entries[layout.get()];
  // A new layout can be allocated at the address of a destroyed one. Comparing the locked owner
  // with the argument catches that, as well as a freshly created entry, and the copies of the
  // former owner are cleared before lookup.
  if (owner.lock() != layout) {
    owner = layout;
    copies.clear();
  }
  if (const auto found = copies.find(key); found != copies.end()) return found->second;
  auto widgets = layout->widgets;
  for (const auto index : sorted) {
    // Indexes outside the widget list are ignored, though they still form part of the key.
    if (index < 0 || index >= static_cast<std::int64_t>(widgets.size())) continue;
    widgets[static_cast<std::size_t>(index)] = widgets[static_cast<std::size_t>(index)].copyWith({.visible = false});
  }
  auto copy = layout->copyWith({.widgets = std::move(widgets)});
  copies.emplace(key, copy);
  return copy;
}

// Works in tile coordinates with the origin at the tile's top left. Extents and pans are fractions
// of the tile, so a stored framing holds at any tile size. On a 200 by 100 tile, extents of 2 and
// 1 with panX 0.1 and panY 0 give a 400 by 100 picture centred at (120, 50), which spans x from
// -80 to 320.
QRectF cameraTilePictureRect(const QSizeF& tile, const CameraTileFootageFit& fit, const CameraTileFraming& framing) {
  const auto [ex, ey] = fit.extentAt(framing.zoomScale);
  const QSizeF size(ex * tile.width(), ey * tile.height());
  const QPointF centre(tile.width() / 2 + framing.panX * tile.width(), tile.height() / 2 + framing.panY * tile.height());
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// Uses a default footage fit, which stands for a picture with the same aspect as its box, as the
// background frame's drag does. The result is moved to the box's own position, unlike the
// tile-relative rectangle above.
QRectF sessionVideoFramedPictureRect(const QRectF& box, const CameraTileFraming& framing) {
  return cameraTilePictureRect(box.size(), CameraTileFootageFit{}, overlay_layouts::framedPictureFraming(framing))
      .translated(box.topLeft());
}

// Turns a stored framing into one that can be drawn. Zoom is clamped first because the pan limits
// depend on it, and a pan that is NaN or infinite becomes 0 so it cannot reach the geometry. When
// the footage cannot be measured, the pans stay unclamped.
CameraTileFraming cameraTileDrawnFraming(const CameraTileFraming& framing, CameraOverlayFit fit, int quarterTurns,
                                         const QSizeF& tile, const QSizeF& rawSize) {
  CameraTileFraming drawn = framing;
  drawn.zoomScale = overlay_layouts::clampCameraZoom(drawn.zoomScale);
  if (!std::isfinite(drawn.panX)) drawn.panX = 0;
  if (!std::isfinite(drawn.panY)) drawn.panY = 0;
  if (const auto measured = CameraTileFootageFit::measure(fit, quarterTurns, tile.width(), tile.height(),
                                                          rawSize.width(), rawSize.height())) {
    drawn = measured->clamp(drawn);
  }
  return drawn;
}

// Draws one still frame with the same fit, framing and rectangle helpers that place the live
// surface, so both show the same part of the picture. Nothing is drawn when the fit cannot be
// measured.
void paintCameraTilePicture(QPainter& painter, const QRectF& tile, const QImage& frame, CameraOverlayFit fit,
                            bool mirrorImage, int quarterTurns, const CameraTileFraming& framing) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  const QSizeF raw(frame.width(), frame.height());
  const auto measured = CameraTileFootageFit::measure(fit, turns, tile.width(), tile.height(), raw.width(), raw.height());
  if (!measured) return;
  const auto drawn = measured->clamp(cameraTileDrawnFraming(framing, fit, turns, tile.size(), raw));
  const QRectF box = cameraTilePictureRect(tile.size(), *measured, drawn).translated(tile.topLeft());
  painter.save();
  // Intersecting keeps any clip the caller already set, and stops a zoomed picture from spilling
  // out of its tile.
  painter.setClipRect(tile, Qt::IntersectClip);
  // Painter transforms apply to the drawing in reverse order of these calls: the picture is
  // mirrored in its own unturned axes, then rotated, then moved to the box centre. Swapping the
  // rotation and the scale would mirror along the wrong axis for odd turns.
  painter.translate(box.center());
  painter.rotate(90.0 * turns);
  if (mirrorImage) painter.scale(-1, 1);
  // Before the turn the picture's sides are the box's, swapped for an odd turn.
  const QSizeF upright = turns % 2 ? box.size().transposed() : box.size();
  painter.drawImage(QRectF(-upright.width() / 2, -upright.height() / 2, upright.width(), upright.height()), frame);
  painter.restore();
}

// ---- Drag

bool CameraTileFramingDrag::start(const CameraTileFraming& current, const std::optional<CameraTileFootageFit>& fit) {
  if (!fit) return false;
  const auto [limitX, limitY] = fit->panLimitAt(current.zoomScale);
  if (limitX <= 0 && limitY <= 0) return false;
  fit_ = fit;
  dragging_ = true;
  framing_ = fit->clamp(current);
  return true;
}

// Pixel steps become fractions of the tile, so 20 pixels on a 200 pixel wide tile add 0.1 to panX.
// The clamped result is the base for the next step, so after the pointer overshoots the limit,
// moving back shifts the picture at once.
void CameraTileFramingDrag::update(double dx, double dy, const QSizeF& tile) {
  if (!dragging_ || !fit_ || !framing_ || tile.width() <= 0 || tile.height() <= 0) return;
  CameraTileFraming moved = *framing_;
  moved.panX += dx / tile.width();
  moved.panY += dy / tile.height();
  framing_ = fit_->clamp(moved);
}

// Ends the gesture and returns a framing only if it differs from the stored one. In that case
// framing_ is kept on purpose: it goes on being shown while the save runs, until drop or reset
// clears it. An unchanged framing is cleared here and nothing needs saving.
std::optional<CameraTileFraming> CameraTileFramingDrag::finish(const CameraTileFraming& stored) {
  if (!dragging_) return std::nullopt;
  dragging_ = false;
  if (!framing_ || *framing_ == stored) {
    framing_.reset();
    return std::nullopt;
  }
  return framing_;
}

// ---- Tile

SessionVideoCameraTile::SessionVideoCameraTile(SessionVideoCameraTilePlacement placement,
                                               std::optional<SessionVideoTileFramingEditor> editor, QWidget* parent)
    : QWidget(parent), placement_(std::move(placement)), editor_(std::move(editor)) {
  setObjectName(QStringLiteral("watch-tile-%1-%2").arg(placement_.slot).arg(QString::fromStdString(placement_.groupId)));
  // Delivers move events without a pressed button too, which is why mouseMoveEvent checks
  // pressAt_.
  setMouseTracking(true);
  // Without an editor the tile lets the pointer through to whatever lies behind it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !editor_);
  updateCursor();
}

// Takes a new placement without losing a gesture in progress. Another group invalidates the drag,
// the footage size and the reported fit, as they describe other footage. For the same group, a
// changed stored framing replaces the one kept after a drag, but not while the user is still
// dragging.
void SessionVideoCameraTile::setPlacement(SessionVideoCameraTilePlacement placement,
                                          std::optional<SessionVideoTileFramingEditor> editor) {
  if (placement.groupId != placement_.groupId) {
    drag_.reset();
    reportedFit_.reset();
    footageSize_.reset();
  } else if (placement.framing != placement_.framing && !drag_.dragging()) {
    drag_.drop();
  }
  placement_ = std::move(placement);
  editor_ = std::move(editor);
  setAttribute(Qt::WA_TransparentForMouseEvents, !editor_);
  refreshFit();
  update();
}

// Takes the decoder state for this tile's group; nullopt means there is none. A surface is created
// when the snapshot lies inside the clip and offers playback, and is removed otherwise. The size
// stays empty until the decoder reports a positive width.
void SessionVideoCameraTile::setSnapshot(std::optional<playback::SessionVideoCompanionSnapshot> snapshot) {
  snapshot_ = std::move(snapshot);
  std::optional<QSizeF> size;
  auto* surface = snapshot_ && !snapshot_->outsideClip
                      ? dynamic_cast<DesktopSessionVideoRenderSurface*>(snapshot_->renderSurface.get())
                      : nullptr;
  if (surface && surface->playback()) {
    if (const auto raw = surface->rawSize(); raw && raw->width > 0) size = QSizeF(raw->width, raw->height);
    // The picture is keyed by the companion's serial: a reopened companion gets a fresh surface.
    if (!surface_ || surfaceSerial_ != snapshot_->playerEpoch) {
      if (surface_) surface_->deleteLater();
      surface_ = new DesktopVideoSurface(*surface->playback(), this);
      // The picture covers the tile, so it must pass presses through for the tile to receive the
      // drag.
      surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
      surfaceSerial_ = snapshot_->playerEpoch;
      surface_->show();
    }
  } else if (surface_) {
    surface_->deleteLater();
    surface_ = nullptr;
    surfaceSerial_ = 0;
  }
  // Sizes pass on only when they change.
  if (size != footageSize_) setFootageSize(size);
  placeSurface();
  update();
}

void SessionVideoCameraTile::setFootageSize(std::optional<QSizeF> size) {
  footageSize_ = size;
  refreshFit();
  placeSurface();
  update();
}

// The framing from a drag wins over the stored one, also after release while its save is pending.
// Painting, placing and starting the next drag should go through here so they agree.
CameraTileFraming SessionVideoCameraTile::shownFraming() const {
  return drag_.framing().value_or(placement_.framing);
}

// Measures the fit that dragging needs, and so does this only with an editor and a known footage
// size. It has to run again whenever the placement, the tile size or the footage size changes.
void SessionVideoCameraTile::refreshFit() {
  std::optional<CameraTileFootageFit> fit;
  if (editor_ && footageSize_) {
    fit = CameraTileFootageFit::measure(placement_.fit, placement_.quarterTurns, width(), height(),
                                        footageSize_->width(), footageSize_->height());
  }
  fit_ = fit;
  updateCursor();
  if (!editor_ || !editor_->reportFit) return;
  // reportedFit_ is an optional around an optional. An empty outer one means nothing was reported
  // for this group yet, so even a missing fit is reported once. Later reports go out when the
  // value changes.
  if (reportedFit_ && *reportedFit_ == fit) return;
  reportedFit_ = fit;
  QPointer<SessionVideoCameraTile> self(this);
  const auto report = editor_->reportFit;
  const auto group = placement_.groupId;
  // The report waits for the event loop, so the callback does not run inside setPlacement or
  // resizeEvent, where it could change the tiles being updated. The callback, group and fit are
  // copied because the editor and placement may be replaced before then.
  QTimer::singleShot(0, this, [self, report, group, fit] {
    if (self) report(group, fit);
  });
}

// Moves the video surface to the picture rectangle, which can be larger than the tile; Qt clips a
// child widget to its parent. The surface is hidden while the size is unknown or a veil text is
// due, and paintEvent then draws the empty panel.
void SessionVideoCameraTile::placeSurface() {
  if (!surface_) return;
  const bool veiled = !veilText().isEmpty();
  surface_->setVisible(footageSize_.has_value() && !veiled);
  if (!footageSize_) return;
  const QSizeF tile(width(), height());
  const auto drawn =
      cameraTileDrawnFraming(shownFraming(), placement_.fit, placement_.quarterTurns, tile, *footageSize_);
  // Measured afresh rather than read from fit_, because fit_ is empty without an editor and the
  // picture must be placed in that case too.
  const auto fit = CameraTileFootageFit::measure(placement_.fit, placement_.quarterTurns, tile.width(), tile.height(),
                                                 footageSize_->width(), footageSize_->height());
  if (!fit) return;
  surface_->setPictureTransform(placement_.mirrorImage, placement_.quarterTurns);
  surface_->setGeometry(cameraTilePictureRect(tile, *fit, drawn).toAlignedRect());
  surface_->lower();
}

// An empty string means no veil. Being outside the clip comes first, with the resume time added if
// known. Of the declined decoders, just those refused for heap get a text; other reasons show the
// plain panel.
QString SessionVideoCameraTile::veilText() const {
  if (!snapshot_) return {};
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (snapshot_->outsideClip) {
    if (snapshot_->resumesAt) {
      return videoPanelText(texts->videoCameraTileNoFootageUntil(formatSessionDuration(*snapshot_->resumesAt)));
    }
    return videoPanelText(texts->videoCameraTileNoFootage());
  }
  if (snapshot_->phase == playback::SessionVideoCompanionPhase::declined &&
      snapshot_->decline == session_video::SessionVideoDecoderDecline::heap) {
    return videoPanelText(texts->videoCameraTileHeldForMemory());
  }
  return {};
}

void SessionVideoCameraTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  const QRectF area = rect();
  if (!surface_ || !surface_->isVisible()) {
    // No picture: the empty camera panel.
    p.fillRect(area, colors.containerSurface.lighter(130));
    // The icon takes a quarter of the shorter side, kept between 12 and 48 pixels: a 160 by 90
    // tile gives 22, while a 40 by 30 tile gives 7 and is raised to 12.
    const int glyph = std::clamp(static_cast<int>(std::min(area.width(), area.height()) / 4), 12, 48);
    const QPixmap icon = manageIcon(ManageGlyph::videoCamera, false, colors.mutedText, glyph).pixmap(glyph, glyph);
    p.drawPixmap(QPointF(area.center().x() - glyph / 2.0, area.center().y() - glyph / 2.0), icon);
  }
  const QString veil = veilText();
  if (!veil.isEmpty()) {
    p.fillRect(area, QColor(0, 0, 0, 140));
    QFont font = desktopTheme().font(DesktopTextRole::labelSmall, QFont::DemiBold);
    p.setFont(font);
    const QRectF textBox = area.adjusted(6, 6, -6, -6);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QString text = veil;
    // At most two lines, with an ellipsis beyond.
    const QFontMetricsF metrics(font);
    // The extra 1 absorbs fractional font metrics. With a line spacing of 15, text up to 31 high
    // passes as two lines.
    if (metrics.boundingRect(textBox, flags, text).height() > 2 * metrics.lineSpacing() + 1) {
      // Drops one character at a time and measures with the ellipsis included, so the final text
      // fits as a whole. The size check ends the loop at one character in a box too narrow for any
      // text.
      while (text.size() > 1 && metrics.boundingRect(textBox, flags, text + QStringLiteral("\u2026")).height() >
                                    2 * metrics.lineSpacing() + 1) {
        text.chop(1);
      }
      text += QStringLiteral("\u2026");
    }
    // A dark copy one pixel lower acts as a shadow and must be drawn before the white text.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(textBox.translated(0, 1), flags, text);
    p.setPen(Qt::white);
    p.drawText(textBox, flags, text);
  }
  if (editor_ && editor_->selectedGroupId == placement_.groupId) {
    // A pen is centred on its path, so the 2 pixel outline is inset by 1, and the 1 pixel hover
    // outline below by 0.5, to stay within the widget.
    p.setPen(QPen(colors.primary, 2));
    p.drawRect(area.adjusted(1, 1, -1, -1));
  } else if (hovered_) {
    p.setPen(QPen(QColor(255, 255, 255, 153), 1));
    p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void SessionVideoCameraTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshFit();
  placeSurface();
}

void SessionVideoCameraTile::updateCursor() {
  if (!editor_) {
    unsetCursor();
    return;
  }
  setCursor(!fit_ ? Qt::PointingHandCursor : drag_.dragging() ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void SessionVideoCameraTile::mousePressEvent(QMouseEvent* event) {
  if (!editor_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressAt_ = event->position();
  lastPointer_ = event->position();
  // Selects the group on press, before any movement, so a click without a drag is enough to select
  // a camera.
  if (editor_->select && editor_->selectedGroupId != placement_.groupId) editor_->select(placement_.groupId);
  // Starts from the shown framing, so a second drag begun before the last save has finished
  // continues from what is on screen. If the picture cannot pan, the drag does not start and later
  // moves leave the framing alone.
  drag_.start(shownFraming(), fit_);
  updateCursor();
  update();
}

void SessionVideoCameraTile::mouseMoveEvent(QMouseEvent* event) {
  if (!editor_ || !pressAt_) return QWidget::mouseMoveEvent(event);
  const QPointF delta = event->position() - lastPointer_;
  lastPointer_ = event->position();
  drag_.update(delta.x(), delta.y(), QSizeF(width(), height()));
  placeSurface();
  update();
}

void SessionVideoCameraTile::mouseReleaseEvent(QMouseEvent* event) {
  if (!editor_ || !pressAt_) return QWidget::mouseReleaseEvent(event);
  pressAt_.reset();
  const auto framing = drag_.finish(placement_.framing);
  updateCursor();
  placeSurface();
  update();
  // The coroutine starts running at the call and carries on after the local task object is gone,
  // so the release handler does not wait for the save.
  if (framing) auto saving = save(*framing);
}

// The framing is taken by value because the coroutine outlives the caller's variable. On success
// nothing is cleared here: the dragged framing stays until setPlacement brings the newly stored
// one.
QCoro::Task<void> SessionVideoCameraTile::save(CameraTileFraming framing) {
  if (!editor_ || !editor_->saveFraming) {
    drag_.drop();
    co_return;
  }
  // The tile may be deleted while the save is awaited, so after the await no member may be touched
  // before self is checked.
  QPointer<SessionVideoCameraTile> self(this);
  auto saving = editor_->saveFraming(placement_.groupId, framing);
  const bool saved = co_await std::move(saving);
  if (!self || saved) co_return;
  // A framing that was not stored is never shown.
  if (!self->drag_.dragging() && self->drag_.framing() == framing) {
    self->drag_.drop();
    self->placeSurface();
    self->update();
  }
}

void SessionVideoCameraTile::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void SessionVideoCameraTile::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

// ---- Background frame

SessionVideoBackgroundFrame::SessionVideoBackgroundFrame(QWidget* parent) : QWidget(parent), watched_(parent) {
  setObjectName(QStringLiteral("session-video-background-frame"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  // The outline never takes the pointer: the parent's events are read instead.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (watched_) watched_->installEventFilter(this);
}

// Qt forgets the event filter with the frame; the stage resets its cursor when it lets a frame go.
SessionVideoBackgroundFrame::~SessionVideoBackgroundFrame() = default;

// Adds another widget whose pointer events drive the frame, besides the parent. Null and already
// watched widgets are ignored, since installing the filter is needed once. Entries for destroyed
// widgets are cleared out on the way.
void SessionVideoBackgroundFrame::watch(QWidget* widget) {
  if (!widget || widget == watched_) return;
  for (const auto& known : watchedAlso_) {
    if (known == widget) return;
  }
  std::erase_if(watchedAlso_, [](const QPointer<QWidget>& known) { return !known; });
  watchedAlso_.emplace_back(widget);
  widget->installEventFilter(this);
  updateCursor();
}

// Replaces group, framing and editor together. Losing the editor in the middle of a gesture
// discards the drag without saving it. onFramingShown is called just when the visible framing
// really changes, hence the comparison with the value taken at the start.
void SessionVideoBackgroundFrame::setInputs(std::string groupId, CameraTileFraming framing,
                                            std::optional<SessionVideoTileFramingEditor> editor) {
  const auto before = shownFraming();
  if (groupId != groupId_) {
    drag_.reset();
    lastPointer_.reset();
  } else if (framing != framing_ && !drag_.dragging()) {
    drag_.drop();
  }
  groupId_ = std::move(groupId);
  framing_ = framing;
  editor_ = std::move(editor);
  if (!editor_) {
    drag_.reset();
    lastPointer_.reset();
    hovered_ = false;
  }
  updateCursor();
  // Only an editor has an outline to draw.
  setVisible(editor_.has_value());
  update();
  if (shownFraming() != before && onFramingShown) onFramingShown();
}

void SessionVideoBackgroundFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the outline's ring belongs to the widget: the picture under it is never covered, so Qt keeps
  // drawing it.
  setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(3, 3, -3, -3))));
}

CameraTileFraming SessionVideoBackgroundFrame::shownFraming() const { return drag_.framing().value_or(framing_); }

// Call this after any change to the drag: it refreshes the cursor and the outline and tells the
// listener, which has to move the picture because this widget does not draw it.
void SessionVideoBackgroundFrame::shown() {
  updateCursor();
  update();
  if (onFramingShown) onFramingShown();
}

void SessionVideoBackgroundFrame::updateCursor() {
  std::vector<QWidget*> widgets;
  if (watched_) widgets.push_back(watched_);
  for (const auto& known : watchedAlso_) {
    if (known) widgets.push_back(known);
  }
  // A default fit has the picture fill the box exactly, so the pan limits come from the zoom
  // alone.
  const auto [limitX, limitY] = CameraTileFootageFit{}.panLimitAt(shownFraming().zoomScale);
  const bool pans = limitX > 0 || limitY > 0;
  const auto shape = drag_.dragging() ? Qt::ClosedHandCursor : pans ? Qt::OpenHandCursor : Qt::PointingHandCursor;
  for (auto* widget : widgets) {
    if (editor_) {
      widget->setCursor(shape);
    } else {
      widget->unsetCursor();
    }
  }
}

// Reads pointer events of the watched widgets, as the frame itself takes none. Returning true
// consumes an event, which happens for a left press inside the frame and for the moves and left
// release that follow it. Hover changes are noted but passed on.
bool SessionVideoBackgroundFrame::eventFilter(QObject* watched, QEvent* event) {
  const bool ours = watched == watched_ || std::any_of(watchedAlso_.begin(), watchedAlso_.end(),
                                                       [watched](const auto& known) { return known == watched; });
  if (!ours || !editor_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave: {
      const bool inside = event->type() == QEvent::Enter;
      if (inside != hovered_) {
        hovered_ = inside;
        update();
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      // The watched widgets can have different origins, so positions are converted through global
      // coordinates into the frame's own. Otherwise steps could not be compared across widgets.
      const QPointF at = mapFromGlobal(press->globalPosition());
      if (press->button() != Qt::LeftButton || !rect().contains(at.toPoint())) break;
      lastPointer_ = at;
      if (editor_->select && editor_->selectedGroupId != groupId_) editor_->select(groupId_);
      // Footage and box share one aspect: the picture pans only while zoomed in.
      drag_.start(shownFraming(), CameraTileFootageFit{});
      shown();
      return true;
    }
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      // lastPointer_ is set from the press to the release, so an empty value means this is a plain
      // hover move, which is left to the watched widget.
      if (!lastPointer_) break;
      const QPointF at = mapFromGlobal(move->globalPosition());
      const QPointF delta = at - *lastPointer_;
      lastPointer_ = at;
      // A press that could not start a pan still owns the gesture, so its moves are consumed
      // without effect.
      if (!drag_.dragging()) return true;
      drag_.update(delta.x(), delta.y(), QSizeF(width(), height()));
      shown();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!lastPointer_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      lastPointer_.reset();
      const auto framing = drag_.finish(framing_);
      shown();
      if (framing) auto saving = save(*framing);
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Follows the same rules as the tile's save: self is checked after the await, and a rejected
// framing is dropped only if no newer drag has replaced it. Dropping goes through shown so the
// listener moves the picture back.
QCoro::Task<void> SessionVideoBackgroundFrame::save(CameraTileFraming framing) {
  if (!editor_ || !editor_->saveFraming) {
    drag_.drop();
    shown();
    co_return;
  }
  QPointer<SessionVideoBackgroundFrame> self(this);
  auto saving = editor_->saveFraming(groupId_, framing);
  const bool saved = co_await std::move(saving);
  if (!self || saved) co_return;
  // A framing that was not stored is never shown.
  if (!self->drag_.dragging() && self->drag_.framing() == framing) {
    self->drag_.drop();
    self->shown();
  }
}

void SessionVideoBackgroundFrame::paintEvent(QPaintEvent*) {
  if (!editor_) return;
  QPainter p(this);
  const auto& colors = desktopTheme().colors();
  if (editor_->selectedGroupId == groupId_) {
    p.setPen(QPen(colors.primary, 2));
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  } else if (hovered_) {
    p.setPen(QPen(QColor(255, 255, 255, 153), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

// ---- Layer

SessionVideoCameraTileLayer::SessionVideoCameraTileLayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("session-video-camera-tile-layer"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

SessionVideoCameraTileLayer::~SessionVideoCameraTileLayer() {
  // The decoders are shared and can outlive the layer, so the listener must be removed from them
  // here.
  if (companions_ && snapshotListener_) companions_->snapshots().removeListener(*snapshotListener_);
}

void SessionVideoCameraTileLayer::setInputs(SessionVideoLayoutDocumentPtr layout, SessionVideoCameraTileSource source,
                                            std::optional<std::string> leftOutGroup,
                                            std::optional<SessionVideoTileFramingEditor> editor) {
  layout_ = std::move(layout);
  source_ = std::move(source);
  leftOutGroup_ = std::move(leftOutGroup);
  editor_ = std::move(editor);
  rebuild();
}

// The old listener is removed while companions_ still points to the object it was added to.
// Snapshots are applied right away, so tiles do not wait for the next notification, and a null
// argument clears their pictures.
void SessionVideoCameraTileLayer::setCompanions(std::shared_ptr<playback::SessionVideoCompanionDecoders> companions) {
  if (companions == companions_) return;
  if (companions_ && snapshotListener_) companions_->snapshots().removeListener(*snapshotListener_);
  snapshotListener_.reset();
  companions_ = std::move(companions);
  if (companions_) {
    QPointer<SessionVideoCameraTileLayer> self(this);
    snapshotListener_ = companions_->snapshots().addListener([self] {
      if (self) self->applySnapshots();
    });
  }
  applySnapshots();
}

std::vector<SessionVideoCameraTile*> SessionVideoCameraTileLayer::tiles() const {
  std::vector<SessionVideoCameraTile*> shown;
  for (const auto& [key, tile] : tiles_) {
    if (tile) shown.push_back(tile);
  }
  return shown;
}

void SessionVideoCameraTileLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuild();
}

// Brings the child widgets in line with the current inputs and size, and is run for any change to
// either. Tiles that still fit are kept, so their surfaces and running drags survive. Without a
// layout or with an empty area the placements are empty, and all tiles are removed.
void SessionVideoCameraTileLayer::rebuild() {
  std::vector<SessionVideoCameraTilePlacement> placements;
  std::set<std::int64_t> placeholderSlots;
  if (layout_ && width() > 0 && height() > 0) {
    placements = sessionVideoCameraTilePlacements(width(), height(), *layout_, leftOutGroup_, source_);
    placeholderSlots = sessionVideoCameraPlaceholderSlots(*layout_, leftOutGroup_, source_);
  }
  std::map<std::string, QPointer<SessionVideoCameraTile>> kept;
  for (const auto& placement : placements) {
    // Slot and group together identify a tile, as in "2-front" for slot 2 with group front.
    // Assigning another group to a slot therefore makes a new tile, while a changed rectangle or
    // framing updates the existing one.
    const std::string key = std::to_string(placement.slot) + "-" + placement.groupId;
    QPointer<SessionVideoCameraTile> tile;
    if (auto found = tiles_.find(key); found != tiles_.end() && found->second) {
      tile = found->second;
      tile->setPlacement(placement, editor_);
    } else {
      tile = new SessionVideoCameraTile(placement, editor_, this);
    }
    tile->setObjectName(QString::fromStdString((editor_ ? "watch-frame-" : "watch-tile-") + key));
    tile->setGeometry(QRectF(placement.rect.left, placement.rect.top, placement.rect.width, placement.rect.height)
                          .toAlignedRect());
    tile->show();
    kept[key] = tile;
  }
  // Runs before tiles_ is replaced, since the old map is the last place that knows the tiles to
  // delete. Deletion is deferred because a rebuild may be reached from one of the tile's own event
  // handlers.
  for (auto& [key, tile] : tiles_) {
    if (tile && !kept.contains(key)) tile->deleteLater();
  }
  tiles_ = std::move(kept);
  std::map<std::int64_t, QPointer<QWidget>> placeholders;
  for (const auto slot : placeholderSlots) {
    QPointer<QWidget> placeholder;
    if (auto found = placeholders_.find(slot); found != placeholders_.end() && found->second &&
                                                found->second->property("layout").value<quintptr>() ==
                                                    reinterpret_cast<quintptr>(layout_.get())) {
      placeholder = found->second;
    } else {
      placeholder = new video_overlay::VideoOverlayCameraPlaceholder(layout_, slot, this);
      placeholder->setProperty("layout", QVariant::fromValue(reinterpret_cast<quintptr>(layout_.get())));
      placeholder->setObjectName(QStringLiteral("watch-placeholder-%1").arg(slot));
      placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    placeholder->setGeometry(rect());
    placeholder->show();
    placeholders[slot] = placeholder;
  }
  for (auto& [slot, placeholder] : placeholders_) {
    if (placeholder && !placeholders.contains(slot)) placeholder->deleteLater();
  }
  placeholders_ = std::move(placeholders);
  // Stack as the layout stacks: walk the draw order, raising each in turn.
  if (layout_) {
    // Each raise puts a widget above its siblings, so the last slot in draw order ends on top.
    // Placeholders and tiles are raised in the same walk, because overlapping cameras of both
    // kinds must keep the layout's order.
    for (const auto index : overlay_layouts::widgetIndexesInDrawOrder(*layout_)) {
      const auto slot = static_cast<std::int64_t>(index);
      if (auto found = placeholders_.find(slot); found != placeholders_.end() && found->second) found->second->raise();
      for (const auto& [key, tile] : tiles_) {
        if (tile && tile->placement().slot == slot) tile->raise();
      }
    }
  }
  // Pointer input reaches the camera rectangles only, and only while framing.
  setAttribute(Qt::WA_TransparentForMouseEvents, !editor_);
  if (editor_) {
    QRegion region;
    for (const auto& [key, tile] : tiles_) {
      if (tile) region += tile->geometry();
    }
    // The placeholders draw inside their camera rectangles, which the mask keeps.
    for (const auto slot : placeholderSlots) {
      const auto box = overlay_layouts::resolveWidgetRect(layout_->widgets[static_cast<std::size_t>(slot)], width(), height());
      region += QRectF(box.left, box.top, box.width, box.height).toAlignedRect();
    }
    // Qt treats an empty region as no mask, which would let the layer take the pointer over its
    // whole area. A single pixel keeps it practically out of the way when no camera is shown.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
  } else {
    clearMask();
  }
  // Tiles created above have no snapshot yet, so the current state is handed out again.
  applySnapshots();
}

void SessionVideoCameraTileLayer::applySnapshots() {
  for (const auto& [key, tile] : tiles_) {
    if (!tile) continue;
    std::optional<playback::SessionVideoCompanionSnapshot> snapshot;
    if (companions_) {
      // The lookup is by group, so two slots showing the same group get the same snapshot. A group
      // without one passes nullopt, which removes the tile's surface.
      if (const auto* found = companions_->snapshots().value().find(tile->placement().groupId)) snapshot = *found;
    }
    tile->setSnapshot(snapshot);
  }
}

// Wraps the view model in callbacks that hold it by QPointer. After the model is destroyed they
// answer with nullopt, 0 or a default framing, so the source may outlive it.
SessionVideoCameraTileSource cameraTileSourceOf(QPointer<SessionVideoViewModel> model) {
  SessionVideoCameraTileSource source;
  source.cameraClipGroupIdForSlot = [model](std::int64_t slot) {
    return model ? model->cameraClipGroupIdForSlot(slot) : std::nullopt;
  };
  source.videoFilePathForSource = [model](const std::string& group) {
    return model ? model->videoFilePathForSource(group) : std::nullopt;
  };
  source.videoClipFraming = [model](const std::string& group) {
    if (!model) return CameraTileFraming{};
    const auto framing = model->videoClipFraming(group);
    return CameraTileFraming{framing.panX, framing.panY, framing.zoomScale};
  };
  source.videoClipRotationQuarterTurns = [model](const std::string& group) {
    return model ? model->videoClipRotationQuarterTurns(group) : 0;
  };
  if (model) {
    // Unlike the callbacks, which ask the model at each call, the segments are copied now. A later
    // change to them shows up only in a newly built source.
    if (const auto& segments = model->videoSegments()) source.segments = *segments;
  }
  return source;
}

}  // namespace quorvane::desktop
