/*
 * Turns each step of a FramePlan into a GlesFrameDraw in the same order, so later steps cover
 * earlier ones, and has the GLES renderer write the result into the output's bytes. Callers get
 * the class only through makeGlesFrameRenderer, as a GpuFrameRenderer.
 */
#include "exportkit/gpu/track_video_overlay_gles_renderer.h"
#include "exportkit/render/track_video_overlay_compositor.h"

namespace quorvane::exportkit {
namespace {

// A frame plan drawn by the GLES renderer.
class GlesFrameRenderer final : public GpuFrameRenderer {
 public:
  explicit GlesFrameRenderer(std::unique_ptr<TrackVideoOverlayGlesRenderer> gles) : gles_(std::move(gles)) {}

  bool render(const GpuFrameInputs& inputs) override {
    const FramePlan& plan = *inputs.plan;
    GlesFrame frame;
    frame.width = plan.width;
    frame.height = plan.height;
    frame.draws.reserve(plan.steps.size());
    for (const FrameStep& step : plan.steps) {
      GlesFrameDraw draw;
      draw.toOutput = step.toOutput;
      draw.scissor = step.scissor;
      draw.opacity = step.opacity;
      switch (step.kind) {
        case FrameStep::Kind::fill:
          draw.kind = GlesFrameDraw::Kind::fill;
          draw.rect = step.rect;
          break;
        case FrameStep::Kind::overlay:
          draw.kind = GlesFrameDraw::Kind::image;
          // The draw takes a shared QImage handle, not a copy of the pixels.
          draw.image = std::make_shared<const QImage>(step.overlay);
          break;
        case FrameStep::Kind::footage: {
          const AVFrame& nv12 = *step.source->nv12Picture();
          draw.kind = GlesFrameDraw::Kind::footage;
          // Plane 0 is luma and plane 1 the interleaved chroma, each with its own stride. These
          // are raw pointers into the source's picture, so the request's frames must outlive the
          // render call below.
          draw.picture = {nv12.data[0], nv12.linesize[0], nv12.data[1], nv12.linesize[1], nv12.width, nv12.height,
                          step.source->fullRange, step.source->bt709};
          break;
        }
      }
      frame.draws.push_back(std::move(draw));
    }
    return gles_->render(frame, inputs.output->bytes.data(), inputs.output->stride);
  }

  std::string backendName() const override { return "gles"; }
  std::string deviceName() const override { return gles_->deviceName(); }
  bool softwareRasteriser() const override { return gles_->softwareRasteriser(); }

 private:
  std::unique_ptr<TrackVideoOverlayGlesRenderer> gles_;
};

}  // namespace

// Answers null when the renderer cannot be created; `reason` is handed to create().
std::unique_ptr<GpuFrameRenderer> makeGlesFrameRenderer(std::string* reason) {
  auto gles = TrackVideoOverlayGlesRenderer::create(reason);
  if (!gles) return nullptr;
  return std::make_unique<GlesFrameRenderer>(std::move(gles));
}

}  // namespace quorvane::exportkit
