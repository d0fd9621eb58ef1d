/*
 * Composes footage, images and black fills with OpenGL ES 3 in an offscreen texture and returns
 * the pixels to the CPU as BGRA rows. One display, one root context and the compiled programs are
 * set up on first use and kept for the process, as is a failure to do so. Each renderer has its
 * own context in the root's share group, so the program names are valid there, and keeps its own
 * textures, buffer and framebuffer. A frame makes that context current, sizes the target, draws
 * the list in order with premultiplied blending, drops stale image textures, reads back and
 * releases the context.
 */
#include "exportkit/gpu/track_video_overlay_gles_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

namespace quorvane::exportkit {
namespace {

// The programs: GLSL ES 3.00, compiled once per process in the root context and shared by every renderer.
constexpr const char* kVertexSource = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
uniform vec2 uFrameSize;
out vec2 vUv;
void main() {
  vUv = aUv;
  // Frame pixels to clip space without flipping y: frame row 0 is the first row read back.
  gl_Position = vec4(aPosition.x * 2.0 / uFrameSize.x - 1.0, aPosition.y * 2.0 / uFrameSize.y - 1.0, 0.0, 1.0);
}
)";

// Opacity multiplies colour and alpha alike, so the output is premultiplied as the blend function
// in render expects. The clamp comes first because valid Y'CbCr triples can lie outside the RGB
// cube.
constexpr const char* kFootageSource = R"(#version 300 es
precision highp float;
uniform sampler2D uLuma;
uniform sampler2D uChroma;
uniform vec3 uOffset;
uniform vec2 uScale;
uniform mat3 uMatrix;
uniform float uOpacity;
uniform vec2 uChromaShift;
in vec2 vUv;
out vec4 outColor;
void main() {
  // Chroma is read where the CPU path's conversion places 4:2:0 samples (on the left luma sample of a
  // pair, half a row up), so that both paths draw the same picture.
  vec2 c = texture(uChroma, vUv + uChromaShift).rg;
  vec3 ycc = (vec3(texture(uLuma, vUv).r, c) - uOffset) * vec3(uScale.x, uScale.y, uScale.y);
  outColor = vec4(clamp(uMatrix * ycc, 0.0, 1.0), 1.0) * uOpacity;
}
)";

// uColor must arrive premultiplied. drawFill passes black, for which the colour part is 0 at every
// alpha.
constexpr const char* kFillSource = R"(#version 300 es
precision mediump float;
uniform vec4 uColor;
out vec4 outColor;
void main() { outColor = uColor; }
)";

// The pixels are uploaded in ARGB32 memory order, which is B, G, R, A on a little-endian machine,
// but labelled RGBA. The .bgra swizzle puts red and blue back in their places.
constexpr const char* kImageSource = R"(#version 300 es
precision mediump float;
uniform sampler2D uImage;
uniform float uOpacity;
in vec2 vUv;
out vec4 outColor;
void main() { outColor = texture(uImage, vUv).bgra * uOpacity; }
)";

// The values index Root::programs and the sources array in startRoot, so the order there must
// match this one. kProgramCount has to stay last because it sizes the arrays.
enum Program { kFootage, kFill, kImage, kProgramCount };

// Written once by startRoot and read by create, both under rootLock(). An empty failure after
// tried is set means that the context and all the programs are usable.
struct Root {
  bool tried = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::array<GLuint, kProgramCount> programs{};
  std::string failure;
  std::string renderer;         // GL_RENDERER
  bool softwareDevice = false;  // EGL's device is Mesa's software device
};

// Not recursive: create lets startRoot take and release the lock before taking it again itself.
// Calling startRoot with the lock held would deadlock.
std::mutex& rootLock() {
  static std::mutex lock;
  return lock;
}

Root& root() {
  static Root instance;
  return instance;
}

// Used for the root and for every renderer's context, so that all members of the share group ask
// for the same ES version.
const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};

// Returns 0 and fills failure when the shader does not compile. A context must be current. The log
// is cut to 511 characters and its terminator.
GLuint compile(GLenum type, const char* source, std::string& failure) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    failure = std::string("shader does not compile: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint link(const char* fragmentSource, std::string& failure) {
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexSource, failure);
  // The fragment shader is compiled only after the vertex shader succeeded, so failure keeps the
  // first error and a single zero test covers both cases.
  const GLuint fragment = vertex != 0 ? compile(GL_FRAGMENT_SHADER, fragmentSource, failure) : 0;
  if (fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Deleting an attached shader only marks it. GL frees it together with the program, so nothing
  // has to keep the shader names, whether or not the link succeeded.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    failure = "program does not link";
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Whether the display's EGL device says it is Mesa's software device (without the device query: no).
bool eglDeviceIsSoftware(EGLDisplay display) {
  // These are extension entry points and have to be looked up at run time. A non-null pointer does
  // not prove that the display supports the call, which is why the query's result is tested as
  // well.
  const auto queryDisplay =
      reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  const auto queryDevice = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib device = 0;
  if (queryDisplay == nullptr || queryDevice == nullptr || queryDisplay(display, EGL_DEVICE_EXT, &device) != EGL_TRUE ||
      device == 0) {
    eglGetError();  // the query's failure is no fault of the next EGL call
    return false;
  }
  const char* extensions = queryDevice(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
  return extensions != nullptr && std::strstr(extensions, "EGL_MESA_device_software") != nullptr;
}

// The display and the root context with the programs, made once per process; false with the reason when
// EGL cannot start.
bool startRoot(std::string& failure) {
  std::lock_guard guard(rootLock());
  Root& r = root();
  if (r.tried) {
    failure = r.failure;
    return r.failure.empty();
  }
  // Set before any EGL call, so a failed start is not repeated: later callers get the stored
  // reason at once.
  r.tried = true;
  const auto platformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (platformDisplay != nullptr) {
    r.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  EGLint major = 0, minor = 0;
  if (r.display == EGL_NO_DISPLAY || eglInitialize(r.display, &major, &minor) != EGL_TRUE) {
    r.display = EGL_NO_DISPLAY;
    r.failure = "no surfaceless EGL display";
  } else if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE ||
             (r.context = eglCreateContext(r.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContextAttributes)) ==
                 EGL_NO_CONTEXT) {
    r.failure = "no GLES 3 context";
  } else {
    // The calling thread may have a context of its own current. It is remembered with its display
    // and surfaces and put back once the programs are built.
    const EGLContext previous = eglGetCurrentContext();
    const EGLDisplay previousDisplay = eglGetCurrentDisplay();
    const EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    if (eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.context) != EGL_TRUE) {
      r.failure = "the GLES 3 context cannot be made current";
    } else {
      const char* sources[kProgramCount] = {kFootageSource, kFillSource, kImageSource};
      // The loop stops at the first program that fails, and link leaves the reason in r.failure,
      // which makes the whole start count as failed.
      for (int i = 0; i < kProgramCount && r.failure.empty(); ++i) r.programs[i] = link(sources[i], r.failure);
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)); name != nullptr) r.renderer = name;
      r.softwareDevice = eglDeviceIsSoftware(r.display);
      // Changes to shared objects are only sure to be seen by other contexts once the commands
      // have completed, so the programs are finished before any renderer's context uses them.
      glFinish();
      eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (previous != EGL_NO_CONTEXT) eglMakeCurrent(previousDisplay, draw, read, previous);
  }
  failure = r.failure;
  return r.failure.empty();
}

// Rows of luma and chroma uploaded as R8 and RG8 for one draw.
struct PictureTextures {
  GLuint luma = 0, chroma = 0;
};

// The Y'CbCr to R'G'B' matrix (column-major) of BT.709 or BT.601.
std::array<float, 9> ycbcrMatrix(bool bt709) {
  // Derived from the luma weights kr, kg and kb, which add up to 1. Each group of three is one
  // column: what Y', Cb and Cr add to R, G and B. For BT.709 the red gain of Cr is 2 × (1 −
  // 0.2126) = 1.5748 and the blue gain of Cb is 2 × (1 − 0.0722) = 1.8556; green gets about −0.187
  // of Cb and −0.468 of Cr.
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  return {1.0f, 1.0f, 1.0f,
          0.0f, static_cast<float>(-2.0 * kb * (1.0 - kb) / kg), static_cast<float>(2.0 * (1.0 - kb)),
          static_cast<float>(2.0 * (1.0 - kr)), static_cast<float>(-2.0 * kr * (1.0 - kr) / kg), 0.0f};
}

}  // namespace

// Matches by substring and without regard to case, so "llvmpipe (256 bits)" counts as software. An
// empty name does not.
bool isSoftwareGlRenderer(std::string_view renderer) {
  std::string lower(renderer);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

// GL names start at 0, meaning not made yet, and are created on first use while the context is
// current. Vertex arrays and framebuffers are never shared between contexts, so they cannot move
// to Root. The programs are copies of the root's names and are not deleted here.
struct TrackVideoOverlayGlesRenderer::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string renderer;
  bool software = false;
  EGLContext context = EGL_NO_CONTEXT;
  std::array<GLuint, kProgramCount> programs{};
  GLuint vertexArray = 0, vertexBuffer = 0, framebuffer = 0, target = 0;
  int targetWidth = 0, targetHeight = 0;
  PictureTextures picture;
  struct CachedImage {
    GLuint texture = 0;
    std::int64_t lastFrame = 0;
  };
  // Keyed by QImage::cacheKey(), which changes when an image's pixels are modified, so an edited
  // image gets a new texture and the old one falls to dropUnusedImages.
  std::map<qint64, CachedImage> images;
  std::int64_t frameNumber = 0;
  std::vector<std::uint8_t> readback;

  bool makeCurrent() const { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; }
  void release() const { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

  // Keeps the target while the size stays the same and otherwise gives the same texture new
  // storage. Sizes beyond the GL limit are refused before anything is allocated, and render then
  // returns false.
  bool ensureTarget(int width, int height) {
    if (target != 0 && width == targetWidth && height == targetHeight) return true;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width > largest || height > largest) return false;
    if (target == 0) glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (framebuffer == 0) glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    targetWidth = width;
    targetHeight = height;
    return true;
  }

  static void setSampling() {
    // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this the
    // texture would be incomplete and not sample properly. Clamping keeps the shifted chroma reads
    // at the picture's border from wrapping to the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // The corners must come as top left, top right, bottom left, bottom right: the strip's two
  // triangles and the fixed uv pairs rely on it. Each vertex is x, y, u, v, the layout render
  // describes to the vertex array.
  void quad(const std::array<QPointF, 4>& corners) const {
    const float vertices[] = {
        float(corners[0].x()), float(corners[0].y()), 0, 0, float(corners[1].x()), float(corners[1].y()), 1, 0,
        float(corners[2].x()), float(corners[2].y()), 0, 1, float(corners[3].x()), float(corners[3].y()), 1, 1,
    };
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  // Maps the corners of a width × height picture to frame pixels, in the order quad needs.
  static std::array<QPointF, 4> corners(const QTransform& transform, double width, double height) {
    return {transform.map(QPointF(0, 0)), transform.map(QPointF(width, 0)), transform.map(QPointF(0, height)),
            transform.map(QPointF(width, height))};
  }

  // Has to run before a draw sets its other uniforms, since glUniform calls act on the program in
  // use.
  void useProgram(Program which, const GlesFrame& frame) const {
    const GLuint program = programs[which];
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "uFrameSize"), float(frame.width), float(frame.height));
  }

  void drawFootage(const GlesFrameDraw& draw, const GlesFrame& frame) {
    const GlesNv12Picture& p = draw.picture;
    if (p.luma == nullptr || p.chroma == nullptr || p.width < 1 || p.height < 1) return;
    if (picture.luma == 0) glGenTextures(1, &picture.luma);
    if (picture.chroma == 0) glGenTextures(1, &picture.chroma);
    // Strides are taken as given, even when they are not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture.luma);
    setSampling();
    // Row length counts pixels, not bytes. Luma has one byte per pixel, so its stride fits
    // directly; a chroma pixel is a CbCr pair of two bytes, so that stride is halved below.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, p.lumaStride);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p.width, p.height, 0, GL_RED, GL_UNSIGNED_BYTE, p.luma);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, picture.chroma);
    setSampling();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, p.chromaStride / 2);
    // Chroma sizes round up, so a picture 5 pixels wide has 3 chroma columns, the last serving a
    // single luma column.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, (p.width + 1) / 2, (p.height + 1) / 2, 0, GL_RG, GL_UNSIGNED_BYTE,
                 p.chroma);
    // Row length is context state and would skew later uploads that expect tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    useProgram(kFootage, frame);
    const GLuint program = programs[kFootage];
    glUniform1i(glGetUniformLocation(program, "uLuma"), 0);
    glUniform1i(glGetUniformLocation(program, "uChroma"), 1);
    if (p.fullRange) {
      glUniform3f(glGetUniformLocation(program, "uOffset"), 0.0f, 128.0f / 255, 128.0f / 255);
      glUniform2f(glGetUniformLocation(program, "uScale"), 1.0f, 1.0f);
    } else {
      // Limited range: luma 16 to 235 becomes 0 to 1, as (235 − 16) / 255 × 255 / 219 = 1, and
      // chroma 16 to 240 becomes −0.5 to 0.5 around 128.
      glUniform3f(glGetUniformLocation(program, "uOffset"), 16.0f / 255, 128.0f / 255, 128.0f / 255);
      glUniform2f(glGetUniformLocation(program, "uScale"), 255.0f / 219, 255.0f / 224);
    }
    const auto matrix = ycbcrMatrix(p.bt709);
    glUniformMatrix3fv(glGetUniformLocation(program, "uMatrix"), 1, GL_FALSE, matrix.data());
    glUniform1f(glGetUniformLocation(program, "uOpacity"), float(draw.opacity));
    // Half a luma pixel to the right. In a picture 8 wide, luma column 2 is sampled at 2.5 / 8;
    // the shift makes it 3 / 8, the centre of chroma column 1 of 4, so even columns get their
    // chroma sample unblended.
    glUniform2f(glGetUniformLocation(program, "uChromaShift"), 0.5f / float(p.width), -0.5f / float(p.height));
    quad(corners(draw.toOutput, p.width, p.height));
    glActiveTexture(GL_TEXTURE0);
  }

  void drawImage(const GlesFrameDraw& draw, const GlesFrame& frame) {
    if (!draw.image || draw.image->isNull()) return;
    const QImage& image = *draw.image;
    // Adds an entry with texture 0 for an image not seen before, which the test below takes as the
    // sign to upload. Later frames with the same image only bind the texture.
    CachedImage& cached = images[image.cacheKey()];
    glActiveTexture(GL_TEXTURE0);
    if (cached.texture == 0) {
      // The shader and the blending need premultiplied 32-bit pixels, so other formats are
      // converted first. The cache key stays that of the original image, not of the converted
      // copy.
      const QImage upload = image.format() == QImage::Format_ARGB32_Premultiplied
                                ? image
                                : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      glGenTextures(1, &cached.texture);
      glBindTexture(GL_TEXTURE_2D, cached.texture);
      setSampling();
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(upload.bytesPerLine() / 4));
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, upload.width(), upload.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   upload.constBits());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
      glBindTexture(GL_TEXTURE_2D, cached.texture);
    }
    // Marks the texture as used by this frame; without it dropUnusedImages would delete it at the
    // end of the frame.
    cached.lastFrame = frameNumber;
    useProgram(kImage, frame);
    glUniform1i(glGetUniformLocation(programs[kImage], "uImage"), 0);
    glUniform1f(glGetUniformLocation(programs[kImage], "uOpacity"), float(draw.opacity));
    quad(corners(draw.toOutput, image.width(), image.height()));
  }

  // Darkens what is already drawn: black at opacity 0.25 leaves 0.75 of the picture, so a value of
  // 200 becomes 150. The rectangle is in frame pixels and toOutput is not applied.
  void drawFill(const GlesFrameDraw& draw, const GlesFrame& frame) const {
    useProgram(kFill, frame);
    const float a = float(std::clamp(draw.opacity, 0.0, 1.0));
    glUniform4f(glGetUniformLocation(programs[kFill], "uColor"), 0, 0, 0, a);
    const QRectF& r = draw.rect;
    quad({r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()});
  }

  // Textures of images the last frame did not draw are let go.
  void dropUnusedImages() {
    for (auto it = images.begin(); it != images.end();) {
      if (it->second.lastFrame != frameNumber) {
        glDeleteTextures(1, &it->second.texture);
        it = images.erase(it);
      } else {
        ++it;
      }
    }
  }
};

std::unique_ptr<TrackVideoOverlayGlesRenderer> TrackVideoOverlayGlesRenderer::create(std::string* reason) {
  std::string failure;
  if (!startRoot(failure)) {
    if (reason != nullptr) *reason = failure;
    return nullptr;
  }
  auto state = std::make_unique<State>();
  {
    // Taken again because startRoot has released it. The new context names the root context as its
    // share partner, which is what makes the copied program names valid in it.
    std::lock_guard guard(rootLock());
    state->display = root().display;
    state->programs = root().programs;
    state->renderer = root().renderer;
    // Either sign is enough: the EGL device's own statement or a known software name in
    // GL_RENDERER.
    state->software = root().softwareDevice || isSoftwareGlRenderer(root().renderer);
    state->context = eglCreateContext(state->display, EGL_NO_CONFIG_KHR, root().context, kContextAttributes);
  }
  if (state->context == EGL_NO_CONTEXT) {
    if (reason != nullptr) *reason = "no shared GLES 3 context";
    return nullptr;
  }
  return std::unique_ptr<TrackVideoOverlayGlesRenderer>(new TrackVideoOverlayGlesRenderer(std::move(state)));
}

TrackVideoOverlayGlesRenderer::TrackVideoOverlayGlesRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}

const std::string& TrackVideoOverlayGlesRenderer::deviceName() const { return state_->renderer; }

bool TrackVideoOverlayGlesRenderer::softwareRasteriser() const { return state_->software; }

TrackVideoOverlayGlesRenderer::~TrackVideoOverlayGlesRenderer() {
  State& s = *state_;
  // GL names can only be deleted with the context current. If that fails, the deletions are
  // skipped and the context is still destroyed.
  if (s.makeCurrent()) {
    for (const auto& [key, cached] : s.images) glDeleteTextures(1, &cached.texture);
    const GLuint textures[] = {s.target, s.picture.luma, s.picture.chroma};
    for (GLuint texture : textures) {
      if (texture != 0) glDeleteTextures(1, &texture);
    }
    if (s.framebuffer != 0) glDeleteFramebuffers(1, &s.framebuffer);
    if (s.vertexBuffer != 0) glDeleteBuffers(1, &s.vertexBuffer);
    if (s.vertexArray != 0) glDeleteVertexArrays(1, &s.vertexArray);
    s.release();
  }
  eglDestroyContext(s.display, s.context);
}

// Draws one frame and writes it to bgra, row 0 first, with stride in bytes. On false, bgra has not
// been touched, because the copy starts only after GL has reported success. The thread is left
// with no current context, whatever it had before.
bool TrackVideoOverlayGlesRenderer::render(const GlesFrame& frame, std::uint8_t* bgra, int stride) {
  State& s = *state_;
  if (frame.width < 1 || frame.height < 1 || !s.makeCurrent()) return false;
  // Clears errors left from earlier calls, so that the check after the readback speaks for this
  // frame only.
  while (glGetError() != GL_NO_ERROR) {
  }
  bool ok = s.ensureTarget(frame.width, frame.height);
  if (ok) {
    // Advanced before drawing, so that drawImage stamps its textures with the number
    // dropUnusedImages compares against.
    ++s.frameNumber;
    // Needed once per context: the vertex array remembers the buffer and the layout, and quad only
    // replaces that buffer's contents. The stride is 16 bytes, with the position at byte 0 and uv
    // at byte 8.
    if (s.vertexArray == 0) {
      glGenVertexArrays(1, &s.vertexArray);
      glGenBuffers(1, &s.vertexBuffer);
      glBindVertexArray(s.vertexArray);
      glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    }
    glBindVertexArray(s.vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, frame.width, frame.height);
    // The scissor test also limits glClear, and the previous frame's last draw may have left it
    // on.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Premultiplied source over destination. Since the clear sets alpha to 1, the result stays
    // opaque: a + 1 × (1 − a) = 1.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const GlesFrameDraw& draw : frame.draws) {
      if (draw.scissor) {
        // An image skipped here does not count as drawn, so its texture is dropped after this
        // frame and uploaded again when next needed.
        if (draw.scissor->isEmpty()) continue;
        glEnable(GL_SCISSOR_TEST);
        // No y flip is needed: the vertex shader puts frame row 0 at GL's row 0, so frame and
        // scissor coordinates agree.
        glScissor(draw.scissor->x(), draw.scissor->y(), draw.scissor->width(), draw.scissor->height());
      } else {
        glDisable(GL_SCISSOR_TEST);
      }
      switch (draw.kind) {
        case GlesFrameDraw::Kind::footage: s.drawFootage(draw, frame); break;
        case GlesFrameDraw::Kind::image: s.drawImage(draw, frame); break;
        case GlesFrameDraw::Kind::fill: s.drawFill(draw, frame); break;
      }
    }
    s.dropUnusedImages();
    // The cast makes the product 64-bit on 64-bit platforms, where int could overflow for large
    // frames.
    s.readback.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // RGBA with unsigned bytes is the pair ES guarantees for reading this target, so the swap to
    // BGRA is left to the loop below. The call waits until the drawing is done.
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, s.readback.data());
    // An error raised anywhere in the frame, such as a failed texture upload, is still pending
    // here and fails the whole frame.
    ok = glGetError() == GL_NO_ERROR;
  }
  s.release();
  if (!ok) return false;
  for (int y = 0; y < frame.height; ++y) {
    const std::uint8_t* from = s.readback.data() + static_cast<std::size_t>(y) * frame.width * 4;
    // Only width × 4 bytes of each destination row are written; padding up to the stride keeps its
    // contents.
    std::uint8_t* to = bgra + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < frame.width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  return true;
}

}  // namespace quorvane::exportkit
