/*
 * Builds the application's cloud clients in two phases. open ends in one of three ways, with a
 * refused setting, a server's clients or the embedded cloud, and on success fills in the document
 * and object stores. startAuth then adds sign-in on the server path or the embedded one, and both
 * finish in createCallables, which needs auth and the callables' HTTP client, base URL and
 * application id set before it. A failed open leaves documents and embedded null, so startAuth
 * then does nothing.
 */
#include "desktop/platform/desktop_cloud.h"

#include "core/features/cloud/data/cloud_member_access.h"
#include "core/features/cloud/data/desktop_attestation.h"
#include "core/features/cloud/data/embedded_auth_client.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/cloud/data/remote_cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_object_storage.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/features/community/backend/community_backend_functions.h"
#include "core/platform/http/qt_http_post_client.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/secrets/prefixed_secret_store.h"

namespace quorvane::desktop {

namespace {

// Answers for the token slot while no auth client has filled it.
QCoro::Task<std::optional<std::string>> noIdToken() { co_return std::nullopt; }

}  // namespace

DesktopCloud DesktopCloud::open(const std::filesystem::path& dataFolder, CloudServerChoice choice) {
  DesktopCloud result;
  result.choice = std::move(choice);
  // Tested before the server, so a choice that carries a problem builds no client even if it also
  // names a server.
  if (!result.choice.problem.empty()) {
    AppLog::of("startup").error("The cloud setting cannot be used.", {{"reason", result.choice.problem}});
    result.failureCode = cloud::cloud_code::invalidArgument;
    result.failureReason = result.choice.problem;
    return result;
  }
  if (result.choice.server) {
    result.serverIdToken = std::make_shared<cloud::RemoteCloudTokenSource>();
    // The stores are built before the auth client, so they get a closure that looks into the
    // shared slot at each call. Until startServerAuth fills the slot it yields no token;
    // afterwards the same closure yields the client's, and the stores need no rebuilding.
    cloud::RemoteCloudTokenSource idToken = [slot = result.serverIdToken] {
      return *slot ? (*slot)() : noIdToken();
    };
    result.documents = std::make_shared<cloud::RemoteCloudDocumentStore>(result.choice.servers(), idToken, result.choice.trust);
    result.objects = std::make_shared<cloud::RemoteCloudObjectStorage>(result.choice.servers(), idToken, result.choice.trust);
    return result;
  }
  // Only a CloudException is turned into a kept failure; another exception would leave open.
  try {
    result.embedded = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::folderFor(dataFolder));
  } catch (const cloud::CloudException& e) {
    AppLog::of("startup").error("The embedded cloud is unavailable.", {{"code", e.code()}, {"reason", e.message()}});
    result.failureCode = e.code();
    result.failureReason = e.message();
    return result;
  }
  // Error reports, the published configuration, members' own data and what the community shares.
  result.embedded->setAccessRule(&cloud::cloudMemberAccessAllowed);
  // Set only once the cloud has opened, since isAvailable judges by this pointer.
  result.documents = std::make_shared<cloud::EmbeddedDocumentStore>(result.embedded);
  result.objects = std::make_shared<cloud::EmbeddedObjectStorage>(result.embedded);
  // The backend's work that members' commits start runs here, with the backend's own access (the member's
  // watches hear its commits through the change log, as they hear another store's).
  result.functions = std::make_shared<cloud::EmbeddedCloudFunctions>(result.embedded);
  community::CommunityBackendFunctions::addTo(
      *result.functions,
      std::make_shared<cloud::EmbeddedDocumentStore>(result.embedded, cloud::EmbeddedDocumentStore::Access::backend));
  // Installed after addTo, so that work an earlier process left queued finds its functions
  // registered.
  result.functions->install();
  return result;
}

QCoro::Task<void> DesktopCloud::startAuth(std::shared_ptr<SecretStore> secretStore,
                                          std::shared_ptr<PreferencesStore> preferences) {
  // A refused choice has no documents, so it falls through to the embedded check below and returns
  // there.
  if (choice.server && documents) {
    auto starting = startServerAuth(std::move(secretStore), std::move(preferences));
    co_await std::move(starting);
    co_return;
  }
  if (!embedded) co_return;
  secrets = std::move(secretStore);
  authBackend =
      std::make_shared<cloud::EmbeddedAuthBackend>(embedded, cloud::EmbeddedAuthBackend::memberLoginFromEnvironment());
  attestation = std::make_shared<cloud::EmbeddedAttestationProvider>(authBackend);
  // Attestation comes up before the auth client, whose requests carry its token.
  auto installing = cloud::installDesktopAppCheck(attestation, documents);
  streamRestarter = co_await std::move(installing);

  auto client = std::make_shared<cloud::EmbeddedAuthClient>(authBackend, secrets);
  auth = client;
  callablesHttp = std::make_shared<cloud::EmbeddedCallablesHttpClient>(
      std::make_shared<cloud::EmbeddedCallables>(authBackend), std::make_shared<QtHttpPostClient>());
  callablesBaseUrl = cloud::EmbeddedCallables::kBaseUrl;
  callablesAppId = cloud::EmbeddedCallables::kAppId;
  // Restoring must finish first: currentUser below decides whether the local member is signed in,
  // and an anonymous user counts as none.
  auto restoring = client->restore();
  co_await std::move(restoring);
  // The embedded backend approves every device link for the local member, so a start without a member signs
  // that member in here: the window opens on the workspace, never on a code nobody needs to approve.
  // One that fails leaves the start signed out, at the sign-in page.
  if (const auto restored = client->currentUser(); !restored || restored->isAnonymous) {
    // Both kinds of failure are caught here so that the callables are still built after a failed
    // sign-in.
    try {
      auto signingIn = client->signInWithCustomToken(authBackend->mintCustomToken(authBackend->localMember().uid));
      co_await std::move(signingIn);
      AppLog::of("auth").info("Signed in the embedded cloud's local member.");
    } catch (const cloud::CloudException& e) {
      AppLog::of("auth").error("The embedded cloud's local member could not be signed in.", {{"code", e.code()}});
    } catch (const SecretStoreError& e) {
      AppLog::of("auth").error("The embedded cloud's local member could not be signed in.", {{"error", e.what()}});
    }
  }
  auto creating = createCallables(secrets, std::move(preferences));
  co_await std::move(creating);
}

// The server's sign-in is the member's own; the callables need no attestation of the embedded kind, only the
// server's attestation tokens, which the callables client mints through the server.
QCoro::Task<void> DesktopCloud::startServerAuth(std::shared_ptr<SecretStore> secretStore,
                                                std::shared_ptr<PreferencesStore> preferences) {
  // Everything after this uses the prefixed store, so the attestation token kept through
  // createCallables is separated per cloud just as the sign-in is.
  secrets = std::make_shared<PrefixedSecretStore>(std::move(secretStore), choice.secretEntryPrefix());
  auto client = std::make_shared<cloud::RemoteCloudAuthClient>(choice.servers(), secrets, choice.trust);
  auth = client;
  *serverIdToken = client->idTokenSource();
  auto http = std::make_shared<QtHttpPostClient>();
  // Without a configured certificate the HTTP client keeps its default trust.
  if (!choice.trust.certificatesPem.empty()) http->trustOnly(choice.trust.certificatesPem);
  callablesHttp = std::move(http);
  // Callables use the first listed server, whereas the auth client gets the whole list. A base
  // path of /cloud becomes /cloud/functions.
  callablesBaseUrl = choice.server->toString(QUrl::FullyEncoded).toStdString() + "/functions";
  callablesAppId = cloud::kCloudServerDesktopAppId;
  auto restoring = client->restore();
  co_await std::move(restoring);
  auto creating = createCallables(secrets, std::move(preferences));
  co_await std::move(creating);
}

QCoro::Task<void> DesktopCloud::createCallables(std::shared_ptr<SecretStore> secretStore,
                                                std::shared_ptr<PreferencesStore> preferences) {
  // Held weakly so that the callables do not keep the auth client alive. Once it is gone, both
  // closures below answer as if nobody were signed in.
  std::weak_ptr<cloud::CloudAuthClient> weakAuth = auth;
  auto currentAccount = [weakAuth]() -> std::optional<std::string> {
    auto signedIn = weakAuth.lock();
    if (!signedIn) return std::nullopt;
    if (auto user = signedIn->currentUser()) return user->uid;
    return std::nullopt;
  };
  // Signed out there is no identity token to send; the callable decides what that allows.
  cloud::CallableTokenSource idToken = [weakAuth]() -> QCoro::Task<std::optional<std::string>> {
    // The inner lambda takes the pointer as a parameter because a coroutine copies its parameters
    // into its own frame. Captures stay in the closure object, which may be destroyed while the
    // coroutine is suspended.
    return [](std::weak_ptr<cloud::CloudAuthClient> weak) -> QCoro::Task<std::optional<std::string>> {
      auto signedIn = weak.lock();
      if (!signedIn || !signedIn->currentUser()) co_return std::nullopt;
      auto fetching = signedIn->idTokenResult();
      // The strong reference in signedIn lives in the coroutine frame, so the auth client outlasts
      // this wait even if its owner drops it.
      const auto result = co_await std::move(fetching);
      co_return result.token;
    }(weakAuth);
  };
  auto tokenStore = std::make_shared<cloud::SecureDesktopAppCheckTokenStore>(std::move(secretStore),
                                                                             std::move(preferences));
  auto creating = cloud::createDesktopCallables(callablesAppId, callablesBaseUrl, std::move(currentAccount),
                                                callablesHttp, std::move(idToken), std::move(tokenStore));
  auto built = co_await std::move(creating);
  appCheck = std::move(built.appCheck);
  callables = std::move(built.functions);
}

std::string DesktopCloud::installationId(PreferencesStore& preferences) {
  if (const auto stored = preferences.value(kInstallationIdKey)) {
    // A stored value of another type, or an empty text, counts as no id and is replaced.
    if (const auto* text = std::get_if<std::string>(&*stored); text != nullptr && !text->empty()) return *text;
  }
  const std::string id = cloud::lowerHex(cloud::secureRandomBytes(16));
  // The new id is returned even when it cannot be stored; the next run then finds none and draws
  // another.
  if (!preferences.setValue(kInstallationIdKey, id)) {
    AppLog::of("startup").warning("The installation id could not be kept; secrets will not outlive this run.");
  }
  return id;
}

}  // namespace quorvane::desktop
