#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::session_video {

// The choice in a video import batch: which entries are ticked and how many videos they hold.
struct SessionVideoBatchState {
  std::vector<std::string> checkedEntries;  // ids of the ticked entries
  std::int64_t checkedVideoCount = 0;

  bool operator==(const SessionVideoBatchState&) const = default;
};

}  // namespace quorvane::session_video
