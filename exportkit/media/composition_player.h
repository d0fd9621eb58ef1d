#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "exportkit/media/composition_track_readers.h"
#include "exportkit/media/media_composition.h"
#include "exportkit/media/player_sound.h"
#include "exportkit/media/video_compositor.h"

namespace quorvane::exportkit {

// A composition as a player shows it, with the video composition that draws its frames. Setting the video
// composition again (even an equal one) makes the players of the item draw the current frame anew.
class PlayerItem {
 public:
  explicit PlayerItem(std::shared_ptr<const MediaComposition> asset) : asset_(std::move(asset)) {}

  const std::shared_ptr<const MediaComposition>& asset() const { return asset_; }
  std::optional<VideoComposition> videoComposition() const;
  void setVideoComposition(std::optional<VideoComposition> composition);

  // Called after every setVideoComposition, on the setting thread; the id removes it.
  int watch(std::function<void()> changed);
  void unwatch(int id);

 private:
  std::shared_ptr<const MediaComposition> asset_;
  mutable std::mutex lock_;
  std::optional<VideoComposition> videoComposition_;
  std::map<int, std::function<void()>> watchers_;
  int nextWatcher_ = 1;
};

// Plays an item: a clock thread composes the frame of each frame time and hands it, BGRA, to the sink, frames
// spaced by the video composition's frame duration, and writes the item's sound (all its audio tracks) a
// little ahead into the sound output. While a device plays that sound, each frame waits until the sound has
// reached its time, so picture and sound keep together; without one the clock is the monotonic clock. A
// paused player composes only when asked (seek) or when the item's video composition is set again; pausing
// and seeking drop the sound written ahead. Frames a compositor leaves out (cancelled) are not handed on.
class CompositionPlayer {
 public:
  using Sink = std::function<void(MediaTime time, std::shared_ptr<const PixelBuffer> frame)>;
  // How far ahead of the clock the sound is written.
  static constexpr std::int64_t kSoundLeadFrames = kPlayerSoundRate / 5;

  CompositionPlayer(std::shared_ptr<PlayerItem> item, Sink sink, std::shared_ptr<PlayerSoundOutput> sound = nullptr);
  ~CompositionPlayer();
  CompositionPlayer(const CompositionPlayer&) = delete;
  CompositionPlayer& operator=(const CompositionPlayer&) = delete;

  void play();
  void pause();
  bool isPlaying() const;
  // Moves to the time and draws its frame on the clock thread.
  void seek(MediaTime time);
  MediaTime currentTime() const;

  // The frame at the time, composed on the calling thread (serialised with the clock's frames); none when
  // the item has no video composition or the compositor left the frame out. Moves the current time there.
  std::shared_ptr<const PixelBuffer> composeAt(MediaTime time);

  // The end of the item's composition.
  MediaTime duration() const { return item_->asset()->duration(); }

 private:
  std::shared_ptr<const PixelBuffer> composeLocked(MediaTime time);
  void runClock();
  // Writes the sound missing up to the lead past `clock` (clock thread only, lock_ not held).
  void feedSound(MediaTime clock);

  std::shared_ptr<PlayerItem> item_;
  Sink sink_;
  std::shared_ptr<PlayerSoundOutput> sound_;
  std::unique_ptr<CompositionSoundMixer> mixer_;  // none without sound output or audio tracks
  std::int64_t soundQueuedEnd_ = 0;               // the sound frame where the written sound ends
  int watcher_ = 0;

  std::mutex composeLock_;  // the readers and the compositor's calls
  std::map<std::int32_t, std::unique_ptr<VideoTrackReader>> readers_;
  std::shared_ptr<PixelBufferPool> pool_;
  std::int64_t frameIndex_ = 0;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  MediaTime current_ = MediaTime::zero();
  bool playing_ = false;
  bool redraw_ = false;
  bool stopping_ = false;
  std::int64_t seeks_ = 0;          // counts seeks and pauses: each drops the sound written ahead
  MediaTime soundAnchor_ = MediaTime::invalid();  // where the sound now playing was started; invalid: none
  std::thread clock_;
};

}  // namespace quorvane::exportkit
