/*
 * Works out which picked files belong in a session's audio import and how they fit together. Paths
 * are split into video and audio by file name; a match is stripped of chunks the session already
 * holds, and its share of the session is computed again for the rest; loose chunks are linked into
 * recordings by their times. Starts and durations come in both microseconds and milliseconds, so
 * watch the unit suffixes when changing a comparison.
 */
#include "core/features/session_video/domain/audio_import_planning.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

namespace audio_import_planning {

constexpr std::int64_t kHeldDurationToleranceMs = 1'000;
constexpr std::int64_t kHeldRecordedStartToleranceMs = 2'000;
// Far wider than the limit for a recorded start, because this start is worked out from the track's
// placement in the session.
constexpr std::int64_t kHeldPlacedStartToleranceMs = 60'000;
constexpr std::int64_t kChainGapLimitUs = 5'000'000;
constexpr std::int64_t kUntimecodedSuccessorMinMs = 10'000;

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// Milliseconds since the epoch, rounded down.
std::int64_t epochMsFloor(const DateTime& t) {
  const auto us = t.microsecondsSinceEpoch();
  // Integer division truncates toward zero, which would round times before 1970 up. Adding 999
  // corrects that: -1 µs gives -1 ms, -1000 gives -1 and -1001 gives -2.
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

bool isHeld(const session_audio::SessionAudioTrack& track, const AudioImportChunk& chunk, std::int64_t sessionStartMs) {
  // A chunk without a duration or a start cannot be compared and counts as not held, so it stays
  // in the import.
  if (track.label != chunk.name || !chunk.durationMs || !chunk.recordingStartedAt) return false;
  const auto trackMs = track.sourceDurationUs.value_or(track.durationUs) / 1000;
  if (distance(trackMs, *chunk.durationMs) > kHeldDurationToleranceMs) return false;
  const auto chunkStartMs = epochMsFloor(*chunk.recordingStartedAt);
  if (track.recordingStartedAtMs) {
    return distance(*track.recordingStartedAtMs, chunkStartMs) <= kHeldRecordedStartToleranceMs;
  }
  if (track.syncSource) {
    // The session start minus the offset is where the track's recording began: an offset of
    // -30000000 µs puts it 30 s after the session start.
    return distance(sessionStartMs - track.mapping.offsetUs / 1000, chunkStartMs) <= kHeldPlacedStartToleranceMs;
  }
  // With neither a recorded start nor a sync source, an equal name and length are not enough to
  // call the chunk held.
  return false;
}

double sessionShareCovered(const std::vector<AudioImportChunk>& chunks, const DateTime& sessionStart,
                           std::int64_t sessionDurationMs) {
  // At least 1, so that an empty session does not lead to a division by zero.
  const auto total = std::max<std::int64_t>(sessionDurationMs, 1);
  const auto windowStartUs = sessionStart.microsecondsSinceEpoch();
  const auto windowEndUs = windowStartUs + total * 1000;
  std::int64_t coveredMs = 0;
  for (const auto& chunk : chunks) {
    if (!chunk.recordingStartedAt || !chunk.durationMs || *chunk.durationMs < 1) continue;
    const auto startUs = chunk.recordingStartedAt->microsecondsSinceEpoch();
    const auto endUs = startUs + *chunk.durationMs * 1000;
    // The part of the chunk inside the session, negative when they do not meet. In a 60 s session,
    // a chunk from 10 s before the start to 20 s after it adds 20000 ms, a third.
    const auto overlapMs = (std::min(endUs, windowEndUs) - std::max(startUs, windowStartUs)) / 1000;
    if (overlapMs > 0) coveredMs += overlapMs;
  }
  // Chunks that overlap one another are counted in full, so the sum can exceed the session; the
  // clamp holds the share at 1.
  return std::clamp(static_cast<double>(coveredMs) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace audio_import_planning

bool isSupportedSessionAudioFilePath(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const auto name = asciiLowerCopy(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // Searched in the file name alone, so a dot in a folder name does not count. "CLIP.WAV" passes;
  // "take." has no extension and fails.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return false;
  static constexpr std::array<std::string_view, 4> kExtensions = {"wav", "m4a", "mp3", "aac"};
  return std::ranges::find(kExtensions, std::string_view(name).substr(dot + 1)) != kExtensions.end();
}

SessionMediaPaths partitionSessionMediaPaths(const std::vector<std::string>& paths) {
  SessionMediaPaths result;
  for (const auto& path : paths) {
    // Video is asked first, so a path that both checks accept goes to the video list; one that
    // neither accepts is dropped.
    if (isSupportedSessionVideoFilePath(path)) {
      result.video.push_back(path);
    } else if (isSupportedSessionAudioFilePath(path)) {
      result.audio.push_back(path);
    }
  }
  return result;
}

std::optional<AudioImportMatch> withoutHeldAudio(const AudioImportMatch& match,
                                                 const std::vector<session_audio::SessionAudioTrack>& tracks,
                                                 std::int64_t sessionDurationMs, const DateTime& sessionStart) {
  using namespace audio_import_planning;
  std::vector<const session_audio::SessionAudioTrack*> held;
  for (const auto& track : tracks) {
    if (track.kind == session_audio::SessionAudioKind::recording) held.push_back(&track);
  }
  if (held.empty()) return match;
  const auto sessionStartMs = epochMsFloor(sessionStart);
  std::vector<AudioImportChunk> kept;
  for (const auto& chunk : match.files) {
    const bool isAlreadyHeld =
        std::ranges::any_of(held, [&](const auto* track) { return isHeld(*track, chunk, sessionStartMs); });
    if (!isAlreadyHeld) kept.push_back(chunk);
  }
  if (kept.empty()) return std::nullopt;
  // When no chunk was dropped the match goes back untouched, with whatever
  // `newFilesCoveredFraction` it had.
  if (kept.size() == match.files.size()) return match;
  AudioImportMatch reduced = match;
  // Must run before `kept` is moved away. The covered fraction, score and overlap of the reduced
  // match still describe the full set of files.
  reduced.newFilesCoveredFraction = sessionShareCovered(kept, sessionStart, sessionDurationMs);
  reduced.files = std::move(kept);
  return reduced;
}

// Links chunks greedily: possible pairs are collected, sorted by the gap between them and accepted
// from the smallest up. The result holds indexes into `chunks`, not copies.
std::vector<std::vector<std::size_t>> chainRecordingChunks(const std::vector<AudioChunkDescription>& chunks) {
  using namespace audio_import_planning;
  struct Candidate {
    std::size_t from;
    std::int64_t gapUs;
    std::size_t to;
  };
  std::vector<std::size_t> timed;
  std::vector<std::size_t> untimed;
  for (std::size_t i = 0; i < chunks.size(); ++i) (chunks[i].startedAt ? timed : untimed).push_back(i);

  std::vector<Candidate> candidates;
  for (const auto p : timed) {
    const auto& predecessor = chunks[p];
    if (!predecessor.durationMs || *predecessor.durationMs <= 0) continue;
    const auto endUs = predecessor.startedAt->microsecondsSinceEpoch() + *predecessor.durationMs * 1000;
    for (const auto s : timed) {
      const auto& successor = chunks[s];
      // The successor must start strictly later, so links run forward in time and a chain can
      // never loop back on itself.
      if (s == p || successor.folder != predecessor.folder || !successor.startedAt->isAfter(*predecessor.startedAt)) {
        continue;
      }
      // Unless both chunks are timecoded, the successor must last longer than 10 s; an unknown
      // duration counts as 0 and rules it out.
      if (!(predecessor.timecoded && successor.timecoded) &&
          successor.durationMs.value_or(0) <= kUntimecodedSuccessorMinMs) {
        continue;
      }
      // The gap counts in both directions: a successor starting 3 s before or 3 s after the
      // predecessor's end has a gap of 3 s.
      const auto gapUs = distance(successor.startedAt->microsecondsSinceEpoch(), endUs);
      if (gapUs <= kChainGapLimitUs) candidates.push_back({p, gapUs, s});
    }
  }
  const auto startUs = [&](std::size_t i) { return chunks[i].startedAt->microsecondsSinceEpoch(); };
  // Equal gaps are decided by the earlier predecessor, then the earlier successor.
  std::ranges::stable_sort(candidates, [&](const Candidate& a, const Candidate& b) {
    return std::tuple(a.gapUs, startUs(a.from), startUs(a.to)) < std::tuple(b.gapUs, startUs(b.from), startUs(b.to));
  });

  std::vector<std::optional<std::size_t>> successorOf(chunks.size());
  std::vector<bool> hasPredecessor(chunks.size(), false);
  for (const auto& candidate : candidates) {
    // A chunk gets at most one successor and one predecessor. If one ends at 100 s and others
    // start at 101 s and 103 s, the first pair wins and the second is skipped.
    if (successorOf[candidate.from] || hasPredecessor[candidate.to]) continue;
    successorOf[candidate.from] = candidate.to;
    hasPredecessor[candidate.to] = true;
  }

  std::vector<std::vector<std::size_t>> chains;
  for (const auto i : timed) {
    // Chains are built from their first chunk; the others are reached through the links, so no
    // timed chunk is lost or listed twice.
    if (hasPredecessor[i]) continue;
    std::vector<std::size_t> chain{i};
    while (const auto next = successorOf[chain.back()]) chain.push_back(*next);
    chains.push_back(std::move(chain));
  }
  std::ranges::stable_sort(chains, [&](const auto& a, const auto& b) {
    const auto& first = chunks[a.front()];
    const auto& second = chunks[b.front()];
    return std::tuple(startUs(a.front()), std::string_view(first.folder)) <
           std::tuple(startUs(b.front()), std::string_view(second.folder));
  });
  // Added after the sorting, because `startUs` reads a start these chunks do not have. They come
  // last, in input order, each as a chain of its own.
  for (const auto i : untimed) chains.push_back({i});
  return chains;
}

}  // namespace quorvane::session_video
