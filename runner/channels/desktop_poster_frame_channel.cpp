/*
 * Answers a request for a video's still picture by checking the arguments, handing the decoding to
 * a worker pool and turning its outcome into JPEG bytes or an error code. The job holds only
 * copies of the path and size; the completion step holds a weak pointer and checks it before
 * replying.
 */
#include "runner/channels/desktop_poster_frame_channel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <climits>

#include "exportkit/media/poster_frame.h"
#include "runner/channels/host_channel_names.h"

namespace quorvane::host {

namespace {

// The switch has no default, so a compiler can warn when a new failure kind is not handled. The
// last return covers values outside the enumeration.
const char* posterFailureCode(exportkit::PosterFrameFailure failure) {
  switch (failure) {
    case exportkit::PosterFrameFailure::noVideo:
      return "poster-no-video";
    case exportkit::PosterFrameFailure::decode:
      return "poster-decode-failed";
    case exportkit::PosterFrameFailure::encode:
      return "poster-encode-failed";
  }
  return "poster-decode-failed";
}

}  // namespace

// Half the processor's threads, kept between 1 and 4: one thread gives 0 and is raised to 1, six
// give 3, sixteen give 8 and are cut to 4.
DesktopPosterFrameChannel::DesktopPosterFrameChannel(channels::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      channel_(messenger, kPosterFrameChannel),
      workers_(QStringLiteral("quorvane.desktop.poster.frame"), std::clamp(QThread::idealThreadCount() / 2, 1, 4)) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
}

// The handler holds a plain pointer to this object, so it is removed before the members go.
DesktopPosterFrameChannel::~DesktopPosterFrameChannel() { channel_.setMethodCallHandler({}); }

void DesktopPosterFrameChannel::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "posterFrame") {
    result.notImplemented();
    return;
  }
  const channels::ChannelMap* arguments = call.arguments.asMap();
  const channels::ChannelValue* path = arguments != nullptr ? arguments->find("path") : nullptr;
  const channels::ChannelValue* bound = arguments != nullptr ? arguments->find("maxDimension") : nullptr;
  // The tests run left to right, so nothing is read from an absent entry. The size must be a
  // positive integer; one beyond int, such as 5000000000, is not refused but lowered to 2147483647
  // below.
  if (path == nullptr || path->asString() == nullptr || bound == nullptr || !bound->is<std::int64_t>() ||
      bound->as<std::int64_t>() <= 0) {
    result.error("poster-invalid");
    return;
  }
  // No picture is larger than this, and the frame is never scaled up.
  const int maxDimension = static_cast<int>(std::min<std::int64_t>(bound->as<std::int64_t>(), INT_MAX));
  QPointer<DesktopPosterFrameChannel> self(this);
  workers_.run([path = *path->asString(), maxDimension] { return exportkit::posterFrameJpeg(path, maxDimension); },
               [self, result](exportkit::PosterFrame frame) mutable {
                 if (!self) return;  // the channel is gone; the dropped result answers "not implemented"
                 if (frame.failure) {
                   result.error(posterFailureCode(*frame.failure));
                   return;
                 }
                 result.success(channels::ChannelBytes(frame.jpeg.begin(), frame.jpeg.end()));
               });
}

}  // namespace quorvane::host
