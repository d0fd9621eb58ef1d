#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::video_sync {

// One chapter file of a recording split by the camera, as the slate search reads it.
struct SlateSearchChapter {
  std::string path;
  std::optional<std::int64_t> durationMs{};

  bool operator==(const SlateSearchChapter&) const = default;
};

}  // namespace quorvane::video_sync
