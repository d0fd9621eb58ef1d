/*
 * Works out what a chunked export has to render: the request is parsed, its range is limited to
 * what the source holds and cut into chunks, and finished chunk files on disk set the starting
 * progress. planChunkedExport drives these steps and settles the end time before validating a
 * primary plan, because the validation compares against it. Chunks on disk are recognised by name
 * alone, so the naming, counting and detecting functions must change together.
 * resolveTransitionTracks stands apart: it lays the outgoing footage of dissolves into a
 * composition for one chunk's window.
 */
#include "exportkit/render/track_video_chunk_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {

// Each range ends where the next begins, and the last takes the remainder: 5000 to 130000 ms in
// 60000 ms chunks gives 5000–65000, 65000–125000 and 125000–130000. An empty or reversed clip
// gives no ranges.
std::vector<std::pair<std::int64_t, std::int64_t>> chunkRanges(std::int64_t clipStartMs, std::int64_t clipEndMs,
                                                                std::int64_t chunkDurationMs) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  if (clipStartMs >= clipEndMs || chunkDurationMs <= 0) return out;
  for (std::int64_t start = clipStartMs; start < clipEndMs;) {
    // Comparing the remaining length, rather than start plus chunk length, keeps a very large
    // chunk length from overflowing the sum.
    const std::int64_t end = clipEndMs - start > chunkDurationMs ? start + chunkDurationMs : clipEndMs;
    out.emplace_back(start, end);
    start = end;
  }
  return out;
}

// Chunks never cross from one piece into the next, so each reads a single file. Pieces of 70000
// and 30000 ms with 60000 ms chunks give lengths of 60000, 10000 and 30000.
std::vector<PrimaryChunkRange> primaryChunkRanges(const std::vector<TrackVideoPrimarySource>& sources,
                                                  std::int64_t chunkDurationMs) {
  std::vector<PrimaryChunkRange> out;
  if (chunkDurationMs <= 0) return out;
  for (const TrackVideoPrimarySource& piece : sources) {
    std::int64_t timeline = piece.timelineStartMs;
    std::int64_t source = piece.sourceStartMs;
    while (timeline < piece.timelineEndMs) {
      // This one length advances both timeline and source, which is right only because
      // validatePrimaryVideoSources demands equal spans on both sides.
      const std::int64_t length = std::min(piece.timelineEndMs - timeline, chunkDurationMs);
      out.push_back({piece.path, timeline, timeline + length, source, source + length, piece.picture});
      timeline += length;
      source += length;
    }
  }
  return out;
}

void validatePrimaryVideoSources(const std::vector<TrackVideoPrimarySource>& sources, std::int64_t clipStartMs,
                                 std::int64_t clipEndMs) {
  // The emptiness test must come first, as front and back are invalid on an empty list. When
  // called from planChunkedExport the end is taken from the last piece itself, so only the start
  // can differ there.
  if (sources.empty() || sources.front().timelineStartMs != clipStartMs || sources.back().timelineEndMs != clipEndMs) {
    throw TrackVideoExportFailure::primaryPlanMismatch();
  }
  std::int64_t cursor = clipStartMs;
  for (const TrackVideoPrimarySource& piece : sources) {
    // Each piece must begin exactly where the previous one ended, so a gap and an overlap both
    // fail, as does a piece shorter than 1 ms.
    const bool fits = piece.timelineStartMs == cursor && piece.timelineEndMs - piece.timelineStartMs >= 1 &&
                      piece.sourceStartMs >= 0 &&
                      piece.sourceEndMs - piece.sourceStartMs == piece.timelineEndMs - piece.timelineStartMs;
    if (!fits) throw TrackVideoExportFailure::primaryPlanBroken();
    cursor = piece.timelineEndMs;
  }
}

void throwIfSourceVideoMissing(const TrackVideoExportRequest& request) {
  std::error_code error;
  // With an error code, exists answers false when the path cannot be examined, so such a file is
  // also reported as missing.
  if (!std::filesystem::exists(request.sourceVideoPath, error)) {
    throw TrackVideoExportFailure::sourceMissing(request.sourceVideoPath);
  }
  for (const TrackVideoPrimarySource& piece : request.primaryVideoSources) {
    if (!std::filesystem::exists(piece.path, error)) throw TrackVideoExportFailure::sourceMissing(piece.path);
  }
}

std::int64_t videoTrackEndMs(const AssetTrack& track, std::int64_t sourceDurationMs) {
  const double endSeconds = track.timeRange.end().seconds();
  // The test must precede the cast, since converting a non-finite value to an integer is
  // undefined. Without a usable track end the file's duration stands in.
  if (!std::isfinite(endSeconds) || endSeconds <= 0) return sourceDurationMs;
  // Truncation rounds down, so the export never asks for time past the track: 59.9996 s becomes
  // 59999 ms.
  return std::min(sourceDurationMs, static_cast<std::int64_t>(endSeconds * 1000.0));
}

std::filesystem::path chunksDirectory(const std::filesystem::path& outputPath) {
  return outputPath.parent_path() / "chunks";
}

std::string finalizedChunkFileName(int index) {
  // The padding is a minimum width: index 7 gives chunk-007.mp4 and index 1000 gives
  // chunk-1000.mp4.
  char name[32];
  std::snprintf(name, sizeof name, "chunk-%03d.mp4", index);
  return name;
}

std::string partialChunkFileName(int index) {
  char name[40];
  // The extra ".partial" keeps an unfinished chunk from being taken for a finished one, both by
  // the digit test in hasFinalizedChunk and by the exact names finalizedChunkCount looks for.
  std::snprintf(name, sizeof name, "chunk-%03d.partial.mp4", index);
  return name;
}

bool hasFinalizedChunk(const std::filesystem::path& outputPath) {
  std::error_code error;
  std::filesystem::directory_iterator entries(chunksDirectory(outputPath), error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Prefix and suffix take 6 and 4 characters, so a longer name has something between them and
    // the subtraction below cannot wrap. For chunk-007.mp4, 13 characters leave the 3 digits.
    if (name.size() <= 10 || !name.starts_with("chunk-") || !name.ends_with(".mp4")) continue;
    const std::string digits = name.substr(6, name.size() - 10);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// Counts upwards from index 0 and stops at the first gap: with chunks 0, 1 and 3 present the
// answer is 2. hasFinalizedChunk accepts any index, so it can be true while this is 0.
int finalizedChunkCount(const std::filesystem::path& outputPath) {
  const std::filesystem::path folder = chunksDirectory(outputPath);
  std::error_code error;
  int count = 0;
  while (std::filesystem::exists(folder / finalizedChunkFileName(count), error)) ++count;
  return count;
}

TrackVideoExportPlan planChunkedExport(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                       double nowSeconds) {
  TrackVideoExportPlan plan;
  plan.request = TrackVideoExportRequest::parse(arguments);
  const TrackVideoExportRequest& request = plan.request;
  throwIfSourceVideoMissing(request);
  plan.sourceAsset = MediaAsset::load(request.sourceVideoPath);
  plan.sourceDurationMs = std::max<std::int64_t>(0, plan.sourceAsset->duration().truncatedMs());
  const std::int64_t start = plan.exportStartMs = request.clipStartMs;
  // A source duration of 0 skips this test. Without a primary plan the end then also becomes 0,
  // and a start of 0 or later is refused as an empty range below.
  if (plan.sourceDurationMs > 0 && start >= plan.sourceDurationMs) throw TrackVideoExportFailure::sourceRangeUnavailable();
  if (!request.primaryVideoSources.empty()) {
    // A primary plan sets the end by itself; the requested clip end is not consulted.
    plan.exportEndMs = request.primaryVideoSources.back().timelineEndMs;
  } else if (const auto videos = plan.sourceAsset->tracksOf(MediaType::video); !videos.empty()) {
    const std::int64_t trackEnd = videoTrackEndMs(*videos.front(), plan.sourceDurationMs);
    if (trackEnd > 0 && start >= trackEnd) throw TrackVideoExportFailure::sourceRangeUnavailable();
    // The picture may stop before the file does. With a 120000 ms file, a track ending at 118500
    // and a requested end of 119000, the export ends at 118500.
    plan.exportEndMs = std::min(trackEnd, plan.sourceDurationMs);
    if (request.clipEndMs) plan.exportEndMs = std::min(plan.exportEndMs, *request.clipEndMs);
  } else {
    plan.exportEndMs = request.clipEndMs && *request.clipEndMs < plan.sourceDurationMs ? *request.clipEndMs
                                                                                       : plan.sourceDurationMs;
  }
  if (start >= plan.exportEndMs) throw TrackVideoExportFailure::emptyRange();
  if (!request.primaryVideoSources.empty()) {
    validatePrimaryVideoSources(request.primaryVideoSources, start, plan.exportEndMs);
    plan.ranges = primaryChunkRanges(request.primaryVideoSources, chunkDurationMs);
  } else {
    for (const auto& [from, to] : chunkRanges(start, plan.exportEndMs, chunkDurationMs)) {
      plan.ranges.push_back({request.sourceVideoPath, from, to, from, to, std::nullopt});
    }
  }
  plan.runStartedAt = nowSeconds;
  const int count = static_cast<int>(plan.ranges.size());
  if (count >= 2) {
    // With 4 of 10 chunks finished the fraction is 0.38, and with all finished it is 0.95, still
    // short of complete. The minimum keeps leftover files from a longer plan from raising it
    // further.
    plan.resumeFraction =
        static_cast<double>(std::min(count, finalizedChunkCount(request.outputPath))) / count * 0.95;
  }
  return plan;
}

// Dissolves are resolved one by one, and one whose footage cannot be loaded or laid is skipped
// without an error, so the result may be shorter than the request's list.
std::vector<TrackVideoTransitionCompositionSource> resolveTransitionTracks(MediaComposition& composition,
                                                                           const TrackVideoExportRequest& request,
                                                                           std::int64_t chunkDurationMs) {
  std::vector<TrackVideoTransitionCompositionSource> out;
  if (request.joinTransitions.empty() || chunkDurationMs <= 0) return out;
  const std::int64_t windowStart = request.overlayStartMs;
  const std::int64_t windowEnd = windowStart + chunkDurationMs;
  for (const TrackVideoJoinTransition& dissolve : request.joinTransitions) {
    const std::int64_t overlapStart = std::max(dissolve.outputStartMs, windowStart);
    const std::int64_t overlapEnd = std::min(windowEnd, dissolve.outputEndMs());
    if (overlapStart >= overlapEnd) continue;
    MediaAssetPtr asset;
    try {
      asset = MediaAsset::load(dissolve.fromPath);
    } catch (...) {
      continue;
    }
    const auto videoTracks = asset->tracksOf(MediaType::video);
    if (videoTracks.empty()) continue;
    const AssetTrack& footage = *videoTracks.front();
    // When a dissolve began before this window, reading starts equally far into the footage. One
    // from 59000 to 61000 ms in a window starting at 60000 is read from 1000 ms past its source
    // start.
    const std::int64_t readStart = dissolve.fromSourceStartMs + (overlapStart - dissolve.outputStartMs);
    if (readStart < 0) continue;
    const std::int64_t footageMs = std::max<std::int64_t>(0, asset->duration().truncatedMs());
    const std::int64_t readEnd = std::min(readStart + (overlapEnd - overlapStart), footageMs);
    if (readEnd <= readStart) continue;
    CompositionTrack* track = composition.addTrack(MediaType::video);
    if (track == nullptr) continue;
    const std::int32_t trackId = track->trackId;
    track->preferredTransform = footage.preferredTransform;
    // The track's own range may start after 0 or end before the file; read only what it holds.
    const MediaTimeRange wanted = MediaTimeRange::fromMilliseconds(readStart, readEnd);
    const MediaTime start = maxTime(wanted.start, footage.timeRange.start);
    const MediaTime end = minTime(wanted.end(), footage.timeRange.end());
    try {
      // Throwing into the handler below lets an empty range share its clean-up; otherwise the
      // track added above would stay in the composition with nothing on it.
      if (end <= start) throw MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), "empty", nullptr});
      composition.insertTimeRange(*track, {start, end - start}, asset, footage.trackId,
                                  MediaTime::milliseconds(overlapStart - windowStart) + (start - wanted.start));
    } catch (...) {
      composition.removeTrack(trackId);
      continue;
    }
    // The offset and duration describe the whole dissolve, not just the part laid here, so the
    // offset is negative when it began earlier: -1000 for a start at 59000 in a window from 60000.
    TrackVideoTransitionCompositionSource source{trackId, dissolve.outputStartMs - windowStart, dissolve.durationMs,
                                                 footage.preferredTransform, dissolve.fromPicture, std::nullopt};
    if (dissolve.fromPicture) {
      const MediaSize shown = appliedTo(footage.preferredTransform, footage.naturalSize());
      // A rotating transform can yield negative sides, so the sign is dropped before rounding, and
      // no side goes below 2.
      const auto side = [](double value) { return std::max(2.0, std::round(std::fabs(value))); };
      MediaSize size{side(shown.width), side(shown.height)};
      // An odd number of quarter turns lays the picture on its side, so 1920 by 1080 becomes 1080
      // by 1920; an even number leaves the sides as they are.
      if (dissolve.fromPicture->quarterTurns % 2 != 0) std::swap(size.width, size.height);
      source.footageSize = size;
    }
    out.push_back(source);
  }
  return out;
}

}  // namespace quorvane::exportkit
