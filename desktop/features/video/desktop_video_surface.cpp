#include "desktop/features/video/desktop_video_surface.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <cmath>

#include "core/platform/logging/app_log.h"
#include "desktop/features/video/desktop_playback_texts.h"
#include "desktop/features/video/mpv_gl_renderer.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

DesktopVideoSurface::DesktopVideoSurface(MpvPlayer& player, QWidget* parent)
    : QOpenGLWidget(parent), player_(&player) {
  // Size and readiness changes may change the texture.
  connect(&player, &MpvPlayer::stateChanged, this, qOverload<>(&QWidget::update));
}

DesktopVideoSurface::~DesktopVideoSurface() {
  makeCurrent();
  releaseGL();
  doneCurrent();
}

bool DesktopVideoSurface::isRendering() const { return renderer_ && renderer_->isAttached(); }

void DesktopVideoSurface::setPictureTransform(bool mirror, int quarterTurns) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (mirror == mirror_ && turns == quarterTurns_) return;
  mirror_ = mirror;
  quarterTurns_ = turns;
  update();
}

void DesktopVideoSurface::releaseGL() {
  if (blitter_) blitter_->destroy();
  blitter_.reset();
  frame_.reset();
  renderer_.reset();
}

void DesktopVideoSurface::initializeGL() {
  // A new context (the widget moved to another window) needs a new render context.
  releaseGL();
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    releaseGL();
    doneCurrent();
  }, Qt::UniqueConnection);
  if (!player_) return;
  try {
    renderer_ = std::make_unique<MpvGlRenderer>(*player_, *context(), *context()->surface());
    connect(renderer_.get(), &MpvGlRenderer::frameReady, this, qOverload<>(&QWidget::update));
  } catch (const std::exception& error) {
    AppLog::of("desktop.video.playback")
        .warning("Video cannot be drawn here; the picture stays black.", {{"error", std::string(error.what())}});
  }
}

void DesktopVideoSurface::paintGL() {
  auto* gl = context()->functions();
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  if (!isRendering() || !player_ || !player_->state().size) return;
  if (!blitter_) {
    blitter_ = std::make_unique<QOpenGLTextureBlitter>();
    if (!blitter_->create()) {
      blitter_.reset();
      return;
    }
  }
  const qreal ratio = devicePixelRatioF();
  const DesktopPixelSize shown{width() * ratio, height() * ratio};
  // The frame is drawn before its turn: for an odd number of quarter turns the widget's sides change places.
  const bool sideways = quarterTurns_ % 2 != 0;
  const DesktopPixelSize upright = sideways ? DesktopPixelSize{shown.height, shown.width} : shown;
  const auto texture = desktopVideoTextureSize(*player_->state().size, upright);
  if (!texture) return;
  const QSize size(static_cast<int>(std::lround(texture->width)), static_cast<int>(std::lround(texture->height)));
  if (!frame_ || frame_->size() != size) {
    frame_ = std::make_unique<QOpenGLFramebufferObject>(size);
    // Scaled smoothly onto the widget, and no wrapping at the edges.
    gl->glBindTexture(GL_TEXTURE_2D, frame_->texture());
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Framebuffers keep their first row at the bottom: libmpv draws flipped so the texture stands upright.
  if (!renderer_->render(frame_->handle(), size.width(), size.height(), true)) return;
  textureSize_ = size;
  ++framesDrawn_;
  // Fitted into the widget after the turn, centred, keeping the picture's shape.
  const QSizeF picture = sideways ? QSizeF(size.height(), size.width()) : QSizeF(size);
  const double scale = std::min(shown.width / picture.width(), shown.height / picture.height());
  const int w = static_cast<int>(std::lround(picture.width() * scale));
  const int h = static_cast<int>(std::lround(picture.height() * scale));
  const QSize viewport(static_cast<int>(std::lround(shown.width)), static_cast<int>(std::lround(shown.height)));
  const QRect target((viewport.width() - w) / 2, (viewport.height() - h) / 2, w, h);
  // The blitter's unit square is mirrored first, then turned clockwise (a negative angle with y pointing up),
  // and only then stretched onto the target, so a turned picture keeps its proportions.
  QMatrix4x4 transform = QOpenGLTextureBlitter::targetTransform(target, QRect(QPoint(0, 0), viewport));
  transform.rotate(-90.0F * static_cast<float>(quarterTurns_), 0.0F, 0.0F, 1.0F);
  if (mirror_) transform.scale(-1.0F, 1.0F);
  // libmpv left its own framebuffer and viewport bound; Qt's composition expects the widget's.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  gl->glViewport(0, 0, viewport.width(), viewport.height());
  gl->glDisable(GL_BLEND);
  blitter_->bind();
  blitter_->blit(frame_->texture(), transform, QOpenGLTextureBlitter::OriginBottomLeft);
  blitter_->release();
}

}  // namespace quorvane::desktop
