#include "desktop/platform/local_member_cloud.h"

#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

std::optional<LocalMemberCloud> LocalMemberCloud::open(const std::filesystem::path& dataFolder) {
  LocalMemberCloud opened{DesktopCloud::open(dataFolder), {}};
  if (!opened.cloud.isAvailable()) return std::nullopt;
  cloud::EmbeddedAuthBackend members(opened.cloud.embedded, cloud::EmbeddedAuthBackend::memberLoginFromEnvironment());
  try {
    opened.uid = members.localMember().uid;
  } catch (const cloud::CloudException& error) {
    AppLog::of("startup").error("The local member could not be found in the embedded cloud.",
                                {{"code", error.code()}, {"reason", error.message()}});
    return std::nullopt;
  }
  opened.cloud.embedded->setSignedInUid(opened.uid);
  return opened;
}

}  // namespace quorvane::desktop
