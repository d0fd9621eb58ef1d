/*
 * Queues sound between a writing player and a pulling device, and works out which frames to write
 * next. The queue, the played count and the running flag share one mutex, so each call sees them
 * in step. The mixer adds the tracks into two channel buffers, then limits and interleaves them.
 * Those buffers are members without a lock, so one mixer serves one mix call at a time.
 */
#include "exportkit/media/player_sound.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace quorvane::exportkit {

// Queue and count are reset under one lock, so a pull cannot fall between them; the running flag
// is kept, since the device has not changed.
void PlayerSoundBuffer::restart() {
  std::lock_guard guard(lock_);
  queue_.clear();
  played_ = 0;
}

void PlayerSoundBuffer::write(std::span<const float> interleaved) {
  std::lock_guard guard(lock_);
  queue_.insert(queue_.end(), interleaved.begin(), interleaved.end());
}

std::optional<std::int64_t> PlayerSoundBuffer::playedFrames() const {
  std::lock_guard guard(lock_);
  if (!running_) return std::nullopt;
  return played_;
}

std::int64_t PlayerSoundBuffer::pull(std::span<float> out) {
  // A trailing half frame in `out` is not filled from the queue, which would swap left and right
  // from then on; the fill below silences it.
  const std::size_t whole = out.size() - out.size() % kPlayerSoundChannels;
  std::lock_guard guard(lock_);
  const std::size_t taken = std::min(whole, queue_.size());
  std::copy_n(queue_.begin(), taken, out.begin());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0f);
  const auto frames = static_cast<std::int64_t>(taken / kPlayerSoundChannels);
  played_ += frames;
  return frames;
}

void PlayerSoundBuffer::setDeviceRunning(bool running) {
  std::lock_guard guard(lock_);
  running_ = running;
}

std::int64_t PlayerSoundBuffer::queuedFrames() const {
  std::lock_guard guard(lock_);
  return static_cast<std::int64_t>(queue_.size() / kPlayerSoundChannels);
}

std::int64_t soundFrameAt(MediaTime time) {
  if (!time.isNumeric()) return 0;
  return av_rescale_rnd(time.value, kPlayerSoundRate, time.timescale, AV_ROUND_NEAR_INF);
}

// One second plus 24000 frames is 72000/48000, or 1.5 s.
MediaTime soundClockTime(MediaTime anchor, std::int64_t playedFrames) {
  return anchor + MediaTime{playedFrames, kPlayerSoundRate};
}

SoundSpan nextSoundSpan(std::int64_t clockFrame, std::int64_t queuedEnd, std::int64_t leadFrames,
                        std::int64_t endFrame) {
  // With the clock at 48000, a lead of 9600 and sound written to 50000, frames up to 57600 are
  // wanted, so 7600 are missing; an end at 52000 cuts that to 2000.
  const std::int64_t until = std::min(clockFrame + leadFrames, endFrame);
  if (until <= queuedEnd) return {queuedEnd, 0};
  return {queuedEnd, until - queuedEnd};
}

void interleaveLimited(std::span<const float> left, std::span<const float> right, std::span<float> out) {
  // The shortest span decides, and samples of `out` beyond it are left untouched.
  const std::size_t frames = std::min({left.size(), right.size(), out.size() / kPlayerSoundChannels});
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i] = std::clamp(left[i], -1.0f, 1.0f);
    out[2 * i + 1] = std::clamp(right[i], -1.0f, 1.0f);
  }
}

CompositionSoundMixer::CompositionSoundMixer(std::shared_ptr<const MediaComposition> composition)
    : composition_(std::move(composition)) {
  for (const CompositionTrack* track : composition_->tracksOf(MediaType::audio)) {
    // A track without segments gets no reader, so a composition of only such tracks reports no
    // sound.
    if (track->segments.empty()) continue;
    readers_.push_back(std::make_unique<AudioTrackReader>(*track));
    endFrame_ = std::max(endFrame_, soundFrameAt(track->timeRange().end()));
  }
}

std::vector<float> CompositionSoundMixer::mix(SoundSpan span) {
  const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(span.count, 0));
  // Zeroed for each span because all readers mix into the same two buffers; old samples would
  // otherwise be heard again.
  left_.assign(frames, 0.0f);
  right_.assign(frames, 0.0f);
  for (const auto& reader : readers_) {
    reader->mixInto(left_.data(), right_.data(), span.first, static_cast<int>(frames));
  }
  std::vector<float> out(frames * kPlayerSoundChannels);
  interleaveLimited(left_, right_, out);
  return out;
}

}  // namespace quorvane::exportkit
