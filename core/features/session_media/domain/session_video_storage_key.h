#pragma once

#include <string>

namespace quorvane::session_media {

// The session storage key carried by a durable session video deletion, accepted when it is one plain path
// component: not empty, not "." or "..", no "/" or "\", no control character (below 32, or 127). The key
// comes from a queued operation, so anything else would aim the deletion outside the session's folder:
// throws DurableOperationPermanentFailure "session_video_delete_identity_invalid" (no resolution needed).
std::string decodeSessionVideoStorageKey(const std::string& text);

}  // namespace quorvane::session_media
