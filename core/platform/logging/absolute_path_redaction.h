#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/logging/stack_trace.h"

namespace quorvane {

// Replaces absolute file-system paths in a text with "<path>": the known paths
// and their parent folders first, then the user's home directory with
// anything below it, then quoted paths (keeping the quotes) and bare paths.
std::string redactAbsolutePaths(std::string_view text, const std::vector<std::string>& knownPaths = {});

// Turns a text into an identifier of [A-Za-z0-9_] without runs of "_" or "_"
// at either end; the fallback when nothing is left; cut to maxLength.
std::string stackFrameIdentifier(std::string_view text, std::string_view fallback,
                                 std::optional<std::size_t> maxLength = std::nullopt);

// A one-frame stack trace naming a video-export failure reason, so that the
// report service groups reports of one failure together.
StackTrace markerStackTrace(std::string_view reason);

}  // namespace quorvane
