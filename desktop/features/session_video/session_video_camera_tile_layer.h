#pragma once

// The camera tiles over the session video stage: every visible camera widget of the overlay layout that has a
// clip group with a file gets a tile at the widget's rectangle showing that group's footage from its companion
// player (mirrored, turned, fitted by cover or contain, zoomed and panned, clipped to the tile); a camera widget
// without such a group shows the layout's camera placeholder. In the manage tab the tiles are framable: a
// click selects the clip group, a drag pans the footage within what the fit allows, and the framing is saved
// with the clip. Main loop only.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/camera_tile_footage_fit.h"
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::desktop {

class DesktopVideoSurface;

using CameraTileFraming = overlay_layouts::CameraTileFraming;
using CameraTileFootageFit = overlay_layouts::CameraTileFootageFit;

// What the tiles read of the session video view model.
struct SessionVideoCameraTileSource {
  std::function<std::optional<std::string>(std::int64_t slot)> cameraClipGroupIdForSlot;
  std::function<std::optional<std::string>(const std::string& group)> videoFilePathForSource;
  std::function<CameraTileFraming(const std::string& group)> videoClipFraming;
  std::function<std::int64_t(const std::string& group)> videoClipRotationQuarterTurns;
  std::vector<session_video::SessionVideoSegment> segments;
};

class SessionVideoViewModel;
// The tiles' reads of a session's video view model; each answers nothing once the model is gone.
SessionVideoCameraTileSource cameraTileSourceOf(QPointer<SessionVideoViewModel> model);

struct SessionVideoCameraTilePlacement {
  std::int64_t slot = -1;
  std::string groupId;
  std::string path;
  overlay_layouts::OverlayRect rect;
  overlay_layouts::CameraOverlayFit fit = overlay_layouts::CameraOverlayFit::cover;
  bool mirrorImage = false;
  int quarterTurns = 0;
  CameraTileFraming framing;

  bool operator==(const SessionVideoCameraTilePlacement&) const = default;
};

// What makes tiles framable (only while the manage tab shows).
struct SessionVideoTileFramingEditor {
  std::optional<std::string> selectedGroupId;
  std::function<void(const std::string& group)> select;
  bool enabled = true;
  std::function<QCoro::Task<bool>(std::string group, CameraTileFraming framing)> saveFraming;
  std::function<void(const std::string& group, std::optional<CameraTileFootageFit> fit)> reportFit;
};

// The tiles of a layer of width × height, in draw order.
std::vector<SessionVideoCameraTilePlacement> sessionVideoCameraTilePlacements(
    double width, double height, const overlay_layouts::SessionVideoLayoutDocument& layout,
    const std::optional<std::string>& leftOutGroup, const SessionVideoCameraTileSource& source);
// The visible camera widgets that show the placeholder.
std::set<std::int64_t> sessionVideoCameraPlaceholderSlots(const overlay_layouts::SessionVideoLayoutDocument& layout,
                                                          const std::optional<std::string>& leftOutGroup,
                                                          const SessionVideoCameraTileSource& source);
// The layout with every visible camera widget hidden (the same object when it has none).
overlay_layouts::SessionVideoLayoutDocumentPtr sessionVideoOverlayLayoutOverTiles(
    const overlay_layouts::SessionVideoLayoutDocumentPtr& layout);
// The layout with the given widgets hidden; copies are remembered per layout (weakly) and per index set.
overlay_layouts::SessionVideoLayoutDocumentPtr sessionVideoLayoutWithSlotsHidden(
    const overlay_layouts::SessionVideoLayoutDocumentPtr& layout, const std::vector<std::int64_t>& indexes);

// Where the footage lies in a tile: the turned picture fitted into the tile, scaled by the zoom about the
// tile's centre and moved by the pan (fractions of the tile). Empty without a fit.
QRectF cameraTilePictureRect(const QSizeF& tile, const CameraTileFootageFit& fit, const CameraTileFraming& framing);
// Where a whole picture lies when framed inside `box`, a box of the picture's own shape (the stage's picture,
// a lap tile's footage): the tile geometry with footage and box of one aspect, the framing held so the box
// stays covered.
QRectF sessionVideoFramedPictureRect(const QRectF& box, const CameraTileFraming& framing);
// The framing drawn for a picture of `rawSize` in a tile: zoom clamped to 1–8, then to the fit's limits.
CameraTileFraming cameraTileDrawnFraming(const CameraTileFraming& framing, overlay_layouts::CameraOverlayFit fit,
                                         int quarterTurns, const QSizeF& tile, const QSizeF& rawSize);
// Paints a frame into a tile (the CPU path): mirrored, turned, fitted, zoomed and panned, clipped to the tile.
void paintCameraTilePicture(QPainter& painter, const QRectF& tile, const QImage& frame,
                            overlay_layouts::CameraOverlayFit fit, bool mirrorImage, int quarterTurns,
                            const CameraTileFraming& framing);

// The pan gesture of a framable tile.
class CameraTileFramingDrag {
 public:
  // Starts from `current` when the footage overflows the tile at its zoom; false otherwise.
  bool start(const CameraTileFraming& current, const std::optional<CameraTileFootageFit>& fit);
  // Moves by the pointer's travel in pixels over a tile of `tile` size.
  void update(double dx, double dy, const QSizeF& tile);
  // Ends the drag: the framing to save, none when nothing changed against `stored`.
  std::optional<CameraTileFraming> finish(const CameraTileFraming& stored);
  bool dragging() const { return dragging_; }
  const std::optional<CameraTileFraming>& framing() const { return framing_; }
  void drop() { framing_.reset(); }
  void reset() {
    dragging_ = false;
    framing_.reset();
  }

 private:
  bool dragging_ = false;
  std::optional<CameraTileFraming> framing_;
  std::optional<CameraTileFootageFit> fit_;
};

// One tile (framable when given an editor).
class SessionVideoCameraTile final : public QWidget {
  Q_OBJECT

 public:
  SessionVideoCameraTile(SessionVideoCameraTilePlacement placement, std::optional<SessionVideoTileFramingEditor> editor,
                         QWidget* parent = nullptr);
  void setPlacement(SessionVideoCameraTilePlacement placement, std::optional<SessionVideoTileFramingEditor> editor);
  void setSnapshot(std::optional<playback::SessionVideoCompanionSnapshot> snapshot);
  const SessionVideoCameraTilePlacement& placement() const { return placement_; }
  // The framing shown now: the dragged one while there is one, else the placement's.
  CameraTileFraming shownFraming() const;
  const std::optional<CameraTileFootageFit>& fit() const { return fit_; }
  // The footage's raw size as the picture knows it (tests give one where no player draws).
  void setFootageSize(std::optional<QSizeF> size);
  // The veil's text, empty without one.
  QString veilText() const;
  const CameraTileFramingDrag& drag() const { return drag_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refreshFit();
  void placeSurface();
  void updateCursor();
  QCoro::Task<void> save(CameraTileFraming framing);

  SessionVideoCameraTilePlacement placement_;
  std::optional<SessionVideoTileFramingEditor> editor_;
  std::optional<playback::SessionVideoCompanionSnapshot> snapshot_;
  std::optional<QSizeF> footageSize_;
  std::optional<CameraTileFootageFit> fit_;
  std::optional<std::optional<CameraTileFootageFit>> reportedFit_;
  CameraTileFramingDrag drag_;
  std::optional<QPointF> pressAt_;
  QPointF lastPointer_;
  bool hovered_ = false;
  std::int64_t surfaceSerial_ = 0;
  QPointer<DesktopVideoSurface> surface_;
};

// The stage's own picture as a framable tile. It lies over the picture's box and draws only its outline (the
// stage frames the picture itself, by `shownFraming`). With an editor, the pointer on a watched widget inside
// the box (the stage frame, which the paused-play button passes presses to, and the picture) selects the
// recording on a click and, while the picture is zoomed in, pans it by a drag; the framing is saved with the
// recording, and one that was not saved is dropped. Its fit is footage and box of one aspect, so it pans only
// while zoomed in.
class SessionVideoBackgroundFrame final : public QWidget {
  Q_OBJECT

 public:
  // Watches its parent.
  explicit SessionVideoBackgroundFrame(QWidget* parent);
  ~SessionVideoBackgroundFrame() override;

  // Reads the pointer on `widget` too (once per widget).
  void watch(QWidget* widget);

  // A different recording forgets the drag; the same one with another stored framing drops the dragged one
  // unless a drag is under way.
  void setInputs(std::string groupId, CameraTileFraming framing, std::optional<SessionVideoTileFramingEditor> editor);
  // The dragged framing while there is one, else the stored one.
  CameraTileFraming shownFraming() const;
  bool hovered() const { return hovered_; }
  bool hasEditor() const { return editor_.has_value(); }
  const CameraTileFramingDrag& drag() const { return drag_; }
  // Runs whenever the shown framing changes.
  std::function<void()> onFramingShown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateCursor();
  void shown();
  QCoro::Task<void> save(CameraTileFraming framing);

  QPointer<QWidget> watched_;  // its cursor shows what a press does
  std::vector<QPointer<QWidget>> watchedAlso_;
  std::string groupId_;
  CameraTileFraming framing_;
  std::optional<SessionVideoTileFramingEditor> editor_;
  CameraTileFramingDrag drag_;
  std::optional<QPointF> lastPointer_;
  bool hovered_ = false;
};

// The layer over the stage frame: placeholders and tiles in the layout's draw order.
class SessionVideoCameraTileLayer final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionVideoCameraTileLayer(QWidget* parent = nullptr);
  ~SessionVideoCameraTileLayer() override;

  void setInputs(overlay_layouts::SessionVideoLayoutDocumentPtr layout, SessionVideoCameraTileSource source,
                 std::optional<std::string> leftOutGroup, std::optional<SessionVideoTileFramingEditor> editor);
  // Follows the companions' snapshots (none: tiles without footage).
  void setCompanions(std::shared_ptr<playback::SessionVideoCompanionDecoders> companions);
  std::vector<SessionVideoCameraTile*> tiles() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void applySnapshots();

  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;
  SessionVideoCameraTileSource source_;
  std::optional<std::string> leftOutGroup_;
  std::optional<SessionVideoTileFramingEditor> editor_;
  std::shared_ptr<playback::SessionVideoCompanionDecoders> companions_;
  std::optional<std::uint64_t> snapshotListener_;
  std::map<std::string, QPointer<SessionVideoCameraTile>> tiles_;
  std::map<std::int64_t, QPointer<QWidget>> placeholders_;
};

}  // namespace quorvane::desktop
