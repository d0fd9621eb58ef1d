#pragma once

#include "core/platform/async/worker_pool.h"

namespace quorvane::video_sync {

// The one bounded pool of the automatic sync detectors' heavy steps (spectra, rankings, matches, envelopes):
// one thread fewer than the machine has, at least one, so the main loop keeps a core.
WorkerPool& autoSyncWorkers();

// Arrays sized from a container's declared duration are held to this: 48 hours.
inline constexpr std::int64_t kMaxSizedDurationMs = 48LL * 3600 * 1000;

}  // namespace quorvane::video_sync
