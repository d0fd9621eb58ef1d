#include "desktop/features/video/desktop_video_surface.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/platform/logging/app_log.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/video/desktop_playback_texts.h"
#include "desktop/features/video/mpv_gl_renderer.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

DesktopVideoPicturePlacement desktopVideoPicturePlacement(const QSizeF& area, const QSizeF& turnedPicture,
                                                          const overlay_layouts::CameraTileFraming& framing) {
  if (!(turnedPicture.width() > 0) || !(turnedPicture.height() > 0) || area.isEmpty()) return {};
  const QSizeF fitted = turnedPicture.scaled(area, Qt::KeepAspectRatio);
  const QRectF box(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
  return {box, sessionVideoFramedPictureRect(box, framing)};
}

void prepareWindowForVideoSurfaces(QWidget& view) {
  if (view.findChild<QOpenGLWidget*>(QStringLiteral("desktop-video-window-surface"), Qt::FindDirectChildrenOnly)) return;
  // Where no OpenGL context can be made (the offscreen platform) a window composed through OpenGL would not
  // draw at all.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  QOpenGLContext probe;
  if (!probe.create()) return;
  // Qt chooses a window's surface from the widgets in it when it makes the window: an OpenGL widget among them,
  // shown or not, makes it an OpenGL surface, and later video surfaces then find it so.
  auto* standIn = new QOpenGLWidget(&view);
  standIn->setObjectName(QStringLiteral("desktop-video-window-surface"));
  standIn->setAttribute(Qt::WA_DontShowOnScreen);
  standIn->hide();
}

namespace {

// The surfaces of each live player, oldest first. A surface leaves its player's list when it goes or when the
// player does, so a player made later at the same address starts with none.
std::map<const MpvPlayer*, std::vector<DesktopVideoSurface*>>& surfacesOfPlayers() {
  static std::map<const MpvPlayer*, std::vector<DesktopVideoSurface*>> surfaces;
  return surfaces;
}

}  // namespace

DesktopVideoSurface::DesktopVideoSurface(MpvPlayer& player, QWidget* parent)
    : QOpenGLWidget(parent), player_(&player) {
  surfacesOfPlayers()[&player].push_back(this);
  // Size and readiness changes may change the texture, and a surface that could not draw yet asks again.
  connect(&player, &MpvPlayer::stateChanged, this, [this] {
    askAgain_ = true;
    update();
  });
  connect(&player, &QObject::destroyed, this, [this] { leavePlayer(); });
}

DesktopVideoSurface::~DesktopVideoSurface() {
  makeCurrent();
  releaseGL();
  doneCurrent();
  // QOpenGLWidget's destructor destroys the context after this surface's own members are gone: its
  // aboutToBeDestroyed must not reach releaseGLBeforeContextGoes on the half-destroyed surface.
  if (QOpenGLContext* gl = context()) disconnect(gl, nullptr, this, nullptr);
  hasContext_ = false;
  leavePlayer();
  // The picture passes to the newest other surface shown.
  offerPictureAgain();
}

void DesktopVideoSurface::leavePlayer() {
  auto& all = surfacesOfPlayers();
  for (auto it = all.begin(); it != all.end();) {
    std::erase(it->second, this);
    it = it->second.empty() ? all.erase(it) : std::next(it);
  }
}

bool DesktopVideoSurface::shouldDraw() const {
  if (!player_) return false;
  auto it = surfacesOfPlayers().find(player_.data());
  if (it == surfacesOfPlayers().end()) return false;
  const auto& surfaces = it->second;
  const auto chosen = std::find_if(surfaces.rbegin(), surfaces.rend(), [](const DesktopVideoSurface* surface) {
    return surface->hasContext_ && surface->isVisible() && !surface->size().isEmpty();
  });
  return chosen != surfaces.rend() && *chosen == this;
}

void DesktopVideoSurface::offerPictureAgain() {
  if (!player_) return;
  auto it = surfacesOfPlayers().find(player_.data());
  if (it == surfacesOfPlayers().end()) return;
  for (auto* surface : it->second) {
    surface->askAgain_ = true;
    surface->update();
  }
}

bool DesktopVideoSurface::event(QEvent* event) {
  const bool handled = QOpenGLWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
      offerPictureAgain();
      break;
    default:
      break;
  }
  return handled;
}

bool DesktopVideoSurface::isRendering() const { return renderer_ && renderer_->isAttached(); }

void DesktopVideoSurface::setPictureTransform(bool mirror, int quarterTurns) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (mirror == mirror_ && turns == quarterTurns_) return;
  mirror_ = mirror;
  quarterTurns_ = turns;
  update();
}

void DesktopVideoSurface::setPictureFraming(const overlay_layouts::CameraTileFraming& framing) {
  if (framing == framing_) return;
  framing_ = framing;
  update();
}

void DesktopVideoSurface::releaseGL() {
  if (blitter_) blitter_->destroy();
  blitter_.reset();
  frame_.reset();
  renderer_.reset();
}

void DesktopVideoSurface::releaseGLBeforeContextGoes() {
  makeCurrent();
  releaseGL();
  doneCurrent();
  hasContext_ = false;
  offerPictureAgain();
}

void DesktopVideoSurface::initializeGL() {
  // A new context (the widget moved to another window) needs a new render context.
  releaseGL();
  // Qt keeps a connection unique only for a member function: a second initializeGL on the same context adds none.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &DesktopVideoSurface::releaseGLBeforeContextGoes,
          Qt::UniqueConnection);
  hasContext_ = true;
  askAgain_ = true;
  takePictureIfChosen();
  // A surface that drew the player before may now have to give it up, or one waiting may now take it.
  offerPictureAgain();
}

void DesktopVideoSurface::takePictureIfChosen() {
  askAgain_ = false;
  if (!player_ || isRendering() || !shouldDraw()) return;
  // One that another surface took over, or that the player let go of.
  renderer_.reset();
  try {
    renderer_ = std::make_unique<MpvGlRenderer>(*player_, *context(), *context()->surface());
    connect(renderer_.get(), &MpvGlRenderer::frameReady, this, qOverload<>(&QWidget::update));
    connect(renderer_.get(), &MpvGlRenderer::released, this, qOverload<>(&QWidget::update));
    drawFailure_.reset();
    // The first frame on the new render context.
    update();
  } catch (const std::exception& error) {
    renderer_.reset();
    drawFailure_ = error.what();
    AppLog::of("desktop.video.playback").debug("No render context for this surface yet.", {{"error", *drawFailure_}});
  }
}

void DesktopVideoSurface::paintGL() {
  if (askAgain_) takePictureIfChosen();
  auto* gl = context()->functions();
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  // A picture to show and no way to draw it: now the black is real, and said once.
  if (!isRendering() && drawFailure_ && player_ && player_->state().size && !std::exchange(blackPictureLogged_, true)) {
    AppLog::of("desktop.video.playback")
        .warning("Video cannot be drawn here; the picture stays black.", {{"error", *drawFailure_}});
  }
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
  // A zoomed picture shows larger than the widget: its texture follows (never above the native size).
  const double zoom = overlay_layouts::framedPictureFraming(framing_).zoomScale;
  const auto texture = desktopVideoTextureSize(*player_->state().size, {upright.width * zoom, upright.height * zoom});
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
  // Fitted into the widget after the turn, centred, keeping the picture's shape, then framed inside that box.
  const QSizeF picture = sideways ? QSizeF(size.height(), size.width()) : QSizeF(size);
  const QSize viewport(static_cast<int>(std::lround(shown.width)), static_cast<int>(std::lround(shown.height)));
  const auto placement = desktopVideoPicturePlacement(QSizeF(viewport), picture, framing_);
  const QRect box = placement.box.toRect();
  const QRect target = placement.picture.toRect();
  if (box.isEmpty()) return;
  // The blitter's unit square is mirrored first, then turned clockwise (a negative angle with y pointing up),
  // and only then stretched onto the target, so a turned picture keeps its proportions.
  QMatrix4x4 transform = QOpenGLTextureBlitter::targetTransform(target, QRect(QPoint(0, 0), viewport));
  transform.rotate(-90.0F * static_cast<float>(quarterTurns_), 0.0F, 0.0F, 1.0F);
  if (mirror_) transform.scale(-1.0F, 1.0F);
  // libmpv left its own framebuffer and viewport bound; Qt's composition expects the widget's.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  gl->glViewport(0, 0, viewport.width(), viewport.height());
  gl->glDisable(GL_BLEND);
  // A zoomed picture is cut at its box (OpenGL counts rows from the bottom).
  const bool clipped = target != box;
  if (clipped) {
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(box.x(), viewport.height() - box.y() - box.height(), box.width(), box.height());
  }
  blitter_->bind();
  blitter_->blit(frame_->texture(), transform, QOpenGLTextureBlitter::OriginBottomLeft);
  blitter_->release();
  if (clipped) gl->glDisable(GL_SCISSOR_TEST);
}

}  // namespace quorvane::desktop
