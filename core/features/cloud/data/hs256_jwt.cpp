#include "core/features/cloud/data/hs256_jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <new>
#include <stdexcept>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::string base64Url(const void* data, std::size_t size) {
  return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)).toBase64(kBase64Url).toStdString();
}

std::optional<std::string> fromBase64Url(std::string_view text) {
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                      kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded.toStdString();
}

std::vector<std::uint8_t> hmacSha256(std::string_view data, const std::vector<std::uint8_t>& key) {
  std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), mac.data(), &length) == nullptr) {
    // With a known digest and a key it fails only when OpenSSL found no memory for its context (it allocates with
    // malloc, out of the new-handler's reach): told as a failed allocation, so that a server refuses the request
    // "resource-exhausted" as for any other, where a runtime error left an I/O thread's step and ended the server.
    throw std::bad_alloc();
  }
  mac.resize(length);
  return mac;
}

const std::string& hs256Header() {
  static const std::string header = [] {
    const std::string json = R"({"alg":"HS256","typ":"JWT"})";
    return base64Url(json.data(), json.size());
  }();
  return header;
}

// The claims are the other side's text: nested no deeper than what either side reads from the other, so that no
// copy or walk of them recurses without bound.
std::optional<nlohmann::json> parseObject(const std::string& text) {
  auto json = parseSortedKeyJsonText(text, kCloudWireMaxDepth);
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

}  // namespace

std::string signHs256Jwt(const nlohmann::json& claims, const std::vector<std::uint8_t>& key) {
  const std::string payload = claims.dump();
  const std::string signingInput = hs256Header() + "." + base64Url(payload.data(), payload.size());
  const auto mac = hmacSha256(signingInput, key);
  return signingInput + "." + base64Url(mac.data(), mac.size());
}

std::optional<nlohmann::json> verifyHs256Jwt(std::string_view token, const std::vector<std::uint8_t>& key) {
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  const auto secondDot = token.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Only our own header is accepted: no algorithm is read from the token.
  if (token.substr(0, firstDot) != hs256Header()) return std::nullopt;
  const auto signature = fromBase64Url(token.substr(secondDot + 1));
  if (!signature) return std::nullopt;
  const auto expected = hmacSha256(token.substr(0, secondDot), key);
  if (!constantTimeEquals(expected, std::vector<std::uint8_t>(signature->begin(), signature->end()))) {
    return std::nullopt;
  }
  const auto payload = fromBase64Url(token.substr(firstDot + 1, secondDot - firstDot - 1));
  if (!payload) return std::nullopt;
  return parseObject(*payload);
}

std::optional<nlohmann::json> decodeJwtPayload(std::string_view token) {
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  const auto secondDot = token.find('.', firstDot + 1);
  const auto payload = fromBase64Url(token.substr(firstDot + 1, secondDot == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : secondDot - firstDot - 1));
  if (!payload) return std::nullopt;
  return parseObject(*payload);
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("The random source failed.");
  return bytes;
}

std::vector<std::uint8_t> sha256(std::string_view data) {
  std::vector<std::uint8_t> digest(32);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();  // as for the HMAC above: only for want of memory
  }
  return digest;
}

std::string lowerHex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool constantTimeEquals(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvane::cloud
