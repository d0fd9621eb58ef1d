#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/community/domain/community_errors.h"

namespace quorvane::community {

// The signed-in member's account id, asked of the auth repository at every call and never kept.
inline std::optional<std::string> currentMemberUid(const account::AuthRepository& auth) {
  if (auto session = auth.currentSession()) return session->uid;
  return std::nullopt;
}

// The same, failing with CommunityNotSignedInException when nobody is signed in.
inline std::string requireMemberUid(const account::AuthRepository& auth) {
  auto uid = currentMemberUid(auth);
  if (!uid) throw CommunityNotSignedInException();
  return *uid;
}

}  // namespace quorvane::community
