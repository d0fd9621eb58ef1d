/*
 * Reads the open clip audio scopes out of an async context, and ends a scope by reporting its
 * store's counters to the log before the held audio is dropped.
 */
#include "core/features/video_sync/data/clip_audio_reuse.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

std::string clipNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ClipAudioScopes ClipAudioReuse::openScopes(const AsyncContext& context) {
  const auto* scopes = context.find<ClipAudioScopes>(kContextKey);
  // The map is returned by value, so a caller can add its own scope to it without changing what
  // the context holds.
  return scopes != nullptr ? *scopes : ClipAudioScopes{};
}

void ClipAudioScope::close() {
  closed_ = true;
  auto store = std::move(store_);
  // Leaves the member empty, so a second call returns at the check below.
  store_.reset();
  if (!store) return;
  // Read before release(), which sets heldSamples to 0.
  const auto counters = store->counters();
  if (counters.requests > 0) {
    constexpr std::int64_t kSamplesPerMs = 16;
    LogFields fields{{"clip", clipNameOf(clipPath_)},
                     {"requests", counters.requests},
                     {"decodes", counters.decodes},
                     {"passThroughs", counters.passThroughs},
                     {"servedAudioMs", counters.servedSamples / kSamplesPerMs},
                     {"decodedAudioMs", counters.decodedSamples / kSamplesPerMs},
                     {"heldAudioMs", counters.heldSamples / kSamplesPerMs},
                     {"decodeMs", counters.decodeMs}};
    if (counters.audioEndSamples) fields.set("audioEndMs", *counters.audioEndSamples / kSamplesPerMs);
    AppLog::of("audio_slate").event(logLevel_, "Clip audio reused across the auto-sync run", std::move(fields));
  }
  store->release();
}

}  // namespace quorvane::video_sync
