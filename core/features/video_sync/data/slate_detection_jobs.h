#pragma once

#include <stdexcept>

#include "core/platform/channels/channel_value.h"

namespace quorvane::video_sync {

using channels::ChannelValue;

// A detection job's message lacks a key or holds a value of another type. The job fails; its caller counts it as
// no detections.
class SlateJobMessageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The slate detection jobs, run on background workers with copied messages. Offsets in replies are microseconds
// from the first sample of the audio the job searched.

// "audio", "sampleRate", "minPslr", "slateKind" -> {"rawCandidatesFound", "detections"} (with "identityConflict").
ChannelValue detectSlateEntry(const ChannelValue& message);

// "audio", "sampleRate", "minPslr", "maxResults", "slateKinds" -> the search payload
// {"detections", "directionalChirpCandidates", "pairCandidates"}.
ChannelValue detectAllSlatesEntry(const ChannelValue& message);

// "audio", "sampleRate", "minPslr", "slateKinds", "chunks" ([start, count, maxResults] each) -> one search payload
// per chunk, in order, offsets from each chunk's start.
ChannelValue detectAllSlatesInChunksEntry(const ChannelValue& message);

}  // namespace quorvane::video_sync
