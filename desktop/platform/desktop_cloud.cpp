#include "desktop/platform/desktop_cloud.h"

#include "core/features/cloud/data/embedded_auth_client.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/http/qt_http_post_client.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopCloud DesktopCloud::open(const std::filesystem::path& dataFolder) {
  DesktopCloud result;
  try {
    result.embedded = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::folderFor(dataFolder));
  } catch (const cloud::CloudException& e) {
    AppLog::of("startup").error("The embedded cloud is unavailable.", {{"code", e.code()}, {"reason", e.message()}});
    return result;
  }
  // Error reports land in a drop box every installation may write to and none may read back.
  result.embedded->setAccessRule([](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                    cloud::CloudAccess access) {
    if (access == cloud::CloudAccess::write && segments.size() == 3 && segments[0] == "error_reports") return true;
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  result.documents = std::make_shared<cloud::EmbeddedDocumentStore>(result.embedded);
  result.objects = std::make_shared<cloud::EmbeddedObjectStorage>(result.embedded);
  return result;
}

QCoro::Task<void> DesktopCloud::startAuth(std::shared_ptr<SecretStore> secretStore) {
  if (!embedded) co_return;
  secrets = std::move(secretStore);
  authBackend =
      std::make_shared<cloud::EmbeddedAuthBackend>(embedded, cloud::EmbeddedAuthBackend::memberLoginFromEnvironment());
  auto client = std::make_shared<cloud::EmbeddedAuthClient>(authBackend, secrets);
  auth = client;
  callablesHttp = std::make_shared<cloud::EmbeddedCallablesHttpClient>(
      std::make_shared<cloud::EmbeddedCallables>(authBackend), std::make_shared<QtHttpPostClient>());
  attestation = std::make_shared<cloud::EmbeddedAttestationProvider>(authBackend);
  auto restoring = client->restore();
  co_await std::move(restoring);
}

std::string DesktopCloud::installationId(PreferencesStore& preferences) {
  if (const auto stored = preferences.value(kInstallationIdKey)) {
    if (const auto* text = std::get_if<std::string>(&*stored); text != nullptr && !text->empty()) return *text;
  }
  const std::string id = cloud::lowerHex(cloud::secureRandomBytes(16));
  if (!preferences.setValue(kInstallationIdKey, id)) {
    AppLog::of("startup").warning("The installation id could not be kept; secrets will not outlive this run.");
  }
  return id;
}

}  // namespace quorvane::desktop
