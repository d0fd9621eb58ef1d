#pragma once

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "desktop/platform/local_member_cloud.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"

namespace quorvane::testing {

// One application's community over a shared embedded cloud: the cloud it opens as the member that
// QUORVANE_CLOUD_MEMBER names, in the folder QUORVANE_CLOUD_HOME names (so with the backend functions the
// application installs), and the community repositories over it.
struct CommunityInstance {
  desktop::LocalMemberCloud opened;
  std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessions;
  std::shared_ptr<community::FirestoreCommunityProfileRepository> profiles;
  std::shared_ptr<community::FirestoreFriendsRepository> friends;
  std::shared_ptr<community::FirestoreActivityFeedRepository> feed;
  std::shared_ptr<community::FirestoreLeaderboardRepository> leaderboards;

  const std::string& uid() const { return opened.uid; }
  bool backendIdle() const { return !opened.cloud.functions || opened.cloud.functions->isIdle(); }

  static std::unique_ptr<CommunityInstance> open(const std::filesystem::path& cloudHome,
                                                 const std::filesystem::path& dataFolder, const std::string& member) {
    const QByteArray previousHome = qgetenv("QUORVANE_CLOUD_HOME");
    const QByteArray previousMember = qgetenv("QUORVANE_CLOUD_MEMBER");
    qputenv("QUORVANE_CLOUD_HOME", QByteArray::fromStdString(cloudHome.string()));
    qputenv("QUORVANE_CLOUD_MEMBER", QByteArray::fromStdString(member));
    auto opened = desktop::LocalMemberCloud::open(dataFolder);
    const auto restore = [](const char* name, const QByteArray& value) {
      if (value.isEmpty()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    };
    restore("QUORVANE_CLOUD_HOME", previousHome);
    restore("QUORVANE_CLOUD_MEMBER", previousMember);
    if (!opened) throw std::runtime_error("the shared cloud did not open for " + member);
    auto instance = std::unique_ptr<CommunityInstance>(new CommunityInstance{std::move(*opened)});
    instance->auth->setQuietly(instance->opened.uid);
    const auto& cloud = instance->opened.cloud;
    instance->sessions = std::make_shared<session::FirestoreSessionRecordingCloudStore>(cloud.documents, cloud.objects);
    instance->profiles = std::make_shared<community::FirestoreCommunityProfileRepository>(cloud.documents, instance->auth);
    instance->friends =
        std::make_shared<community::FirestoreFriendsRepository>(cloud.documents, instance->auth, instance->profiles);
    instance->feed = std::make_shared<community::FirestoreActivityFeedRepository>(cloud.documents);
    instance->leaderboards = std::make_shared<community::FirestoreLeaderboardRepository>(cloud.documents);
    return instance;
  }
};

}  // namespace quorvane::testing
