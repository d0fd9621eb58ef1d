#pragma once

#include "core/features/cloud/domain/cloud_access_request.h"

namespace quorvane::cloud {

// The access rule of the cloud the application's members share, asked by the embedded cloud and by the cloud
// server alike:
//  - "error_reports/{id}": a drop box every installation writes to and none reads back;
//  - "appConfig/{name}": the operator's published configuration, read by every signed-in member, written by none;
//  - everything else as `communityAccessAllowed` decides (members' own data, shares, the community collections).
bool cloudMemberAccessAllowed(const CloudAccessRequest& request);

}  // namespace quorvane::cloud
