#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <mutex>

#include "exportkit/media/composition_player.h"

namespace quorvane::desktop {

// Shows the frames a CompositionPlayer composes (a multi-camera stage, say), scaled to fit and centred on
// black. The player's clock thread hands frames to `sink()`; the newest one is painted on the next update of
// the widget, older ones still waiting are skipped.
class CompositionPlayerView : public QWidget {
  Q_OBJECT
 public:
  explicit CompositionPlayerView(QWidget* parent = nullptr);
  ~CompositionPlayerView() override;

  // The player's sink; safe to call from any thread, also after the view is gone.
  exportkit::CompositionPlayer::Sink sink();
  // The frame shown now (null before the first).
  QImage shownFrame() const { return shown_; }

  QSize sizeHint() const override { return {960, 540}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Mailbox;
  void takeFrame();

  std::shared_ptr<Mailbox> mailbox_;
  QImage shown_;
};

}  // namespace quorvane::desktop
