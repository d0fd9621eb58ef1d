#pragma once

#include <QObject>

#include "core/platform/channels/method_channel.h"
#include "runner/channels/host_media_workers.h"

namespace quorvane::host {

// The host's end of quorvane/poster_frame: "posterFrame" {path, maxDimension} answers a JPEG still near the
// start of the video, upright and within maxDimension on either side. Frames are read on workers, several at
// once; replies come back on the main thread as they finish. Nothing is cached. When the channel goes, frames
// not yet read are dropped and one being read is not waited for (`HostMediaWorkers`).
class DesktopPosterFrameChannel : public QObject {
  Q_OBJECT

 public:
  explicit DesktopPosterFrameChannel(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
  ~DesktopPosterFrameChannel() override;

  // The workers frames are read on (tests hold them to see what waits).
  QThreadPool& workers() { return workers_.pool(); }

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  HostMediaWorkers workers_;
};

}  // namespace quorvane::host
