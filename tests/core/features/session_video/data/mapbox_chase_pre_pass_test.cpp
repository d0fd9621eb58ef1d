/*
 * Runs the chase pre-pass with a fake renderer and a fake video probe on real files in a temporary
 * directory, then checks which times, map size and folder reach the renderer and which frames come
 * back in the spec. The fixture connects the fakes to a frame store below that directory, and each
 * test adjusts a fake or an input field before it runs the pass. The fakes are held by shared
 * pointer, so a test can change them after the pass exists and read what they recorded. Two plain
 * tests cover the free functions that choose timestamps and the reference frame size.
 */
#include "core/features/session_video/data/mapbox_chase_pre_pass.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/session_video/data/chase_frame_cache.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using overlay_layouts::OverlayWidgetType;
using video_overlay::SessionVideoMapboxChaseFrame;
using testing::await;

// Renders like the real prerenderer does with its cache (fingerprint, reuse test, manifest), writing
// placeholder images in reverse order; throws once cancelled between frames.
class FakePrerenderer final : public ChaseFramePrerenderer {
 public:
  QCoro::Task<MapboxChaseFramePrerenderResult> render(ChaseFramePrerenderRequest request) override {
    // Recorded before the failure check, so a test can count a request even when rendering throws.
    requests.push_back(request);
    if (failure) throw std::runtime_error(*failure);
    std::vector<ChaseRoutePoint> route;
    // Route, style and imagery are constant here, so the fingerprint varies only with the request.
    // Two equal requests get the same fingerprint and therefore the same folder.
    const std::string print = chaseFrameRequestFingerprint(
        request.cornerMarkers, request.frameTimesMs, request.caption, route, request.mapSize, request.speedUnit,
        request.labelScale, "fake-style", "fake-imagery", request.direction, request.vehicleType);
    const fs::path folder = chaseFrameSequenceDirectory(request.sessionFolder, print);
    // A hit returns before the loop below: no image is written, imagesWritten stays as it was and
    // isCancelled is not asked.
    if (auto cached = co_await loadCachedChaseFrames(folder, print)) co_return MapboxChaseFramePrerenderResult{*cached, 0};
    fs::remove_all(folder);
    fs::create_directories(folder);
    MapboxChaseFramePrerenderResult result;
    // Walking backwards returns 0, 100, 250 as 250, 100, 0, so a test that expects ascending times
    // shows that the pass sorts them itself.
    for (auto it = request.frameTimesMs.rbegin(); it != request.frameTimesMs.rend(); ++it) {
      // A throw here skips the manifest, which is written only after the last image.
      if (request.isCancelled && request.isCancelled()) throw MapboxChaseFramePrerenderCancelled();
      const fs::path image = folder / ("frame_" + std::to_string(*it) + ".png");
      std::ofstream(image) << "png";
      ++imagesWritten;
      result.frames.push_back({*it, image.string()});
    }
    co_await writeChaseFrameManifest(folder, print, result.frames);
    co_return result;
  }

  std::vector<ChaseFramePrerenderRequest> requests;
  std::optional<std::string> failure;
  int imagesWritten = 0;
};

class FakeProbe final : public VideoMetadataProbe {
 public:
  VideoFileMetadata probe(const std::string&) const override {
    if (fails) throw VideoProbeFailed("unreadable container");
    VideoFileMetadata metadata;
    metadata.media.displayWidth = width;
    metadata.media.displayHeight = height;
    return metadata;
  }
  bool fails = false;
  // Left empty, both sizes model a file that can be probed but does not tell its dimensions.
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};

// The one size serves as both width and height of the placement; resolveWidgetRect turns it into a
// rectangle for a given frame.
overlay_layouts::SessionVideoLayoutWidget chaseMap(bool visible, double size) {
  overlay_layouts::SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::mapboxChaseMap;
  widget.visible = visible;
  widget.placement = overlay_layouts::OverlayBoundsPlacement{0.5, 0.5, size, size};
  return widget;
}

std::vector<video_overlay::SessionVideoOverlayFrame> framesAt(std::vector<std::int64_t> times) {
  std::vector<video_overlay::SessionVideoOverlayFrame> frames(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) frames[i].telemetryMs = times[i];
  return frames;
}

class MapboxChasePrePassTest : public ::testing::Test {
 protected:
  fs::path base() const { return fs::path(temp_.path().toStdString()); }

  // The store sees no export jobs and gets separate cache and support folders below base(). The
  // pass shares the fixture's fakes, so setting probe->fails or prerenderer->failure later still
  // takes effect.
  MapboxChasePrePass prePass() {
    auto store = std::make_shared<ChaseFrameStore>(
        []() -> QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> { co_return std::vector<SessionVideoExportJobSnapshot>{}; },
        [b = base()]() -> QCoro::Task<fs::path> { co_return b / "cache"; },
        [b = base()]() -> QCoro::Task<fs::path> { co_return b / "support"; });
    return MapboxChasePrePass(prerenderer, store, probe);
  }

  // The default times fall into three 100 ms buckets: 0, 33, 66 then 100, 133 then 250, 290. Of
  // the three maps the first is hidden, so the one of size 0.25 is the first visible one.
  MapboxChasePrePassInput input(std::vector<std::int64_t> times = {0, 33, 66, 100, 133, 250, 290}) {
    MapboxChasePrePassInput in;
    in.layout.widgets = {chaseMap(false, 0.9), chaseMap(true, 0.25), chaseMap(true, 0.5)};
    in.spec.sourceVideoPath = "/videos/clip.mp4";
    in.spec.frames = std::make_shared<const std::vector<video_overlay::SessionVideoOverlayFrame>>(framesAt(std::move(times)));
    in.sessionId = "session-1";
    in.caption = "MIN";
    // Reads the fixture's flag at each call, so a test can cancel after the input was built.
    in.isCancelled = [this] { return cancelled; };
    return in;
  }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<FakePrerenderer> prerenderer = std::make_shared<FakePrerenderer>();
  std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
  bool cancelled = false;
};

// A time is kept when its quotient by 100 differs from that of the frame directly before it. 250,
// 120, 260 give 2, 1, 2, so all three stay, while -150, -50, 50, 99 give -1, 0, 0, 0 and leave
// two.
TEST(ChaseFrameTimestamps, OnePerHundredMillisecondBucketAgainstTheFrameBefore) {
  const struct {
    std::vector<std::int64_t> frames;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {{0, 33, 66, 100, 133}, {0, 100}},
      {{250, 120, 260}, {250, 120, 260}},  // a return to an earlier bucket counts again
      {{-150, -50, 50, 99}, {-150, -50}},  // truncated toward zero: -50 and 50 share bucket 0
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(chaseFrameTimestamps(framesAt(c.frames)), c.expected);
}

TEST(ChaseReferenceFrame, LongerSideIsAtMost1920) {
  EXPECT_EQ(chaseReferenceFrameFromDisplaySize(3840, 2160), (ReferenceFrameSize{1920, 1080}));
  EXPECT_EQ(chaseReferenceFrameFromDisplaySize(1280, 720), (ReferenceFrameSize{1280, 720}));
  EXPECT_EQ(chaseReferenceFrameFromDisplaySize(2160, 3840), (ReferenceFrameSize{1080, 1920}));
  // Scaling by 1920/4000 would turn the side of 1 into 0.48; the expected 2 shows that a side does
  // not shrink to nothing.
  EXPECT_EQ(chaseReferenceFrameFromDisplaySize(4000, 1), (ReferenceFrameSize{1920, 2}));
}

TEST_F(MapboxChasePrePassTest, FramesOfTheFirstVisibleMapAreSortedAndASecondExportReusesThemAll) {
  // 3840x2160 is reduced to a 1920x1080 reference frame, which is why the expected rectangle below
  // is resolved against those numbers.
  probe->width = 3840;
  probe->height = 2160;
  auto pass = prePass();
  const auto spec = await(pass.run(input()));

  ASSERT_EQ(prerenderer->requests.size(), 1u);
  const auto& request = prerenderer->requests[0];
  EXPECT_EQ(request.frameTimesMs, (std::vector<std::int64_t>{0, 100, 250}));
  EXPECT_EQ(request.sessionFolder, base() / "support" / kChaseFrameStoreFolderName / "session-1");
  const auto rect = overlay_layouts::resolveWidgetRect(chaseMap(true, 0.25), 1920, 1080);
  EXPECT_DOUBLE_EQ(request.mapSize.width, rect.width);
  EXPECT_DOUBLE_EQ(request.mapSize.height, rect.height);
  EXPECT_DOUBLE_EQ(request.labelScale, overlay_layouts::mapboxChaseCornerLabelScale(rect, 1920, 1080));
  std::vector<std::int64_t> times;
  for (const auto& frame : spec.mapboxChaseFrames) times.push_back(frame.telemetryMs);
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 100, 250}));

  // An equal request finds the folder and manifest of the first run, so the image count stays at 3
  // instead of rising to 6.
  const auto again = await(pass.run(input()));
  EXPECT_EQ(again.mapboxChaseFrames, spec.mapboxChaseFrames);
  EXPECT_EQ(prerenderer->imagesWritten, 3);
}

TEST_F(MapboxChasePrePassTest, AnUnreadableSourceUsesTheLayoutsOrientation) {
  probe->fails = true;
  auto pass = prePass();
  auto in = input();
  // With no size from the probe, a portrait layout stands for a 1080x1920 frame.
  in.layout.orientation = overlay_layouts::VideoOverlayLayoutOrientation::portrait;
  await(pass.run(in));
  const auto rect = overlay_layouts::resolveWidgetRect(chaseMap(true, 0.25), 1080, 1920);
  ASSERT_EQ(prerenderer->requests.size(), 1u);
  EXPECT_DOUBLE_EQ(prerenderer->requests[0].mapSize.width, rect.width);
  EXPECT_EQ(logging_.recordsOf("video_export", "Chase pre-pass source geometry probe failed; using layout fallback").size(),
            1u);
}

TEST_F(MapboxChasePrePassTest, NothingToDrawGivesTheSpecUnchangedWithoutRendering) {
  auto pass = prePass();
  auto hidden = input();
  hidden.layout.widgets = {chaseMap(false, 0.5)};
  auto noFrames = input({});
  auto tiny = input();
  // Taken as a share of a 1920 side, 0.0001 is about 0.19 of a pixel, too small to draw.
  tiny.layout.widgets = {chaseMap(true, 0.0001)};
  for (auto* in : {&hidden, &noFrames, &tiny}) EXPECT_TRUE(await(pass.run(*in)).mapboxChaseFrames.empty());
  EXPECT_TRUE(prerenderer->requests.empty());
  // Having nothing to draw is a normal outcome, so it must not leave a log entry either.
  EXPECT_TRUE(logging_.log().visibleEntriesSnapshot().empty());
}

TEST_F(MapboxChasePrePassTest, FailuresExportWithoutTheMapButCancellationReachesTheCaller) {
  auto pass = prePass();
  prerenderer->failure = "tiles unavailable";
  EXPECT_TRUE(await(pass.run(input())).mapboxChaseFrames.empty());

  // One bogus telemetry time: refused before anything is rendered.
  prerenderer->failure.reset();
  // The failed run above did reach the renderer and was recorded; without this the emptiness check
  // below would fail.
  prerenderer->requests.clear();
  // The second time is 25 hours, or 90,000,000 ms, after the first.
  EXPECT_TRUE(await(pass.run(input({0, 25LL * 60 * 60 * 1000}))).mapboxChaseFrames.empty());
  EXPECT_TRUE(prerenderer->requests.empty());
  // One record from the renderer's failure and one from the refused time.
  EXPECT_EQ(logging_.recordsOf("video_export", "Mapbox chase-map pre-pass failed; exporting without it").size(), 2u);

  auto bad = input();
  bad.sessionId = "../elsewhere";
  EXPECT_TRUE(await(pass.run(bad)).mapboxChaseFrames.empty());
  // Joined to the store's folder under support, "../elsewhere" would end up exactly at this path.
  EXPECT_FALSE(fs::exists(base() / "support" / "elsewhere"));

  cancelled = true;
  EXPECT_THROW(await(pass.run(input())), MapboxChaseFramePrerenderCancelled);
  // Still empty, so neither the bad session id nor the early cancellation got as far as the
  // renderer.
  EXPECT_TRUE(prerenderer->requests.empty());

  // Cancelled between frames of the render.
  cancelled = false;
  auto in = input();
  int asked = 0;
  // The first three questions are answered no and the fourth yes. This needs a session without
  // finished frames, since a cache hit in the fake would return without asking.
  in.isCancelled = [&asked] { return ++asked > 3; };
  EXPECT_THROW(await(pass.run(in)), MapboxChaseFramePrerenderCancelled);
  EXPECT_EQ(prerenderer->requests.size(), 1u);
}

TEST_F(MapboxChasePrePassTest, WithoutAPrerendererNothingIsAttached) {
  auto store = std::make_shared<ChaseFrameStore>(
      []() -> QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> { co_return std::vector<SessionVideoExportJobSnapshot>{}; },
      [b = base()]() -> QCoro::Task<fs::path> { co_return b; }, [b = base()]() -> QCoro::Task<fs::path> { co_return b; });
  // Neither a renderer nor a probe is given; the run must still finish normally and return a spec
  // without chase frames.
  MapboxChasePrePass pass(nullptr, store, nullptr);
  EXPECT_TRUE(await(pass.run(input())).mapboxChaseFrames.empty());
}

}  // namespace
}  // namespace quorvane::session_video
