#include "core/features/session_media/domain/session_video_storage_key.h"

#include <algorithm>

#include "core/platform/durable_operations/durable_operation.h"

namespace quorvane::session_media {

std::string decodeSessionVideoStorageKey(const std::string& text) {
  // UTF-8 continuation and lead bytes are all 128 or above, so checking bytes finds every UTF-16 code unit
  // below 32 or equal to 127.
  const bool control = std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 32 || c == 127; });
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
      text.find('\\') != std::string::npos || control) {
    throw durable::DurableOperationPermanentFailure("session_video_delete_identity_invalid", false);
  }
  return text;
}

}  // namespace quorvane::session_media
