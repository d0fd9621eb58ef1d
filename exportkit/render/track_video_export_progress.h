#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/channels/channel_value.h"
#include "exportkit/models/track_video_export_failure.h"

// Progress payloads of an export render, remaining-time estimates and the one-line identities of errors.
namespace quorvane::exportkit {

using ExportProgressCallback = std::function<void(channels::ChannelMap payload)>;

// Whole seconds left, or none: elapsed under 3 s, a fraction not finite, current ≥ 0.995 or above 1, or
// less than 0.02 progress since the start (fractions clamped to 0…1).
std::optional<std::int64_t> estimatedRemainingSeconds(double elapsedSeconds, double startFraction, double currentFraction);

// Sends {operationId, phase, fraction (clamped), completedFrames, totalFrames, estimatedRemainingSeconds},
// each optional one only when given, when `arguments` carries a text "operationId" and there is a callback.
void reportProgress(const channels::ChannelMap& arguments, const std::string& phase, std::optional<double> fraction,
                    std::optional<std::int64_t> completedFrames, std::optional<std::int64_t> totalFrames,
                    std::optional<std::int64_t> estimatedRemainingSeconds, const ExportProgressCallback& progress);

// The job payload for one chunk's payload: chunk `index` of `count` rendering one after the other.
struct ChunkProgressContext {
  std::optional<std::string> operationId;
  int chunkCount = 1;
  double etaStartedAt = 0;  // seconds of the monotonic clock
  double etaStartFraction = 0;
  int concurrentChunks = 1;
};
// Overall = (chunk fraction + index) / count × 0.95; nothing without an operation id.
std::optional<channels::ChannelMap> sequentialChunkPayload(const ChunkProgressContext& context, int index,
                                                           const channels::ChannelMap& chunkPayload, double nowSeconds);
// The payload of chunks rendering at once: overall = combined fraction × 0.95, with "concurrentChunks" when
// more than one chunk renders at a time.
std::optional<channels::ChannelMap> concurrentChunkPayload(const ChunkProgressContext& context, double combinedFraction,
                                                           int shownChunkIndex, double nowSeconds);
// The payload's "fraction" as a real; 0 when missing or not a number.
double chunkPayloadFraction(const channels::ChannelMap& payload);

// "domain=D code=C desc=T underlying=[…]": descriptions down to depth 1, the chain followed to depth 4.
std::string platformErrorIdentity(const PlatformError& error, int depth = 0);
// "failureCode=<code> " before a failure's platform identity; any other error's platform identity alone.
std::string errorIdentity(const std::exception_ptr& error);

// A failure coded "video-export-interrupted", or the media layer's interruption code at the top.
bool isOperationInterrupted(const std::exception_ptr& error);

// How a failed render is retried.
enum class ChunkRetryPlan { withoutFastStart, withoutFastStartAndFrameTiming };
// withoutFastStartAndFrameTiming when the muxer refused timestamps anywhere in the first five errors of the
// chain.
ChunkRetryPlan chunkRetryPlan(const std::exception_ptr& error);

}  // namespace quorvane::exportkit
