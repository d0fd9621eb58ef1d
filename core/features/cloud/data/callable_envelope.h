#pragma once

#include <string>

#include "core/platform/http/http_post_client.h"

namespace quorvane::cloud {

// The answer envelope of the backend callables, shared by every backend that answers them (the embedded one, the
// cloud server): 200 and {"result": …}, or an error status and {"error": {"status", "message"}} with the code in
// upper case ("failed-precondition" -> "FAILED_PRECONDITION").
int callableHttpStatus(const std::string& code);
HttpPostResponse callableErrorResponse(const std::string& code, const std::string& message);

// A device link's code for the member to approve: 8 characters of the Crockford alphabet; and the secret only the
// desktop that started the link holds (32 random bytes, base64url).
std::string newDesktopLinkCode();
std::string newDesktopLinkSecret();

}  // namespace quorvane::cloud
