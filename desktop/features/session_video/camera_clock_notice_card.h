#pragma once

// The card above the stage that tells the driver a camera's clock was off and how to set it right, with a
// "Got it" button that dismisses it.

#include <QFrame>
#include <functional>

#include "core/features/session_video/domain/camera_clock_notice.h"

namespace quorvane::desktop {

class CameraClockNoticeCard final : public QFrame {
  Q_OBJECT

 public:
  CameraClockNoticeCard(const session_video::CameraClockNotice& notice, std::function<void()> onDismiss,
                        QWidget* parent = nullptr);
};

}  // namespace quorvane::desktop
