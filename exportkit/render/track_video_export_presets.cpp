/*
 * Chooses the encoder preset and frame spacing shared by all chunks of a job, and records the
 * preset in a checkpoint file beside them so that a resumed job takes the same one. Resolving
 * reads the checkpoint and tests it against a one-track composition of the clip, then either
 * reuses it or clears the folder and chooses afresh. A choice walks a candidate list in order and
 * takes the first compatible name. Chunks and checkpoint are discarded together, because chunks
 * encoded differently cannot be joined by stream copy.
 */
#include "exportkit/render/track_video_export_presets.h"

#include <QSaveFile>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "core/platform/paths/private_storage.h"
#include "core/platform/text/ascii_trim.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_chunk_plan.h"

namespace quorvane::exportkit {
namespace {

constexpr const char* kCheckpointName = "preset";

// The checkpoint's text, trimmed; empty when there is none or it cannot be read.
std::string readCheckpoint(const std::filesystem::path& folder) {
  std::ifstream in(folder / kCheckpointName, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return std::string(trimAsciiWhitespace(text.str()));
}

// Matches finished and partial names alike, such as chunk-004.mp4 and chunk-004.partial.mp4. The
// whole name has to fit, so chunk-004.mp4.bak is left alone.
bool isChunkFileName(const std::string& name) {
  static const std::regex pattern("chunk-[0-9]+(\\.partial)?\\.mp4");
  return std::regex_match(name, pattern);
}

// discardChunks removes the folder too once it is empty, so it has to be made again before new
// chunks are written.
void discardAndRecreate(const std::filesystem::path& folder) {
  discardChunks(folder);
  createPrivateFolders(folder);  // a failure is thrown
}

std::string freshPreset(const MediaAssetPtr& source, std::int64_t startMs, std::int64_t endMs, bool preferHevc,
                        const std::filesystem::path& folder) {
  const std::string chosen = compatiblePreset(*chunkPresetComposition(source, startMs, endMs), preferHevc);
  // A preset that could not be recorded must be one the next run reaches without a checkpoint.
  // When resolveChunkedPreset finds chunk 0 but no checkpoint it chooses with HEVC off, so the
  // fallback below does the same and both runs agree.
  if (persistChunkPreset(chosen, folder)) return chosen;
  TrackVideoExportDiagnostics::log("[Quorvane VideoExport] codec: could not persist " + chosen + " for resume; " +
                                       "falling back to H.264 so a resume cannot disagree",
                                   "warning");
  return compatiblePreset(*chunkPresetComposition(source, startMs, endMs), false);
}

}  // namespace

bool isHevcPreset(const std::string& preset) {
  return std::find(kHevcExportPresetCandidates.begin(), kHevcExportPresetCandidates.end(), preset) !=
         kHevcExportPresetCandidates.end();
}

// A checkpoint's text counts only when it equals one of the candidate names, so a cut-off or
// foreign name is rejected before any compatibility test.
bool isKnownPreset(const std::string& preset) {
  return isHevcPreset(preset) ||
         std::find(kExportPresetCandidates.begin(), kExportPresetCandidates.end(), preset) != kExportPresetCandidates.end();
}

std::string compatiblePreset(const MediaComposition& composition, bool preferHevc) {
  if (preferHevc) {
    for (const char* preset : kHevcExportPresetCandidates) {
      if (!isExportPresetCompatible(preset, composition)) continue;
      TrackVideoExportDiagnostics::log(
          std::string("[Quorvane VideoExport] codec: requested=hevc resolved=hevc ") + "preset=" + exportPresetLabel(preset), "debug");
      return preset;
    }
    TrackVideoExportDiagnostics::log(
        "[Quorvane VideoExport] codec: requested=hevc resolved=avc reason=no-compatible-hevc-preset", "warning");
  }
  // Reached when HEVC was not asked for, and also when no HEVC candidate fits: the request then
  // degrades to H.264 instead of failing.
  for (const char* preset : kExportPresetCandidates) {
    if (isExportPresetCompatible(preset, composition)) return preset;
  }
  // No candidate was compatible, yet the caller still gets a name, so a returned preset does not
  // prove compatibility.
  return export_presets::kHighestQuality;
}

std::shared_ptr<MediaComposition> chunkPresetComposition(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs,
                                                         std::int64_t clipEndMs) {
  const auto videoTracks = sourceAsset->tracksOf(MediaType::video);
  if (videoTracks.empty()) throw TrackVideoExportFailure::noVideoTrack();
  auto composition = std::make_shared<MediaComposition>();
  CompositionTrack* track = composition->addTrack(MediaType::video);
  if (track == nullptr) throw TrackVideoExportFailure::videoCompositionFailed();
  // Copied separately from the samples, so that compatibility is judged with the source track's
  // own transform.
  track->preferredTransform = videoTracks.front()->preferredTransform;
  composition->insertTimeRange(*track, MediaTimeRange::fromMilliseconds(clipStartMs, clipEndMs), sourceAsset,
                               videoTracks.front()->trackId, MediaTime::zero());
  return composition;
}

bool persistChunkPreset(const std::string& preset, const std::filesystem::path& chunksDirectory) {
  try {
    createPrivateFolders(chunksDirectory);
    // Written beside the checkpoint, flushed and renamed over it: a reader sees the old name or the new one.
    // The save keeps the mode of the file it replaces, so the first one is made private here.
    std::error_code made;
    createPrivateFileIfMissing(chunksDirectory / kCheckpointName, made);
    QSaveFile file(QString::fromStdString((chunksDirectory / kCheckpointName).string()));
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("the preset checkpoint cannot be opened");
    const QByteArray bytes = QByteArray::fromStdString(preset);
    // The checkpoint is replaced only by commit(); when this throws, QSaveFile drops its temporary
    // file.
    if (file.write(bytes) != bytes.size() || !file.commit()) throw std::runtime_error("the preset checkpoint cannot be written");
    return true;
  } catch (...) {
    // An older checkpoint may still be in place. Left there, it could give the next run a
    // different preset from the one the caller falls back to after `false`.
    std::error_code ignored;
    std::filesystem::remove(chunksDirectory / kCheckpointName, ignored);
    return false;
  }
}

std::string resolveChunkedPreset(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs, std::int64_t clipEndMs,
                                 bool preferHevc, const std::filesystem::path& chunksDirectory) {
  // A missing, unreadable or blank checkpoint arrives as empty text and takes the last branch;
  // other text that names no known preset takes the middle one.
  const std::string checkpoint = readCheckpoint(chunksDirectory);
  // A usable checkpoint outranks `preferHevc`: the chunks on disk were encoded with it, so a
  // changed wish must not switch codec halfway through a job.
  if (isKnownPreset(checkpoint)) {
    const auto composition = chunkPresetComposition(sourceAsset, clipStartMs, clipEndMs);
    if (isExportPresetCompatible(checkpoint, *composition)) {
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] codec: resumed=" + exportPresetLabel(checkpoint) + " (from chunk checkpoint)",
                                       "debug");
      return checkpoint;
    }
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] codec: checkpoint preset " + exportPresetLabel(checkpoint) + " is no longer " +
                                         "compatible; discarding chunks and restarting",
                                     "warning");
    // The old chunks go before the new preset is chosen, so none of them can be taken for finished
    // chunks of the new format.
    discardAndRecreate(chunksDirectory);
  } else if (!checkpoint.empty()) {
    TrackVideoExportDiagnostics::log(
        "[Quorvane VideoExport] codec: discarding unreadable preset checkpoint; the chunks it describes cannot be "
        "trusted, so the job restarts",
        "warning");
    discardAndRecreate(chunksDirectory);
  } else {
    std::error_code error;
    // Chunk 0 without a checkpoint means the preset was never recorded, so HEVC is ruled out
    // whatever `preferHevc` says. A failed lookup counts as no chunk and leads to a fresh choice.
    if (std::filesystem::exists(chunksDirectory / finalizedChunkFileName(0), error)) {
      const std::string chosen = compatiblePreset(*chunkPresetComposition(sourceAsset, clipStartMs, clipEndMs), false);
      TrackVideoExportDiagnostics::log(
          "[Quorvane VideoExport] codec: resumed=" + exportPresetLabel(chosen) + " (pre-checkpoint chunks on disk)", "debug");
      // The result can be ignored: without a checkpoint, the next run finds chunk 0 again and
      // makes the same choice with HEVC off.
      persistChunkPreset(chosen, chunksDirectory);
      return chosen;
    }
  }
  return freshPreset(sourceAsset, clipStartMs, clipEndMs, preferHevc, chunksDirectory);
}

// Only the preset is stored. The frame spacing is worked out again on each run, so a resumed job
// has to pass the same source to get the same value.
ChunkFormat resolveChunkFormat(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs, std::int64_t clipEndMs,
                               bool preferHevc, const std::filesystem::path& chunksDirectory) {
  ChunkFormat format;
  format.preset = resolveChunkedPreset(sourceAsset, clipStartMs, clipEndMs, preferHevc, chunksDirectory);
  const auto videos = sourceAsset->tracksOf(MediaType::video);
  // Every path through resolveChunkedPreset builds a composition, which throws when there is no
  // video track, so the empty case here is only a guard.
  format.frameDuration = videoFrameDuration(videos.empty() ? 0.0f : videos.front()->nominalFrameRate);
  TrackVideoExportDiagnostics::log("[Quorvane VideoExport] chunk format: preset=" + exportPresetLabel(format.preset) +
                                       " frameDuration=" + std::to_string(format.frameDuration.value) + "/" +
                                       std::to_string(format.frameDuration.timescale) + "s",
                                   "debug");
  return format;
}

void discardChunks(const std::filesystem::path& chunksDirectory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(chunksDirectory, error);
  // A missing folder ends here too, which makes discarding twice harmless.
  if (error) return;
  // Paths are collected first because it is unspecified whether a directory iterator still shows
  // entries deleted during the walk.
  std::vector<std::filesystem::path> doomed;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name == kCheckpointName || isChunkFileName(name)) doomed.push_back(entry.path());
  }
  // A file that cannot be removed does not stop the others, but it keeps the folder in place.
  for (const auto& path : doomed) std::filesystem::remove(path, error);
  std::filesystem::remove(chunksDirectory, error);  // only when empty: anything else in it stays
}

}  // namespace quorvane::exportkit
