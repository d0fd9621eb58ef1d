/*
 * Turns a folder's audio files into chunks with an estimated start, joins consecutive ones into
 * chains and scores each chain by the share of the session it covers. A chain that has a start but
 * no overlap gets a low fixed score by its distance, and one too far away is dropped. Files that
 * end up in no match are appended with score 0, so dropping a chain does not lose its files. Times
 * are compared in UTC, in microseconds for the limits and in whole milliseconds for overlaps.
 */
#include "core/features/session_video/domain/folder_audio_matcher.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/features/session_video/domain/audio_import_planning.h"

namespace quorvane::session_video {
namespace {

struct SessionSpan {
  DateTime start;
  std::int64_t lengthMs = 1;
  DateTime end;
};

std::int64_t wholeMsUntil(const DateTime& from, const DateTime& to) { return to.microsecondsSince(from) / 1000; }

std::int64_t slackMicros(std::chrono::seconds s) { return s.count() * 1'000'000; }

// A modification time is taken as the end of the recording, so a 20-minute file modified at 10:30
// starts at 10:10. Without a positive duration that start cannot be derived and stays empty.
AudioImportChunk chunkOf(const ImportMediaFile& file) {
  std::optional<DateTime> start;
  if (file.createdAt) {
    start = file.createdAt->toUtc();
  } else if (file.modifiedAt && file.durationMs.value_or(0) > 0) {
    start = file.modifiedAt->toUtc().plusMilliseconds(-*file.durationMs);
  }
  return AudioImportChunk{.path = file.key(),
                          .name = file.name,
                          .recordingStartedAt = start,
                          .sizeBytes = file.sizeBytes,
                          .durationMs = file.durationMs};
}

AudioImportMatch matchOf(std::vector<AudioImportChunk> chunks, double score, std::int64_t overlapMs,
                         double coveredFraction = 0) {
  AudioImportMatch match;
  match.files = std::move(chunks);
  match.score = score;
  match.overlapMs = overlapMs;
  match.coveredFraction = coveredFraction;
  return match;
}

// `chain` and `files` are parallel and must not be empty, since their fronts are read unchecked;
// rankMatches skips empty chains for that reason.
std::optional<AudioImportMatch> matchChain(const std::vector<AudioImportChunk>& chain,
                                           const std::vector<const ImportMediaFile*>& files, const SessionSpan& span) {
  const std::int64_t maxDistance = slackMicros(FolderAudioMatcher::maxDistance);
  if (!chain.front().recordingStartedAt) {
    // With no start to compare, the modification time only serves to reject a chain more than 14 h
    // from the session. A chain without even that time is kept.
    if (const auto& modified = files.front()->modifiedAt) {
      const DateTime at = modified->toUtc();
      if (span.start.microsecondsSince(at) > maxDistance || at.microsecondsSince(span.end) > maxDistance) {
        return std::nullopt;
      }
    }
    return matchOf(chain, 0.1, 0);
  }
  std::vector<AudioImportChunk> kept;
  std::int64_t overlapMs = 0;
  // Each chunk is cut to the session: for a session from 10:00 to 11:00, chunks of 9:50 to 10:20
  // and 10:20 to 10:50 add 20 and 30 minutes, a score of 0.83. Chunks that miss the session are
  // left out of the match.
  for (const auto& chunk : chain) {
    if (!chunk.recordingStartedAt || chunk.durationMs.value_or(0) <= 0) continue;
    const DateTime end = *chunk.endedAt();
    const DateTime& from = chunk.recordingStartedAt->isAfter(span.start) ? *chunk.recordingStartedAt : span.start;
    const DateTime& to = end.isBefore(span.end) ? end : span.end;
    const std::int64_t overlap = wholeMsUntil(from, to);
    if (overlap <= 0) continue;
    kept.push_back(chunk);
    overlapMs += overlap;
  }
  if (!kept.empty()) {
    // Chunks that overlap one another are counted twice, which could push the share above 1
    // without the clamp.
    const double share = std::clamp(static_cast<double>(overlapMs) / static_cast<double>(span.lengthMs), 0.0, 1.0);
    return matchOf(std::move(kept), share, overlapMs, share);
  }
  const auto& last = chain.back();
  const DateTime lastEnd = last.endedAt().value_or(last.recordingStartedAt.value_or(span.start));
  std::int64_t gapUs = 0;
  bool near = false;
  AudioImportChunk held;
  // The chain ended before the session, so its last chunk is the nearest and stands alone for it:
  // score 0.2 with a gap of up to 10 minutes, 0.08 beyond that.
  if (!lastEnd.isAfter(span.start)) {
    gapUs = span.start.microsecondsSince(lastEnd);
    near = gapUs <= slackMicros(FolderAudioMatcher::beforeSessionSlack);
    held = last;
  } else {
    const DateTime firstStart = chain.front().recordingStartedAt.value_or(span.end);
    gapUs = firstStart.microsecondsSince(span.end);
    near = gapUs <= slackMicros(FolderAudioMatcher::afterSessionSlack);
    held = chain.front();
  }
  if (gapUs > maxDistance) return std::nullopt;
  return matchOf({held}, near ? 0.2 : 0.08, 0);
}

std::optional<std::int64_t> distanceMs(const AudioImportChunk& chunk, const SessionSpan& span) {
  if (!chunk.recordingStartedAt) return std::nullopt;
  const DateTime end = chunk.endedAt().value_or(*chunk.recordingStartedAt);
  if (end.isBefore(span.start)) return wholeMsUntil(end, span.start);
  if (chunk.recordingStartedAt->isAfter(span.end)) return wholeMsUntil(span.end, *chunk.recordingStartedAt);
  return 0;
}

}  // namespace

std::vector<AudioImportMatch> FolderAudioMatcher::rankMatches(const std::vector<ImportMediaFile>& files,
                                                              const SessionRecordingSummary& session) const {
  std::vector<const ImportMediaFile*> audio;
  for (const auto& file : files) {
    if (isSupportedSessionAudioFilePath(file.name)) audio.push_back(&file);
  }
  if (audio.empty()) return {};
  std::vector<AudioImportChunk> chunks;
  std::vector<AudioChunkDescription> descriptions;
  // `audio`, `chunks` and `descriptions` share one index, by which the chains refer back to their
  // files.
  for (const auto* file : audio) {
    chunks.push_back(chunkOf(*file));
    descriptions.push_back({.durationMs = file->durationMs,
                            .folder = file->folder,
                            .startedAt = chunks.back().recordingStartedAt,
                            .timecoded = file->createdAt.has_value()});
  }
  SessionSpan span;
  span.start = session.startedAtUtc();
  // At least 1 ms, so that a session whose stop does not come after its start cannot make
  // matchChain divide by zero.
  span.lengthMs = std::max<std::int64_t>(wholeMsUntil(span.start, session.stoppedAtUtc()), 1);
  span.end = span.start.plusMilliseconds(span.lengthMs);

  std::vector<AudioImportMatch> matches;
  for (const auto& chain : chainRecordingChunks(descriptions)) {
    std::vector<AudioImportChunk> chained;
    std::vector<const ImportMediaFile*> chainedFiles;
    for (const auto index : chain) {
      chained.push_back(chunks[index]);
      chainedFiles.push_back(audio[index]);
    }
    if (chained.empty()) continue;
    if (auto match = matchChain(chained, chainedFiles, span)) matches.push_back(std::move(*match));
  }
  std::stable_sort(matches.begin(), matches.end(), [](const AudioImportMatch& a, const AudioImportMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.overlapMs > b.overlapMs;
  });

  // Holds only the chunks that were kept, so one that matchChain left out of its chain comes back
  // below as a leftover.
  std::set<std::string> matched;
  for (const auto& match : matches) {
    for (const auto& chunk : match.files) matched.insert(chunk.path);
  }
  struct Leftover {
    AudioImportChunk chunk;
    std::optional<std::int64_t> distance;
  };
  std::vector<Leftover> leftovers;
  for (const auto& chunk : chunks) {
    if (!matched.contains(chunk.path)) leftovers.push_back({chunk, distanceMs(chunk, span)});
  }
  std::stable_sort(leftovers.begin(), leftovers.end(), [](const Leftover& a, const Leftover& b) {
    // Files without a start have no distance and go behind those that have one.
    if (a.distance.has_value() != b.distance.has_value()) return a.distance.has_value();
    if (a.distance && *a.distance != *b.distance) return *a.distance < *b.distance;
    return a.chunk.name < b.chunk.name;
  });
  for (auto& leftover : leftovers) matches.push_back(matchOf({std::move(leftover.chunk)}, 0, 0));
  return matches;
}

}  // namespace quorvane::session_video
