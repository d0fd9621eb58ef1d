#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::cloud_server {

// The cost of one scrypt hash (OpenSSL's EVP_PBE_scrypt): N, r and p. The stored form carries its own cost, so
// a later change of the default still verifies every older hash.
struct ScryptCost {
  std::uint64_t n = 1u << 15;
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

// "scrypt$N$r$p$<salt hex>$<hash hex>", with a fresh 16-byte salt. std::bad_alloc when the hash's memory cannot be
// had; std::invalid_argument for a cost outside what this server computes.
std::string hashPassword(std::string_view password, ScryptCost cost = {});

// Whether the password hashes to the stored form (compared in constant time); false for a malformed form or one
// whose cost is outside what this server computes. A hash that could not be computed (its memory could not be
// had) says nothing of the password: std::bad_alloc, the server's failure, never false.
bool passwordMatches(std::string_view password, std::string_view stored);

// A one-time password for a new member: 20 characters of the Crockford alphabet (100 bits).
std::string newMemberPassword();

}  // namespace quorvane::cloud_server
