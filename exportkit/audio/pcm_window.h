#pragma once

#include <cstdint>
#include <span>

namespace quorvane::exportkit {

// The arithmetic of a session-audio PCM window: interleaved stereo float frames at a fixed rate, frame k
// standing for startUs + k / rate seconds. Decoded chunks are placed by their presentation time; what falls
// outside the window is dropped and frames nothing reached stay 0.0.

// ceil(durationUs × sampleRate / 1,000,000), exact for every 64-bit input.
std::int64_t pcmWindowFrames(std::int64_t durationUs, std::int64_t sampleRate);

// The window frame a chunk lands on: (time − startUs / 1e6) × sampleRate rounded to the nearest integer, halves
// away from zero, where time = pts × timeBaseNum / timeBaseDen seconds (timeBaseDen > 0).
std::int64_t pcmChunkOffset(std::int64_t pts, std::int64_t timeBaseNum, std::int64_t timeBaseDen, std::int64_t startUs,
                            std::int64_t sampleRate);

// Copies the chunk's frames (interleaved stereo) into the window from frame `offset` on; frames before frame 0
// or past the window's end are dropped. A later chunk overwrites an earlier one where they overlap.
void placeStereoFrames(std::span<float> window, std::int64_t offset, std::span<const float> chunk);

}  // namespace quorvane::exportkit
