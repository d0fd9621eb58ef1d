#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exportkit/media/video_compositor.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_run.h"
#include "exportkit/render/track_video_frame_geometry.h"

// The frame compositor of overlay exports: main footage, dissolves, camera tiles and the painter's overlay,
// drawn into each output picture on the CPU (QPainter over the output), or by a GPU frame renderer while it
// works.
namespace quorvane::exportkit {

// Which compositor an export asks for. QUORVANE_EXPORT_COMPOSITOR set to "gles" or "cpu" forces that one
// (tests that need the GLES path on a software rasteriser force it); anything else leaves the choice to the
// device.
enum class CompositorPreference { automatic, gles, cpu };
CompositorPreference compositorPreferenceFromEnvironment();

// Why an export's frames are drawn where they are; its profile line says it once.
struct CompositorChoice {
  enum class Reason { unsaid, hardwareDevice, forcedGles, forcedCpu, softwareRasteriser, noGpuRenderer };
  Reason reason = Reason::unsaid;
  std::string device;  // the GPU's name, when one was started
  // "gles-device", "forced-gles", "forced-cpu", "software-rasteriser" or "no-gpu"; empty when unsaid.
  std::string reasonName() const;
};

// Everything the compositor of one render needs; made by the renderer and never changed afterwards.
struct TrackVideoOverlayCompositionInstruction {
  MediaTimeRange timeRange;  // its start is the zero of the frames' composition milliseconds
  std::int32_t sourceTrackID = 0;
  QSizeF renderSize;
  QSizeF overlaySize;
  AffineTransform preferredTransform;
  bool mainCameraMirrorImage = false;
  std::int64_t mainCameraRotationQuarterTurns = 0;
  std::optional<QSizeF> backgroundFootageSize;  // letterboxed when its aspect differs from the frame
  double mainCameraZoomScale = 1.0;
  double mainCameraPanX = 0.0, mainCameraPanY = 0.0;
  std::int64_t clipStartMs = 0;  // overlay time of composition time zero
  std::shared_ptr<const TrackVideoOverlayPainter> painter;
  std::vector<TrackVideoCameraCompositionSource> cameraSources;          // drawn in this order
  std::vector<TrackVideoTransitionCompositionSource> transitionSources;  // drawn in this order
  std::function<bool()> isCancelled;                                     // callable from any thread
  bool logDiagnostics = false;
  std::shared_ptr<TrackVideoCompositorProgress> progress;
  CompositorChoice compositorChoice;  // for the profile line

  // The main track, then every camera source's track, then every dissolve's.
  std::vector<std::int32_t> requiredSourceTrackIDs() const;
  MainFootagePlacement mainPlacement() const;
};

// One piece of an overlay raster: a premultiplied picture stretched over `rect` of the overlay.
struct OverlayPatch {
  QImage image;
  QRectF rect;
};
// An overlay raster, drawn in list order; null means nothing to draw.
using OverlayRaster = std::shared_ptr<const std::vector<OverlayPatch>>;

// The static raster's size: the overlay size, scaled so that its longer side is at most 1920 px (rounded,
// at least 2).
QSize staticOverlayRasterSize(QSizeF overlaySize);

// One step of drawing a frame, in frame pixels with the origin at the top left; steps are drawn in order
// with premultiplied source-over blending.
struct FrameStep {
  enum class Kind { footage, fill, overlay };
  Kind kind = Kind::fill;
  const CompositorSourceFrame* source = nullptr;  // footage
  std::int32_t trackId = 0;                       // footage: whose conversion buffers to use
  QTransform toOutput;                            // footage and overlay: picture pixels to frame pixels
  QRectF rect;                                    // fill: a black rectangle
  std::optional<QRect> scissor;                   // drawing stays inside it
  double opacity = 1.0;                           // footage: its fade; fill: the black's alpha
  QImage overlay;                                 // overlay: a premultiplied patch
};

// Every step of one frame. `uprightFill` says the first step is the main footage filling the frame as
// recorded, so it may be scaled straight into the output.
struct FramePlan {
  int width = 0, height = 0;
  bool uprightFill = false;
  std::vector<FrameStep> steps;
};

// What a GPU frame renderer is handed for one frame.
struct GpuFrameInputs {
  const FramePlan* plan = nullptr;
  PixelBuffer* output = nullptr;
};

// A frame renderer on a GPU; answers false when it could not render the frame (the compositor then draws
// it on the CPU and never asks again).
class GpuFrameRenderer {
 public:
  virtual ~GpuFrameRenderer() = default;
  virtual bool render(const GpuFrameInputs& frame) = 0;
  virtual std::string backendName() const = 0;
  // The device's name (GL_RENDERER), when known.
  virtual std::string deviceName() const { return {}; }
  // The device rasterises in software, where the CPU compositor is the faster one.
  virtual bool softwareRasteriser() const { return false; }
};

// The GLES frame renderer; none when EGL cannot start (the reason is logged by the compositor's caller).
std::unique_ptr<GpuFrameRenderer> makeGlesFrameRenderer(std::string* reason = nullptr);

// The export's frame renderer, made by `make` unless the CPU is forced: kept on a hardware device or when
// GLES is forced; let go on a software rasteriser, where the CPU compositor is faster. `choice` gets which
// and why.
std::unique_ptr<GpuFrameRenderer> chooseFrameRenderer(CompositorPreference preference,
                                                      const std::function<std::unique_ptr<GpuFrameRenderer>()>& make,
                                                      CompositorChoice* choice = nullptr);

class Yuv420FrameDrawer;

class TrackVideoOverlayCompositor final : public VideoCompositor {
 public:
  static constexpr const char* kFrameFailureMessage = "Overlay compositor could not render a frame.";
  static constexpr int kProfileWindowFrames = 120;

  // Without a GPU renderer every frame is drawn on the CPU and the fallback line is written once (unless the
  // instruction's choice says the CPU was chosen).
  explicit TrackVideoOverlayCompositor(std::shared_ptr<const TrackVideoOverlayCompositionInstruction> instruction,
                                       std::unique_ptr<GpuFrameRenderer> gpu = nullptr);
  ~TrackVideoOverlayCompositor() override;

  std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override;

  // The overlay of one frame, as the CPU path draws it (for comparisons and the GPU path). The value patches
  // of one frame are drawn side by side on threads of Qt's global pool (a pass of little drawing stays on the
  // calling thread).
  OverlayRaster renderStaticOverlay();
  OverlayRaster renderDynamicOverlay(const TrackVideoOverlayFrame& frame, bool profile);
  OverlayRaster takePrefetchedDynamic(std::int64_t key);
  void prefetchDynamicOverlay(std::int64_t afterKey);

  bool onGpuPath() const { return gpu_ && !gpuDisabled_; }
  // The painter's value patches drawn so far on any thread (for the prefetch tests).
  std::int64_t valuePatchDraws() const;
  // Returns once no frame waits to be drawn ahead or is being drawn ahead (for the prefetch tests).
  void waitForPrefetch();

 private:
  struct ScratchPicture {
    Scaler scaler;
    PixelBuffer picture;
  };
  struct ProfileWindow {
    int frames = 0;
    std::uint64_t overlayNanos = 0, renderNanos = 0;
    int hits = 0, misses = 0, staticRenders = 0, dynamicRenders = 0, prefetchHits = 0, fallbacks = 0;
    int yuv420Frames = 0;  // drawn straight into the encoder's 4:2:0 picture
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::vector<std::string> widgetNames;
    std::vector<std::uint64_t> widgetNanos;
    std::vector<int> widgetCounts;
  };

  [[noreturn]] void failFrame(const VideoCompositionRequest& request, const char* guardName);
  FramePlan planFrame(const VideoCompositionRequest& request, std::int64_t compositionMs,
                      const CompositorSourceFrame& main, int width, int height);
  void drawOnCpu(const FramePlan& plan, PixelBuffer& output);
  void logMissingCameraOnce(const std::string& sourceId);
  void logFrameDimensionsIfNeeded(const CompositorSourceFrame& main);
  void recordProfile(std::uint64_t overlayNanos, std::uint64_t renderNanos, bool cacheHit, bool cacheMiss,
                     bool staticRendered, bool dynamicRendered, bool prefetchHit, bool gpuFallback, bool yuv420);
  void logWidgetProfile();
  std::string backendName() const;
  void runPrefetchQueue();
  std::shared_ptr<AVFrame> reusableYuv420Picture();
  QImage reusablePatchImage(QSize size);
  void keepPatchImage(const QImage& image, std::size_t widgetCount);

  std::shared_ptr<const TrackVideoOverlayCompositionInstruction> instruction_;
  std::unique_ptr<GpuFrameRenderer> gpu_;
  bool gpuDisabled_ = false;
  bool loggedGpuFallback_ = false;
  QRectF canvas_;

  OverlayRaster cachedStaticOverlay_;
  bool staticOverlayDrawn_ = false;
  std::optional<std::int64_t> cachedDynamicKey_;
  OverlayRaster cachedDynamicOverlay_;

  std::mutex liftedChromeLock_;
  std::map<std::size_t, OverlayPatch> liftedChrome_;
  mutable std::mutex valuePatchLock_;
  std::map<std::size_t, std::pair<std::string, OverlayPatch>> valuePatches_;
  std::int64_t valuePatchDraws_ = 0;
  std::mutex slotCostLock_;
  std::vector<double> slotCostNanos_;  // each slot's recent value-patch drawing time, for sharing out the next
  double chaseLookAheadNanos_ = 0;     // the recent time of looking up the next frame's chase picture
  // Patch pictures handed out, drawn into again (cleared) once their holders have let go: a frame's patches
  // then need no fresh memory, and each keeps the raster engine Qt made for it.
  static constexpr std::size_t kKeptPatchImagesPerWidget = 3;
  std::mutex patchImageLock_;
  std::vector<QImage> patchImages_;  // the oldest first

  std::mutex prefetchLock_;
  std::optional<std::int64_t> prefetchedKey_;
  OverlayRaster prefetchedOverlay_;
  std::optional<std::int64_t> prefetchInFlightKey_;
  std::deque<std::int64_t> prefetchQueue_;  // videoMs of frames to draw ahead
  bool prefetchStopping_ = false;
  std::condition_variable prefetchWake_;
  std::condition_variable prefetchIdle_;
  std::thread prefetchThread_;

  ProfileWindow profile_;
  bool loggedFrameDimensions_ = false;
  std::set<std::string> loggedMissingCameraSourceIds_;
  Scaler mainScaler_;
  std::map<std::int32_t, ScratchPicture> scratch_;
  // 4:2:0 pictures handed out, taken again once their holders have let go.
  static constexpr std::size_t kKeptYuv420Pictures = 8;
  std::vector<std::shared_ptr<AVFrame>> yuv420Pictures_;
  std::unique_ptr<Yuv420FrameDrawer> yuv420Drawer_;
};

}  // namespace quorvane::exportkit
