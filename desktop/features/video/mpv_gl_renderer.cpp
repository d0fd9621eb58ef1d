#include "desktop/features/video/mpv_gl_renderer.h"

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QMetaObject>
#include <QOpenGLContext>
#include <stdexcept>
#include <string>

#include "desktop/features/video/mpv_library.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

namespace {

void* glProcAddress(void*, const char* name) {
  QOpenGLContext* current = QOpenGLContext::currentContext();
  if (current == nullptr) return nullptr;
  return reinterpret_cast<void*>(current->getProcAddress(QByteArray(name)));
}

}  // namespace

MpvGlRenderer::MpvGlRenderer(MpvPlayer& player, QOpenGLContext& context, QSurface& surface, QObject* parent)
    : QObject(parent), player_(&player), context_(&context), surface_(&surface) {
  if (player.mpv_ == nullptr) throw std::runtime_error("The player has no libmpv handle.");
  // The surface that should draw the player makes its renderer: the one drawing it before lets go.
  if (player.renderer_ != nullptr) player.renderer_->release();
  if (player.renderContext_ != nullptr) throw std::runtime_error("The player is drawn by another renderer.");
  mpv_opengl_init_params gl{glProcAddress, nullptr};
  int advanced = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                               {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                               {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  const int created = mpvLibrary().renderContextCreate(&render_, player.mpv_, params);
  if (created < 0) {
    render_ = nullptr;
    throw std::runtime_error(std::string("libmpv refused the OpenGL render context: ") + mpvLibrary().errorString(created));
  }
  // From libmpv's own thread: only a queued call onto the main loop.
  mpvLibrary().renderContextSetUpdateCallback(
      render_, [](void* self) { QMetaObject::invokeMethod(static_cast<MpvGlRenderer*>(self), "frameReady", Qt::QueuedConnection); },
      this);
  connect(&player, &MpvPlayer::releasingHandle, this, &MpvGlRenderer::release, Qt::DirectConnection);
  player.attachRenderer(*this, render_);
}

MpvGlRenderer::~MpvGlRenderer() { release(); }

void MpvGlRenderer::release() {
  if (render_ == nullptr) return;
  if (player_) player_->detachRenderer(*this);
  mpvLibrary().renderContextSetUpdateCallback(render_, nullptr, nullptr);
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  QSurface* previousSurface = previous != nullptr ? previous->surface() : nullptr;
  const bool switched = context_ && previous != context_.data();
  if (switched) context_->makeCurrent(surface_);
  mpvLibrary().renderContextFree(render_);
  render_ = nullptr;
  if (switched) {
    if (previous != nullptr && previousSurface != nullptr) {
      previous->makeCurrent(previousSurface);
    } else if (context_) {
      context_->doneCurrent();
    }
  }
  emit released();
}

bool MpvGlRenderer::render(unsigned fbo, int width, int height, bool flipY) {
  if (render_ == nullptr || width <= 0 || height <= 0) return false;
  mpv_opengl_fbo target{static_cast<int>(fbo), width, height, 0};
  int flip = flipY ? 1 : 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  return mpvLibrary().renderContextRender(render_, params) >= 0;
}

}  // namespace quorvane::desktop
