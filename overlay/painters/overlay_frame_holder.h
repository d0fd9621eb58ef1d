#pragma once

// The observable current overlay frame of one overlay: its painters repaint whenever it announces a change.

#include <QObject>

#include <memory>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"

namespace quorvane::video_overlay {

class OverlayFrameHolder : public QObject {
  Q_OBJECT

 public:
  using FramePtr = std::shared_ptr<const video_overlay::SessionVideoOverlayFrame>;

  explicit OverlayFrameHolder(FramePtr frame = nullptr, QObject* parent = nullptr)
      : QObject(parent), frame_(std::move(frame)) {}

  // None before the first frame.
  const FramePtr& frame() const { return frame_; }
  void setFrame(FramePtr frame) {
    frame_ = std::move(frame);
    emit frameChanged();
  }

 signals:
  void frameChanged();

 private:
  FramePtr frame_;
};

}  // namespace quorvane::video_overlay
