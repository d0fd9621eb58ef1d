/*
 * Joins the chunk files of an export into one movie by copying packets: the chunks' video is laid
 * end to end on a single composition track, audio is laid beside it from the export's own sources,
 * and a passthrough session writes the result. The video pass comes first and leaves behind the
 * total length that the A/V summary compares with the clip's span. The session starts only once
 * the composition is complete, so an unusable chunk or audio source stops the join earlier.
 * Session errors are translated before the retry decision, which depends on their kind.
 */
#include "exportkit/render/track_video_chunk_concatenation.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include "exportkit/media/media_composition.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_export_progress.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;

// The chunk's first video track, or the chunk deleted and the error thrown.
std::pair<MediaAssetPtr, const AssetTrack*> openChunk(const fs::path& chunk) {
  // Removal errors are swallowed so that the caller receives the load error and not one about the
  // clean-up.
  std::error_code ignored;
  MediaAssetPtr asset;
  try {
    asset = MediaAsset::load(chunk);
  } catch (...) {
    fs::remove(chunk, ignored);
    throw;
  }
  const auto videos = asset->tracksOf(MediaType::video);
  if (videos.empty()) {
    fs::remove(chunk, ignored);
    throw TrackVideoExportFailure::chunkWithoutVideoTrack();
  }
  // The track is a bare pointer obtained from the asset, so the shared asset is handed back with
  // it and the caller holds both while reading the track.
  return {asset, videos.front()};
}

// All chunks share one track and are not re-encoded, so matching codec and frame size is not
// enough: the decoder setup in the extradata must be identical byte for byte too.
bool sameFormat(const AssetTrack& a, const AssetTrack& b) {
  return a.codecName == b.codecName && a.codecTag == b.codecTag && a.width == b.width && a.height == b.height &&
         a.extradata == b.extradata;
}

// A failed export as the failure the job manager tells apart.
TrackVideoExportFailure exportFailureOf(const std::exception_ptr& error) {
  // Rethrowing is how the stored exception's type is inspected. A failure already in export terms
  // passes unchanged; everything else falls through the empty handler and is classified by its
  // platform error.
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    return failure;
  } catch (...) {
  }
  PlatformError platform = platformErrorOf(error);
  // Domain and code are tested together because a code has meaning only within its domain.
  // Interruption and a full disk must stay distinct from the general failure, since concatenate
  // skips its retry for those two.
  if (platform.domain == PlatformError::kMediaDomain && platform.code == kMediaOperationInterrupted) {
    return TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kInterrupted, std::move(platform));
  }
  if (DeviceStorageError::isOutOfSpace(platform)) {
    return TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kStorageFull, std::move(platform));
  }
  return TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kFailed, std::move(platform));
}

}  // namespace

std::vector<TrackVideoPrimarySource> concatenationAudioPlan(const ChunkConcatenation& join) {
  if (join.mixedAudioPath) {
    // The mixed file's own time begins at 0. For a clip from 5000 to 65000 ms, its 0 to 60000 is
    // paired with 5000 to 65000 on the timeline, and concatenate later subtracts the clip start.
    return {{*join.mixedAudioPath, join.clipStartMs, join.clipEndMs, 0, join.clipEndMs - join.clipStartMs, std::nullopt}};
  }
  if (!join.primaryVideoSources.empty()) return join.primaryVideoSources;
  return {{join.audioSource.string(), join.clipStartMs, join.clipEndMs, join.clipStartMs, join.clipEndMs, std::nullopt}};
}

fs::path concatenationTemporaryPath(const fs::path& output) {
  fs::path temporary = output;
  temporary += ".concat.tmp.mp4";
  return temporary;
}

void concatenate(const ChunkConcatenation& join) {
  const std::size_t chunkCount = join.videoChunks.size();
  // Spans are matched to chunks by index. Without this check a short list would let the remaining
  // chunks fall back to their measured length unnoticed.
  if (!join.chunkNominalSpansMs.empty() && join.chunkNominalSpansMs.size() != chunkCount) {
    throw TrackVideoExportFailure::chunkSpanCountMismatch(join.chunkNominalSpansMs.size(), chunkCount);
  }
  auto composition = std::make_shared<MediaComposition>();
  CompositionTrack* video = composition->addTrack(MediaType::video);
  if (video == nullptr) throw TrackVideoExportFailure::concatenationVideoTrackFailed();

  MediaTime cursor = MediaTime::zero();
  double cumulativeDelta = 0, largestUndershoot = 0;
  // Held as a copy, so later comparisons do not depend on the first chunk's asset, which is local
  // to its loop pass.
  std::optional<AssetTrack> format;
  for (std::size_t i = 0; i < chunkCount; ++i) {
    const fs::path& chunk = join.videoChunks[i];
    const auto [asset, track] = openChunk(chunk);
    if (format && !sameFormat(*format, *track)) {
      throw TrackVideoExportFailure::chunkCodecMismatch(chunk.filename().string());
    }
    if (!format) format = *track;
    const MediaTime measured = asset->duration();
    const MediaTime nominal =
        i < join.chunkNominalSpansMs.size() ? MediaTime::milliseconds(join.chunkNominalSpansMs[i]) : measured;
    // A chunk whose source's picture ends before its span (a chapter whose file runs past its video track) holds
    // fewer frames than the span, and its file may end after its own track: what the track holds is laid.
    const MediaTime first = maxTime(MediaTime::zero(), track->timeRange.start);
    // With a nominal 60000 ms, a file of 59960 ms and a track covering 0 to 59920 ms, 59920 ms are
    // laid.
    const MediaTime inserted = minTime(measured < nominal ? measured : nominal, track->timeRange.end() - first);
    if (inserted <= MediaTime::zero()) {
      std::error_code ignored;
      fs::remove(chunk, ignored);
      throw TrackVideoExportFailure::chunkWithoutVideoTrack();
    }
    composition->insertTimeRange(*video, {first, inserted}, asset, track->trackId, cursor);
    // Advancing by what was laid, not by the nominal span, puts the next chunk directly against
    // this one.
    cursor = cursor + inserted;
    const double nominalMs = nominal.seconds() * 1000, measuredMs = measured.seconds() * 1000;
    const double delta = measuredMs - nominalMs;
    // The running sum is signed, so deltas of +20 and -20 ms cancel to 0; the largest undershoot
    // is kept apart and still reports 20.
    cumulativeDelta += delta;
    if (delta < 0) largestUndershoot = std::max(largestUndershoot, -delta);
    TrackVideoExportDiagnostics::log(
        formattedDiagnostic("[VideoExport] concat chunk %d/%d nominal=%.1fms measured=%.1fms delta=%.2fms cumulative=%.2fms",
                  static_cast<int>(i + 1), static_cast<int>(chunkCount), nominalMs, measuredMs, delta, cumulativeDelta),
        "trace");
  }

  const std::vector<TrackVideoPrimarySource> plan = concatenationAudioPlan(join);
  float sourceFps = 0;
  std::vector<std::int32_t> audioTracks;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const TrackVideoPrimarySource& entry = plan[k];
    const MediaAssetPtr asset = MediaAsset::load(entry.path);
    if (k == 0) {
      const auto videos = asset->tracksOf(MediaType::video);
      if (!videos.empty()) sourceFps = videos.front()->nominalFrameRate;
    }
    const auto audios = asset->tracksOf(MediaType::audio);
    for (std::size_t j = 0; j < audios.size(); ++j) {
      // Audio track j of every piece goes to the same composition track j, created when a piece
      // first needs it. Ids are stored and looked up at insertion, so no track pointer is kept
      // across later additions.
      while (audioTracks.size() < j + 1) {
        CompositionTrack* added = composition->addTrack(MediaType::audio);
        if (added == nullptr) throw TrackVideoExportFailure::concatenationAudioTrackFailed();
        audioTracks.push_back(added->trackId);
      }
      // The source's sound may start after or end before its picture, or its file: what it has of the range
      // is laid, each piece (a chapter) bounded by its own track.
      const MediaTime wanted = MediaTime::milliseconds(entry.sourceStartMs);
      const MediaTime start = maxTime(wanted, audios[j]->timeRange.start);
      const MediaTime end = minTime(MediaTime::milliseconds(entry.sourceEndMs), audios[j]->timeRange.end());
      if (end <= start) continue;
      // The placement moves by as much as the sound starts late. For a piece at timeline 65000 in
      // a clip starting at 5000, wanted from 10000 but with sound from 10040, it lands at 60040,
      // still in step with the picture.
      composition->insertTimeRange(*composition->track(audioTracks[j]), {start, end - start}, asset, audios[j]->trackId,
                                   MediaTime::milliseconds(entry.timelineStartMs - join.clipStartMs) + (start - wanted));
    }
  }
  const double videoTotal = cursor.seconds() * 1000;
  const double audioSpan = static_cast<double>(join.clipEndMs - join.clipStartMs);
  TrackVideoExportDiagnostics::log(
      formattedDiagnostic("[VideoExport] concat A/V summary: chunks=%d sourceFps=%.3f videoTotal=%.1fms audioSpan=%.1fms "
                "residual=%.2fms maxUndershoot=%.2fms (residual\u2248" "0 => synced; maxUndershoot>0 => a chunk fell "
                "short of nominal, boundary held last frame)",
                static_cast<int>(chunkCount), static_cast<double>(sourceFps), videoTotal, audioSpan,
                audioSpan - videoTotal, largestUndershoot),
      "trace");

  const fs::path temporary = concatenationTemporaryPath(join.output);
  // Each attempt gets a new session and first clears the temporary file, so the retry does not
  // meet remains of the first try.
  const auto exportConcatenation = [&](bool fast) {
    auto session = MediaExportSession::createPassthrough(composition);
    if (!session) throw TrackVideoExportFailure::concatenationSessionFailed();
    session->setShouldOptimizeForNetworkUse(fast);
    session->setFaults(join.faults);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    try {
      session->exportTo(temporary);
    } catch (...) {
      throw exportFailureOf(std::current_exception());
    }
  };
  try {
    exportConcatenation(true);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // A retry would override a cancel or run into the same full disk, so both leave at once.
    if (isOperationInterrupted(error) || isTrackVideoExportStorageFull(error)) throw;
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Concatenation failed (" + errorIdentity(error) +
                                         "); retrying once without fast start.",
                                     "warning");
    try {
      exportConcatenation(false);
    } catch (...) {
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Concatenation retry without fast start failed: " +
                                           errorIdentity(std::current_exception()),
                                       "warning");
      throw;
    }
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Concatenation retry without fast start succeeded.", "debug");
  }
  std::error_code ignored;
  // The old output is removed only after the export has succeeded. A missing output is no error
  // here, whereas a failing rename throws.
  fs::remove(join.output, ignored);
  fs::rename(temporary, join.output);
}

}  // namespace quorvane::exportkit
