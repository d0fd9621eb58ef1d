#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// Compact JSON Web Tokens signed with HMAC-SHA256, as the embedded backend
// issues its ID and custom tokens.
std::string signHs256Jwt(const nlohmann::json& claims, const std::vector<std::uint8_t>& key);

// The claims of a token that this key signed with HS256; none for anything
// else (malformed, another algorithm, a changed header, payload or
// signature, claims nested deeper than kCloudWireMaxDepth). Expiry is the caller's to check.
std::optional<nlohmann::json> verifyHs256Jwt(std::string_view token, const std::vector<std::uint8_t>& key);

// The payload of a token without checking its signature (for reading claims
// of a token this process holds); none when it does not decode to an object nested at most
// kCloudWireMaxDepth levels deep.
std::optional<nlohmann::json> decodeJwtPayload(std::string_view token);

// Cryptographically secure random bytes, and their SHA-256.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);
std::vector<std::uint8_t> sha256(std::string_view data);
// Lower-case hexadecimal digits, two per byte.
std::string lowerHex(const std::vector<std::uint8_t>& bytes);
// Compares without an early exit, so the time taken says nothing of where they differ.
bool constantTimeEquals(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace quorvane::cloud
