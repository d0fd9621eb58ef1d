#include "desktop/platform/desktop_session_stores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;

// The catalogue and the stream store stand on one folder: what a writer records there is what the
// catalogue removes with the session.
TEST(DesktopSessionStores, CatalogueAndStreamStoreShareTheStorageRoot) {
  testing::TempHome home;
  DesktopSessionStores stores =
      await(DesktopSessionStores::open(home.path(), std::make_shared<InMemoryPreferencesStore>()));
  ASSERT_TRUE(stores.syncState);

  SessionRecordingSummary summary;
  summary.id = "s-1";
  summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  auto writer = await(stores.streams->openGpsSampleWriter(summary.storageKey()));
  await(writer->close());
  await(stores.catalogue->saveSession(summary));
  EXPECT_TRUE(fs::exists(home.path() / "sessions.db"));
  EXPECT_TRUE(fs::exists(home.path() / "sessions" / "s-1"));
  ASSERT_EQ(await(stores.catalogue->loadSessions()).size(), 1u);

  await(stores.catalogue->deleteSession(summary));
  EXPECT_TRUE(await(stores.catalogue->loadSessions()).empty());
  EXPECT_FALSE(fs::exists(home.path() / "sessions" / "s-1"));
  await(stores.database->close());
}

// A session's video links lie in its own folder: they read back through the stores and leave with the session.
TEST(DesktopSessionStores, VideoLinksLiveInTheSessionsFolder) {
  testing::TempHome home;
  DesktopSessionStores stores =
      await(DesktopSessionStores::open(home.path(), std::make_shared<InMemoryPreferencesStore>()));
  ASSERT_NE(stores.videoLinks, nullptr);

  SessionRecordingSummary summary;
  summary.id = "s-1";
  summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  await(stores.catalogue->saveSession(summary));
  const fs::path clip = home.path() / "sessions" / "s-1" / "video" / "GX010042.MP4";
  fs::create_directories(clip.parent_path());
  std::ofstream(clip) << "video";
  stores.videoLinks->write(summary, {session_video::SessionVideoSegment{.localPath = clip.string(), .sourceId = "gopro",
                                                                        .groupId = "g", .chapterIndex = 1,
                                                                        .sessionStartMs = 0, .sessionEndMs = 60'000}});
  EXPECT_TRUE(fs::exists(home.path() / "sessions" / "s-1" / "video_links.json"));
  ASSERT_EQ(stores.videoLinks->read(summary).size(), 1u);

  await(stores.catalogue->deleteSession(summary));
  EXPECT_TRUE(stores.videoLinks->read(summary).empty());
  await(stores.database->close());
}

// Durable work lives in the catalogue's own file, so that it survives exactly as long as the sessions it acts on.
TEST(DesktopSessionStores, TheOutboxKeepsItsOperationsInSessionsDb) {
  testing::TempHome home;
  DesktopSessionStores stores = await(DesktopSessionStores::open(home.path(), std::make_shared<InMemoryPreferencesStore>()));
  ASSERT_NE(stores.durableOperations, nullptr);
  await(stores.durableOperations->enqueue("session.delete", "s-1", "dop_1_1", "remote_pending", Json::object(), 1, 1));
  await(stores.database->close());

  auto reopened = session::SessionDatabase::open(home.path() / "sessions.db");
  const auto rows = await(reopened->selectRows<session::DurableOperationRow>());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().id, "dop_1_1");
  await(reopened->close());
}

// A start clears what an earlier run's deletions left behind and hands out one mirror, gate and guard.
TEST(DesktopSessionStores, OpeningClearsAbandonedDeletionsAndBuildsTheMirror) {
  testing::TempHome home;
  fs::create_directories(home.path() / "deleting_sessions" / "s-1-1700000000000000" / "video");
  DesktopSessionStores stores = await(DesktopSessionStores::open(home.path(), std::make_shared<InMemoryPreferencesStore>()));
  EXPECT_TRUE(fs::is_empty(home.path() / "deleting_sessions"));
  ASSERT_TRUE(stores.mirror && stores.videoOperations && stores.cleanupGuard);

  SessionRecordingSummary summary;
  summary.id = "s-1";
  summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  await(stores.mirror->saveSession(summary));
  fs::create_directories(home.path() / "sessions" / "s-1");
  std::ofstream(home.path() / "sessions" / "s-1" / "gps.csv") << "t\n";
  await(stores.mirror->deleteSession(summary));
  EXPECT_TRUE(await(stores.catalogue->loadSessions()).empty());
  EXPECT_TRUE(fs::exists(home.path() / "reclaimed_media" / "s-1" / "gps.csv"));
  await(stores.database->close());
}

}  // namespace
}  // namespace quorvane::desktop
