/*
 * Checks how the cloud server stores and matches passwords, signs and verifies its three kinds of
 * token, and holds back names with too many failed sign-ins. Passwords are tested through their
 * stored text form, which carries scheme, cost, salt and hash. Tokens depend on a set of keys and
 * a clock, so the tests vary those two and re-sign altered claims. The throttle keeps its failures
 * in a database table, which lets separate throttles count together. Time comes from a virtual
 * clock that the tests move by hand, so limits can be probed to the second or microsecond.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <limits>

#include "core/features/cloud/data/cloud_token_claims.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "server/auth/scrypt_password.h"
#include "server/auth/server_tokens.h"
#include "server/auth/sign_in_throttle.h"
#include "server/cloud/pg_cloud_schema.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/cloud_schema_database.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/virtual_clock.h"

// The cloud server's passwords, tokens and sign-in throttle, in-process.

namespace quorvane::cloud_server {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PostgresCluster;
using quorvane::testing::VirtualClock;

// One random 32-byte key for each kind of token, so a token of one kind does not verify as
// another. Two calls give unrelated sets, which is how the tests stand up two different databases.
SigningKeys freshKeys() {
  return SigningKeys{cloud::secureRandomBytes(32), cloud::secureRandomBytes(32), cloud::secureRandomBytes(32)};
}

cloud::CloudAuthUser member(const std::string& uid) {
  cloud::CloudAuthUser user;
  user.uid = uid;
  user.displayName = "driver";
  return user;
}

// A cheap cost keeps the table quick; the stored form carries it.
constexpr ScryptCost kCheap{1024, 8, 1};

TEST(ScryptPasswordTest, OnlyTheRightPasswordMatchesAWellFormedHash) {
  const auto stored = hashPassword("correct horse", kCheap);
  EXPECT_TRUE(stored.starts_with("scrypt$1024$8$1$"));
  EXPECT_NE(hashPassword("correct horse", kCheap), stored);  // a fresh salt each time

  // The prefix is 16 characters long, the salt is the next 32, and the hash is all that follows
  // the last '$'. The cases below reassemble these pieces with one part changed at a time.
  const std::string salt = stored.substr(std::string("scrypt$1024$8$1$").size(), 32);
  const std::string hash = stored.substr(stored.rfind('$') + 1);
  struct Case {
    const char* label;
    std::string password;
    std::string stored;
    bool matches;
  };
  // Apart from the first three, the cases alter the stored text and keep the right password, and a
  // malformed text has to answer false rather than throw. With r = 1 scrypt needs N below 2^(128 *
  // r / 8) = 65536, so 65536 is the first N refused. N = 4194304 with r = 8 would take 128 * N * r
  // = 4 GiB for one sign-in.
  const std::vector<Case> cases{
      {"the right password", "correct horse", stored, true},
      {"a wrong password", "correct horsE", stored, false},
      {"an empty password", "", stored, false},
      {"another cost than it was made with", "correct horse", "scrypt$2048$8$1$" + salt + "$" + hash, false},
      {"a hash cut short", "correct horse", stored.substr(0, stored.size() - 2), false},
      {"a salt that is no hex", "correct horse", "scrypt$1024$8$1$zz" + salt.substr(2) + "$" + hash, false},
      {"a missing field", "correct horse", "scrypt$1024$8$" + salt + "$" + hash, false},
      {"another scheme", "correct horse", "bcrypt$1024$8$1$" + salt + "$" + hash, false},
      {"N no power of two", "correct horse", "scrypt$1000$8$1$" + salt + "$" + hash, false},
      {"N past what a sign-in may cost", "correct horse", "scrypt$4194304$8$1$" + salt + "$" + hash, false},
      {"N past what OpenSSL takes for its r", "correct horse", "scrypt$65536$1$1$" + salt + "$" + hash, false},
      {"r of zero", "correct horse", "scrypt$1024$0$1$" + salt + "$" + hash, false},
      {"nothing stored", "correct horse", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(passwordMatches(c.password, c.stored), c.matches);
  }
}

// A hash whose memory cannot be had (a server short of memory) was read as a wrong password, and the member's
// right one refused and counted against the name. It is the server's failure: std::bad_alloc, never "no match".
TEST(ScryptPasswordTest, AHashWithoutItsMemoryIsAFailureNotAMismatch) {
  if (quorvane::testing::kUnderAddressSanitizer) GTEST_SKIP() << "an address-space cap cannot hold a sanitised build";
  // 128 MiB: more than a thread's allocator heap can hold or a freed top of the heap may keep, so the cap decides.
  const auto stored = hashPassword("correct horse", ScryptCost{1u << 17, 8, 1});
  // 32 MiB on top of what the process already uses, a quarter of the 128 * 2^17 * 8 bytes = 128
  // MiB this hash needs.
  constexpr std::uint64_t kHeadroom = 32u << 20;
  // Only the match runs under the cap; the stored hash was made before it, with memory to spare.
  const auto underCap = [&](const std::string& password) {
    return quorvane::testing::exitCodeUnderAddressSpaceCap(kHeadroom, [&] { return passwordMatches(password, stored); });
  };
  // 2: it threw; 1 would be "no match".
  EXPECT_EQ(underCap("correct horse"), 2);
  // The wrong password must end the same way as the right one: without the hash there is no answer
  // about either.
  EXPECT_EQ(underCap("correct horsE"), 2);
  // Without the cap the same stored text gives proper answers, so the failures above came from the
  // memory and not from a cost the matcher refuses.
  EXPECT_TRUE(passwordMatches("correct horse", stored));
  EXPECT_FALSE(passwordMatches("correct horsE", stored));
}

// The alphabet has 32 characters, leaving out I, L, O and U, so each character can carry 5 bits
// and twenty of them 100.
TEST(ScryptPasswordTest, MemberPasswordsAreTwentyCrockfordCharactersAndDiffer) {
  const auto first = newMemberPassword();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
  EXPECT_NE(newMemberPassword(), first);
}

TEST(ServerTokensTest, EachKindOfTokenVerifiesOnlyAsItselfWithItsDatabasesKeysUntilItExpires) {
  auto clock = std::make_shared<VirtualClock>();
  const auto keys = freshKeys();
  const ServerTokens tokens(keys, clock);
  // A second instance with the same keys stands for another server process on the same database.
  // It must accept tokens it did not mint, so verifying cannot rely on anything the minting
  // instance remembers.
  const ServerTokens otherServerOfTheDatabase(keys, clock);
  const ServerTokens otherDatabase(freshKeys(), clock);

  const auto id = tokens.mintIdToken(member("u1"), "password");
  const auto custom = tokens.mintCustomToken("u1");
  const auto attestation = tokens.mintAttestationToken("app").first;
  EXPECT_EQ(id.claims["sub"], "u1");
  EXPECT_EQ(id.claims["firebase"]["sign_in_provider"], "password");
  // Token times are whole seconds, so the division drops the fraction before the lifetime is
  // added: minted at 12.7 s, a token expires at 12 s plus the lifetime.
  EXPECT_EQ(id.expirationMicros, clock->nowMicros() / 1'000'000 * 1'000'000 + ServerTokens::kLifetimeSeconds * 1'000'000);

  std::string tampered = id.token;
  // Flips one bit in the third character after the first dot, which lies in the claims. The
  // signature was made over the original text and no longer fits.
  tampered[tampered.find('.') + 3] ^= 1;
  struct Case {
    const char* label;
    std::optional<std::string> id;
    std::optional<std::string> custom;
    bool attestation;
  };
  // Puts one token through all three verifiers, so a token accepted as a second kind is noticed
  // too. The label stays blank because the table keeps its labels beside the cases.
  const auto check = [&](const ServerTokens& verifier, const std::string& token) {
    return Case{"", verifier.verifyIdToken(token), verifier.verifyCustomToken(token), verifier.verifyAttestationToken(token)};
  };
  const std::vector<std::pair<const char*, Case>> cases{
      {"an ID token", {"", "u1", std::nullopt, false}},
      {"a custom token", {"", std::nullopt, "u1", false}},
      {"an attestation token", {"", std::nullopt, std::nullopt, true}},
  };
  // Same order as the cases above; the loop pairs the two lists by index.
  const std::vector<std::string> minted{id.token, custom, attestation};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    for (const auto* verifier : {&tokens, &otherServerOfTheDatabase}) {
      const auto seen = check(*verifier, minted[i]);
      EXPECT_EQ(seen.id, cases[i].second.id);
      EXPECT_EQ(seen.custom, cases[i].second.custom);
      EXPECT_EQ(seen.attestation, cases[i].second.attestation);
    }
    // Another database's keys refuse the token as any of the three kinds.
    const auto foreign = check(otherDatabase, minted[i]);
    EXPECT_FALSE(foreign.id || foreign.custom || foreign.attestation);
  }
  EXPECT_FALSE(tokens.verifyIdToken(tampered));
  // Text that is no token at all, empty or merely with two dots, is refused without an exception.
  EXPECT_FALSE(tokens.verifyIdToken(""));
  EXPECT_FALSE(tokens.verifyIdToken("a.b.c"));

  // Expiry is exclusive: one second before it the token passes, and at the very second it fails.
  clock->advance(std::chrono::seconds(ServerTokens::kLifetimeSeconds - 1));
  EXPECT_EQ(tokens.verifyIdToken(id.token), "u1");
  clock->advance(1s);
  EXPECT_FALSE(tokens.verifyIdToken(id.token));
  EXPECT_FALSE(tokens.verifyCustomToken(custom));
  EXPECT_FALSE(tokens.verifyAttestationToken(attestation));
}

TEST(ServerTokensTest, ATokenSignedWithTheKeyPassesOnlyWhenIssuedByNowAndLivingAtMostTheHour) {
  auto clock = std::make_shared<VirtualClock>();
  const auto keys = freshKeys();
  const ServerTokens tokens(keys, clock);
  const std::int64_t now = clock->nowMicros() / 1'000'000;
  constexpr std::int64_t kLife = ServerTokens::kLifetimeSeconds;
  constexpr std::int64_t kSkew = cloud::kCloudTokenClockSkewSeconds;
  struct Case {
    const char* label;
    // Kept as JSON rather than a number so that a case can also hold text or leave the claim out.
    nlohmann::json iat;  // null: left out
    std::int64_t exp;
    bool accepted;
  };
  // Accepted means issued no later than now plus the skew, expiring after now, and living no
  // longer than the lifetime. Most refused cases break one of these: issued 86,400 s ahead and
  // expiring at 90,000 s is an ordinary 3,600 s life that starts too late. Expiring 5 s before its
  // issue gives a life of -5 s, which a check of the upper limit alone would let by. For the
  // smallest 64-bit issue time, expiry minus issue does not fit in 64 bits.
  const std::vector<Case> cases{
      {"as minted", now, now + kLife, true},
      {"minted a second short of the hour ago", now - kLife + 1, now + 1, true},
      {"issued a day ahead, expiring in 25 hours", now + 86'400, now + 90'000, false},
      {"issued the clock skew ahead", now + kSkew, now + kSkew + kLife, true},
      {"issued a second past the clock skew ahead", now + kSkew + 1, now + kSkew + 1 + kLife, false},
      {"living a second over the hour", now, now + kLife + 1, false},
      {"issued long ago, expiring in an hour", now - 86'400, now + kLife, false},
      {"expiring before it was issued", now + 10, now + 5, false},
      {"without an issue time", nullptr, now + 60, false},
      {"an issue time that is text", std::to_string(now), now + 60, false},
      {"an issue time before 1970", -1, now + 60, false},
      {"an issue time far below zero", std::numeric_limits<std::int64_t>::min(), now + 60, false},
      {"expired as it is checked", now - kLife, now, false},
  };
  // Each kind of token, its own claims with the issue and expiry times replaced, signed with its own key.
  const auto id = cloud::decodeJwtPayload(tokens.mintIdToken(member("u1"), "password").token);
  const auto custom = cloud::decodeJwtPayload(tokens.mintCustomToken("u1"));
  const auto attestation = cloud::decodeJwtPayload(tokens.mintAttestationToken("app").first);
  // Stops here if a minted token cannot be decoded, since the loop dereferences all three.
  ASSERT_TRUE(id && custom && attestation);
  // Takes the claims by value, so each case starts from the minted ones. The old issue time is
  // erased first, which makes a null case a token without the claim rather than one holding a JSON
  // null.
  const auto resigned = [](nlohmann::json claims, const Case& c, const std::vector<std::uint8_t>& key) {
    claims.erase("iat");
    if (!c.iat.is_null()) claims["iat"] = c.iat;
    claims["exp"] = c.exp;
    return cloud::signHs256Jwt(claims, key);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tokens.verifyIdToken(resigned(*id, c, keys.id)).has_value(), c.accepted);
    // Reading the expiry follows the same rules as verifying, so no expiry is given for a token
    // that would be refused.
    EXPECT_EQ(tokens.idTokenExpiry(resigned(*id, c, keys.id)).has_value(), c.accepted);
    EXPECT_EQ(tokens.verifyCustomToken(resigned(*custom, c, keys.custom)).has_value(), c.accepted);
    EXPECT_EQ(tokens.verifyAttestationToken(resigned(*attestation, c, keys.attestation)), c.accepted);
  }
}

// The throttle over a database of its own in the test program's cluster.
class SignInThrottleTest : public quorvane::testing::CloudSchemaDatabaseTest {
 protected:
  SignInThrottleTest() : CloudSchemaDatabaseTest("throttle_") {}

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // Takes the clock declared above it, so the two must keep this order. A test that advances the
  // clock moves the throttle's time with it.
  SignInThrottle throttle{clock};
};

TEST_F(SignInThrottleTest, AHundredFailuresInAMinuteHoldBackThatNameUntilTheOldestIsAMinuteOld) {
  auto& db = *connection;
  // Records 99 failures, at 0 s, 0.1 s and so on up to 9.8 s, and leaves the clock at 9.9 s. One
  // short of the limit does not hold the name back.
  for (int i = 0; i < SignInThrottle::kFailuresPerMinute - 1; ++i) {
    throttle.recordFailure(db, "alice");
    clock->advance(100ms);
  }
  EXPECT_FALSE(throttle.waitFor(db, "alice"));
  throttle.recordFailure(db, "alice");
  const auto wait = throttle.waitFor(db, "alice");
  ASSERT_TRUE(wait);
  // The first failure, at 0 s, stops counting at 60 s, and it is now 9.9 s, so 50,100,000
  // microseconds remain.
  EXPECT_EQ(*wait, 60'000'000 - 9'900'000);  // the first failure was 9.9 s ago
  EXPECT_FALSE(throttle.waitFor(db, "bob"));     // other names go ahead
  // One microsecond before the end the name is still held; at exactly a minute the oldest failure
  // no longer counts. Asking does not add a failure, or the wait would grow with each call.
  clock->advance(std::chrono::microseconds(*wait - 1));
  EXPECT_TRUE(throttle.waitFor(db, "alice"));
  clock->advance(1us);
  EXPECT_FALSE(throttle.waitFor(db, "alice"));
}

TEST_F(SignInThrottleTest, FailuresSpreadOverMoreThanAMinuteNeverHoldANameBackAndAreForgotten) {
  auto& db = *connection;
  // At 610 ms apart a hundred failures span more than a minute: when one is recorded, the 98
  // before it are at most 59.78 s old and the 99th is 60.39 s. That makes 99 within the minute,
  // however long the row goes on.
  for (int i = 0; i < 3 * SignInThrottle::kFailuresPerMinute; ++i) {
    throttle.recordFailure(db, "alice");
    EXPECT_FALSE(throttle.waitFor(db, "alice")) << i;
    clock->advance(610ms);
  }
  // Only the last minute's failures are kept, whichever name they were of.
  throttle.recordFailure(db, "bob");
  // 301 failures were recorded in all, so a count this low shows that old rows are deleted, and
  // that recording bob's failure did not need to be about alice to allow it.
  EXPECT_LE(db.exec("SELECT count(*) FROM sign_in_failures").int64(0, 0), SignInThrottle::kFailuresPerMinute + 1);
}

TEST_F(SignInThrottleTest, ThrottlesOnOneDatabaseCountTogether) {
  // Two server processes: two throttles, two connections, one table.
  pg::PgConnection other(PostgresCluster::shared().conninfo(database));
  const SignInThrottle second(clock);
  // Fifty failures each, so neither throttle reaches the limit with its own. The clock stands
  // still, so all hundred carry the same time and must still be counted one by one.
  for (int i = 0; i < SignInThrottle::kFailuresPerMinute / 2; ++i) {
    throttle.recordFailure(*connection, "alice");
    second.recordFailure(other, "alice");
  }
  EXPECT_TRUE(throttle.waitFor(*connection, "alice"));
  EXPECT_TRUE(second.waitFor(other, "alice"));
}

}  // namespace
}  // namespace quorvane::cloud_server
