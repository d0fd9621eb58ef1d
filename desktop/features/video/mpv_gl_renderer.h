#pragma once

// libmpv's OpenGL render API for one player: the newest frame drawn into a framebuffer of the caller's
// OpenGL context. libmpv says when a new frame is due (`frameReady`, queued onto the main loop). One renderer
// draws a player at a time: a new one takes the player over from the last (the surfaces of a player choose
// which of them makes one). The render context is freed before
// the player lets go of libmpv, or when this renderer goes, with its OpenGL context made current for that.

#include <QObject>
#include <QPointer>

struct mpv_render_context;
class QOpenGLContext;
class QSurface;

namespace quorvane::desktop {

class MpvPlayer;

class MpvGlRenderer : public QObject {
  Q_OBJECT

 public:
  // Needs `context` current on `surface`; throws std::runtime_error when libmpv refuses the context.
  MpvGlRenderer(MpvPlayer& player, QOpenGLContext& context, QSurface& surface, QObject* parent = nullptr);
  ~MpvGlRenderer() override;

  bool isAttached() const { return render_ != nullptr; }
  // Draws the newest frame into framebuffer `fbo` of `width` × `height` pixels (context current). False when
  // there is nothing to draw with (the player was released).
  bool render(unsigned fbo, int width, int height, bool flipY);

  // Frees the render context (the player's video leaves it first); once.
  void release();

 signals:
  void frameReady();
  // The render context is gone: the player was released, or another renderer took it over.
  void released();

 private:

  QPointer<MpvPlayer> player_;
  QPointer<QOpenGLContext> context_;
  QSurface* surface_;
  mpv_render_context* render_ = nullptr;
};

}  // namespace quorvane::desktop
