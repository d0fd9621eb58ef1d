#include "desktop/features/composited_stage/composition_player_view.h"

#include <QPainter>

namespace quorvane::desktop {

// Between the clock thread and the view: the newest frame, and whether the view was already asked to take it.
// The view detaches itself under the lock when it goes, so no frame is posted to a view being destroyed.
struct CompositionPlayerView::Mailbox {
  std::mutex lock;
  CompositionPlayerView* view = nullptr;
  QImage pending;
  bool posted = false;
};

CompositionPlayerView::CompositionPlayerView(QWidget* parent)
    : QWidget(parent), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->view = this;
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 90);
}

CompositionPlayerView::~CompositionPlayerView() {
  std::lock_guard guard(mailbox_->lock);
  mailbox_->view = nullptr;
}

exportkit::CompositionPlayer::Sink CompositionPlayerView::sink() {
  return [mailbox = mailbox_](exportkit::MediaTime, std::shared_ptr<const exportkit::PixelBuffer> frame) {
    // The player's buffers go back to its pool, so the picture is copied here, off the main thread.
    QImage picture = QImage(frame->bytes.data(), frame->width, frame->height, frame->stride,
                            QImage::Format_ARGB32_Premultiplied)
                         .copy();
    std::lock_guard guard(mailbox->lock);
    if (mailbox->view == nullptr) return;
    mailbox->pending = std::move(picture);
    if (mailbox->posted) return;
    mailbox->posted = true;
    QMetaObject::invokeMethod(mailbox->view, &CompositionPlayerView::takeFrame, Qt::QueuedConnection);
  };
}

void CompositionPlayerView::takeFrame() {
  {
    std::lock_guard guard(mailbox_->lock);
    shown_ = std::move(mailbox_->pending);
    mailbox_->pending = QImage();
    mailbox_->posted = false;
  }
  update();
}

void CompositionPlayerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (shown_.isNull()) return;
  const QSize fitted = shown_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, shown_);
}

}  // namespace quorvane::desktop
