#include "server/auth/scrypt_password.h"

#include <openssl/evp.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/features/cloud/data/hs256_jwt.h"

namespace quorvane::cloud_server {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The largest cost accepted from a stored form, so a tampered row cannot make a sign-in allocate without bound.
constexpr std::uint64_t kMaxN = 1u << 20;
constexpr std::uint64_t kMaxR = 16;
constexpr std::uint64_t kMaxP = 4;

std::optional<std::vector<std::uint8_t>> scrypt(std::string_view password, const std::vector<std::uint8_t>& salt,
                                                const ScryptCost& cost) {
  std::vector<std::uint8_t> out(kHashBytes);
  // scrypt needs 128 * r * N bytes (and a little more); allow twice that.
  const std::uint64_t maxMemory = 256 * cost.r * cost.n + 1'048'576;
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost.n, cost.r, cost.p, maxMemory,
                     out.data(), out.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dollar = text.find('$');
    parts.push_back(text.substr(0, dollar));
    if (dollar == std::string_view::npos) return parts;
    text.remove_prefix(dollar + 1);
  }
}

}  // namespace

std::string hashPassword(std::string_view password, ScryptCost cost) {
  const auto salt = cloud::secureRandomBytes(kSaltBytes);
  const auto hash = scrypt(password, salt, cost);
  if (!hash) throw std::runtime_error("scrypt could not hash the password.");
  return "scrypt$" + std::to_string(cost.n) + "$" + std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
         cloud::lowerHex(salt) + "$" + cloud::lowerHex(*hash);
}

bool passwordMatches(std::string_view password, std::string_view stored) {
  const auto parts = fields(stored);
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  const auto n = number(parts[1]);
  const auto r = number(parts[2]);
  const auto p = number(parts[3]);
  const auto salt = fromHex(parts[4]);
  const auto expected = fromHex(parts[5]);
  if (!n || !r || !p || !salt || !expected || expected->size() != kHashBytes) return false;
  if (*n < 2 || *n > kMaxN || (*n & (*n - 1)) != 0 || *r == 0 || *r > kMaxR || *p == 0 || *p > kMaxP) return false;
  const auto hash = scrypt(password, *salt, ScryptCost{*n, *r, *p});
  return hash && cloud::constantTimeEquals(*hash, *expected);
}

std::string newMemberPassword() {
  static constexpr const char* kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string password;
  // 256 is a multiple of 32, so masking each random byte keeps the alphabet uniform.
  for (const auto byte : cloud::secureRandomBytes(20)) password += kCrockford[byte & 31];
  return password;
}

}  // namespace quorvane::cloud_server
