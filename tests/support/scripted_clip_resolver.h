#pragma once

// A clip resolver for panel tests: each resolution answers the next scripted one (the last one again when
// they run out); a gate holds a resolution open until the test completes it; failNext throws once.

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/platform/async/completer.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::testing {

class ScriptedResolver final : public desktop::SessionVideoClipResolver {
 public:
  std::deque<desktop::SessionVideoResolution> answers{desktop::SessionVideoResolution{}};
  std::optional<Completer<void>> gate;
  bool failNext = false;
  int calls = 0;

  QCoro::Task<std::vector<desktop::SessionVideoClip>> clipsFor(SessionRecordingSummary summary) override {
    auto resolution = co_await resolveFor(std::move(summary));
    co_return resolution.clips;
  }
  QCoro::Task<desktop::SessionVideoResolution> resolveFor(SessionRecordingSummary) override {
    ++calls;
    if (gate) {
      auto waiting = gate->future();
      co_await waiting.wait();
    }
    if (failNext) {
      failNext = false;
      throw std::runtime_error("manifest unreadable");
    }
    auto answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    co_return answer;
  }
  bool readsLinkStore() const override { return true; }
};

// One managed clip of 2 s, camera group "cam", chapter 1, as the resolver finds a session's imported footage.
inline desktop::SessionVideoResolution managedClipResolution(const std::filesystem::path& file, int quarterTurns = 0) {
  desktop::SessionVideoResolution resolution;
  desktop::SessionVideoClip clip;
  clip.file = file;
  clip.rotationQuarterTurns = quarterTurns;
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.durationMs = 2000;
  clip.sessionEndMs = 2000;
  resolution.clips = {clip};
  resolution.segmentCount = 1;
  resolution.managedCount = 1;
  return resolution;
}

}  // namespace quorvane::testing
