/*
 * Connects a shared sound buffer to the default audio output in pull mode: the sink asks the feed
 * for bytes, and the feed pulls float samples from the buffer and converts them if the device
 * needs 16-bit. start() builds feed and sink afresh and stop() tears them down. Both keep the
 * buffer's device-running flag in step with the sink, and the buffer itself outlives each start
 * and stop.
 */
#include "desktop/features/composited_stage/composition_player_speaker.h"

#include <QIODevice>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

// The device's read end of the sound buffer, in the output's sample format (float, or 16-bit where the output
// takes no float). It always answers the full size asked for, silence where the player has written nothing,
// so the output never stalls while the player catches up.
class CompositionPlayerSpeaker::Feed : public QIODevice {
 public:
  Feed(std::shared_ptr<exportkit::PlayerSoundBuffer> buffer, bool asFloat, QObject* parent)
      : QIODevice(parent), buffer_(std::move(buffer)), asFloat_(asFloat) {}
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 sampleBytes = asFloat_ ? 4 : 2;
    // Rounded down to whole frames so that a frame is not split between reads. With two channels
    // of 16-bit samples, 4096 bytes would be 1024 frames.
    const qint64 frames = maxSize / (sampleBytes * exportkit::kPlayerSoundChannels);
    samples_.resize(static_cast<std::size_t>(frames * exportkit::kPlayerSoundChannels));
    buffer_->pull(samples_);
    if (asFloat_) {
      std::copy(samples_.begin(), samples_.end(), reinterpret_cast<float*>(data));
    } else {
      auto* out = reinterpret_cast<qint16*>(data);
      for (std::size_t i = 0; i < samples_.size(); ++i) {
        // Clamped before scaling because a mixed sample can exceed full scale: 1.5 becomes 32767
        // instead of a value that does not fit 16 bits, and 0.5 becomes 16384.
        out[i] = static_cast<qint16>(std::lround(std::clamp(samples_[i], -1.0f, 1.0f) * 32767.0f));
      }
    }
    return frames * sampleBytes * exportkit::kPlayerSoundChannels;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<exportkit::PlayerSoundBuffer> buffer_;
  bool asFloat_;
  std::vector<float> samples_;
};

CompositionPlayerSpeaker::CompositionPlayerSpeaker(QObject* parent)
    : QObject(parent), buffer_(std::make_shared<exportkit::PlayerSoundBuffer>()) {}

CompositionPlayerSpeaker::~CompositionPlayerSpeaker() { stop(); }

bool CompositionPlayerSpeaker::start() {
  // Makes a repeated start safe to call and leaves the flag false for the early return below.
  stop();
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull()) {
    AppLog::of("composited_stage").info("No sound output: the stage plays without sound.");
    return false;
  }
  QAudioFormat format;
  format.setSampleRate(exportkit::kPlayerSoundRate);
  format.setChannelCount(exportkit::kPlayerSoundChannels);
  format.setSampleFormat(QAudioFormat::Float);
  if (!output.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
  feed_ = new Feed(buffer_, format.sampleFormat() == QAudioFormat::Float, this);
  // The feed has to be open before the sink starts reading from it.
  feed_->open(QIODevice::ReadOnly);
  sink_ = new QAudioSink(output, format, this);
  sink_->setBufferSize(format.bytesForDuration(60'000));  // 60 ms: the pictures follow the sound that closely
  // Connected before the sink starts, so state changes during the start are seen too.
  connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    // Idle counts as running: the output is still open and merely short of data.
    const bool running = state == QAudio::ActiveState || state == QAudio::IdleState;
    buffer_->setDeviceRunning(running);
    if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
      AppLog::of("composited_stage").warning("The sound output stopped: the stage plays on without sound.");
    }
  });
  sink_->start(feed_);
  // The state is read directly as well, since the caller needs the result now.
  const bool running = sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState;
  buffer_->setDeviceRunning(running);
  return running;
}

void CompositionPlayerSpeaker::stop() {
  buffer_->setDeviceRunning(false);
  if (sink_ != nullptr) {
    // Disconnected first, so the stop asked for here is not handled as a change of state by the
    // lambda.
    sink_->disconnect(this);
    sink_->stop();
    // The sink goes before the feed, because it holds a plain pointer to it.
    delete sink_;
    sink_ = nullptr;
  }
  delete feed_;
  feed_ = nullptr;
}

}  // namespace quorvane::desktop
