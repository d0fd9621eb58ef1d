#pragma once

#include <QObject>
#include <QThreadPool>

#include "core/platform/channels/method_channel.h"

namespace quorvane::host {

// The host's end of quorvane/poster_frame: "posterFrame" {path, maxDimension} answers a JPEG still near the
// start of the video, upright and within maxDimension on either side. Frames are read on workers, several at
// once; replies come back on the main thread as they finish. Nothing is cached.
class DesktopPosterFrameChannel : public QObject {
  Q_OBJECT

 public:
  explicit DesktopPosterFrameChannel(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
  ~DesktopPosterFrameChannel() override;

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  QThreadPool workers_;
};

}  // namespace quorvane::host
