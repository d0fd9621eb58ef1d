#pragma once

#include <memory>

#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/session/presentation/reference_laps.h"

namespace quorvane::community {

// The friends' names the lap analysis shows beside their reference laps, read through the profile
// repository (and its cache).
class LapReferenceProfiles final : public session::CommunityProfileRepository {
 public:
  explicit LapReferenceProfiles(std::shared_ptr<FirestoreCommunityProfileRepository> profiles)
      : profiles_(std::move(profiles)) {}

  QCoro::Task<std::optional<session::CommunityProfile>> loadProfile(std::string memberUid) override {
    return load(profiles_, std::move(memberUid));
  }

 private:
  static QCoro::Task<std::optional<session::CommunityProfile>> load(
      std::shared_ptr<FirestoreCommunityProfileRepository> profiles, std::string memberUid) {
    const auto profile = co_await profiles->loadProfile(std::move(memberUid));
    if (!profile) co_return std::nullopt;
    co_return session::CommunityProfile{profile->displayName};
  }

  std::shared_ptr<FirestoreCommunityProfileRepository> profiles_;
};

}  // namespace quorvane::community
