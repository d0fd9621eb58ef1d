#pragma once

#include <memory>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/session/data/session_recording_cloud_store.h"

namespace quorvane::desktop {

// The community's repositories, made once by the composition root and shared by the community page and the
// lap analysis's friend laps. Each asks the auth repository for the member at every call.
struct CommunityRepositories {
  std::shared_ptr<account::AuthRepository> auth;
  std::shared_ptr<community::FirestoreCommunityProfileRepository> profiles;
  std::shared_ptr<community::FirestoreFriendsRepository> friends;
  std::shared_ptr<community::FirestoreDataShareRepository> dataShares;
  std::shared_ptr<community::FirestoreActivityFeedRepository> feed;
  std::shared_ptr<community::FirestoreLeaderboardRepository> leaderboards;

  // Over the cloud's document store; friends' sessions are read through the session cloud store.
  static CommunityRepositories create(std::shared_ptr<account::AuthRepository> auth,
                                      std::shared_ptr<cloud::CloudDocumentStore> documents,
                                      std::shared_ptr<session::SessionRecordingCloudStore> sessionCloud);
};

}  // namespace quorvane::desktop
