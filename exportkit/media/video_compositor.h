#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "exportkit/media/ffmpeg_objects.h"
#include "exportkit/media/media_asset.h"
#include "exportkit/media/media_time.h"

namespace quorvane::exportkit {

// One decoded source picture as a compositor receives it: NV12 in video range ("420v") or full range
// ("420f"), with the BT.601 or BT.709 matrix its frame was tagged with. A decoder's planar 4:2:0 picture is
// kept as it came (`planar`, shared with the decoder: read only) and turned into NV12 only when something
// asks for that form (`nv12Picture`), so that a frame going straight into the encoder's 4:2:0 picture is
// copied once.
struct CompositorSourceFrame {
  Frame nv12;
  Frame planar;  // AV_PIX_FMT_YUV420P, or none
  bool fullRange = false;
  bool bt709 = true;
  MediaTime presentationTime;  // on the source file's track
  // The decoder flagged the picture as damaged (AV_FRAME_FLAG_CORRUPT, or decode_error_flags): parts of it, or
  // all, were concealed from neighbouring pictures rather than decoded. It is drawn all the same.
  bool concealed = false;
  // The decoder had refused samples of the stream (reported them as damaged) before this picture, or concealed
  // it: the picture may be what a decoder makes of a stream it cannot read.
  bool afterDecodeErrors = false;

  // The NV12 form, converted from `planar` on the first call (safe from any thread); none without a picture.
  const AVFrame* nv12Picture() const;
  bool hasPicture() const { return nv12 || planar; }
  int width() const { return nv12 ? nv12->width : planar ? planar->width : 0; }
  int height() const { return nv12 ? nv12->height : planar ? planar->height : 0; }
  const char* pixelFormatCode() const { return fullRange ? "420f" : "420v"; }

 private:
  mutable std::once_flag nv12Made_;
  mutable Frame madeNv12_;
};

// A BGRA picture with premultiplied alpha, rows `stride` bytes apart; or, when `yuv420` is set, that
// picture instead (planar 4:2:0, BT.709, video range, of the buffer's size) and `bytes` hold nothing drawn.
// Only a request that allows it gets the 4:2:0 form.
struct PixelBuffer {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<AVFrame> yuv420;

  std::uint8_t* row(int y) { return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride; }
  const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride; }
};

// A new frame holding references to a decoded 4:2:0 picture's planes (tagged BT.709 video range) and none of
// its other properties; for sending decoded footage to the encoder as it is.
std::shared_ptr<AVFrame> referencedPlanes(const AVFrame& decoded);

// Output pictures of one size, handed back to the pool when their last holder lets go.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
 public:
  static std::shared_ptr<PixelBufferPool> create(int width, int height);
  // A picture of the pool's size; its content is whatever the last holder left (cleared when new).
  std::shared_ptr<PixelBuffer> acquire();
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  PixelBufferPool(int width, int height) : width_(width), height_(height) {}
  int width_, height_;
  std::mutex lock_;
  std::vector<std::unique_ptr<PixelBuffer>> free_;
};

// What a compositor is asked for once per output frame, in output order.
struct VideoCompositionRequest {
  MediaTime compositionTime;
  std::int64_t frameIndex = 0;
  // The frame in force on each required track that shows footage now (gaps and ended tracks are missing).
  std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>> sourceFrames;
  std::shared_ptr<PixelBufferPool> pool;
  // The caller encodes 4:2:0 BT.709 video range at the pool's size and takes a picture's `yuv420` form.
  bool yuv420Allowed = false;
};

// Draws the output frames of an export. Called on the session's one rendering thread, requests in order;
// a failure is thrown (TrackVideoExportFailure or any other error) and ends the export with it.
class VideoCompositor {
 public:
  virtual ~VideoCompositor() = default;
  virtual std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) = 0;
};

// The compositor of a plain export: the first required track's frame scaled to fill the output, black when
// that track shows nothing. A BT.709 frame the caller may take as 4:2:0 is scaled straight into the
// encoder's picture (bicubic, as the command line's scale filter), without a BGRA picture between.
class FillVideoCompositor final : public VideoCompositor {
 public:
  explicit FillVideoCompositor(std::int32_t trackId) : trackId_(trackId) {}
  std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override;

 private:
  // A 4:2:0 picture of the size nobody else holds any more, else a new one.
  std::shared_ptr<AVFrame> reusableYuv420Picture(int width, int height);

  std::int32_t trackId_;
  Scaler scaler_;
  Scaler yuv420Scaler_;
  std::vector<std::shared_ptr<AVFrame>> yuv420Pictures_;
};

// Scales an NV12 source frame into a BGRA picture, honouring its range and matrix; alpha is opaque.
// `scaleFlags` are libswscale's (SWS_…); by default bilinear with chroma shared by pixel pairs.
void drawSourceFrame(const CompositorSourceFrame& source, PixelBuffer& target, Scaler& scaler, int scaleFlags = 0);

// The encoder's picture of a BGRA picture: planar 4:2:0, BT.709, video range, scaled (bicubic) to
// `width` × `height` at the top left of `target`. `scaler` keeps the conversion between calls.
void convertToVideoRange420(const PixelBuffer& picture, AVFrame& target, int width, int height, Scaler& scaler);

// How the frames of an export are made: their size, their spacing, the tracks a compositor reads and the
// compositor itself.
struct VideoComposition {
  int renderWidth = 0, renderHeight = 0;
  MediaTime frameDuration = MediaTime{1, 30};
  std::vector<std::int32_t> requiredSourceTrackIds;
  std::shared_ptr<VideoCompositor> compositor;
};

}  // namespace quorvane::exportkit
