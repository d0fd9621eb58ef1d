#include "desktop/platform/desktop_session_stores.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace quorvane::desktop
