#include "exportkit/media/composition_player.h"

#include <pthread.h>

#include <chrono>

namespace quorvane::exportkit {

std::optional<VideoComposition> PlayerItem::videoComposition() const {
  std::lock_guard guard(lock_);
  return videoComposition_;
}

void PlayerItem::setVideoComposition(std::optional<VideoComposition> composition) {
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard guard(lock_);
    videoComposition_ = std::move(composition);
    for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
  }
  for (const auto& watcher : watchers) watcher();
}

int PlayerItem::watch(std::function<void()> changed) {
  std::lock_guard guard(lock_);
  const int id = nextWatcher_++;
  watchers_.emplace(id, std::move(changed));
  return id;
}

void PlayerItem::unwatch(int id) {
  std::lock_guard guard(lock_);
  watchers_.erase(id);
}

CompositionPlayer::CompositionPlayer(std::shared_ptr<PlayerItem> item, Sink sink,
                                     std::shared_ptr<PlayerSoundOutput> sound)
    : item_(std::move(item)), sink_(std::move(sink)), sound_(std::move(sound)) {
  if (sound_) {
    mixer_ = std::make_unique<CompositionSoundMixer>(item_->asset());
    if (!mixer_->hasSound()) mixer_.reset();
  }
  watcher_ = item_->watch([this] {
    {
      std::lock_guard guard(lock_);
      redraw_ = true;
    }
    wake_.notify_all();
  });
  clock_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "qv-player-clock");
    runClock();
  });
}

CompositionPlayer::~CompositionPlayer() {
  item_->unwatch(watcher_);
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  clock_.join();
}

void CompositionPlayer::play() {
  {
    std::lock_guard guard(lock_);
    if (!playing_) ++seeks_;
    playing_ = true;
  }
  wake_.notify_all();
}

void CompositionPlayer::pause() {
  {
    std::lock_guard guard(lock_);
    if (playing_) ++seeks_;
    playing_ = false;
  }
  wake_.notify_all();
}

bool CompositionPlayer::isPlaying() const {
  std::lock_guard guard(lock_);
  return playing_;
}

void CompositionPlayer::seek(MediaTime time) {
  {
    std::lock_guard guard(lock_);
    current_ = time;
    redraw_ = true;
    ++seeks_;
  }
  wake_.notify_all();
}

MediaTime CompositionPlayer::currentTime() const {
  std::lock_guard guard(lock_);
  return current_;
}

std::shared_ptr<const PixelBuffer> CompositionPlayer::composeAt(MediaTime time) {
  {
    std::lock_guard guard(lock_);
    current_ = time;
  }
  std::lock_guard guard(composeLock_);
  return composeLocked(time);
}

std::shared_ptr<const PixelBuffer> CompositionPlayer::composeLocked(MediaTime time) {
  const std::optional<VideoComposition> video = item_->videoComposition();
  if (!video || !video->compositor || video->renderWidth < 1 || video->renderHeight < 1) return nullptr;
  if (!pool_ || pool_->width() != video->renderWidth || pool_->height() != video->renderHeight) {
    pool_ = PixelBufferPool::create(video->renderWidth, video->renderHeight);
  }
  VideoCompositionRequest request{time, frameIndex_++, {}, pool_};
  for (const std::int32_t trackId : video->requiredSourceTrackIds) {
    const CompositionTrack* track = item_->asset()->track(trackId);
    if (track == nullptr || track->mediaType != MediaType::video) continue;
    auto& reader = readers_[trackId];
    if (!reader) reader = std::make_unique<VideoTrackReader>(*track);
    try {
      if (auto frame = reader->frameAt(time)) request.sourceFrames.emplace(trackId, std::move(frame));
    } catch (const std::exception&) {
      reader.reset();  // an unreadable stretch shows nothing; the next frame opens the track anew
    }
  }
  return video->compositor->compose(request);
}

void CompositionPlayer::feedSound(MediaTime clock) {
  const SoundSpan span = nextSoundSpan(soundFrameAt(clock), soundQueuedEnd_, kSoundLeadFrames, mixer_->endFrame());
  if (span.count <= 0) return;
  std::vector<float> frames;
  try {
    frames = mixer_->mix(span);
  } catch (const std::exception&) {
    frames.assign(static_cast<std::size_t>(span.count) * kPlayerSoundChannels, 0.0f);  // unreadable: silence
  }
  sound_->write(frames);
  soundQueuedEnd_ = span.first + span.count;
}

void CompositionPlayer::runClock() {
  using Clock = std::chrono::steady_clock;
  // How often a frame waiting for the sound looks at the sound's clock again.
  constexpr auto kSoundPoll = std::chrono::milliseconds(4);
  Clock::time_point due = Clock::now();
  std::unique_lock guard(lock_);
  std::int64_t seenSeeks = seeks_;
  while (!stopping_) {
    if (seeks_ != seenSeeks) {
      seenSeeks = seeks_;
      if (soundAnchor_.isNumeric()) sound_->restart();  // what was written ahead belongs to the old time
      soundAnchor_ = MediaTime::invalid();
      due = Clock::now();  // the frame of the new time is due at once
    }
    const bool draw = redraw_ || playing_;
    if (!draw) {
      wake_.wait(guard, [&] { return stopping_ || redraw_ || playing_ || seeks_ != seenSeeks; });
      due = Clock::now();
      continue;
    }
    std::optional<std::int64_t> played;
    if (playing_ && mixer_) {
      played = sound_->playedFrames();
      if (!played) {
        soundAnchor_ = MediaTime::invalid();  // no device takes sound: none is written, and none piles up
      } else if (!soundAnchor_.isNumeric()) {
        sound_->restart();
        soundAnchor_ = current_;
        soundQueuedEnd_ = soundFrameAt(current_);
        played = 0;
      }
    }
    // While playing, every frame waits for its time, a redraw's too: the item set again (a tile moved) shows on
    // the frame due next, so a change never hands on a frame ahead of the sound, nor moves the clock on.
    if (playing_) {
      const auto interrupted = [&] { return stopping_ || !playing_ || seeks_ != seenSeeks; };
      const MediaTime heard = soundAnchor_.isNumeric() ? soundClockTime(soundAnchor_, *played) : MediaTime::invalid();
      if (soundAnchor_.isNumeric() && soundFrameAt(heard) < mixer_->endFrame()) {
        // The sound is the clock: the frame waits until the sound has reached its time.
        const MediaTime next = current_;
        guard.unlock();
        feedSound(heard);
        guard.lock();
        // A seek or a pause while the sound was fed is taken in first: drawn now, the new time's frame would be
        // handed on as a due one and the clock moved on a frame before the sound is anchored there.
        if (interrupted()) continue;
        if (heard < next) {
          wake_.wait_for(guard, kSoundPoll, interrupted);
          continue;
        }
        due = Clock::now();  // past the sound's end, or should the device stop, the monotonic clock goes on
      } else if (wake_.wait_until(guard, due, interrupted)) {
        continue;
      }
    }
    redraw_ = false;
    const MediaTime time = current_;
    guard.unlock();
    std::shared_ptr<const PixelBuffer> frame;
    MediaTime step = MediaTime{1, 30};
    {
      std::lock_guard composing(composeLock_);
      if (const auto video = item_->videoComposition(); video && video->frameDuration.isNumeric()) {
        step = video->frameDuration;
      }
      try {
        frame = composeLocked(time);
      } catch (const std::exception&) {
        frame = nullptr;
      }
    }
    if (frame && sink_) sink_(time, frame);
    guard.lock();
    if (playing_ && current_ == time) {
      const MediaTime next = time + step;
      if (duration() <= next) {
        playing_ = false;
      } else {
        current_ = next;
      }
      due += std::chrono::nanoseconds(static_cast<std::int64_t>(step.seconds() * 1e9));
    }
  }
}

}  // namespace quorvane::exportkit
