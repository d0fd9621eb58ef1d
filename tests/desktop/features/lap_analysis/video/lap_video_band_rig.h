/*
 * Gives tests a band engine whose time, footage answers, sound and players are all in the test's
 * hands. Small builders make laps, clips, resolutions and entries, and the rig feeds them to the
 * engine through `inputs()` and `services()`. The factories note each player they create in
 * `made`, which `run()` walks to move the playing ones before it advances the virtual time shared
 * by the cursor's clock and the engine. `start()` builds the engine, so it must come before
 * `mainPlayerOf()` and `sideOf()`, which use it unchecked.
 */
#pragma once

// A lap video band on scripted players and a virtual clock: the page's session "S" with one long recording,
// the analysed lap 3 and, when asked, lap 4 of the same session aligned one lap (60 s) later. Players play
// on as the test runs time: every 10 ms each playing player moves on by 10 ms times its speed.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_clip_resolver.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::testing {

// The end is derived from the start: `bandLap(3, 100'000, 60'000)` ends at 160'000, exactly where
// the rig's lap 4 begins.
inline SessionLapSummary bandLap(std::int64_t number, std::int64_t start, std::int64_t duration) {
  SessionLapSummary lap;
  lap.number = number;
  lap.startedAtMs = start;
  lap.durationMs = duration;
  lap.endedAtMs = start + duration;
  return lap;
}

inline desktop::SessionVideoClip bandClip(std::string file, std::string group, std::int64_t chapter,
                                          std::int64_t start, std::int64_t end, std::int64_t offset) {
  desktop::SessionVideoClip clip;
  clip.file = std::move(file);
  clip.groupId = std::move(group);
  clip.chapterIndex = chapter;
  clip.sessionStartMs = start;
  clip.sessionEndMs = end;
  clip.alignedOffsetMs = offset;
  return clip;
}

// Only the clips are filled in; whatever else a resolution holds keeps its default.
inline desktop::SessionVideoResolution bandResolution(std::vector<desktop::SessionVideoClip> clips) {
  desktop::SessionVideoResolution resolution;
  resolution.clips = std::move(clips);
  return resolution;
}

inline lap_analysis::LapVideoEntry bandEntry(const SessionLapSummary& lap) {
  lap_analysis::LapVideoEntry entry;
  entry.lap = lap;
  return entry;
}

// The callbacks handed to the engine capture `this`, so the rig must stay at one address and
// outlive them.
struct LapVideoBandRig {
  ScopedAppLogging logging;
  // Declared before `clock`, which is constructed from it: members are initialised in declaration
  // order.
  std::shared_ptr<VirtualClock> time = std::make_shared<VirtualClock>();
  playback::SessionPlaybackController clock{time};
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  // Main and companion players in the order they were made. The shared ownership keeps a player
  // here for checking even after the engine has let go of it.
  std::vector<std::shared_ptr<FakePlayerAdapter>> made;
  // Scripts each player before it is handed out (by its file).
  std::function<void(FakePlayerAdapter&)> prepare;
  std::map<std::string, session_audio::SessionClipSound> sounds;  // by "<group>/<chapter>"
  std::vector<std::string> soundReads;
  SessionRecordingSummary session;
  SessionLapSummary analysed = bandLap(3, 100'000, 60'000);
  SessionLapSummary next = bandLap(4, 160'000, 60'000);
  std::unique_ptr<desktop::LapVideoBandEngine> band;
  // Counts `changed` signals from `start()` on; those sent while the engine is being constructed
  // come before the connection and are not counted.
  int rebuilds = 0;

  LapVideoBandRig() {
    await(logging.log().setVerbosity(DiagnosticLogVerbosity::Trace));
    session.id = "S";
    clock.configureSession(std::chrono::hours(1));
    clock.selectLap(analysed);
    // One recording of the whole session: file position = telemetry time.
    resolver->answers = {bandResolution({bandClip("a.mp4", "G", 0, 0, 3'600'000, 0)})};
  }
  // The engine goes first, while `rebuilds`, declared after it and written by the `changed`
  // handler, is still alive.
  ~LapVideoBandRig() { band.reset(); }

  lap_analysis::LapVideoEntry entryOf(const SessionLapSummary& lap) const { return bandEntry(lap); }

  desktop::LapVideoBandServices services() {
    desktop::LapVideoBandServices s;
    s.playerFactory = [this](const lap_analysis::LapVideoClip& clip) {
      auto player = std::make_shared<FakePlayerAdapter>(clip.file, std::chrono::hours(1));
      if (prepare) prepare(*player);
      made.push_back(player);
      return player;
    };
    // Companion players join `made` too, so time moves them, but `prepare` is not run for them.
    s.companionPlayerFactory = [this](const session_video::SessionVideoFileIdentity& identity) {
      auto player = std::make_shared<FakePlayerAdapter>(identity.path, std::chrono::hours(1));
      made.push_back(player);
      return player;
    };
    s.readClipSound = [this](session_audio::SessionAudioRuntime*, SessionRecordingSummary,
                             lap_analysis::LapVideoClip clip) -> QCoro::Task<session_audio::SessionClipSound> {
      // The rig's default clip gives the key "G/0". Each read is noted, repeats and misses
      // included, and a key absent from `sounds` yields a default sound.
      const auto key = clip.groupId + "/" + std::to_string(clip.chapterIndex);
      soundReads.push_back(key);
      const auto found = sounds.find(key);
      co_return found == sounds.end() ? session_audio::SessionClipSound{} : found->second;
    };
    s.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
    s.clock = time;
    return s;
  }

  desktop::LapVideoBandInputs inputs(std::vector<lap_analysis::LapVideoEntry> entries) {
    desktop::LapVideoBandInputs in;
    in.session = session;
    in.analyzedLap = analysed;
    in.entries = std::move(entries);
    in.clock = &clock;
    in.clipResolver = resolver;
    // Every compared lap runs at the analysed lap's pace, one lap-start apart.
    in.alignTelemetryMs = [this](const lap_analysis::LapVideoEntry& entry, std::int64_t t) {
      // With the rig's laps, t = 130'000 is 30'000 into lap 3, so lap 4 gets 160'000 + 30'000 =
      // 190'000.
      return std::optional<std::int64_t>(entry.lap.startedAtMs + (t - analysed.startedAtMs));
    };
    return in;
  }

  void start(std::vector<lap_analysis::LapVideoEntry> entries) {
    band = std::make_unique<desktop::LapVideoBandEngine>(inputs(std::move(entries)), services());
    QObject::connect(band.get(), &desktop::LapVideoBandEngine::changed, [this] { ++rebuilds; });
    drainEvents();
  }

  // Time runs on by `span`; playing players move with it.
  void run(std::chrono::milliseconds span) {
    // Time moves in whole steps, so a span of 25 ms takes three of them and runs 30 ms. At speed
    // 0.5 a player gains 5'000 microseconds a step.
    for (auto left = span; left.count() > 0; left -= std::chrono::milliseconds(10)) {
      for (const auto& player : made) {
        if (player->isPlaying() && !player->disposed) {
          player->advance(std::chrono::microseconds(std::llround(10'000.0 * player->speed)));
        }
      }
      time->advance(std::chrono::milliseconds(10));
    }
    drainEvents();
  }

  // Null when the lap has no side, its side has no player yet, or the player is not a scripted
  // one.
  std::shared_ptr<FakePlayerAdapter> mainPlayerOf(const SessionLapSummary& lap) const {
    const auto side = band->side(lap_analysis::lapVideoEntryIdOf(lap));
    return side ? std::dynamic_pointer_cast<FakePlayerAdapter>(side->player) : nullptr;
  }
  std::shared_ptr<desktop::LapVideoSide> sideOf(const SessionLapSummary& lap) const {
    return band->side(lap_analysis::lapVideoEntryIdOf(lap));
  }
  static std::int64_t ms(const FakePlayerAdapter& player) { return player.position().count() / 1000; }
  std::int64_t cursorMs() const { return clock.position().count() / 1000; }
  std::size_t logged(std::string_view message) {
    return logging.recordsOf("desktop.lap_analysis.video", message).size();
  }
};

}  // namespace quorvane::testing
