/*
 * Plays the part of a video player by keeping a few flags and times in memory and changing them
 * when a command or the test says so. Play, pause, seek, volume and speed go through one private
 * helper, which records the call and may throw before any state changes. Opening, mixing and
 * disposing record themselves and have their own failure flags. A scripted gate suspends a call
 * after it is recorded and before it takes effect, so a test can look at the moment between. The
 * factory at the end builds such players and shares ownership of them with whoever asked.
 */
#pragma once

// A scripted stage or companion player for tests: readiness, open failures, runtime errors, completion,
// a dispose that throws, refused mixes and a position the test moves. Every call is recorded.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/platform/async/completer.h"

namespace quorvane::testing {

class FakeRenderSurface final : public session_video::SessionVideoRenderSurface {};

class FakePlayerAdapter final : public playback::SessionVideoPlayerAdapter, public playback::SessionVideoPlayerRate {
 public:
  using Duration = session_video::StageDuration;

  // The given duration is held back: duration() reads zero until initialize succeeds and copies it
  // over.
  explicit FakePlayerAdapter(std::string media, Duration duration = std::chrono::seconds(60))
      : media_(std::move(media)), scriptedDuration_(duration) {}

  // ---- the script, set before the call it concerns
  std::optional<Completer<void>> initializeGate;  // initialize waits for it
  // Checked after the gate opens. The throw leaves initialized and error state untouched and
  // notifies no listener.
  bool failInitialize = false;                    // initialize throws
  // Here initialize returns normally and does notify, but the player stays uninitialized with a
  // zero duration. If failInitialize is also set, the throw wins.
  bool errorOnOpen = false;                       // initialize ends with hasError
  bool failDispose = false;
  std::optional<Completer<void>> disposeGate;  // dispose waits for it
  std::optional<Completer<void>> volumeGate;   // setVolume waits for it
  bool refuseMix = false;
  // Matched against the bare command name, without its argument. Initialize, setChannelMix and
  // dispose don't consult this set.
  std::set<std::string> failingCommands;  // "play", "pause", "seekTo", "setVolume", "setPlaybackSpeed"
  bool landOnSeek = true;                 // a seek moves the position at once

  // ---- what happened
  std::vector<std::string> calls;
  int disposeCount = 0;
  // Set only when dispose runs to its end, whereas disposeCount rises at the start. A gated or
  // throwing dispose therefore shows a count of 1 with this still false.
  bool disposed = false;
  double volume = 1.0;
  double speed = 1.0;
  std::optional<session_audio::SessionAudioChannelMix> mix;
  std::vector<Duration> seeks;

  const std::string& media() const { return media_; }

  // ---- the position stream and player events
  void setPosition(Duration position) {
    position_ = position;
    ended_ = false;
    notifyListeners();
  }
  void advance(Duration by) { setPosition(position_ + by); }
  void reportError() {
    error_ = true;
    playing_ = false;
    notifyListeners();
  }
  // The media played to its end.
  void finish() {
    // Uses the opened duration, so finishing before initialize leaves the position at zero and
    // isCompleted() false.
    position_ = duration_;
    playing_ = false;
    ended_ = true;
    notifyListeners();
  }
  // Changes the play state without a recorded call, so calls still holds just what the code under
  // test asked for. Unlike play(), it leaves the ended mark alone.
  void setPlayingByItself(bool playing) {
    playing_ = playing;
    notifyListeners();
  }
  void changed() { notifyListeners(); }

  QCoro::Task<void> initialize() override {
    calls.push_back("initialize");
    if (initializeGate) {
      // The copy lives in the coroutine's frame, so the wait doesn't depend on the member staying
      // set while suspended.
      auto gate = *initializeGate;
      co_await gate.future().wait();
    }
    if (failInitialize) throw std::runtime_error("open failed");
    if (errorOnOpen) {
      error_ = true;
    } else {
      initialized_ = true;
      duration_ = scriptedDuration_;
    }
    notifyListeners();
  }

  bool isInitialized() const override { return initialized_; }
  bool isPlaying() const override { return playing_; }
  // Completion needs an opened, non-playing player. With a 60 s duration, pausing at 60 s counts
  // as completed even without finish(), while pausing at 30 s does not. The check for a positive
  // duration keeps zero-length media from counting as completed at position zero.
  bool isCompleted() const override {
    if (!initialized_ || playing_) return false;
    return ended_ || (duration_.count() > 0 && position_ >= duration_);
  }
  bool hasError() const override { return error_; }
  Duration position() const override { return position_; }
  Duration duration() const override { return duration_; }

  // A scripted failure is thrown inside the coroutine, so the caller meets it on awaiting the
  // task, with the play state unchanged.
  QCoro::Task<void> play() override {
    command("play");
    playing_ = true;
    ended_ = false;
    notifyListeners();
    co_return;
  }
  QCoro::Task<void> pause() override {
    command("pause");
    playing_ = false;
    notifyListeners();
    co_return;
  }
  QCoro::Task<void> seekTo(Duration position) override {
    // The log holds the count divided by 1000, so a count of 1,500,000 is recorded as "seekTo
    // 1500". The seeks list keeps the undivided value.
    command("seekTo " + std::to_string(position.count() / 1000));
    seeks.push_back(position);
    if (landOnSeek) {
      position_ = position;
      ended_ = false;
    }
    // Listeners are told even when landOnSeek is false, so they can find the old position after a
    // seek has finished.
    notifyListeners();
    co_return;
  }
  QCoro::Task<void> setVolume(double level) override {
    command("setVolume " + std::to_string(level));
    if (volumeGate) {
      auto gate = *volumeGate;
      co_await gate.future().wait();
    }
    // Assigned after the gate, so while it is closed the call is already in the log but volume
    // still has its old value.
    volume = level;
  }
  QCoro::Task<void> setChannelMix(session_audio::SessionAudioChannelMix wanted) override {
    calls.push_back("setChannelMix");
    if (refuseMix) throw std::runtime_error("mix refused");
    mix = wanted;
    co_return;
  }
  QCoro::Task<void> setPlaybackSpeed(double wanted) override {
    command("setPlaybackSpeed " + std::to_string(wanted));
    speed = wanted;
    co_return;
  }
  QCoro::Task<void> dispose() override {
    calls.push_back("dispose");
    ++disposeCount;
    if (disposeGate) {
      auto gate = *disposeGate;
      co_await gate.future().wait();
    }
    if (failDispose) throw std::runtime_error("dispose failed");
    disposed = true;
    playing_ = false;
    co_return;
  }

  std::shared_ptr<session_video::SessionVideoRenderSurface> renderSurface() override { return surface_; }
  LogFields diagnosticFormatFields() const override {
    if (!initialized_) return {};
    return LogFields{{"width", 1920}, {"height", 1080}, {"durationMs", duration_.count() / 1000}};
  }

 private:
  // Records first, so a failing command still appears in calls. The name ends at the first space:
  // "seekTo 1500" gives "seekTo", and "play", having no space, is taken whole.
  void command(const std::string& call) {
    calls.push_back(call);
    const auto name = call.substr(0, call.find(' '));
    if (failingCommands.contains(name)) throw std::runtime_error(name + " failed");
  }

  std::string media_;
  Duration scriptedDuration_;
  Duration duration_{0};
  Duration position_{0};
  bool initialized_ = false;
  bool playing_ = false;
  bool ended_ = false;
  bool error_ = false;
  std::shared_ptr<FakeRenderSurface> surface_ = std::make_shared<FakeRenderSurface>();
};

// Makes fake players and keeps every one it made, in order. `prepare` scripts each before it is handed out.
struct FakePlayerFactory {
  std::vector<std::shared_ptr<FakePlayerAdapter>> made;
  std::function<void(FakePlayerAdapter&)> prepare;
  session_video::StageDuration duration = std::chrono::seconds(60);

  playback::SessionVideoPlayerFactory forFiles() {
    // The callable keeps a pointer to this factory, so the factory must outlive it and stay at the
    // same address.
    return [this](const session_video::SessionVideoFileIdentity& identity) { return make(identity.path); };
  }
  playback::SessionVideoCompositionPlayerFactory forCompositions() {
    return [this](const session_video::SessionVideoStageComposition& composition) {
      return make(composition.identity().path);
    };
  }
  std::shared_ptr<FakePlayerAdapter> last() const { return made.empty() ? nullptr : made.back(); }

 private:
  std::shared_ptr<FakePlayerAdapter> make(const std::string& media) {
    auto player = std::make_shared<FakePlayerAdapter>(media, duration);
    if (prepare) prepare(*player);
    // Added after prepare has run, so last() called inside prepare still gives the previous
    // player, and a prepare that throws leaves the list as it was.
    made.push_back(player);
    return player;
  }
};

}  // namespace quorvane::testing
