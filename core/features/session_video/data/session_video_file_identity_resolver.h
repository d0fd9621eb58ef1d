#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "core/features/session_video/domain/session_video_file_identity.h"

namespace quorvane::session_video {

// The identity of the file at `path` (made absolute): size and modification time floored to whole ms, also
// before 1970. None for an empty path, a missing file or a file-system error.
QCoro::Task<std::optional<SessionVideoFileIdentity>> resolveSessionVideoFileIdentity(std::string path);

}  // namespace quorvane::session_video
