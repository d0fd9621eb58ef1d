/*
 * Composes one output frame per request: compose() brings the overlay rasters up to date,
 * planFrame() lists what to paint from bottom to top, and one of three painters carries the plan
 * out: the 4:2:0 drawer, the GPU renderer or drawOnCpu(). The overlay is a static raster drawn
 * once plus a dynamic raster per overlay frame, and a background thread draws the next dynamic one
 * ahead. Both threads run renderDynamicOverlay(), so its caches sit behind locks, while the
 * profile belongs to the composing thread alone. The plan points into the request's frames and
 * must not outlive them.
 */
#include "exportkit/render/track_video_overlay_compositor.h"

#include <sys/utsname.h>

#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <latch>
#include <numeric>
#include <string_view>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/painter/platform_drawing.h"
#include "exportkit/painter/platform_host.h"
#include "exportkit/render/track_video_yuv420_frame.h"

namespace quorvane::exportkit {
namespace {

using Clock = std::chrono::steady_clock;

// Chroma interpolated for every pixel, as the GPU samples it, so both paths draw the same picture.
constexpr int kConversionFlags = SWS_BILINEAR | SWS_FULL_CHR_H_INT;
// The side of the static raster's tiles.
constexpr int kStaticTile = 64;

// A patch's drawing time before it was ever measured, from its size.
constexpr double kUnmeasuredPatchNanosPerPixel = 2.0;
// The look-ahead of the next frame's chase picture before it was ever measured: about one decoding.
constexpr double kUnmeasuredChaseLookAheadNanos = 500'000;
// About this much drawing goes to each thread of a frame's value pass: waking a thread (about 0.1 ms on a
// virtual machine) for much less costs more than it saves, and each thread's fills and text start from caches
// of their own.
constexpr double kPatchDrawingPerThreadNanos = 500'000;

// Draws every patch of one frame (`cost`: their expected drawing times) and returns when all are drawn.
//
// A pass of about one thread's drawing stays on the calling thread, where the raster engine hands each large
// fill to the idle pool in segments. A larger pass goes to threads of Qt's global pool, one per share of
// drawing (at most one per pool thread), while the calling thread waits: there its fills would be handed to
// the pool the other threads keep busy and wait behind them. On the pool each fill is done in one piece. The
// threads take the patches dearest first, each the next one left as it is free, so a thread woken late or
// slowed by its neighbours simply draws fewer. A thread the pool has none free for at once is stood in for by
// the calling thread, so a pass never waits for a pool that other passes keep busy.
void drawSideBySide(const std::vector<double>& cost, const std::function<void(std::size_t)>& draw) {
  // `order` holds indexes into `cost`, dearest first; the stable sort leaves equal costs in their
  // given order.
  std::vector<std::size_t> order(cost.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  const double total = std::accumulate(cost.begin(), cost.end(), 0.0);
  QThreadPool* pool = QThreadPool::globalInstance();
  // For instance, 1.2 ms of expected drawing gives ceil(2.4) = 3 threads, if the pool and the
  // number of patches allow as many. An empty `cost` gives 0, which the clamp raises to 1, and the
  // loop below then draws nothing.
  const int threads = std::clamp(static_cast<int>(std::ceil(total / kPatchDrawingPerThreadNanos)), 1,
                                 std::max(1, std::min(pool->maxThreadCount(), static_cast<int>(cost.size()))));
  if (threads == 1) {
    for (const std::size_t k : order) draw(k);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::latch done(threads);
  const auto run = [&order, &draw, &next, &done] {
    // The shared counter gives each index to one run only. A run that starts after the counter has
    // passed the end draws nothing and just counts down.
    for (std::size_t i = next++; i < order.size(); i = next++) draw(order[i]);
    done.count_down();
  };
  int standIns = 0;
  for (int t = 0; t < threads; ++t) {
    if (!pool->tryStart(run)) ++standIns;
  }
  for (; standIns > 0; --standIns) run();
  // The runs hold references to this function's locals, so it must not return before the last one
  // has counted down.
  done.wait();
}

// A recent time, mostly the times before and a quarter the latest: one slow frame moves it little.
void keepRecentNanos(double& known, std::uint64_t latest) {
  // Zero stands for "never measured", so the first time is taken whole. After that, 400,000 ns
  // known and 800,000 ns latest give 300,000 + 200,000 = 500,000 ns.
  known = known > 0 ? 0.75 * known + 0.25 * static_cast<double>(latest) : static_cast<double>(latest);
}

// Negative differences become 0 before the cast, which would otherwise turn them into huge
// unsigned numbers.
std::uint64_t nanosSince(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
}

// The output picture as a QImage over its own bytes (BGRA in memory, premultiplied).
QImage imageOver(PixelBuffer& buffer) {
  // The QImage neither copies nor owns the bytes: painting on it writes into the buffer, which
  // must stay alive and keep its size as long as the image is used.
  return QImage(buffer.bytes.data(), buffer.width, buffer.height, buffer.stride, QImage::Format_ARGB32_Premultiplied);
}

// Placements come out of floating-point scaling, so an exact comparison could miss a picture that
// fills the frame; a difference under a millionth of a pixel counts as equal.
bool nearlyEqual(const QRectF& a, const QRectF& b) {
  return std::fabs(a.x() - b.x()) < 1e-6 && std::fabs(a.y() - b.y()) < 1e-6 &&
         std::fabs(a.width() - b.width()) < 1e-6 && std::fabs(a.height() - b.height()) < 1e-6;
}

// A track that is absent, has a null entry or has a frame without a picture gives null alike, so
// callers test only once. The pointer is still owned by the request.
const CompositorSourceFrame* frameOf(const VideoCompositionRequest& request, std::int32_t trackId) {
  const auto found = request.sourceFrames.find(trackId);
  if (found == request.sourceFrames.end() || !found->second || !found->second->hasPicture()) return nullptr;
  return found->second.get();
}

// The machine name of the uname record.
std::string machineName() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  std::string out;
  for (char c : name.machine) {
    if (c != '\0') out += c;
  }
  return out;
}

// Widgets whose whole picture is chrome: the value pass has nothing of them.
bool drawsNoValues(TrackVideoOverlayWidgetType type) {
  // The dynamic pass skips these widgets unless their chrome is lifted; then it lays the chrome
  // and still asks for no values.
  return type == TrackVideoOverlayWidgetType::panel || type == TrackVideoOverlayWidgetType::watermark ||
         type == TrackVideoOverlayWidgetType::camera;
}

// The profile line's words on the compositor choice: " choice=… gpu=\"…\"", or nothing when unsaid.
std::string choiceText(const CompositorChoice& choice) {
  const std::string reason = choice.reasonName();
  if (reason.empty()) return {};
  std::string text = " choice=" + reason;
  if (!choice.device.empty()) {
    std::string device;
    // Double quotes in the device name become single ones, so the name cannot end the quoted log
    // field early.
    for (char c : choice.device) device += c == '"' ? '\'' : c;
    text += " gpu=\"" + device + "\"";
  }
  return text;
}

}  // namespace

// The match is exact and case-sensitive: "gles" and "cpu" force a path, while an unset variable or
// any other text, such as "GLES", leaves the choice automatic.
CompositorPreference compositorPreferenceFromEnvironment() {
  const char* value = std::getenv("QUORVANE_EXPORT_COMPOSITOR");
  if (value == nullptr) return CompositorPreference::automatic;
  const std::string_view chosen(value);
  if (chosen == "gles") return CompositorPreference::gles;
  if (chosen == "cpu") return CompositorPreference::cpu;
  return CompositorPreference::automatic;
}

// The empty name for `unsaid` is what makes choiceText() leave the choice out of the log line.
std::string CompositorChoice::reasonName() const {
  switch (reason) {
    case Reason::unsaid: return {};
    case Reason::hardwareDevice: return "gles-device";
    case Reason::forcedGles: return "forced-gles";
    case Reason::forcedCpu: return "forced-cpu";
    case Reason::softwareRasteriser: return "software-rasteriser";
    case Reason::noGpuRenderer: return "no-gpu";
  }
  return {};
}

// Decides in order: a forced CPU never calls `make`; an empty `make` or a null result means no
// GPU; a forced GLES keeps even a software rasteriser; the automatic choice keeps only a renderer
// that is not one. A null result means the CPU composite, and `choice`, if given, says why.
std::unique_ptr<GpuFrameRenderer> chooseFrameRenderer(CompositorPreference preference,
                                                      const std::function<std::unique_ptr<GpuFrameRenderer>()>& make,
                                                      CompositorChoice* choice) {
  CompositorChoice made;
  std::unique_ptr<GpuFrameRenderer> renderer;
  if (preference == CompositorPreference::cpu) {
    made.reason = CompositorChoice::Reason::forcedCpu;
  } else if (!make || !(renderer = make())) {
    made.reason = CompositorChoice::Reason::noGpuRenderer;
  } else {
    // The name is read before the renderer may be dropped below, so the log can still tell which
    // software rasteriser was turned down.
    made.device = renderer->deviceName();
    if (preference == CompositorPreference::gles) {
      made.reason = CompositorChoice::Reason::forcedGles;
    } else if (renderer->softwareRasteriser()) {
      made.reason = CompositorChoice::Reason::softwareRasteriser;
      renderer.reset();
    } else {
      made.reason = CompositorChoice::Reason::hardwareDevice;
    }
  }
  if (choice != nullptr) *choice = std::move(made);
  return renderer;
}

// The main track comes first, then cameras, then dissolves. Ids are not made unique: a track used
// by two sources is listed twice.
std::vector<std::int32_t> TrackVideoOverlayCompositionInstruction::requiredSourceTrackIDs() const {
  std::vector<std::int32_t> ids{sourceTrackID};
  for (const auto& camera : cameraSources) ids.push_back(camera.sourceTrackID);
  for (const auto& dissolve : transitionSources) ids.push_back(dissolve.sourceTrackID);
  return ids;
}

MainFootagePlacement TrackVideoOverlayCompositionInstruction::mainPlacement() const {
  return {renderSize, mainCameraZoomScale, mainCameraPanX, mainCameraPanY};
}

// Caps the longer side at 1920 and keeps the proportions: 3840x2160 has scale 0.5 and gives
// 1920x1080. Scaled sides are at least 2, so a very flat overlay still has a raster. Overlays
// within the cap are only rounded and may come out with a zero side, which renderStaticOverlay()
// turns away.
QSize staticOverlayRasterSize(QSizeF overlaySize) {
  const double longer = std::max(overlaySize.width(), overlaySize.height());
  if (longer <= 1920) return QSize(static_cast<int>(std::lround(overlaySize.width())),
                                   static_cast<int>(std::lround(overlaySize.height())));
  const double scale = 1920.0 / longer;
  const auto side = [&](double value) { return std::max(2, static_cast<int>(std::lround(value * scale))); };
  return {side(overlaySize.width()), side(overlaySize.height())};
}

// The instruction must not be null: the canvas size is read from it during initialisation. A
// missing GPU renderer is logged only when the CPU was not chosen on purpose, by force or because
// the device was a software rasteriser.
TrackVideoOverlayCompositor::TrackVideoOverlayCompositor(
    std::shared_ptr<const TrackVideoOverlayCompositionInstruction> instruction, std::unique_ptr<GpuFrameRenderer> gpu)
    : instruction_(std::move(instruction)), gpu_(std::move(gpu)),
      canvas_(QPointF(0, 0), instruction_->overlaySize), yuv420Drawer_(std::make_unique<Yuv420FrameDrawer>()) {
  const CompositorChoice::Reason reason = instruction_->compositorChoice.reason;
  const bool cpuChosen =
      reason == CompositorChoice::Reason::forcedCpu || reason == CompositorChoice::Reason::softwareRasteriser;
  if (!gpu_ && !cpuChosen) {
    TrackVideoExportDiagnostics::log(
        "[Quorvane VideoExport] GLES compositor unavailable; falling back to the CPU composite for this export "
        "(expect lower throughput).",
        "debug");
  }
  // Started last, because the thread uses this object's members at once and they must all be
  // constructed by then.
  prefetchThread_ = std::thread([this] { runPrefetchQueue(); });
}

TrackVideoOverlayCompositor::~TrackVideoOverlayCompositor() {
  {
    // The flag is set under the lock the worker's wait uses, so the worker cannot miss it between
    // testing its condition and going to sleep. It then leaves without drawing the keys still
    // queued.
    std::lock_guard guard(prefetchLock_);
    prefetchStopping_ = true;
  }
  prefetchWake_.notify_all();
  // The join must come before the members go away, since the worker may still be drawing with the
  // painter and the caches.
  if (prefetchThread_.joinable()) prefetchThread_.join();
}

std::string TrackVideoOverlayCompositor::backendName() const { return onGpuPath() ? gpu_->backendName() : "cpu"; }

// Always throws, and compose() relies on that: it uses the pointers it has just tested without a
// second check. The details go to the log first, with the sources in a form such as
// "sources=[1=frame,3=nil]", because the exception carries only the general message.
void TrackVideoOverlayCompositor::failFrame(const VideoCompositionRequest& request, const char* guardName) {
  std::string line = std::string("[Quorvane VideoExport] compositor failed a frame: guard=") + guardName + " ";
  line += "compositionTime=" + millisecondsText(request.compositionTime) + "ms ";
  line += "sources=[";
  bool first = true;
  for (std::int32_t id : instruction_->requiredSourceTrackIDs()) {
    if (!first) line += ",";
    first = false;
    line += std::to_string(id) + "=" + (frameOf(request, id) ? "frame" : "nil");
  }
  line += "] ";
  if (instruction_->progress) line += instruction_->progress->summary();
  TrackVideoExportDiagnostics::log(line, "warning");
  throw TrackVideoExportFailure(TrackVideoExportFailure::kFailed, kFrameFailureMessage);
}

std::shared_ptr<PixelBuffer> TrackVideoOverlayCompositor::compose(const VideoCompositionRequest& request) {
  const TrackVideoOverlayCompositionInstruction& in = *instruction_;
  // Cancellation is tested before the guards, so a cancelled export ends as cancelled even when
  // its request also lacks a pool or a frame.
  if (in.isCancelled && in.isCancelled()) {
    throw TrackVideoExportFailure(TrackVideoExportFailure::kCancelled, "Video export cancelled.");
  }
  if (!request.pool) failFrame(request, "render-context");
  const CompositorSourceFrame* main = frameOf(request, in.sourceTrackID);
  if (main == nullptr) failFrame(request, "background-source-frame");
  std::shared_ptr<PixelBuffer> output = request.pool->acquire();
  if (!output || output->width < 1 || output->height < 1) failFrame(request, "output-pixel-buffer");
  logFrameDimensionsIfNeeded(*main);

  // Two clocks are used from here on: dissolves run on the milliseconds since the instruction's
  // start, the overlay on those plus the clip's start. At 500 ms into a clip that starts at 12,000
  // ms, the painter is asked for 12,500 ms.
  const std::int64_t compositionMs = compositionMilliseconds(request.compositionTime, in.timeRange.start);
  const std::int64_t overlayMs = compositionMs + in.clipStartMs;
  const Clock::time_point overlayStart = Clock::now();

  // The static raster is drawn once; an overlay without chrome keeps none.
  const bool staticRendered = !staticOverlayDrawn_;
  // The flag, not the raster, records that the drawing was done: renderStaticOverlay() may answer
  // null, and that answer must not be asked for again on every frame.
  if (staticRendered) {
    cachedStaticOverlay_ = renderStaticOverlay();
    staticOverlayDrawn_ = true;
  }

  bool cacheHit = false, cacheMiss = false, dynamicRendered = false, prefetchHit = false;
  const TrackVideoOverlayFrame* frame = in.painter ? in.painter->frame(overlayMs) : nullptr;
  if (frame != nullptr) {
    // The key is the overlay frame's own time, not the requested one, so successive output frames
    // for which the painter answers the same overlay frame share a raster.
    const std::int64_t key = frame->videoMs;
    if (cachedDynamicKey_ == key && cachedDynamicOverlay_) {
      cacheHit = true;
    } else {
      cacheMiss = true;
      // On a miss the raster drawn ahead is used if it is for this very key; otherwise the overlay
      // is drawn here, on the composing thread, with profiling on.
      OverlayRaster raster = takePrefetchedDynamic(key);
      prefetchHit = raster != nullptr;
      if (!raster) {
        raster = renderDynamicOverlay(*frame, true);
        dynamicRendered = true;
      }
      cachedDynamicKey_ = key;
      cachedDynamicOverlay_ = std::move(raster);
    }
    // Asked for on hits as well; prefetchDynamicOverlay() ignores a frame that is already drawn or
    // under way.
    prefetchDynamicOverlay(key);
  } else {
    // planFrame() lays whatever these members hold, so without an overlay frame they must be
    // emptied or the previous values would stay in the picture.
    cachedDynamicKey_.reset();
    cachedDynamicOverlay_.reset();
  }
  const std::uint64_t overlayNanos = nanosSince(overlayStart);
  const Clock::time_point renderStart = Clock::now();

  // Has to follow the overlay work above, because the plan takes its patches from the two cached
  // rasters.
  const FramePlan plan = planFrame(request, compositionMs, *main, output->width, output->height);
  bool gpuFallback = false;
  bool drawn = false;
  // Footage filling the frame under overlay patches only goes straight into the encoder's 4:2:0 picture,
  // on either path: no conversion to BGRA and back, no upload or read back.
  if (request.yuv420Allowed && drawsAsYuv420(plan)) {
    std::shared_ptr<AVFrame> picture = reusableYuv420Picture();
    // A refusal is no failure: `drawn` stays false and the same plan goes on to the GPU or the
    // CPU. On success the picture travels in `yuv420`, and nothing here writes the BGRA bytes.
    if (yuv420Drawer_->draw(plan, *picture)) {
      output->yuv420 = std::move(picture);
      drawn = true;
    }
  }
  const bool yuv420 = drawn;
  if (!drawn && onGpuPath()) {
    // One failed GPU frame sets gpuDisabled_ for good, and the frame itself is not lost: the CPU
    // draws the same plan over the output below.
    drawn = gpu_->render(GpuFrameInputs{&plan, output.get()});
    if (!drawn) {
      gpuFallback = true;
      gpuDisabled_ = true;
      if (!loggedGpuFallback_) {
        loggedGpuFallback_ = true;
        TrackVideoExportDiagnostics::log(
            "[Quorvane VideoExport] GLES composite failed for a frame; retiring it and rendering the rest of this "
            "chunk with the CPU composite (overlay preserved, lower throughput).",
            "debug");
      }
      std::lock_guard guard(prefetchLock_);
      prefetchedKey_.reset();
      prefetchedOverlay_.reset();
    }
  }
  if (!drawn) drawOnCpu(plan, *output);

  const std::uint64_t renderNanos = nanosSince(renderStart);
  // Reached only by a frame that was drawn; the guards and cancellation throw before it, so they
  // do not count as progress.
  if (in.progress) in.progress->frameComposed(request.compositionTime);
  recordProfile(overlayNanos, renderNanos, cacheHit, cacheMiss, staticRendered, dynamicRendered, prefetchHit,
                gpuFallback, yuv420);
  return output;
}

// The returned pointer is a second reference, so a picture stays marked as busy while the output
// or anyone after it holds it. When all kept pictures are busy, a new one is made; it joins the
// list only below kKeptYuv420Pictures, and otherwise is freed with its last holder.
std::shared_ptr<AVFrame> TrackVideoOverlayCompositor::reusableYuv420Picture() {
  // A picture nobody else holds any more (the encoder keeps its own reference while it needs the planes).
  for (const std::shared_ptr<AVFrame>& picture : yuv420Pictures_) {
    if (picture.use_count() == 1) return picture;
  }
  std::shared_ptr<AVFrame> made(allocFrame().release(), FrameDeleter{});
  if (yuv420Pictures_.size() < kKeptYuv420Pictures) yuv420Pictures_.push_back(made);
  return made;
}

// Lists the steps in painting order: black if needed, the main footage, dissolving footage, camera
// tiles, the static overlay, the dynamic overlay. All the painters follow this order, so moving a
// block here changes what covers what. Steps keep raw pointers to the request's source frames.
FramePlan TrackVideoOverlayCompositor::planFrame(const VideoCompositionRequest& request, std::int64_t compositionMs,
                                                const CompositorSourceFrame& main, int width, int height) {
  const TrackVideoOverlayCompositionInstruction& in = *instruction_;
  FramePlan plan;
  plan.width = width;
  plan.height = height;
  const QRectF frame(0, 0, width, height);
  const MainFootagePlacement placement = in.mainPlacement();
  const QRectF placed = placedBackgroundRect(placement, in.backgroundFootageSize);

  const auto footage = [&](std::int32_t trackId, const CompositorSourceFrame& source, int orientation, bool mirror,
                           std::int64_t turns, const QRectF& where, double opacity, std::optional<QRect> scissor) {
    const FootagePreparation prepared = prepareFootage(source.width(), source.height(), orientation, mirror, turns);
    // An empty picture or place adds no step, which also keeps the divisions below away from zero.
    if (prepared.size.width() <= 0 || prepared.size.height() <= 0 || where.isEmpty()) return;
    FrameStep step;
    step.kind = FrameStep::Kind::footage;
    step.source = &source;
    step.trackId = trackId;
    // QTransform products apply from left to right: first orientation, mirror and turns, then
    // scale, then position. A prepared picture of 1920x1080 placed in a 960x540 rectangle at (100,
    // 50) is scaled by 0.5, and its far corner lands at (1060, 590).
    step.toOutput = prepared.transform *
                    QTransform::fromScale(where.width() / prepared.size.width(), where.height() / prepared.size.height()) *
                    QTransform::fromTranslate(where.x(), where.y());
    step.opacity = opacity;
    step.scissor = scissor;
    plan.steps.push_back(std::move(step));
  };
  const auto fill = [&](const QRectF& rect, double alpha, std::optional<QRect> scissor = std::nullopt) {
    FrameStep step;
    step.kind = FrameStep::Kind::fill;
    step.rect = rect;
    step.opacity = alpha;
    step.scissor = scissor;
    plan.steps.push_back(std::move(step));
  };

  const int orientation = exifOrientation(in.preferredTransform);
  // Whole rounds count as no rotation, so 4 or -4 quarter turns are still upright.
  const bool upright = orientation == 1 && !in.mainCameraMirrorImage && in.mainCameraRotationQuarterTurns % 4 == 0;
  // The flag lets drawOnCpu() scale the footage straight into the output. No black step is added
  // in that case, so the footage is the first step and has to cover every pixel the reused buffer
  // held before.
  plan.uprightFill = upright && nearlyEqual(placed, frame);
  if (!plan.uprightFill) {
    // The frame starts black: bars, and pixels the picture's edges cover only in part.
    fill(frame, 1.0);
  }
  footage(in.sourceTrackID, main, orientation, in.mainCameraMirrorImage, in.mainCameraRotationQuarterTurns, placed, 1.0,
          std::nullopt);

  for (const TrackVideoTransitionCompositionSource& dissolve : in.transitionSources) {
    const std::optional<double> opacity = dissolveOpacity(dissolve.compositionStartMs, dissolve.durationMs, compositionMs);
    const CompositorSourceFrame* outgoing = frameOf(request, dissolve.sourceTrackID);
    // A dissolve that is not running at this time, or whose frame is missing, is left out without
    // failing; only the main footage is required for a frame.
    if (!opacity || outgoing == nullptr) continue;
    // The outgoing picture may have been shown with a mirror and turns of its own; without them it
    // follows the main camera's.
    const bool mirror = dissolve.picture ? dissolve.picture->mirror : in.mainCameraMirrorImage;
    const std::int64_t turns = dissolve.picture ? dissolve.picture->quarterTurns : in.mainCameraRotationQuarterTurns;
    std::optional<QSizeF> size;
    if (dissolve.footageSize) size = QSizeF(dissolve.footageSize->width, dissolve.footageSize->height);
    const QRectF dissolvePlaced = size ? placedBackgroundRect(placement, size) : placed;
    const double o = std::clamp(*opacity, 0.0, 1.0);
    // Footage with its own size may leave other bars than the main picture. They are painted black
    // at the dissolve's opacity, so the bars fade out together with the picture they belong to.
    // Without a size, the picture sits exactly where the main one does and needs none.
    if (size) {
      for (const QRectF& bar : barsAround(dissolvePlaced, frame)) fill(bar, o);
    }
    footage(dissolve.sourceTrackID, *outgoing, exifOrientation(dissolve.preferredTransform), mirror, turns,
            dissolvePlaced, o, std::nullopt);
  }

  for (const TrackVideoCameraCompositionSource& camera : in.cameraSources) {
    const CompositorSourceFrame* tileFootage = frameOf(request, camera.sourceTrackID);
    // The end is exclusive: with footageEndMs at 4000 the tile is drawn at 3999 ms and left out at
    // 4000 ms. This compares the request's own time, not compositionMs.
    if (!(request.compositionTime < MediaTime::milliseconds(camera.footageEndMs)) || tileFootage == nullptr) {
      logMissingCameraOnce(camera.sourceId);
      continue;
    }
    const CameraDraw tile = cameraDraw(camera, tileFootage->width(), tileFootage->height());
    // Whole pixels of the tile, within the frame; a tile with none is skipped.
    const QRect scissor = QRect(QPoint(static_cast<int>(std::lround(tile.clip.left())),
                                       static_cast<int>(std::lround(tile.clip.top()))),
                                QPoint(static_cast<int>(std::lround(tile.clip.right())) - 1,
                                       static_cast<int>(std::lround(tile.clip.bottom())) - 1))
                              .intersected(QRect(0, 0, width, height));
    // QRect's right and bottom name the last pixel inside, hence the -1 above. A clip from 10.4 to
    // 110.6 rounds to 10 and 111 and covers pixels 10 to 110, which is 101 columns.
    if (scissor.isEmpty()) continue;
    // The backdrop is laid before the tile's footage and cut to the same pixels, so it shows only
    // where the placed picture leaves the tile open or is itself see-through.
    if (tile.backdropOpacity) fill(QRectF(scissor), std::clamp(*tile.backdropOpacity, 0.0, 1.0), scissor);
    footage(camera.sourceTrackID, *tileFootage, tile.orientation, tile.mirror, tile.quarterTurns, tile.placedRect, 1.0,
            scissor);
  }

  QTransform overlayToFrame;
  // Patches are placed in overlay units; this brings them to output pixels. An overlay of
  // 1920x1080 on a 3840x2160 frame is doubled, and equal sizes keep the identity.
  if (in.overlaySize != QSizeF(width, height) && !in.overlaySize.isEmpty()) {
    overlayToFrame = QTransform::fromScale(width / in.overlaySize.width(), height / in.overlaySize.height());
  }
  // The static raster goes first, so the values land on top of it. Either one may be null.
  for (const OverlayRaster* raster : {&cachedStaticOverlay_, &cachedDynamicOverlay_}) {
    if (!*raster) continue;
    for (const OverlayPatch& patch : **raster) {
      if (patch.image.isNull() || patch.rect.isEmpty()) continue;
      FrameStep step;
      step.kind = FrameStep::Kind::overlay;
      step.overlay = patch.image;
      // Maps image pixels to the patch's rectangle and then to the frame. A static tile of 64
      // pixels that stands for 128 overlay units is scaled by 2 here, while a patch drawn at its
      // own size keeps a scale of 1.
      step.toOutput = QTransform::fromScale(patch.rect.width() / patch.image.width(),
                                            patch.rect.height() / patch.image.height()) *
                      QTransform::fromTranslate(patch.rect.x(), patch.rect.y()) * overlayToFrame;
      plan.steps.push_back(std::move(step));
    }
  }
  return plan;
}

// Carries out the plan in order with QPainter. `first` is 1 when the main footage has already been
// scaled into the output, so that the loop does not draw it again.
void TrackVideoOverlayCompositor::drawOnCpu(const FramePlan& plan, PixelBuffer& output) {
  std::size_t first = 0;
  if (plan.uprightFill && !plan.steps.empty() && plan.steps.front().kind == FrameStep::Kind::footage) {
    // The footage filling the frame as it was recorded is scaled straight into the output; sizes the scaler
    // refuses (1 px sides, extreme ratios) go the general way over black.
    try {
      drawSourceFrame(*plan.steps.front().source, output, mainScaler_, kConversionFlags);
      first = 1;
    } catch (const FfmpegException&) {
      QImage target = imageOver(output);
      // A plan with uprightFill has no black step of its own, so the buffer's old bytes must be
      // cleared here before the footage is painted the general way.
      target.fill(Qt::black);
    }
  }
  QImage target = imageOver(output);
  QPainter painter(&target);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (std::size_t i = first; i < plan.steps.size(); ++i) {
    const FrameStep& step = plan.steps[i];
    QImage picture;
    if (step.kind == FrameStep::Kind::footage) {
      const CompositorSourceFrame& source = *step.source;
      // Each track keeps its own scratch picture and scaler between frames, so tracks of different
      // sizes do not force a new buffer and scaler on each other. The buffer is remade only when
      // the track's picture size changes.
      ScratchPicture& scratch = scratch_[step.trackId];
      if (scratch.picture.width != source.width() || scratch.picture.height != source.height()) {
        scratch.picture.width = source.width();
        scratch.picture.height = source.height();
        scratch.picture.stride = source.width() * 4;
        // The stride is widened before the multiplication, so the byte count is not computed in
        // int.
        scratch.picture.bytes.assign(static_cast<std::size_t>(scratch.picture.stride) * source.height(), 0);
      }
      try {
        drawSourceFrame(source, scratch.picture, scratch.scaler, kConversionFlags);
      } catch (const FfmpegException&) {
        continue;  // a picture the scaler cannot convert is left out of the frame
      }
      picture = imageOver(scratch.picture);
    }
    painter.save();
    // The scissor is in output pixels, so it has to be set before the step's transform; afterwards
    // it would be scaled and moved along with the picture. save() and restore() keep clip, opacity
    // and transform from reaching the next step.
    if (step.scissor) painter.setClipRect(*step.scissor);
    painter.setOpacity(std::clamp(step.opacity, 0.0, 1.0));
    switch (step.kind) {
      case FrameStep::Kind::fill: painter.fillRect(step.rect, Qt::black); break;
      case FrameStep::Kind::overlay:
        // Transform types are ordered by complexity, so this catches the identity and plain moves.
        // Those patches are drawn at a point, without a scaling transform on the painter.
        if (step.toOutput.type() <= QTransform::TxTranslate) {
          painter.drawImage(QPointF(step.toOutput.dx(), step.toOutput.dy()), step.overlay);
        } else {
          painter.setTransform(step.toOutput, true);
          painter.drawImage(QPointF(0, 0), step.overlay);
        }
        break;
      case FrameStep::Kind::footage:
        painter.setTransform(step.toOutput, true);
        painter.drawImage(QPointF(0, 0), picture);
        break;
    }
    painter.restore();
  }
}

// Draws all of the overlay's unchanging parts once, on a raster capped by
// staticOverlayRasterSize(), and cuts it into tiles. Null means there is nothing to lay: no
// painter, no widgets, no usable size, or not a single painted pixel.
OverlayRaster TrackVideoOverlayCompositor::renderStaticOverlay() {
  const TrackVideoOverlayPainter* overlayPainter = instruction_->painter.get();
  if (overlayPainter == nullptr || overlayPainter->orderedWidgets().empty()) return nullptr;
  const QSize size = staticOverlayRasterSize(canvas_.size());
  if (size.width() < 1 || size.height() < 1) return nullptr;
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return nullptr;
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the tiles
    // are read. The scale lets drawStatic() work in canvas units whatever the raster's size.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(size.width() / canvas_.width(), size.height() / canvas_.height());
    overlayPainter->drawStatic(painter, canvas_);
  }
  // Only the tiles with something on them are kept, so the mostly clear raster costs little per frame.
  std::vector<OverlayPatch> tiles;
  // Raster pixels back to canvas units: for a canvas 3840 wide and a raster of 1920, sx is 2 and
  // the tile at x = 64 covers 128 to 256.
  const double sx = canvas_.width() / size.width(), sy = canvas_.height() / size.height();
  for (int top = 0; top < size.height(); top += kStaticTile) {
    for (int left = 0; left < size.width(); left += kStaticTile) {
      // Tiles at the right and bottom edges are cut to the image: at 1080 rows the last row of
      // tiles starts at 1024 and is 56 high.
      const QRect tile = QRect(left, top, kStaticTile, kStaticTile).intersected(image.rect());
      bool painted = false;
      for (int y = tile.top(); y <= tile.bottom() && !painted; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The search stops at the first pixel with any alpha, so painted tiles are usually settled
        // early and only clear ones are read to the end.
        for (int x = tile.left(); x <= tile.right() && !painted; ++x) painted = qAlpha(row[x]) != 0;
      }
      if (!painted) continue;
      // copy() gives the tile its own pixels, so the full raster is freed when this function
      // returns.
      tiles.push_back({image.copy(tile), QRectF(tile.x() * sx, tile.y() * sy, tile.width() * sx, tile.height() * sy)});
    }
  }
  if (tiles.empty()) return nullptr;
  return std::make_shared<const std::vector<OverlayPatch>>(std::move(tiles));
}

// Builds the raster of one overlay frame in three stages: collect the pieces in laying order, draw
// the ones not kept from earlier side by side, then store and hand out the patches. It runs on the
// composing thread and on the prefetch thread, possibly at once. `profile` may be true only on the
// composing thread, because profile_ has no lock.
OverlayRaster TrackVideoOverlayCompositor::renderDynamicOverlay(const TrackVideoOverlayFrame& frame, bool profile) {
  const TrackVideoOverlayPainter* overlayPainter = instruction_->painter.get();
  if (overlayPainter == nullptr) return nullptr;
  const auto& widgets = overlayPainter->orderedWidgets();
  // Names and counters are set up again only when the number of widgets changes, so
  // recordProfile() has to carry the names over into each new window.
  if (profile && profile_.widgetNanos.size() != widgets.size()) {
    profile_.widgetNames.clear();
    for (const auto& widget : widgets) profile_.widgetNames.push_back(std::string(overlay_layouts::wireName(widget.type)));
    profile_.widgetNanos.assign(widgets.size(), 0);
    profile_.widgetCounts.assign(widgets.size(), 0);
  }
  const std::set<std::size_t> lifted = overlayPainter->chromeLiftedSlots(canvas_);

  // What the frame lays, in order: patches kept from earlier frames, and patches to draw now.
  struct Piece {
    enum class Draw { kept, chrome, values };
    std::size_t slot = 0;
    Draw draw = Draw::kept;
    std::optional<std::string> key;  // values: what the drawn patch is kept under
    OverlayPatch patch;
    std::uint64_t nanos = 0;
    std::exception_ptr error;

    Piece(std::size_t slot, Draw draw, OverlayPatch patch, std::optional<std::string> key = std::nullopt)
        : slot(slot), draw(draw), key(std::move(key)), patch(std::move(patch)) {}
  };
  std::vector<Piece> pieces;
  for (std::size_t slot = 0; slot < widgets.size(); ++slot) {
    const TrackVideoOverlayWidget& widget = widgets[slot];
    if (drawsNoValues(widget.type) && !lifted.count(slot)) continue;
    const QRect region = TrackVideoOverlayPainter::widgetRegion(widget, canvas_);
    if (region.width() < 1 || region.height() < 1) continue;
    // A lifted slot's chrome becomes a piece of its own, pushed just before the slot's values so
    // that the values lie on top. drawChrome() is given no overlay frame, so one drawing per slot
    // serves all later frames.
    if (lifted.count(slot)) {
      Piece chrome(slot, Piece::Draw::chrome, {QImage(), QRectF(region)});
      {
        std::lock_guard guard(liftedChromeLock_);
        if (auto found = liftedChrome_.find(slot); found != liftedChrome_.end()) {
          chrome.draw = Piece::Draw::kept;
          chrome.patch = found->second;
        }
      }
      pieces.push_back(std::move(chrome));
    }
    if (drawsNoValues(widget.type)) continue;
    // The key has three cases: none means the patch cannot be kept and is drawn every time; an
    // empty one means nothing to show; any other text is compared with the kept patch's key, and
    // an equal one spares the drawing.
    std::optional<std::string> key = overlayPainter->valuePassContentKey(widget, frame);
    if (key && key->empty()) continue;  // the widget shows nothing now
    if (key) {
      std::lock_guard guard(valuePatchLock_);
      const auto found = valuePatches_.find(slot);
      if (found != valuePatches_.end() && found->second.first == *key) {
        pieces.emplace_back(slot, Piece::Draw::kept, found->second.second);
        continue;
      }
    }
    pieces.emplace_back(slot, Piece::Draw::values, OverlayPatch{QImage(), QRectF(region)}, std::move(key));
  }

  // These are pointers into `pieces`, which must not grow or be reordered from here on.
  std::vector<Piece*> toDraw;
  for (Piece& piece : pieces) {
    if (piece.draw != Piece::Draw::kept) toDraw.push_back(&piece);
  }
  // Runs on any thread of the pass and writes only to its own piece, so it takes no lock.
  // Exceptions are stored in the piece, as they must not leave a pool thread, and are thrown again
  // on the calling thread afterwards.
  const auto drawPiece = [&](Piece* piece) {
    const Clock::time_point started = Clock::now();
    try {
      const QRect region = piece->patch.rect.toRect();
      QImage image = std::move(piece->patch.image);
      if (image.isNull()) {
        image = zeroedTransparentImage(region.size());
      } else {
        // A reused image still shows an earlier patch and has to be cleared; a newly made one is
        // already transparent.
        image.fill(0u);
      }
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      // Widgets draw at their canvas position, so the region's corner is moved to the patch's (0,
      // 0).
      painter.translate(-region.topLeft());
      if (piece->draw == Piece::Draw::chrome) {
        overlayPainter->drawChrome(painter, piece->slot, canvas_);
      } else {
        overlayPainter->drawValues(painter, piece->slot, canvas_, frame);
      }
      // The painter must let go of the image before the image is moved into the piece.
      painter.end();
      piece->patch.image = std::move(image);
    } catch (...) {
      piece->error = std::current_exception();
    }
    piece->nanos = nanosSince(started);
  };
  std::vector<double> cost(toDraw.size());
  {
    std::lock_guard guard(slotCostLock_);
    if (slotCostNanos_.size() != widgets.size()) slotCostNanos_.assign(widgets.size(), 0);
    for (std::size_t k = 0; k < toDraw.size(); ++k) {
      const double known = slotCostNanos_[toDraw[k]->slot];
      const QRectF& rect = toDraw[k]->patch.rect;
      // Measured times are those of value drawing, so chrome always goes by its size, as do values
      // never timed. A patch of 400x200 counts as 80,000 pixels times 2 ns, or 0.16 ms.
      cost[k] = known > 0 && toDraw[k]->draw == Piece::Draw::values ? known
                                                                    : kUnmeasuredPatchNanosPerPixel * rect.width() * rect.height();
    }
  }
  // Beside this frame's drawing, the chase picture of the frame after is looked up, so that a new picture is
  // decoded into the painter's cache one pass ahead rather than first thing in the pass that shows it.
  const auto chase = std::find_if(toDraw.begin(), toDraw.end(), [&](const Piece* piece) {
    return piece->draw == Piece::Draw::values && widgets[piece->slot].type == TrackVideoOverlayWidgetType::mapboxChaseMap;
  });
  // The look-ahead happens only when this frame draws the chase map anew; a kept patch, or no
  // later overlay frame, leaves `next` null.
  const TrackVideoOverlayFrame* next = chase != toDraw.end() ? overlayPainter->frameAfter(frame.videoMs) : nullptr;
  std::uint64_t lookAheadNanos = 0;
  if (next != nullptr) {
    std::lock_guard guard(slotCostLock_);
    // The extra cost entry is the look-ahead's place in the pass: its index equals toDraw.size(),
    // which is how the callable below tells it from a patch.
    cost.push_back(chaseLookAheadNanos_ > 0 ? chaseLookAheadNanos_ : kUnmeasuredChaseLookAheadNanos);
  }
  const auto lookAhead = [&] {
    const Clock::time_point started = Clock::now();
    try {
      overlayPainter->chaseQuad(widgets[(*chase)->slot], canvas_, next->telemetryMs);
    } catch (...) {
      // Only a head start: the next pass looks the picture up again and meets whatever went wrong there.
    }
    lookAheadNanos = nanosSince(started);
  };

  // Taken before the threads start. Each image leaves the kept list as it is handed out, so two
  // pieces of equal size never draw into the same one.
  for (Piece* piece : toDraw) piece->patch.image = reusablePatchImage(piece->patch.rect.toRect().size());
  drawSideBySide(cost, [&](std::size_t k) { k < toDraw.size() ? drawPiece(toDraw[k]) : lookAhead(); });
  {
    std::lock_guard guard(slotCostLock_);
    // Times are folded in only after the pass, when no thread writes to the pieces any more.
    if (next != nullptr) keepRecentNanos(chaseLookAheadNanos_, lookAheadNanos);
    for (const Piece* piece : toDraw) {
      if (piece->draw == Piece::Draw::values) keepRecentNanos(slotCostNanos_[piece->slot], piece->nanos);
    }
  }

  // Must come before the patches are moved out below. The list then shares the pixels with the
  // raster, and the image becomes reusable only when the raster and the patch caches have let go
  // of it.
  for (const Piece* piece : toDraw) keepPatchImage(piece->patch.image, widgets.size());

  std::vector<OverlayPatch> patches;
  patches.reserve(pieces.size());
  std::vector<std::uint64_t> drawnNanos(widgets.size(), 0);
  std::vector<bool> drewValues(widgets.size(), false);
  for (Piece& piece : pieces) {
    // With several failures, the first in laying order is thrown. Pieces before it have already
    // been stored in the caches, which is harmless to the order of later frames since each is kept
    // by slot.
    if (piece.error) std::rethrow_exception(piece.error);
    if (piece.draw == Piece::Draw::chrome) {
      std::lock_guard guard(liftedChromeLock_);
      liftedChrome_[piece.slot] = piece.patch;
    } else if (piece.draw == Piece::Draw::values) {
      std::lock_guard guard(valuePatchLock_);
      ++valuePatchDraws_;
      // Only patches with a key are kept, one per slot, so a new content replaces the old. The
      // stored patch shares its pixels with the one laid in this frame.
      if (piece.key) valuePatches_[piece.slot] = {*piece.key, piece.patch};
      drewValues[piece.slot] = true;
    }
    drawnNanos[piece.slot] += piece.nanos;
    patches.push_back(std::move(piece.patch));
  }
  if (profile) {
    for (std::size_t slot = 0; slot < widgets.size() && slot < profile_.widgetNanos.size(); ++slot) {
      // A slot is profiled only in frames that drew its values. Its time then includes any chrome
      // drawn in the same pass, since both were added to the slot's sum.
      if (!drewValues[slot]) continue;
      profile_.widgetNanos[slot] += drawnNanos[slot];
      profile_.widgetCounts[slot] += 1;
    }
  }
  if (patches.empty()) return nullptr;
  // The raster is shared and const, so it can pass from the prefetch thread to the composing one
  // without copying and without a lock on its contents.
  return std::make_shared<const std::vector<OverlayPatch>>(std::move(patches));
}

// isDetached() is true only when nobody else shares the pixels, so a patch still laid in a raster
// or kept in a cache is never overwritten. A null image means none fits, and the drawing thread
// makes one.
QImage TrackVideoOverlayCompositor::reusablePatchImage(QSize size) {
  std::lock_guard guard(patchImageLock_);
  const auto found = std::find_if(patchImages_.begin(), patchImages_.end(),
                                  [&](const QImage& kept) { return kept.size() == size && kept.isDetached(); });
  if (found == patchImages_.end()) return {};
  QImage image = std::move(*found);
  patchImages_.erase(found);
  return image;
}

// The list is bounded by the number of widgets, and the oldest images go first. A null image, left
// by a piece whose drawing failed, is not kept.
void TrackVideoOverlayCompositor::keepPatchImage(const QImage& image, std::size_t widgetCount) {
  if (image.isNull()) return;
  std::lock_guard guard(patchImageLock_);
  patchImages_.push_back(image);
  const std::size_t most = kKeptPatchImagesPerWidget * widgetCount;
  if (patchImages_.size() > most) {
    patchImages_.erase(patchImages_.begin(), patchImages_.end() - static_cast<std::ptrdiff_t>(most));
  }
}

std::int64_t TrackVideoOverlayCompositor::valuePatchDraws() const {
  std::lock_guard guard(valuePatchLock_);
  return valuePatchDraws_;
}

// Gives the raster away once: the exchange leaves null behind. A raster for another key stays
// where it is until the worker replaces it.
OverlayRaster TrackVideoOverlayCompositor::takePrefetchedDynamic(std::int64_t key) {
  std::lock_guard guard(prefetchLock_);
  if (prefetchedKey_ != key || !prefetchedOverlay_) return nullptr;
  prefetchedKey_.reset();
  return std::exchange(prefetchedOverlay_, nullptr);
}

// Queues the overlay frame after `afterKey` for the worker; without a painter or a later frame
// there is nothing to queue.
void TrackVideoOverlayCompositor::prefetchDynamicOverlay(std::int64_t afterKey) {
  const TrackVideoOverlayPainter* overlayPainter = instruction_->painter.get();
  if (overlayPainter == nullptr) return;
  const TrackVideoOverlayFrame* next = overlayPainter->frameAfter(afterKey);
  if (next == nullptr) return;
  {
    std::lock_guard guard(prefetchLock_);
    // The composing thread asks again on every output frame, so a frame already drawn or under way
    // must not be queued twice.
    if (prefetchedKey_ == next->videoMs || prefetchInFlightKey_ == next->videoMs) return;
    prefetchInFlightKey_ = next->videoMs;
    prefetchQueue_.push_back(next->videoMs);
  }
  // Notified after the lock is released, so the worker does not wake up only to wait for it.
  prefetchWake_.notify_one();
}

// The worker's loop: it takes one key at a time under the lock but draws without it, so compose()
// can take a raster or queue a key meanwhile.
void TrackVideoOverlayCompositor::runPrefetchQueue() {
  for (;;) {
    std::int64_t key = 0;
    {
      std::unique_lock guard(prefetchLock_);
      prefetchWake_.wait(guard, [&] { return prefetchStopping_ || !prefetchQueue_.empty(); });
      if (prefetchStopping_) return;
      key = prefetchQueue_.front();
      prefetchQueue_.pop_front();
    }
    const auto& in = *instruction_;
    // After cancellation the key is dropped undrawn. The in-flight mark is cleared and the waiters
    // are told, so that nobody waits for a raster that will not come.
    if (in.isCancelled && in.isCancelled()) {
      {
        std::lock_guard guard(prefetchLock_);
        prefetchInFlightKey_.reset();
      }
      prefetchIdle_.notify_all();
      continue;
    }
    // The painter is not tested here, because prefetchDynamicOverlay() queues keys only when there
    // is one.
    const TrackVideoOverlayFrame* frame = in.painter->frame(key);
    OverlayRaster raster = frame != nullptr ? renderDynamicOverlay(*frame, false) : nullptr;
    {
      std::lock_guard guard(prefetchLock_);
      // There is room for one raster drawn ahead, so a newer one replaces one that was never
      // taken.
      prefetchedKey_ = key;
      prefetchedOverlay_ = std::move(raster);
      prefetchInFlightKey_.reset();
    }
    prefetchIdle_.notify_all();
  }
}

void TrackVideoOverlayCompositor::waitForPrefetch() {
  std::unique_lock guard(prefetchLock_);
  prefetchIdle_.wait(guard, [&] { return prefetchStopping_ || (prefetchQueue_.empty() && !prefetchInFlightKey_); });
}

void TrackVideoOverlayCompositor::logMissingCameraOnce(const std::string& sourceId) {
  // insert() tells whether the id is new, so each camera source is logged once per compositor
  // rather than on every frame without footage.
  if (!loggedMissingCameraSourceIds_.insert(sourceId).second) return;
  TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Camera source '" + sourceId + "' has no footage for " +
                                       "part of this render; its tile is left out there.",
                                   "debug");
}

void TrackVideoOverlayCompositor::logFrameDimensionsIfNeeded(const CompositorSourceFrame& main) {
  const auto& in = *instruction_;
  // The flag is set only when the line is really written, and the line is written for the first
  // composed frame alone.
  if (!in.logDiagnostics || loggedFrameDimensions_) return;
  loggedFrameDimensions_ = true;
  const auto whole = [](double value) { return std::to_string(static_cast<std::int64_t>(value)); };
  const std::size_t routePoints = in.painter ? in.painter->inputs().route.size() : 0;
  TrackVideoExportDiagnostics::log(
      "[TrackExportPerf] source=" + std::to_string(main.width()) + "x" + std::to_string(main.height()) +
          " render=" + whole(in.renderSize.width()) + "x" + whole(in.renderSize.height()) +
          " overlay=" + whole(in.overlaySize.width()) + "x" + whole(in.overlaySize.height()) +
          " routePoints=" + std::to_string(routePoints) + " device=" + machineName() +
          " " + hostSystemLogFields() + " thermal=unknown compositor=" + backendName() +
          choiceText(in.compositorChoice),
      "debug");
}

// Adds one frame to the running window and, once the window is full, logs the averages and starts
// a new one. The flags are added as 0 or 1. It touches profile_ without a lock and so belongs on
// the composing thread.
void TrackVideoOverlayCompositor::recordProfile(std::uint64_t overlayNanos, std::uint64_t renderNanos, bool cacheHit,
                                                bool cacheMiss, bool staticRendered, bool dynamicRendered,
                                                bool prefetchHit, bool gpuFallback, bool yuv420) {
  ProfileWindow& p = profile_;
  p.yuv420Frames += yuv420;
  if (gpuFallback) ++p.fallbacks;
  ++p.frames;
  p.overlayNanos += overlayNanos;
  p.renderNanos += renderNanos;
  p.hits += cacheHit;
  p.misses += cacheMiss;
  p.staticRenders += staticRendered;
  p.dynamicRenders += dynamicRendered;
  p.prefetchHits += prefetchHit;
  if (p.frames < kProfileWindowFrames) return;

  const double f = p.frames;
  // Wall time counts from the window's start, so it includes whatever happens between compose()
  // calls, unlike the overlay and render averages. As an example, 240 frames in 6 s give 25 ms per
  // frame and 40 fps.
  const double wallPerFrame = static_cast<double>(nanosSince(p.start)) / f / 1e6;
  const double throughput = wallPerFrame > 0 ? 1000.0 / wallPerFrame : 0.0;
  const auto chase = instruction_->painter ? instruction_->painter->takeChaseImageCounters()
                                           : TrackVideoChaseImages::Counters{};
  TrackVideoExportDiagnostics::log(
      formattedDiagnostic("[TrackExportPerf] frames=%ld overlayCPU=%.2fms gpuRender=%.2fms wall/frame=%.2fms throughput=%.1ffps "
             "static=%ld dynamic=%ld hits=%ld misses=%ld prefetch=%ld backend=%s fallbacks=%ld chaseInline=%ld "
             "chaseLookup=%.2fms yuv420=%ld",
             static_cast<long>(p.frames), static_cast<double>(p.overlayNanos) / f / 1e6,
             static_cast<double>(p.renderNanos) / f / 1e6, wallPerFrame, throughput, static_cast<long>(p.staticRenders),
             static_cast<long>(p.dynamicRenders), static_cast<long>(p.hits), static_cast<long>(p.misses),
             static_cast<long>(p.prefetchHits), backendName().c_str(), static_cast<long>(p.fallbacks),
             static_cast<long>(chase.inlineDecodes), static_cast<double>(chase.lookupNanos) / f / 1e6,
             static_cast<long>(p.yuv420Frames)),
      "debug");
  // Has to run before the window is replaced, since it reads the same counters.
  logWidgetProfile();
  // The names are carried over because renderDynamicOverlay() fills them only when the widget
  // count differs from the counters' size, and the counters are set back to that same size here.
  std::vector<std::string> names = std::move(p.widgetNames);
  const std::size_t slotCount = names.size();
  p = ProfileWindow{};
  p.widgetNames = std::move(names);
  p.widgetNanos.assign(slotCount, 0);
  p.widgetCounts.assign(slotCount, 0);
}

// Writes one entry per widget that drew values in the window, such as
// "name#2:n=30/240,tot=15.00ms,avg=0.500ms". The average is per drawing, not per frame, so a
// widget whose patch is mostly kept still shows its real cost.
void TrackVideoOverlayCompositor::logWidgetProfile() {
  const ProfileWindow& p = profile_;
  std::string entries;
  for (std::size_t i = 0; i < p.widgetNames.size() && i < p.widgetCounts.size(); ++i) {
    const int count = p.widgetCounts[i];
    if (count <= 0) continue;
    const double totalMs = static_cast<double>(p.widgetNanos[i]) / 1e6;
    if (!entries.empty()) entries += " ";
    // The slot number keeps two widgets of the same type apart.
    entries += p.widgetNames[i] + "#" + std::to_string(i) + ":n=" + std::to_string(count) + "/" +
               std::to_string(p.frames) + "," + formattedDiagnostic("tot=%.2fms,avg=%.3fms", totalMs, totalMs / count);
  }
  if (entries.empty()) return;
  TrackVideoExportDiagnostics::log(
      "[TrackExportPerf][widgets] frames=" + std::to_string(p.frames) + " thermal=unknown " + entries, "debug");
}

}  // namespace quorvane::exportkit
