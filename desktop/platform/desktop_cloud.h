#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/features/cloud/data/attestation_provider.h"
#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/data/desktop_app_check.h"
#include "core/features/cloud/data/firestore_stream_restarter.h"
#include "core/features/cloud/data/https_callable_functions.h"
#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_cloud_functions.h"
#include "core/platform/http/http_post_client.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/platform/cloud_server_choice.h"

namespace quorvane::desktop {

// The cloud clients of the running application. Without a configured server
// they are the embedded cloud's, on a SQLite file in the data folder (or in
// QUORVANE_CLOUD_HOME, which lets two instances share one cloud); with one
// (CloudServerChoice) they are the clients of that cloud server. Nothing above
// these interfaces knows which.
struct DesktopCloud {
  // The preference holding this installation's random id, which keeps its
  // secrets apart from another installation's on the same desktop account.
  static constexpr const char* kInstallationIdKey = "desktop.installationId";

  std::shared_ptr<cloud::EmbeddedCloud> embedded;
  // The embedded backend's functions (the community's events and leaderboard entries), run in this process
  // after its commits and, at open, for whatever earlier processes left queued.
  std::shared_ptr<cloud::EmbeddedCloudFunctions> functions;
  std::shared_ptr<cloud::CloudDocumentStore> documents;
  std::shared_ptr<cloud::CloudObjectStorage> objects;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<cloud::EmbeddedAuthBackend> authBackend;
  std::shared_ptr<cloud::CloudAuthClient> auth;
  // Posts backend callables: the embedded ones in-process, any other URL over the network.
  std::shared_ptr<HttpPostClient> callablesHttp;
  std::shared_ptr<cloud::AttestationProvider> attestation;
  // Restarts the document watches when attestation recovers (held by the error reports' hook too).
  std::shared_ptr<cloud::FirestoreStreamRestarter> streamRestarter;
  // The minted attestation tokens, and the callables client everything else calls the backend through.
  std::shared_ptr<cloud::DesktopAppCheck> appCheck;
  std::shared_ptr<cloud::HttpsCallableFunctions> callables;
  // Where the backend's callables answer, and the application id they know this desktop by.
  std::string callablesBaseUrl;
  std::string callablesAppId;

  // The cloud in use; its identity keeps the local data of two clouds apart.
  CloudServerChoice choice;
  // The server's clients read the ID token through this slot, which the auth client fills once built.
  std::shared_ptr<cloud::RemoteCloudTokenSource> serverIdToken;

  // Why the cloud could not be opened (a CloudException's code and message); empty while it is open.
  std::string failureCode;
  std::string failureReason;

  bool isAvailable() const { return documents != nullptr; }
  // The cloud's database is damaged (not SQLite, cut short or with broken pages), as against one that
  // belongs to another program or version or could not be reached.
  bool isDamaged() const { return failureCode == cloud::cloud_code::dataLoss; }

  // Opens the embedded cloud, or the clients of the chosen server. An embedded cloud that cannot be opened (a
  // damaged or foreign database), or a choice that cannot be used (a malformed URL, an unreadable certificate
  // file), is logged with its reason and left out: the members stay null, the failure is kept, and the file
  // stays as it was. A server is not contacted here: one that cannot be reached leaves the application offline.
  static DesktopCloud open(const std::filesystem::path& dataFolder, CloudServerChoice choice = {});

  // Activates and probes attestation, builds the auth client over the opened
  // cloud, restores the user of the last launch (the embedded cloud signs its
  // local member in when there is none), then builds the callables clients. Nothing when the cloud is absent. A server's sign-in is kept in
  // `secretStore` under entries of its own. `preferences` may hold an
  // attestation token older builds kept there; it moves to the secret store.
  QCoro::Task<void> startAuth(std::shared_ptr<SecretStore> secretStore,
                              std::shared_ptr<PreferencesStore> preferences = nullptr);

  // This installation's id, made and kept on first need.
  static std::string installationId(PreferencesStore& preferences);

 private:
  QCoro::Task<void> startServerAuth(std::shared_ptr<SecretStore> secretStore,
                                    std::shared_ptr<PreferencesStore> preferences);
  QCoro::Task<void> createCallables(std::shared_ptr<SecretStore> secretStore,
                                    std::shared_ptr<PreferencesStore> preferences);
};

}  // namespace quorvane::desktop
