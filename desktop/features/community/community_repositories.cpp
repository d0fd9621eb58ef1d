/*
 * Builds the community's repositories in one call over a single document store and a single auth
 * repository, so that screens holding the returned pointers work on the same instances.
 */
#include "desktop/features/community/community_repositories.h"

namespace quorvane::desktop {

CommunityRepositories CommunityRepositories::create(std::shared_ptr<account::AuthRepository> auth,
                                                    std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                    std::shared_ptr<session::SessionRecordingCloudStore> sessionCloud) {
  CommunityRepositories repositories;
  repositories.auth = auth;
  repositories.profiles = std::make_shared<community::FirestoreCommunityProfileRepository>(documents, auth);
  // The profiles repository has to exist by now, because the friends repository is handed that
  // same instance and not one of its own.
  repositories.friends =
      std::make_shared<community::FirestoreFriendsRepository>(documents, auth, repositories.profiles);
  repositories.dataShares =
      std::make_shared<community::FirestoreDataShareRepository>(documents, auth, std::move(sessionCloud));
  repositories.feed = std::make_shared<community::FirestoreActivityFeedRepository>(documents);
  repositories.leaderboards = std::make_shared<community::FirestoreLeaderboardRepository>(documents);
  return repositories;
}

}  // namespace quorvane::desktop
