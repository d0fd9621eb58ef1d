#pragma once

// Records what the alignment ribbon tells its workspace, one line a call ("band video", "preview 920",
// "commit 920", "cancel", "playhead 4920", "settle 4920").

#include <string>
#include <vector>

#include "desktop/features/session_video/session_video_alignment_ribbon_model.h"

namespace quorvane::testing {

struct AlignmentRibbonCalls {
  std::vector<std::string> calls;
  desktop::AlignmentRibbonCallbacks callbacks() {
    return {
        [this](desktop::SessionVideoAlignmentBand b) {
          calls.push_back(std::string("band ") + desktop::sessionVideoAlignmentBandName(b));
        },
        [this](std::int64_t v) { calls.push_back("preview " + std::to_string(v)); },
        [this](std::int64_t v) { calls.push_back("commit " + std::to_string(v)); },
        [this] { calls.push_back("cancel"); },
        [this](std::int64_t v) { calls.push_back("playhead " + std::to_string(v)); },
        [this](std::int64_t v) { calls.push_back("settle " + std::to_string(v)); },
    };
  }
};

}  // namespace quorvane::testing
