#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/domain/community_profile.h"
#include "core/platform/sync/read_through_cache.h"

namespace quorvane::community {

// Members' profiles (profiles/{uid}) and the handles they claimed (handles/{handle}) in the cloud document
// store. Profiles read through a 600 s cache that empties whenever the signed-in account changes. Claiming a
// handle and writing the profile happen in one transaction, so no two members hold one handle. Made once by
// start-up; main loop only; store failures reach the caller unchanged.
class FirestoreCommunityProfileRepository {
 public:
  static constexpr std::chrono::seconds kProfileTimeToLive{600};

  FirestoreCommunityProfileRepository(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                      std::shared_ptr<account::AuthRepository> auth);

  // Any member's profile; none for a member without one (kept like a profile).
  QCoro::Task<std::optional<CommunityProfile>> loadProfile(std::string uid);
  // None, without a read, when nobody is signed in.
  QCoro::Task<std::optional<CommunityProfile>> loadMyProfile();
  // The signed-in member's profile as it changes; signed out, one none (on a later turn) and no watch.
  cloud::CloudListener watchMyProfile(cloud::CloudWatchCallbacks<std::optional<CommunityProfile>> callbacks);
  // Claims the handle and writes the whole profile. Fails with CommunityNotSignedInException,
  // CommunityArgumentError for an invalid handle (nothing read), HandleUnavailableException when another
  // member holds it (nothing written).
  QCoro::Task<CommunityProfile> saveProfile(std::string displayName, std::string handle, bool leaderboardOptIn,
                                            bool activityFeedOptIn);
  // False, without a read, for an invalid handle; the member's own handle is available to them.
  QCoro::Task<bool> isHandleAvailable(std::string handle);
  // The holder of a handle; none, without a read, for text that is not a valid handle.
  QCoro::Task<std::optional<CommunityProfile>> findByHandle(std::string handle);
  QCoro::Task<void> setLeaderboardOptIn(bool value);
  QCoro::Task<void> setActivityFeedOptIn(bool value);

  // Decodes a profile document: none without data or without the three texts; a wrongly typed optional
  // text fails with std::invalid_argument.
  static std::optional<CommunityProfile> decodeProfile(const cloud::CloudMap* data);

 private:
  void checkAccountChange();
  QCoro::Task<void> setOptIn(std::string key, bool value);

  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::shared_ptr<account::AuthRepository> auth_;
  sync::ReadThroughCache<std::string, std::optional<CommunityProfile>> cache_{kProfileTimeToLive};
  std::optional<std::string> lastUid_;
};

}  // namespace quorvane::community
