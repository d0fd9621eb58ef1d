/*
 * Signs claims with a random key and checks that the token verifies and decodes to the same
 * claims, while altered copies of it do not verify. The copies are cut and joined from the parts
 * of one good token, so each differs from it in a known way. A second test signs payload text by
 * hand, so that nesting at and past the depth limit reaches the reader exactly as written.
 */
#include "core/features/cloud/data/hs256_jwt.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "core/features/cloud/data/cloud_wire_json.h"

namespace quorvane::cloud {
namespace {

// Base64url without the trailing = signs, the form a JWT segment takes. With another encoding a
// forged token could be refused for its alphabet rather than for what it says.
std::string segment(const std::string& json) {
  return QByteArray::fromStdString(json)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

TEST(Hs256JwtTest, ATokenVerifiesOnlyWhenWhollyUnchangedAndSignedWithTheKey) {
  const auto key = secureRandomBytes(32);
  const nlohmann::json claims{{"sub", "u1"}, {"exp", 2'000'000'000}};
  const auto token = signHs256Jwt(claims, key);
  ASSERT_EQ(verifyHs256Jwt(token, key), claims);
  EXPECT_EQ(decodeJwtPayload(token), claims);

  const auto firstDot = token.find('.');
  const auto secondDot = token.rfind('.');
  const auto header = token.substr(0, firstDot);
  const auto payload = token.substr(firstDot + 1, secondDot - firstDot - 1);
  const auto signature = token.substr(secondDot + 1);
  auto flipped = token;
  // The third signature character carries six bits of the MAC. The last would be a poor choice: 32
  // bytes encode to 43 characters, or 258 bits, so two bits there are filler and a change could
  // decode to the same bytes.
  flipped[secondDot + 3] = flipped[secondDot + 3] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string token;
  };
  const std::vector<Case> cases{
      {"other payload", header + "." + segment(R"({"sub":"admin","exp":2000000000})") + "." + signature},
      {"changed signature", flipped},
      {"unsigned", header + "." + payload + "."},
      {"alg none", segment(R"({"alg":"none","typ":"JWT"})") + "." + payload + "."},
      {"alg HS512 header", segment(R"({"alg":"HS512","typ":"JWT"})") + "." + payload + "." + signature},
      {"two segments", header + "." + payload},
      {"four segments", token + ".x"},
      {"not base64", header + ".!!!." + signature},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(verifyHs256Jwt(c.token, key).has_value());
  }
  EXPECT_FALSE(verifyHs256Jwt(token, secureRandomBytes(32)).has_value());
}

// A payload is the other side's text: one nested past what the cloud's wire reads (100,000 levels in 200 KB
// overflowed the stack when its claims were copied) does not decode, signed or not; one at the limit does.
TEST(Hs256JwtTest, PayloadsNestedPastTheWireLimitDoNotDecode) {
  const auto key = secureRandomBytes(32);
  // The object itself is one level, hence depth - 1 brackets: nested(3) gives
  // {"sub":"u1","a":[[]]}.
  const auto nested = [](int depth) {
    return R"({"sub":"u1","a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // Signed as signHs256Jwt signs, around the payload text as it stands.
  const auto signedToken = [&](const std::string& payload) {
    const std::string input = segment(R"({"alg":"HS256","typ":"JWT"})") + "." + segment(payload);
    // The MAC covers the encoded header and payload with the dot between them, not their JSON
    // text.
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromStdString(input), QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())),
        QCryptographicHash::Sha256);
    return input + "." + mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
  };
  const std::string atTheLimit = nested(kCloudWireMaxDepth);
  ASSERT_TRUE(verifyHs256Jwt(signedToken(atTheLimit), key).has_value());
  EXPECT_EQ(decodeJwtPayload(signedToken(atTheLimit)), nlohmann::json::parse(atTheLimit));
  for (const int depth : {kCloudWireMaxDepth + 1, 100'000}) {
    SCOPED_TRACE(depth);
    const std::string token = signedToken(nested(depth));
    EXPECT_FALSE(decodeJwtPayload(token).has_value());
    EXPECT_FALSE(verifyHs256Jwt(token, key).has_value());
  }
}

}  // namespace
}  // namespace quorvane::cloud
