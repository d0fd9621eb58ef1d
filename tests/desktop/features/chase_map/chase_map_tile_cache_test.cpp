/*
 * Checks how map tiles are found in memory, on disk or over the network, and how each of these is
 * limited. ensure loads tiles and answers how many are missing, while request loads them in the
 * background for a viewer and announces them through changed. Failures lead to a back-off for the
 * tile and, after enough in a row, to a pause for the whole network. The HTTP tests talk to a
 * local server; the fixture's tests use a fetcher of their own and a virtual clock, so waiting
 * times pass at once.
 */
#include "desktop/features/chase_map/chase_map_tile_cache.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <QBuffer>
#include <QDateTime>
#include <QSignalSpy>
#include <fstream>

#include "core/platform/async/completer.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {
namespace fs = std::filesystem;
using testing::FakeTileServer;

// The virtual clock starts at real time because it is compared with file times, which the file
// system sets from the real clock.
std::int64_t realNowMicros() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

// Decoded, the image takes 4 bytes per pixel, so size 16 makes 16 * 16 * 4 = 1,024 bytes. The
// memory budget test counts on this.
QByteArray pngOf(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Distinct neighbouring tiles: x counts up from 1000 while y and zoom stay the same.
std::vector<ChaseTileKey> row(int count, int zoom = 17) {
  std::vector<ChaseTileKey> keys;
  for (int i = 0; i < count; ++i) keys.push_back({zoom, 1000 + i, 2000});
  return keys;
}

// utime works in whole seconds, so the microseconds are divided down. Call it after writeFile,
// since writing sets the time anew.
void setAge(const fs::path& file, std::int64_t nowMicros, std::int64_t ageSeconds) {
  const time_t when = static_cast<time_t>(nowMicros / 1'000'000 - ageSeconds);
  utimbuf times{when, when};
  ASSERT_EQ(utime(file.c_str(), &times), 0);
}

// A stream does not create folders, so they are made first. The file is closed on return and its
// time can then be changed.
void writeFile(const fs::path& file, const QByteArray& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

// Gives each test its own home folder and a clock that moves when the test advances it.
struct CacheTest : ::testing::Test {
  testing::TempHome home;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>(realNowMicros());

  // Overwrites the clock and fetcher of the options passed in; the budgets are kept. The fetcher
  // answers in place of HTTP, so the imagery merely supplies URLs and the name of the disk folder.
  // Without disk the cache works in memory alone.
  std::unique_ptr<ChaseMapTileCache> cacheWith(ChaseMapTileCache::Fetcher fetcher, ChaseMapTileCache::Options options = {},
                                               bool disk = false) {
    options.clock = clock;
    options.fetcher = std::move(fetcher);
    std::optional<fs::path> folder;
    if (disk) folder = home.path() / "tiles";
    return std::make_unique<ChaseMapTileCache>(folder, ChaseMapImagery::forToken("http://127.0.0.1:1", ""),
                                               std::move(options));
  }
};

TEST(ChaseMapImagery, TokenChoosesTheServiceAndTravelsInTheQuery) {
  // A token of spaces counts as none, and the spaces around a real token below are dropped.
  const auto esri = ChaseMapImagery::forToken("https://tiles.example", "  ");
  EXPECT_EQ(esri.sourceName, "esri-world-imagery");
  EXPECT_EQ(esri.maxZoom, 19);
  EXPECT_FALSE(esri.highDensity);
  // This service puts y before x, so tile x 5, y 9 ends in 17/9/5, while the other one ends in
  // 17/5/9. Asking for high density changes nothing here, but there it adds @2x.
  EXPECT_EQ(esri.urlFor({17, 5, 9}, true).toString(),
            "https://tiles.example/ArcGIS/rest/services/World_Imagery/MapServer/tile/17/9/5");
  const auto satellite = ChaseMapImagery::forToken("https://tiles.example", " pk.abc.def ");
  EXPECT_EQ(satellite.sourceName, "mapbox-satellite");
  EXPECT_EQ(satellite.maxZoom, 20);
  EXPECT_EQ(satellite.urlFor({17, 5, 9}, true).toString(),
            "https://tiles.example/v4/mapbox.satellite/17/5/9@2x.jpg90?access_token=pk.abc.def");
  EXPECT_EQ(satellite.urlFor({17, 5, 9}, false).path(), "/v4/mapbox.satellite/17/5/9.jpg90");
  EXPECT_FALSE(ChaseMapImagery::forToken("", "").available());
}

TEST(ChaseMapTileCacheHttp, FetchesOverLoopbackKeepsTheFileAndReadsItBackWithoutARequest) {
  FakeTileServer server;
  testing::TempHome home;
  const fs::path folder = home.path() / "tiles";
  const ChaseTileKey key{15, 17000, 11000};
  {
    // The inner scope destroys this cache before the second one opens the same folder, so the
    // second can find the tile on disk but not in memory.
    ChaseMapTileCache cache(folder, ChaseMapImagery::forToken(server.origin(), ""), {});
    QSignalSpy changed(&cache, &ChaseMapTileCache::changed);
    // The address of this variable identifies the viewer; its value does not matter.
    int viewer = 0;
    cache.request({key}, false, &viewer);
    ASSERT_TRUE(testing::runLoopUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(cache.contains({key, false}));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.userAgents().at(0), "Quorvane desktop");
    EXPECT_EQ(server.paths().at(0), "/ArcGIS/rest/services/World_Imagery/MapServer/tile/15/11000/17000");
    // The file may be written after changed was sent, so it is waited for separately.
    ASSERT_TRUE(testing::runLoopUntil([&] { return fs::exists(folder / "esri-world-imagery/15/17000/11000.tile"); }));
    // No partly written file may stay behind next to the finished one.
    EXPECT_FALSE(fs::exists(folder / "esri-world-imagery/15/17000/11000.tile.part"));
  }
  ChaseMapTileCache again(folder, ChaseMapImagery::forToken(server.origin(), ""), {});
  EXPECT_EQ(testing::await(again.ensure({key}, false)), 0);
  // The server still counts the first cache's request, so 1 means that the second cache sent none.
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(again.tilesFromDisk(), 1);
  EXPECT_EQ(again.networkFetches(), 0);
}

TEST(ChaseMapTileCacheHttp, FailedRepliesBackOffAndAnUndecodableFileIsFetchedAgain) {
  FakeTileServer server;
  testing::TempHome home;
  // A 404, an empty successful reply and a body that is no image all count as one failure with a 5
  // second back-off. Each round has its own cache, so no back-off carries over.
  for (const auto mode : {FakeTileServer::Mode::notFound, FakeTileServer::Mode::emptyOk, FakeTileServer::Mode::notImage}) {
    server.setMode(mode);
    ChaseMapTileCache cache(std::nullopt, ChaseMapImagery::forToken(server.origin(), ""), {});
    const ChaseTileKey key{16, 1, 2};
    EXPECT_EQ(testing::await(cache.ensure({key}, false)), 1);
    EXPECT_EQ(cache.fetchFailures(), 1);
    EXPECT_EQ(cache.backOffSecondsLeft({key, false}), 5);
    // Backing off: counted missing without another request.
    const int before = server.requests();
    EXPECT_EQ(testing::await(cache.ensure({key}, false)), 1);
    EXPECT_EQ(server.requests(), before);
  }
  server.setMode(FakeTileServer::Mode::image);
  const fs::path folder = home.path() / "tiles";
  // The file has just been written and is not too old; its content alone makes it unusable.
  writeFile(folder / "esri-world-imagery/16/1/2.tile", "not an image");
  ChaseMapTileCache cache(folder, ChaseMapImagery::forToken(server.origin(), ""), {});
  const int before = server.requests();
  EXPECT_EQ(testing::await(cache.ensure({{16, 1, 2}}, false)), 0);
  EXPECT_EQ(server.requests(), before + 1);
  // The fetched tile replaces the file after ensure has answered, so the test waits until bytes 1
  // to 3 spell PNG, as in every PNG signature.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    std::ifstream in(folder / "esri-world-imagery/16/1/2.tile", std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  }));
}

// Starts ensure without waiting for it. The coroutine runs to its first suspension and the caller
// goes on; missing stays empty until the answer is there. The cache and missing are held by
// pointer and must outlive the wait.
QCoro::Task<void> ensureInto(ChaseMapTileCache* cache, std::vector<ChaseTileKey> keys, std::optional<int>* missing) {
  *missing = co_await cache->ensure(std::move(keys), false);
}

TEST(ChaseMapTileCacheHttp, AtMostSixLoadsFromTheQueuesAndSixFetchesAtOnce) {
  // The limit of six is checked on both ways in: tiles queued by request and tiles loaded directly
  // by ensure.
  for (const bool direct : {false, true}) {
    FakeTileServer server;
    server.setMode(FakeTileServer::Mode::hold);
    ChaseMapTileCache cache(std::nullopt, ChaseMapImagery::forToken(server.origin(), ""), {});
    int viewer = 0;
    std::optional<int> missing;
    if (direct) {
      ensureInto(&cache, row(10), &missing);  // loads started directly; the fetch slots still hold them back
    } else {
      cache.request(row(10), false, &viewer);
    }
    ASSERT_TRUE(testing::runLoopUntil([&] { return server.heldRequests() == 6; }));
    // Gives a seventh request the chance to arrive before the count is checked again.
    testing::drainEvents();
    EXPECT_EQ(server.heldRequests(), 6);
    // The mode changes before the release, so the four remaining requests are answered instead of
    // held.
    server.setMode(FakeTileServer::Mode::image);
    server.releaseHeld();
    ASSERT_TRUE(testing::runLoopUntil([&] { return cache.tilesInMemory() == 10; }));
    // Ten requests for ten tiles: none was fetched twice.
    EXPECT_EQ(server.requests(), 10);
    if (direct) {
      ASSERT_TRUE(testing::runLoopUntil([&] { return missing.has_value(); }));
      EXPECT_EQ(*missing, 0);
    }
  }
}

TEST_F(CacheTest, BackOffDoublesUpToFiveMinutes) {
  int calls = 0;
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> {
    ++calls;
    throw ChaseTileFetchException(503);
    // Not reached, but it makes the lambda a coroutine, so the exception travels in the task
    // instead of leaving the call.
    co_return QByteArray();
  });
  const ChaseTileKey key{17, 3, 4};
  // The wait doubles from 5 to 160, and the next step, 320, is cut to 300. Eight failures also
  // stay below the twelve in a row that would pause all fetching.
  for (const std::int64_t seconds : {5, 10, 20, 40, 80, 160, 300, 300}) {
    EXPECT_EQ(testing::await(cache->ensure({key}, false)), 1);
    EXPECT_EQ(cache->backOffSecondsLeft({key, false}), seconds);
    // One second before the end the tile is still refused. The last second then frees it for the
    // next round, which gives one fetch per round and eight in all.
    clock->advance(std::chrono::seconds(seconds - 1));
    EXPECT_EQ(testing::await(cache->ensure({key}, false)), 1);  // still backing off: no fetch
    clock->advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(calls, 8);
}

TEST_F(CacheTest, TwelveFailuresInARowPauseFetchingUntilASuccess) {
  testing::ScopedAppLogging logging;
  bool failing = true;
  int calls = 0;
  const QByteArray png = pngOf(8);
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> {
    ++calls;
    if (failing) throw ChaseTileFetchException(500);
    co_return png;
  });
  // The keys must differ, because a tile that is backing off is not fetched again and would not
  // add to the row of failures.
  const auto keys = row(13);
  // Eleven failures leave the network open; the twelfth, on the next key, pauses it.
  EXPECT_EQ(testing::await(cache->ensure(std::vector<ChaseTileKey>(keys.begin(), keys.begin() + 11), false)), 11);
  EXPECT_FALSE(cache->networkPaused());
  EXPECT_EQ(testing::await(cache->ensure({keys[11]}, false)), 1);
  EXPECT_TRUE(cache->networkPaused());
  EXPECT_EQ(logging.recordsOf("desktop.chase_map", "Chase map imagery unreachable; pausing tile fetches.").size(), 1u);
  // During the pause a tile reaches no network and waits for the pause's end without a failed attempt.
  EXPECT_EQ(testing::await(cache->ensure({keys[12]}, false)), 1);
  EXPECT_EQ(calls, 12);
  // This tile was never tried. A failed first attempt would show 5 seconds, so 30 is what remains
  // of the pause.
  EXPECT_EQ(cache->backOffSecondsLeft({keys[12], false}), 30);
  clock->advance(std::chrono::seconds(30));
  failing = false;
  // One success is enough to end the pause and to log that the imagery is back.
  EXPECT_EQ(testing::await(cache->ensure({keys[12]}, false)), 0);
  EXPECT_FALSE(cache->networkPaused());
  EXPECT_EQ(logging.recordsOf("desktop.chase_map", "Chase map imagery reachable again.").size(), 1u);
}

TEST_F(CacheTest, EnsureGivesUpAfterTwelveSeconds) {
  Completer<QByteArray> never;
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> { co_return co_await never.future().wait(); });
  std::optional<int> missing;
  ensureInto(cache.get(), row(3), &missing);
  // Lets ensure reach its wait before the clock moves, so that the twelve seconds count from here.
  testing::drainEvents();
  clock->advance(std::chrono::milliseconds(11'999));
  testing::drainEvents();
  EXPECT_FALSE(missing);
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(testing::runLoopUntil([&] { return missing.has_value(); }));
  // Tiles still loading when the time is up count as missing.
  EXPECT_EQ(*missing, 3);
  // The cache goes first, and then the waiting fetches are let go. Their late answer must not
  // reach into a cache that no longer exists.
  cache.reset();
  never.complete(QByteArray());
}

TEST_F(CacheTest, MemoryBudgetEvictsTheLeastRecentlyDrawnButNeverTheLastImage) {
  const QByteArray png = pngOf(16);  // 1,024 bytes decoded
  ChaseMapTileCache::Options options;
  options.memoryBudgetBytes = 3 * 1024;
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> { co_return png; }, options);
  const auto keys = row(4);
  // One at a time, so that they are stored in this order (loads run side by side otherwise).
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::await(cache->ensure({keys[i]}, false)), 0);
  ASSERT_TRUE(cache->lookup({keys[0], false}));  // drawn: now the most recent
  // The fourth image would make 4,096 bytes against a budget of 3,072, so one must go. Tile 0 was
  // just looked up, which leaves tile 1 as the one unused for longest.
  EXPECT_EQ(testing::await(cache->ensure({keys[3]}, false)), 0);
  EXPECT_TRUE(cache->contains({keys[0], false}));
  EXPECT_FALSE(cache->contains({keys[1], false}));
  EXPECT_EQ(cache->memoryBytes(), 3 * 1024);

  ChaseMapTileCache::Options tiny;
  // Smaller than any image, yet the newest one is kept, so a tile that was just loaded can still
  // be drawn.
  tiny.memoryBudgetBytes = 1;
  auto small = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> { co_return png; }, tiny);
  EXPECT_EQ(testing::await(small->ensure({keys[0]}, false)), 0);
  EXPECT_EQ(small->tilesInMemory(), 1u);
  EXPECT_EQ(testing::await(small->ensure({keys[1]}, false)), 0);
  EXPECT_EQ(small->tilesInMemory(), 1u);
  EXPECT_TRUE(small->contains({keys[1], false}));
}

TEST_F(CacheTest, TwoViewersShareOneLoadAndReleasingOneKeepsTheOthersTile) {
  Completer<QByteArray> reply;
  int calls = 0;
  ChaseMapTileCache::Options options;
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> {
    ++calls;
    co_return co_await reply.future().wait();
  });
  int first = 0, second = 0;
  // Both viewers ask for the same tile while its one fetch waits for the reply.
  cache->request(row(1), false, &first);
  cache->request(row(1), false, &second);
  // The first viewer leaves before the reply; the load must go on for the second.
  cache->releaseViewer(&first);
  testing::drainEvents();
  // Set up before the reply is given, so the signal cannot be missed.
  QSignalSpy changed(cache.get(), &ChaseMapTileCache::changed);
  reply.complete(pngOf(8));
  ASSERT_TRUE(testing::runLoopUntil([&] { return changed.count() == 1; }));
  EXPECT_EQ(calls, 1);
}

TEST_F(CacheTest, DiskAgeLimitAndTheDailyPrune) {
  const QByteArray png = pngOf(8);
  int calls = 0;
  auto cache = cacheWith(
      [&](QUrl) -> QCoro::Task<QByteArray> {
        ++calls;
        co_return png;
      },
      {}, true);
  const fs::path root = home.path() / "tiles" / "esri-world-imagery";
  const std::int64_t now = clock->nowMicros();
  // Thirty days in seconds, the age limit for a tile on disk. The files below lie 5 seconds to
  // either side of it, and the virtual clock stands still in between.
  const std::int64_t month = 30LL * 24 * 3600;
  writeFile(root / "17/1/1.tile", png);
  setAge(root / "17/1/1.tile", now, month - 5);
  writeFile(root / "17/1/2.tile", png);
  setAge(root / "17/1/2.tile", now, month + 5);
  EXPECT_EQ(testing::await(cache->ensure({{17, 1, 1}}, false)), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(testing::await(cache->ensure({{17, 1, 2}}, false)), 0);
  EXPECT_EQ(calls, 1);  // too old: fetched again

  writeFile(root / "17/1/3.tile", png);
  setAge(root / "17/1/3.tile", now, month + 5);
  // The age of this file tells when the last prune ran, so its content can be anything.
  writeFile(root / ".last_prune", "x");
  setAge(root / ".last_prune", now, 3600);
  testing::await(cache->pruneDisk());
  EXPECT_TRUE(fs::exists(root / "17/1/3.tile"));  // pruned less than a day ago
  // 25 hours is more than a day, so this prune does run and removes the expired file.
  setAge(root / ".last_prune", now, 25 * 3600);
  testing::await(cache->pruneDisk());
  EXPECT_FALSE(fs::exists(root / "17/1/3.tile"));
  EXPECT_TRUE(fs::exists(root / "17/1/1.tile"));
  // The folder still holds tiles and so must stay.
  EXPECT_TRUE(fs::is_directory(root / "17/1"));

  // Without a folder, pruning must simply finish, and a tile has no file path.
  auto memoryOnly = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> { co_return png; });
  testing::await(memoryOnly->pruneDisk());
  EXPECT_FALSE(memoryOnly->diskFile({{17, 1, 1}, false}));
}

TEST_F(CacheTest, DiskBudgetDropsTheOldestFilesFirst) {
  const QByteArray png = pngOf(8);
  ChaseMapTileCache::Options options;
  // Room for three of the five files of 1,000 bytes, so the two oldest have to go.
  options.diskBudgetBytes = 3 * 1000;
  auto cache = cacheWith([&](QUrl) -> QCoro::Task<QByteArray> { co_return png; }, options, true);
  const fs::path root = home.path() / "tiles" / "esri-world-imagery";
  const std::int64_t now = clock->nowMicros();
  for (int i = 0; i < 5; ++i) {
    const auto file = root / "12/0" / (std::to_string(i) + ".tile");
    // Pruning goes by size and age, so the content need not be an image.
    writeFile(file, QByteArray(1000, 'x'));
    // Ages run from 1,000 seconds for file 0 down to 600 for file 4, far below the age limit, so
    // the budget alone decides.
    setAge(file, now, 1000 - i * 100);  // file 0 is the oldest
  }
  testing::await(cache->pruneDisk());
  EXPECT_FALSE(fs::exists(root / "12/0/0.tile"));
  EXPECT_FALSE(fs::exists(root / "12/0/1.tile"));
  EXPECT_TRUE(fs::exists(root / "12/0/2.tile"));
  EXPECT_TRUE(fs::exists(root / "12/0/4.tile"));
  // A fetched tile that passes the budget pushes out the oldest again.
  EXPECT_EQ(testing::await(cache->ensure({{12, 1, 0}}, false)), 0);
  // The files left fill the budget exactly, so the new tile pushes out file 2, now the oldest.
  // This happens some time after ensure has answered, and although a prune ran just before.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !fs::exists(root / "12/0/2.tile"); }));
  EXPECT_TRUE(fs::exists(root / "12/1/0.tile"));
  EXPECT_TRUE(fs::exists(root / "12/0/4.tile"));
}

}  // namespace
}  // namespace quorvane::desktop
