/*
 * Keeps members and their refresh tokens in PostgreSQL. Passwords and tokens are handed to the
 * caller in plain form once and stored as hashes. Disabling a member deletes their tokens, and
 * refreshTokenOwner checks the disabled flag again on each lookup.
 */
#include "server/auth/pg_members.h"

#include "core/features/cloud/data/hs256_jwt.h"
#include "server/auth/scrypt_password.h"

namespace quorvane::cloud_server {

namespace {

// The .invalid top-level domain is reserved and never resolves, so these addresses receive no
// mail.
constexpr const char* kMemberDomain = "@members.quorvane.invalid";
// Columns are read by position: recordOf takes 0 to 3 and memberByName takes the hash at 4. A
// change of order must reach both, and the RETURNING list in addMember. The trailing space lets
// callers append their clause.
constexpr const char* kMemberColumns =
    "SELECT name, uid, disabled, (extract(epoch FROM created) * 1000000)::bigint, password_hash FROM members ";

MemberRecord recordOf(const pg::PgResult& rows, int row) {
  // PostgreSQL writes a true boolean as "t" in text form.
  return MemberRecord{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2) == "t", rows.int64(row, 3)};
}

// The same token gives the same digest, so SQL can find its row by equality.
std::string hexDigest(const std::string& token) { return cloud::lowerHex(cloud::sha256(token)); }

}  // namespace

bool isValidMemberName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // Punctuation fails only in first place: "a.b" passes, ".ab" does not. Upper case fails
    // anywhere, so names differing only in case cannot coexist.
    if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

cloud::CloudAuthUser memberAuthUser(const MemberRecord& member) {
  cloud::CloudAuthUser user;
  user.uid = member.uid;
  user.email = member.name + kMemberDomain;
  user.displayName = member.name;
  user.providerIds = {"password"};
  // Set without a check, as the address is derived from the name.
  user.emailVerified = true;
  return user;
}

std::pair<MemberRecord, std::string> addMember(pg::PgConnection& connection, const std::string& name,
                                               ScryptCost cost) {
  if (!isValidMemberName(name)) {
    throw MemberRefused("A member name is 1 to 64 of a-z, 0-9, '.', '_' and '-', starting with a letter or digit.");
  }
  const auto password = newMemberPassword();
  const auto hash = hashPassword(password, cost);
  const auto uid = cloud::lowerHex(cloud::secureRandomBytes(14));
  // A taken name inserts nothing and returns no row. Leaving this to the database also settles two
  // calls adding the same name at once, which a lookup beforehand would not.
  const auto rows = connection.exec(
      "INSERT INTO members(name, uid, password_hash) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING "
      "RETURNING name, uid, disabled, (extract(epoch FROM created) * 1000000)::bigint",
      {name, uid, hash});
  if (rows.rows() == 0) throw MemberRefused("A member named \"" + name + "\" already exists.");
  return {recordOf(rows, 0), password};
}

std::vector<MemberRecord> listMembers(pg::PgConnection& connection) {
  const auto rows = connection.exec(std::string(kMemberColumns) + "ORDER BY name");
  std::vector<MemberRecord> members;
  for (int row = 0; row < rows.rows(); ++row) members.push_back(recordOf(rows, row));
  return members;
}

void disableMember(pg::PgConnection& connection, const std::string& name) {
  // The flag and the token deletion take effect together at the commit; an unknown name throws
  // before it.
  pg::PgTransaction transaction(connection);
  const auto rows = connection.exec("UPDATE members SET disabled = true WHERE name = $1 RETURNING uid", {name});
  if (rows.rows() == 0) throw MemberRefused("No member is named \"" + name + "\".");
  // Tokens are keyed by uid, which the update has just returned for the name.
  connection.exec("DELETE FROM refresh_tokens WHERE uid = $1", {rows.text(0, 0)});
  transaction.commit();
}

std::optional<std::pair<MemberRecord, std::string>> memberByName(pg::PgConnection& connection, const std::string& name) {
  const auto rows = connection.exec(std::string(kMemberColumns) + "WHERE name = $1", {name});
  if (rows.rows() == 0) return std::nullopt;
  return std::make_pair(recordOf(rows, 0), rows.text(0, 4));
}

std::optional<MemberRecord> memberByUid(pg::PgConnection& connection, const std::string& uid) {
  const auto rows = connection.exec(std::string(kMemberColumns) + "WHERE uid = $1", {uid});
  if (rows.rows() == 0) return std::nullopt;
  return recordOf(rows, 0);
}

std::string issueRefreshToken(pg::PgConnection& connection, const std::string& uid, const std::string& signInProvider) {
  // 32 random bytes make 64 hex characters. The plain token cannot be read back later, as only its
  // digest is stored.
  const std::string token = cloud::lowerHex(cloud::secureRandomBytes(32));
  connection.exec("INSERT INTO refresh_tokens(token_hash, uid, sign_in_provider) VALUES (decode($1, 'hex'), $2, $3)",
                  {hexDigest(token), uid, signInProvider});
  return token;
}

std::optional<std::pair<std::string, std::string>> refreshTokenOwner(pg::PgConnection& connection,
                                                                     const std::string& token) {
  // The join makes a disabled member's token look the same as an unknown one. Looking a token up
  // does not use it up: it stays until revoked or its member is disabled.
  const auto rows = connection.exec(
      "SELECT t.uid, t.sign_in_provider FROM refresh_tokens t JOIN members m ON m.uid = t.uid "
      "WHERE t.token_hash = decode($1, 'hex') AND NOT m.disabled",
      {hexDigest(token)});
  if (rows.rows() == 0) return std::nullopt;
  return std::make_pair(rows.text(0, 0), rows.text(0, 1));
}

void revokeRefreshToken(pg::PgConnection& connection, const std::string& token) {
  // An unknown or already revoked token matches no row, and the caller is not told.
  connection.exec("DELETE FROM refresh_tokens WHERE token_hash = decode($1, 'hex')", {hexDigest(token)});
}

}  // namespace quorvane::cloud_server
