#include "core/features/cloud/data/hs256_jwt.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace quorvane::cloud {
namespace {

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

}  // namespace
}  // namespace quorvane::cloud
