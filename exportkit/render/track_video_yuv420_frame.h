#pragma once

#include <memory>

#include "exportkit/render/track_video_overlay_compositor.h"

// Frames drawn straight into the encoder's 4:2:0 picture: when the main footage fills the frame as recorded
// and only overlay patches lie over it, its decoded planes are copied and the patches blended into them in
// the encoder's colours (BT.709, video range), skipping the conversions to BGRA and back.
namespace quorvane::exportkit {

// Whether the plan can be drawn that way: the main footage first, at the frame's own size (even sides),
// upright, opaque and unclipped, in BT.709 video range; then only opaque, unclipped overlay patches placed
// at whole pixels without scaling.
bool drawsAsYuv420(const FramePlan& plan);

// Draws plans into 4:2:0 pictures. Luma is blended per pixel; each chroma sample takes the mean of its
// 2 × 2 pixels' coverage, as the BGRA path's conversion to 4:2:0 does away from edges. Patches are turned
// into their blend in Y'CbCr once (only their covered pixels) and kept while consecutive frames draw them.
class Yuv420FrameDrawer {
 public:
  Yuv420FrameDrawer();
  ~Yuv420FrameDrawer();
  Yuv420FrameDrawer(const Yuv420FrameDrawer&) = delete;
  Yuv420FrameDrawer& operator=(const Yuv420FrameDrawer&) = delete;

  // The plan drawn into `picture`, a planar 4:2:0 picture of the frame's size (its buffers reused when
  // they fit and nobody else holds them, else new); false when `drawsAsYuv420` says no or no buffer is had.
  bool draw(const FramePlan& plan, AVFrame& picture);

 private:
  struct PreparedPatches;
  std::unique_ptr<PreparedPatches> prepared_;
};

}  // namespace quorvane::exportkit
