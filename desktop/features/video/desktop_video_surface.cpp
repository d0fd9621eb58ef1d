#include "desktop/features/video/desktop_video_surface.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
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

void DesktopVideoSurface::releaseGL() {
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
  const qreal ratio = devicePixelRatioF();
  const DesktopPixelSize surface{width() * ratio, height() * ratio};
  const auto texture = desktopVideoTextureSize(*player_->state().size, surface);
  if (!texture) return;
  const QSize size(static_cast<int>(std::lround(texture->width)), static_cast<int>(std::lround(texture->height)));
  if (!frame_ || frame_->size() != size) frame_ = std::make_unique<QOpenGLFramebufferObject>(size);
  // Framebuffers keep their first row at the bottom: libmpv draws flipped so the blit below shows it upright.
  if (!renderer_->render(frame_->handle(), size.width(), size.height(), true)) return;
  textureSize_ = size;
  ++framesDrawn_;
  // Fitted into the widget, centred, keeping the picture's shape.
  const double scale = std::min(surface.width / size.width(), surface.height / size.height());
  const int w = static_cast<int>(std::lround(size.width() * scale));
  const int h = static_cast<int>(std::lround(size.height() * scale));
  const QRect target((static_cast<int>(surface.width) - w) / 2, (static_cast<int>(surface.height) - h) / 2, w, h);
  QOpenGLFramebufferObject::blitFramebuffer(nullptr, target, frame_.get(), QRect(QPoint(0, 0), size),
                                            GL_COLOR_BUFFER_BIT, GL_LINEAR, 0, 0,
                                            QOpenGLFramebufferObject::DontRestoreFramebufferBinding);
  // The blit left the default framebuffer of the widget unbound; Qt's own composition expects it.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
}

}  // namespace quorvane::desktop
