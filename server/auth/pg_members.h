#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/features/cloud/domain/cloud_auth_user.h"
#include "server/auth/scrypt_password.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// A member of the shared cloud: the name they sign in with, the uid their data lives under, and whether the
// operator disabled them.
struct MemberRecord {
  std::string name;
  std::string uid;
  bool disabled = false;
  std::int64_t createdMicros = 0;
};

// A member command the database cannot do (a taken or malformed name, an unknown member); one line.
class MemberRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Member names: 1 to 64 of a-z, 0-9, ".", "_" and "-", starting with a letter or digit.
bool isValidMemberName(const std::string& name);

// The account the app's auth client sees for a member.
cloud::CloudAuthUser memberAuthUser(const MemberRecord& member);

// Adds a member with a fresh uid and one-time password; answers the member and the password (kept only as its
// scrypt hash, of the given cost).
std::pair<MemberRecord, std::string> addMember(pg::PgConnection& connection, const std::string& name,
                                               ScryptCost cost = {});
std::vector<MemberRecord> listMembers(pg::PgConnection& connection);
// Disables the member and revokes every refresh token of theirs; ID tokens they hold run out within the hour.
void disableMember(pg::PgConnection& connection, const std::string& name);

// The member of a name or a uid with the password hash; none when unknown.
std::optional<std::pair<MemberRecord, std::string>> memberByName(pg::PgConnection& connection, const std::string& name);
std::optional<MemberRecord> memberByUid(pg::PgConnection& connection, const std::string& uid);

// Refresh tokens: random, the database keeps only their SHA-256.
std::string issueRefreshToken(pg::PgConnection& connection, const std::string& uid, const std::string& signInProvider);
// The uid and sign-in provider behind a refresh token of a member still enabled; none otherwise.
std::optional<std::pair<std::string, std::string>> refreshTokenOwner(pg::PgConnection& connection,
                                                                     const std::string& token);
void revokeRefreshToken(pg::PgConnection& connection, const std::string& token);

}  // namespace quorvane::cloud_server
