#pragma once

// One install of the desktop program over the embedded cloud, for tests of session sync: its own data folder
// and sessions.db with the real stores, its own connection to a cloud folder that installs of one account
// share.

#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/temp_home.h"

namespace quorvane::testing {

using desktop::DesktopSessionStores;
using desktop::SyncingSessionRecordingRepository;

inline SessionRecordingSummary importedSession(std::string id) {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.trackId = "t";
  s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  return s;
}

// One install: its own data folder and sessions.db, its own connection to the shared cloud folder.
class SessionCloudMachine {
 public:
  // What the repository is given of the cloud session store: the store itself, or what `wrap` makes of it.
  using CloudStoreWrap = std::function<std::shared_ptr<session::SessionRecordingCloudStore>(
      std::shared_ptr<session::SessionRecordingCloudStore>)>;

  explicit SessionCloudMachine(const std::filesystem::path& cloudFolder, CloudStoreWrap wrap = {})
      : SessionCloudMachine(cloudFolder, std::nullopt, std::move(wrap)) {}
  // An install over a data folder that outlives it (another process may have used it before, or use it after).
  SessionCloudMachine(const std::filesystem::path& cloudFolder, std::optional<std::filesystem::path> dataFolder,
                      CloudStoreWrap wrap = {})
      : folder(dataFolder.value_or(home.path())) {
    cloud = cloud::EmbeddedCloud::open(cloudFolder);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
    sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    std::shared_ptr<session::SessionRecordingCloudStore> given = sessionCloud;
    if (wrap) given = wrap(given);
    DesktopSessionStores::Options options;
    options.auth = auth;
    options.cloud = given;
    options.onCloudPullOutcome = [this](std::exception_ptr outcome) { pullOutcomes.push_back(std::move(outcome)); };
    stores = testing::await(DesktopSessionStores::open(folder, std::make_shared<InMemoryPreferencesStore>(), options));
    repo = stores.sessions;
  }
  ~SessionCloudMachine() {
    testing::await(repo->dispose());
    testing::await(stores.database->close());
    testing::await(documents->shutdown());
    cloud->close();
  }

  void signIn(const std::string& uid) {
    cloud->setSignedInUid(uid);
    auth->signIn(uid);
    settle();
  }
  // Lets passes and their database writes finish: each round turns the loop and waits behind the writes, and
  // rounds go on while a pass is still running (a loaded machine can keep one waiting on the cloud for a while).
  void settle() {
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; round < 6 || (repo->hasPassInFlight() && waited.elapsed() < 60'000); ++round) {
      testing::drainEvents();
      testing::await(stores.catalogue->loadSessions());
    }
    testing::drainEvents();
  }
  std::optional<SessionRecordingSummary> row(const std::string& key) {
    return testing::await(stores.catalogue->loadSessionByStorageKey(key));
  }
  cloud::DocumentSnapshot document(const std::string& path) { return testing::await(documents->get(path)); }

  testing::TempHome home;
  // The data folder the stores opened: the temporary home unless another was given.
  std::filesystem::path folder;
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::shared_ptr<cloud::EmbeddedObjectStorage> objects;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  DesktopSessionStores stores;
  std::shared_ptr<SyncingSessionRecordingRepository> repo;
  // How each cloud pull ended, as the repository told it (null for a finished one).
  std::vector<std::exception_ptr> pullOutcomes;
};

inline constexpr const char* kGpsText = "t,lat,lon,speed\n0,51.1,-1.2,10\n1,51.1,-1.3,12\n";

// An imported session whose GPS stream file lies in the data folder, as the import writes it.
inline SessionRecordingSummary importedWithTelemetry(const std::filesystem::path& dataFolder, const std::string& id) {
  const auto file = dataFolder / "sessions" / id / "gps.csv";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << kGpsText;
  auto session = importedSession(id);
  SessionTelemetryStreamSummary stream;
  stream.streamId = "gps";
  stream.deviceType = "gps";
  stream.format = "csv";
  stream.localPath = "sessions/" + id + "/gps.csv";
  stream.sampleCount = 2;
  session.telemetryStreams = {stream};
  return session;
}

inline SessionRecordingSummary importedWithTelemetry(SessionCloudMachine& machine, const std::string& id) {
  return importedWithTelemetry(machine.folder, id);
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


}  // namespace quorvane::testing
