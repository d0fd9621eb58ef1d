#pragma once

#include "core/features/cloud/domain/cloud_access_request.h"

namespace quorvane::cloud {

// Who may read and write the community collections and the members' own data (users/{uid}/...). The
// embedded cloud and the cloud server ask the same function. Signed out, nothing is allowed.
//  - profiles/{uid}: every member reads; only the member {uid} writes, with "uid" = {uid}.
//  - handles/{handle}: every member reads; created only with "uid" = the member, deleted only by that member,
//    never changed.
//  - friendships/{a__b}: read, written and deleted by its two members only; created pending by the member
//    named in "requestedBy"; turned "accepted" only by the member who did not request it.
//  - dataShares/{owner__viewer}: read by owner and viewer; written only by the owner, with the id matching
//    "ownerUid" and "viewerUid".
//  - users/{owner}/... documents and objects: the owner reads and writes; another member reads while
//    dataShares/{owner__member} has "active" true.
//  - activityEvents, leaderboardEntries, leaderboardBackfillRequests: members read, never write.
// Anything else is refused here (the caller may allow more).
bool communityAccessAllowed(const CloudAccessRequest& request);

}  // namespace quorvane::cloud
