/*
 * Answers an access request by trying its rules in turn until one allows it; when the narrow
 * exceptions do not apply, communityAccessAllowed has the last word, on grants and refusals alike.
 */
#include "core/features/cloud/data/cloud_member_access.h"

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/domain/community_access_rules.h"

namespace quorvane::cloud {

bool cloudMemberAccessAllowed(const CloudAccessRequest& request) {
  const auto& segments = request.segments;
  const auto access = request.isRead() ? CloudAccess::read : CloudAccess::write;
  if (access == CloudAccess::write && segments.size() == 3 && segments[0] == "error_reports") return true;
  if (EmbeddedCloud::readsPublishedConfiguration(request.uid, segments, access)) return true;
  return communityAccessAllowed(request);
}

}  // namespace quorvane::cloud
