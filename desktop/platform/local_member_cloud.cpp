/*
 * Opens the cloud data for work as one member and returns it together with that member's uid. The
 * first form uses the embedded cloud and its local member; the second can use a chosen server and
 * then needs a sign-in that is already stored. Both return nothing on the failures they handle
 * and, if the caller passed a string, put a readable reason in it.
 */
#include "desktop/platform/local_member_cloud.h"

#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/preferences/json_file_preferences_store.h"

namespace quorvane::desktop {

std::optional<LocalMemberCloud> LocalMemberCloud::open(const std::filesystem::path& dataFolder, std::string* problem) {
  LocalMemberCloud opened{DesktopCloud::open(dataFolder), {}};
  if (!opened.cloud.isAvailable()) {
    if (problem != nullptr) {
      *problem = opened.cloud.isDamaged() ? "the cloud data in the data folder is damaged"
                                          : "the cloud data in the data folder cannot be used (" +
                                                redactAbsolutePaths(opened.cloud.failureReason) + ")";
    }
    return std::nullopt;
  }
  cloud::EmbeddedAuthBackend members(opened.cloud.embedded, cloud::EmbeddedAuthBackend::memberLoginFromEnvironment());
  try {
    opened.uid = members.localMember().uid;
  } catch (const cloud::CloudException& error) {
    AppLog::of("startup").error("The local member could not be found in the embedded cloud.",
                                {{"code", error.code()}, {"reason", error.message()}});
    if (problem != nullptr) *problem = "the local member could not be found in the cloud data";
    return std::nullopt;
  }
  // The embedded cloud is told who is signed in only after the member was found, so a failed
  // lookup returns before this.
  opened.cloud.embedded->setSignedInUid(opened.uid);
  return opened;
}

// The problem string is written after suspension points, so it must stay alive until the task has
// completed.
QCoro::Task<std::optional<LocalMemberCloud>> LocalMemberCloud::open(std::filesystem::path dataFolder,
                                                                    CloudServerChoice choice, std::string* problem) {
  // A choice that carries a problem does not fall back to the embedded cloud; it goes on below.
  if (!choice.server && choice.problem.empty()) co_return open(dataFolder, problem);
  // Taken now because the choice is moved away on the next line, while the messages further down
  // still need it.
  const std::string identity = choice.identity();
  LocalMemberCloud opened{DesktopCloud::open(dataFolder, std::move(choice)), {}};
  if (!opened.cloud.isAvailable()) {
    if (problem != nullptr) *problem = opened.cloud.failureReason;
    co_return std::nullopt;
  }
  auto preferences = JsonFilePreferencesStore::openDefault();
  auto opening = openSecretStore(DesktopCloud::installationId(*preferences));
  auto secrets = co_await std::move(opening);
  try {
    auto starting = opened.cloud.startAuth(std::move(secrets), preferences);
    co_await std::move(starting);
  } catch (const cloud::CloudException& error) {
    if (problem != nullptr) *problem = "the cloud server " + identity + " refused the sign-in (" + error.message() + ")";
    co_return std::nullopt;
  } catch (const SecretStoreError& error) {
    if (problem != nullptr) *problem = std::string("the sign-in could not be read: ") + error.what();
    co_return std::nullopt;
  }
  // Starting the sign-in without an error does not prove that anyone is signed in, so a missing
  // auth object and a missing user both end here.
  const auto user = opened.cloud.auth ? opened.cloud.auth->currentUser() : std::nullopt;
  if (!user) {
    if (problem != nullptr) {
      *problem = "nobody is signed in to " + identity + " here (sign in in the application first, or the server "
                 "cannot be reached)";
    }
    co_return std::nullopt;
  }
  opened.uid = user->uid;
  co_return opened;
}

}  // namespace quorvane::desktop
