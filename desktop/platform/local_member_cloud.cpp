#include "desktop/platform/local_member_cloud.h"

#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/app_log.h"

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
  opened.cloud.embedded->setSignedInUid(opened.uid);
  return opened;
}

}  // namespace quorvane::desktop
