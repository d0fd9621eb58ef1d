#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The GPU frame compositor of exports: draws one frame description with OpenGL ES 3.0 on an EGL context
// without a window (Mesa's surfaceless platform), into a texture of the frame's size, and reads it back as
// BGRA rows. Pixel coordinates have their origin at the top left, as the CPU compositor's.
namespace quorvane::exportkit {

// One NV12 picture in memory: luma rows and interleaved Cb/Cr rows at half size.
struct GlesNv12Picture {
  const std::uint8_t* luma = nullptr;
  int lumaStride = 0;
  const std::uint8_t* chroma = nullptr;
  int chromaStride = 0;
  int width = 0, height = 0;
  bool fullRange = false;
  bool bt709 = true;
};

// One step of a frame, drawn in list order with premultiplied source-over blending.
struct GlesFrameDraw {
  enum class Kind { footage, fill, image };
  Kind kind = Kind::fill;
  GlesNv12Picture picture;          // footage
  std::shared_ptr<const QImage> image;  // image: premultiplied ARGB32, uploaded once per image
  QTransform toOutput;              // footage and image: picture pixels (0…width, 0…height) to frame pixels
  QRectF rect;                      // fill: a black rectangle of alpha `opacity`
  std::optional<QRect> scissor;     // drawing stays inside it
  double opacity = 1.0;
};

struct GlesFrame {
  int width = 0, height = 0;
  std::vector<GlesFrameDraw> draws;
};

// Whether a GL_RENDERER string names a software rasteriser (Mesa's llvmpipe, softpipe or swrast).
bool isSoftwareGlRenderer(std::string_view renderer);

class TrackVideoOverlayGlesRenderer {
 public:
  // None when EGL cannot start a GLES 3 context (no display, no context, programs that do not build);
  // `reason` then says why.
  static std::unique_ptr<TrackVideoOverlayGlesRenderer> create(std::string* reason = nullptr);
  ~TrackVideoOverlayGlesRenderer();
  TrackVideoOverlayGlesRenderer(const TrackVideoOverlayGlesRenderer&) = delete;
  TrackVideoOverlayGlesRenderer& operator=(const TrackVideoOverlayGlesRenderer&) = delete;

  // Draws the frame over opaque black and writes its rows as BGRA into `bgra`; false on a GL error or a
  // lost context. Call it from one thread at a time.
  bool render(const GlesFrame& frame, std::uint8_t* bgra, int stride);

  // The device's GL_RENDERER string.
  const std::string& deviceName() const;
  // The device is a software rasteriser: by its renderer's name, or EGL's device is Mesa's software one.
  bool softwareRasteriser() const;

 private:
  struct State;
  explicit TrackVideoOverlayGlesRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvane::exportkit
