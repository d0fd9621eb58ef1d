/*
 * Turns a cancellation answer into an exception; an empty test is skipped, since calling it would
 * throw std::bad_function_call.
 */
#include "core/features/session_video/domain/video_import_progress.h"

#include "core/platform/database/state_error.h"

namespace quorvane::session_video {

void throwIfVideoImportCancelled(const VideoImportCancellation& isCancelled) {
  if (isCancelled && isCancelled()) throw db::StateError(kVideoImportCancelledMessage);
}

}  // namespace quorvane::session_video
