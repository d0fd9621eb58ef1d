#pragma once

// The picture of one player on screen: libmpv renders into an OpenGL framebuffer of the texture size
// (`desktopVideoTextureSize`: twice the shown scale, never above the native size), which is then drawn
// fitted into the widget, letterboxed on black. libmpv already applies the file's own rotation; the clip's
// mirroring and quarter turns are applied when the frame is drawn: mirrored left to right first, then turned
// clockwise. A framing zooms and pans the picture inside its box (the turned picture fitted into the widget),
// clipped to that box. Without OpenGL (no context, or libmpv refuses it) the widget stays black and says so once in
// the log.
//
// Several surfaces may show one player (a tile rebuilt beside the one it replaces, the stage's first surface and a
// later one): the newest of them that is shown at a size with its OpenGL context draws it, whatever order they
// painted in. When that one goes, is hidden or loses its context, the newest other shown one takes the picture at
// its next paint. A surface that could not make its render context asks again at its next paint after the player's
// state, its context or the choice changed.

#include <QOpenGLWidget>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>

#include "core/features/overlay_layouts/domain/camera_tile_footage_fit.h"

class QOpenGLFramebufferObject;
class QOpenGLTextureBlitter;

namespace quorvane::desktop {

class MpvGlRenderer;
class MpvPlayer;

// Where a picture of the turned size `turnedPicture` shows in a widget of `area`: its box is the largest
// rectangle of the picture's shape inside the area, centred; the whole picture is drawn at `picture`, the box
// zoomed about its centre and panned by the framing (held so the box stays covered), and clipped to the box.
struct DesktopVideoPicturePlacement {
  QRectF box;
  QRectF picture;
};
DesktopVideoPicturePlacement desktopVideoPicturePlacement(const QSizeF& area, const QSizeF& turnedPicture,
                                                          const overlay_layouts::CameraTileFraming& framing);

// Makes the window `view` lies in an OpenGL surface from its first showing, where the platform draws OpenGL: Qt
// otherwise makes the window again (blanking it, frame and all) when the first video surface appears in it. A
// hidden OpenGL widget in `view` (key "desktop-video-window-surface") stands for the surfaces to come; call it
// before the window is shown.
void prepareWindowForVideoSurfaces(QWidget& view);

class DesktopVideoSurface : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit DesktopVideoSurface(MpvPlayer& player, QWidget* parent = nullptr);
  ~DesktopVideoSurface() override;

  // Whether libmpv draws into this widget (OpenGL is there and the player lives).
  bool isRendering() const;
  // The size of the last frame libmpv drew, in pixels; empty before the first.
  QSize textureSize() const { return textureSize_; }
  int framesDrawn() const { return framesDrawn_; }
  // How the clip shows: mirrored left to right, then turned clockwise by `quarterTurns` (taken modulo 4).
  void setPictureTransform(bool mirror, int quarterTurns);
  bool mirrored() const { return mirror_; }
  int quarterTurns() const { return quarterTurns_; }
  // The clip's zoom and pan inside its box; (0, 0, 1) shows it whole.
  void setPictureFraming(const overlay_layouts::CameraTileFraming& framing);
  const overlay_layouts::CameraTileFraming& pictureFraming() const { return framing_; }

 protected:
  void initializeGL() override;
  void paintGL() override;
  bool event(QEvent* event) override;

 private:
  // Makes the render context when this surface should draw the player and does not yet (its context current).
  void takePictureIfChosen();
  // Which surface draws the player may have changed: every surface of the player paints again and asks.
  void offerPictureAgain();
  bool shouldDraw() const;
  void leavePlayer();
  void releaseGL();
  // The GL context is about to go: libmpv's render context and the textures are released with it.
  void releaseGLBeforeContextGoes();

  QPointer<MpvPlayer> player_;
  std::unique_ptr<MpvGlRenderer> renderer_;
  // Whether the widget holds an OpenGL context (from initializeGL until the context goes).
  bool hasContext_ = false;
  // Set by whatever may let this surface draw (a new context, the player's state, the choice of surface); the
  // next paint then asks for the picture.
  bool askAgain_ = true;
  std::unique_ptr<QOpenGLFramebufferObject> frame_;
  std::unique_ptr<QOpenGLTextureBlitter> blitter_;
  bool mirror_ = false;
  int quarterTurns_ = 0;
  overlay_layouts::CameraTileFraming framing_;
  QSize textureSize_;
  int framesDrawn_ = 0;
  // Why the last render context could not be made; the warning waits until a picture is there to be missed,
  // since a later context (the surface placed in its window) usually draws it.
  std::optional<std::string> drawFailure_;
  bool blackPictureLogged_ = false;
};

}  // namespace quorvane::desktop
