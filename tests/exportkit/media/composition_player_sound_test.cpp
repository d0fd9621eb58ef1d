#include <gtest/gtest.h>

#include <QVariantList>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "exportkit/media/composition_player.h"
#include "exportkit/stage/track_composited_stage.h"
#include "tests/support/camera_barcode_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::MediaClipsTest;
using namespace std::chrono_literals;

constexpr std::int64_t kChunk = 960;  // what the stand-in device takes at once: 20 ms
constexpr auto kPatience = 30s;       // a bound for a loaded machine, never a measure of speed

// The item of a one-window stage over `clip`, composed on the CPU.
std::unique_ptr<TrackCompositedStage> stageOf(const std::filesystem::path& clip, qint64 readEndMs) {
  const QVariantMap window{{"path", QString::fromStdString(clip.string())},
                           {"readStartMs", 0},
                           {"readEndMs", readEndMs},
                           {"compositionStartMs", 0}};
  return TrackCompositedStage::make({{"composition", QVariantMap{{"stage", QVariantList{window}}}}},
                                    StageRendererChoice::cpuOnly);
}

// A player's sink that keeps the times of the frames handed to it.
class ShownTimes {
 public:
  CompositionPlayer::Sink sink() {
    return [this](MediaTime time, std::shared_ptr<const PixelBuffer>) {
      std::lock_guard guard(lock_);
      times_.push_back(time);
      changed_.notify_all();
    };
  }
  // Waits until a frame of at least `time` was shown; the last time shown.
  MediaTime waitForTime(MediaTime time) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, kPatience, [&] { return !times_.empty() && times_.back() >= time; });
    return times_.empty() ? MediaTime::invalid() : times_.back();
  }
  std::size_t count() {
    std::lock_guard guard(lock_);
    return times_.size();
  }
  bool waitForCount(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kPatience, [&] { return times_.size() >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<MediaTime> times_;
};

// Stands in for a sound card: takes the player's sound 20 ms at a time, once the player has written it.
class StandInDevice {
 public:
  explicit StandInDevice(PlayerSoundBuffer& buffer) : buffer_(buffer) { buffer_.setDeviceRunning(true); }
  void play(double seconds) {
    for (std::int64_t left = std::llround(seconds * kPlayerSoundRate); left > 0; left -= kChunk) {
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (buffer_.queuedFrames() < kChunk && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      std::vector<float> chunk(kChunk * kPlayerSoundChannels);
      buffer_.pull(chunk);
      heard_.insert(heard_.end(), chunk.begin(), chunk.end());
    }
  }
  // The RMS level of the left channel over [from, to) seconds of what was heard.
  double level(double from, double to) const {
    const auto first = static_cast<std::size_t>(from * kPlayerSoundRate), last = static_cast<std::size_t>(to * kPlayerSoundRate);
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += heard_[2 * i] * heard_[2 * i];
    return std::sqrt(sum / static_cast<double>(last - first));
  }
  double heardSeconds() const { return static_cast<double>(heard_.size() / 2) / kPlayerSoundRate; }

 private:
  PlayerSoundBuffer& buffer_;
  std::vector<float> heard_;
};

// A player's sound buffer that also counts the player's restarts of it, so that a test can wait for the clock
// thread to have taken a seek or a pause in (each drops the sound written ahead) instead of guessing from the
// frames queued.
class RestartCountingBuffer final : public PlayerSoundOutput {
 public:
  PlayerSoundBuffer buffer;

  void restart() override {
    buffer.restart();
    {
      std::lock_guard guard(lock_);
      ++restarts_;
    }
    changed_.notify_all();
  }
  void write(std::span<const float> interleaved) override { buffer.write(interleaved); }
  std::optional<std::int64_t> playedFrames() const override {
    {
      std::lock_guard guard(lock_);
      ++reads_;
    }
    changed_.notify_all();
    return buffer.playedFrames();
  }

  int restarts() {
    std::lock_guard guard(lock_);
    return restarts_;
  }
  // Waits until the player has restarted the buffer more than `seen` times.
  bool waitForRestartAfter(int seen) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kPatience, [&] { return restarts_ > seen; });
  }
  // How often the clock thread has read the sound's clock: once at each turn of its loop.
  int reads() {
    std::lock_guard guard(lock_);
    return reads_;
  }
  bool waitForReads(int count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kPatience, [&] { return reads_ >= count; });
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  int restarts_ = 0;
  mutable int reads_ = 0;
};

class CompositionPlayerSoundTest : public MediaClipsTest {
 protected:
  // 3 s of picture; the sound is a stereo 1 kHz tone at half scale (RMS 0.35) for the first second, then
  // silence.
  static std::filesystem::path toneThenSilence() {
    return clips().make("tone-then-silence.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=3", "-f", "lavfi", "-i",
                         "aevalsrc=exprs='if(lt(t,1),0.5*sin(2*PI*1000*t),0)|if(lt(t,1),0.5*sin(2*PI*1000*t),0)':"
                         "s=48000:d=3",
                         "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  }
};

TEST_F(CompositionPlayerSoundTest, TheSoundPlaysAtItsTimeAndPicturesWaitForIt) {
  const auto stage = stageOf(toneThenSilence(), 3'000);
  auto buffer = std::make_shared<PlayerSoundBuffer>();
  ShownTimes shown;
  CompositionPlayer player(stage->item(), shown.sink(), buffer);
  StandInDevice device(*buffer);
  player.play();
  const MediaTime frame{1, 30};
  for (double heard : {0.5, 1.5}) {
    SCOPED_TRACE(heard);
    device.play(heard - device.heardSeconds());
    // The frame in force at the sound's time is shown, and none after it.
    const MediaTime last = shown.waitForTime(MediaTime::milliseconds(std::llround(heard * 1000)) - frame);
    EXPECT_LE(last, MediaTime::milliseconds(std::llround(heard * 1000)));
    EXPECT_GE(last + frame, MediaTime::milliseconds(std::llround(heard * 1000)));
  }
  // The tone ends at 1 s of the clip: heard at 1 s of playing, give or take an AAC frame or two.
  EXPECT_GT(device.level(0.05, 0.97), 0.3);
  EXPECT_LT(device.level(1.05, 1.5), 0.01);
}

// The item set again while playing (a tile moved, the layout changed) shows on the frame due next: no frame is
// handed on before the sound has reached its time, however often the item changes while a frame waits.
TEST_F(CompositionPlayerSoundTest, TheItemSetAgainWhilePlayingHandsOnNoFrameAheadOfTheSound) {
  const auto stage = stageOf(toneThenSilence(), 3'000);
  auto output = std::make_shared<RestartCountingBuffer>();
  PlayerSoundBuffer* buffer = &output->buffer;
  ShownTimes shown;
  std::mutex lock;
  std::vector<std::string> early;  // frames handed on before the sound reached them
  const auto sink = shown.sink();
  CompositionPlayer player(
      stage->item(),
      [&](MediaTime time, std::shared_ptr<const PixelBuffer> frame) {
        // Played from 0: the sound heard is the frames the device took.
        const std::int64_t heard = buffer->playedFrames().value_or(0);
        if (soundFrameAt(time) > heard) {
          std::lock_guard guard(lock);
          early.push_back(std::to_string(time.seconds()) + " s at " + std::to_string(heard) + " frames heard");
        }
        sink(time, std::move(frame));
      },
      output);
  StandInDevice device(*buffer);
  player.play();
  device.play(0.5);
  const MediaTime frame{1, 30};
  // The frame of 0.5 s shown, the next one waits for the sound; the item is set again meanwhile, then the sound
  // goes on.
  shown.waitForTime(MediaTime::milliseconds(500));
  const auto item = stage->item();
  for (int i = 0; i < 10; ++i) item->setVideoComposition(item->videoComposition());
  // Two turns of the clock thread's loop later, each change has been taken in.
  ASSERT_TRUE(output->waitForReads(output->reads() + 2));
  device.play(0.1);
  EXPECT_LE(shown.waitForTime(MediaTime::milliseconds(600) - frame), MediaTime::milliseconds(600));
  player.pause();
  std::lock_guard guard(lock);
  EXPECT_TRUE(early.empty()) << ::testing::PrintToString(early);
}

TEST_F(CompositionPlayerSoundTest, ASeekPlaysTheSoundOfTheNewTimeAndAPauseDropsWhatWasWrittenAhead) {
  const auto stage = stageOf(toneThenSilence(), 3'000);
  auto output = std::make_shared<RestartCountingBuffer>();
  PlayerSoundBuffer* buffer = &output->buffer;
  ShownTimes shown;
  CompositionPlayer player(stage->item(), shown.sink(), output);
  StandInDevice device(*buffer);
  player.seek(MediaTime::milliseconds(1'500));
  player.play();
  device.play(0.3);
  EXPECT_LT(device.level(0.0, 0.3), 0.01) << "silence from 1.5 s";
  int restarts = output->restarts();
  player.seek(MediaTime::milliseconds(200));
  // What was written ahead of the old time is dropped; the tone comes at once, with its pictures.
  ASSERT_TRUE(output->waitForRestartAfter(restarts)) << "the seek never dropped the sound written ahead";
  device.play(0.3);
  EXPECT_GT(device.level(0.35, 0.6), 0.3);
  const MediaTime last = shown.waitForTime(MediaTime::milliseconds(500) - MediaTime{1, 30});
  EXPECT_LE(last, MediaTime::milliseconds(500));

  // Sound being written when the pause comes may still land in the buffer; the clock thread then takes the
  // pause in, drops it, and writes nothing more.
  restarts = output->restarts();
  player.pause();
  ASSERT_TRUE(output->waitForRestartAfter(restarts)) << "the pause never dropped the sound written ahead";
  EXPECT_EQ(buffer->queuedFrames(), 0);
  std::vector<float> after(kChunk * kPlayerSoundChannels);
  EXPECT_EQ(buffer->pull(after), 0) << "a paused player writes no sound";
}

TEST_F(CompositionPlayerSoundTest, WithoutSoundOrWithoutADeviceThePicturesKeepTheirOwnTime) {
  struct Case {
    const char* name;
    std::filesystem::path clip;
    bool deviceRunning;
  };
  // Nobody takes the sound in either case; none may pile up.
  const Case cases[] = {
      {"an item without sound", quorvane::testing::barcodeClip(clips()), true},
      {"no device running", toneThenSilence(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stage = stageOf(c.clip, 1'000);
    auto buffer = std::make_shared<PlayerSoundBuffer>();
    buffer->setDeviceRunning(c.deviceRunning);
    ShownTimes shown;
    CompositionPlayer player(stage->item(), shown.sink(), buffer);
    player.play();
    EXPECT_TRUE(shown.waitForCount(4));
    EXPECT_EQ(buffer->queuedFrames(), 0);
  }
}

}  // namespace
}  // namespace quorvane::exportkit
