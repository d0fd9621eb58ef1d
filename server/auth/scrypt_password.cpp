#include "server/auth/scrypt_password.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <charconv>
#include <new>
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

// Whether OpenSSL's scrypt takes the cost: N a power of two above 1 and below 2^(16 r), within this server's bounds.
bool computableCost(const ScryptCost& cost) {
  if (cost.n < 2 || cost.n > kMaxN || (cost.n & (cost.n - 1)) != 0) return false;
  if (cost.r == 0 || cost.r > kMaxR || cost.p == 0 || cost.p > kMaxP) return false;
  return 16 * cost.r >= 64 || cost.n < (std::uint64_t{1} << (16 * cost.r));
}

// The hash at a cost `computableCost` took. OpenSSL then fails only when it cannot get the hash's memory
// (128 * r * N bytes, 32 MiB at the default cost): the server's failure, so std::bad_alloc, never "no match".
std::vector<std::uint8_t> scrypt(std::string_view password, const std::vector<std::uint8_t>& salt,
                                 const ScryptCost& cost) {
  std::vector<std::uint8_t> out(kHashBytes);
  // scrypt needs 128 * r * N bytes (and a little more); allow twice that.
  const std::uint64_t maxMemory = 256 * cost.r * cost.n + 1'048'576;
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost.n, cost.r, cost.p, maxMemory,
                     out.data(), out.size()) != 1) {
    // What OpenSSL queued of it would otherwise meet this worker's next OpenSSL call.
    ERR_clear_error();
    throw std::bad_alloc();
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
  if (!computableCost(cost)) throw std::invalid_argument("The scrypt cost is outside what this server computes.");
  const auto salt = cloud::secureRandomBytes(kSaltBytes);
  const auto hash = scrypt(password, salt, cost);
  return "scrypt$" + std::to_string(cost.n) + "$" + std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
         cloud::lowerHex(salt) + "$" + cloud::lowerHex(hash);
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
  const ScryptCost cost{*n, *r, *p};
  if (!computableCost(cost)) return false;
  return cloud::constantTimeEquals(scrypt(password, *salt, cost), *expected);
}

std::string newMemberPassword() {
  static constexpr const char* kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string password;
  // 256 is a multiple of 32, so masking each random byte keeps the alphabet uniform.
  for (const auto byte : cloud::secureRandomBytes(20)) password += kCrockford[byte & 31];
  return password;
}

}  // namespace quorvane::cloud_server
