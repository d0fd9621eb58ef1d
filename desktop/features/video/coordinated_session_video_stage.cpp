#include "desktop/features/video/coordinated_session_video_stage.h"

#include "desktop/features/video/session_video_playback_controls.h"
#include "desktop/widgets/desktop_layout_clearing.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/desktop_space_play_pause.h"
#include "desktop/features/video/desktop_stage_footage.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/video/video_paused_play_button.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/features/video/video_panel_text.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {


namespace {

QWidget* centredInStage(QWidget* child, int vertical = 0) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, vertical, 0, vertical);
  layout->addStretch(1);
  layout->addWidget(child, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

constexpr int kFrameGap = 8;  // between the frame and the transport

std::optional<QSize> stageNativeSizeOf(const session_video::SessionVideoStageSnapshot& snapshot) {
  auto* surface = dynamic_cast<DesktopSessionVideoRenderSurface*>(snapshot.renderSurface.get());
  if (!surface) return std::nullopt;
  auto size = surface->rawSize();
  if (!size) return std::nullopt;
  return QSize(static_cast<int>(std::lround(size->width)), static_cast<int>(std::lround(size->height)));
}

}  // namespace

int CoordinatedSessionVideoStage::transportRoom() { return kFrameGap + SessionVideoPlaybackControls::rowHeight(); }

CoordinatedSessionVideoStage::CoordinatedSessionVideoStage(CoordinatedStageConfig config, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("desktop-video-stage"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kFrameGap);
  const double fallback = config.frameAspectRatio;
  installPlayerFactories(config);
  state_ = CoordinatedSessionVideoStageState::create(std::move(config));
  frameState_ = new DesktopFootageFrameState(
      fallback,
      [weak = std::weak_ptr<CoordinatedSessionVideoStageState>(state_)](double ratio, bool measured) {
        if (auto state = weak.lock()) state->noteFrameShape(ratio, measured);
      },
      this);
  spaceTarget_ = new DesktopSpacePlayPauseTarget(
      *this,
      {[this] { return state_->isPlayingOrAboutTo(); }, [this] { auto playing = state_->playFromKeyboard(); },
       [this] { auto pausing = state_->pause(); }},
      false);
  hideGrace_ = new QTimer(this);
  hideGrace_->setSingleShot(true);
  hideGrace_->setInterval(kHideGrace);
  connect(hideGrace_, &QTimer::timeout, this, [this] {
    if (!retired_ && !isVisible()) state_->setShown(false);
  });
  connect(state_.get(), &CoordinatedSessionVideoStageState::changed, this, [this] { rebuild(); });
  connect(state_.get(), &CoordinatedSessionVideoStageState::changed, this, [this] { refreshTransport(); });
  auto& coordinator = state_->coordinator();
  sizeListener_ = coordinator.lifecycle().addListener([this] { rebuild(); });
  playheadListener_ = coordinator.playhead().addListener([this] { refreshTransport(); });
  rebuild();
}

CoordinatedSessionVideoStage::~CoordinatedSessionVideoStage() {
  // Closing the coordinator may still ask for a player: it gets none of this widget's surfaces.
  destroying_ = true;
  // A player its surface lets go of below no longer reaches this widget's map of surfaces.
  for (const auto& [player, surface] : surfaces_) disconnect(player, nullptr, this, nullptr);
  retire();
  // A surface that goes with this widget releases the player waiting for it, whose end would look its
  // surface up in a map already gone: the surfaces go first, from a list of their own.
  std::vector<QPointer<DesktopVideoSurface>> surfaces;
  for (const auto& [player, surface] : surfaces_) surfaces.push_back(surface);
  surfaces_.clear();
  for (const auto& surface : surfaces) delete surface.data();
}

void CoordinatedSessionVideoStage::installPlayerFactories(CoordinatedStageConfig& config) {
  QPointer<CoordinatedSessionVideoStage> self(this);
  std::function<std::unique_ptr<MpvPlayer>()> create =
      config.stagePlayerCreator ? config.stagePlayerCreator : std::function<std::unique_ptr<MpvPlayer>()>(desktopStageVideoPlayback);
  auto waitThenOpen = [](std::shared_ptr<Completer<void>> ready, std::function<QCoro::Task<void>(MpvPlayer&)> open) {
    return [ready, open](MpvPlayer& player) -> QCoro::Task<void> {
      if (ready) co_await ready->future().wait();
      co_await open(player);
    };
  };
  if (!config.playerFactory) {
    config.playerFactory = [self, waitThenOpen, create](const session_video::SessionVideoFileIdentity& identity) {
      auto player = create();
      auto ready = self && !self->destroying_ ? self->prepareSurface(*player) : nullptr;
      const auto path = identity.path;
      return std::make_shared<DesktopSessionVideoPlayerAdapter>(
          std::move(player), waitThenOpen(ready, [path](MpvPlayer& p) { return p.open(path); }));
    };
  }
  if (!config.compositionPlayerFactory) {
    config.compositionPlayerFactory = [self, waitThenOpen, create](const session_video::SessionVideoStageComposition& composition) {
      auto player = create();
      auto ready = self && !self->destroying_ ? self->prepareSurface(*player) : nullptr;
      std::vector<DesktopVideoSequencePart> parts;
      for (const auto& window : composition.windows()) parts.push_back({window.identity.path, {}, std::nullopt});
      return std::make_shared<DesktopSessionVideoPlayerAdapter>(
          std::move(player), waitThenOpen(ready, [parts](MpvPlayer& p) { return p.openSequence(parts); }));
    };
  }
}

std::shared_ptr<Completer<void>> CoordinatedSessionVideoStage::prepareSurface(MpvPlayer& player) {
  auto ready = std::make_shared<Completer<void>>();
  // A black dot in the frame's corner, above the frame's content: Qt paints (and so gives an OpenGL context to)
  // only a widget that is not covered.
  QWidget* host = frame_ && !frame_->isHidden() ? frame_.data() : static_cast<QWidget*>(this);
  auto* surface = new DesktopVideoSurface(player, host);
  surface->setObjectName(QStringLiteral("desktop-video-surface"));
  surface->setGeometry(0, 0, 2, 2);
  surface->raise();
  surface->show();
  surfaces_[&player] = surface;
  // A player may open one recording after another: its reason belongs to the recording on the stage when it
  // failed.
  connect(&player, &MpvPlayer::errorMessage, this, [this](const QString& message) {
    lastPlayerError_ = message;
    lastPlayerErrorGroup_ = state_ ? state_->servedGroupId() : std::nullopt;
    // The player tells why after its failed state has shown Retry: the Retry box is made again with the reason.
    if (frame_ && frame_->property("content").toString() == QStringLiteral("retry")) {
      frame_->setProperty("content", QString());
      rebuild();
    }
  });
  connect(&player, &QObject::destroyed, this, [this, key = &player] {
    auto it = surfaces_.find(key);
    if (it == surfaces_.end()) return;
    if (it->second) it->second->deleteLater();
    surfaces_.erase(it);
  });
  // Polls until the surface renders; a stage that is not on screen (or has no OpenGL) opens after 2 s anyway.
  auto* poll = new QTimer(surface);
  auto started = std::make_shared<int>(0);
  connect(poll, &QTimer::timeout, surface, [poll, surface, ready, started] {
    if (surface->isRendering() || ++*started > 100) {
      poll->stop();
      ready->complete();
    }
  });
  connect(surface, &QObject::destroyed, [ready] { ready->complete(); });
  poll->start(20);
  return ready;
}

void CoordinatedSessionVideoStage::retire() {
  if (std::exchange(retired_, true)) return;
  // Closing the coordinator may still ask for a player: it gets none of this widget's surfaces.
  destroying_ = true;
  hideGrace_->stop();
  // The playback bar listens to the coordinator: it goes first.
  delete transport_.data();
  auto& coordinator = state_->coordinator();
  coordinator.lifecycle().removeListener(sizeListener_);
  coordinator.playhead().removeListener(playheadListener_);
  disconnect(state_.get(), nullptr, this, nullptr);
  state_->dispose();
}

void CoordinatedSessionVideoStage::setConfig(CoordinatedStageConfig config) {
  frameState_->setFallbackAspectRatio(config.frameAspectRatio);
  state_->update(std::move(config));
  rebuild();
}

void CoordinatedSessionVideoStage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  hideGrace_->stop();
  if (!retired_) state_->setShown(true);
}

void CoordinatedSessionVideoStage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Moved from one layout of the page into the next, the stage is hidden for a moment: a player that is
  // opening or playing goes on unless the stage stays hidden.
  if (!retired_) hideGrace_->start();
}

void CoordinatedSessionVideoStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutFrame();
}

bool CoordinatedSessionVideoStage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeSurface();
  return QWidget::eventFilter(watched, event);
}

void CoordinatedSessionVideoStage::rebuild() {
  if (!state_->isAttached()) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  QString content;
  if (state_->resolving()) {
    content = QStringLiteral("resolving");
  } else if (state_->failed() || !state_->sourcePlan()) {
    content = QStringLiteral("failed");
  } else {
    content = QStringLiteral("stage");
  }
  spaceTarget_->setEnabled(!state_->entries().empty());
  const bool stage = content == QStringLiteral("stage");
  if (content != shownContent_) {
    shownContent_ = content;
    // The footage frame holds the players' surfaces: it is kept (hidden while the clips are read again or
    // nothing plays) and shown again, so no surface goes with a frame that is being deleted.
    while (auto* item = layout_->takeAt(0)) {
      if (auto* widget = item->widget(); widget && widget != frame_) widget->deleteLater();
      delete item;
    }
    if (frame_) {
      frame_->hide();
      clearFrameContent();
    }
    surface_ = nullptr;
    transport_ = nullptr;
    if (backgroundFrame_) backgroundFrame_->deleteLater();
    backgroundFrame_ = nullptr;
    surfaceEpoch_ = -1;
    if (content == QStringLiteral("resolving")) {
      layout_->addWidget(centredInStage(new DesktopBusyIndicator(32), 32));
    } else if (content == QStringLiteral("failed")) {
      auto* message = new QLabel(videoPanelText(texts->desktopSessionVideoLoadError()));
      message->setObjectName(QStringLiteral("desktop-session-video-message"));
      message->setWordWrap(true);
      message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
      layout_->addWidget(message);
    } else {
      if (!frame_) {
        frame_ = new QWidget;
        // A picture made before the frame lies over it from the stage and follows it when the layout moves it.
        frame_->installEventFilter(this);
        frame_->setObjectName(QStringLiteral("desktop-video-frame"));
        frame_->setAutoFillBackground(true);
        auto palette = frame_->palette();
        palette.setColor(QPalette::Window, Qt::black);
        frame_->setPalette(palette);
        auto* frameLayout = new QVBoxLayout(frame_);
        frameLayout->setContentsMargins(0, 0, 0, 0);
      }
      layout_->addWidget(frame_, 0, Qt::AlignHCenter);
      frame_->show();
    }
  }
  if (!stage || !frame_) return;

  // The frame's content follows the stage snapshot.
  const auto& snapshot = state_->coordinator().lifecycle().value();
  const bool failedChapter = state_->failedChapterIndex() == state_->chapterIndex();
  QString inner;
  if (failedChapter || snapshot.phase == CoordinatedSessionVideoStageState::Phase::error) {
    inner = QStringLiteral("retry");
  } else if (state_->uncoveredTelemetry()) {
    inner = QStringLiteral("uncovered");
  } else if (!state_->activated() || snapshot.phase == CoordinatedSessionVideoStageState::Phase::idle) {
    inner = QStringLiteral("start");
  } else if (!snapshot.renderSurface) {
    inner = QStringLiteral("opening");
  } else {
    inner = QStringLiteral("footage:%1").arg(snapshot.playerEpoch);
  }
  auto* frameLayout = static_cast<QVBoxLayout*>(frame_->layout());
  if (frame_->property("content").toString() != inner) {
    clearFrameContent();
    frame_->setProperty("content", inner);
    std::weak_ptr<CoordinatedSessionVideoStageState> weak = state_;
    if (inner == QStringLiteral("retry")) {
      auto* retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), videoPanelText(texts->desktopSessionVideoLoadError()));
      retry->setObjectName(QStringLiteral("desktop-video-retry"));
      retry->setFlat(true);
      connect(retry, &QPushButton::clicked, this, [this, weak] {
        lastPlayerError_.clear();
        lastPlayerErrorGroup_.reset();
        if (auto state = weak.lock()) auto activating = state->activate(state->chapterIndex());
      });
      auto* box = centredInStage(retry);
      // Why it failed, when it was this recording's player that failed: the clip named in the session's own
      // words (cut short, else damaged), as the export names it; the player's own text is in the log.
      if (!lastPlayerError_.isEmpty() && lastPlayerErrorGroup_ == state_->servedGroupId()) {
        // The chapter known to be cut short, else the chapter on the stage.
        const auto& served = state_->servedClips();
        const SessionVideoClip* named = state_->chapterIndex() < served.size() ? &served[state_->chapterIndex()] : nullptr;
        for (const auto& clip : served) {
          if (clip.listedDurationMs) named = &clip;
        }
        QString why = videoPanelText(texts->desktopSessionVideoLoadError());
        if (named) {
          const std::string name = leftToRightIsolate(named->sourceFileName.value_or(named->file.filename().string()));
          why = videoPanelText(named->listedDurationMs ? texts->desktopSessionVideoClipCutShort(name)
                                                       : texts->desktopSessionVideoClipDamaged(name));
        }
        auto* reason = new QLabel(why);
        reason->setTextFormat(Qt::PlainText);
        reason->setObjectName(QStringLiteral("desktop-video-failure-reason"));
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignHCenter);
        reason->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
        static_cast<QVBoxLayout*>(box->layout())->insertWidget(2, reason);
      }
      frameLayout->addWidget(box);
    } else if (inner == QStringLiteral("start")) {
      auto* start = new QToolButton;
      start->setObjectName(QStringLiteral("desktop-video-start"));
      start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
      start->setIconSize(QSize(40, 40));
      start->setAutoRaise(true);
      start->setToolTip(videoPanelText(texts->play()));
      start->setEnabled(state_->shown());
      connect(start, &QToolButton::clicked, this, [weak] {
        if (auto state = weak.lock()) auto activating = state->activate(state->chapterIndex(), true, true);
      });
      frameLayout->addWidget(centredInStage(start));
    } else if (inner == QStringLiteral("opening")) {
      frameLayout->addWidget(centredInStage(new DesktopBusyIndicator(32)));
    } else if (inner == QStringLiteral("uncovered")) {
      // No frame of the recording shows the moment asked for: its nearest frame would say another time.
      for (const auto& [player, picture] : surfaces_) {
        if (picture) picture->hide();
      }
      auto* notice = new QLabel(videoPanelText(texts->desktopSessionVideoNoFootageAtTime()));
      notice->setObjectName(QStringLiteral("desktop-video-uncovered"));
      notice->setWordWrap(true);
      notice->setAlignment(Qt::AlignCenter);
      notice->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor(Qt::white))));
      // The width of the frame, less a margin, so a longer language wraps onto lines of its own height.
      auto* box = new QWidget;
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(24, 0, 24, 0);
      column->addStretch(1);
      column->addWidget(notice);
      column->addStretch(1);
      frameLayout->addWidget(box);
    } else {
      // The picture stays where it was made: a QOpenGLWidget moved to another parent gets a new OpenGL
      // context, and libmpv would lose its render context under a loaded clip. It lies under the frame's
      // content (the paused-play button) and is placed by layoutFrame.
      auto* surface = dynamic_cast<DesktopSessionVideoRenderSurface*>(snapshot.renderSurface.get());
      if (surface && surface->playback()) {
        QPointer<DesktopVideoSurface> picture;
        if (auto it = surfaces_.find(surface->playback()); it != surfaces_.end()) picture = it->second;
        if (!picture) {
          picture = new DesktopVideoSurface(*surface->playback(), frame_);
          picture->setObjectName(QStringLiteral("desktop-video-surface"));
          surfaces_[surface->playback()] = picture;
        }
        picture->show();
        surface_ = picture.data();
      }
      // The outline and the framing gestures of the picture, between the picture and the play button.
      backgroundFrame_ = new SessionVideoBackgroundFrame(frame_);
      backgroundFrame_->onFramingShown = [this] { placeSurface(); };
      pausedPlay_ = new VideoPausedPlayButton([weak] {
        if (auto state = weak.lock()) auto playing = state->play();
      });
      pausedPlay_->setObjectName(QStringLiteral("desktop-video-paused-play"));
      frameLayout->addWidget(pausedPlay_);
    }
  }
  if (pausedPlay_) pausedPlay_->setButtonVisible(snapshot.phase == CoordinatedSessionVideoStageState::Phase::ready && !snapshot.isPlaying);

  // The playback bar, once the stage was started.
  const bool wantsTransport = state_->activated();
  if (wantsTransport && !transport_) {
    SessionVideoPlaybackControlsInputs controls;
    controls.stage = &state_->coordinator().lifecycle();
    controls.playhead = &state_->coordinator().playhead();
    std::weak_ptr<CoordinatedSessionVideoStageState> weak = state_;
    controls.play = [weak] {
      if (auto state = weak.lock()) auto playing = state->play();
    };
    controls.pause = [weak] {
      if (auto state = weak.lock()) auto pausing = state->pause();
    };
    controls.seekFilePosition = [weak](StageDuration position) {
      if (auto state = weak.lock()) state->seekFilePosition(position);
    };
    controls.seekChapterPosition = [weak](const session_video::SessionVideoMappingEntryKey& key, StageDuration position) {
      if (auto state = weak.lock()) state->seekChapterPosition(key, position);
    };
    transport_ = new SessionVideoPlaybackControls(std::move(controls), this);
    layout_->addWidget(transport_);
    showLaidOutNow(layout_);
  } else if (!wantsTransport && transport_) {
    transport_->deleteLater();
    transport_ = nullptr;
  }
  refreshFraming();
  frameState_->setQuarterTurns(state_->currentTransform().quarterTurns);
  frameState_->measure(stageNativeSizeOf(snapshot));
  // The footage's size may come after the stage turned ready: the frame takes its shape then.
  QObject::disconnect(sizeWatch_);
  if (auto* shown = dynamic_cast<DesktopSessionVideoRenderSurface*>(snapshot.renderSurface.get());
      shown && shown->playback()) {
    sizeWatch_ = connect(shown->playback(), &MpvPlayer::stateChanged, this, [this] {
      frameState_->measure(stageNativeSizeOf(state_->coordinator().lifecycle().value()));
      layoutFrame();
    });
  }
  layoutFrame();
  refreshTransport();
}

void CoordinatedSessionVideoStage::clearFrameContent() {
  // The surfaces are the frame's children, not its layout's items: they stay.
  while (auto* item = frame_->layout()->takeAt(0)) {
    if (auto* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  frame_->setProperty("content", QString());
  surface_ = nullptr;
  pausedPlay_ = nullptr;
  if (backgroundFrame_) backgroundFrame_->deleteLater();
  backgroundFrame_ = nullptr;
  frame_->unsetCursor();
}

void CoordinatedSessionVideoStage::layoutFrame() {
  if (!frame_) return;
  const double ratio = frameState_->aspectRatio();
  const double maxHeight = state_->config().frameHeight;
  const double width = std::max(1, this->width());
  double height = std::min(maxHeight, width / ratio);
  const double frameWidth = std::min(width, height * ratio);
  frame_->setFixedSize(static_cast<int>(std::floor(frameWidth)), static_cast<int>(std::floor(height)));
  placeSurface();
  frameState_->report();
}

void CoordinatedSessionVideoStage::refreshFraming() {
  if (!backgroundFrame_) return;
  auto framing = state_->currentFraming();
  const auto clip = state_->currentClip();
  backgroundFrame_->setInputs(clip ? clip->groupId : std::string(), framing.framing, std::move(framing.editor));
}

void CoordinatedSessionVideoStage::placeSurface() {
  if (!frame_ || !surface_) return;
  const auto& snapshot = state_->coordinator().lifecycle().value();
  const auto transform = state_->currentTransform();
  // The box takes the turned shape; the surface mirrors and turns the picture inside it and frames it there.
  surface_->setPictureTransform(transform.mirror, transform.quarterTurns);
  surface_->setPictureFraming(backgroundFrame_ ? backgroundFrame_->shownFraming() : state_->currentFraming().framing);
  const QSizeF area(frame_->width(), frame_->height());
  const auto box = desktopStageFootageSize(stageNativeSizeOf(snapshot), transform.quarterTurns, area).toSize();
  const QRect rect(QPoint(static_cast<int>((area.width() - box.width()) / 2),
                          static_cast<int>((area.height() - box.height()) / 2)),
                   box);
  if (surface_->parentWidget() == frame_) {
    surface_->setGeometry(rect);
    surface_->lower();
  } else if (auto* parent = surface_->parentWidget()) {
    // Made before the frame existed: placed over the frame from the stage itself.
    surface_->setGeometry(rect.translated(frame_->mapTo(parent, QPoint(0, 0))));
    surface_->raise();
    if (pausedPlay_) pausedPlay_->raise();
  }
  if (backgroundFrame_) {
    // The outline lies over the picture wherever the picture lies, and reads the pointer on it.
    backgroundFrame_->watch(surface_);
    auto* host = surface_->parentWidget() ? surface_->parentWidget() : frame_.data();
    if (backgroundFrame_->parentWidget() != host) {
      backgroundFrame_->setParent(host);
      backgroundFrame_->setVisible(backgroundFrame_->hasEditor());
    }
    backgroundFrame_->setGeometry(host == frame_ ? rect : rect.translated(frame_->mapTo(host, QPoint(0, 0))));
    backgroundFrame_->raise();
    if (pausedPlay_) pausedPlay_->raise();
  }
}

void CoordinatedSessionVideoStage::refreshTransport() {
  if (!transport_) return;
  // A recording split into chapter files scrubs as one, unless a composition already joined them.
  auto timeline = state_->hasComposition() ? std::nullopt : state_->timeline();
  transport_->setTimeline(std::move(timeline));
  // Before the stage's clips are resolved, the one clip it plays.
  const auto& served = state_->servedClips().empty() && state_->config().clips ? *state_->config().clips
                                                                               : state_->servedClips();
  transport_->setKnownLength(served.size() == 1 && !state_->hasComposition()
                                 ? session_video::msDuration(served.front().durationMs.value_or(0))
                                 : session_video::StageDuration(0));
}

}  // namespace quorvane::desktop
