#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/jobs/track_video_export_stop_signals.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_progress.h"

// Several chunks of one job rendered at once, and what decides how many.
namespace quorvane::exportkit {

// Renders chunk `index` of `range` into its finished file; stops when `chunkFlag` is cancelled; reports the
// chunk's own payloads through `chunkProgress`.
using ChunkRenderFunction = std::function<void(int index, const PrimaryChunkRange& range,
                                               const CancellationFlagPtr& chunkFlag,
                                               const ExportProgressCallback& chunkProgress)>;

// Seconds of the monotonic clock, for remaining-time estimates.
double monotonicSeconds();

struct ConcurrentChunkRun {
  std::vector<PrimaryChunkRange> ranges;  // every chunk of the job, in timeline order
  int concurrency = 2;
  std::filesystem::path chunksDirectory;
  std::optional<std::string> operationId;  // no payloads without one
  double etaStartedAt = 0;
  double etaStartFraction = 0;  // on the 0…0.95 scale of the payloads
  ExportProgressCallback progress;
  CancellationFlagPtr cancellationFlag;      // the job's
  std::function<void()> throwIfInterrupted;  // throws the cancelled or paused failure
  std::function<void(CancellationFlagPtr groupFlag)> onChunkFlagActivated;
  std::function<void(int finishedPrefix, int chunkCount)> onChunkFinalized;
  ChunkRenderFunction renderAndFinalizeChunk;
  std::function<double()> now = monotonicSeconds;
};

// Renders the chunks without a finished file, at most `concurrency` at a time in index order, each on a
// thread of its own; a finished chunk frees its slot at once. One flag stops the whole group: cancelling
// the job cancels every running chunk. The first chunk error cancels the others and is thrown once they have
// all stopped. `onChunkFinalized` follows the finished prefix from chunk 0; payloads combine the chunks'
// fractions and are sent one at a time.
void renderChunksConcurrently(const ConcurrentChunkRun& run);

// How many hardware video encoders the machine has: none known here, unless QUORVANE_EXPORT_ENCODERS
// names a positive number (tests).
std::optional<int> videoEncoderCount();
// The processor's "model name" from /proc/cpuinfo; none when it cannot be read.
std::optional<std::string> cpuBrandString();
// 1 without two encoders or for an HEVC preset, else up to 4 encoders; never more than the chunks.
int chunkConcurrency(std::optional<int> encoders, const std::string& preset, int chunkCount);

}  // namespace quorvane::exportkit
