#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "exportkit/media/composition_track_readers.h"
#include "exportkit/media/media_composition.h"

namespace quorvane::exportkit {

// A player's sound is 48 kHz stereo float, interleaved left then right.
inline constexpr int kPlayerSoundRate = AudioTrackReader::kSampleRate;
inline constexpr int kPlayerSoundChannels = 2;

// Where a CompositionPlayer's sound goes, and the clock its pictures follow while the sound plays. Frames are
// played in the order written. Made by whoever owns the device (the desktop's speaker, a test).
class PlayerSoundOutput {
 public:
  virtual ~PlayerSoundOutput() = default;
  // Drops every frame not yet played and counts played frames from 0 again (a start, a seek, a pause).
  virtual void restart() = 0;
  // Queues interleaved frames behind those already queued.
  virtual void write(std::span<const float> interleaved) = 0;
  // The queued frames the device has taken since the last restart; none while no device takes any.
  virtual std::optional<std::int64_t> playedFrames() const = 0;
};

// The queue between a player and a device that pulls its sound when it needs more: the player writes, the
// device's thread pulls, and what it pulls is what counts as played. Safe to use from both threads.
class PlayerSoundBuffer final : public PlayerSoundOutput {
 public:
  void restart() override;
  void write(std::span<const float> interleaved) override;
  std::optional<std::int64_t> playedFrames() const override;

  // The device's side: fills `out` (whole frames) with queued sound, silence past what is queued; answers the
  // frames of queued sound taken. Only these advance the played count, so a player that falls behind is
  // heard late rather than skipped.
  std::int64_t pull(std::span<float> out);
  // Whether a device takes frames; while not, playedFrames answers none and the player keeps its own time.
  void setDeviceRunning(bool running);
  std::int64_t queuedFrames() const;

 private:
  mutable std::mutex lock_;
  std::deque<float> queue_;
  std::int64_t played_ = 0;
  bool running_ = false;
};

// The stretch of sound frames [first, first + count) to write next.
struct SoundSpan {
  std::int64_t first = 0;
  std::int64_t count = 0;
  friend bool operator==(const SoundSpan&, const SoundSpan&) = default;
};

// The sound frame of a time, to the nearest frame.
std::int64_t soundFrameAt(MediaTime time);
// The time a player has reached by its sound: `anchor` (where the sound was started) plus the frames played.
MediaTime soundClockTime(MediaTime anchor, std::int64_t playedFrames);
// What to write so that the output holds sound up to `leadFrames` past `clockFrame`, without passing
// `endFrame`, when `queuedEnd` is where the written sound ends; empty when nothing is missing.
SoundSpan nextSoundSpan(std::int64_t clockFrame, std::int64_t queuedEnd, std::int64_t leadFrames, std::int64_t endFrame);
// Left and right channels into interleaved frames, each sample limited to -1…1 (tracks mixed by adding can
// pass full scale).
void interleaveLimited(std::span<const float> left, std::span<const float> right, std::span<float> out);

// The sound of every audio track of a composition, added together: the interleaved frames of any stretch.
// Stretches are read in order most cheaply; a stretch elsewhere reads the sources anew from there.
class CompositionSoundMixer {
 public:
  explicit CompositionSoundMixer(std::shared_ptr<const MediaComposition> composition);
  bool hasSound() const { return !readers_.empty(); }
  // The sound frame where the composition ends.
  std::int64_t endFrame() const { return endFrame_; }
  std::vector<float> mix(SoundSpan span);

 private:
  std::shared_ptr<const MediaComposition> composition_;
  std::vector<std::unique_ptr<AudioTrackReader>> readers_;
  std::int64_t endFrame_ = 0;
  std::vector<float> left_, right_;
};

}  // namespace quorvane::exportkit
