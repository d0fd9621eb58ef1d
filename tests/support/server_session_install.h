#pragma once

// One install of the desktop program signed in to a cloud server as a member, for tests of session sync: the
// application's server clients over its own data folder and sessions.db, with its own sign-in.

#include <QElapsedTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/platform/desktop_cloud.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/temp_home.h"

namespace quorvane::testing {

class ServerSessionInstall {
 public:
  // On a data folder of its own, or on `dataFolder`, which outlives it (another process may have used it).
  ServerSessionInstall(const QUrl& server, const std::string& member, const std::string& password,
                       std::optional<std::filesystem::path> dataFolder = std::nullopt)
      : folder(dataFolder.value_or(home.path())) {
    desktop::CloudServerChoice choice;
    choice.server = server;
    cloud = desktop::DesktopCloud::open(folder, choice);
    await(cloud.startAuth(std::make_shared<InMemorySecretStore>(), std::make_shared<InMemoryPreferencesStore>()));
    auto* remote = dynamic_cast<cloud::RemoteCloudAuthClient*>(cloud.auth.get());
    const auto user = await(remote->signInWithPassword(member, password));
    uid = user.uid;
    auto madeCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(cloud.documents, cloud.objects);
    stores = await(desktop::DesktopSessionStores::open(folder, std::make_shared<InMemoryPreferencesStore>(), auth,
                                                       madeCloud));
    sessionCloud = std::move(madeCloud);
    repo = stores.sessions;
    auth->signIn(uid);
    settle();
  }
  ~ServerSessionInstall() {
    await(repo->dispose());
    await(stores.database->close());
    await(cloud.documents->shutdown());
  }
  ServerSessionInstall(const ServerSessionInstall&) = delete;
  ServerSessionInstall& operator=(const ServerSessionInstall&) = delete;

  // Lets passes and their database writes finish (a loaded machine can keep one waiting on the server a while).
  void settle() {
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; round < 6 || (repo->hasPassInFlight() && waited.elapsed() < 60'000); ++round) {
      drainEvents();
      await(stores.catalogue->loadSessions());
    }
    drainEvents();
  }
  void pull() {
    await(repo->refreshSessionsFromCloud());
    settle();
  }
  std::optional<SessionRecordingSummary> row(const std::string& key) {
    return await(stores.catalogue->loadSessionByStorageKey(key));
  }
  // An imported session whose GPS stream lies in its folder, as the import writes it.
  SessionRecordingSummary importedWithTelemetry(const std::string& id) {
    return testing::importedWithTelemetry(folder, id);
  }

  TempHome home;
  std::filesystem::path folder;
  desktop::DesktopCloud cloud;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  std::string uid;
  std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
  desktop::DesktopSessionStores stores;
  std::shared_ptr<desktop::SyncingSessionRecordingRepository> repo;
};

}  // namespace quorvane::testing
