#include "desktop/platform/local_member_cloud.h"

#include "core/features/cloud/data/embedded_auth_backend.h"

namespace quorvane::desktop {

std::optional<LocalMemberCloud> LocalMemberCloud::open(const std::filesystem::path& dataFolder) {
  LocalMemberCloud opened{DesktopCloud::open(dataFolder), {}};
  if (!opened.cloud.isAvailable()) return std::nullopt;
  cloud::EmbeddedAuthBackend members(opened.cloud.embedded, cloud::EmbeddedAuthBackend::memberLoginFromEnvironment());
  opened.uid = members.localMember().uid;
  opened.cloud.embedded->setSignedInUid(opened.uid);
  return opened;
}

}  // namespace quorvane::desktop
