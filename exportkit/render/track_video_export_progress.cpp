/*
 * Builds the progress payloads of a render and turns errors into log text and retry decisions. A
 * chunk's payload is reduced to its fraction, which becomes an overall value on a scale ending at
 * 0.95; a shared builder then adds the chunk figures and, when one can be made, a time estimate.
 * Errors come in as exception pointers, are rethrown where their type matters, and are read as
 * platform errors whose chain of causes is followed to a fixed depth. Nothing is kept between
 * calls: the clock reading is an argument.
 */
#include "exportkit/render/track_video_export_progress.h"

#include <algorithm>
#include <cmath>

#include "exportkit/media/media_asset.h"

namespace quorvane::exportkit {
namespace {

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

std::optional<std::int64_t> estimatedRemainingSeconds(double elapsedSeconds, double startFraction, double currentFraction) {
  // The negated comparison also refuses a NaN elapsed time, which `elapsedSeconds < 3.0` would let
  // through.
  if (!(elapsedSeconds >= 3.0) || !std::isfinite(startFraction) || !std::isfinite(currentFraction)) return std::nullopt;
  if (currentFraction <= 0.0 || currentFraction > 1.0) return std::nullopt;
  const double start = clamp01(startFraction);
  const double current = clamp01(currentFraction);
  const double progressed = current - start;
  // The lower bound also keeps the division below away from zero and from negative progress, as
  // when a render falls behind its start fraction.
  if (progressed < 0.02 || current >= 0.995) return std::nullopt;
  // Assumes the pace so far continues: 10 s spent going from 0.25 to 0.5 leaves 10 × 0.5 / 0.25 =
  // 20 s.
  const double estimate = std::ceil(elapsedSeconds * (1.0 - current) / progressed);
  return estimate < 0 ? 0 : static_cast<std::int64_t>(estimate);
}

void reportProgress(const channels::ChannelMap& arguments, const std::string& phase, std::optional<double> fraction,
                    std::optional<std::int64_t> completedFrames, std::optional<std::int64_t> totalFrames,
                    std::optional<std::int64_t> remaining, const ExportProgressCallback& progress) {
  const channels::ChannelValue* id = arguments.find("operationId");
  if (id == nullptr || id->asString() == nullptr || !progress) return;
  channels::ChannelMap payload{{"operationId", *id}, {"phase", channels::ChannelValue(phase)}};
  if (fraction) payload.set("fraction", clamp01(*fraction));
  if (completedFrames) payload.set("completedFrames", *completedFrames);
  if (totalFrames) payload.set("totalFrames", *totalFrames);
  if (remaining) payload.set("estimatedRemainingSeconds", *remaining);
  progress(std::move(payload));
}

double chunkPayloadFraction(const channels::ChannelMap& payload) {
  const channels::ChannelValue* fraction = payload.find("fraction");
  const double* value = fraction != nullptr ? fraction->getIf<double>() : nullptr;
  return value != nullptr ? *value : 0.0;
}

namespace {
// `operationId` is dereferenced without a test, so callers must return early when it is absent, as
// both do.
channels::ChannelMap chunkPayload(const ChunkProgressContext& context, double overall, int shownIndex, double nowSeconds) {
  channels::ChannelMap payload{{"operationId", channels::ChannelValue(*context.operationId)},
                               {"phase", channels::ChannelValue(std::string("rendering"))},
                               {"chunkCount", channels::ChannelValue(static_cast<std::int64_t>(context.chunkCount))},
                               {"fraction", channels::ChannelValue(clamp01(overall))},
                               {"chunkIndex", channels::ChannelValue(static_cast<std::int64_t>(shownIndex))}};
  if (context.concurrentChunks > 1) {
    payload.set("concurrentChunks", static_cast<std::int64_t>(context.concurrentChunks));
  }
  // `overall` and `etaStartFraction` have to be on the same 0 to 0.95 scale. The estimate runs to
  // 1.0, so it also allows time for the last 0.05 after the chunks.
  if (const auto eta = estimatedRemainingSeconds(nowSeconds - context.etaStartedAt, context.etaStartFraction, overall)) {
    payload.set("estimatedRemainingSeconds", *eta);
  }
  return payload;
}
}  // namespace

std::optional<channels::ChannelMap> sequentialChunkPayload(const ChunkProgressContext& context, int index,
                                                           const channels::ChannelMap& payload, double nowSeconds) {
  if (!context.operationId) return std::nullopt;
  const int count = std::max(1, context.chunkCount);
  // Chunk index 1 of 4, half done, gives (0.5 + 1) / 4 × 0.95 = 0.35625.
  const double overall = (chunkPayloadFraction(payload) + index) / count * 0.95;
  ChunkProgressContext sequential = context;
  // Forced to 1 so that the shared builder leaves out "concurrentChunks", whatever the caller's
  // context holds.
  sequential.concurrentChunks = 1;
  return chunkPayload(sequential, overall, index + 1, nowSeconds);
}

std::optional<channels::ChannelMap> concurrentChunkPayload(const ChunkProgressContext& context, double combinedFraction,
                                                           int shownChunkIndex, double nowSeconds) {
  if (!context.operationId) return std::nullopt;
  return chunkPayload(context, combinedFraction * 0.95, shownChunkIndex, nowSeconds);
}

std::string platformErrorIdentity(const PlatformError& error, int depth) {
  std::string text = "domain=" + error.domain + " code=" + std::to_string(error.code);
  if (depth <= 1) text += " desc=" + error.description;
  // The last recursion starts at depth 3, so at most five errors are written, depths 0 to 4,
  // however long the chain is.
  if (depth <= 3 && error.underlying) text += " underlying=[" + platformErrorIdentity(*error.underlying, depth + 1) + "]";
  return text;
}

std::string errorIdentity(const std::exception_ptr& error) {
  std::string prefix;
  // Rethrowing reveals the type behind the pointer, which must not be null. Any other type is
  // swallowed here and just leaves the prefix empty.
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    prefix = "failureCode=" + failure.code() + " ";
  } catch (...) {
  }
  return prefix + platformErrorIdentity(platformErrorOf(error), 0);
}

bool isOperationInterrupted(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    // A failure of this type is judged by its code alone; the platform error is consulted only for
    // other exceptions.
    return failure.code() == TrackVideoExportFailure::kInterrupted;
  } catch (...) {
    const PlatformError platform = platformErrorOf(std::current_exception());
    return platform.domain == PlatformError::kMediaDomain && platform.code == kMediaOperationInterrupted;
  }
}

ChunkRetryPlan chunkRetryPlan(const std::exception_ptr& error) {
  // Kept in a local because `current` points into its chain during the loop.
  const PlatformError top = platformErrorOf(error);
  const PlatformError* current = &top;
  for (int looked = 0; current != nullptr && looked < 5; ++looked, current = current->underlying.get()) {
    // Domain and code must both match, since a code has meaning only within its domain. A deeper
    // cause counts as much as the top error.
    if (current->domain == PlatformError::kMediaDomain && current->code == kMediaTimestampsRefused) {
      return ChunkRetryPlan::withoutFastStartAndFrameTiming;
    }
  }
  return ChunkRetryPlan::withoutFastStart;
}

}  // namespace quorvane::exportkit
