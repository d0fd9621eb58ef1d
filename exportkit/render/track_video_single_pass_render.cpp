/*
 * Turns one export request into a media composition and runs it through a single export session.
 * The render range is settled first, because every later position is counted from its start; main
 * footage, sound, camera footage and dissolves are then laid onto tracks of one MediaComposition,
 * and a compositor is chosen for its pictures. Camera chapters take two steps:
 * cameraChapterWindows works out what to read and where it goes, and insertCameraTrack lays it. A
 * camera that fails to load costs only its own tile or chapter, while a main range or track that
 * cannot be used ends the export.
 */
#include "exportkit/render/track_video_single_pass_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_run.h"
#include "exportkit/render/track_video_frame_grid.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LoadedCameraChapter {
  MediaAssetPtr asset;
  // Comes from the asset's own track list, so it is kept beside the asset that holds it.
  const AssetTrack* track = nullptr;
  std::int64_t durationMs = 0;
};

struct InsertedCamera {
  std::int32_t trackId = 0;
  AffineTransform preferredTransform;
  // Counted from the start of the pass, not in the camera file's own time.
  std::int64_t footageEndMs = 0;
};

// The clip-time span [start, end) a chapter may show inside the pass, before its length is known.
std::pair<std::int64_t, std::int64_t> visibleSpan(const TrackVideoExportSourceChapter& chapter, std::int64_t passMs,
                                                  std::int64_t deltaMs) {
  // Chapter file time is clip time plus the offset. With offset 2000 and visibleStartMs 5000 the
  // chapter appears at clip time 3000; with offset -6000 its first picture falls at clip time
  // 6000.
  const std::int64_t offset = chapter.timingOffsetMs;
  const std::int64_t chunkEnd = deltaMs + passMs;
  const std::int64_t visibleStart = chapter.visibleStartMs ? *chapter.visibleStartMs - offset : 0;
  const std::int64_t visibleEnd = chapter.visibleEndMs ? *chapter.visibleEndMs - offset : chunkEnd;
  // The start is held at or after -offset, so start + offset is never a negative file position. A
  // start at or past the end means nothing shows, which callers must test for. For offset 2000,
  // visible from 5000, deltaMs 1000 and passMs 10000 the span is [3000, 11000).
  return {std::max({visibleStart, deltaMs, -offset}), std::min(visibleEnd, chunkEnd)};
}

std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }

// Answers nothing both for a file without a picture track and for one that fails to open, so one
// bad chapter does not stop the source's other chapters from being used.
std::optional<LoadedCameraChapter> loadCameraChapter(const TrackVideoExportSourceChapter& chapter,
                                                     const std::string& sourceId) {
  try {
    LoadedCameraChapter loaded;
    loaded.asset = MediaAsset::load(chapter.path);
    const std::int64_t assetMs = std::max<std::int64_t>(0, loaded.asset->duration().truncatedMs());
    const auto videos = loaded.asset->tracksOf(MediaType::video);
    if (videos.empty()) return std::nullopt;
    loaded.track = videos.front();
    // The end of the picture track rather than of the file, whose sound may run on after the last
    // picture.
    loaded.durationMs = videoTrackEndMs(*loaded.track, assetMs);
    return loaded;
  } catch (const std::exception& error) {
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Camera source '" + sourceId + "' chapter " +
                                         lastComponent(chapter.path) + " failed to load (" + error.what() +
                                         "); it contributes no footage.",
                                     "debug");
    return std::nullopt;
  }
}

std::optional<InsertedCamera> insertCameraTrack(MediaComposition& composition, const TrackVideoExportSource& source,
                                                std::int64_t passMs, std::int64_t deltaMs) {
  std::vector<TrackVideoExportSourceChapter> chapters = source.chapters;
  if (chapters.empty()) {
    // A source without chapters becomes a single chapter with its own path, offset and visible
    // range, so the code below has one case to handle.
    chapters.push_back({source.path, source.timingOffsetMs, source.visibleStartMs, source.visibleEndMs});
  }
  std::vector<std::optional<LoadedCameraChapter>> loaded(chapters.size());
  // A chapter that is skipped or fails to load keeps duration 0. Its read start is never below 0,
  // so cameraChapterWindows then finds its window empty and drops it; that is why loaded[index]
  // can be dereferenced for each window below.
  std::vector<std::int64_t> durations(chapters.size(), 0);
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const auto [start, end] = visibleSpan(chapters[i], passMs, deltaMs);
    std::error_code missing;
    // A chapter outside the pass is not even opened. The error_code overload makes a failed lookup
    // count as a missing file instead of throwing.
    if (start >= end || !fs::exists(chapters[i].path, missing)) continue;
    loaded[i] = loadCameraChapter(chapters[i], source.sourceId);
    if (loaded[i]) durations[i] = loaded[i]->durationMs;
  }
  const auto windows = cameraChapterWindows(chapters, durations, passMs, deltaMs);
  if (windows.empty()) return std::nullopt;
  const LoadedCameraChapter& first = *loaded[windows.front().first];
  CompositionTrack* track = composition.addTrack(MediaType::video);
  if (track == nullptr) return std::nullopt;
  const std::int32_t trackId = track->trackId;
  // The track carries one transform for all its chapters, taken from the first chapter that has a
  // window.
  track->preferredTransform = first.track->preferredTransform;
  std::int64_t footageEnd = 0;
  try {
    for (const auto& [index, window] : windows) {
      const LoadedCameraChapter& chapter = *loaded[index];
      composition.insertTimeRange(*track, MediaTimeRange::fromMilliseconds(window.readStartMs, window.readEndMs),
                                  chapter.asset, chapter.track->trackId,
                                  MediaTime::milliseconds(window.compositionStartMs));
      // Where this window stops in the pass: reading [5000, 9000) laid at 2000 ends at 6000.
      footageEnd = std::max(footageEnd, window.compositionStartMs + window.readEndMs - window.readStartMs);
    }
  } catch (...) {
    // Takes the half-filled track out again before the error reaches resolveCameraTracks, which
    // skips the tile but goes on using the same composition.
    composition.removeTrack(trackId);
    throw;
  }
  // Only a source stitched from several windows is traced, each as
  // name[readStart,readEnd)@position, for example b.mp4[1000,5000)@6000.
  if (windows.size() >= 2) {
    std::string reads;
    for (const auto& [index, window] : windows) {
      if (!reads.empty()) reads += ",";
      reads += lastComponent(chapters[index].path) + "[" + std::to_string(window.readStartMs) + "," +
               std::to_string(window.readEndMs) + ")@" + std::to_string(window.compositionStartMs);
    }
    TrackVideoExportDiagnostics::log(
        "[Quorvane VideoExport] Camera source '" + source.sourceId + "' chapter reads: " + reads, "trace");
  }
  return InsertedCamera{trackId, first.track->preferredTransform, footageEnd};
}

// Fills in what the widget itself decides. The track id, transform and footage end stay at their
// defaults until resolveCameraTracks has a track for the source.
TrackVideoCameraCompositionSource tileOf(const TrackVideoOverlayWidget& widget, const QRectF& rect, int zSlot) {
  const TrackVideoCameraOverlayConfig& config = widget.cameraConfig;
  TrackVideoCameraCompositionSource tile;
  tile.sourceId = config.sourceId;
  tile.rect = rect;
  tile.fit = config.fit;
  tile.mirrorImage = config.mirrorImage;
  tile.rotationQuarterTurns = config.rotationQuarterTurns;
  tile.zoomScale = config.zoomScale;
  tile.panX = config.panX;
  tile.panY = config.panY;
  tile.zSlot = zSlot;
  tile.background = widget.background;
  return tile;
}

// Always throws. Callers rely on that: the lines after a failRender call use the very value that
// was just found missing.
void failRender(const char* code, const std::string& message) { throw TrackVideoExportFailure(code, message); }

// Transformed sides can be negative or fractional: -1079.6 becomes 1080, and 0.4 is raised to 2.
double wholeSide(double value) { return std::max(2.0, std::round(std::fabs(value))); }

}  // namespace

// Walks the chapters in list order and gives each the file range to read and its place in the
// pass. Windows never overlap, and their starts never go backwards; a stretch no chapter covers is
// left as a gap. The size_t is the chapter's index in the input, as dropped chapters leave no
// entry.
std::vector<std::pair<std::size_t, CameraReadWindow>> cameraChapterWindows(
    const std::vector<TrackVideoExportSourceChapter>& chapters, const std::vector<std::int64_t>& durationsMs,
    std::int64_t clipDurationMs, std::int64_t chunkDeltaMs) {
  std::vector<std::pair<std::size_t, CameraReadWindow>> out;
  // Pass time up to which footage has been laid so far.
  std::int64_t cursor = 0;
  for (std::size_t i = 0; i < chapters.size() && i < durationsMs.size(); ++i) {
    const std::int64_t offset = chapters[i].timingOffsetMs;
    const auto [start, end] = visibleSpan(chapters[i], clipDurationMs, chunkDeltaMs);
    if (start >= end) continue;
    // File range first, then the place in the pass. A 9000 ms chapter with offset 2000 and span
    // [3000, 11000), at chunkDeltaMs 1000, reads [5000, 9000) and is laid at 2000, moving the
    // cursor to 6000.
    CameraReadWindow window{offset + start, std::min(offset + end, durationsMs[i]), start - chunkDeltaMs};
    if (window.readStartMs >= window.readEndMs) continue;
    // Where two chapters overlap the earlier one in the list wins, and the later one loses its
    // head. With the cursor at 6000, a window reading [0, 5000) at 5000 becomes [1000, 5000) at
    // 6000. A window that lies wholly before the cursor is dropped.
    if (const std::int64_t overlap = cursor - window.compositionStartMs; overlap > 0) {
      window.readStartMs += overlap;
      window.compositionStartMs = cursor;
      if (window.readStartMs >= window.readEndMs) continue;
    }
    out.emplace_back(i, window);
    cursor = window.compositionStartMs + (window.readEndMs - window.readStartMs);
  }
  return out;
}

// Makes one tile for each camera widget whose source has footage in the pass, adding the source's
// track to the composition on first use. Each problem with a source is logged and skips the tile,
// so the result may be empty.
std::vector<TrackVideoCameraCompositionSource> resolveCameraTracks(MediaComposition& composition,
                                                                   const TrackVideoExportRequest& request,
                                                                   QSizeF renderSize, std::int64_t passDurationMs,
                                                                   const TrackVideoOverlayPainter& painter) {
  std::vector<TrackVideoCameraCompositionSource> out;
  const auto& widgets = painter.orderedWidgets();
  std::map<std::string, const TrackVideoExportSource*> sources;
  // Points into request.videoSources, which outlives this call. When two entries share a sourceId,
  // emplace keeps the first.
  for (const TrackVideoExportSource& source : request.videoSources) sources.emplace(source.sourceId, &source);
  std::map<std::string, TrackVideoCameraCompositionSource> resolved;
  const std::int64_t deltaMs = request.overlayOffsetMs();
  const QRectF canvas(QPointF(0, 0), renderSize);
  for (std::size_t slot = 0; slot < widgets.size(); ++slot) {
    const TrackVideoOverlayWidget& widget = widgets[slot];
    if (widget.type != TrackVideoOverlayWidgetType::camera) continue;
    TrackVideoCameraCompositionSource tile =
        tileOf(widget, TrackVideoOverlayPainter::rect(widget, canvas), static_cast<int>(slot));
    // Refers into tile, so tile has to be copied rather than moved into the lists while the log
    // below still reads id.
    const std::string& id = tile.sourceId;
    // Widgets showing the same source share one composition track; each keeps its own rectangle,
    // zoom and slot from tileOf. A source that failed is not remembered here, so its next widget
    // tries it again.
    if (auto known = resolved.find(id); known != resolved.end()) {
      tile.sourceTrackID = known->second.sourceTrackID;
      tile.preferredTransform = known->second.preferredTransform;
      tile.footageEndMs = known->second.footageEndMs;
      out.push_back(tile);
      continue;
    }
    const auto source = sources.find(id);
    if (source == sources.end()) {
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Camera widget references source '" + id +
                                           "' but no videoSources entry was provided; skipping its tile.",
                                       "debug");
      continue;
    }
    std::error_code missing;
    if (!fs::exists(source->second->path, missing)) {
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Camera source '" + id + "' file is missing (" +
                                           source->second->path + "); skipping its tile.",
                                       "debug");
      continue;
    }
    std::optional<InsertedCamera> inserted;
    try {
      inserted = insertCameraTrack(composition, *source->second, passDurationMs, deltaMs);
    } catch (const std::exception& error) {
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Camera source '" + id + "' failed to load (" +
                                           error.what() + "); skipping its tile.",
                                       "debug");
      continue;
    }
    if (!inserted) {
      TrackVideoExportDiagnostics::log(
          "[Quorvane VideoExport] Camera source '" + id + "' has no usable overlap with the clip range; skipping its tile.",
          "debug");
      continue;
    }
    tile.sourceTrackID = inserted->trackId;
    tile.preferredTransform = inserted->preferredTransform;
    tile.footageEndMs = inserted->footageEndMs;
    resolved.emplace(id, tile);
    out.push_back(tile);
    TrackVideoExportDiagnostics::log(
        "[Quorvane VideoExport] Camera source '" + id + "' track inserted: trackID=" + std::to_string(tile.sourceTrackID) +
            " fit=" + (tile.fit == TrackVideoCameraOverlayFit::contain ? "contain" : "cover") +
            " mirror=" + (tile.mirrorImage ? "true" : "false") + " rotation=" + std::to_string(tile.rotationQuarterTurns) +
            " offsetMs=" + std::to_string(source->second->timingOffsetMs),
        "debug");
  }
  // The compositor draws camera tiles in list order, so the lowest slot has to come first to end
  // up underneath.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.zSlot < b.zSlot; });
  return out;
}

channels::ChannelMap renderSinglePass(const TrackVideoExportRequest& request, const channels::ChannelMap& arguments,
                                      const SinglePassOptions& options) {
  // Comes before the old output is deleted, so that a missing source leaves an earlier export in
  // place.
  throwIfSourceVideoMissing(request);
  const fs::path output = request.outputPath;
  std::error_code ignored;
  fs::remove(output, ignored);
  if (output.has_parent_path()) createPrivateFolders(output.parent_path());

  std::vector<std::pair<std::string, double>> timings;
  Clock::time_point mark = Clock::now();
  // Records the time since the previous checkpoint, so each name labels the work just above its
  // call, not the work below it.
  const auto checkpoint = [&](const char* name) {
    const Clock::time_point now = Clock::now();
    timings.emplace_back(name, std::chrono::duration<double, std::milli>(now - mark).count());
    mark = now;
  };

  const MediaAssetPtr asset = MediaAsset::load(request.sourceVideoPath);
  checkpoint("duration");
  const std::int64_t sourceMs = std::max<std::int64_t>(0, asset->duration().truncatedMs());
  // A length of 0 skips this test and is caught further down as an empty range, which carries the
  // general failure code instead of the range one.
  if (sourceMs >= 1 && request.clipStartMs >= sourceMs) {
    failRender(TrackVideoExportFailure::kSourceRangeUnavailable, "Video export source range is unavailable.");
  }
  const auto videos = asset->tracksOf(MediaType::video);
  checkpoint("videoTracks");
  if (videos.empty()) failRender(TrackVideoExportFailure::kFailed, "Source video does not contain a video track.");
  const AssetTrack& sourceTrack = *videos.front();
  const std::int64_t trackEndMs = videoTrackEndMs(sourceTrack, sourceMs);
  if (trackEndMs >= 1 && request.clipStartMs >= trackEndMs) {
    failRender(TrackVideoExportFailure::kSourceRangeUnavailable, "Video export source range is unavailable.");
  }
  // The range ends at the earliest of track end, file end and requested end. With a track of 9950
  // ms, a file of 10000 and a requested end of 12000 it ends at 9950; starting from 2000, the pass
  // lasts 7950 ms.
  std::int64_t renderEndMs = std::min(trackEndMs, sourceMs);
  if (request.clipEndMs) renderEndMs = std::min(renderEndMs, *request.clipEndMs);
  if (request.clipStartMs >= renderEndMs) failRender(TrackVideoExportFailure::kFailed, "Video export range is empty.");
  if (trackEndMs < sourceMs && options.logDiagnostics) {
    TrackVideoExportDiagnostics::log("[TrackExportPerf] video track ends " + std::to_string(sourceMs - trackEndMs) +
                                         "ms before the asset (track=" + std::to_string(trackEndMs) +
                                         "ms asset=" + std::to_string(sourceMs) + "ms); render range clamped to the track",
                                     "debug");
  }
  checkpoint("trackProps");

  // A rotating transform can turn a side negative, so only magnitudes are kept: 1920x1080 turned a
  // quarter gives 1080x1920.
  const MediaSize shown = appliedTo(sourceTrack.preferredTransform, sourceTrack.naturalSize());
  const QSizeF display(std::round(std::fabs(shown.width)), std::round(std::fabs(shown.height)));
  QSizeF renderSize(std::max(2.0, display.width()), std::max(2.0, display.height()));
  const TrackVideoOverlayLayout* layout = request.layout ? &*request.layout : nullptr;
  // An odd number of quarter turns swaps the frame's sides. Testing against 0 rather than 1 also
  // covers negative turns, since -1 % 2 is -1.
  if (layout && layout->mainCameraRotationQuarterTurns % 2 != 0) renderSize.transpose();
  std::optional<QSizeF> backgroundFootage;
  // The background picture has its own turns, while the frame keeps the size the layout gave it.
  // For 1920x1080 footage with one layout turn and no background turn, the frame is 1080x1920 and
  // the footage stays 1920x1080, to be letterboxed.
  if (request.backgroundPicture) {
    backgroundFootage = QSizeF(wholeSide(display.width()), wholeSide(display.height()));
    if (request.backgroundPicture->quarterTurns % 2 != 0) backgroundFootage->transpose();
  }
  const MediaTime frameDuration =
      options.frameDuration ? *options.frameDuration : videoFrameDuration(sourceTrack.nominalFrameRate);
  const std::int64_t renderDurationMs = renderEndMs - request.clipStartMs;
  const MediaTimeRange sourceRange = MediaTimeRange::fromMilliseconds(request.clipStartMs, renderEndMs);

  auto composition = std::make_shared<MediaComposition>();
  CompositionTrack* background = composition->addTrack(MediaType::video);
  if (background == nullptr) failRender(TrackVideoExportFailure::kFailed, "Could not configure video composition.");
  const std::int32_t backgroundId = background->trackId;
  background->preferredTransform = sourceTrack.preferredTransform;
  // Source time clipStartMs lands on composition time zero; sound, cameras and dissolves are
  // placed against that same zero.
  composition->insertTimeRange(*background, sourceRange, asset, sourceTrack.trackId, MediaTime::zero());
  checkpoint("insertVideo");
  if (options.includeAudio) {
    for (const AssetTrack* audio : asset->tracksOf(MediaType::audio)) {
      CompositionTrack* added = composition->addTrack(MediaType::audio);
      if (added == nullptr) failRender(TrackVideoExportFailure::kFailed, "Could not configure audio composition.");
      // The sound's own range bounds what is laid of it, wherever its picture and its file end.
      const MediaTime start = maxTime(sourceRange.start, audio->timeRange.start);
      const MediaTime end = minTime(sourceRange.end(), audio->timeRange.end());
      if (end <= start) continue;
      // Keeps sound in step with the picture when it starts late: for a clip of 2000 to 8000 ms
      // and sound from 2500 to 7000, 4500 ms are laid at 500.
      composition->insertTimeRange(*added, {start, end - start}, asset, audio->trackId, start - sourceRange.start);
    }
  }
  checkpoint("insertAudio");

  const bool hasFrames = request.frames && !request.frames->empty();
  std::shared_ptr<const TrackVideoOverlayPainter> painter;
  // Cameras need the painter even when there are no overlay frames, because resolveCameraTracks
  // takes the widget order and the rectangles from it.
  if (hasFrames || !request.videoSources.empty()) {
    painter = std::make_shared<const TrackVideoOverlayPainter>(
        TrackVideoOverlayPainterInputs::fromRequest(request, renderSize));
  }
  std::vector<TrackVideoCameraCompositionSource> cameras;
  if (painter && !request.videoSources.empty()) {
    cameras = resolveCameraTracks(*composition, request, renderSize, renderDurationMs, *painter);
  }
  std::vector<TrackVideoTransitionCompositionSource> transitions =
      resolveTransitionTracks(*composition, request, renderDurationMs);
  std::optional<std::string> trackDescription;
  // Runs after the camera and dissolve tracks are in, as it works on the finished set. With the
  // main track alone there is nothing to line up with it, and the description stays unset.
  if (composition->tracksOf(MediaType::video).size() >= 2) {
    const auto grid = TrackVideoFrameGrid::make(asset, sourceTrack);
    capTracksAfterLastBackgroundFrame(*composition, backgroundId, grid.get(), sourceRange);
    trackDescription = describeChunkTracks(*composition, backgroundId, grid.get());
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] chunk tracks overlayStartMs=" +
                                         std::to_string(request.overlayStartMs) +
                                         " duration=" + millisecondsText(composition->duration()) + "ms: " +
                                         *trackDescription,
                                     "trace");
  }
  checkpoint("painter");

  auto progressRecord = std::make_shared<TrackVideoCompositorProgress>();
  const CancellationFlagPtr flag = options.cancellationFlag;
  std::function<bool()> callerCancelled = options.isCancelled;
  // Holds its own copies of the callback and the flag, because the compositor may call it from any
  // thread. Either one may be absent, which counts as not cancelled.
  std::function<bool()> cancelled = [callerCancelled, flag] {
    if (callerCancelled && callerCancelled()) return true;
    return flag && flag->isCancelled();
  };

  auto instruction = std::make_shared<TrackVideoOverlayCompositionInstruction>();
  instruction->timeRange = MediaTimeRange::fromMilliseconds(0, renderDurationMs);
  instruction->sourceTrackID = backgroundId;
  instruction->renderSize = instruction->overlaySize = renderSize;
  instruction->preferredTransform = sourceTrack.preferredTransform;
  // The background picture's mirror and turns replace the layout's rather than adding to them;
  // zoom and pan below still come from the layout.
  if (request.backgroundPicture) {
    instruction->mainCameraMirrorImage = request.backgroundPicture->mirror;
    instruction->mainCameraRotationQuarterTurns = request.backgroundPicture->quarterTurns;
  } else if (layout) {
    instruction->mainCameraMirrorImage = layout->mainCameraMirrorImage;
    instruction->mainCameraRotationQuarterTurns = layout->mainCameraRotationQuarterTurns;
  }
  if (layout) {
    instruction->mainCameraZoomScale = layout->mainCameraZoomScale;
    instruction->mainCameraPanX = layout->mainCameraPanX;
    instruction->mainCameraPanY = layout->mainCameraPanY;
  }
  instruction->backgroundFootageSize = backgroundFootage;
  // The request's overlay start, not its clipStartMs: the overlay has its own clock, and this is
  // its reading at composition time zero.
  instruction->clipStartMs = request.overlayStartMs;
  instruction->cameraSources = std::move(cameras);
  instruction->transitionSources = std::move(transitions);
  instruction->isCancelled = cancelled;
  instruction->logDiagnostics = options.logDiagnostics;
  instruction->progress = progressRecord;

  // True only when there is a painter and something for it to go with: overlay frames, a camera
  // tile or a dissolve. Camera sources that all failed to resolve do not count.
  const bool custom = painter && (hasFrames || !instruction->cameraSources.empty() || !instruction->transitionSources.empty());
  VideoComposition video;
  video.renderWidth = static_cast<int>(renderSize.width());
  video.renderHeight = static_cast<int>(renderSize.height());
  video.frameDuration = frameDuration;
  // Orientation 1 is the unrotated, unmirrored case, and four quarter turns count as none.
  const bool upright = exifOrientation(sourceTrack.preferredTransform) == 1 && !instruction->mainCameraMirrorImage &&
                       instruction->mainCameraRotationQuarterTurns % 4 == 0 && !backgroundFootage;
  // Turned, mirrored or background-sized footage goes through the overlay compositor even without
  // an overlay; the instruction then has no painter.
  if (custom || !upright) {
    if (custom) instruction->painter = painter;
    if (!custom) instruction->cameraSources.clear(), instruction->transitionSources.clear();
    // Asked only after the lists above are settled, so that tracks which will not be drawn are not
    // requested for each frame.
    video.requiredSourceTrackIds = instruction->requiredSourceTrackIDs();
    // Writes the choice into the instruction before the compositor receives it, since the
    // instruction must not change from then on.
    std::unique_ptr<GpuFrameRenderer> gpu =
        chooseFrameRenderer(options.compositor, options.gpuRenderer, &instruction->compositorChoice);
    video.compositor = std::make_shared<TrackVideoOverlayCompositor>(instruction, std::move(gpu));
  } else {
    video.requiredSourceTrackIds = {backgroundId};
    video.compositor = std::make_shared<FillVideoCompositor>(backgroundId);
  }
  checkpoint("videoComposition");

  ExportRunInputs in;
  // A pointer, not a copy: request has to stay alive until runExportSession returns.
  in.request = &request;
  in.arguments = arguments;
  in.composition = composition;
  in.videoComposition = std::move(video);
  in.presetOverride = options.presetOverride;
  in.optimizeForNetworkUse = options.optimizeForNetworkUse;
  in.frameTimingFromBackground = options.frameTimingFromBackground;
  in.logDiagnostics = options.logDiagnostics;
  in.progress = options.progress;
  in.isCancelled = cancelled;
  in.cancellationFlag = flag;
  in.compositorProgress = progressRecord;
  in.sourceRange = sourceRange;
  in.chunkTrackDescription = trackDescription;
  // The timings are moved away here, so no checkpoint may follow.
  in.stageTimingsMs = std::move(timings);
  in.decoderHandOver = options.decoderHandOver;
  return runExportSession(in);
}

QCoro::Task<channels::ChannelMap> SinglePassTrackVideoExportRenderer::render(channels::ChannelMap arguments,
                                                                             Progress progress) {
  // Parsed before arguments is moved into the job below. The shared pointer lets the job own the
  // request that renderSinglePass takes by reference.
  auto request = std::make_shared<const TrackVideoExportRequest>(TrackVideoExportRequest::parse(arguments));
  // One pool for the whole process, made on the first call and shared by every renderer object.
  static WorkerPool exports("video-export", 2);
  auto task = exports.run(
      [request, arguments = std::move(arguments), progress = std::move(progress)]() {
        // Only progress is passed on; everything else, cancellation included, stays at the
        // defaults of SinglePassOptions.
        SinglePassOptions options;
        options.progress = progress;
        return renderSinglePass(*request, arguments, options);
      });
  co_return co_await std::move(task);
}

}  // namespace quorvane::exportkit
