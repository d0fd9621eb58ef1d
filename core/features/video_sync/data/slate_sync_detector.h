#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_audio_slate.h"
#include "core/features/video_sync/data/slate_sync_result.h"
#include "core/features/video_sync/data/slate_timeline_alignment.h"
#include "core/features/video_sync/data/slate_unanchored_scan.h"
#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/platform/async/async_context.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/channels/channel_value.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

// The detector's fixed settings.
struct SlateSyncSettings {
  std::chrono::milliseconds searchTolerance{20'000};      // half-width of the anchored window
  std::chrono::milliseconds wideSearchTolerance{60'000};  // half-width of the retry pass
  std::chrono::milliseconds unanchoredChunk{14'000};      // shortest chunk of the whole-clip scan
  int sampleRate = 16'000;                                // rate of every decoded window
  double minPslr = 8.0;
  SlateTimelineLimits timeline;  // 50 ms residual, 250 ppm drift
};

// One slate search over one clip.
struct SlateSyncRequest {
  std::string clipPath{};
  std::optional<std::int64_t> clipDurationMs{};
  std::optional<DateTime> wallClockAnchor{};  // when the clip is believed to start
  bool anchorIsApproximate = false;
  std::optional<std::chrono::milliseconds> searchTolerance{};  // absent: the detector's
  DateTime sessionStart{};
  std::vector<SessionAudioSlate> slates{};
  // Time budget of the scan without an anchor: zero leaves it out, absent sets no limit.
  std::optional<std::chrono::milliseconds> unanchoredScanBudget{};
};

// One slate detection as the jobs report it, offsets from the analysed audio's first sample.
struct SlateJobDetection {
  double offsetMicros = 0;
  double pslr = 0;
  std::optional<std::string> identifiedSlateKind;
  bool identityConflict = false;
};

// Finds the session's audible sync slates in a clip's audio and derives the clip's offset from them: around a
// wall-clock anchor (with a wide retry for an approximate one) or over the whole clip. Detection runs on a
// bounded background pool, the rest on the caller's loop. Built once at start-up; keeps nothing between calls.
class SlateSyncDetector {
 public:
  static constexpr const char* kDetailContextKey = "quorvaneSlateSyncDetailAtTrace";

  // pool: where detection jobs run; the shared "slate_detection" pool when null.
  explicit SlateSyncDetector(VideoAudioExtractor::Ptr extractor, SlateSyncSettings settings = {},
                             WorkerPool* pool = nullptr);

  const SlateSyncSettings& settings() const { return settings_; }
  const VideoAudioExtractor::Ptr& extractor() const { return extractor_; }

  // The result of the search; never fails for a failed decode or detection job.
  QCoro::Task<SlateSyncResult> detect(AsyncContext context, SlateSyncRequest request) const;

  // Runs operation in a child context in which the detector's records below warning are written at trace level.
  template <typename T>
  static QCoro::Task<T> detailAtTrace(AsyncContext context, std::function<QCoro::Task<T>(AsyncContext)> operation) {
    auto detailed = context.with(kDetailContextKey, true);
    co_return co_await operation(std::move(detailed));
  }

  // The detector's logger in this context: "audio_slate", or its detail-at-trace form.
  static const AppLogger& log(const AsyncContext& context);

  // clamp(processors − 1, 1, 4).
  static int detectionWorkersFor(int processors);
  // The pool the detector uses without one given: "slate_detection", detectionWorkersFor(this machine).
  static WorkerPool& detectionPool();

  // The slate duration at the detector's rate, whole ms (1,600).
  std::int64_t slateDurationMs() const { return slateDurationMs_; }

  // One window searched for one expected kind.
  QCoro::Task<std::vector<SlateJobDetection>> detectInWindow(AsyncContext context, VideoAudioWindow window,
                                                             std::string slateKind) const;
  // One window searched for every kind, at most maxResults slates; offsets are relative to the window.
  QCoro::Task<std::vector<SlateJobDetection>> detectAllInWindow(AsyncContext context, VideoAudioWindow window,
                                                                int maxResults, std::vector<std::string> kinds) const;

 private:
  struct SearchPass;
  struct ScanState;
  struct ChunkJob {
    std::int64_t startSample = 0;
    std::int64_t sampleCount = 0;
    int maxResults = 0;
  };

  QCoro::Task<SearchPass> searchPass(AsyncContext context, const SlateSyncRequest& request,
                                     std::int64_t toleranceMs) const;
  SlateSyncResult combine(const AsyncContext& context, const SearchPass& pass, const SlateSyncRequest& request,
                          const char* windowLabel) const;
  std::vector<std::string> siblingsMissingFromImpliedPositions(const SlateSyncCandidate& lone,
                                                               const SearchPass& pass,
                                                               const SlateSyncRequest& request) const;
  QCoro::Task<SlateSyncResult> detectWithoutWallClockAnchor(AsyncContext context, SlateSyncRequest request) const;
  QCoro::Task<std::vector<std::vector<SlateJobDetection>>> detectAllInChunks(AsyncContext context,
                                                                              const VideoAudioWindow& window,
                                                                              std::vector<ChunkJob> jobs,
                                                                              std::vector<std::string> kinds) const;
  QCoro::Task<void> scanChunkOnItsOwn(AsyncContext context, const SlateSyncRequest& request, ScanState& state,
                                      UnanchoredChunk chunk) const;
  void addHits(ScanState& state, const std::vector<SlateJobDetection>& detections, std::int64_t windowStartMs) const;

  VideoAudioExtractor::Ptr extractor_;
  SlateSyncSettings settings_;
  WorkerPool* pool_;
  std::int64_t slateDurationMs_;
};

// Reads one all-kinds reply ("detections", "directionalChirpCandidates", "pairCandidates").
std::vector<SlateJobDetection> parseAllSlateDetections(const channels::ChannelValue& reply, std::int64_t windowStartMs,
                                                       const AppLogger& log);

}  // namespace quorvane::video_sync
