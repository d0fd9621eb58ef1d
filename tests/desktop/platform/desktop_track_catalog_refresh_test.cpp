#include "desktop/platform/desktop_track_catalog_refresh.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/tracks/data/http_track_catalog_client.h"
#include "core/features/tracks/data/object_storage_track_catalog_client.h"
#include "desktop/platform/cloud_server_choice.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/track_catalog_texts.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;

std::string catalogText(int version) { return testing::downloadedCatalogText(version); }

TEST(DesktopTrackCatalogRefreshTest, RefreshesAtStartAndOnResumeWithinTheAttemptGap) {
  testing::TempHome home;
  testing::ScopedAppLogging logging;
  auto embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  auto storage = std::make_shared<cloud::EmbeddedObjectStorage>(embedded, cloud::EmbeddedObjectStorage::Access::backend);
  auto clock = std::make_shared<testing::VirtualClock>();
  auto cache = std::make_shared<TrackCatalogCacheStore>(home.path() / "track_catalog");
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  const auto publish = [&](int version) {
    const std::string text = catalogText(version);
    testing::await(storage->put(std::string(kRemoteTrackCatalogPath), std::vector<std::uint8_t>(text.begin(), text.end()),
                                "application/json", {{"etag", std::to_string(version)}}));
  };
  publish(41);
  DesktopTrackCatalogRefresh refresh(std::make_shared<TrackCatalogRefresher>(
      cache, std::make_shared<ObjectStorageTrackCatalogClient>(storage), preferences, clock));

  refresh.start();
  const auto newer = "Downloaded a newer track catalogue; it applies at the next launch.";
  ASSERT_TRUE(testing::runLoopUntil([&] { return logging.recordsOf("track_catalog", newer).size() == 1; }));
  EXPECT_EQ(*logging.recordsOf("track_catalog", newer)[0].fields->find("catalogVersion"), LogValue(41));

  // A day later a resume downloads the next one; another resume within the day does nothing.
  publish(42);
  clock->advance(25h);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(testing::runLoopUntil([&] { return logging.recordsOf("track_catalog", newer).size() == 2; }));
  publish(43);
  clock->advance(1h);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  testing::await(refresh.refreshNow());
  EXPECT_EQ(logging.recordsOf("track_catalog", newer).size(), 2u);
  EXPECT_EQ(testing::await(cache->readStatus()).metadata->catalogVersion, 42);
}

TEST(DesktopTrackCatalogRefreshTest, ANewerCatalogueFromTheWebOriginIsAnnounced) {
  testing::TempHome home;
  testing::ScopedAppLogging logging;
  testing::LoopbackHttpServer server;
  testing::LoopbackHttpServer::Response published;
  published.body = QByteArray::fromStdString(catalogText(41));
  published.headers = {{"ETag", "\"41\""}};
  server.set(QStringLiteral("/catalog/v1/track_catalog.json"), published);
  const auto url = HttpTrackCatalogClient::catalogUrlForOrigin(server.url().toStdString());
  ASSERT_TRUE(url);
  auto cache = std::make_shared<TrackCatalogCacheStore>(home.path() / "track_catalog");
  DesktopTrackCatalogRefresh refresh(std::make_shared<TrackCatalogRefresher>(
      cache, std::make_shared<HttpTrackCatalogClient>(*url), std::make_shared<InMemoryPreferencesStore>(),
      std::make_shared<testing::VirtualClock>()));

  refresh.start();
  const auto newer = "Downloaded a newer track catalogue; it applies at the next launch.";
  ASSERT_TRUE(testing::runLoopUntil([&] { return logging.recordsOf("track_catalog", newer).size() == 1; }));
  EXPECT_EQ(*logging.recordsOf("track_catalog", newer)[0].fields->find("catalogVersion"), LogValue(41));
  EXPECT_EQ(testing::await(cache->readStatus()).metadata->etag, "\"41\"");
}

// Each cloud publishes its own catalogue, so the day between checks counts per cloud: a check against the embedded
// cloud leaves a server's due, and the next launch on the embedded cloud still waits out its day.
TEST(DesktopTrackCatalogRefreshTest, TheDayBetweenChecksCountsPerCloud) {
  testing::TempHome home;
  auto clock = std::make_shared<testing::VirtualClock>();
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  auto embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  auto embeddedObjects =
      std::make_shared<cloud::EmbeddedObjectStorage>(embedded, cloud::EmbeddedObjectStorage::Access::backend);
  const std::string text = catalogText(41);
  testing::await(embeddedObjects->put(std::string(kRemoteTrackCatalogPath),
                                      std::vector<std::uint8_t>(text.begin(), text.end()), "application/json",
                                      {{"etag", "41"}}));
  testing::LoopbackHttpServer web;
  testing::LoopbackHttpServer::Response published;
  published.body = QByteArray::fromStdString(catalogText(42));
  published.headers = {{"ETag", "\"42\""}};
  web.set(QStringLiteral("/catalog/v1/track_catalog.json"), published);
  const auto url = HttpTrackCatalogClient::catalogUrlForOrigin(web.url().toStdString());
  ASSERT_TRUE(url);

  CloudServerChoice server;
  server.server = parseCloudServerUrl("https://cloud.example.org").url;
  const auto embeddedRefresher = [&] {
    return std::make_shared<TrackCatalogRefresher>(
        std::make_shared<TrackCatalogCacheStore>(home.path() / "track_catalog"),
        std::make_shared<ObjectStorageTrackCatalogClient>(embeddedObjects), preferences, clock,
        CloudServerChoice{}.preferenceKey(TrackCatalogRefresher::kLastCheckedAtKey));
  };
  const auto serverRefresher = std::make_shared<TrackCatalogRefresher>(
      std::make_shared<TrackCatalogCacheStore>(home.path() / "clouds" / "server" / "track_catalog"),
      std::make_shared<HttpTrackCatalogClient>(*url), preferences, clock,
      server.preferenceKey(TrackCatalogRefresher::kLastCheckedAtKey));

  EXPECT_EQ(testing::await(embeddedRefresher()->refreshResultIfDue()).status, TrackCatalogRefreshStatus::updated);
  clock->advance(1h);
  EXPECT_EQ(testing::await(serverRefresher->refreshResultIfDue()).status, TrackCatalogRefreshStatus::updated);
  EXPECT_EQ(testing::await(embeddedRefresher()->refreshResultIfDue()).status, TrackCatalogRefreshStatus::notDue);
  clock->advance(24h);
  EXPECT_EQ(testing::await(embeddedRefresher()->refreshResultIfDue()).status, TrackCatalogRefreshStatus::upToDate);
}

}  // namespace
}  // namespace quorvane::desktop
