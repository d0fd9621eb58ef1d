#pragma once

#include <string>

namespace quorvane {

// Replaces what looks like a credential with a placeholder: "Bearer <x>"
// becomes "Bearer <token>", a JSON web token (three base64url parts, the
// first starting "eyJ") becomes "<token>". Other text comes back unchanged.
std::string redactSecretTokens(std::string text);

}  // namespace quorvane
