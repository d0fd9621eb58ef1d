#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "core/features/session_video/data/chase_frame_cache.h"
#include "desktop/features/chase_map/chase_map_tile_cache.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/chase_routes.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {
namespace fs = std::filesystem;
using session_video::ChaseFramePrerenderRequest;

QCoro::Task<QByteArray> generatedTile(QUrl url) {
  const auto parts = url.path().split('/');
  co_return testing::FakeTileServer::tilePng(parts.at(parts.size() - 3).toInt(), parts.last().toInt(),
                                             parts.at(parts.size() - 2).toInt());
}

QCoro::Task<QByteArray> failingTile(QUrl) {
  throw ChaseTileFetchException(503);
  co_return QByteArray();
}

std::shared_ptr<ChaseMapTileCache> cacheWith(ChaseMapTileCache::Fetcher fetcher) {
  ChaseMapTileCache::Options options;
  options.fetcher = std::move(fetcher);
  return std::make_shared<ChaseMapTileCache>(std::nullopt, ChaseMapImagery::forToken("http://127.0.0.1:1", ""),
                                             std::move(options));
}

TEST(ChaseAtlasLayout, ColumnsRowsAndFramesPerAtlas) {
  struct Case {
    int w, h;
    ChaseAtlasLayout layout;
  };
  for (const auto& c : std::vector<Case>{{640, 360, {6, 2, 8}},
                                         {1920, 1080, {2, 3, 6}},
                                         {3000, 2000, {1, 2, 2}},
                                         {5000, 300, {1, 8, 8}}}) {
    EXPECT_EQ(chaseAtlasLayout(c.w, c.h), c.layout) << c.w << "x" << c.h;
  }
}

TEST(ChaseFrameFileNames, SixDigitsAndTheAcceptedPattern) {
  EXPECT_EQ(chaseFrameFileName(0), "chase_000000.png");
  EXPECT_EQ(chaseFrameFileName(1'234'567), "chase_1234567.png");
  for (const auto& [name, accepted] : std::vector<std::pair<std::string, bool>>{{"chase_000000.png", true},
                                                                                 {"chase_1234567.png", true},
                                                                                 {"chase_00001.png", false},
                                                                                 {"../chase_000001.png", false},
                                                                                 {"chase_000001.png.tmp", false},
                                                                                 {"manifest.json", false}}) {
    EXPECT_EQ(isChaseFrameFileName(name), accepted) << name;
  }
  EXPECT_EQ(desktopChaseStyleSignature().size(), 16u);
}

struct PrerenderTest : ::testing::Test {
  testing::TempHome home;
  fs::path sessionFolder = home.path() / "mapbox_chase" / "session-1";
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;

  ChaseFramePrerenderRequest request(int frames, double labelScale = 1) {
    ChaseFramePrerenderRequest r;
    for (int i = 0; i < frames; ++i) r.frameTimesMs.push_back(5'000 + i * 100);
    r.caption = "MIN";
    r.labelScale = labelScale;
    r.onProgress = [this](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); };
    r.sessionFolder = sessionFolder;
    r.route = testing::chaseNorthRoute(60);
    r.mapSize = {640, 360};
    corners::CornerSpeedMarker corner;
    corner.latitude = 50.33 + 6 * 0.0002;
    corner.longitude = 6.94;
    corner.elapsedMs = 6'000;
    corner.speedKph = 70;
    corner.turnSign = -1;
    r.cornerMarkers = {corner};
    return r;
  }
  std::vector<fs::path> sequences() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(sessionFolder)) out.push_back(entry.path());
    return out;
  }
};

TEST_F(PrerenderTest, NineFramesTwoAtlasesAManifestAndReuse) {
  DesktopChaseFramePrerenderer prerenderer(cacheWith(&generatedTile), 2);
  const auto result = testing::await(prerenderer.render(request(9)));
  ASSERT_EQ(result.frames.size(), 9u);
  ASSERT_EQ(sequences().size(), 1u);
  const fs::path folder = sequences()[0];
  EXPECT_EQ(folder.filename().string().size(), 16u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(result.frames[i].telemetryMs, 5'000 + i * 100);
    EXPECT_EQ(result.frames[i].imagePath, (folder / chaseFrameFileName(i)).string());
    const QImage image(QString::fromStdString(result.frames[i].imagePath));
    ASSERT_FALSE(image.isNull()) << i;
    EXPECT_EQ(image.size(), QSize(640, 360));
    EXPECT_EQ(image.pixel(320, 180), qRgb(0x2D, 0xD4, 0xBF));  // the car dot, also in the second atlas
  }
  EXPECT_TRUE(fs::exists(folder / session_video::kChaseFrameManifestFileName));
  EXPECT_EQ(progress.front(), (std::pair<std::int64_t, std::int64_t>{0, 9}));
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{9, 9}));

  // The same request again: nothing is drawn or written, the frames come back at once.
  const auto written = fs::last_write_time(folder / chaseFrameFileName(0));
  progress.clear();
  const auto again = testing::await(prerenderer.render(request(9)));
  EXPECT_EQ(again.frames.size(), 9u);
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{9, 9}}));
  EXPECT_EQ(fs::last_write_time(folder / chaseFrameFileName(0)), written);

  // Another label scale is another folder.
  testing::await(prerenderer.render(request(9, 1.5)));
  EXPECT_EQ(sequences().size(), 2u);
}

TEST_F(PrerenderTest, MissingImageryDeliversFramesWithoutAManifest) {
  DesktopChaseFramePrerenderer prerenderer(cacheWith(&failingTile), 2);
  const auto result = testing::await(prerenderer.render(request(3)));
  EXPECT_EQ(result.frames.size(), 3u);
  ASSERT_EQ(sequences().size(), 1u);
  EXPECT_FALSE(fs::exists(sequences()[0] / session_video::kChaseFrameManifestFileName));
}

TEST_F(PrerenderTest, NothingToDrawTouchesNoFolderAndCancellingStops) {
  DesktopChaseFramePrerenderer prerenderer(cacheWith(&generatedTile), 2);
  auto empty = request(0);
  EXPECT_TRUE(testing::await(prerenderer.render(empty)).frames.empty());
  auto noRoute = request(3);
  noRoute.route = samples::StoredSampleList<samples::SessionGpsSample>::of({});
  EXPECT_TRUE(testing::await(prerenderer.render(noRoute)).frames.empty());
  EXPECT_FALSE(fs::exists(sessionFolder));

  auto tiny = request(3);
  tiny.mapSize = {0.4, 200};
  const auto none = testing::await(prerenderer.render(tiny));
  EXPECT_TRUE(none.frames.empty());
  EXPECT_EQ(none.elapsedMs, 0);

  auto cancelled = request(20);
  int asked = 0;
  cancelled.isCancelled = [&] { return ++asked > 10; };
  EXPECT_THROW(testing::await(prerenderer.render(cancelled)), session_video::MapboxChaseFramePrerenderCancelled);
  bool anyManifest = false;
  for (const auto& folder : sequences()) anyManifest |= fs::exists(folder / session_video::kChaseFrameManifestFileName);
  EXPECT_FALSE(anyManifest);
}

}  // namespace
}  // namespace quorvane::desktop
