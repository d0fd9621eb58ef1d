#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::session_video {

// The extension of a session video file ("mp4", "mov", "m4v", "avi", "mkv", "3gp", "webm", "mts", "m2ts"),
// lower-cased, read from the last part of `path` (either slash); none for anything else.
std::optional<std::string> supportedSessionVideoFileExtension(std::string_view path);
bool isSupportedSessionVideoFilePath(std::string_view path);
// An unfinished copy of a video: "clip.mp4.part", "clip.partial.mp4" or "clip.concat.tmp.mov", in any case.
bool isSupportedSessionVideoPartialPath(std::string_view path);

}  // namespace quorvane::session_video
