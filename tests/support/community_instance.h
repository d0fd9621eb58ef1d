#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/platform/local_member_cloud.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/postgres_cluster.h"

namespace quorvane::testing {

// One application's community over a shared cloud: the cloud it opens as one member, and the community
// repositories over it. On the embedded cloud that is the member QUORVANE_CLOUD_MEMBER names, in the folder
// QUORVANE_CLOUD_HOME names (so with the backend functions the application installs); on a cloud server, the
// member signed in through the server's own auth, the server running the functions.
struct CommunityInstance {
  desktop::LocalMemberCloud opened;
  std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessions;
  std::shared_ptr<community::FirestoreCommunityProfileRepository> profiles;
  std::shared_ptr<community::FirestoreFriendsRepository> friends;
  std::shared_ptr<community::FirestoreActivityFeedRepository> feed;
  std::shared_ptr<community::FirestoreLeaderboardRepository> leaderboards;
  // The server's database, whose job table holds the functions' work until it is done; empty on the embedded cloud.
  std::string serverDatabase;

  ~CommunityInstance() {
    // A server's clients close their watch socket before they go.
    if (!serverDatabase.empty() && opened.cloud.documents) await(opened.cloud.documents->shutdown());
  }

  const std::string& uid() const { return opened.uid; }
  bool backendIdle() const {
    if (!serverDatabase.empty()) {
      return PostgresCluster::shared().scalar(serverDatabase, "SELECT count(*) FROM cloud_jobs") == "0";
    }
    return !opened.cloud.functions || opened.cloud.functions->isIdle();
  }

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
    return over(std::move(*opened));
  }

  // The member `name` signed in to the server at `url` with `password`, as the application's server clients sign
  // in, over its own data folder.
  static std::unique_ptr<CommunityInstance> openOnServer(const QUrl& url, const std::string& database,
                                                         const std::filesystem::path& dataFolder,
                                                         const std::string& name, const std::string& password) {
    desktop::CloudServerChoice choice;
    choice.server = url;
    desktop::LocalMemberCloud opened{desktop::DesktopCloud::open(dataFolder, choice), {}};
    await(opened.cloud.startAuth(std::make_shared<InMemorySecretStore>(), std::make_shared<InMemoryPreferencesStore>()));
    auto* remote = dynamic_cast<cloud::RemoteCloudAuthClient*>(opened.cloud.auth.get());
    if (remote == nullptr) throw std::runtime_error("the server's auth client was not built");
    opened.uid = await(remote->signInWithPassword(name, password)).uid;
    auto instance = over(std::move(opened));
    instance->serverDatabase = database;
    return instance;
  }

 private:
  static std::unique_ptr<CommunityInstance> over(desktop::LocalMemberCloud opened) {
    auto instance = std::unique_ptr<CommunityInstance>(new CommunityInstance{std::move(opened)});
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

// The clouds the community's two-member tests run over: one embedded cloud folder that every member's
// application opens, and the test program's quorvane-server (emptied first), whose members are added with
// `quorvane-server members add` and sign in through its auth.
enum class CommunityCloudKind { embedded, server };

inline std::string communityCloudName(const ::testing::TestParamInfo<CommunityCloudKind>& info) {
  return info.param == CommunityCloudKind::embedded ? "Embedded" : "Server";
}

class CommunityCloud {
 public:
  explicit CommunityCloud(CommunityCloudKind kind) : kind_(kind) {
    if (kind == CommunityCloudKind::embedded) return;
    if (!PostgresCluster::available()) {
      skipReason_ = "PostgreSQL's server programs are not installed here (scripts/deps.sh)";
      return;
    }
    auto& server = CloudServerProcess::shared();
    if (!server.running()) {
      failure_ = server.failure();
      return;
    }
    clearSharedCloudServer();
    url_ = server.url();
  }

  bool isServer() const { return kind_ == CommunityCloudKind::server; }
  const std::string& skipReason() const { return skipReason_; }
  const std::string& failure() const { return failure_; }
  // The server's base URL; empty on the embedded cloud.
  const QUrl& url() const { return url_; }
  // The folder of the embedded cloud (QUORVANE_CLOUD_HOME of every member's application).
  std::filesystem::path embeddedHome() const { return std::filesystem::path(home_.path().toStdString()); }

  // `member`'s application on its own data folder, signed in to this cloud.
  std::unique_ptr<CommunityInstance> open(const std::filesystem::path& dataFolder, const std::string& member) {
    if (!isServer()) return CommunityInstance::open(embeddedHome(), dataFolder, member);
    return CommunityInstance::openOnServer(url_, sharedCloudDatabase(), dataFolder, member, passwordOf(member));
  }

  // A keyring holding `member`'s sign-in to the server, under the entries the application reads at start-up.
  std::shared_ptr<SecretStore> signedInKeyring(const std::string& member) {
    auto keyring = std::make_shared<InMemorySecretStore>();
    QTemporaryDir folder;
    desktop::CloudServerChoice choice;
    choice.server = url_;
    auto signingIn = desktop::DesktopCloud::open(std::filesystem::path(folder.path().toStdString()), choice);
    await(signingIn.startAuth(keyring, std::make_shared<InMemoryPreferencesStore>()));
    auto* remote = dynamic_cast<cloud::RemoteCloudAuthClient*>(signingIn.auth.get());
    if (remote == nullptr) throw std::runtime_error("the server's auth client was not built");
    await(remote->signInWithPassword(member, passwordOf(member)));
    await(signingIn.documents->shutdown());
    return keyring;
  }

 private:
  // The one-time password `quorvane-server members add` printed for the member, who is added on first use.
  const std::string& passwordOf(const std::string& member) {
    if (const auto known = passwords_.find(member); known != passwords_.end()) return known->second;
    const auto [status, output] = runCloudServerCommand(
        {"members", "add", QString::fromStdString(member), "--db",
         QString::fromStdString(PostgresCluster::shared().conninfo(sharedCloudDatabase()))});
    const auto at = output.find("One-time password: ");
    if (status != 0 || at == std::string::npos) throw std::runtime_error("adding " + member + " failed: " + output);
    return passwords_[member] = output.substr(at + 19, 20);
  }

  CommunityCloudKind kind_;
  QTemporaryDir home_;
  QUrl url_;
  std::map<std::string, std::string> passwords_;
  std::string skipReason_;
  std::string failure_;
};

}  // namespace quorvane::testing
