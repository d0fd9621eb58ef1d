/*
 * Composes small synthetic frames through the overlay compositor and checks the pixels, counters
 * and log lines that come out. The fixtures build on each other: the base one makes instructions
 * and requests, the next adds overlay painters, and the last asks for 4:2:0 output. Footage has
 * known levels, so many expected pixels follow by arithmetic; elsewhere a second route, such as
 * the painter itself, the CPU path or a converted BGRA frame, draws the reference. Small fake GPU
 * renderers drive the choice of backend and the fallback, while tests needing a real GLES context
 * skip themselves without one. Log lines gather over a test, so a count covers each compositor the
 * test has used so far.
 */
#include "exportkit/render/track_video_overlay_compositor.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <set>

#include "exportkit/gpu/track_video_overlay_gles_renderer.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/painter/platform_host.h"
#include "exportkit/render/track_video_yuv420_frame.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/export_overlay_fixtures.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::CapturedDiagnostics;

// An NV12 picture of one level per plane, in full range ("420f") BT.709 unless told.
std::shared_ptr<const CompositorSourceFrame> nv12(int width, int height, std::uint8_t y, std::uint8_t cb = 128,
                                                  std::uint8_t cr = 128, bool fullRange = true) {
  auto source = std::make_shared<CompositorSourceFrame>();
  source->nv12 = allocFrame();
  AVFrame& frame = *source->nv12;
  frame.format = AV_PIX_FMT_NV12;
  frame.width = width;
  frame.height = height;
  if (av_frame_get_buffer(&frame, 0) < 0) throw std::runtime_error("no frame buffer");
  // Filled row by row because linesize may be larger than the width: rows are padded for
  // alignment, and one fill of width × height bytes would miss the last rows.
  for (int row = 0; row < height; ++row) std::memset(frame.data[0] + row * frame.linesize[0], y, width);
  // Chroma has half the resolution, rounded up so that an odd last row or column still has a
  // sample: 5 rows of luma need 3 of chroma. Cb and Cr alternate within a row.
  for (int row = 0; row < (height + 1) / 2; ++row) {
    std::uint8_t* chroma = frame.data[1] + row * frame.linesize[1];
    for (int x = 0; x < (width + 1) / 2; ++x) {
      chroma[2 * x] = cb;
      chroma[2 * x + 1] = cr;
    }
  }
  source->fullRange = fullRange;
  source->bt709 = true;
  return source;
}

// The same, with the left half of the luma black.
std::shared_ptr<const CompositorSourceFrame> leftHalfBlack(int width, int height) {
  auto source = nv12(width, height, 255);
  // The picture was created non-const inside nv12(), so casting const away to edit it is well
  // defined. The chroma stays neutral at 128, which leaves a black half beside a white one.
  AVFrame& frame = const_cast<AVFrame&>(*source->nv12);
  for (int row = 0; row < height; ++row) std::memset(frame.data[0] + row * frame.linesize[0], 0, width / 2);
  return source;
}

// Gentle gradients in every plane, so that sampling differences show without edges.
std::shared_ptr<const CompositorSourceFrame> gradient(int width, int height, bool fullRange = false) {
  auto source = nv12(width, height, 0, 0, 0, fullRange);
  AVFrame& frame = const_cast<AVFrame&>(*source->nv12);
  for (int y = 0; y < height; ++y) {
    // Luma runs from 40 to at most 199, inside the video range of 16 to 235, so neither reading of
    // the levels clips it.
    for (int x = 0; x < width; ++x) frame.data[0][y * frame.linesize[0] + x] = std::uint8_t(40 + 160 * x / width);
  }
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      // The loop counts chroma rows and columns but divides by the full size, so just half of each
      // slope is used: at 320 × 180, Cb runs from 100 to 124 and Cr from 150 to 131.
      frame.data[1][y * frame.linesize[1] + 2 * x] = std::uint8_t(100 + 50 * y / height);
      frame.data[1][y * frame.linesize[1] + 2 * x + 1] = std::uint8_t(150 - 40 * x / width);
    }
  }
  return source;
}

// One output pixel in the byte order of the buffer, widened to int so that differences can go
// negative.
struct Bgra {
  int b, g, r, a;
};
// Reads four bytes per pixel and checks no bounds; the caller keeps x and y inside the buffer.
Bgra pixel(const PixelBuffer& buffer, int x, int y) {
  const std::uint8_t* p = buffer.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}
// Green alone stands for the level, which is enough for the neutral footage these tests use, where
// the three channels agree.
int grey(const PixelBuffer& buffer, int x, int y) { return pixel(buffer, x, y).g; }

// Holds what a compose call needs besides the compositor: the captured log and a pool of output
// buffers. The tests build their own compositors, because an instruction is usually changed before
// one is constructed from it.
class OverlayCompositorTest : public ::testing::Test {
 protected:
  // A plain instruction: main footage on track 1, the overlay at the frame's own size, one minute
  // long, with no painter, camera or dissolve. Tests add what they examine to it.
  std::shared_ptr<TrackVideoOverlayCompositionInstruction> instruction(QSizeF size) {
    auto in = std::make_shared<TrackVideoOverlayCompositionInstruction>();
    in->sourceTrackID = 1;
    in->renderSize = in->overlaySize = size;
    in->timeRange = MediaTimeRange::fromMilliseconds(0, 60'000);
    in->progress = std::make_shared<TrackVideoCompositorProgress>();
    return in;
  }
  VideoCompositionRequest request(MediaTime at, QSize size,
                                  std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>> frames) {
    VideoCompositionRequest r;
    r.compositionTime = at;
    r.sourceFrames = std::move(frames);
    // The pool is kept between requests and replaced when the frame size changes, so consecutive
    // frames of one size draw their buffers from the same pool.
    if (!pool_ || pool_->width() != size.width() || pool_->height() != size.height()) {
      pool_ = PixelBufferPool::create(size.width(), size.height());
    }
    r.pool = pool_;
    return r;
  }
  // Turns an export failure into "code: message" so that both can be compared at once, and gives
  // "none" if nothing is thrown. Exceptions of another type pass through and fail the test.
  static std::string failureCodeOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const TrackVideoExportFailure& failure) {
      return failure.code() + ": " + failure.message();
    }
    return "none";
  }

  CapturedDiagnostics log_;
  std::shared_ptr<PixelBufferPool> pool_;
};

TEST_F(OverlayCompositorTest, SourceLevelsBecomeTheirColoursInBothRanges) {
  struct Case {
    std::uint8_t y;
    bool fullRange;
    int expected;
  };
  // Full range levels are taken as they are, while video range is stretched from 16…235 to 0…255:
  // 235 becomes (235 - 16) × 255 / 219 = 255, and 16 becomes 0.
  const Case cases[] = {{255, true, 255}, {0, true, 0}, {235, false, 255}, {16, false, 0}};
  for (const Case& c : cases) {
    TrackVideoOverlayCompositor compositor(instruction({16, 8}));
    const auto out = compositor.compose(request(MediaTime::zero(), {16, 8}, {{1, nv12(16, 8, c.y, 128, 128, c.fullRange)}}));
    // Two opposite corners and the middle, so a fill that stops short of an edge is noticed.
    for (const auto& [x, y] : {std::pair{0, 0}, {8, 4}, {15, 7}}) {
      const Bgra p = pixel(*out, x, y);
      EXPECT_NEAR(p.r, c.expected, 2);
      EXPECT_NEAR(p.g, c.expected, 2);
      EXPECT_NEAR(p.b, c.expected, 2);
      EXPECT_EQ(p.a, 255);
    }
  }
}

TEST_F(OverlayCompositorTest, LetterboxDissolveAndCameraTileLandWhereTheGeometrySays) {
  auto in = instruction({64, 36});
  in->backgroundFootageSize = QSizeF(48, 36);  // 4:3 in 16:9: placed (8, 0, 48, 36)
  TrackVideoCameraCompositionSource tile;
  tile.sourceId = "cam";
  tile.sourceTrackID = 2;
  // The 8 × 8 footage is centred in the 16 px wide tile and covers x = 44 to 52. The sample at x =
  // 48 therefore hits the footage, and the one at x = 41 the backdrop beside it.
  tile.rect = {40, 4, 16, 8};
  tile.fit = TrackVideoCameraOverlayFit::contain;  // 8 × 8 footage in a 16 × 8 tile: 4 px each side
  tile.background = {true, 0.75, std::nullopt};
  tile.footageEndMs = 10'000;
  in->cameraSources = {tile};
  TrackVideoTransitionCompositionSource dissolve;
  dissolve.sourceTrackID = 3;
  // Begins before the composition does, so at time 0 it has run 200 of its 500 ms and its black
  // picture still has opacity 0.6. The white below shows through at 255 × 0.4 = 102.
  dissolve.compositionStartMs = -200;
  dissolve.durationMs = 500;
  in->transitionSources = {dissolve};
  TrackVideoOverlayCompositor compositor(in);
  // Builds a new map for each request, since the request takes the map over by move.
  const auto frames = [&] {
    return std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>>{
        {1, nv12(48, 36, 255)}, {2, nv12(8, 8, 0)}, {3, nv12(48, 36, 0)}};
  };

  const auto first = compositor.compose(request(MediaTime::zero(), {64, 36}, frames()));
  EXPECT_EQ(grey(*first, 2, 30), 0);             // left bar
  EXPECT_EQ(grey(*first, 61, 30), 0);            // right bar
  EXPECT_NEAR(grey(*first, 20, 30), 102, 2);     // white under black at 0.6
  EXPECT_NEAR(grey(*first, 48, 8), 0, 2);        // the tile's footage
  EXPECT_NEAR(grey(*first, 41, 8), 26, 3);       // the 0.75 backdrop over the faded picture (102 × 0.25)
  EXPECT_NEAR(grey(*first, 48, 20), 102, 2);     // below the tile

  const auto at300 = compositor.compose(request(MediaTime::milliseconds(300), {64, 36}, frames()));
  EXPECT_NEAR(grey(*at300, 20, 30), 255, 2);  // the dissolve is over
  // The footage end at 10,000 ms is exclusive: the tile is still drawn at 9,999 and gone at
  // 10,000.
  const auto before = compositor.compose(request(MediaTime::milliseconds(9'999), {64, 36}, frames()));
  EXPECT_NEAR(grey(*before, 48, 8), 0, 2);
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] Camera source 'cam'"), 0);
  // Two frames without the tile's footage, so that the count of one below proves the message is
  // logged once per source and not once per frame.
  for (std::int64_t ms : {10'000, 10'033}) {
    const auto after = compositor.compose(request(MediaTime::milliseconds(ms), {64, 36}, frames()));
    EXPECT_NEAR(grey(*after, 48, 8), 255, 2);
  }
  EXPECT_TRUE(log_.contains(
      "[Quorvane VideoExport] Camera source 'cam' has no footage for part of this render; its tile is left out there."));
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] Camera source 'cam'"), 1);
  // The frames at 0, 300, 9,999, 10,000 and 10,033 ms; the ones missing a tile count as composed
  // too.
  EXPECT_EQ(in->progress->composedFrames(), 5);
}

TEST_F(OverlayCompositorTest, OrientationMirrorAndTurnsTurnThePictureUpright) {
  struct Case {
    const char* name;
    AffineTransform transform;
    bool mirror;
    int turns;
    QSizeF render;
    // Points that must be black and white once the picture stands upright. They lie well away from
    // the seam in the middle, where interpolation mixes the halves. A clockwise quarter turn takes
    // the left half to the top, so black is found at (4, 2).
    QPoint black, white;
  };
  // The picture is 16 × 8 with its left half black.
  const Case cases[] = {
      {"as recorded", {}, false, 0, {16, 8}, {2, 4}, {13, 4}},
      {"mirrored", {}, true, 0, {16, 8}, {13, 4}, {2, 4}},
      {"tagged a quarter turn clockwise", {0, 1, -1, 0, 8, 0}, false, 0, {8, 16}, {4, 2}, {4, 13}},
      {"turned once by the layout", {}, false, 1, {8, 16}, {4, 2}, {4, 13}},
      {"tagged upside down", {-1, 0, 0, -1}, false, 0, {16, 8}, {13, 4}, {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = instruction(c.render);
    // The recorded orientation, the mirror and the layout's turns are separate inputs. Each case
    // sets at most one of them, so a failure points at the input that was misread.
    in->preferredTransform = c.transform;
    in->mainCameraMirrorImage = c.mirror;
    in->mainCameraRotationQuarterTurns = c.turns;
    TrackVideoOverlayCompositor compositor(in);
    const QSize size = c.render.toSize();
    const auto out = compositor.compose(request(MediaTime::zero(), size, {{1, leftHalfBlack(16, 8)}}));
    EXPECT_LT(grey(*out, c.black.x(), c.black.y()), 20);
    EXPECT_GT(grey(*out, c.white.x(), c.white.y()), 235);
  }
}

TEST_F(OverlayCompositorTest, GuardsFailTheFrameWithOneLineAndCancelSaysNothing) {
  auto in = instruction({16, 8});
  TrackVideoCameraCompositionSource tile;
  tile.sourceTrackID = 3;
  in->cameraSources = {tile};
  bool cancelled = false;
  // Captures the local flag by reference, so setting it later cancels a compositor that already
  // exists.
  in->isCancelled = [&] { return cancelled; };
  TrackVideoOverlayCompositor compositor(in);
  // The request carries a frame for the camera on track 3 but none for the main footage on track
  // 1. The main picture is required, so the frame fails, and the log line lists both tracks with
  // what was found for each.
  EXPECT_EQ(failureCodeOf([&] { compositor.compose(request(MediaTime::milliseconds(40), {16, 8}, {{3, nv12(4, 4, 0)}})); }),
            "video-export-failed: Overlay compositor could not render a frame.");
  EXPECT_TRUE(log_.contains(
      "[Quorvane VideoExport] compositor failed a frame: guard=background-source-frame compositionTime=40.000ms "
      "sources=[1=nil,3=frame] lastComposed=none composedFrames=0"));

  VideoCompositionRequest noPool = request(MediaTime::zero(), {16, 8}, {{1, nv12(16, 8, 0)}});
  // The footage is present this time, so the missing pool is what stops the frame. The caller sees
  // the same failure as before, and the guard's name in the log tells the two apart.
  noPool.pool.reset();
  EXPECT_EQ(failureCodeOf([&] { compositor.compose(noPool); }),
            "video-export-failed: Overlay compositor could not render a frame.");
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] compositor failed a frame: guard=render-context "), 1);

  cancelled = true;
  // Taken after both failures have logged their lines. The next request is complete, so
  // cancellation is what ends it, and the line count must stay as it is.
  const auto before = log_.lines().size();
  EXPECT_EQ(failureCodeOf([&] { compositor.compose(request(MediaTime::zero(), {16, 8}, {{1, nv12(16, 8, 0)}})); }),
            "video-export-cancelled: Video export cancelled.");
  EXPECT_EQ(log_.lines().size(), before);
}

// Black footage under the default layout, and the painter's own drawing over black.
class OverlayPixelsTest : public OverlayCompositorTest {
 protected:
  // Builds a painter whose overlay frames start at 0 and follow every stepMs. With the defaults,
  // 40 frames reach 3,900 ms, so a compose at 1,000 ms shows frame 10.
  std::shared_ptr<const TrackVideoOverlayPainter> painterFor(QSizeF size, int frames = 40, std::int64_t stepMs = 100) {
    std::vector<TrackVideoOverlayFrame> list;
    for (int i = 0; i < frames; ++i) list.push_back(quorvane::testing::exportFrame(i * stepMs, i));
    TrackVideoOverlayPainterInputs inputs;
    inputs.frames = quorvane::testing::exportFrames(std::move(list));
    inputs.renderSize = size;
    inputs.layout = quorvane::testing::defaultExportLayout();
    return std::make_shared<const TrackVideoOverlayPainter>(std::move(inputs));
  }
};

// Every kind at 1920x1080, each with something to show: more drawing than one thread takes, so the value pass
// shares its patches out over several threads.
std::shared_ptr<const TrackVideoOverlayPainter> everyKindPainter(QSizeF size) {
  using T = TrackVideoOverlayWidgetType;
  std::vector<TrackVideoOverlayWidget> widgets;
  // Goes through the widget types by casting an index, which relies on the enumerators being
  // consecutive from 0 up to the count.
  for (std::size_t k = 0; k < kTrackVideoOverlayWidgetTypeCount; ++k) {
    widgets.push_back(quorvane::testing::exportWidget(static_cast<T>(k)));
  }
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < 20; ++i) frames.push_back(quorvane::testing::busyExportFrame(i * 100, i));
  auto inputs = quorvane::testing::exportPainterInputs(std::move(widgets), std::move(frames), size);
  inputs.trackText = quorvane::testing::busyExportTrackText();
  inputs.inputTelemetryLabel = "Inputs";
  inputs.heartRateLabel = "HR";
  inputs.lapTimeLogLabel = "Lap times";
  // A nearly closed oval of 100 points: k / 16 reaches 6.19, just short of a full turn. The
  // coordinates stay between 0.1 and 0.9, so the outline keeps inside the unit square.
  for (int k = 0; k < 100; ++k) inputs.outline.push_back({0.5 + 0.4 * std::cos(k / 16.0), 0.5 + 0.3 * std::sin(k / 16.0)});
  return std::make_shared<const TrackVideoOverlayPainter>(std::move(inputs));
}

TEST_F(OverlayPixelsTest, TheOverlayEqualsThePaintersOwnDrawing) {
  struct Case {
    const char* name;
    QSize size;
    std::function<std::shared_ptr<const TrackVideoOverlayPainter>(QSizeF)> painter;
  };
  // The second case stores a free function where the first needs a lambda, because painterFor is a
  // member of the fixture and takes further arguments.
  const std::vector<Case> cases{
      {"default layout", {320, 180}, [&](QSizeF size) { return painterFor(size); }},
      {"every kind, shared out over threads", {1920, 1080}, everyKindPainter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.size.width(), h = c.size.height();
    auto in = instruction(c.size);
    in->painter = c.painter(c.size);
    TrackVideoOverlayCompositor compositor(in);
    const auto out = compositor.compose(request(MediaTime::milliseconds(1'000), c.size, {{1, nv12(w, h, 0)}}));

    QImage reference(c.size, QImage::Format_ARGB32_Premultiplied);
    // Starts from the same black as the footage, whose luma of 0 in full range is black, so the
    // remaining differences come from the overlay.
    reference.fill(Qt::black);
    {
      QPainter painter(&reference);
      painter.setRenderHint(QPainter::Antialiasing, true);
      // Static parts go first and dynamic ones over them. The other order would let static drawing
      // cover the changing values wherever they overlap.
      in->painter->drawStatic(painter, QRectF(0, 0, w, h));
      in->painter->drawDynamic(painter, QRectF(0, 0, w, h), 1'000);
    }
    int worst = 0, painted = 0;
    for (int y = 0; y < h; ++y) {
      // On a little-endian machine a 32-bit ARGB pixel lies in memory as B, G, R, A, the same
      // order as the output buffer, so the rows can be compared byte by byte.
      const auto* expected = reinterpret_cast<const std::uint8_t*>(reference.constScanLine(y));
      for (int x = 0; x < w * 4; ++x) {
        worst = std::max(worst, std::abs(int(out->row(y)[x]) - int(expected[x])));
        // Alpha is left out of the count: it is 255 over the black fill, and counting it would
        // make an empty overlay look painted.
        if (x % 4 != 3 && expected[x] > 40) ++painted;
      }
    }
    EXPECT_GT(painted, 1000);  // the overlay is there at all
    EXPECT_LE(worst, 2);
  }
}

TEST_F(OverlayPixelsTest, RepeatedOverlayFramesAreCachedTheNextIsPrefetchedAndWindowsAreProfiled) {
  const QSizeF size(160, 90);
  auto in = instruction(size);
  // Overlay frames are 100 ms apart while the test composes every 50 ms, so each overlay frame is
  // shown by two consecutive video frames.
  in->painter = painterFor(size, 100, 100);
  in->logDiagnostics = true;
  TrackVideoOverlayCompositor compositor(in);
  const auto compose = [&](std::int64_t ms) {
    compositor.compose(request(MediaTime::milliseconds(ms), {160, 90}, {{1, nv12(160, 90, 0)}}));
  };
  // The patches of one frame, from a painter with no frame after the first (so nothing is drawn ahead).
  auto single = instruction(size);
  // With one overlay frame there is no next one to prefetch, so this compositor's draw count is
  // the number of patches in a single frame.
  single->painter = painterFor(size, 1, 100);
  TrackVideoOverlayCompositor reference(single);
  reference.compose(request(MediaTime::milliseconds(0), {160, 90}, {{1, nv12(160, 90, 0)}}));
  const std::int64_t drawnFirst = reference.valuePatchDraws();
  ASSERT_GT(drawnFirst, 0);
  compose(0);
  // The prefetch of the frame at 100 ms runs on its own thread; wait until it has drawn.
  compositor.waitForPrefetch();
  // Twice the patches of one frame: those of the frame at 0 ms and those prefetched for 100 ms.
  // Without the wait above, the second half might not have been counted yet.
  ASSERT_EQ(compositor.valuePatchDraws(), 2 * drawnFirst);
  compose(50);  // the same overlay frame: the cached raster, and its next frame is already prefetched
  EXPECT_EQ(compositor.valuePatchDraws(), 2 * drawnFirst);
  compose(100);  // the prefetched raster: counted as a prefetch hit below
  // Three frames so far, and no profile line may appear before the window of 120 is full.
  EXPECT_EQ(log_.countStartingWith("[TrackExportPerf] frames="), 0);
  // From 150 to 5,950 ms in steps of 50 are 117 frames, which with the three before make exactly
  // 120, one full window.
  for (std::int64_t ms = 150; ms < 120 * 50; ms += 50) compose(ms);  // frames 4…120
  const auto lines = log_.lines();
  std::vector<std::string> windows;
  for (const auto& line : lines) {
    if (line.rfind("[TrackExportPerf] frames=", 0) == 0) windows.push_back(line);
  }
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(windows[0].find("frames=120 "), std::string::npos) << windows[0];
  EXPECT_NE(windows[0].find(" static=1 "), std::string::npos) << windows[0];
  // The 120 video frames show 60 overlay frames twice each. The first showing counts as a miss,
  // even if the raster was prefetched, and the second as a hit.
  EXPECT_NE(windows[0].find(" hits=60 misses=60 "), std::string::npos) << windows[0];
  EXPECT_NE(windows[0].find(" backend=cpu fallbacks=0 "), std::string::npos) << windows[0];
  const std::size_t prefetch = windows[0].find(" prefetch=");
  ASSERT_NE(prefetch, std::string::npos);
  // The offset 10 is the length of " prefetch=". Just one prefetch hit is required, because the
  // test waited for the one at 100 ms alone; later ones race with the next compose call.
  EXPECT_GE(std::stoi(windows[0].substr(prefetch + 10)), 1) << windows[0];
  EXPECT_EQ(log_.countStartingWith("[TrackExportPerf][widgets] frames=120 thermal=unknown "), 1);
  EXPECT_EQ(log_.countStartingWith("[TrackExportPerf] source=160x90 render=160x90 overlay=160x90 routePoints=0 "), 1);
  // The machine line names the running Linux system.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.starts_with("[TrackExportPerf] source=") &&
                     line.find(" " + hostSystemLogFields() + " thermal=unknown ") != std::string::npos;
            }),
            1);
}

// A patch picture is drawn into again only once nobody holds it: a frame kept by its consumer keeps its pixels
// while later frames are drawn, and a let-go picture (known by its serial number) serves a later frame.
TEST_F(OverlayPixelsTest, HeldPatchesKeepTheirPixelsAndLetGoPatchesAreDrawnAgain) {
  const QSizeF size(320, 180);
  auto in = instruction(size);
  in->painter = painterFor(size, 40, 100);
  TrackVideoOverlayCompositor compositor(in);
  const auto& frames = in->painter->frames();

  // The raster is held to the end of the test, so its patch pictures stay in use while seven more
  // frames are drawn.
  const OverlayRaster held = compositor.renderDynamicOverlay(frames[0], false);
  ASSERT_TRUE(held);
  std::vector<QImage> copies;
  // The upper half of a QImage cache key is the serial number of its pixel data, and the lower
  // half changes when the image is modified. Shifting the lower half away lets a picture be
  // recognised after it has been redrawn.
  const auto serial = [](const QImage& image) { return image.cacheKey() >> 32; };
  std::set<qint64> heldSerials;
  for (const auto& patch : *held) {
    // A deep copy is needed here: a plain assignment would share the pixels, and the comparison at
    // the end would then test an image against itself.
    copies.push_back(patch.image.copy());
    heldSerials.insert(serial(patch.image));
  }
  std::set<qint64> laterSerials;
  for (std::size_t i = 1; i < 8; ++i) {
    // Goes out of scope at the end of each round, which lets its patches go and makes them
    // available to later frames.
    const OverlayRaster raster = compositor.renderDynamicOverlay(frames[i], false);
    ASSERT_TRUE(raster);
    for (const auto& patch : *raster) laterSerials.insert(serial(patch.image));
  }
  for (std::size_t k = 0; k < held->size(); ++k) EXPECT_EQ((*held)[k].image, copies[k]) << "patch " << k;
  for (const qint64 later : laterSerials) EXPECT_FALSE(heldSerials.count(later)) << "a held patch was drawn into";
  // If nothing were reused, the seven frames would bring seven new serial numbers per patch, so a
  // smaller set proves reuse.
  EXPECT_LT(laterSerials.size(), 7 * held->size()) << "let-go patches are drawn into again";
}

// The chase picture of the next frame is decoded beside this frame's drawing, so a frame showing a new
// picture finds it decoded; each picture is still decoded once.
TEST_F(OverlayPixelsTest, TheNextFramesChasePictureIsDecodedOnePassAhead) {
  QTemporaryDir dir;
  const auto chase = quorvane::testing::writtenChasePictures(QDir(dir.path()), 3, {64, 36}, 100);
  ASSERT_EQ(chase.size(), 3u);
  std::vector<TrackVideoOverlayFrame> frames;
  for (int k = 0; k < 3; ++k) {
    frames.push_back(quorvane::testing::exportFrame(k * 40, k));
    // Telemetry time picks the chase picture and moves by a second per frame, although the frames
    // are 40 ms apart, so each frame needs a different picture.
    frames.back().telemetryMs = k * 1000;
  }
  const QSizeF size(320, 180);
  auto inputs = quorvane::testing::exportPainterInputs(
      {quorvane::testing::exportWidget(TrackVideoOverlayWidgetType::mapboxChaseMap)}, frames, size);
  inputs.mapboxChaseFrames = chase;
  auto in = instruction(size);
  in->painter = std::make_shared<const TrackVideoOverlayPainter>(std::move(inputs));
  TrackVideoOverlayCompositor compositor(in);
  const auto& images = in->painter->chaseImages();

  struct Step {
    std::size_t frame;
    std::uint64_t decoded;          // pictures decoded once the frame is drawn
    std::vector<int> cached;        // which pictures the painter then holds
  };
  // Frame 0 decodes its own picture and the next, which makes two. Frame 1 finds its picture ready
  // and decodes the third. Frame 2 has no successor, so the count stays at three. The numbers are
  // running totals, not decodes per step.
  for (const Step& step : {Step{0, 2, {0, 1}}, Step{1, 3, {0, 1, 2}}, Step{2, 3, {0, 1, 2}}}) {
    SCOPED_TRACE(step.frame);
    ASSERT_TRUE(compositor.renderDynamicOverlay(in->painter->frames()[step.frame], false));
    EXPECT_EQ(images.inlineDecodeCount(), step.decoded);
    std::set<std::string> expected;
    for (const int k : step.cached) expected.insert(chase[k].imagePath);
    const auto cached = images.cachedPaths();
    // Compared as sets, since the order in which the cache lists its paths is not part of the
    // rule.
    EXPECT_EQ(std::set<std::string>(cached.begin(), cached.end()), expected);
  }
}

// Each profile window reports the chase pictures decoded and the lookup time spent in it, and starts
// the next window from nothing: the three pictures are all decoded during the first window, so the
// second, which only shows cached pictures, counts no decode.
TEST_F(OverlayPixelsTest, EachProfileWindowReportsItsOwnChasePictureDecodesAndLookupTime) {
  QTemporaryDir dir;
  const auto chase = quorvane::testing::writtenChasePictures(QDir(dir.path()), 3, {320, 180}, 100);
  ASSERT_EQ(chase.size(), 3u);
  std::vector<TrackVideoOverlayFrame> frames;
  for (int k = 0; k < 240; ++k) {
    frames.push_back(quorvane::testing::exportFrame(k * 50, k));
    // The first three frames move through the three pictures and all the others stay on the last,
    // so nothing is left to decode after the start of the first window.
    frames.back().telemetryMs = std::min(k, 2) * 1000;
  }
  const QSizeF size(160, 90);
  auto inputs = quorvane::testing::exportPainterInputs(
      {quorvane::testing::exportWidget(TrackVideoOverlayWidgetType::mapboxChaseMap)}, frames, size);
  inputs.mapboxChaseFrames = chase;
  auto in = instruction(size);
  in->painter = std::make_shared<const TrackVideoOverlayPainter>(std::move(inputs));
  in->logDiagnostics = true;
  TrackVideoOverlayCompositor compositor(in);
  const auto& images = in->painter->chaseImages();
  const auto compose = [&](int k) {
    compositor.compose(request(MediaTime::milliseconds(k * 50), {160, 90}, {{1, nv12(160, 90, 0)}}));
    // Waiting after each frame lets the prefetch finish before the counters are read, so the
    // decode count does not depend on thread timing.
    compositor.waitForPrefetch();
  };
  const auto windows = [&] {
    std::vector<std::string> found;
    for (const auto& line : log_.lines()) {
      if (line.rfind("[TrackExportPerf] frames=", 0) == 0) found.push_back(line);
    }
    return found;
  };
  // Finds " key=" and reads the number behind it; the 2 added to the key's length skips the space
  // and the equals sign. A missing key fails the expectation and gives -1 instead of reading from
  // a bad position.
  const auto numberAfter = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? -1.0 : std::stod(line.substr(at + key.size() + 2));
  };

  // Stops one frame short of a full window, so the counters can be read before the report resets
  // them.
  for (int k = 0; k < 119; ++k) compose(k);
  ASSERT_EQ(images.inlineDecodeCount(), 3u);
  // Nanoseconds summed over the window so far. The log gives milliseconds per frame with two
  // decimals, so the bound below is rounded down the same way: 3,000,000 ns over 120 frames is
  // 0.025 ms, which becomes 0.02.
  const std::uint64_t lookupBefore = images.lookupNanos();
  ASSERT_GT(lookupBefore, 0u);
  compose(119);
  ASSERT_EQ(windows().size(), 1u);
  const std::string first = windows()[0];
  EXPECT_NE(first.find(" chaseInline=3 chaseLookup="), std::string::npos) << first;
  // The window's lookup time per frame, at least what had been spent before its last frame.
  EXPECT_GE(numberAfter(first, "chaseLookup"), std::floor(lookupBefore / 120.0 / 1e6 * 100) / 100) << first;
  EXPECT_EQ(images.inlineDecodeCount(), 0u) << "the window's report zeroes the counters";

  // A second full window. Its line must count from zero, so no decode of the first window may show
  // up again.
  for (int k = 120; k < 240; ++k) compose(k);
  ASSERT_EQ(windows().size(), 2u);
  EXPECT_NE(windows()[1].find(" chaseInline=0 chaseLookup="), std::string::npos) << windows()[1];
  EXPECT_GE(numberAfter(windows()[1], "chaseLookup"), 0.0);
}

TEST_F(OverlayPixelsTest, AFailedGpuFrameIsDrawnOnTheCpuAndTheGpuIsNeverAskedAgain) {
  // A renderer that works once and then fails. It counts calls through a pointer into the test,
  // because the compositor takes ownership of the renderer itself.
  struct FailingSecond final : GpuFrameRenderer {
    int* calls;
    explicit FailingSecond(int* c) : calls(c) {}
    bool render(const GpuFrameInputs& frame) override {
      ++*calls;
      if (*calls == 2) return false;
      // Fills the output with 0x11, a level the white footage cannot give, so a pixel tells
      // whether the GPU or the CPU drew the frame.
      std::fill(frame.output->bytes.begin(), frame.output->bytes.end(), 0x11);
      return true;
    }
    std::string backendName() const override { return "gles"; }
  };
  int calls = 0;
  auto in = instruction({16, 8});
  TrackVideoOverlayCompositor compositor(in, std::make_unique<FailingSecond>(&calls));
  const auto white = [] { return std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>>{{1, nv12(16, 8, 255)}}; };
  EXPECT_EQ(grey(*compositor.compose(request(MediaTime::zero(), {16, 8}, white())), 3, 3), 0x11);
  // Three more frames: the first of them fails on the GPU and is drawn again on the CPU, and the
  // other two go to the CPU directly. All must be white, so the failed frame is not lost.
  for (int i = 1; i < 4; ++i) {
    const auto out = compositor.compose(request(MediaTime::milliseconds(i * 40), {16, 8}, white()));
    EXPECT_NEAR(grey(*out, 3, 3), 255, 2);
  }
  // One success and one failure; a compositor that kept trying would reach 4.
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(compositor.onGpuPath());
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] GLES composite failed for a frame"), 1);
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] GLES compositor unavailable"), 0);
  // A compositor built without a renderer reports that GLES is unavailable, which the one that
  // lost its renderer midway must not do.
  TrackVideoOverlayCompositor cpuOnly(in);
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] GLES compositor unavailable"), 1);
}

TEST_F(OverlayPixelsTest, TheGlesPathDrawsWhatTheCpuPathDrawsAwayFromEdges) {
  std::string reason;
  if (!makeGlesFrameRenderer(&reason)) GTEST_SKIP() << "no GLES 3 context here: " << reason;
  const QSizeF size(320, 180);
  auto in = instruction(size);
  in->painter = painterFor(size);
  in->backgroundFootageSize = QSizeF(240, 180);
  in->mainCameraZoomScale = 1.2;
  in->mainCameraPanX = 0.05;
  in->preferredTransform = {-1, 0, 0, -1, 0, 0};
  TrackVideoCameraCompositionSource tile;
  tile.sourceId = "cam";
  tile.sourceTrackID = 2;
  // Fractional coordinates put the tile's borders inside pixels, so both paths have to handle
  // partly covered pixels along them.
  tile.rect = {200.4, 60.6, 96, 54};
  tile.rotationQuarterTurns = 1;
  tile.mirrorImage = true;
  tile.background = {true, 0.5, 0.1};
  tile.footageEndMs = 60'000;
  in->cameraSources = {tile};
  TrackVideoTransitionCompositionSource dissolve;
  dissolve.sourceTrackID = 3;
  // At 1,000 ms the dissolve has run 100 of its 400 ms and has opacity 0.75, so the blend is part
  // of the comparison.
  dissolve.compositionStartMs = 900;
  dissolve.durationMs = 400;
  dissolve.footageSize = MediaSize{320, 180};
  in->transitionSources = {dissolve};
  const auto frames = [&] {
    return std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>>{
        {1, gradient(240, 180)}, {2, gradient(64, 48, true)}, {3, nv12(320, 180, 200, 90, 160)}};
  };
  TrackVideoOverlayCompositor cpu(in);
  TrackVideoOverlayCompositor gles(in, makeGlesFrameRenderer());
  ASSERT_TRUE(gles.onGpuPath());
  const auto expected = cpu.compose(request(MediaTime::milliseconds(1'000), {320, 180}, frames()));
  const auto actual = gles.compose(request(MediaTime::milliseconds(1'000), {320, 180}, frames()));
  // Checked again after composing: had the GPU failed, the frame would have come from the CPU and
  // the comparison would say nothing about GLES.
  ASSERT_TRUE(gles.onGpuPath());
  int worst = 0, compared = 0;
  // The outermost pixels are left out because the edge test reads the neighbours on each side.
  for (int y = 1; y < 179; ++y) {
    for (int x = 1; x < 319; ++x) {
      // Pixels next to a sharp change are edges: the two paths may cover them differently.
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          for (int c = 0; c < 4; ++c) {
            edge |= std::abs(expected->row(y)[4 * x + c] - expected->row(y + dy)[4 * (x + dx) + c]) > 12;
          }
        }
      }
      if (edge) continue;
      ++compared;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(actual->row(y)[4 * x + c] - expected->row(y)[4 * x + c]));
    }
  }
  // More than half of the pixels must have been compared, so a mask that grows too large cannot
  // make the test pass by skipping nearly everything.
  EXPECT_GT(compared, 320 * 180 / 2);
  EXPECT_LE(worst, 2);
}

TEST_F(OverlayPixelsTest, AFrameTheGpuCannotHoldFallsBackToTheCpuOnce) {
  std::unique_ptr<GpuFrameRenderer> gpu = makeGlesFrameRenderer();
  if (!gpu) GTEST_SKIP() << "no GLES 3 context here";
  // A frame 40,000 pixels wide is meant to exceed what the GLES renderer can draw into, so
  // rendering fails after the context itself was created successfully.
  auto in = instruction({40'000, 2});
  TrackVideoOverlayCompositor compositor(in, std::move(gpu));
  for (int i = 0; i < 3; ++i) {
    const auto out = compositor.compose(request(MediaTime::milliseconds(i * 40), {40'000, 2}, {{1, nv12(8, 2, 255)}}));
    // Sampled near the right end, so a picture cut at some smaller width would be noticed.
    EXPECT_NEAR(grey(*out, 39'000, 1), 255, 2);
  }
  EXPECT_FALSE(compositor.onGpuPath());
  EXPECT_EQ(log_.countStartingWith("[Quorvane VideoExport] GLES composite failed for a frame"), 1);
}

TEST_F(OverlayPixelsTest, TinyAndVeryWideFramesDoNotCrash) {
  // One pixel, a strip and the smallest even frame: layout and scaling have to cope with sizes
  // that shrink to almost nothing. The width alone is checked, because no useful pixels can be
  // expected here.
  for (const QSize size : {QSize(1, 1), QSize(8192, 4), QSize(2, 2)}) {
    SCOPED_TRACE(size.width());
    auto in = instruction(QSizeF(size));
    in->painter = painterFor(QSizeF(size), 3);
    TrackVideoOverlayCompositor compositor(in);
    const auto out = compositor.compose(request(MediaTime::zero(), size, {{1, nv12(2, 2, 255)}}));
    EXPECT_EQ(out->width, size.width());
  }
}


// Frames whose footage fills them under overlay patches only go to the encoder as 4:2:0 pictures.
class Yuv420FrameTest : public OverlayPixelsTest {
 protected:
  // Gives write access to the same frame, not to a copy. It suits frames from nv12() and
  // gradient(), which were created non-const.
  static std::shared_ptr<CompositorSourceFrame> editable(std::shared_ptr<const CompositorSourceFrame> frame) {
    return std::const_pointer_cast<CompositorSourceFrame>(std::move(frame));
  }
  // Like a plain compose, but states whether the caller accepts a 4:2:0 picture. The result
  // carries it in yuv420, which stays null if the frame took the BGRA path.
  std::shared_ptr<PixelBuffer> composeAt(TrackVideoOverlayCompositor& compositor, std::int64_t ms, QSize size,
                                         std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>> frames,
                                         bool yuv420Allowed) {
    VideoCompositionRequest r = request(MediaTime::milliseconds(ms), size, std::move(frames));
    r.yuv420Allowed = yuv420Allowed;
    return compositor.compose(r);
  }
};

TEST_F(Yuv420FrameTest, OnlyFootageFillingTheFrameAsRecordedUnderWholePixelPatchesGoesStraightTo420) {
  struct Case {
    const char* name;
    std::function<void(TrackVideoOverlayCompositionInstruction&)> change;
    std::function<void(CompositorSourceFrame&)> source;
    bool allowed;
    bool expected;
  };
  // A generic lambda, so the same no-op fits both the instruction hook and the source hook.
  const auto none = [](auto&) {};
  // Each rejected case departs from the first one in a single respect, which ties the refusal to
  // that condition. The starting point is video range BT.709 footage of exactly the frame's size.
  const Case cases[] = {
      {"footage filling the frame", none, none, true, true},
      {"not allowed by the caller", none, none, false, false},
      {"full range footage", none, [](auto& f) { f.fullRange = true; }, true, false},
      {"BT.601 footage", none, [](auto& f) { f.bt709 = false; }, true, false},
      {"letterboxed footage", [](auto& in) { in.backgroundFootageSize = QSizeF(240, 180); }, none, true, false},
      {"zoomed footage", [](auto& in) { in.mainCameraZoomScale = 1.5; }, none, true, false},
      {"turned footage", [](auto& in) { in.preferredTransform = {-1, 0, 0, -1, 0, 0}; }, none, true, false},
      {"an overlay drawn at another scale", [](auto& in) { in.overlaySize = QSizeF(480, 270); }, none, true, false},
      {"a camera tile over it",
       [](auto& in) {
         TrackVideoCameraCompositionSource tile;
         tile.sourceTrackID = 2;
         tile.rect = {200, 60, 96, 54};
         tile.footageEndMs = 60'000;
         in.cameraSources = {tile};
       },
       none, true, false},
      {"a dissolve under way",
       [](auto& in) {
         TrackVideoTransitionCompositionSource dissolve;
         dissolve.sourceTrackID = 3;
         dissolve.compositionStartMs = 900;
         dissolve.durationMs = 400;
         in.transitionSources = {dissolve};
       },
       none, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = instruction({320, 180});
    in->painter = painterFor({320, 180});
    c.change(*in);
    TrackVideoOverlayCompositor compositor(in);
    auto main = editable(gradient(320, 180));
    c.source(*main);
    // Frames for tracks 2 and 3 are supplied in each case, including those whose instruction names
    // no such source. Their mere presence must not rule out 4:2:0.
    const auto out = composeAt(compositor, 1'000, {320, 180}, {{1, main}, {2, gradient(64, 48)}, {3, nv12(320, 180, 90)}},
                               c.allowed);
    ASSERT_EQ(out->yuv420 != nullptr, c.expected);
    if (c.expected) {
      EXPECT_EQ(out->yuv420->format, AV_PIX_FMT_YUV420P);
      EXPECT_EQ(out->yuv420->width, 320);
      EXPECT_EQ(out->yuv420->height, 180);
    }
  }
  // A source of another size than the frame, and a frame of an odd size.
  const std::pair<QSize, QSize> sizes[] = {{QSize(320, 180), QSize(160, 90)}, {QSize(321, 180), QSize(321, 180)}};
  for (const auto& [frameSize, sourceSize] : sizes) {
    SCOPED_TRACE(frameSize.width());
    auto in = instruction(QSizeF(frameSize));
    TrackVideoOverlayCompositor compositor(in);
    // The width of 321 has matching footage, so its being odd is what rules out 4:2:0: chroma
    // planes of half the width need an even one. The other pair has even sizes but footage that
    // must be scaled.
    const auto out = composeAt(compositor, 0, frameSize, {{1, gradient(sourceSize.width(), sourceSize.height())}}, true);
    EXPECT_TRUE(out->yuv420 == nullptr);
  }
}

TEST_F(Yuv420FrameTest, The420PictureIsTheBgraPathsPictureConvertedAwayFromEdges) {
  const QSize size(320, 180);
  auto in = instruction(QSizeF(size));
  in->painter = painterFor(QSizeF(size));
  TrackVideoOverlayCompositor compositor(in);
  // Gentle gradients inside the R'G'B' cube (the BGRA path clips colours outside it, which 4:2:0 keeps).
  const auto footage = editable(nv12(320, 180, 0));
  for (int y = 0; y < 180; ++y) {
    // Luma runs from 60 to 179, and below Cb from 120 to 135 and Cr from 136 to 121. Being this
    // close to neutral keeps the colours away from the limits of R'G'B'.
    for (int x = 0; x < 320; ++x) footage->nv12->data[0][y * footage->nv12->linesize[0] + x] = std::uint8_t(60 + 120 * x / 320);
  }
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 160; ++x) {
      footage->nv12->data[1][y * footage->nv12->linesize[1] + 2 * x] = std::uint8_t(120 + 16 * y / 90);
      footage->nv12->data[1][y * footage->nv12->linesize[1] + 2 * x + 1] = std::uint8_t(136 - 16 * x / 160);
    }
  }
  // nv12() marks its picture as full range by default, and such footage would not take the 4:2:0
  // path.
  footage->fullRange = false;
  const auto frames = [&] {
    return std::map<std::int32_t, std::shared_ptr<const CompositorSourceFrame>>{{1, footage}};
  };
  const auto planar = composeAt(compositor, 1'000, size, frames(), true);
  // The same compositor and time as above with 4:2:0 refused, so the two pictures differ by the
  // route they took and not by their content.
  const auto bgra = composeAt(compositor, 1'000, size, frames(), false);
  ASSERT_TRUE(planar->yuv420 != nullptr);
  ASSERT_TRUE(bgra->yuv420 == nullptr);
  Frame expected = allocFrame();
  expected->format = AV_PIX_FMT_YUV420P;
  expected->width = size.width();
  expected->height = size.height();
  ASSERT_GE(av_frame_get_buffer(expected.get(), 0), 0);
  Scaler scaler;
  // Brings the BGRA frame to the layout of the direct result, so that the planes can be compared
  // sample by sample.
  convertToVideoRange420(*bgra, *expected, size.width(), size.height(), scaler);

  const AVFrame& actual = *planar->yuv420;
  const auto at = [](const AVFrame& frame, int plane, int x, int y) { return int(frame.data[plane][y * frame.linesize[plane] + x]); };
  // Luma next to a sharp change of the expected picture is an edge; chroma samples with such luma in reach too.
  std::vector<bool> edge(size.width() * size.height(), false);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          // Neighbours are clamped to the picture, so border pixels are judged by those that
          // exist. The reach of 3 is wider than in the GLES test because chroma is filtered over
          // several luma pixels.
          const int nx = std::clamp(x + dx, 0, size.width() - 1), ny = std::clamp(y + dy, 0, size.height() - 1);
          if (std::abs(at(*expected, 0, x, y) - at(*expected, 0, nx, ny)) > 12) edge[y * size.width() + x] = true;
        }
      }
    }
  }
  int worst = 0, compared = 0, overlaid = 0;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      if (edge[y * size.width() + x]) continue;
      ++compared;
      worst = std::max(worst, std::abs(at(actual, 0, x, y) - at(*expected, 0, x, y)));
      // A chroma sample belongs to a 2 × 2 block of luma and is compared once, at the block's
      // top-left pixel, provided none of the four is an edge. Both sizes are even, so x + 1 and y
      // + 1 stay inside.
      if (x % 2 == 0 && y % 2 == 0 && !edge[y * size.width() + x + 1] && !edge[(y + 1) * size.width() + x] &&
          !edge[(y + 1) * size.width() + x + 1]) {
        for (int plane = 1; plane <= 2; ++plane) {
          worst = std::max(worst, std::abs(at(actual, plane, x / 2, y / 2) - at(*expected, plane, x / 2, y / 2)));
        }
      }
    }
  }
  // Where the overlay lies, the pictures differ from the bare footage's.
  TrackVideoOverlayCompositor footageOnly(instruction(QSizeF(size)));
  // The same footage without a painter. Counting luma that differs by more than 8 shows that the
  // overlay really was drawn, which agreement of the two routes alone would not prove.
  const auto plain = composeAt(footageOnly, 1'000, size, frames(), true);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) overlaid += std::abs(at(actual, 0, x, y) - at(*plain->yuv420, 0, x, y)) > 8;
  }
  EXPECT_GT(overlaid, 1000);
  EXPECT_GT(compared, size.width() * size.height() / 2);
  EXPECT_LE(worst, 2);
}

// The plan of footage filling a frame of its size under one patch placed at (left, top).
FramePlan patchOverFootage(const CompositorSourceFrame& footage, const QImage& patch, int left, int top) {
  // Built by hand, without a compositor, so the drawer can be tested alone. The footage step must
  // come before the overlay step, and uprightFill is set here because nothing else works it out.
  FramePlan plan;
  plan.width = footage.width();
  plan.height = footage.height();
  plan.uprightFill = true;
  FrameStep main;
  main.kind = FrameStep::Kind::footage;
  // The plan keeps a bare pointer to the footage, so the footage must outlive the plan.
  main.source = &footage;
  plan.steps.push_back(main);
  FrameStep overlay;
  overlay.kind = FrameStep::Kind::overlay;
  overlay.toOutput = QTransform::fromTranslate(left, top);
  overlay.overlay = patch;
  plan.steps.push_back(overlay);
  return plan;
}

// The three planes of a 4:2:0 picture, row after row.
std::vector<std::uint8_t> planesOf(const AVFrame& picture) {
  std::vector<std::uint8_t> bytes;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? picture.width : picture.width / 2;
    const int height = plane == 0 ? picture.height : picture.height / 2;
    for (int y = 0; y < height; ++y) {
      // Copies the visible part of each row and leaves out the padding up to linesize, whose bytes
      // are unspecified and would spoil a byte-for-byte comparison.
      const std::uint8_t* row = picture.data[plane] + static_cast<std::ptrdiff_t>(y) * picture.linesize[plane];
      bytes.insert(bytes.end(), row, row + width);
    }
  }
  return bytes;
}

// The patch over the footage drawn in two consecutive frames by one drawer: blended straight, then prepared.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> drawnTwice(const CompositorSourceFrame& footage,
                                                                           const QImage& patch, int left, int top) {
  // One drawer serves both frames, since preparing depends on what it remembers from the frame
  // before; a new drawer for the second draw would blend straight again.
  Yuv420FrameDrawer drawer;
  Frame first = allocFrame(), second = allocFrame();
  EXPECT_TRUE(drawer.draw(patchOverFootage(footage, patch, left, top), *first));
  EXPECT_TRUE(drawer.draw(patchOverFootage(footage, patch, left, top), *second));
  return {planesOf(*first), planesOf(*second)};
}

// A patch blended straight (its first frame) and prepared (drawn again the next frame) gives the same picture
// byte for byte: clear runs of every length from 1 to 9 between coloured and half-covered pixels, at both
// parities of its place, and partly outside the frame (always blended straight) against the same patch inside.
TEST(Yuv420FrameDrawerTest, StraightAndPreparedBlendsAgreeOverSparsePatches) {
  constexpr int kWidth = 96, kHeight = 48;
  QImage patch(37, 11, QImage::Format_ARGB32_Premultiplied);
  patch.fill(Qt::transparent);
  for (int y = 0; y < patch.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(patch.scanLine(y));
    int x = y % 3;
    for (int run = 1; x < patch.width(); ++run) {
      // Pixels alternate between opaque and half covered. The colours are scaled by alpha because
      // the format is premultiplied, where no channel may exceed alpha.
      const int alpha = run % 2 == 0 ? 255 : 128;
      row[x] = qRgba(alpha * (run * 37 % 256) / 255, alpha * (y * 53 % 256) / 255, alpha / 2, alpha);
      // Leaves run % 10 clear pixels before the next coloured one. In row 0 the coloured pixels
      // are at 0, 2, 5, 9, 14, 20, 27 and 35, so the gaps grow by one each time.
      x += 1 + run % 10;
    }
  }
  const auto footage = nv12(kWidth, kHeight, 100, 90, 150, false);
  const auto drawTwice = [&](int left, int top) { return drawnTwice(*footage, patch, left, top); };
  // A patch at (-1000, -1000) lies wholly outside the frame, which leaves the footage alone as the
  // picture to compare with.
  const auto bare = drawTwice(-1000, -1000).first;
  // The four places pair even and odd coordinates in each way, because a chroma sample covers two
  // pixels in each direction and the patch's place decides which pixels share one.
  for (const auto& [left, top] : {std::pair{10, 6}, std::pair{11, 7}, std::pair{20, 9}, std::pair{13, 4}}) {
    SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
    const auto [straight, prepared] = drawTwice(left, top);
    // Guards against an empty success: two draws that both ignored the patch would agree as well.
    EXPECT_NE(straight, bare);
    EXPECT_EQ(straight, prepared);
  }
  // Cut by the right edge (blended straight every time): the picture of the patch cut to what lies inside.
  const auto cutDrawing = drawTwice(kWidth - 20, 6);
  EXPECT_EQ(cutDrawing.first, cutDrawing.second);
  // drawTwice captures patch by reference, so from here on it draws the cut one. Its 20 columns
  // end exactly at the frame's right edge, so it lies inside, and its prepared blend must match
  // the straight blend of the overhanging patch.
  patch = patch.copy(0, 0, 20, patch.height());
  EXPECT_EQ(drawTwice(kWidth - 20, 6).second, cutDrawing.first);
}

// Wide stretches of opaque and of translucent pixels (every alpha, colours to the ends of the range) over
// footage using every byte value: the prepared blend agrees with the straight one byte for byte at each
// parity of the patch's place, and footage kept as decoded (planar) draws as its NV12 form does.
TEST(Yuv420FrameDrawerTest, PreparedRunsAgreeWithTheStraightBlendOverWideSpans) {
  constexpr int kWidth = 128, kHeight = 40;
  QImage patch(83, 13, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < patch.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(patch.scanLine(y));
    for (int x = 0; x < patch.width(); ++x) {
      // Ranges from 1 to 254, so the translucent band contains neither clear nor opaque pixels.
      const int alpha = 1 + (x * 29 + y * 7) % 254;
      // Bands of 11 pixels take turns: clear, opaque colours, translucent, and alternating white
      // and blue. They move by 3 pixels per row, so their borders meet the 2 × 2 chroma blocks at
      // different offsets.
      switch ((x + 3 * y) / 11 % 4) {
        case 0: row[x] = 0; break;
        case 1: row[x] = qRgba(x * 37 % 256, y * 53 % 256, (x + y) * 11 % 256, 255); break;
        case 2: row[x] = qRgba(alpha * (x % 2), alpha * (y % 3) / 2, alpha, alpha); break;
        default: row[x] = (x + y) % 2 == 0 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 255, 255); break;
      }
    }
  }
  Frame planar = allocFrame();
  planar->format = AV_PIX_FMT_YUV420P;
  planar->width = kWidth;
  planar->height = kHeight;
  ASSERT_GE(av_frame_get_buffer(planar.get(), 0), 0);
  auto asNv12 = std::const_pointer_cast<CompositorSourceFrame>(nv12(kWidth, kHeight, 0, 0, 0, false));
  AVFrame& interleaved = *asNv12->nv12;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto value = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
      // Each value is written to both pictures at once, so the planar and the interleaved footage
      // have the same content and differ in layout alone.
      planar->data[0][y * planar->linesize[0] + x] = interleaved.data[0][y * interleaved.linesize[0] + x] = value;
    }
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      const auto cb = static_cast<std::uint8_t>((x * 11 + y * 5) % 256), cr = static_cast<std::uint8_t>(255 - (x * 3 + y * 17) % 256);
      planar->data[1][y * planar->linesize[1] + x] = interleaved.data[1][y * interleaved.linesize[1] + 2 * x] = cb;
      planar->data[2][y * planar->linesize[2] + x] = interleaved.data[1][y * interleaved.linesize[1] + 2 * x + 1] = cr;
    }
  }
  auto decoded = std::make_shared<CompositorSourceFrame>();
  // Moves the frame out, so the planes have to be filled before this point. The range and matrix
  // flags below match those of the NV12 twin; otherwise equal samples would be treated
  // differently.
  decoded->planar = std::move(planar);
  decoded->fullRange = false;
  decoded->bt709 = true;
  const auto drawTwice = [&](const CompositorSourceFrame& footage, int left, int top) {
    return drawnTwice(footage, patch, left, top);
  };
  const auto bare = drawTwice(*decoded, -1000, -1000).first;
  // Compares the bare footage first, so a difference in reading the two layouts is not mistaken
  // for one in blending.
  EXPECT_EQ(bare, drawTwice(*asNv12, -1000, -1000).first);
  for (const auto& [left, top] : {std::pair{6, 4}, std::pair{7, 5}, std::pair{30, 3}, std::pair{9, 26}}) {
    SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
    const auto [straight, prepared] = drawTwice(*decoded, left, top);
    EXPECT_NE(straight, bare);
    EXPECT_EQ(straight, prepared);
    EXPECT_EQ(prepared, drawTwice(*asNv12, left, top).second);
  }
}

// A GPU renderer that only says what device it runs on.
class NamedDevice final : public GpuFrameRenderer {
 public:
  NamedDevice(std::string name, bool software) : name_(std::move(name)), software_(software) {}
  bool render(const GpuFrameInputs&) override { return false; }
  std::string backendName() const override { return "gles"; }
  std::string deviceName() const override { return name_; }
  bool softwareRasteriser() const override { return software_; }

 private:
  std::string name_;
  bool software_;
};

TEST_F(OverlayCompositorTest, ASoftwareRasteriserGivesWayToTheCpuUnlessGlesIsForcedAndTheProfileLineSaysWhy) {
  using Preference = CompositorPreference;
  enum class Device { none, hardware, software };
  struct Case {
    Preference preference;
    // Decides what the factory below returns: nothing, or a renderer that calls itself hardware or
    // software.
    Device device;
    bool kept;
    // The gpu field appears when a device was looked at, even if it was then passed over. With a
    // forced CPU or no GPU the line ends at the choice.
    std::string profileEnd;  // how the dimension line ends
    bool unavailableLine;
  };
  const Case cases[] = {
      {Preference::automatic, Device::software, false,
       "compositor=cpu choice=software-rasteriser gpu=\"llvmpipe (LLVM 15.0.6, 256 bits)\"", false},
      {Preference::automatic, Device::hardware, true, "compositor=gles choice=gles-device gpu=\"Mesa Intel(R) Xe Graphics\"",
       false},
      {Preference::gles, Device::software, true,
       "compositor=gles choice=forced-gles gpu=\"llvmpipe (LLVM 15.0.6, 256 bits)\"", false},
      {Preference::cpu, Device::hardware, false, "compositor=cpu choice=forced-cpu", false},
      {Preference::automatic, Device::none, false, "compositor=cpu choice=no-gpu", true},
      {Preference::gles, Device::none, false, "compositor=cpu choice=no-gpu", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profileEnd);
    // The log keeps the lines of earlier cases, so just those added from this point on are
    // examined.
    const std::size_t linesBefore = log_.lines().size();
    int made = 0;
    const auto make = [&]() -> std::unique_ptr<GpuFrameRenderer> {
      ++made;
      if (c.device == Device::none) return nullptr;
      return c.device == Device::software
                 ? std::make_unique<NamedDevice>("llvmpipe (LLVM 15.0.6, 256 bits)", true)
                 : std::make_unique<NamedDevice>("Mesa Intel(R) Xe Graphics", false);
    };
    auto in = instruction({16, 8});
    in->logDiagnostics = true;
    // Records its reason in the instruction, which has to happen before the compositor is used,
    // since the profile line takes the choice from there.
    std::unique_ptr<GpuFrameRenderer> gpu = chooseFrameRenderer(c.preference, make, &in->compositorChoice);
    EXPECT_EQ(gpu != nullptr, c.kept);
    EXPECT_EQ(made, c.preference == Preference::cpu ? 0 : 1);  // a forced CPU starts no GPU
    {
      TrackVideoOverlayCompositor compositor(in, std::move(gpu));
      // What happens to the frame does not matter here, as long as the log line is written, so an
      // exception from composing is swallowed.
      try {
        compositor.compose(request(MediaTime::zero(), {16, 8}, {{1, nv12(16, 8, 255)}}));
      } catch (const std::exception&) {
      }
    }
    const std::vector<std::string> all = log_.lines();
    std::vector<std::string> dimensions;
    int unavailable = 0;
    for (std::size_t i = linesBefore; i < all.size(); ++i) {
      if (all[i].rfind("[TrackExportPerf] source=", 0) == 0) dimensions.push_back(all[i]);
      unavailable += all[i].rfind("[Quorvane VideoExport] GLES compositor unavailable", 0) == 0;
    }
    ASSERT_EQ(dimensions.size(), 1u);
    EXPECT_TRUE(dimensions[0].ends_with(" " + c.profileEnd)) << dimensions[0];
    // The "unavailable" line is for a GPU that could not be had. Passing over a software
    // rasteriser or forcing the CPU is a choice, so those cases log no such line.
    EXPECT_EQ(unavailable, c.unavailableLine ? 1 : 0);
  }
}

TEST(GlRendererNameTest, SoftwareRasterisersAreKnownByName) {
  // Matching ignores case and looks for the rasteriser's name inside a longer string. An empty
  // name counts as hardware.
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer (swrast)", true},
      {"LLVMPIPE", true},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},  // LLVM alone is no rasteriser
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"virgl (llvm)", false},
      {"", false},
  };
  for (const auto& [name, software] : cases) EXPECT_EQ(isSoftwareGlRenderer(name), software) << name;
}

TEST_F(OverlayPixelsTest, TheGlesRendererNamesItsDeviceAndAnExportPassesOverItOnASoftwareRasteriser) {
  std::string reason;
  const std::unique_ptr<GpuFrameRenderer> gles = makeGlesFrameRenderer(&reason);
  if (!gles) GTEST_SKIP() << "no GLES 3 context here: " << reason;
  EXPECT_FALSE(gles->deviceName().empty());
  // Checked in one direction: a known software name must make the renderer report itself as
  // software, but a renderer may do so under another name too.
  if (isSoftwareGlRenderer(gles->deviceName())) {
    EXPECT_TRUE(gles->softwareRasteriser()) << gles->deviceName();
  }
  CompositorChoice choice;
  const auto chosen = chooseFrameRenderer(CompositorPreference::automatic, [] { return makeGlesFrameRenderer(); }, &choice);
  // Holds on both kinds of machine: the automatic choice is empty exactly when the device is a
  // software one.
  EXPECT_EQ(chosen == nullptr, gles->softwareRasteriser()) << gles->deviceName();
  // The device name is recorded even if the renderer was passed over, so the profile line can
  // still name it.
  EXPECT_EQ(choice.device, gles->deviceName());
  // Forcing GLES keeps the renderer whatever its kind, so this holds on a software rasteriser as
  // well.
  EXPECT_TRUE(chooseFrameRenderer(CompositorPreference::gles, [] { return makeGlesFrameRenderer(); }) != nullptr);
}

}  // namespace
}  // namespace quorvane::exportkit
