#pragma once

#include <QObject>

#include "core/platform/channels/method_channel.h"
#include "runner/channels/host_media_workers.h"

namespace quorvane::host {

// The host's end of quorvane/video_audio. Session audio ("probeSessionAudio", "decodeSessionAudio",
// "encodeSessionAudio") runs on a pool of workers, any number at once, answering as each finishes;
// "extractAudioWindow" decodes mono windows for automatic sync one at a time, in the order asked. Every reply
// is delivered on the main thread. When the extractor goes, work not yet started is dropped and work under way
// is not waited for (`HostMediaWorkers`).
class DesktopVideoAudioExtractor : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kArgsInvalidMessage =
      "extractAudioWindow expects path, startMs, durationMs, targetSampleRate.";
  static constexpr const char* kUnavailableMessage = "Video audio extractor is unavailable.";

  explicit DesktopVideoAudioExtractor(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
  ~DesktopVideoAudioExtractor() override;

  // The one worker extractions run on, in order (tests hold it to see the order).
  QThreadPool& extractionQueue() { return extractionQueue_.pool(); }

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);
  void startSessionAudio(const channels::MethodCall& call, channels::MethodResult result);
  void startExtraction(const channels::ChannelMap& arguments, channels::MethodResult result);

  channels::MethodChannel channel_;
  HostMediaWorkers sessionAudioPool_;
  HostMediaWorkers extractionQueue_;
};

}  // namespace quorvane::host
