/*
 * Draws stage frames one at a time on a thread owned by the compositor. startRequest stamps a
 * request with the cancel generation and queues a job; runQueue takes jobs in order, and process
 * chooses the stage frame, builds an overlay instruction from the current placements and hands
 * both to Renderer. Placements and counters sit in the live state behind its own lock, so they can
 * change while a frame is drawn. The last stage frame and the overlay compositor are used by jobs
 * alone and need no lock. The destructor lets the queue run empty before it joins.
 */
#include "exportkit/stage/track_composited_stage_compositor.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_overlay_compositor.h"

namespace quorvane::exportkit {
namespace {

// One shared GLES renderer handed to each overlay compositor the stage makes.
class SharedGpuRenderer final : public GpuFrameRenderer {
 public:
  // Each overlay compositor takes a unique_ptr to its renderer, so it gets this thin wrapper;
  // dropping the compositor then leaves the shared GLES renderer alive for the next one.
  explicit SharedGpuRenderer(std::shared_ptr<GpuFrameRenderer> inner) : inner_(std::move(inner)) {}
  bool render(const GpuFrameInputs& frame) override { return inner_->render(frame); }
  std::string backendName() const override { return inner_->backendName(); }

 private:
  std::shared_ptr<GpuFrameRenderer> inner_;
};

// Compares position by position, so the same cameras in another order count as a change. A NaN
// zoom or pan differs from itself, which makes the arrangement count as changed on each frame.
bool sameCameras(const std::vector<TrackVideoCameraCompositionSource>& a,
                 const std::vector<TrackVideoCameraCompositionSource>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.sourceTrackID != y.sourceTrackID || x.rect != y.rect || x.fit != y.fit || x.mirrorImage != y.mirrorImage ||
        x.rotationQuarterTurns != y.rotationQuarterTurns || x.zoomScale != y.zoomScale || x.panX != y.panX ||
        x.panY != y.panY || !(x.preferredTransform == y.preferredTransform)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns a copy, so the caller can walk the list without holding the lock.
std::vector<TrackCompositedStagePlacement> TrackCompositedStageLiveState::placements() const {
  std::lock_guard guard(lock_);
  return placements_;
}

void TrackCompositedStageLiveState::setPlacements(std::vector<TrackCompositedStagePlacement> placements) {
  std::lock_guard guard(lock_);
  placements_ = std::move(placements);
}

// The time is added for composed frames alone; held and blank frames leave the mean and maximum
// untouched. The reported flags are never reset, so each kind returns true once in the life of the
// object.
bool TrackCompositedStageLiveState::record(FrameOutcome outcome, std::uint64_t nanos) {
  std::lock_guard guard(lock_);
  switch (outcome) {
    case FrameOutcome::composed:
      ++composedFrames_;
      composeNanosTotal_ += nanos;
      composeNanosMax_ = std::max(composeNanosMax_, nanos);
      return false;
    case FrameOutcome::held: {
      ++heldFrames_;
      const bool first = !reportedHold_;
      reportedHold_ = true;
      return first;
    }
    case FrameOutcome::blank: {
      ++blankFrames_;
      const bool first = !reportedBlank_;
      reportedBlank_ = true;
      return first;
    }
  }
  return false;
}

QVariantMap TrackCompositedStageLiveState::summary() const {
  std::lock_guard guard(lock_);
  QVariantMap summary;
  summary.insert("composedFrames", static_cast<qint64>(composedFrames_));
  summary.insert("heldFrames", static_cast<qint64>(heldFrames_));
  summary.insert("blankFrames", static_cast<qint64>(blankFrames_));
  // Nanoseconds to milliseconds with two decimals: 3 frames totalling 50,000,000 ns average
  // 16.6667 ms, times 100 rounds to 1667, giving 16.67. The zero test avoids dividing by no
  // frames.
  const double mean = composedFrames_ == 0 ? 0.0
                                           : std::round(static_cast<double>(composeNanosTotal_) /
                                                             static_cast<double>(composedFrames_) / 1'000'000.0 * 100.0) /
                                                 100.0;
  summary.insert("composeMsMean", mean);
  // Dividing by 10,000 gives hundredths of a millisecond, so 16,666,667 ns rounds to 1667 and
  // becomes 16.67.
  summary.insert("composeMsMax", std::round(static_cast<double>(composeNanosMax_) / 10'000.0) / 100.0);
  return summary;
}

std::vector<std::int32_t> TrackCompositedStageInstruction::requiredSourceTrackIDs() const {
  std::vector<std::int32_t> ids{stageTrackID};
  for (const auto& [key, tile] : tileTracks) ids.push_back(tile.trackID);
  return ids;
}

AffineTransform TrackCompositedStageInstruction::transformAt(MediaTime time,
                                                             const std::vector<TimedTransform>& transforms) {
  if (transforms.empty()) return {};
  AffineTransform candidate = transforms.front().transform;
  for (const TimedTransform& timed : transforms) {
    if (timed.range.containsTime(time)) return timed.transform;
    // The last started entry in list order wins, so the list has to be in ascending start order.
    // With stretches 0 to 5 and 8 to 10, time 6 lies in the gap and keeps the first transform.
    if (timed.range.start <= time) candidate = timed.transform;
  }
  return candidate;
}

// What draws the frames: overlay compositors over one GLES renderer (or the CPU), one compositor per
// arrangement of the frame, remade when the placements or a transform change.
struct TrackCompositedStageCompositor::Renderer {
  StageRendererChoice choice = StageRendererChoice::automatic;
  // Null for the CPU choice or when the GLES renderer could not be made; draw then passes the
  // compositor a null renderer.
  std::shared_ptr<GpuFrameRenderer> gles;
  std::shared_ptr<TrackVideoOverlayCompositionInstruction> current;
  std::unique_ptr<TrackVideoOverlayCompositor> compositor;

  std::shared_ptr<PixelBuffer> draw(std::shared_ptr<TrackVideoOverlayCompositionInstruction> wanted,
                                    const VideoCompositionRequest& request) {
    // An unchanged arrangement keeps its compositor from frame to frame. The null test must come
    // first, because current is unset until the first build.
    if (!compositor || !(current->preferredTransform == wanted->preferredTransform) ||
        current->renderSize != wanted->renderSize || !sameCameras(current->cameraSources, wanted->cameraSources)) {
      // The old compositor goes before its replacement is built, so two never exist together. If
      // the constructor throws, compositor stays null and the next draw builds again.
      compositor.reset();
      current = std::move(wanted);
      std::unique_ptr<GpuFrameRenderer> gpu;
      if (gles) gpu = std::make_unique<SharedGpuRenderer>(gles);
      compositor = std::make_unique<TrackVideoOverlayCompositor>(current, std::move(gpu));
    }
    return compositor->compose(request);
  }
};

TrackCompositedStageCompositor::TrackCompositedStageCompositor(
    std::shared_ptr<const TrackCompositedStageInstruction> instruction, StageRendererChoice renderer)
    : instruction_(std::move(instruction)) {
  // With the choice none, renderer_ stays null, and process turns its frames blank. It is set
  // before the thread starts, so jobs see it without a lock.
  if (renderer != StageRendererChoice::none) {
    renderer_ = std::make_unique<Renderer>();
    renderer_->choice = renderer;
  }
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), kRenderThreadName);
    runQueue();
  });
  // The GLES context is made on the render thread that uses it.
  if (renderer == StageRendererChoice::automatic) {
    // The job refers to this local promise, so the constructor has to wait below before it
    // returns. By then gles is settled, and rendererName can read it from another thread.
    std::promise<void> made;
    {
      std::lock_guard guard(queueLock_);
      queue_.push_back([this, &made] {
        std::string reason;
        renderer_->gles = makeGlesFrameRenderer(&reason);
        if (!renderer_->gles) {
          TrackVideoExportDiagnostics::log("[CompositedStage] GLES renderer unavailable (" + reason +
                                               "); composing on the CPU",
                                           "debug");
        }
        made.set_value();
      });
    }
    queueWake_.notify_all();
    made.get_future().wait();
  }
}

// Jobs still queued are run, not dropped, so their finish callbacks are called. This must not
// happen on the render thread, since a thread cannot join itself.
TrackCompositedStageCompositor::~TrackCompositedStageCompositor() {
  {
    std::lock_guard guard(queueLock_);
    stopping_ = true;
  }
  queueWake_.notify_all();
  thread_.join();
}

std::string TrackCompositedStageCompositor::rendererName() const {
  if (!renderer_) return "none";
  return renderer_->gles ? "gles" : "cpu";
}

void TrackCompositedStageCompositor::runQueue() {
  std::unique_lock guard(queueLock_);
  while (true) {
    queueWake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the job runs, so other threads can queue requests during a draw
    // and a finish callback can itself call startRequest.
    guard.unlock();
    job();
    guard.lock();
  }
}

void TrackCompositedStageCompositor::startRequest(VideoCompositionRequest request, Finish finish) {
  std::int64_t generation = 0;
  {
    std::lock_guard guard(cancelLock_);
    // The generation is read on submission and compared when the job begins. A request stamped 3
    // finishes with no frame if a cancel has since made it 4; a job already past that comparison
    // draws to the end.
    generation = cancelGeneration_;
  }
  {
    std::lock_guard guard(queueLock_);
    queue_.push_back([this, request = std::move(request), finish = std::move(finish), generation] {
      bool stale = false;
      {
        std::lock_guard cancel(cancelLock_);
        stale = cancelGeneration_ != generation;
      }
      if (stale) {
        finish(nullptr);
        return;
      }
      process(request, finish);
    });
  }
  queueWake_.notify_all();
}

// Nothing is taken off the queue: stale jobs still come up in turn and call finish with null, so a
// waiting compose is released.
void TrackCompositedStageCompositor::cancelAllPendingRequests() {
  std::lock_guard guard(cancelLock_);
  ++cancelGeneration_;
}

// Blocks until the render thread has answered. Calling it on that thread, for example from a
// finish callback, would deadlock, as the job it waits for could never start.
std::shared_ptr<PixelBuffer> TrackCompositedStageCompositor::compose(const VideoCompositionRequest& request) {
  std::promise<std::shared_ptr<PixelBuffer>> done;
  auto frame = done.get_future();
  startRequest(request, [&done](std::shared_ptr<PixelBuffer> picture) { done.set_value(std::move(picture)); });
  return frame.get();
}

// The pool must not be null; process checks it before any call here.
void TrackCompositedStageCompositor::finishBlank(const std::shared_ptr<PixelBufferPool>& pool, const Finish& finish) {
  if (instruction_->live->record(TrackCompositedStageLiveState::FrameOutcome::blank, 0)) {
    TrackVideoExportDiagnostics::log(kBlankLine, "debug");
  }
  std::shared_ptr<PixelBuffer> output = pool->acquire();
  std::fill(output->bytes.begin(), output->bytes.end(), std::uint8_t{0});
  finish(std::move(output));
}

void TrackCompositedStageCompositor::process(const VideoCompositionRequest& request, const Finish& finish) {
  const TrackCompositedStageInstruction& in = *instruction_;
  // A request without a usable pool ends here uncounted, before it can change the held frame.
  if (!request.pool || request.pool->width() < 1 || request.pool->height() < 1) {
    finish(nullptr);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const MediaTime t = request.compositionTime;

  auto outcome = TrackCompositedStageLiveState::FrameOutcome::composed;
  // A null pointer stored under the stage track counts as a gap, just like a missing entry.
  if (auto found = request.sourceFrames.find(in.stageTrackID); found != request.sourceFrames.end() && found->second) {
    lastStageFrame_ = found->second;
  } else if (lastStageFrame_) {
    outcome = TrackCompositedStageLiveState::FrameOutcome::held;
  } else {
    finishBlank(request.pool, finish);
    return;
  }

  // One snapshot serves the whole frame, so a setPlacements call midway takes effect from the next
  // one.
  const std::vector<TrackCompositedStagePlacement> placements = in.live->placements();
  const double W = in.renderSize.width(), H = in.renderSize.height();
  auto drawn = std::make_shared<TrackVideoOverlayCompositionInstruction>();
  drawn->timeRange = {MediaTime::zero(), in.timeRange.duration};
  drawn->sourceTrackID = in.stageTrackID;
  drawn->renderSize = in.renderSize;
  drawn->overlaySize = in.renderSize;
  drawn->preferredTransform = TrackCompositedStageInstruction::transformAt(t, in.stageTransforms);
  VideoCompositionRequest frames{t, request.frameIndex, {}, request.pool};
  // A held frame goes in under the stage track's own ID, so the overlay compositor handles it like
  // a fresh one.
  frames.sourceFrames.emplace(in.stageTrackID, lastStageFrame_);
  for (const TrackCompositedStagePlacement& placement : placements) {
    const auto tile = in.tileTracks.find(placement.key);
    // The end is exclusive: a tile whose footageEnd equals t is already left out.
    if (tile == in.tileTracks.end() || !(t < tile->second.footageEnd)) continue;
    const auto frame = request.sourceFrames.find(tile->second.trackID);
    // Unlike the stage, a tile is not held through a gap. Leaving it out also changes the camera
    // list, so draw rebuilds the compositor.
    if (frame == request.sourceFrames.end() || !frame->second) continue;
    frames.sourceFrames.emplace(tile->second.trackID, frame->second);
    TrackVideoCameraCompositionSource camera;
    camera.sourceId = placement.key;
    camera.sourceTrackID = tile->second.trackID;
    // Fractions become render pixels: at 1920x1080, a rect of 0.75, 0.5, 0.25, 0.25 gives x 1440,
    // y 540, width 480, height 270.
    camera.rect = QRectF(placement.rect.x * W, placement.rect.y * H, placement.rect.width * W, placement.rect.height * H);
    camera.fit = placement.fit;
    camera.mirrorImage = placement.mirror;
    camera.rotationQuarterTurns = placement.quarterTurns;
    camera.zoomScale = placement.zoom;
    camera.panX = placement.panX;
    camera.panY = placement.panY;
    camera.preferredTransform = TrackCompositedStageInstruction::transformAt(t, tile->second.transforms);
    // The end of the footage was tested above, so this one is put out of reach; half the maximum
    // can still be added to without overflow.
    camera.footageEndMs = std::numeric_limits<std::int64_t>::max() / 2;
    drawn->cameraSources.push_back(std::move(camera));
  }

  if (!renderer_) {
    finishBlank(request.pool, finish);
    return;
  }
  std::shared_ptr<PixelBuffer> output;
  // An exception leaving the job would end the render thread's function and terminate the process,
  // so a failed draw becomes a blank frame.
  try {
    output = renderer_->draw(std::move(drawn), frames);
  } catch (const std::exception&) {
    output = nullptr;
  }
  // A held frame that fails to draw is counted as blank alone, since the held outcome is not
  // recorded until after this.
  if (!output) {
    finishBlank(request.pool, finish);
    return;
  }
  const auto nanos = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  // True can only mean the first held frame here, because record returns false for composed ones.
  if (in.live->record(outcome, nanos)) TrackVideoExportDiagnostics::log(kHeldLine, "debug");
  finish(std::move(output));
}

}  // namespace quorvane::exportkit
