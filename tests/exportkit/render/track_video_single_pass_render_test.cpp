/*
 * Checks how camera chapters are cut into read windows, then renders real files in a single pass
 * and inspects the result. The source clip carries its frame number as a barcode, so decoding an
 * output shows whether a frame was dropped, repeated or shifted; chroma sampled inside a camera
 * tile shows which chapter was on screen. Captured diagnostics prove the choices that leave no
 * trace in the pictures, such as which compositor ran. The fixture supplies a valid request, which
 * the tests narrow or break before rendering.
 */
#include "exportkit/render/track_video_single_pass_render.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "exportkit/media/media_input.h"
#include "exportkit/models/track_video_export_failure.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::CapturedDiagnostics;
using quorvane::testing::ffprobeDecodedFrameCount;
using quorvane::testing::ffprobeJson;
using quorvane::testing::MediaClipsTest;

// A pure calculation without media files: the durations are passed in beside the chapters, matched
// by index.
TEST(CameraChapterWindowsTest, ChaptersAreCutToThePassAndEarlierChaptersKeepOverlaps) {
  using Chapter = TrackVideoExportSourceChapter;
  using Windows = std::vector<std::pair<std::size_t, CameraReadWindow>>;
  // A chapter's second field is the chapter time that lies at the clip's start, so a negative
  // value puts the chapter's beginning later in the clip. The pass starts deltaMs into the clip
  // and lasts passMs. An expected window holds read start, read end and place in the pass, paired
  // with the chapter's index.
  struct Case {
    const char* name;
    std::vector<Chapter> chapters;
    std::vector<std::int64_t> durations;
    std::int64_t passMs, deltaMs;
    Windows windows;
  };
  // With an offset of 5,000 and a pass starting at 30,000, reading runs from 35,000 to 45,000 and
  // lands at 0. In the overlap b.mp4 begins at 2,500, but a.mp4 holds the time up to 3,000, so
  // b.mp4 is read from 500 and placed at 3,000. In the gap case a duration of 0 drops b.mp4, while
  // c.mp4 keeps index 2. With visible bounds, chapter time 2,000 less the offset of 1,000 gives
  // place 1,000.
  const Case cases[] = {
      {"a chunk later in a long chapter", {{"a.mp4", 5'000}}, {60'000}, 10'000, 30'000, {{0, {35'000, 45'000, 0}}}},
      {"a chapter starting after the clip", {{"a.mp4", -2'000}}, {60'000}, 10'000, 0, {{0, {0, 8'000, 2'000}}}},
      {"overlapping chapters",
       {{"a.mp4", 0}, {"b.mp4", -2'500}},
       {3'000, 3'000},
       10'000,
       0,
       {{0, {0, 3'000, 0}}, {1, {500, 3'000, 3'000}}}},
      {"a gap and a missing chapter",
       {{"a.mp4", 0}, {"b.mp4", -3'000}, {"c.mp4", -6'000}},
       {2'000, 0, 2'000},
       10'000,
       0,
       {{0, {0, 2'000, 0}}, {2, {0, 2'000, 6'000}}}},
      {"visible bounds cut a chapter", {{"a.mp4", 1'000, 2'000, 4'000}}, {60'000}, 10'000, 0, {{0, {2'000, 4'000, 1'000}}}},
      {"a chapter outside the pass", {{"a.mp4", -20'000}}, {5'000}, 10'000, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cameraChapterWindows(c.chapters, c.durations, c.passMs, c.deltaMs), c.windows);
  }
}

class SinglePassRenderTest : public MediaClipsTest {
 protected:
  // 9 s of 192x108 at 30 frames a second whose frames show their index in blocks of 8 px in rows
  // 40…60 from the left edge (nine blocks, white for 1, bit 0 on the left), grey elsewhere.
  // Untagged (so BT.601 at this size), or tagged BT.709 when `bt709`.
  static std::filesystem::path barcode(bool bt709 = false) {
    // Nine bits can number 512 frames and the clip has 270, so no number repeats. Frame 269 is 256
    // + 8 + 4 + 1 and lights cells 0, 2, 3 and 8.
    QStringList arguments{"-f", "lavfi", "-i",
                          "color=c=black:s=192x108:r=30:d=9,format=gray,"
                          "geq=lum='if(lt(X\\,72)*between(Y\\,40\\,60)\\,"
                          "if(bitand(floor(N/pow(2\\,floor(X/8)))\\,1)\\,235\\,16)\\,128)'",
                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30"};
    if (bt709) arguments << "-colorspace" << "bt709" << "-color_primaries" << "bt709" << "-color_trc" << "bt709";
    return clips().make(bt709 ? "barcode9-bt709.mp4" : "barcode9.mp4", arguments);
  }
  // A 3 s chapter of one colour.
  static std::filesystem::path chapter(const std::string& name, const std::string& colour) {
    return clips().make(name, {"-f", "lavfi", "-i", QString::fromStdString("color=c=" + colour + ":s=64x48:r=30:d=3"),
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }

  // The clip range is left at its defaults, which renders the whole 9 s. Tests change the returned
  // copy before rendering.
  TrackVideoExportRequest request(const std::string& outputName) {
    TrackVideoExportRequest r;
    r.sourceVideoPath = barcode().string();
    r.outputPath = (clips().folder() / "out" / outputName).string();
    r.outputFileName = outputName;
    std::vector<TrackVideoOverlayFrame> frames;
    // Ninety overlay frames 100 ms apart run from 0 to 8,900 ms and so span the footage.
    for (int i = 0; i < 90; ++i) frames.push_back(quorvane::testing::exportFrame(i * 100, i));
    r.frames = r.framesByVideoMs = quorvane::testing::exportFrames(std::move(frames));
    r.layout = quorvane::testing::defaultExportLayout();
    return r;
  }
};

struct DecodedFrame {
  int barcode = 0;
  int u = 0, v = 0;  // chroma at the tile's centre
};

// Reads back the number the barcode holds and the colour at one point, for the frames in decoding
// order. The byte arithmetic relies on 8-bit planar 4:2:0 pictures, which the tests' outputs are
// expected to be.
std::vector<DecodedFrame> decode(const std::filesystem::path& file, QPoint tileCentre) {
  FormatInput format = openMediaInput(file);
  const int stream = nthStreamOfType(*format, AVMEDIA_TYPE_VIDEO, 0);
  CodecContext decoder = openStreamDecoder(*format->streams[stream]);
  std::vector<DecodedFrame> frames;
  decodeStreamFrames(*format, stream, *decoder, [&](AVFrame& frame) {
    DecodedFrame decoded;
    for (int bit = 0; bit < 9; ++bit) {
      // Row 50 is in the middle of the barcode's band, and the offset of 4 hits the centre of an 8
      // px cell, away from the blur that compression leaves at cell borders. The threshold of 128
      // lies between black at 16 and white at 235.
      if (frame.data[0][50 * frame.linesize[0] + bit * 8 + 4] > 128) decoded.barcode |= 1 << bit;
    }
    // Chroma planes have half the luma's width and height in 4:2:0, so the point (158, 51) is read
    // at (79, 25).
    decoded.u = frame.data[1][(tileCentre.y() / 2) * frame.linesize[1] + tileCentre.x() / 2];
    decoded.v = frame.data[2][(tileCentre.y() / 2) * frame.linesize[2] + tileCentre.x() / 2];
    frames.push_back(decoded);
    return true;
  });
  return frames;
}

TEST_F(SinglePassRenderTest, ATileOfAChapteredCameraAndTheOverlayRenderOnTimeIntoOneFile) {
  TrackVideoExportRequest r = request("single.mp4");
  // On the 192x108 canvas this rectangle spans about 134 to 182 across and 38 to 65 down. Its
  // centre is (158, 51), the point used for the colour checks.
  auto tile = quorvane::testing::exportWidget(TrackVideoOverlayWidgetType::camera, {{0.7, 0.35, 0.25, 0.25}}, 2);
  tile.cameraConfig.sourceId = "cam";
  r.layout->widgets.push_back(tile);
  TrackVideoExportSource camera;
  camera.sourceId = "cam";
  camera.path = chapter("cam-1.mp4", "red").string();
  // The offsets of 0, -3,000 and -6,000 lay the three 3 s chapters end to end over the 9 s clip.
  camera.chapters = {{camera.path, 0}, {chapter("cam-2.mp4", "lime").string(), -3'000},
                     {chapter("cam-3.mp4", "blue").string(), -6'000}};
  r.videoSources = {camera};

  // The barcode's cells must lie outside every widget for the check below to mean anything.
  const QSizeF canvas(192, 108);
  // The painter is built from the same request, so a layout change that moves a widget over a cell
  // stops the test here and names the widget, instead of showing up later as a wrong frame number.
  TrackVideoOverlayPainter painter(TrackVideoOverlayPainterInputs::fromRequest(r, canvas));
  for (const auto& widget : painter.orderedWidgets()) {
    const QRect region = TrackVideoOverlayPainter::widgetRegion(widget, QRectF(QPointF(), canvas));
    for (int bit = 0; bit < 9; ++bit) {
      ASSERT_FALSE(region.contains(QPoint(bit * 8 + 4, 50))) << overlay_layouts::wireName(widget.type);
    }
    // The camera tile is meant to cover this point. Another widget there would mix its own colour
    // into the chroma sample.
    if (widget.type != TrackVideoOverlayWidgetType::camera) {
      ASSERT_FALSE(region.contains(QPoint(158, 51))) << overlay_layouts::wireName(widget.type);
    }
  }

  CapturedDiagnostics log;
  std::vector<channels::ChannelMap> progress;
  SinglePassOptions options;
  options.progress = [&](channels::ChannelMap map) { progress.push_back(std::move(map)); };
  const channels::ChannelMap result = renderSinglePass(r, {{"operationId", "op"}}, options);
  const std::filesystem::path output = r.outputPath;
  EXPECT_EQ(result.find("fileSizeBytes")->as<std::int64_t>(), static_cast<std::int64_t>(std::filesystem::file_size(output)));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().find("fraction")->as<double>(), 1.0);

  EXPECT_EQ(ffprobeDecodedFrameCount(output), 270);
  const QJsonObject video = ffprobeJson(output)["streams"].toArray()[0].toObject();
  EXPECT_EQ(video["width"].toInt(), 192);
  EXPECT_EQ(video["height"].toInt(), 108);

  const auto frames = decode(output, QPoint(158, 51));
  ASSERT_EQ(frames.size(), 270u);
  // Equality at every index rules out dropped, doubled and reordered frames at once; the count
  // alone would miss a drop made up for by a repeat.
  for (int i = 0; i < 270; ++i) ASSERT_EQ(frames[i].barcode, i) << "frame " << i;
  struct Colour {
    int frame;
    const char* name;
    bool red, green, blue;
  };
  // At 30 frames a second the chapters change at frames 90 and 180. Frames 80 and 100 lie on
  // either side of the first change, and 269 is the last frame of the file.
  for (const Colour c : {Colour{10, "red", true, false, false}, Colour{80, "red", true, false, false},
                         Colour{100, "green", false, true, false}, Colour{200, "blue", false, false, true},
                         Colour{269, "blue", false, false, true}}) {
    SCOPED_TRACE(c.frame);
    const DecodedFrame& f = frames[c.frame];
    // Saturated red has a high V, blue a high U, and green is low in both. Comparing with the
    // expected flag also checks that the other two colours are absent.
    EXPECT_EQ(f.v > 180, c.red) << c.name << " u=" << f.u << " v=" << f.v;
    EXPECT_EQ(f.u < 90 && f.v < 90, c.green) << c.name << " u=" << f.u << " v=" << f.v;
    EXPECT_EQ(f.u > 180, c.blue) << c.name << " u=" << f.u << " v=" << f.v;
  }
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] Camera source 'cam' track inserted: trackID=2 fit=cover "), 1);
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] Camera source 'cam' chapter reads: "
                                  "cam-1.mp4[0,3000)@0,cam-2.mp4[0,3000)@3000,cam-3.mp4[0,3000)@6000"),
            1);
  // The 270 frames hold two full groups of 120; the remaining 30 do not make a third such line.
  EXPECT_EQ(log.countStartingWith("[TrackExportPerf] frames=120 "), 2);
}

TEST_F(SinglePassRenderTest, BadRangesAndMissingSourcesFailBeforeEncoding) {
  struct Case {
    const char* name;
    std::function<void(TrackVideoExportRequest&)> change;
    std::string failure;
  };
  // The source lasts 9,000 ms, so a start at 9,000 leaves nothing to read. The empty range lies
  // inside the footage and has to fail for its own reason, which is why its message is compared as
  // well as its code.
  const Case cases[] = {
      {"start at the end", [](auto& r) { r.clipStartMs = 9'000; }, "video-export-source-range-unavailable"},
      {"empty range", [](auto& r) { r.clipStartMs = 1'000, r.clipEndMs = 1'000; }, "video-export-failed: Video export range is empty."},
      {"missing source", [](auto& r) { r.sourceVideoPath = "/nonexistent/a.mp4"; }, "video-export-source-missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackVideoExportRequest r = request("bad.mp4");
    c.change(r);
    // If the render returns normally this value stays and matches none of the expected prefixes,
    // so the case fails.
    std::string failure = "none";
    try {
      renderSinglePass(r, {}, {});
    } catch (const TrackVideoExportFailure& error) {
      failure = error.code() + ": " + error.message();
    }
    // Searching backwards from position 0 can match there alone, which makes this a prefix test.
    // The cases that give just a code accept whatever message follows it.
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
  }
}

TEST_F(SinglePassRenderTest, AMissingCameraLosesItsTileNotTheExport) {
  TrackVideoExportRequest r = request("missing-camera.mp4");
  // Half a second at 30 frames a second gives the 15 frames expected below, so the lost tile costs
  // no frames.
  r.clipEndMs = 500;
  auto tile = quorvane::testing::exportWidget(TrackVideoOverlayWidgetType::camera, {{0.7, 0.35, 0.25, 0.25}}, 2);
  tile.cameraConfig.sourceId = "gone";
  r.layout->widgets.push_back(tile);
  r.videoSources = {TrackVideoExportSource{"gone", "/nonexistent/gone.mp4"}};
  CapturedDiagnostics log;
  renderSinglePass(r, {}, {});
  EXPECT_EQ(ffprobeDecodedFrameCount(r.outputPath), 15);
  EXPECT_TRUE(log.contains("[Quorvane VideoExport] Camera source 'gone' file is missing (/nonexistent/gone.mp4); "
                           "skipping its tile."));
}

TEST_F(SinglePassRenderTest, TheHostsRendererRendersOnAWorkerAndAnswersTheResultMap) {
  const std::filesystem::path output = clips().folder() / "out" / "renderer.mp4";
  const channels::ChannelMap arguments{{"sourceVideoPath", barcode().string()}, {"outputPath", output.string()},
                                       {"outputFileName", "renderer.mp4"},      {"clipStartMs", 0},
                                       {"clipEndMs", 500},                      {"operationId", "op"}};
  // The progress callback and the checks share the vector under this lock, because the render runs
  // on another thread.
  std::mutex lock;
  std::vector<channels::ChannelMap> progress;
  SinglePassTrackVideoExportRenderer renderer;
  const channels::ChannelMap result = quorvane::testing::await(renderer.render(arguments, [&](channels::ChannelMap map) {
    std::lock_guard guard(lock);
    progress.push_back(std::move(map));
  }));
  EXPECT_EQ(*result.find("fileName"), channels::ChannelValue("renderer.mp4"));
  EXPECT_EQ(ffprobeDecodedFrameCount(output), 15);
  std::lock_guard guard(lock);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(*progress.back().find("fraction"), channels::ChannelValue(1.0));
}


// A GPU renderer on a software rasteriser that would fail every frame.
class SoftwareRasteriser final : public GpuFrameRenderer {
 public:
  bool render(const GpuFrameInputs&) override { return false; }
  std::string backendName() const override { return "gles"; }
  std::string deviceName() const override { return "llvmpipe (LLVM 15.0.6, 256 bits)"; }
  // This answer makes the automatic preference turn to the CPU. Since render() returns false, a
  // frame sent here anyway could not succeed.
  bool softwareRasteriser() const override { return true; }
};

TEST_F(SinglePassRenderTest, FootageFillingTheFrameUnderTheOverlayIsEncodedStraightFrom420OnTheCpu) {
  TrackVideoExportRequest r = request("yuv420.mp4");
  r.sourceVideoPath = barcode(true).string();
  // The 4 s give 120 frames, one full group for the performance line, so its yuv420=120 ending
  // says that the whole export took the direct path.
  r.clipEndMs = 4'000;
  CapturedDiagnostics log;
  SinglePassOptions options;
  options.gpuRenderer = [] { return std::make_unique<SoftwareRasteriser>(); };
  options.compositor = CompositorPreference::automatic;
  renderSinglePass(r, {}, options);

  const auto frames = decode(r.outputPath, QPoint(96, 54));
  ASSERT_EQ(frames.size(), 120u);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(frames[i].barcode, i) << "frame " << i;
  // The loop below checks lines it finds and would pass if there were none, so the counts here and
  // after it make sure that both lines exist.
  EXPECT_EQ(log.countStartingWith("[TrackExportPerf] source=192x108 render=192x108 "), 1);
  const auto lines = log.lines();
  for (const auto& line : lines) {
    if (line.rfind("[TrackExportPerf] source=", 0) == 0) {
      EXPECT_TRUE(line.ends_with(" compositor=cpu choice=software-rasteriser gpu=\"llvmpipe (LLVM 15.0.6, 256 bits)\""))
          << line;
    }
    if (line.rfind("[TrackExportPerf] frames=120 ", 0) == 0) {
      EXPECT_TRUE(line.ends_with(" yuv420=120")) << line;
    }
  }
  EXPECT_EQ(log.countStartingWith("[TrackExportPerf] frames=120 "), 1);
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] GLES compositor unavailable"), 0);
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] GLES composite failed"), 0);

  // The overlay is in the file: the pill at the top centre covers the flat grey footage.
  FormatInput format = openMediaInput(r.outputPath);
  const int stream = nthStreamOfType(*format, AVMEDIA_TYPE_VIDEO, 0);
  CodecContext decoder = openStreamDecoder(*format->streams[stream]);
  int changed = 0;
  decodeStreamFrames(*format, stream, *decoder, [&](AVFrame& frame) {
    for (int y = 0; y < 108; ++y) {
      // The search starts at x = 80, to the right of the 72 px barcode, where the footage is flat
      // at about 128. A difference above 24 is beyond what compression does to flat grey, so the
      // pixels counted belong to the overlay.
      for (int x = 80; x < 192; ++x) changed += std::abs(frame.data[0][y * frame.linesize[0] + x] - 128) > 24;
    }
    return false;  // the first frame is enough
  });
  EXPECT_GT(changed, 200);
}

}  // namespace
}  // namespace quorvane::exportkit
