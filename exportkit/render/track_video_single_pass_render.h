#pragma once

#include <QSizeF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "exportkit/jobs/track_video_export_stop_signals.h"
#include "exportkit/media/composition_track_readers.h"
#include "exportkit/media/media_composition.h"
#include "exportkit/models/track_video_export_request.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_export_progress.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "exportkit/render/track_video_frame_geometry.h"
#include "exportkit/render/track_video_overlay_compositor.h"

// One export request rendered into one MPEG-4 file in a single pass: the background clip, the camera tiles'
// footage, the dissolves at joins and the overlay, composed frame by frame and encoded by one session.
namespace quorvane::exportkit {

// One stretch of a camera chapter file in a render's composition: file times [readStartMs, readEndMs)
// placed at `compositionStartMs`.
struct CameraReadWindow {
  std::int64_t readStartMs = 0;
  std::int64_t readEndMs = 0;
  std::int64_t compositionStartMs = 0;
  bool operator==(const CameraReadWindow&) const = default;
};

// The windows of a camera's chapters inside the pass [chunkDeltaMs, chunkDeltaMs + clipDurationMs) of clip
// time, in chapter order; an earlier chapter keeps its footage where two overlap. `durationsMs` holds each
// chapter's usable length (0 when it is not loaded).
std::vector<std::pair<std::size_t, CameraReadWindow>> cameraChapterWindows(
    const std::vector<TrackVideoExportSourceChapter>& chapters, const std::vector<std::int64_t>& durationsMs,
    std::int64_t clipDurationMs, std::int64_t chunkDeltaMs);

// Adds one composition track per camera the layout's camera tiles show and answers the tiles in z order;
// a camera whose files are missing, unreadable or outside the pass loses its tile (with a line), never the
// export.
std::vector<TrackVideoCameraCompositionSource> resolveCameraTracks(MediaComposition& composition,
                                                                   const TrackVideoExportRequest& request,
                                                                   QSizeF renderSize, std::int64_t passDurationMs,
                                                                   const TrackVideoOverlayPainter& painter);

// How a single pass runs and is watched.
struct SinglePassOptions {
  ExportProgressCallback progress;
  std::function<bool()> isCancelled;
  CancellationFlagPtr cancellationFlag;
  bool includeAudio = true;
  std::optional<std::string> presetOverride;
  // The spacing of the frames; by default that of the background track's own rate. The chunks of one job all
  // take the job's (`ChunkFormat`), whatever their sources' rates.
  std::optional<MediaTime> frameDuration;
  bool logDiagnostics = true;
  bool optimizeForNetworkUse = true;
  bool frameTimingFromBackground = true;
  // Makes the GPU frame renderer of the compositor; a null result composes on the CPU.
  std::function<std::unique_ptr<GpuFrameRenderer>()> gpuRenderer = [] { return makeGlesFrameRenderer(); };
  // Whether that renderer is used: by default not on a software rasteriser (`chooseFrameRenderer`).
  CompositorPreference compositor = compositorPreferenceFromEnvironment();
  // Shared by the passes of one chunked job: a chunk reads the footage on from where the one before stopped.
  std::shared_ptr<VideoDecoderHandOver> decoderHandOver;
};

// Renders the request (`arguments` is its map, for the operation id of progress payloads) and answers its
// result map. Blocks: run it on a worker. Throws TrackVideoExportFailure or another error.
channels::ChannelMap renderSinglePass(const TrackVideoExportRequest& request, const channels::ChannelMap& arguments,
                                      const SinglePassOptions& options);

// The renderer of the host's "renderVideo": every request in one pass on a worker thread.
class SinglePassTrackVideoExportRenderer final : public TrackVideoExportRenderer {
 public:
  QCoro::Task<channels::ChannelMap> render(channels::ChannelMap arguments, Progress progress) override;
};

}  // namespace quorvane::exportkit
