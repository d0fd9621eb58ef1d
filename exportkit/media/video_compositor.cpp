/*
 * Turns decoded source pictures into output pictures, either BGRA or planar 4:2:0 for the encoder.
 * FillVideoCompositor::compose takes a buffer from the request's pool and fills it by the first
 * route that fits: black, the decoder's own planes by reference, a direct scale to 4:2:0, or a
 * scale to BGRA. Buffers return to their pool through their deleter, and 4:2:0 pictures are reused
 * once nobody else holds them. Scaler contexts live on between calls and are rebuilt when sizes,
 * formats or flags change.
 */
#include "exportkit/media/video_compositor.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace quorvane::exportkit {

// A native NV12 frame is returned directly; a planar one is converted under call_once, so threads
// that ask together wait for a single conversion. If that throws, the flag stays unset and the
// next call tries again. The returned frame belongs to this object and lives no longer than it
// does.
const AVFrame* CompositorSourceFrame::nv12Picture() const {
  if (nv12) return nv12.get();
  if (!planar) return nullptr;
  std::call_once(nv12Made_, [&] {
    Frame made = allocFrame();
    made->format = AV_PIX_FMT_NV12;
    made->width = planar->width;
    made->height = planar->height;
    checkFfmpeg(av_frame_get_buffer(made.get(), 0), "av_frame_get_buffer");
    av_image_copy_plane(made->data[0], made->linesize[0], planar->data[0], planar->linesize[0], planar->width,
                        planar->height);
    // Rounded up, so that an odd last column or row keeps its chroma: a 5 × 3 picture has 3 × 2
    // chroma samples.
    const int chromaWidth = (planar->width + 1) / 2, chromaHeight = (planar->height + 1) / 2;
    for (int y = 0; y < chromaHeight; ++y) {
      const std::uint8_t* cb = planar->data[1] + static_cast<std::ptrdiff_t>(y) * planar->linesize[1];
      const std::uint8_t* cr = planar->data[2] + static_cast<std::ptrdiff_t>(y) * planar->linesize[2];
      std::uint8_t* to = made->data[1] + static_cast<std::ptrdiff_t>(y) * made->linesize[1];
      for (int x = 0; x < chromaWidth; ++x) {
        to[2 * x] = cb[x];
        to[2 * x + 1] = cr[x];
      }
    }
    madeNv12_ = std::move(made);
  });
  return madeNv12_.get();
}

// Copies no pixels: each new buffer reference keeps the decoder's memory alive after the decoder's
// own frame is gone. The planes stay shared, so the result must not be written to.
std::shared_ptr<AVFrame> referencedPlanes(const AVFrame& decoded) {
  // Only the planes: the decoder's frame type, side data and timing are no requests to the encoder.
  std::shared_ptr<AVFrame> picture(allocFrame().release(), FrameDeleter{});
  picture->format = decoded.format;
  picture->width = decoded.width;
  picture->height = decoded.height;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    picture->data[i] = decoded.data[i];
    picture->linesize[i] = decoded.linesize[i];
    if (decoded.buf[i] == nullptr) continue;
    picture->buf[i] = av_buffer_ref(decoded.buf[i]);
    if (picture->buf[i] == nullptr) throw FfmpegException(AVERROR(ENOMEM), "av_buffer_ref");
  }
  // Set without looking at the source's tags; the caller must pass a BT.709 video range picture,
  // as compose checks first.
  picture->color_range = AVCOL_RANGE_MPEG;
  picture->colorspace = AVCOL_SPC_BT709;
  return picture;
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height) {
  return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard guard(lock_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  // Allocated outside the lock, which guards the free list alone.
  if (!buffer) {
    buffer = std::make_unique<PixelBuffer>();
    buffer->width = width_;
    buffer->height = height_;
    buffer->stride = width_ * 4;
    buffer->bytes.assign(static_cast<std::size_t>(buffer->stride) * height_, 0);
  }
  // The 4:2:0 form is the compositor's to give again; the BGRA bytes are kept for reuse.
  buffer->yuv420.reset();
  // A weak reference, so that buffers still in use do not keep the pool alive; one that comes back
  // after the pool is gone is deleted instead.
  std::weak_ptr<PixelBufferPool> pool = weak_from_this();
  return std::shared_ptr<PixelBuffer>(buffer.release(), [pool](PixelBuffer* returned) {
    // Let go at once rather than at the next acquire: an idle buffer would otherwise pin the
    // decoder's planes, or keep a 4:2:0 picture from being reused.
    returned->yuv420.reset();
    if (auto alive = pool.lock()) {
      std::lock_guard guard(alive->lock_);
      alive->free_.emplace_back(returned);
    } else {
      delete returned;
    }
  });
}

// The source must have a picture, since the result of nv12Picture is dereferenced unchecked.
void drawSourceFrame(const CompositorSourceFrame& source, PixelBuffer& target, Scaler& scaler, int scaleFlags) {
  const AVFrame& frame = *source.nv12Picture();
  if (scaleFlags == 0) scaleFlags = SWS_BILINEAR;
  // The call returns the old context or frees it and makes another, so the scaler must give up
  // ownership first; otherwise a replaced context would be freed twice.
  SwsContext* context = sws_getCachedContext(scaler.release(), frame.width, frame.height, AV_PIX_FMT_NV12,
                                             target.width, target.height, AV_PIX_FMT_BGRA, scaleFlags, nullptr,
                                             nullptr, nullptr);
  scaler.reset(context);
  if (context == nullptr) throw FfmpegException(AVERROR(ENOMEM), "sws_getCachedContext");
  const int* matrix = sws_getCoefficients(source.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // Set on every call, because the cached context is matched by size, format and flags only: two
  // sources of equal size may differ in matrix or range. Brightness 0 and 1 << 16 (1.0 in 16.16
  // fixed point) for contrast and saturation leave the picture unadjusted.
  sws_setColorspaceDetails(context, matrix, source.fullRange ? 1 : 0, matrix, 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[4] = {target.bytes.data(), nullptr, nullptr, nullptr};
  int strides[4] = {target.stride, 0, 0, 0};
  sws_scale(context, frame.data, frame.linesize, 0, frame.height, planes, strides);
}

// The reverse way of drawSourceFrame: full range BGRA in, video range out. The target's planes
// must already be allocated for at least width × height.
void convertToVideoRange420(const PixelBuffer& picture, AVFrame& target, int width, int height, Scaler& scaler) {
  SwsContext* context = sws_getCachedContext(scaler.release(), picture.width, picture.height, AV_PIX_FMT_BGRA, width,
                                             height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  scaler.reset(context);
  if (context == nullptr) throw FfmpegException(AVERROR(ENOMEM), "sws_getCachedContext");
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* source[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {picture.stride, 0, 0, 0};
  sws_scale(context, source, sourceStride, 0, picture.height, target.data, target.linesize);
}

std::shared_ptr<PixelBuffer> FillVideoCompositor::compose(const VideoCompositionRequest& request) {
  std::shared_ptr<PixelBuffer> out = request.pool->acquire();
  const auto found = request.sourceFrames.find(trackId_);
  if (found == request.sourceFrames.end() || !found->second || !found->second->hasPicture()) {
    // A pooled buffer still holds its last picture, so every pixel is written, alpha included.
    for (int y = 0; y < out->height; ++y) {
      std::uint8_t* row = out->row(y);
      for (int x = 0; x < out->width; ++x) {
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
        row[4 * x + 3] = 255;
      }
    }
    return out;
  }
  const CompositorSourceFrame& source = *found->second;
  // Without scaling or conversion, everything must match already: matrix, range, planar layout and
  // size. buf[0] is required because only a counted buffer can be kept alive by reference.
  if (request.yuv420Allowed && source.bt709 && !source.fullRange && source.planar &&
      source.planar->format == AV_PIX_FMT_YUV420P && source.planar->buf[0] != nullptr &&
      source.width() == out->width && source.height() == out->height) {
    // Already as the encoder takes it: the decoded planes themselves go out (a reference; nothing writes to them).
    out->yuv420 = referencedPlanes(*source.planar);
    return out;
  }
  // Reached by BT.709 sources of another size, in full range or in NV12. A BT.601 source goes on
  // to the BGRA route even when 4:2:0 is allowed.
  if (request.yuv420Allowed && source.bt709) {
    std::shared_ptr<AVFrame> picture = reusableYuv420Picture(out->width, out->height);
    const AVFrame& frame = *source.nv12Picture();
    SwsContext* context = sws_getCachedContext(yuv420Scaler_.release(), frame.width, frame.height, AV_PIX_FMT_NV12,
                                               out->width, out->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                               nullptr, nullptr);
    yuv420Scaler_.reset(context);
    if (context == nullptr) throw FfmpegException(AVERROR(ENOMEM), "sws_getCachedContext");
    // Same matrix on both sides; a full-range source is brought to video range on the way.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full range luma 0…255 becomes 16…235 here; a video range source keeps its levels.
    sws_setColorspaceDetails(context, bt709, source.fullRange ? 1 : 0, bt709, 0, 0, 1 << 16, 1 << 16);
    sws_scale(context, frame.data, frame.linesize, 0, frame.height, picture->data, picture->linesize);
    out->yuv420 = std::move(picture);
    return out;
  }
  drawSourceFrame(source, *out, scaler_);
  return out;
}

std::shared_ptr<AVFrame> FillVideoCompositor::reusableYuv420Picture(int width, int height) {
  // A few pictures go round: the caller or the encoder may still hold the last ones sent.
  constexpr std::size_t kKept = 8;
  for (const std::shared_ptr<AVFrame>& picture : yuv420Pictures_) {
    // Both tests are needed: use_count shows whether someone shares this frame object,
    // av_frame_is_writable whether another frame, such as one inside the encoder, still references
    // its buffers.
    if (picture.use_count() == 1 && av_frame_is_writable(picture.get()) && picture->width == width &&
        picture->height == height) {
      return picture;
    }
  }
  std::shared_ptr<AVFrame> made(allocFrame().release(), FrameDeleter{});
  made->format = AV_PIX_FMT_YUV420P;
  made->width = width;
  made->height = height;
  checkFfmpeg(av_frame_get_buffer(made.get(), 0), "av_frame_get_buffer");
  // With eight already kept, a further picture is handed out without being remembered and is freed
  // by its last holder.
  if (yuv420Pictures_.size() < kKept) yuv420Pictures_.push_back(made);
  return made;
}

}  // namespace quorvane::exportkit
