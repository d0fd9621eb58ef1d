// One data folder used with two clouds in turn: the embedded cloud, then quorvane-server (on the test program's
// PostgreSQL cluster, on loopback), then the embedded cloud again, each time signed in as a member named "alice"
// who is another account on each cloud. The local data of the two never mix: each launch lists the other
// cloud's sessions as placeholders of another account, pushes none of them to its own cloud, and the owner of
// each session stays the account that made it.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/community_instance.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_cloud_machine.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::CommunityCloud;
using quorvane::testing::CommunityCloudKind;
using quorvane::testing::CommunityInstance;

// One launch of the application on a data folder, signed in to one cloud as `member`: its session library over
// that cloud's mirror.
class Launch {
 public:
  Launch(CommunityCloud& cloud, const fs::path& folder, const std::string& member,
         std::shared_ptr<PreferencesStore> preferences)
      : folder_(folder), member_(cloud.open(folder, member)) {
    const auto& opened = member_->opened.cloud;
    stores = await(DesktopSessionStores::open(
        folder, std::move(preferences), auth,
        std::make_shared<session::FirestoreSessionRecordingCloudStore>(opened.documents, opened.objects)));
    repo = stores.sessions;
    auth->signIn(member_->uid());
    settle();
    pull();
  }
  ~Launch() {
    await(repo->dispose());
    await(stores.database->close());
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  const std::string& uid() const { return member_->uid(); }

  // Lets passes and their database writes finish (a loaded machine can keep one waiting on the server a while).
  void settle() {
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; round < 6 || (repo->hasPassInFlight() && waited.elapsed() < 60'000); ++round) {
      testing::drainEvents();
      await(stores.catalogue->loadSessions());
    }
    testing::drainEvents();
  }
  void pull() {
    await(repo->refreshSessionsFromCloud());
    settle();
  }
  // An imported session whose GPS stream lies in the data folder, saved as the import saves it.
  void import(const std::string& id) {
    await(repo->saveImportedSession(testing::importedWithTelemetry(folder_, id)));
    settle();
  }

  // The library's list: the ids it shows as this account's, and those it keeps as placeholders of another's.
  struct Listed {
    std::set<std::string> own;
    std::set<std::string> placeholders;
    bool operator==(const Listed&) const = default;
  };
  Listed listed() {
    Listed listed;
    for (const auto& session : await(repo->loadSessions())) {
      (isAccountHiddenSession(session) ? listed.placeholders : listed.own).insert(session.id);
    }
    return listed;
  }
  std::optional<std::string> ownerOf(const std::string& id) const { return stores.syncState->sessionOwnerUserId(id); }
  bool savedInItsCloud(const std::string& id) {
    const auto row = await(stores.catalogue->loadSessionByStorageKey(id));
    return row && row->firebaseSaveState == SessionFirebaseSaveState::saved;
  }

  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  DesktopSessionStores stores;
  std::shared_ptr<SyncingSessionRecordingRepository> repo;

 private:
  fs::path folder_;
  std::unique_ptr<CommunityInstance> member_;
};

std::ostream& operator<<(std::ostream& out, const Launch::Listed& listed) {
  out << "own {";
  for (const auto& id : listed.own) out << ' ' << id;
  out << " } placeholders {";
  for (const auto& id : listed.placeholders) out << ' ' << id;
  return out << " }";
}

class SwitchingCloudsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
    ASSERT_TRUE(server.failure().empty()) << server.failure();
  }

  fs::path path(const QTemporaryDir& dir) const { return fs::path(dir.path().toStdString()); }

  CommunityCloud embedded{CommunityCloudKind::embedded};
  CommunityCloud server{CommunityCloudKind::server};
  QTemporaryDir data;
  // The application's preferences file is one for every cloud.
  std::shared_ptr<PreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
};

TEST_F(SwitchingCloudsTest, EachCloudsSessionsArePlaceholdersOnTheOtherAndNeverReachIt) {
  std::string embeddedUid;
  {
    Launch onEmbedded(embedded, path(data), "alice", preferences);
    embeddedUid = onEmbedded.uid();
    onEmbedded.import("embedded-drive");
    ASSERT_TRUE(onEmbedded.savedInItsCloud("embedded-drive"));
  }
  std::string serverUid;
  {
    Launch onServer(server, path(data), "alice", preferences);
    serverUid = onServer.uid();
    ASSERT_NE(serverUid, embeddedUid);
    EXPECT_EQ(onServer.listed(), (Launch::Listed{{}, {"embedded-drive"}}));
    onServer.import("server-drive");
    EXPECT_TRUE(onServer.savedInItsCloud("server-drive"));
    EXPECT_EQ(onServer.listed(), (Launch::Listed{{"server-drive"}, {"embedded-drive"}}));
    EXPECT_EQ(onServer.ownerOf("embedded-drive"), embeddedUid);
    EXPECT_EQ(onServer.ownerOf("server-drive"), serverUid);
  }
  {
    Launch backOnEmbedded(embedded, path(data), "alice", preferences);
    EXPECT_EQ(backOnEmbedded.uid(), embeddedUid);
    EXPECT_EQ(backOnEmbedded.listed(), (Launch::Listed{{"embedded-drive"}, {"server-drive"}}));
    EXPECT_TRUE(backOnEmbedded.savedInItsCloud("embedded-drive"));
    EXPECT_EQ(backOnEmbedded.ownerOf("server-drive"), serverUid);
  }

  // Each cloud holds its own account's session only: a fresh data folder signed in to each pulls just that one.
  for (auto* cloud : {&embedded, &server}) {
    QTemporaryDir fresh;
    Launch elsewhere(*cloud, path(fresh), "alice", std::make_shared<InMemoryPreferencesStore>());
    const std::string expected = cloud == &embedded ? "embedded-drive" : "server-drive";
    EXPECT_EQ(elsewhere.listed(), (Launch::Listed{{expected}, {}})) << (cloud == &embedded ? "embedded" : "server");
  }
}

}  // namespace
}  // namespace quorvane::desktop
