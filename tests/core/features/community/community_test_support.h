#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_cloud_functions.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/domain/community_access_rules.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/backend/community_backend_functions.h"
#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::community::testing {

// One member's app on the shared embedded cloud: its own connection to the folder, signed in as `uid`
// under the community access rule, and the community repositories over it.
struct CommunityMember {
  std::string uid;
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::shared_ptr<cloud::EmbeddedObjectStorage> objects;
  std::shared_ptr<quorvane::testing::FakeAuthRepository> auth =
      std::make_shared<quorvane::testing::FakeAuthRepository>();
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessions;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles;
  std::shared_ptr<FirestoreFriendsRepository> friends;
  std::shared_ptr<FirestoreDataShareRepository> shares;
  std::shared_ptr<FirestoreActivityFeedRepository> feed;
  std::shared_ptr<FirestoreLeaderboardRepository> leaderboards;
  // The backend functions this member's app runs (none until `runBackendFunctions`); they act through a
  // connection of their own, so the member's call counts stay the member's.
  std::shared_ptr<cloud::EmbeddedCloudFunctions> functions;
  std::shared_ptr<cloud::EmbeddedCloud> backendCloud;

  CommunityMember(const std::filesystem::path& folder, std::string id, std::shared_ptr<Clock> clock)
      : uid(std::move(id)), folder_(folder), clock_(clock) {
    cloud = cloud::EmbeddedCloud::open(folder, std::move(clock));
    cloud->setSignedInUid(uid);
    cloud->setAccessRule(&cloud::communityAccessAllowed);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
    auth->setQuietly(uid);
    sessions = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    profiles = std::make_shared<FirestoreCommunityProfileRepository>(documents, auth);
    friends = std::make_shared<FirestoreFriendsRepository>(documents, auth, profiles);
    shares = std::make_shared<FirestoreDataShareRepository>(documents, auth, sessions);
    feed = std::make_shared<FirestoreActivityFeedRepository>(documents);
    leaderboards = std::make_shared<FirestoreLeaderboardRepository>(documents);
  }

  // Installs the community's backend functions as the app does: they run after this member's commits and
  // at once for whatever is queued.
  void runBackendFunctions() {
    backendCloud = cloud::EmbeddedCloud::open(folder_, clock_);
    functions = std::make_shared<cloud::EmbeddedCloudFunctions>(cloud);
    CommunityBackendFunctions::addTo(
        *functions,
        std::make_shared<cloud::EmbeddedDocumentStore>(backendCloud, cloud::EmbeddedDocumentStore::Access::backend));
    functions->install();
  }
  bool backendIdle() const { return !functions || functions->isIdle(); }

  // The member's profile with both opt-ins as given.
  void joinCommunity(const std::string& name, bool leaderboardOptIn = true, bool activityFeedOptIn = true) {
    quorvane::testing::await(profiles->saveProfile(name, uid + "_h", leaderboardOptIn, activityFeedOptIn));
  }

  // Both the app and the cloud forget the member.
  void signOut() {
    auth->setQuietly(std::nullopt);
    cloud->setSignedInUid(std::nullopt);
  }

  int reads() const { return cloud->callCount(cloud::kDocumentStoreClient, "get"); }
  int queries() const { return cloud->callCount(cloud::kDocumentStoreClient, "query"); }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<Clock> clock_;
};

// The operator's view of the same cloud: every rule off, for seeding documents the app never writes and
// for reading what the members wrote.
struct CloudOperator {
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;

  CloudOperator(const std::filesystem::path& folder, std::shared_ptr<Clock> clock) {
    cloud = cloud::EmbeddedCloud::open(folder, std::move(clock));
    cloud->setSignedInUid("operator");
    cloud->setAccessRule([](const cloud::CloudAccessRequest&) { return true; });
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
  }

  cloud::DocumentSnapshot read(const std::string& path) { return quorvane::testing::await(documents->get(path)); }
  void write(const std::string& path, cloud::CloudMap data) {
    quorvane::testing::await(documents->set(path, std::move(data)));
  }
  std::vector<std::string> ids(const std::string& collection) {
    std::vector<std::string> ids;
    for (const auto& doc : quorvane::testing::await(documents->getCollection(collection)).documents) {
      ids.push_back(doc.id);
    }
    return ids;
  }
};

// The code of the CloudException a task fails with; "" when it succeeds, "other" for other failures.
template <typename Task>
std::string cloudFailure(Task&& task) {
  try {
    quorvane::testing::await(std::forward<Task>(task));
  } catch (const cloud::CloudException& e) {
    return e.code();
  } catch (...) {
    return "other";
  }
  return "";
}

// A shared folder of one embedded cloud with a virtual clock installed for the caches.
struct SharedCloud {
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();

  SharedCloud() { Clock::install(clock); }
  ~SharedCloud() { Clock::install(nullptr); }
};

// Three members' apps and the cloud's operator on one shared cloud.
class ThreeMembersTest : public ::testing::Test {
 protected:
  SharedCloud shared;
  CommunityMember alice{shared.folder, "alice", shared.clock};
  CommunityMember bob{shared.folder, "bob", shared.clock};
  CommunityMember carol{shared.folder, "carol", shared.clock};
  CloudOperator cloudOperator{shared.folder, shared.clock};

  // Runs the loop until no member's backend functions have work left.
  void settleBackend() {
    quorvane::testing::drainEvents();
    quorvane::testing::runLoopUntil(
        [&] { return alice.backendIdle() && bob.backendIdle() && carol.backendIdle(); });
  }
};

}  // namespace quorvane::community::testing
